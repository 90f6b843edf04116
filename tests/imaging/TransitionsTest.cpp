/*
 * Tests the slideshow transition renderer and the transition sound table. Each transition test
 * builds a test pattern and its inverse as the start and end pictures, renders frames with
 * RenderTransitionFrame at chosen progress values and seeds, and checks the frames against the two
 * pictures or against each other. Effects are numbered from 1 to TransitionEffectCount(), and 0 or
 * any number outside that range shows the end picture at once. The sound tests check captions and
 * resource names, then read the shipped WAV files and check their header fields, size and length.
 */
#include "imaging/Transitions.h"
#include "imaging/TransitionSounds.h"

#include "ImageFixtures.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ImageFixtures;

namespace {

// The end picture differs from the start picture in every channel of every
// pixel, so a pixel equal to the end picture has really turned over.
QImage Inverted(const QImage &picture) {
  // Works on a deep copy so that the caller's picture keeps its pixels.
  QImage inverted = picture.copy();
  inverted.invertPixels();
  return inverted;
}

struct Pictures {
  QImage start;
  QImage end;
};

// The pattern is converted before it is inverted, so both pictures share the requested format and
// every channel of every pixel differs between them.
Pictures MakePictures(int width, int height, QImage::Format format = QImage::Format_RGB32) {
  const QImage pattern = TestPattern(width, height).convertToFormat(format);
  return {pattern, Inverted(pattern)};
}

// Renders into a fresh null image, so nothing left over from an earlier frame can reach the
// result. The default seed 7 is matched by the explicit seed in the aliasing check further down.
QImage Frame(int effect, const Pictures &pictures, double t, quint32 seed = 7) {
  QImage out;
  RenderTransitionFrame(effect, pictures.start, pictures.end, t, seed, out);
  return out;
}

// Compares whole 32-bit words, so both images must use a 32-bit format and be at least as large as
// the frame. A pixel counts only if all four bytes match, alpha included.
qsizetype PixelsEqualTo(const QImage &frame, const QImage &picture) {
  qsizetype equal = 0;
  for (int y = 0; y < frame.height(); ++y) {
    const auto *a = reinterpret_cast<const quint32 *>(frame.constScanLine(y));
    const auto *b = reinterpret_cast<const quint32 *>(picture.constScanLine(y));
    for (int x = 0; x < frame.width(); ++x)
      equal += a[x] == b[x];
  }
  return equal;
}

QString Caption(int effect) { return TransitionCaption(effect); }

} // namespace

// Each effect is checked in both formats. At t=0 the frame must equal the start picture, at t=1 it
// must equal the end picture, and at t=0.5 it must differ from both while keeping the size and
// format.
TEST(TransitionsTest, EveryEffectStartsAtTheOldAndEndsAtTheNewPicture) {
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
    const Pictures pictures = MakePictures(64, 48, format);
    for (int effect = 1; effect <= TransitionEffectCount(); ++effect) {
      SCOPED_TRACE(Caption(effect).toStdString() + (format == QImage::Format_RGB32 ? " RGB32" : " ARGB32PM"));
      EXPECT_EQ(Frame(effect, pictures, 0), pictures.start);
      EXPECT_EQ(Frame(effect, pictures, 1), pictures.end);
      const QImage middle = Frame(effect, pictures, 0.5);
      EXPECT_EQ(middle.size(), pictures.end.size());
      EXPECT_EQ(middle.format(), format);
      EXPECT_NE(middle, pictures.start);
      EXPECT_NE(middle, pictures.end);
      // Out of range progress is clamped.
      EXPECT_EQ(Frame(effect, pictures, -0.5), pictures.start);
      EXPECT_EQ(Frame(effect, pictures, 7), pictures.end);
    }
  }
}

// Effect 0, negative numbers and numbers above the count all fall back to the end picture,
// whatever the progress.
TEST(TransitionsTest, NoneAndUnknownEffectsShowTheNewPictureAtOnce) {
  const Pictures pictures = MakePictures(20, 10);
  for (const int effect : {0, -1, TransitionEffectCount() + 1, 1000}) {
    SCOPED_TRACE(effect);
    for (const double t : {0.0, 0.5, 1.0})
      EXPECT_EQ(Frame(effect, pictures, t), pictures.end);
  }
}

