#include "viewer/TransitionPlayer.h"

#include "ImageFixtures.h"
#include "imaging/Transitions.h"

#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

using namespace ImageFixtures;

namespace {

QImage Opaque(const QImage &image) { return image.convertToFormat(QImage::Format_RGB32); }

class TransitionPlayerTest : public testing::Test {
protected:
  void SetUp() override {
    player.SetClock([this] { return now; });
    // The timers stay idle: the test drives the frames through the slots.
    player.SetFrameInterval(1'000'000);
  }
  void StartAt(qint64 time, int effect = 1, int duration = 800) {
    now = time;
    player.Start(start, end, effect, duration, 1234);
    player.SafetyTimer().stop();
    player.FrameTimer().stop();
  }

  qint64 now = 0;
  const QImage start = Opaque(TestPattern(48, 32));
  const QImage end = Opaque(TestPattern(48, 32).mirrored(true, false));
  TransitionPlayer player;
  QSignalSpy frames{&player, &TransitionPlayer::FrameReady};
  QSignalSpy finished{&player, &TransitionPlayer::Finished};
};

} // namespace

TEST_F(TransitionPlayerTest, FramesFollowTheClockFromStartToEnd) {
  struct Case {
    int effect;
    int duration;
  };
  const Case cases[] = {{1, 800}, {25, 400}, {38, 1200}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.effect);
    frames.clear();
    finished.clear();
    StartAt(10'000, c.effect, c.duration);
    ASSERT_TRUE(player.IsRunning());
    ASSERT_EQ(frames.size(), 1); // the start frame at once
    EXPECT_EQ(MaxChannelDifference(frames.takeFirst().at(0).value<QImage>(), start), 0);

    now += c.duration / 2;
    player.RenderNextFrame();
    QImage expected;
    RenderTransitionFrame(c.effect, start, end, 0.5, 1234, expected);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(MaxChannelDifference(frames.takeFirst().at(0).value<QImage>(), expected), 0);
    EXPECT_EQ(MaxChannelDifference(player.FrameAt(c.duration / 2), expected), 0);
    EXPECT_EQ(finished.size(), 0);

    now += c.duration / 2;
    player.RenderNextFrame();
    EXPECT_FALSE(player.IsRunning());
    EXPECT_EQ(finished.size(), 1);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(MaxChannelDifference(frames.takeFirst().at(0).value<QImage>(), end), 0);
    EXPECT_FALSE(player.FrameTimer().isActive());
    EXPECT_FALSE(player.SafetyTimer().isActive());
    // Late timeouts change nothing.
    player.RenderNextFrame();
    player.TransitionSafetyTimerTimer();
    EXPECT_EQ(frames.size(), 0);
    EXPECT_EQ(finished.size(), 1);
  }
}

TEST_F(TransitionPlayerTest, StartingArmsTheTimersWithTheDuration) {
  player.SetFrameInterval(16);
  player.Start(start, end, 2, 400, 1);
  EXPECT_TRUE(player.FrameTimer().isActive());
  EXPECT_EQ(player.FrameTimer().interval(), 16);
  EXPECT_TRUE(player.SafetyTimer().isActive());
  EXPECT_EQ(player.SafetyTimer().interval(), 400);
  EXPECT_EQ(player.Duration(), 400);
  player.Start(start, end, 2, 0, 1); // at least 1 ms
  EXPECT_EQ(player.Duration(), 1);
  EXPECT_GE(TransitionPlayer::DisplayFrameInterval(), 1);
}

