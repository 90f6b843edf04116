/*
 * Plays a transition between two captured frames by rendering the chosen effect again at whatever
 * progress the clock gives, and plays the selected transition sound. Start() sets up the frames
 * and both timers. The frame timer calls RenderNextFrame() on each refresh, and the safety timer
 * forces Finish() when frames are starved. Finish() hands out the end frame and emits Finished().
 * The sound player creates one QSoundEffect per sound number on first use, keeps it in effects_ as
 * a child and reuses it on later Play() calls.
 */
#include "viewer/TransitionPlayer.h"

#include "imaging/TransitionSounds.h"
#include "imaging/Transitions.h"
#include "resources/Resources.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QSoundEffect>

#include <algorithm>
#include <cmath>

// ------------------------------------------------------------ the transition

TransitionPlayer::TransitionPlayer(QObject *parent) : QObject(parent) {
  // The default clock for Now(), so startedAt_ and later readings are measured from the player's
  // construction.
  monotonic_.start();
  frameTimer_.setTimerType(Qt::PreciseTimer);
  frameTimer_.setInterval(DisplayFrameInterval());
  safetyTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, &TransitionPlayer::RenderNextFrame);
  connect(&safetyTimer_, &QTimer::timeout, this, &TransitionPlayer::TransitionSafetyTimerTimer);
}

TransitionPlayer::~TransitionPlayer() = default;

void TransitionPlayer::SetClock(Clock clock) { clock_ = std::move(clock); }

qint64 TransitionPlayer::Now() const { return clock_ ? clock_() : monotonic_.elapsed(); }

double TransitionPlayer::Progress(qint64 elapsedMs) const {
  // duration_ is never below 1 because Start() clamps it. With 800 ms, 200 ms elapsed gives 0.25,
  // 1000 ms gives 1.0, and a negative elapsed time gives 0.
  return std::clamp(double(elapsedMs) / duration_, 0.0, 1.0);
}

int TransitionPlayer::ChooseTransition(bool imageShown, bool randomTransition, int effect,
                                       QRandomGenerator &generator) {
  if (!imageShown)
    return 0;
  if (randomTransition)
    return PickRandomTransition(generator);
  return effect >= 1 && effect <= TransitionEffectCount() ? effect : 0;
}

int TransitionPlayer::DisplayFrameInterval() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  double rate = screen ? screen->refreshRate() : 0.0;
  // A missing screen, a NaN or an implausible rate falls back to 60 Hz. For example, 60 Hz gives
  // lround(16.67) = 17 ms and 144 Hz gives 7 ms; the max keeps the result at least 1.
  if (!std::isfinite(rate) || rate < 1.0 || rate > 1000.0)
    rate = 60.0;
  return std::max(1, int(std::lround(1000.0 / rate)));
}

void TransitionPlayer::SetFrameInterval(int milliseconds) {
  frameTimer_.setInterval(std::max(1, milliseconds));
}

void TransitionPlayer::Start(const QImage &startFrame, const QImage &endFrame, int effect, int durationMs,
                             quint32 seed) {
  // Ending the previous transition first means its Finished() is emitted before any signal of the
  // new one.
  Finish();
  effect_ = effect >= 1 && effect <= TransitionEffectCount() ? effect : 0;
  duration_ = std::max(1, durationMs);
  seed_ = seed;
  // An out-of-range effect was turned into 0 above, so it takes this instant path, as does a null
  // end frame; Finished() is emitted even when no frame is.
  if (effect_ == 0 || endFrame.isNull()) {
    frame_ = endFrame;
    if (!frame_.isNull())
      Q_EMIT FrameReady(frame_);
    Q_EMIT Finished();
    return;
  }
  start_ = startFrame;
  end_ = endFrame;
  running_ = true;
  startedAt_ = Now();
  safetyRounds_ = 0;
  RenderTransitionFrame(effect_, start_, end_, 0.0, seed_, frame_);
  if (frame_.isNull()) { // out of memory: no transition, the new image at once
    running_ = false;
    start_ = QImage();
    end_ = QImage();
    frame_ = endFrame;
    Q_EMIT FrameReady(frame_);
    Q_EMIT Finished();
    return;
  }
  // The safety timer fires once per duration. With kSafetyRounds at 2, the transition ends on its
  // second round at the latest.
  safetyTimer_.setInterval(duration_);
  safetyTimer_.start();
  frameTimer_.start();
  Q_EMIT FrameReady(frame_);
}

void TransitionPlayer::Finish() {
  if (!running_)
    return;
  running_ = false;
  frameTimer_.stop();
  safetyTimer_.stop();
  // The end frame itself is handed out, not a frame rendered at t = 1.
  frame_ = end_;
  start_ = QImage();
  end_ = QImage();
  Q_EMIT FrameReady(frame_);
  Q_EMIT Finished();
}

QImage TransitionPlayer::FrameAt(qint64 elapsedMs) const {
  if (!running_)
    return frame_;
  QImage frame;
  // Renders into a local image, so frame_, which receivers were last given, is left untouched.
  RenderTransitionFrame(effect_, start_, end_, Progress(elapsedMs), seed_, frame);
  return frame;
}

void TransitionPlayer::RenderNextFrame() {
  if (!running_)
    return;
  const double t = Progress(Now() - startedAt_);
  // Once progress reaches 1, the transition ends through Finish(), which stops both timers and
  // emits the end frame.
  if (t >= 1.0) {
    Finish();
    return;
  }
  RenderTransitionFrame(effect_, start_, end_, t, seed_, frame_);
  Q_EMIT FrameReady(frame_);
}

void TransitionPlayer::TransitionSafetyTimerTimer() {
  if (!running_) {
    safetyTimer_.stop();
    return;
  }
  ++safetyRounds_;
  // On the first round the transition ends only if the clock has reached the duration; on the
  // second, safetyRounds_ reaches kSafetyRounds and it ends regardless.
  if (Progress(Now() - startedAt_) >= 1.0 || safetyRounds_ >= kSafetyRounds)
    Finish();
}

// ----------------------------------------------------------------- the sound

TransitionSoundPlayer::TransitionSoundPlayer(QObject *parent) : QObject(parent) { InitResources(); }

TransitionSoundPlayer::~TransitionSoundPlayer() = default;

QUrl TransitionSoundPlayer::SoundSource(int number) {
  const QString resource = TransitionSoundResource(number);
  // A number with no resource name yields an empty URL.
  if (resource.isEmpty())
    return {};
  return QUrl(QStringLiteral("qrc:/sounds/%1.wav").arg(resource));
}

QSoundEffect *TransitionSoundPlayer::Effect(int number) {
  if (!IsTransitionSound(number))
    return nullptr;
  // IsTransitionSound guards the index into the 11-slot array, and the reference lets a newly
  // created effect be stored in place.
  QSoundEffect *&effect = effects_[std::size_t(number)];
  if (!effect) {
    effect = new QSoundEffect(this);
    effect->setSource(SoundSource(number));
  }
  return effect;
}

void TransitionSoundPlayer::SetSound(int number) {
  sound_ = IsTransitionSound(number) ? number : 0;
  // Loading starts now, so that the first image change finds it ready.
  Effect(sound_);
}

void TransitionSoundPlayer::Play() {
  QSoundEffect *effect = Effect(sound_);
  if (!effect)
    return;
  // Emitted before the status check, so the request is reported even when the sound failed to
  // load.
  Q_EMIT SoundRequested(sound_, TransitionSoundResource(sound_));
  // A sound that could not be loaded stays silent: no fallback beep.
  if (effect->status() != QSoundEffect::Error)
    effect->play();
}