// Every pair of effects is compared at two progress values. Index a in frames holds effect a+1,
// which is why the captions are looked up with a+1 and b+1.
TEST(TransitionsTest, EffectsAndTheirVariantsLookDifferent) {
  const Pictures pictures = MakePictures(64, 48);
  for (const double t : {0.3, 0.5}) {
    QList<QImage> frames;
    for (int effect = 1; effect <= TransitionEffectCount(); ++effect)
      frames.append(Frame(effect, pictures, t));
    for (int a = 0; a < frames.size(); ++a) {
      for (int b = a + 1; b < frames.size(); ++b) {
        // Two effects that agree are one effect wired twice.
        EXPECT_GT(MeanChannelDifference(frames[a], frames[b]), 1.0)
            << Caption(a + 1).toStdString() << " and " << Caption(b + 1).toStdString() << " at " << t;
      }
    }
  }
}

// Premultiplied pictures stay valid: no colour channel above its alpha.
TEST(TransitionsTest, PremultipliedPicturesStayValid) {
  // The end picture is the same pattern mirrored both ways, so start and end differ while both
  // carry alpha.
  const QImage start = TestPattern(40, 30, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage end =
      TestPattern(40, 30, true).mirrored(true, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const Pictures pictures{start, end};
  for (int effect = 1; effect <= TransitionEffectCount(); ++effect) {
    SCOPED_TRACE(Caption(effect).toStdString());
    for (const double t : {0.2, 0.5, 0.9}) {
      const QImage frame = Frame(effect, pictures, t);
      int faults = 0;
      for (int y = 0; y < frame.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
          const int alpha = qAlpha(line[x]);
          // The boolean adds 1 for each pixel where any colour channel exceeds its alpha.
          faults += qRed(line[x]) > alpha || qGreen(line[x]) > alpha || qBlue(line[x]) > alpha;
        }
      }
      EXPECT_EQ(faults, 0) << "at " << t;
    }
  }
}

// The effects that work pixel by pixel give a pixel the same result wherever
// it falls in a row: in a block of a wide frame or in the leftover columns
// at the end of a narrower one.
TEST(TransitionsTest, PixelwiseEffectsAgreeAcrossRowWidths) {
  // The narrow pair is the left 67 of the 75 columns of the wide pair. The same pixels therefore
  // sit at different distances from the row end, and both renders must agree on them.
  const QImage startWide = TestPattern(75, 9, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage endWide = Inverted(TestPattern(75, 9).convertToFormat(QImage::Format_ARGB32_Premultiplied));
  const Pictures wide{startWide, endWide};
  const Pictures narrow{startWide.copy(0, 0, 67, 9), endWide.copy(0, 0, 67, 9)};
  for (const int effect : {1, 2, 3, 4, 25}) {
    SCOPED_TRACE(Caption(effect).toStdString());
    for (const double t : {0.1, 0.37, 0.5, 0.81})
      EXPECT_EQ(Frame(effect, narrow, t), Frame(effect, wide, t).copy(0, 0, 67, 9)) << "at " << t;
  }
}

// A frame depends on nothing but its inputs: not on what the target held
// before (every pixel is written), nor on frames rendered before it.
TEST(TransitionsTest, FramesArePureFunctionsOfTheirInputs) {
  // The red target gets frame t directly. The blue target first gets frame 1-t and then frame t.
  // Equal results show that neither the target's old content nor the previous frame leaks into the
  // output.
  const Pictures pictures = MakePictures(600, 500); // large enough for the second thread
  for (int effect = 1; effect <= TransitionEffectCount(); ++effect) {
    SCOPED_TRACE(Caption(effect).toStdString());
    for (const double t : {0.05, 0.5, 0.93}) {
      QImage red(pictures.end.size(), QImage::Format_RGB32);
      red.fill(Qt::red);
      QImage blue(pictures.end.size(), QImage::Format_RGB32);
      blue.fill(Qt::blue);
      RenderTransitionFrame(effect, pictures.start, pictures.end, t, 99, red);
      RenderTransitionFrame(effect, pictures.start, pictures.end, 1 - t, 99, blue);
      RenderTransitionFrame(effect, pictures.start, pictures.end, t, 99, blue);
      EXPECT_EQ(red, blue) << "at " << t;
    }
  }
}

// Effects 25 and 26 must repeat exactly for the same seed and change with the seed.
TEST(TransitionsTest, RandomEffectsFollowTheirSeed) {
  const Pictures pictures = MakePictures(64, 48);
  for (const int effect : {25, 26}) {
    SCOPED_TRACE(Caption(effect).toStdString());
    EXPECT_EQ(Frame(effect, pictures, 0.5, 1), Frame(effect, pictures, 0.5, 1));
    EXPECT_NE(Frame(effect, pictures, 0.5, 1), Frame(effect, pictures, 0.5, 2));
    // About half of the picture has turned over half-way.
    const double turned = double(PixelsEqualTo(Frame(effect, pictures, 0.5, 3), pictures.end)) / (64 * 48);
    EXPECT_GT(turned, 0.35);
    EXPECT_LT(turned, 0.65);
  }
}

// Effects that uncover the new picture where it stands never cover it
// again: the share of pixels showing it only grows. (Fades, the moves that
// slide the new picture in, the zooms, stretches and the roll show it
// displaced or dimmed until the end, so the count says nothing there.)
TEST(TransitionsTest, UncoveringEffectsOnlyGainGround) {
  const Pictures pictures = MakePictures(90, 70);
  // These effects reveal the end picture in place. Over 41 steps from t=0 to t=1 in steps of
  // 0.025, the count of pixels matching it must never drop.
  const int uncovering[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 23, 25, 26, 27, 28};
  for (const int effect : uncovering) {
    SCOPED_TRACE(Caption(effect).toStdString());
    qsizetype previous = 0;
    for (int step = 0; step <= 40; ++step) {
      const qsizetype shown = PixelsEqualTo(Frame(effect, pictures, step / 40.0), pictures.end);
      EXPECT_GE(shown, previous) << "at step " << step;
      previous = shown;
    }
    // At step 40 (t=1) all 90*70 = 6300 pixels must show the end picture.
    EXPECT_EQ(previous, 90 * 70);
  }
}

TEST(TransitionsTest, OddSizesAndMismatchedInputsAreSafe) {
  struct Case {
    int width;
    int height;
  };
  // One-pixel and two-or-three-pixel pictures probe the edge cases, and 1921 by 1081 gives a large
  // frame with odd dimensions. Effect 0 is included.
  const Case sizes[] = {{1, 1}, {3, 2}, {2, 3}, {1921, 1081}};
  for (const Case &size : sizes) {
    const Pictures pictures = MakePictures(size.width, size.height);
    for (int effect = 0; effect <= TransitionEffectCount(); ++effect) {
      SCOPED_TRACE(
          QStringLiteral("%1 at %2x%3").arg(Caption(effect)).arg(size.width).arg(size.height).toStdString());
      EXPECT_EQ(Frame(effect, pictures, 1), pictures.end);
      for (const double t : {0.001, 0.37, 0.999}) {
        const QImage frame = Frame(effect, pictures, t);
        EXPECT_EQ(frame.size(), pictures.end.size());
      }
    }
  }

  // A start picture of another size and format, a null one, and a target
  // that is one of the inputs.
  const Pictures pictures = MakePictures(30, 20);
  const QImage small = TestPattern(10, 40).convertToFormat(QImage::Format_RGB888);
  for (int effect = 1; effect <= TransitionEffectCount(); ++effect) {
    SCOPED_TRACE(Caption(effect).toStdString());
    QImage out;
    // A start picture that is 10 by 40 and in RGB888 still yields a frame the size of the end
    // picture.
    RenderTransitionFrame(effect, small, pictures.end, 0.5, 1, out);
    EXPECT_EQ(out.size(), pictures.end.size());
    // A null start picture at t=1 still gives exactly the end picture.
    RenderTransitionFrame(effect, QImage(), pictures.end, 1, 1, out);
    EXPECT_EQ(out, pictures.end);
    QImage aliased = pictures.start;
    const QImage expected = Frame(effect, pictures, 0.4);
    // The target is also the start picture. The result must equal the frame rendered separately
    // with the same seed 7 that Frame uses by default.
    RenderTransitionFrame(effect, aliased, pictures.end, 0.4, 7, aliased);
    EXPECT_EQ(aliased, expected);
  }
  QImage out(5, 5, QImage::Format_RGB32);
  // A null end picture leaves the target null, even though it held a 5 by 5 image before.
  RenderTransitionFrame(1, pictures.start, QImage(), 0.5, 1, out);
  EXPECT_TRUE(out.isNull());
}

TEST(TransitionsTest, CaptionsAndMenuOrder) {
  EXPECT_EQ(TransitionEffectCount(), 38);
  struct Case {
    int number;
    const char *caption;
  };
  // Numbers 39 and -2 lie outside both the effects and the menu item, so their captions are empty.
  const Case cases[] = {{0, "None"},
                        {1, "Cross Dissolve"},
                        {4, "Fade Out In"},
                        {5, "Left to Right #1"},
                        {8, "Right Left #2"},
                        {13, "From Up Left"},
                        {16, "From Bottom Right"},
                        {20, "Move Right Left #2"},
                        {25, "Random Points"},
                        {26, "Random Boxes"},
                        {30, "Center Zoom #2"},
                        {35, "Expand From Middle"},
                        {37, "Unroll From Right"},
                        {38, "Expand From Corner"},
                        {RandomTransitionMenuItem, "Random"},
                        {39, ""},
                        {-2, ""}};
  for (const Case &c : cases)
    EXPECT_EQ(TransitionCaption(c.number), QString::fromLatin1(c.caption)) << c.number;

  // The menu lists None first, then the Random item, then effects 1 to 38: 40 entries in all.
  QList<int> expected{0, RandomTransitionMenuItem};
  for (int effect = 1; effect <= 38; ++effect)
    expected.append(effect);
  EXPECT_EQ(TransitionMenuOrder(), expected);
  QSet<QString> captions;
  for (const int number : expected)
    captions.insert(TransitionCaption(number));
  // All 40 menu entries must have distinct captions.
  EXPECT_EQ(captions.size(), expected.size());
}

TEST(TransitionsTest, RandomChoiceCoversOneToTwentyNine) {
  // A fixed seed makes the 3000 draws repeatable. Every draw must stay within 1 to
  // LastRandomTransition, and all 29 values must appear, so effects 30 to 38 are never chosen at
  // random.
  QRandomGenerator generator(12345);
  QSet<int> seen;
  for (int draw = 0; draw < 3000; ++draw) {
    const int effect = PickRandomTransition(generator);
    ASSERT_GE(effect, 1);
    ASSERT_LE(effect, LastRandomTransition);
    seen.insert(effect);
  }
  EXPECT_EQ(LastRandomTransition, 29);
  EXPECT_EQ(seen.size(), 29);
}

TEST(TransitionSoundsTest, CaptionsAndResources) {
  struct Case {
    int number;
    const char *caption;
    const char *resource;
  };
  const Case cases[] = {{0, "None", ""},
                        {1, "Click #1", "click1"},
                        {5, "Click #5", "click5"},
                        {6, "Camera #1", "camera1"},
                        {8, "Camera #3", "camera3"},
                        {9, "Chimes", "chimes"},
                        {10, "Projector", "projector"},
                        {11, "", ""},
                        {-1, "", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(TransitionSoundCaption(c.number), QString::fromLatin1(c.caption));
    EXPECT_EQ(TransitionSoundResource(c.number), QString::fromLatin1(c.resource));
    // Only numbers 1 to 10 count as sounds. Number 0 has the caption None but no resource.
    EXPECT_EQ(IsTransitionSound(c.number), c.number >= 1 && c.number <= 10);
  }
  EXPECT_EQ(TransitionSoundCount(), 10);
}

// The sound files the resources carry: short 16-bit mono PCM, small.
TEST(TransitionSoundsTest, SoundFilesArePlayableWaves) {
  // The sound files are read from the resources folder, which is found relative to the test
  // fixtures folder.
  const QString folder = QStringLiteral(ORVIX_TEST_FIXTURES "/../../resources/sounds/");
  for (int number = 1; number <= TransitionSoundCount(); ++number) {
    const QString path = folder + TransitionSoundResource(number) + QStringLiteral(".wav");
    SCOPED_TRACE(path.toStdString());
    const QByteArray bytes = ReadBytes(path);
    // 44 bytes is the RIFF header, a 16-byte fmt chunk and the data chunk header. The checks below
    // read fixed offsets within it: the format at 20, the channels at 22, the rate at 24 and the
    // bits per sample at 34.
    ASSERT_GE(bytes.size(), 44);
    EXPECT_LT(bytes.size(), 60 * 1024);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    EXPECT_EQ(bytes.left(4), QByteArrayLiteral("RIFF"));
    EXPECT_EQ(bytes.mid(8, 8), QByteArrayLiteral("WAVEfmt "));
    EXPECT_EQ(qFromLittleEndian<quint16>(data + 20), 1); // PCM
    EXPECT_EQ(qFromLittleEndian<quint16>(data + 22), 1); // mono
    const quint32 rate = qFromLittleEndian<quint32>(data + 24);
    EXPECT_TRUE(rate == 22050 || rate == 44100) << rate;
    EXPECT_EQ(qFromLittleEndian<quint16>(data + 34), 16);
    // The data chunk must follow the fmt chunk directly, and its size plus the 44 header bytes
    // must equal the file size, so no other chunks may be present.
    EXPECT_EQ(bytes.mid(36, 4), QByteArrayLiteral("data"));
    const quint32 dataSize = qFromLittleEndian<quint32>(data + 40);
    EXPECT_EQ(dataSize + 44, quint32(bytes.size()));
    // Each 16-bit mono sample takes 2 bytes. For example, 4410 data bytes at 22050 Hz give 2205
    // samples, which is 100 ms.
    const double milliseconds = 1000.0 * dataSize / 2 / rate;
    EXPECT_GE(milliseconds, 50);
    EXPECT_LE(milliseconds, 700);
  }
}
