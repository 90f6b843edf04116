#pragma once

#include "editing/ResizeSizing.h"
#include "imaging/Resampler.h"

#include <QDialog>
#include <QSize>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class ResizeFieldLink;

namespace Ui {
class TResizeDlg;
}

// "Resize Image": the new size of the picture in pixels or percent, or as a
// print size at a resolution, all five fields kept in step, with the
// resample filter. Created once; its units, the proportions box and the
// filter stay as the user left them.
class TResizeDlg : public QDialog {
  Q_OBJECT
public:
  explicit TResizeDlg(QWidget *parent = nullptr);
  ~TResizeDlg() override;

  // The picture to resize: its pixel size and horizontal resolution in dots
  // per inch (0 when its file does not say). Set before showing.
  void SetImage(QSize size, double dotsPerInch);
  // Preselects a filter by its library number (the ResizeFilter2 setting);
  // a number that is no filter leaves the previous choice.
  void SetFilterNumber(int number);
  int FilterNumber() const;
  ResampleFilter Filter() const { return static_cast<ResampleFilter>(FilterNumber()); }

  // Shows the dialog modally; true when it was closed with OK.
  bool Execute();

  // The size asked for in pixels (what ResizeCurrentImage takes).
  int PixelWidth() const;
  int PixelHeight() const;

  const ResizeSizing &Sizing() const;

  QLineEdit *EditWidth() const;
  QLineEdit *EditHeight() const;
  QLineEdit *EditPrintWidth() const;
  QLineEdit *EditPrintHeight() const;
  QLineEdit *EditPrintResolution() const;
  QComboBox *CmbWidthType() const;
  QComboBox *CmbHeightType() const;
  QComboBox *CmbPrintWidthType() const;
  QComboBox *CmbPrintHeightType() const;
  QComboBox *CmbPrintResolutionType() const;
  QCheckBox *CbProportional() const;
  QComboBox *CmbFilter() const;
  QPushButton *BtnOkay() const;
  QPushButton *BtnCancel() const;

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FormShow();
  // Enter anywhere in the dialog: the size is checked before it closes.
  void EnterPressed();

  std::unique_ptr<Ui::TResizeDlg> ui_;
  ResizeFieldLink *link_;
};
