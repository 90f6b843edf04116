/*
 * Holds the shown document and drives its loading, page stepping and frame animation. Open checks
 * the file and hands the path to the load queue; ReadFinished adopts the result only while a
 * source is still waiting and the path still matches, otherwise it drops or restarts the read.
 * Frames advance on a single-shot timer restarted each tick with the current frame's interval. The
 * optional slideShowRunning and checkSaveBeforeLeaving callbacks, when set, halt animation and
 * page steps or veto a step.
 */
#include "viewer/ImageSession.h"

#include "viewer/ImageLoadQueue.h"

#include <QFileInfo>
#include <QTimer>

ImageSession::ImageSession(QObject *parent) : QObject(parent) {
  loads_ = new ImageLoadQueue(this);
  connect(loads_, &ImageLoadQueue::Progress, this, &ImageSession::Progress);
  connect(loads_, &ImageLoadQueue::Finished, this, &ImageSession::ReadFinished);
  animationTimer_ = new QTimer(this);
  animationTimer_->setObjectName(QStringLiteral("GifAniTimer"));
  animationTimer_->setSingleShot(true);
  connect(animationTimer_, &QTimer::timeout, this, &ImageSession::AnimationTick);
}

ImageSession::~ImageSession() = default;

void ImageSession::Open(Source source, const QString &path, const QString &name) {
  name_ = name;
  path_ = path;
  if (!QFileInfo(path).isFile()) {
    // A missing file cancels any read in flight, so an older result cannot arrive after the
    // failure message.
    CancelLoad();
    Fail(source, tr("File \"%1\" Does Not Exist").arg(path));
    return;
  }
  loadingSource_ = source;
  document_.BeginLoading(path);
  loads_->Start(path);
}

void ImageSession::ReadFinished(const ImageDocument::Contents &contents) {
  // The waiting source is taken and cleared first; with none waiting, the result is dropped.
  const Source source = loadingSource_;
  loadingSource_ = nullptr;
  Q_EMIT Progress(0);
  if (!source) {
    document_.CancelLoading();
    return;
  }
  // Renamed while it was read (the read may have missed it): read it again
  // under its new name.
  if (contents.path != path_) {
    document_.CancelLoading();
    // With no name, the renamed file is not reopened and the read is simply dropped.
    if (!name_.isEmpty())
      Open(source, path_, name_);
    return;
  }
  // Taken before Adopt replaces the picture, so PictureShown can tell whether an earlier one was
  // replaced.
  const bool replaced = document_.HasImage();
  const QString error = document_.Adopt(contents);
  if (!error.isEmpty()) {
    Fail(source, error);
    return;
  }
  Q_EMIT PictureShown(replaced);
  UpdateAnimation();
  Q_EMIT Changed();
}

void ImageSession::Fail(Source source, const QString &message) {
  // Nothing of the picture before stays behind the message: no frames, no
  // size in the status bar.
  animationTimer_->stop();
  document_.Clear();
  Q_EMIT Changed();
  Q_EMIT LoadFailed(source, message);
}

QString ImageSession::ReloadFile() {
  // A missing file returns an empty string, as success does, and leaves the picture and any
  // pending read untouched.
  if (!QFileInfo(path_).isFile())
    return {};
  CancelLoad();
  // Unlike Open, this loads on the calling thread after dropping any queued read.
  const QString error = document_.Load(path_);
  if (error.isEmpty())
    UpdateAnimation();
  else
    animationTimer_->stop();
  Q_EMIT Changed();
  return error;
}

void ImageSession::SetCurrentImage(const QString &path, const QString &name) {
  path_ = path;
  name_ = name;
  Q_EMIT Changed();
}

void ImageSession::Clear() {
  CancelLoad();
  path_.clear();
  name_.clear();
  animationTimer_->stop();
  document_.Clear();
}

void ImageSession::ForgetSource(Source source) {
  // Cancels only the read started for this source; a null source never matches.
  if (source && loadingSource_ == source)
    CancelLoad();
}

bool ImageSession::IsLoading() const { return loads_->IsBusy(); }

void ImageSession::FinishLoad() { loads_->FinishNow(); }

void ImageSession::CancelLoad() {
  loadingSource_ = nullptr;
  loads_->Cancel();
  document_.CancelLoading();
  Q_EMIT Progress(0);
}

bool ImageSession::CanShowPreviousPage() const {
  // Page steps are off while frames animate or a slide show runs, and need at least two pages.
  return !IsAnimating() && !(slideShowRunning && slideShowRunning()) && document_.PageCount() >= 2 &&
         document_.CurrentPage() > 0;
}

bool ImageSession::CanShowNextPage() const {
  return !IsAnimating() && !(slideShowRunning && slideShowRunning()) && document_.PageCount() >= 2 &&
         document_.CurrentPage() < document_.PageCount() - 1;
}

void ImageSession::ShowPreviousPage() {
  if (CanShowPreviousPage())
    StepPage(-1);
}

void ImageSession::ShowNextPage() {
  if (CanShowNextPage())
    StepPage(1);
}

void ImageSession::StepPage(int step) {
  // A veto from the save check leaves the page as it is. Otherwise, on page 0 of 3 a step of 1
  // asks for page 1, and Changed is emitted even if ShowPage refuses.
  if (checkSaveBeforeLeaving && checkSaveBeforeLeaving() == LeaveDecision::Abandon)
    return;
  if (document_.ShowPage(document_.CurrentPage() + step)) {
    document_.ClearAnimationAdvanced();
    Q_EMIT FrameChanged();
  }
  Q_EMIT Changed();
}

void ImageSession::SetAnimationEnabled(bool on) {
  animationEnabled_ = on;
  UpdateAnimation();
  Q_EMIT Changed();
}

bool ImageSession::IsAnimating() const { return animationTimer_->isActive(); }

void ImageSession::UpdateAnimation() {
  // Animation runs only for an animated, unmodified document with animation on and no slide show,
  // so an edit stops it through NotifyEdited.
  const bool run = document_.IsAnimation() && animationEnabled_ &&
                   !(slideShowRunning && slideShowRunning()) && !document_.Modified();
  if (!run) {
    animationTimer_->stop();
    return;
  }
  // A running timer is left alone, so re-checking does not restart the current frame's delay.
  if (!animationTimer_->isActive())
    animationTimer_->start(document_.FrameInterval(document_.CurrentPage()));
}

void ImageSession::AnimationTick() {
  // A tick during a slide show does not restart the single-shot timer, so animation stays stopped
  // until UpdateAnimation runs again.
  if (slideShowRunning && slideShowRunning())
    return;
  if (!animationEnabled_ || !document_.HasImage() || !document_.AdvanceFrame()) {
    // The last state the timer leaves must be seen: page buttons and tools
    // come back once it stops.
    Q_EMIT Changed();
    return;
  }
  Q_EMIT FrameChanged();
  // Restarted with the new frame's interval, since each frame has its own delay.
  animationTimer_->start(document_.FrameInterval(document_.CurrentPage()));
  Q_EMIT Changed();
}

void ImageSession::NotifyEdited() {
  UpdateAnimation();
  Q_EMIT Edited();
  Q_EMIT Changed();
}

ViewerTextInput ImageSession::TextInput() const {
  ViewerTextInput input;
  input.hasImage = document_.HasImage();
  input.imageSize = document_.Image().size();
  // The page suffix depends on whether frames are animating.
  input.pageSuffix = document_.PageSuffix(IsAnimating());
  input.modified = document_.Modified();
  input.imagePath = path_;
  input.imageSource = path_;
  input.displayName = name_;
  return input;
}
