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
class TToolBox;
}

// What the quick tools' buttons depend on besides the command flag.
struct QuickToolsState {
  bool enabled = false;       // the editing commands' flag
  bool hasImage = false;      // the view shows a picture
  bool imageModified = false; // it has unsaved edits
  bool fromWebFolder = false; // it came from a web folder view
  bool slideShowActive = false;
  bool isNewImage = false; // it has no file (clipboard, scanner)
};

// "Quick Tools": a small window beside the picture that stays on top and
// does not block the main window: a resize box without print size, rotate,
// flip, reload and save. It only asks; the main window does the work
// through the signals and then tells it the new picture size.
class TToolBox : public QDialog {
  Q_OBJECT
public:
  explicit TToolBox(QWidget *parent = nullptr);
  ~TToolBox() override;

  // The current picture's pixel size (empty when the view is empty).
  void SetImage(QSize size);
  // The picture's size (or 100 percent) back into the fields.
  void ResetSizes();
  // Enables the window's controls from the command state.
  void SetQuickToolsEnabled(const QuickToolsState &state);

  int PixelWidth() const;
  int PixelHeight() const;
  const ResizeSizing &Sizing() const;

  QLineEdit *EditWidth() const;
  QLineEdit *EditHeight() const;
  QComboBox *CmbWidthType() const;
  QComboBox *CmbHeightType() const;
  QCheckBox *CbProportional() const;
  QPushButton *BtnResize() const;
  QPushButton *BtnResetSizes() const;
  QPushButton *BtnRotateCW() const;
  QPushButton *BtnRotateFull() const;
  QPushButton *BtnRotateCCW() const;
  QPushButton *BtnFlipHorz() const;
  QPushButton *BtnFlipVert() const;
  QPushButton *BtnReload() const;
  QPushButton *BtnSave() const;
  QPushButton *BtnCancel() const;

Q_SIGNALS:
  // The quick tools resample without a filter.
  void ResizeRequested(int width, int height, ResampleFilter filter);
  // Degrees as RotateImage takes them: -90 clockwise, 180, 90 counter-clockwise.
  void RotateRequested(int degrees);
  void FlipRequested(Qt::Orientation orientation);
  void ReloadRequested();
  void SaveRequested();

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  void BtnResizeClick();
  void EnableSizeButtons(bool isNewSize);

  std::unique_ptr<Ui::TToolBox> ui_;
  ResizeFieldLink *link_;
  // The size buttons also need the command flag.
  bool sizeButtonsAllowed_ = true;
};
