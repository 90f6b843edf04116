#pragma once

#include "imaging/LeaveDecision.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// What the slide show needs of the main window. Navigation goes through the
// window's own operations, so that a show moves exactly as the arrow keys
// do (save prompt, folder view selection, load, transition and sound).
class SlideShowHost {
public:
  virtual ~SlideShowHost() = default;

  // The current folder view and how many images it holds (0 without one).
  virtual bool HasFolderView() const = 0;
  virtual int FolderImageCount() const = 0;
  // Whether the current folder view still lists the image at this path.
  virtual bool FolderListsImage(const QString &path) const = 0;

  // The window's NextImage / PreviousImage.
  virtual void NextImage() = 0;
  virtual void PreviousImage() = 0;
  // The folder view's SelectFirst / SelectLast, which also show the image.
  virtual void SelectFirst() = 0;
  virtual void SelectLast() = 0;

  // The full path of the image shown; empty when none is.
  virtual QString CurrentPath() const = 0;
  virtual bool IsImageShown() const = 0;
  virtual bool IsImageModified() const = 0;
  // ReloadImage: the image as it is on disk, edits discarded.
  virtual void ReloadImage() = 0;

  virtual bool IsFullScreen() const = 0;
  // SetFullScreen without its prompt. Asked for while already on, it applies
  // the full-screen control set again. The set depends on IsActive(): every
  // control hidden while a show is active, the user's full-screen choice
  // otherwise.
  virtual void SetFullScreen(bool on) = 0;

  // Hidden: no pointer over the view nor anywhere in the program. Visible:
  // the cursor of the current cursor tool over the view, the default one
  // elsewhere.
  virtual void SetPointerHidden(bool hidden) = 0;

  // Floating folder-view windows follow the show: disabled while it lasts.
  virtual void SetFloatingFolderViewsEnabled(bool enabled) = 0;
  virtual void HideQuickTools() = 0;
  virtual void UpdateControlStates() = 0;

  // A modal dialog (a load error, a save prompt) is waiting for the user.
  // By default: whether the application has an active modal widget.
  virtual bool IsModalDialogOpen() const;
};

// The slide show of the main window: start, pause, the timer's tick and
// stop, the three options, the captions of its menu items and the hiding of
// the mouse pointer while it runs.
//
// Idle -> Running (start) -> Paused (P) -> Running (P); Running or Paused
// -> Idle (stop). While active the window is in full screen; the timer runs
// only while Running.
//
// With "Stop Slide Show where it Starts" the show stops when it is back on
// the image it started on; when that image has left the folder (deleted or
// renamed), once it has moved on as many times as the folder holds images.
// A tick while a modal dialog waits for the user does nothing but show the
// pointer, and every slide gets the whole interval after it was loaded.
class SlideShow : public QObject {
  Q_OBJECT

public:
  explicit SlideShow(SlideShowHost &host, QObject *parent = nullptr);
  ~SlideShow() override;

  // Whether "Begin Slide Show?" is to be asked (the "ShowSlideShowPrompt"
  // setting). Unset: never asked.
  std::function<bool()> shouldPrompt;
  // Shows "Begin Slide Show?"; true when confirmed. Unset: confirmed.
  std::function<bool()> confirmStart;
  // CheckSaveBeforeLeaving. Unset: go on.
  std::function<LeaveDecision()> checkSaveBeforeLeaving;

  // Menu item states, the button glyph and the hint changed.
  Q_SIGNAL void StateChanged();

  bool IsActive() const { return active_; }
  bool IsPaused() const { return active_ && paused_; }
  // The slide-show timer is enabled (active and not paused).
  bool IsRunning() const { return timer_.isActive(); }

  // Milliseconds between slides ("SlideShowInterval"); anything below 1 ms
  // is refused and the interval stays.
  int Interval() const { return timer_.interval(); }
  void SetInterval(int milliseconds);
  static constexpr int kDefaultInterval = 5000;

  // "Always Start Slide Show At First Image", "Stop Slide Show where it
  // Starts", "Play Slide Show in Reverse Order".
  bool StartAtBeginning() const { return startAtBeginning_; }
  void SetStartAtBeginning(bool on) { startAtBeginning_ = on; }
  bool StopAtStart() const { return stopAtStart_; }
  void SetStopAtStart(bool on) { stopAtStart_ = on; }
  bool PlayInReverse() const { return playInReverse_; }
  void SetPlayInReverse(bool on) { playInReverse_ = on; }

  void StartSlideShow();
  void StopSlideShow();
  // Pauses a running show, continues a paused one; nothing when idle.
  void PauseSlideShow();
  // The slide-show button, "Start Slide Show [S]" / "Stop Slide Show [S]"
  // and the key S.
  void ToggleSlideShow();

  // The image shown when the show started; empty when there was none.
  QString StartPath() const { return startPath_; }
  bool FirstTickPending() const { return firstTickPending_; }
  bool FullScreenBeforeShow() const { return fullScreenBeforeShow_; }

  // Texts and states of the two start items, the two pause items, the
  // button glyph and the window hint ("short|long"; empty when idle).
  QString StartItemCaption() const;
  QString PauseItemCaption() const;
  bool PauseItemChecked() const { return IsPaused(); }
  bool ShowsStopGlyph() const { return active_; }
  QString Hint() const;

  // The pointer while the show runs. The flag stays set after a large move
  // has brought the pointer back, until the show shows it for good; while it
  // is set the loading code shows no busy cursor.
  bool IsPointerHidden() const { return pointerHidden_; }
  std::optional<QPoint> RecordedPointerPosition() const { return pointerPosition_; }
  void HidePointer();
  void ShowPointer();
  // The pointer moved over the image view (view coordinates).
  void PointerMoved(QPoint position);
  // Farther than this on either axis and a hidden pointer shows again.
  static constexpr int kPointerJiggle = 5;

  // The timer, for tests and for the window to read its interval.
  QTimer &Timer() { return timer_; }

public Q_SLOTS:
  void SlideShowTimerTimer();

private:
  void SetTimerEnabled(bool enabled);
  bool StartImageVanished() const;

  SlideShowHost &host_;
  QTimer timer_;
  bool active_ = false;
  bool paused_ = false;
  bool startAtBeginning_ = false;
  bool stopAtStart_ = true;
  bool playInReverse_ = false;
  QString startPath_;
  bool firstTickPending_ = false;
  bool fullScreenBeforeShow_ = false;
  // Slides moved since the start, to end a show whose start image is gone.
  int steps_ = 0;
  // Set while a tick navigates: a load error's dialog runs its own event
  // loop, in which the timer keeps firing.
  bool inTick_ = false;
  bool pointerHidden_ = false;
  std::optional<QPoint> pointerPosition_;
};
