/*
 * Decides which controls around the image view are shown, reading and writing one settings flag
 * per control and mode, and records what the window last applied. IsShown combines the present
 * mode's flag with the slide-show state, while Set stores the flag only outside a slide show. Two
 * free helpers place the button strip and the floating folder windows.
 */
#include "app/VisibleControls.h"

#include "app/MainSettings.h"

#include <QtGlobal>

bool *VisibleControls::FlagOf(VisibleControl control) {
  MainSettings &s = settings_;
  // Each control keeps two independent settings, picked by the current mode; the folder tool bars
  // share one flag between the modes.
  switch (control) {
  case VisibleControl::MainMenu:
    return fullScreen_ ? &s.FullScreenMenuVisible : &s.MenuVisible;
  case VisibleControl::CursorBar:
    return fullScreen_ ? &s.FullScreenCursorBarVisible : &s.CursorBarVisible;
  case VisibleControl::Filmstrip:
    return fullScreen_ ? &s.FullScreenThumbsVisible : &s.ThumbsVisible;
  case VisibleControl::ToolBar:
    return fullScreen_ ? &s.FullScreenNavVisible : &s.NavVisible;
  case VisibleControl::StatusBar:
    return fullScreen_ ? &s.FullScreenStatusVisible : &s.StatusVisible;
  case VisibleControl::FloatingViews:
    // Normal mode has no setting of its own: the windows are always there.
    return fullScreen_ ? &s.FullScreenListVisible : nullptr;
  case VisibleControl::FolderToolBars:
    return &s.FolderToolBarsVisible;
  }
  return nullptr;
}

bool VisibleControls::Flag(VisibleControl control) const {
  // The cast only lets the const reader reuse FlagOf; nothing is written through the pointer.
  const bool *flag = const_cast<VisibleControls *>(this)->FlagOf(control);
  return flag ? *flag : true;
}

bool VisibleControls::IsShown(VisibleControl control) const {
  if (fullScreen_ && slideShowActive_)
    return false;
  return Flag(control);
}

bool VisibleControls::Set(VisibleControl control, bool shown) {
  // Recorded even during a slide show, so ImageViewHasBorder follows what is on screen while the
  // settings stay untouched.
  applied_[Index(control)] = shown;
  if (slideShowActive_)
    return false;
  if (bool *flag = FlagOf(control))
    *flag = shown;
  return true;
}

bool VisibleControls::ImageViewHasBorder() const {
  if (!fullScreen_)
    return true;
  // Counts applied states, not flags; floating views and folder tool bars do not give the view its
  // border.
  for (const VisibleControl control :
       {VisibleControl::MainMenu, VisibleControl::CursorBar, VisibleControl::ToolBar,
        VisibleControl::StatusBar, VisibleControl::Filmstrip}) {
    if (Applied(control))
      return true;
  }
  return false;
}

QList<VisibleControl> VisibleControls::AllShowable() {
  return {VisibleControl::MainMenu, VisibleControl::CursorBar, VisibleControl::Filmstrip,
          VisibleControl::ToolBar,  VisibleControl::StatusBar, VisibleControl::FloatingViews};
}

QList<VisibleControl> VisibleControls::NormalOrder() {
  return {VisibleControl::MainMenu,      VisibleControl::CursorBar, VisibleControl::Filmstrip,
          VisibleControl::FloatingViews, VisibleControl::ToolBar,   VisibleControl::StatusBar,
          VisibleControl::FolderToolBars};
}

QList<VisibleControl> VisibleControls::FullScreenOrder() {
  return {VisibleControl::MainMenu,  VisibleControl::CursorBar, VisibleControl::ToolBar,
          VisibleControl::StatusBar, VisibleControl::Filmstrip, VisibleControl::FloatingViews};
}

int ButtonStripLeft(int barWidth, int stripWidth) {
  return stripWidth < barWidth ? (barWidth - stripWidth) / 2 : 0;
}

QPoint NextFloatingPosition(QPoint &last, QSize desktop, QSize window) {
  // Example: a 1920x1080 desktop and an 800x600 window give bounds of 1120 and 480; from last
  // (1110, 470) the sums 1126 and 486 pass both bounds, so the window goes to (16, 16).
  const int maxLeft = qMax(16, desktop.width() - window.width());
  const int maxTop = qMax(16, desktop.height() - window.height());
  int left = last.x() + 16;
  int top = last.y() + 16;
  if (left > maxLeft)
    left = 16;
  if (top > maxTop)
    top = 16;
  last = QPoint(left, top);
  return last;
}