TEST_F(TransitionPlayerTest, TheSafetyTimerEndsATransitionThatWouldNeverComplete) {
  // The frame timer starved (a long load): the time is up, so the first
  // round of the safety timer ends it.
  StartAt(0);
  now = 900;
  player.TransitionSafetyTimerTimer();
  EXPECT_FALSE(player.IsRunning());
  EXPECT_EQ(finished.size(), 1);
  EXPECT_EQ(MaxChannelDifference(player.CurrentFrame(), end), 0);

  // A clock that does not move: one round is waited for, the next ends it.
  finished.clear();
  StartAt(5'000);
  player.TransitionSafetyTimerTimer();
  EXPECT_TRUE(player.IsRunning());
  EXPECT_EQ(finished.size(), 0);
  player.TransitionSafetyTimerTimer();
  EXPECT_FALSE(player.IsRunning());
  EXPECT_EQ(finished.size(), 1);
}

TEST_F(TransitionPlayerTest, EveryStartFinishesExactlyOnce) {
  StartAt(0);
  now = 200;
  player.RenderNextFrame();
  const QImage midway = player.CurrentFrame();
  // The next image comes during the transition: the first one ends first,
  // and the new one starts from what was on screen.
  player.Start(midway, start, 3, 400, 9);
  EXPECT_EQ(finished.size(), 1);
  EXPECT_TRUE(player.IsRunning());
  player.Finish();
  player.Finish();
  EXPECT_EQ(finished.size(), 2);
  EXPECT_EQ(MaxChannelDifference(player.CurrentFrame(), start), 0);

  // No effect, or nothing to show: over at once, with the new picture.
  frames.clear();
  player.Start(start, end, 0, 800, 0);
  EXPECT_FALSE(player.IsRunning());
  EXPECT_EQ(finished.size(), 3);
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(MaxChannelDifference(frames.takeFirst().at(0).value<QImage>(), end), 0);
  player.Start(start, QImage(), 5, 800, 0);
  EXPECT_FALSE(player.IsRunning());
  EXPECT_EQ(finished.size(), 4);
  EXPECT_EQ(frames.size(), 0);
  player.Start(start, end, 99, 800, 0);
  EXPECT_EQ(finished.size(), 5);
}

TEST(TransitionChoice, NoneFirstThenTheChosenOrARandomOneOfTheFirst29) {
  QRandomGenerator generator(42);
  EXPECT_EQ(TransitionPlayer::ChooseTransition(false, true, 5, generator), 0);
  EXPECT_EQ(TransitionPlayer::ChooseTransition(false, false, 5, generator), 0);
  EXPECT_EQ(TransitionPlayer::ChooseTransition(true, false, 5, generator), 5);
  EXPECT_EQ(TransitionPlayer::ChooseTransition(true, false, 38, generator), 38);
  EXPECT_EQ(TransitionPlayer::ChooseTransition(true, false, 39, generator), 0);
  EXPECT_EQ(TransitionPlayer::ChooseTransition(true, false, -1, generator), 0);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i)
    seen.insert(TransitionPlayer::ChooseTransition(true, true, 3, generator));
  EXPECT_EQ(seen.size(), 29u);
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), 29);
}

TEST(TransitionSoundPlayer, PlaysTheSelectedSoundAndNothingForNone) {
  TransitionSoundPlayer sounds;
  QSignalSpy requested(&sounds, &TransitionSoundPlayer::SoundRequested);
  struct Case {
    int number;
    const char *resource; // nullptr: no sound
  };
  const Case cases[] = {{0, nullptr},  {9, "chimes"}, {1, "click1"}, {10, "projector"},
                        {11, nullptr}, {-3, nullptr}, {6, "camera1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    requested.clear();
    sounds.SetSound(c.number);
    // Every image change plays it again, without waiting for a device (the
    // test machine has none, and the test binary no resources).
    sounds.Play();
    sounds.Play();
    if (!c.resource) {
      EXPECT_EQ(sounds.Sound(), 0);
      EXPECT_EQ(requested.size(), 0);
      continue;
    }
    EXPECT_EQ(sounds.Sound(), c.number);
    ASSERT_EQ(requested.size(), 2);
    EXPECT_EQ(requested.at(0).at(0).toInt(), c.number);
    EXPECT_EQ(requested.at(0).at(1).toString(), QLatin1String(c.resource));
    EXPECT_EQ(TransitionSoundPlayer::SoundSource(c.number).toString(),
              QStringLiteral("qrc:/sounds/%1.wav").arg(QLatin1String(c.resource)));
  }
}
