/*
 * Tests the effect operations reached through the operation table and the filter functions they
 * wrap. Calls are text such as "gamma:2.2", parsed by ParseOperationCall and run on a picture with
 * an optional Selection; the status tells whether anything changed. One group checks that each
 * effect with default values changes nothing and leaves no undo entry, and that changed settings
 * touch only selected pixels and keep alpha. The others check exact output levels for point
 * operations on solid pictures, hue turns that come back, Fourier filtering of known stripes,
 * kernel shifts and morphology on a dot, sharpening overshoot and thresholds, and the canvas and
 * corner fill of free rotation.
 */
#include "imaging/EditHistory.h"
#include "imaging/operations/Adjustments.h"
#include "imaging/operations/Fourier.h"
#include "imaging/operations/OperationTable.h"
#include "imaging/operations/PixelEngine.h"
#include "imaging/operations/SpecialFilters.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ImageFixtures;
using namespace ImageOperations;

namespace {

// Every name must resolve in the operation table; changedCalls has no fft entry, since fft is
// unchanged until frequency marks are stored in its values.
const char *const effectNames[] = {"contrast", "hsv",   "hsl",         "rgb",      "equalization",
                                   "fft",      "gamma", "user-filter", "bump-map", "lens",
                                   "wave",     "morph", "sharpen",     "rotate"};

// Each page's operation with its main parameter clearly away from neutral.
const char *const changedCalls[] = {"contrast:40",
                                    "hsv:90",
                                    "hsl:-60,20",
                                    "rgb:30,-20,10",
                                    "equalization:30,200",
                                    "gamma:2.2",
                                    "user-filter:3,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-1,0,0,0,0,0,-1,5,-1",
                                    "bump-map:60",
                                    "lens:2",
                                    "wave:3,10",
                                    "morph:3",
                                    "sharpen:150",
                                    "rotate:12.5"};

// A call that cannot be parsed gives a default EditResult after the expectation fails, so the test
// goes on without dereferencing a null operation.
EditResult RunCall(const QString &call, const QImage &image, const Selection &selection = {}) {
  const OperationCall parsed = ParseOperationCall(call);
  EXPECT_NE(parsed.operation, nullptr) << call.toStdString();
  if (!parsed.operation)
    return {};
  return parsed.operation->Run(image, parsed.values, selection);
}

QImage Solid(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A white dot in the middle of a black square.
QImage Dot(int side) {
  QImage image = Solid(side, side, qRgb(0, 0, 0));
  image.setPixel(side / 2, side / 2, qRgb(255, 255, 255));
  return image;
}

// A pixel counts as white when its grey level is above 128, so the antialiased or mid-grey pixels
// of a filter's output do not count.
int WhitePixels(const QImage &image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      count += qGray(image.pixel(x, y)) > 128;
  }
  return count;
}

} // namespace

TEST(EffectOperations, NeutralDefaultsChangeNothingAndRecordNothing) {
  const QImage picture = TestPattern(40, 30, true);
  for (const char *name : effectNames) {
    const ImageOperation *operation = FindImageOperation(QString::fromLatin1(name));
    ASSERT_NE(operation, nullptr) << name;
    // Run with no values uses each operation's defaults, which must be neutral.
    EXPECT_EQ(operation->Run(picture).status, EditStatus::Unchanged) << name;
    QImage image = picture;
    EditHistory history;
    // ApplyEdit must also skip recording when the run reports no change, so the history stays
    // empty and the picture untouched.
    ApplyEdit(*operation, image, {}, Selection(), history, QStringLiteral("Color Adjustment"));
    EXPECT_FALSE(history.CanUndo()) << name;
    EXPECT_EQ(PixelsOf(image), PixelsOf(picture)) << name;
  }
}

