#pragma once

#include <QList>
#include <QPoint>
#include <QSize>

#include <array>

struct MainSettings;

// The controls around the image view that the user may show or hide.
enum class VisibleControl {
  MainMenu,
  CursorBar,
  Filmstrip,
  ToolBar,
  StatusBar,
  FloatingViews,
  FolderToolBars,
};

// Which of the main window's controls are shown, apart from the window.
// Normal mode and full screen each have their own set of flags, kept in
// the settings so that they outlive the run. The window asks this class
// what to show and tells it what it applied.
class VisibleControls {
public:
  explicit VisibleControls(MainSettings &settings) : settings_(settings) {}

  void SetFullScreen(bool on) { fullScreen_ = on; }
  bool FullScreen() const { return fullScreen_; }
  // An active slide show (also a paused one) hides everything in full
  // screen and leaves the flags and the menu ticks as they are.
  void SetSlideShowActive(bool on) { slideShowActive_ = on; }
  bool SlideShowActive() const { return slideShowActive_; }

  // The flag of the present mode; floating views are always shown in
  // normal mode.
  bool Flag(VisibleControl control) const;
  // What the control should show as now.
  bool IsShown(VisibleControl control) const;
  // Records a control as applied; outside a slide show the value also
  // becomes the present mode's flag. Returns true when the menu ticks are
  // to follow.
  bool Set(VisibleControl control, bool shown);
  // The new state a menu item gives its control.
  bool Toggled(VisibleControl control) const { return !IsShown(control); }

  // What was applied last.
  bool Applied(VisibleControl control) const { return applied_[Index(control)]; }
  // The image view loses its border only in full screen with nothing
  // around it.
  bool ImageViewHasBorder() const;

  // The controls "Show All" and "Hide All" set; the filmstrip tool bars
  // keep their setting.
  static QList<VisibleControl> AllShowable();
  // The order in which each mode's set is applied.
  static QList<VisibleControl> NormalOrder();
  static QList<VisibleControl> FullScreenOrder();

private:
  static int Index(VisibleControl control) { return static_cast<int>(control); }
  bool *FlagOf(VisibleControl control);

  MainSettings &settings_;
  bool fullScreen_ = false;
  bool slideShowActive_ = false;
  std::array<bool, 7> applied_{true, true, true, true, true, true, true};
};

// The left edge of the button strip, kept centred on its tool bar.
int ButtonStripLeft(int barWidth, int stripWidth);

// Floating folder windows are placed in steps of 16 pixels down and to the
// right, starting again at 16 where a window would leave the desktop.
// `last` is the previous position and becomes the new one.
QPoint NextFloatingPosition(QPoint &last, QSize desktop, QSize window);

// The tab row of the filmstrip is hidden with a single folder when the
// user asked for it.
inline bool FolderTabRowHidden(bool hideFolderTab, int tabs) { return hideFolderTab && tabs == 1; }
