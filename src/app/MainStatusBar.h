#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class ElidedLabel;
class QProgressBar;
class QStatusBar;

// The main window's status bar: panel 0 the pointer's position over the
// picture, panel 1 the picture and its folder, and the progress bar of long
// work. Long names are elided: a status text never widens the window.
class MainStatusBar : public QObject {
  Q_OBJECT
public:
  explicit MainStatusBar(QStatusBar &bar);

  void ShowPointer(QPoint pixel);
  void ClearPointer();
  void SetPictureText(const QString &text);
  QString PanelText(int panel) const;
  // maximum 0 shows a busy bar.
  void SetProgress(int maximum, int value);

private:
  ElidedLabel *pointer_ = nullptr;
  ElidedLabel *picture_ = nullptr;
  QProgressBar *progress_ = nullptr;
};