TEST(EffectOperations, ChangedSettingsEditOnlyTheSelectionAndKeepAlpha) {
  // ARGB32 makes every pixel carry alpha, so the alpha checks below are meaningful.
  const QImage picture = TestPattern(48, 36, true).convertToFormat(QImage::Format_ARGB32);
  Selection selection(picture.size());
  selection.SelectEllipse(QRect(8, 6, 26, 20));
  for (const char *call : changedCalls) {
    const EditResult whole = RunCall(QString::fromLatin1(call), picture);
    ASSERT_TRUE(whole.IsChanged()) << call << ": " << whole.message.toStdString();
    EXPECT_TRUE(whole.image.hasAlphaChannel()) << call;
    // Rotation returns a larger canvas, so the per-pixel comparison with the original does not
    // apply and the loop moves on.
    if (QByteArray(call).startsWith("rotate")) {
      EXPECT_GT(whole.image.width(), picture.width()); // the canvas grows to hold the corners
      continue;
    }
    ASSERT_EQ(whole.image.size(), picture.size()) << call;
    // Distortions move alpha with the pixels; everything else leaves it.
    const bool movesPixels = QByteArray(call).startsWith("lens") || QByteArray(call).startsWith("wave");
    const EditResult inside = RunCall(QString::fromLatin1(call), picture, selection);
    ASSERT_TRUE(inside.IsChanged()) << call;
    int changedInside = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb before = picture.pixel(x, y);
        // Lens and wave shift pixels and their alpha together, so alpha is compared at the same
        // position only for the other effects.
        if (!movesPixels) {
          ASSERT_EQ(qAlpha(whole.image.pixel(x, y)), qAlpha(before)) << call << " at " << x << "," << y;
        }
        // Pixels outside the ellipse must be bit-identical to the original, while those inside
        // need only differ somewhere, counted below.
        if (selection.Contains(QPoint(x, y)))
          changedInside += inside.image.pixel(x, y) != before;
        else
          ASSERT_EQ(inside.image.pixel(x, y), before) << call << " outside at " << x << "," << y;
      }
    }
    EXPECT_GT(changedInside, 0) << call;
  }
}

TEST(EffectOperations, PointOperationsGiveKnownLevels) {
  // Each case runs on a 3 x 2 solid picture, so pixel (0, 0) stands for all. Worked levels: gamma
  // 2 takes 64 to 255 x (64/255)^(1/2) = 127.8, stored as 128; with only the fourth value at 4,
  // blue goes to 255 x (64/255)^(1/4) = 180.5, stored as 180; equalization 50,150 stretches 50 to
  // 0, 150 to 255 and 100 to 127.5, stored as 128; the rgb case clamps 250 and 10 at 255 and 0.
  const struct {
    const char *call;
    QRgb before;
    QRgb after;
  } cases[] = {
      {"contrast:0,100", qRgb(10, 20, 30), qRgb(255, 255, 255)},
      {"contrast:-100", qRgb(10, 200, 30), qRgb(128, 128, 128)},
      {"rgb:10,-20,0", qRgb(250, 10, 7), qRgb(255, 0, 7)},
      {"gamma:2", qRgb(64, 0, 255), qRgb(128, 0, 255)},
      {"gamma:1,1,1,4", qRgb(64, 64, 64), qRgb(64, 64, 180)},
      {"equalization:50,150", qRgb(50, 150, 100), qRgb(0, 255, 128)},
      {"hsv:120", qRgb(255, 0, 0), qRgb(0, 255, 0)},
      {"hsl:-120", qRgb(255, 0, 0), qRgb(0, 0, 255)},
      {"hsv:0,-100", qRgb(200, 100, 50), qRgb(200, 200, 200)},
      {"hsl:0,0,100", qRgb(200, 100, 50), qRgb(255, 255, 255)},
  };
  // Taking out all saturation in hsv keeps the value, so (200, 100, 50) becomes grey 200, its
  // largest channel.
  for (const auto &item : cases) {
    const EditResult result = RunCall(QString::fromLatin1(item.call), Solid(3, 2, item.before));
    ASSERT_TRUE(result.IsChanged()) << item.call;
    EXPECT_EQ(result.image.pixel(0, 0), item.after)
        << item.call << " " << std::hex << result.image.pixel(0, 0);
  }
}

TEST(EffectOperations, HueTurnsComeBackToThePicture) {
  const QImage picture = TestPattern(32, 24);
  for (const char *model : {"hsv", "hsl"}) {
    // A whole turn is no change at all; three thirds come back within rounding.
    EXPECT_EQ(RunCall(QStringLiteral("%1:360").arg(QLatin1String(model)), picture).status,
              EditStatus::Unchanged);
    QImage turned = picture;
    // Each third feeds the previous result back in, so rounding builds up over three runs; a
    // difference of at most 2 per channel is allowed.
    for (int third = 0; third < 3; ++third)
      turned = RunCall(QStringLiteral("%1:120").arg(QLatin1String(model)), turned).image;
    EXPECT_LE(MaxChannelDifference(turned, picture), 2) << model;
  }
}

