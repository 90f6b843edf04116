#pragma once

#include "platform/Wallpaper.h"

#include <QDialog>
#include <QImage>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace Ui {
class TWallPaperDlg;
}

// "Set Desktop Wallpaper": the picture's name and how the desktop shows it.
// Created once; the display choice stays for the run.
class TWallPaperDlg : public QDialog {
  Q_OBJECT
public:
  explicit TWallPaperDlg(QWidget *parent = nullptr);
  ~TWallPaperDlg() override;

  void SetPictureName(const QString &name);
  WallpaperStyle Style() const;
  bool Execute();

  // The whole command: names the picture, asks, and on OK sets the picture
  // as the wallpaper of the session's desktop, sized to the whole virtual
  // screen; a failure is shown. True when the wallpaper was set.
  bool SetAsDesktopWallpaper(const QImage &image, const QString &imageName);

  QLabel *LblPictureName() const;
  QComboBox *CmbDisplay() const;
  QPushButton *BtnOkay() const;
  QPushButton *BtnCancel() const;

private:
  std::unique_ptr<Ui::TWallPaperDlg> ui_;
};
