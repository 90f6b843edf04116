#pragma once

#include "imaging/ImageEnView.h"

#include <QCursor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <array>
#include <functional>

class QButtonGroup;
class QFrame;
class QToolButton;
class Magnifier;

// The cursor tool modes, numbered as the window's CursorTool holds them.
enum CursorToolMode : int {
  ToolHand = 0,
  ToolZoom = 1,
  ToolZoomSelect = 2,
  ToolMagnifier = 3,
  ToolSelectRectangle = 4,
  ToolSelectPolygon = 5,
  ToolSelectOval = 6,
  ToolSelectLasso = 7,
  ToolSelectWand = 8,
  ToolRedEye = 9,
  ToolCrop = 10,
  ToolNormal = 11,
  ToolFishEye = 12,
  ToolText = 13, // reserved; its button stays hidden
};

enum class ToolCursor { Default, Zoom, Cross, Wand };

struct CursorToolEntry {
  CursorToolMode mode;
  const char *button; // object name
  const char *hint;   // "short|long"
  ImageEnView::MouseInteraction interaction;
  ToolCursor cursor;
};

// The fourteen buttons in the bar's order: arrow first, text last.
const std::array<CursorToolEntry, 14> &CursorToolTable();
const CursorToolEntry &CursorToolEntryOf(CursorToolMode mode);

// Where the buttons and the two separator lines go in a bar of barWidth
// pixels on a screen of dpi pixels per inch: cells of 23 pixels scaled by
// dpi / 96, as many columns as fit (at least one), three groups of buttons
// laid out row by row, in the table's order.
struct CursorPanelLayout {
  int cell = 0;
  int columns = 0;
  int rowsPerGroup = 0;
  std::array<QRect, 14> buttons;   // in the table's order
  std::array<QRect, 2> separators; // above the second and the third group
};
CursorPanelLayout CursorPanelLayoutFor(int barWidth, double dpi);

// Whether choosing next after previous drops the selection: anything but
// the plain selection tools does, and so does a change to or from the text
// tool; switching among the selection tools keeps it.
bool CursorToolClearsSelection(CursorToolMode previous, CursorToolMode next);

// Our drawings of the two cursors the tools need beyond the system's.
QCursor ZoomToolCursor();
QCursor WandToolCursor();
QCursor CursorFor(ToolCursor cursor);

// The cursor tool bar: one radio group of tool buttons on the window's
// cursor panel. Choosing a tool sets the view's mouse interaction and
// cursor, the magnifier's activity and the forced circle of the fish-eye
// tool; the red-eye, crop and fish-eye tools ask for their edit as soon as
// their selection is complete.
class CursorPanel : public QObject {
  Q_OBJECT

public:
  CursorPanel(QFrame &bar, ImageEnView &view, Magnifier *magnifier, QObject *parent = nullptr);
  ~CursorPanel() override;

  // The auto-fit check the zoom tools run first: true when auto-fit stays
  // on, and the zoom tool is then not chosen. Unset: auto-fit is off.
  std::function<bool()> autoFitStaysOn;

  CursorToolMode CursorTool() const { return mode_; }
  QToolButton *Button(CursorToolMode mode) const;
  // The cursor the view shows for the current tool.
  QCursor CurrentCursor() const;

  // Presses the tool's button and applies it as a click would.
  void SelectTool(CursorToolMode mode);
  // A button was clicked: the first pressed button in the table's order
  // wins, within the rules of the auto-fit check and the text tool.
  void CursorBtnClick();
  // Lays the buttons out for the bar's present width.
  void CursorPanelResize();
  // Auto-fit came on: a zoom tool gives way to the arrow.
  void AutoFitSwitchedOn();

Q_SIGNALS:
  // A tool was chosen (previous is the mode before; equal when re-chosen).
  void ToolChosen(CursorToolMode mode, CursorToolMode previous);
  // The tools' edits, asked for when their selection is complete; the
  // selection is a copy, and the view's own is cleared right after.
  void RedEyeRemovalRequested(const Selection &circle);
  void CropRequested(const Selection &rectangle);
  void FishEyeRequested(const Selection &circle);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Apply(CursorToolMode mode);
  void SelectionCompleted();
  void SelectionChanging();

  QFrame &bar_;
  QPointer<ImageEnView> view_;
  QPointer<Magnifier> magnifier_;
  QButtonGroup *group_ = nullptr;
  std::array<QToolButton *, 14> buttons_{};
  std::array<QFrame *, 2> separators_{};
  CursorToolMode mode_ = ToolNormal;
};