TEST(EffectOperations, FourierRoundTripAndRemovedFrequency) {
  const QImage picture = TestPattern(37, 22, true);
  // An empty value set marks nothing, but the picture still goes through the forward and back
  // transform and is reported as changed, within one level of the input.
  const EditResult roundTrip = FrequencyFilter(picture, {});
  ASSERT_TRUE(roundTrip.IsChanged());
  EXPECT_LE(MaxChannelDifference(roundTrip.image, picture), 1);

  // Stripes two pixels light, two dark: a frequency of a quarter cycle per
  // pixel, across the rows or the columns, in a picture whose transform
  // sizes are even and odd. Removing it leaves the mean; keeping only it
  // keeps the stripes.
  for (const bool isAcross : {false, true}) {
    for (const QSize size : {QSize(32, 32), QSize(45, 27)}) {
      QImage stripes(size, QImage::Format_RGB32);
      for (int y = 0; y < stripes.height(); ++y) {
        for (int x = 0; x < stripes.width(); ++x)
          stripes.setPixel(x, y, ((isAcross ? x : y) / 2) % 2 ? qRgb(100, 100, 100) : qRgb(200, 200, 200));
      }
      // Exactly periodic only when the side is a multiple of 4.
      const bool isPeriodic = (isAcross ? size.width() : size.height()) % 4 == 0;
      ParameterValues values;
      FrequencyMarks marks;
      // With stripes of period four the frequency is 0.25 cycles per pixel, inside the 0.2 to 0.3
      // band on the stripe axis and within 0.02 of zero on the other, so a single mark catches it
      // in both sizes.
      marks.regions = {isAcross ? QRectF(QPointF(0.2, -0.02), QPointF(0.3, 0.02))
                                : QRectF(QPointF(-0.02, 0.2), QPointF(0.02, 0.3))};
      StoreMarks(marks, values);
      // Marks written into the values must read back as the same regions.
      ASSERT_EQ(MarksFromParameters(values).regions, marks.regions);
      EXPECT_EQ(RunCall(QStringLiteral("fft"), stripes).status, EditStatus::Unchanged); // nothing marked
      const EditResult removed = FindImageOperation(QStringLiteral("fft"))->Run(stripes, values);
      ASSERT_TRUE(removed.IsChanged());
      // Only when the side is a multiple of four does removing the frequency leave the flat mean
      // (100 + 200) / 2 = 150; the 45 and 27 sides only have to get closer to it than the stripes
      // are.
      if (isPeriodic) {
        EXPECT_LE(
            MaxChannelDifference(removed.image, Solid(size.width(), size.height(), qRgb(150, 150, 150))), 2)
            << isAcross;
      }
      EXPECT_LT(MaxChannelDifference(removed.image, Solid(size.width(), size.height(), qRgb(150, 150, 150))),
                MaxChannelDifference(stripes, Solid(size.width(), size.height(), qRgb(150, 150, 150))));
      // Keeping only the marked frequency along with the mean gives back the stripes themselves on
      // the periodic sides.
      marks.keepsMarked = true;
      StoreMarks(marks, values);
      const EditResult kept = FindImageOperation(QStringLiteral("fft"))->Run(stripes, values);
      ASSERT_TRUE(kept.IsChanged());
      if (isPeriodic) {
        EXPECT_LE(MaxChannelDifference(kept.image, stripes), 2) << isAcross;
      }
    }
  }
}

