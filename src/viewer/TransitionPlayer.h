#pragma once

// Playing a transition from the picture the view showed to the new one, and
// the sound that goes with a new image. Neither touches a widget: the window
// shows the frames the player hands out over the view until it finishes.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <array>
#include <functional>

class QRandomGenerator;
class QSoundEffect;

// Drives one transition at a time by a monotonic clock: the frame shown at
// any moment is the effect at t = elapsed / duration, so a busy event loop
// drops frames rather than slowing the transition down.
//
// The safety timer (interval = the duration) guarantees the end: when it
// fires and the clock says the time is up, the frame timer was starved and
// the transition ends at once; when the clock still says otherwise it waits
// one more round, and on the round after that it ends the transition
// whatever the clock says. Finished() comes exactly once for every Start().
class TransitionPlayer : public QObject {
  Q_OBJECT

public:
  explicit TransitionPlayer(QObject *parent = nullptr);
  ~TransitionPlayer() override;

  // Milliseconds from any fixed origin; must not go backwards. Unset (or an
  // empty function): a QElapsedTimer.
  using Clock = std::function<qint64()>;
  void SetClock(Clock clock);

  // The effect for a new image: none while no image is shown yet, one of 1
  // to LastRandomTransition with "Random" ticked, otherwise the chosen one
  // (numbers that are no effect count as none).
  static int ChooseTransition(bool imageShown, bool randomTransition, int effect,
                              QRandomGenerator &generator);

  // Starts the transition from startFrame (the view's captured picture) to
  // endFrame (the view showing the new image), both at the view's size.
  // durationMs below 1 counts as 1. The first frame (the start frame) is
  // handed out at once. A transition still running is finished first.
  // Without an effect or an end frame the player finishes at once, handing
  // out the end frame.
  void Start(const QImage &startFrame, const QImage &endFrame, int effect, int durationMs, quint32 seed);
  // Ends a running transition now: the end frame, then Finished().
  void Finish();

  bool IsRunning() const { return running_; }
  int Effect() const { return effect_; }
  int Duration() const { return duration_; }
  // The last frame handed out (the end frame once finished).
  const QImage &CurrentFrame() const { return frame_; }
  // Renders the frame at elapsedMs after the start without changing what
  // the player has handed out; the current frame when nothing runs.
  QImage FrameAt(qint64 elapsedMs) const;

  // Milliseconds between frames; by default one refresh of the primary
  // screen (60 Hz when unknown).
  int FrameInterval() const { return frameTimer_.interval(); }
  void SetFrameInterval(int milliseconds);
  static int DisplayFrameInterval();

  // Rounds of the safety timer after which the transition is ended even
  // though the clock has not reached its duration.
  static constexpr int kSafetyRounds = 2;

  // For tests: the timers are real and may be fired through the slots.
  QTimer &FrameTimer() { return frameTimer_; }
  QTimer &SafetyTimer() { return safetyTimer_; }

Q_SIGNALS:
  // The picture to show now, at the size of the frames given to Start().
  // The player renders the next frame into the same pixels, so a receiver
  // that keeps a copy makes that frame cost a fresh buffer.
  void FrameReady(const QImage &frame);
  void Finished();

public Q_SLOTS:
  void RenderNextFrame();
  void TransitionSafetyTimerTimer();

private:
  qint64 Now() const;
  double Progress(qint64 elapsedMs) const;

  Clock clock_;
  QElapsedTimer monotonic_;
  QTimer frameTimer_;
  QTimer safetyTimer_;
  QImage start_;
  QImage end_;
  QImage frame_;
  int effect_ = 0;
  int duration_ = 1;
  quint32 seed_ = 0;
  qint64 startedAt_ = 0;
  int safetyRounds_ = 0;
  bool running_ = false;
};

// The sound played when the view shows a new image ("ImageTransitionSound").
// The selected sound's WAVE file is loaded from the resources once, when it
// is first selected, and played asynchronously: the caller never waits, and
// without a working audio device nothing is heard and nothing is reported.
class TransitionSoundPlayer : public QObject {
  Q_OBJECT

public:
  explicit TransitionSoundPlayer(QObject *parent = nullptr);
  ~TransitionSoundPlayer() override;

  // 1 to 10; anything else selects no sound.
  int Sound() const { return sound_; }
  void SetSound(int number);
  // Plays the selected sound, if any.
  void Play();

  // "qrc:/sounds/NAME.wav" for a sound's number; an empty URL for none.
  static QUrl SoundSource(int number);

Q_SIGNALS:
  // A sound was asked for (also when no device will make it heard).
  void SoundRequested(int number, const QString &resource);

private:
  QSoundEffect *Effect(int number);

  int sound_ = 0;
  // Index = sound number; made on first selection, owned as children.
  std::array<QSoundEffect *, 11> effects_{};
};
