#include "viewer/SlideShow.h"

#include <QApplication>
#include <QScopedValueRollback>

#include <cstdlib>

bool SlideShowHost::IsModalDialogOpen() const { return QApplication::activeModalWidget() != nullptr; }

SlideShow::SlideShow(SlideShowHost &host, QObject *parent) : QObject(parent), host_(host) {
  timer_.setInterval(kDefaultInterval);
  connect(&timer_, &QTimer::timeout, this, &SlideShow::SlideShowTimerTimer);
}

SlideShow::~SlideShow() = default;

void SlideShow::SetInterval(int milliseconds) {
  if (milliseconds >= 1)
    timer_.setInterval(milliseconds);
}

void SlideShow::SetTimerEnabled(bool enabled) {
  if (enabled)
    timer_.start();
  else
    timer_.stop();
}

void SlideShow::StartSlideShow() {
  if (active_ || timer_.isActive() || !host_.HasFolderView() || host_.FolderImageCount() < 1)
    return;
  if (shouldPrompt && shouldPrompt() && confirmStart && !confirmStart())
    return;
  if (checkSaveBeforeLeaving && checkSaveBeforeLeaving() == LeaveDecision::Abandon)
    return;
  // The questions ran their own event loops: the folder may be gone now.
  if (active_ || !host_.HasFolderView() || host_.FolderImageCount() < 1)
    return;

  active_ = true;
  paused_ = false;
  Q_EMIT StateChanged();
  startPath_ = host_.CurrentPath();
  firstTickPending_ = true;
  fullScreenBeforeShow_ = host_.IsFullScreen();
  steps_ = 0;
  host_.SetFullScreen(true);
  if (startAtBeginning_ || !host_.IsImageShown()) {
    if (playInReverse_)
      host_.SelectLast();
    else
      host_.SelectFirst();
    // A first image that fails to load clears the view, and that ends the
    // show before it began.
    if (!active_)
      return;
  }
  SetTimerEnabled(true);
  Q_EMIT StateChanged();
  host_.SetFloatingFolderViewsEnabled(false);
  host_.HideQuickTools();
  host_.UpdateControlStates();
  HidePointer();
}

void SlideShow::StopSlideShow() {
  if (active_) {
    active_ = false;
    paused_ = false;
    SetTimerEnabled(false);
    Q_EMIT StateChanged();
    // Off before: leave full screen. On before: apply it again, now with the
    // controls the user chose for full screen. Left meanwhile: nothing.
    if (host_.IsFullScreen())
      host_.SetFullScreen(fullScreenBeforeShow_);
    ShowPointer();
  }
  // Also without an image or a folder view (a folder closed while paused):
  // the floating windows must not stay disabled for good.
  host_.SetFloatingFolderViewsEnabled(true);
  host_.UpdateControlStates();
}

void SlideShow::ToggleSlideShow() {
  if (active_)
    StopSlideShow();
  else
    StartSlideShow();
}

void SlideShow::PauseSlideShow() {
  if (!active_)
    return;
  if (!paused_) {
    paused_ = true;
    SetTimerEnabled(false);
    Q_EMIT StateChanged();
    ShowPointer();
  } else {
    if (checkSaveBeforeLeaving && checkSaveBeforeLeaving() == LeaveDecision::Abandon) {
      host_.UpdateControlStates();
      return;
    }
    if (active_ && host_.IsImageModified())
      host_.ReloadImage();
    // A reload that fails clears the view, which ends the show.
    if (!active_)
      return;
    paused_ = false;
    SetTimerEnabled(true);
    Q_EMIT StateChanged();
    HidePointer();
    host_.HideQuickTools();
  }
  host_.UpdateControlStates();
}

bool SlideShow::StartImageVanished() const { return !host_.FolderListsImage(startPath_); }

void SlideShow::SlideShowTimerTimer() {
  // A timeout that was queued before a pause or a stop.
  if (!active_ || paused_)
    return;
  if (inTick_ || host_.IsModalDialogOpen()) {
    // The user has to answer the dialog first, and needs the pointer for it;
    // moving on now would only stack a second dialog on the first.
    if (pointerHidden_)
      ShowPointer();
    return;
  }
  if (stopAtStart_ && !firstTickPending_ && !startPath_.isEmpty()) {
    // A start image that was deleted or renamed is never met again: such a
    // show ends once it has gone round the folder.
    if (host_.CurrentPath() == startPath_ || (steps_ >= host_.FolderImageCount() && StartImageVanished())) {
      StopSlideShow();
      return;
    }
  }
  {
    const QScopedValueRollback guard(inTick_, true);
    if (playInReverse_)
      host_.PreviousImage();
    else
      host_.NextImage();
  }
  ++steps_;
  // A failed load clears the view and so ends the show; the pointer then
  // has to stay visible.
  if (!active_)
    return;
  if (host_.IsFullScreen())
    HidePointer();
  firstTickPending_ = false;
  // A slow load or a dialog answered meanwhile must not shorten the next
  // slide.
  if (timer_.isActive())
    timer_.start();
}

QString SlideShow::StartItemCaption() const {
  return active_ ? tr("Stop Slide Show [S]") : tr("Start Slide Show [S]");
}

QString SlideShow::PauseItemCaption() const {
  return IsPaused() ? tr("Continue Slide Show [P]") : tr("Pause Slide Show [P]");
}

QString SlideShow::Hint() const {
  if (!active_)
    return {};
  if (IsPaused())
    return tr("Slide Show Paused|Slide Show Paused (Press [P] to Continue)");
  return tr("Slide Show Running|Slide Show Running (Press [P] to Pause or [S] to Stop)");
}

void SlideShow::HidePointer() {
  pointerHidden_ = true;
  host_.SetPointerHidden(true);
}

void SlideShow::ShowPointer() {
  pointerHidden_ = false;
  pointerPosition_.reset();
  host_.SetPointerHidden(false);
}

void SlideShow::PointerMoved(QPoint position) {
  if (!pointerHidden_)
    return;
  if (!pointerPosition_) {
    pointerPosition_ = position;
    return;
  }
  const QPoint moved = position - *pointerPosition_;
  if (std::abs(moved.x()) > kPointerJiggle || std::abs(moved.y()) > kPointerJiggle) {
    host_.SetPointerHidden(false);
    pointerPosition_ = position;
  }
}