TEST(EffectOperations, KernelsAndMorphologyMovePixelsAsExpected) {
  // A kernel whose one weight sits left of the middle moves the picture right.
  const QImage picture = TestPattern(20, 10);
  // The middle weight k24 is set to 0 and its left neighbour k23 to 1, so each output pixel copies
  // the one to its left; column 0 has no left neighbour and is not checked.
  ParameterValues shift{{QStringLiteral("k24"), 0}, {QStringLiteral("k23"), 1}};
  const EditResult shifted = FindImageOperation(QStringLiteral("user-filter"))->Run(picture, shift);
  ASSERT_TRUE(shifted.IsChanged());
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 1; x < picture.width(); ++x)
      ASSERT_EQ(shifted.image.pixel(x, y), picture.pixel(x - 1, y)) << x << "," << y;
  }
  // A middle weight of 2 over a divisor of 2 is the identity too.
  UserKernel doubled;
  // Weight 2 over divisor 2 gives each pixel back unchanged, which UserFilter reports as
  // Unchanged.
  doubled.weights[24] = 2;
  doubled.divisor = 2;
  EXPECT_EQ(UserFilter(picture, doubled).status, EditStatus::Unchanged);

  const QImage dot = Dot(9);
  // Dilating with size 3 grows the single dot at (4, 4) into the 3 x 3 square from (3, 3) to (5,
  // 5), nine white pixels.
  const QImage square = Morphology(dot, MorphOperation::Dilate, 3).image;
  EXPECT_EQ(WhitePixels(square), 9);
  EXPECT_EQ(qGray(square.pixel(3, 3)), 255);
  // Eroding the square shrinks it back to the dot; eroding or opening the lone dot removes it
  // entirely, and closing the square leaves it as it was.
  EXPECT_EQ(PixelsOf(Morphology(square, MorphOperation::Erode, 3).image), PixelsOf(dot));
  EXPECT_EQ(WhitePixels(Morphology(dot, MorphOperation::Erode, 3).image), 0);
  EXPECT_EQ(WhitePixels(Morphology(dot, MorphOperation::Open, 3).image), 0);
  EXPECT_EQ(PixelsOf(Morphology(square, MorphOperation::Close, 3).image), PixelsOf(square));
}

TEST(EffectOperations, SharpenAndReliefLeaveFlatAreasAlone) {
  // On a flat picture these filters have nothing to sharpen, raise or bend, so every pixel must
  // come out equal.
  const QImage flat = Solid(16, 12, qRgb(90, 120, 150));
  for (const char *call : {"sharpen:200,2", "bump-map:80", "lens:2", "wave:3,10"})
    EXPECT_EQ(PixelsOf(RunCall(QString::fromLatin1(call), flat).image), PixelsOf(flat)) << call;
  // An edge gets its overshoot on both sides.
  QImage edge = Solid(16, 4, qRgb(100, 100, 100));
  for (int y = 0; y < 4; ++y) {
    for (int x = 8; x < 16; ++x)
      edge.setPixel(x, y, qRgb(150, 150, 150));
  }
  // The step from 100 to 150 sits between columns 7 and 8; sharpening pushes the dark side below
  // 100 and the light side above 150.
  const QImage sharp = RunCall(QStringLiteral("sharpen:100,1"), edge).image;
  EXPECT_LT(qRed(sharp.pixel(7, 1)), 100);
  // The third value of 60 is above the edge's step of 50, so the following call must leave every
  // pixel as it was.
  EXPECT_GT(qRed(sharp.pixel(8, 1)), 150);
  // Below the threshold nothing moves.
  EXPECT_EQ(PixelsOf(RunCall(QStringLiteral("sharpen:100,1,60"), edge).image), PixelsOf(edge));
}

TEST(EffectOperations, FreeRotationFillsTheCornersWithTheBackground) {
  const QImage picture = Solid(40, 20, qRgb(0, 0, 255));
  // The background value 16711680 is the QRgb red 0xFF0000, so the uncovered corners must come out
  // red.
  const EditResult smooth = RunCall(QStringLiteral("rotate:30,16711680"), picture); // red corners
  ASSERT_TRUE(smooth.IsChanged());
  EXPECT_EQ(smooth.image.pixel(0, 0), qRgb(255, 0, 0));
  // A 40 x 20 picture turned 30 degrees needs 40 cos 30 + 20 sin 30 = 44.6 by 40 sin 30 + 20 cos
  // 30 = 37.3 pixels, rounded up to 45 x 38; one pixel either way is allowed.
  const QSize expected(int(std::ceil(40 * std::cos(M_PI / 6) + 20 * std::sin(M_PI / 6))),
                       int(std::ceil(40 * std::sin(M_PI / 6) + 20 * std::cos(M_PI / 6))));
  EXPECT_LE(std::abs(smooth.image.width() - expected.width()), 1);
  EXPECT_LE(std::abs(smooth.image.height() - expected.height()), 1);
  // Without antialiasing every pixel is the picture's or the background's.
  const QImage sharp = RunCall(QStringLiteral("rotate:30,16711680,0"), picture).image;
  // The third value 0 turns antialiasing off, so no edge pixel may be a blend of blue and red.
  for (int y = 0; y < sharp.height(); ++y) {
    for (int x = 0; x < sharp.width(); ++x)
      ASSERT_TRUE(sharp.pixel(x, y) == qRgb(255, 0, 0) || sharp.pixel(x, y) == qRgb(0, 0, 255));
  }
}
