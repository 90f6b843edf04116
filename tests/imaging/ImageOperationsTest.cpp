/*
 * Checks the operation table and the image operations behind it. Most tests go through
 * ParseOperationCall, which turns a string such as "rotate:30" or "crop:2,1,3,2" into an operation
 * plus its values, then call Run or ApplyEdit and inspect the status, image and message that come
 * back. The fixture pictures are built for pixel-exact checks: distinct pixels, a 1-bit pattern,
 * solid fills and a page of dark marks. The checks cover exact moves for quarter turns, flips and
 * crop; selection masking; alpha; the enabling rules; captions; blur choice by size; deskew; 1-bit
 * conversion; single effects; and failures that leave the picture and the history alone.
 */
#include "imaging/operations/Colour.h"
#include "imaging/operations/Filters.h"
#include "imaging/operations/Geometry.h"
#include "imaging/operations/OperationTable.h"
#include "imaging/operations/Orient.h"
#include "imaging/operations/PixelEngine.h"

#include "ImageFixtures.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>

using namespace ImageFixtures;

namespace {

// Every pixel distinct, with alpha varying too.
QImage Numbered(int width, int height) {
  // Used at sizes up to 9 × 6, where x * 20 and y * 30 stay below 256, so red tells the column and
  // green tells the row.
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgba(x * 20, y * 30, (x * 7 + y * 11) % 256, 100 + x + y));
  }
  return image;
}

// Index 1 is white and index 0 black; at (0,0) the sum is 0, below 3, so that pixel is white.
QImage OneBitNoise(int width, int height) {
  QImage image(width, height, QImage::Format_Mono);
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, (x * 5 + y * 3 + x * y) % 7 < 3 ? 1 : 0);
  }
  return image;
}

QImage Solid(int width, int height, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
  QImage image(width, height, format);
  image.fill(colour);
  return image;
}

// A name that does not parse is recorded as a test failure and gives a default result instead of a
// null dereference.
EditResult RunNamed(const QString &call, const QImage &image, const Selection &selection = {}) {
  const OperationCall parsed = ParseOperationCall(call);
  EXPECT_NE(parsed.operation, nullptr) << call.toStdString();
  if (!parsed.operation)
    return {};
  return parsed.operation->Run(image, parsed.values, selection);
}

// The source pixel each exact operation puts at (x, y) of its result.
struct ExactCase {
  const char *operation;
  // sizeOf maps the source size to the result size, and sourceOf maps a result pixel back to its
  // source pixel.
  QSize (*sizeOf)(QSize source);
  std::function<QPoint(int x, int y, int width, int height)> sourceOf; // of the source's size
};

QSize Turned(QSize size) { return size.transposed(); }
QSize Same(QSize size) { return size; }

class ExactGeometry : public ::testing::TestWithParam<ExactCase> {};

// Runs on both a 32-bit ARGB picture and a 1-bit one; the format must be kept and every pixel must
// equal the source pixel it came from.
TEST_P(ExactGeometry, MovesEveryPixelExactlyInColourAndOneBit) {
  const ExactCase &exact = GetParam();
  for (const QImage &source : {Numbered(7, 4), OneBitNoise(13, 5)}) {
    const EditResult result = RunNamed(QString::fromLatin1(exact.operation), source);
    ASSERT_TRUE(result.IsChanged()) << result.message.toStdString();
    EXPECT_EQ(result.image.format(), source.format());
    const QSize expected = exact.sizeOf(source.size());
    ASSERT_EQ(result.image.size(), expected);
    for (int y = 0; y < expected.height(); ++y) {
      for (int x = 0; x < expected.width(); ++x) {
        const QPoint from = exact.sourceOf(x, y, source.width(), source.height());
        ASSERT_EQ(result.image.pixel(x, y), source.pixel(from)) << exact.operation << " at " << x << "," << y;
      }
    }
  }
}

// For rotate-cw on a 7 × 4 source the result is 4 × 7, and its (0,0) comes from source (0,3), the
// bottom-left corner. "rotate:270" must give the same mapping, and the crop values are x, y, width
// and height, so result (0,0) comes from (2,1).
INSTANTIATE_TEST_SUITE_P(
    QuarterTurnsAndFlips, ExactGeometry,
    ::testing::Values(
        ExactCase{"rotate-cw", Turned, [](int x, int y, int, int h) { return QPoint(y, h - 1 - x); }},
        ExactCase{"rotate-ccw", Turned, [](int x, int y, int w, int) { return QPoint(w - 1 - y, x); }},
        ExactCase{"rotate-180", Same,
                  [](int x, int y, int w, int h) { return QPoint(w - 1 - x, h - 1 - y); }},
        ExactCase{"rotate:270", Turned, [](int x, int y, int, int h) { return QPoint(y, h - 1 - x); }},
        ExactCase{"flip-h", Same, [](int x, int y, int w, int) { return QPoint(w - 1 - x, y); }},
        ExactCase{"flip-v", Same, [](int x, int y, int, int h) { return QPoint(x, h - 1 - y); }},
        ExactCase{"crop:2,1,3,2", [](QSize) { return QSize(3, 2); },
                  [](int x, int y, int, int) { return QPoint(x + 2, y + 1); }}),
    [](const auto &info) {
      // Parameter names may hold only letters, digits and underscores, so "rotate:270" becomes
      // "rotate_270".
      std::string name = info.param.operation;
      for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The XOR flips the three colour bytes and keeps alpha, so a red of 40 becomes 215; running it a
// second time must give back the source.
TEST(ImageOperations, NegativeInvertsColourKeepsAlphaAndIsItsOwnInverse) {
  const QImage source = Numbered(9, 6);
  const EditResult once = RunNamed(QStringLiteral("negative"), source);
  ASSERT_TRUE(once.IsChanged());
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x)
      ASSERT_EQ(once.image.pixel(x, y), source.pixel(x, y) ^ 0x00FFFFFFu);
  }
  EXPECT_EQ(PixelsOf(RunNamed(QStringLiteral("negative"), once.image).image), PixelsOf(source));
}

// Every pixel outside the ellipse must be untouched, and every effect but reduce-redness must
// change at least one pixel inside it.
TEST(ImageOperations, InsideASelectionOnlySelectedPixelsChange) {
  const QImage source = TestPattern(40, 30);
  Selection selection(source.size());
  selection.SelectEllipse(QRect(5, 5, 20, 16));
  for (const char *name : {"negative", "gray", "equalize", "emboss", "gaussian-blur", "mosaic", "spray",
                           "twist", "fish-eye", "reduce-redness"}) {
    const EditResult result = RunNamed(QString::fromLatin1(name), source, selection);
    ASSERT_TRUE(result.IsChanged()) << name;
    int changedInside = 0;
    for (int y = 0; y < source.height(); ++y) {
      for (int x = 0; x < source.width(); ++x) {
        if (selection.Contains(QPoint(x, y)))
          changedInside += result.image.pixel(x, y) != source.pixel(x, y);
        else
          ASSERT_EQ(result.image.pixel(x, y), source.pixel(x, y)) << name << " outside at " << x << "," << y;
      }
    }
    if (QByteArray(name) != "reduce-redness") {
      EXPECT_GT(changedInside, 0) << name;
    }
  }
}

TEST(ImageOperations, ColourEffectsKeepTheAlphaChannel) {
  const QImage source = TestPattern(64, 48, true).convertToFormat(QImage::Format_ARGB32);
  for (const char *name : {"negative", "gray", "equalize", "emboss", "reduce-redness", "sketch"}) {
    const EditResult result = RunNamed(QString::fromLatin1(name), source);
    ASSERT_TRUE(result.IsChanged()) << name;
    ASSERT_TRUE(result.image.hasAlphaChannel()) << name;
    for (int y = 0; y < source.height(); ++y) {
      for (int x = 0; x < source.width(); ++x)
        ASSERT_EQ(qAlpha(result.image.pixel(x, y)), qAlpha(source.pixel(x, y))) << name;
    }
  }
  // Geometry and blurs carry it along.
  for (const char *name : {"rotate:30", "gaussian-blur", "twist", "crop:1,1,20,20"})
    EXPECT_TRUE(RunNamed(QString::fromLatin1(name), source).image.hasAlphaChannel()) << name;
  // A shadow merges it into the background.
  EXPECT_FALSE(RunNamed(QStringLiteral("shadow"), source).image.hasAlphaChannel());
}

struct AcceptCase {
  const char *operation;
  bool oneBit;
  QSize size;
  EditStatus expected;
};

TEST(ImageOperations, RefusalsAndNoChangeFollowTheEnablingRules) {
  const AcceptCase cases[] = {
      // Colour effects are off for 1-bit pictures; the 1-bit ones only for them.
      {"negative", true, {20, 20}, EditStatus::Refused},
      {"gaussian-blur", true, {20, 20}, EditStatus::Refused},
      {"sketch", true, {20, 20}, EditStatus::Refused},
      {"to-1bit", true, {20, 20}, EditStatus::Refused},
      {"to-24bit", true, {20, 20}, EditStatus::Changed},
      {"reduce-noise", true, {20, 20}, EditStatus::Changed},
      {"reduce-noise", false, {20, 20}, EditStatus::Refused},
      {"to-24bit", false, {20, 20}, EditStatus::Refused},
      {"to-1bit", false, {20, 20}, EditStatus::Changed},
      {"shadow", true, {20, 20}, EditStatus::Changed},
      // Too small.
      {"negative", false, {1, 5}, EditStatus::Refused},
      {"shadow", false, {5, 1}, EditStatus::Refused},
      {"orient", false, {6, 100}, EditStatus::Refused},
      {"rotate-cw", false, {1, 1}, EditStatus::Changed},
      // Nothing to do.
      {"rotate:0", false, {20, 20}, EditStatus::Unchanged},
      {"rotate:360", false, {20, 20}, EditStatus::Unchanged},
      {"crop:0,0,20,20", false, {20, 20}, EditStatus::Unchanged},
      {"crop:30,30,5,5", false, {20, 20}, EditStatus::Refused},
      {"crop", false, {20, 20}, EditStatus::Refused}, // no selection
  };
  for (const AcceptCase &item : cases) {
    const QImage image = item.oneBit ? OneBitNoise(item.size.width(), item.size.height())
                                     : TestPattern(item.size.width(), item.size.height());
    const OperationCall call = ParseOperationCall(QString::fromLatin1(item.operation));
    ASSERT_NE(call.operation, nullptr) << item.operation;
    // AcceptsImage must be true whenever Run does not refuse, and also for crop, whose refusals
    // here come from its rectangle or its missing selection.
    EXPECT_EQ(call.operation->AcceptsImage(image),
              item.expected != EditStatus::Refused || QByteArray(item.operation).startsWith("crop"))
        << item.operation;
    const EditResult result = call.operation->Run(image, call.values);
    EXPECT_EQ(result.status, item.expected)
        << item.operation << " " << item.size.width() << "x" << item.size.height();
    // Any status other than Changed carries a null image.
    if (result.status != EditStatus::Changed) {
      EXPECT_TRUE(result.image.isNull());
    }
  }
}

// Clockwise turns are captioned with a negative angle and anticlockwise with a positive one, and
// both flips read just "Flip".
TEST(ImageOperations, CaptionsAreTheLibrarysAndTheWindowsOwn) {
  const QImage picture = TestPattern(640, 640);
  const struct {
    const char *call;
    const char *caption;
  } cases[] = {
      {"rotate-cw", "Rotate -90"},
      {"rotate-ccw", "Rotate 90"},
      {"rotate-180", "Rotate 180"},
      {"rotate:-7.5", "Rotate -7.5"},
      {"flip-h", "Flip"},
      {"flip-v", "Flip"},
      {"resize:300,200", "Resize Image 300,200"},
      {"to-1bit", "Convert To BW (Ordered)"},
      {"to-24bit", "Convert To 24-Bit"},
      {"crop:1,2,3,4", "Crop Selection"},
      {"equalize", "Auto-Equalize"},
      {"gray", "Convert To Gray"},
      {"emboss", "Emboss"},
      {"fish-eye", "Fish Eye"},
      {"gaussian-blur", "Gaussian Blur"},
      {"mosaic", "Mosaic"},
      {"negative", "Negative"},
      {"reduce-noise", "Reduce Noise"},
      {"reduce-redness", "Reduce Redness"},
      {"red-eye", "Red Eye Removal"},
      {"spray", "Spray"},
      {"twist", "Vortex Twist"},
      {"sketch", "Convert to Sketch"},
      {"orient", "Orient (Auto-Rotate)"},
      {"shadow", "Shadow"},
  };
  for (const auto &item : cases) {
    const OperationCall call = ParseOperationCall(QString::fromLatin1(item.call));
    ASSERT_NE(call.operation, nullptr) << item.call;
    EXPECT_EQ(call.operation->CaptionFor(picture, call.values).toStdString(), item.caption) << item.call;
  }
  // Whichever blur runs, the entry reads "Gaussian Blur"; the library's own
  // caption tells which ran.
  const ImageOperation *blur = FindImageOperation(QStringLiteral("gaussian-blur"));
  // The library caption shows which blur would run on a picture of that size, while CaptionFor
  // reads "Gaussian Blur" in both cases.
  EXPECT_EQ(blur->libraryCaption(TestPattern(599, 2000), {}), QStringLiteral("Blur"));
  EXPECT_EQ(blur->libraryCaption(TestPattern(600, 600), {}), QStringLiteral("Gaussian Blur"));
  EXPECT_EQ(blur->CaptionFor(TestPattern(599, 2000)), QStringLiteral("Gaussian Blur"));
  // Every benchmark name is in the table.
  for (const char *name :
       {"rotate-cw", "rotate-ccw", "rotate-180", "rotate:12",      "flip-h",        "flip-v",
        "negative",  "gray",       "equalize",   "emboss",         "gaussian-blur", "mosaic",
        "spray",     "twist",      "fish-eye",   "reduce-redness", "reduce-noise",  "sketch",
        "orient",    "shadow",     "to-1bit",    "to-24bit",       "crop:1,2,3,4"})
    EXPECT_NE(ParseOperationCall(QString::fromLatin1(name)).operation, nullptr) << name;
  // A non-numeric value, a fifth crop value and an unknown name must each fail to parse.
  EXPECT_EQ(ParseOperationCall(QStringLiteral("rotate:abc")).operation, nullptr);
  EXPECT_EQ(ParseOperationCall(QStringLiteral("crop:1,2,3,4,5")).operation, nullptr);
  EXPECT_EQ(ParseOperationCall(QStringLiteral("no-such-operation")).operation, nullptr);
}

TEST(ImageOperations, BlurCommandPicksTheFilterBySize) {
  // A width of 599 picks the box filter even with a height of 2000, while 600 × 600 picks
  // Gaussian.
  EXPECT_FALSE(ImageOperations::BlurCommandUsesGaussian(QSize(599, 2000)));
  EXPECT_TRUE(ImageOperations::BlurCommandUsesGaussian(QSize(600, 600)));
  // The small picture's box blur: a single white pixel spreads evenly over 5 × 5.
  QImage dot = Solid(20, 20, 0xFF000000);
  dot.setPixel(10, 10, 0xFFFFFFFF);
  const QImage blurred = ImageOperations::BlurCommand(dot).image;
  EXPECT_EQ(qRed(blurred.pixel(8, 8)), qRed(blurred.pixel(12, 12)));
  EXPECT_EQ(qRed(blurred.pixel(8, 8)), qRed(blurred.pixel(10, 10)));
  EXPECT_EQ(qRed(blurred.pixel(7, 10)), 0);
}

// Horizontal lines of "text" on white, as a scanned page.
QImage Page(int width, int height) {
  // On 600 × 800 the 6 × 5 marks run every 9 pixels from x 60 to 540, with a row every 14 pixels
  // from y 100 to 700.
  QImage page = Solid(width, height, 0xFFFFFFFF);
  QPainter painter(&page);
  for (int y = height / 8; y < height * 7 / 8; y += 14) {
    for (int x = width / 10; x < width * 9 / 10; x += 9)
      painter.fillRect(x, y, 6, 5, Qt::black);
  }
  return page;
}

TEST(ImageOperations, OrientLeavesAStraightPageAndLevelsATiltedOne) {
  const QImage straight = Page(600, 800);
  const ImageOperations::SkewParameters defaults;
  // A straight page must give exactly zero, and orient must then report Unchanged.
  EXPECT_EQ(ImageOperations::OrientAngle(straight, defaults), 0.0);
  EXPECT_EQ(RunNamed(QStringLiteral("orient"), straight).status, EditStatus::Unchanged);

  for (const double tilt : {5.0, -3.0}) {
    // Tilting by the angle with rotate must make OrientAngle report about the opposite angle,
    // within 0.31 degrees.
    const QImage tilted = RunNamed(QStringLiteral("rotate:%1").arg(tilt), straight).image;
    const double angle = ImageOperations::OrientAngle(tilted, defaults);
    EXPECT_NEAR(angle, -tilt, 0.31) << tilt;
    EXPECT_TRUE(RunNamed(QStringLiteral("orient"), tilted).IsChanged());
  }
  // The inset: a tenth of each side, halves to the even neighbour.
  EXPECT_EQ(ImageOperations::OrientInsetRect(QSize(25, 35)), QRect(QPoint(2, 4), QPoint(22, 30)));
  EXPECT_EQ(ImageOperations::OrientInsetRect(QSize(100, 7)), QRect(QPoint(10, 1), QPoint(89, 5)));
}

TEST(ImageOperations, OneBitConversionsAndNoiseRemoval) {
  // Black stays black, white stays white, mid grey dithers to about half.
  QImage greys = Solid(64, 8, 0xFF000000);
  // Each temporary QPainter ends at the end of its statement, which finishes the paint before the
  // next one starts.
  QPainter(&greys).fillRect(16, 0, 16, 8, QColor(255, 255, 255));
  QPainter(&greys).fillRect(32, 0, 32, 8, QColor(128, 128, 128));
  const QImage mono = RunNamed(QStringLiteral("to-1bit"), greys).image;
  ASSERT_EQ(mono.format(), QImage::Format_Mono);
  int whiteInGrey = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(mono.pixel(x, y), 0xFF000000);
      EXPECT_EQ(mono.pixel(x + 16, y), 0xFFFFFFFF);
    }
    for (int x = 32; x < 64; ++x)
      whiteInGrey += mono.pixel(x, y) == 0xFFFFFFFF;
  }
  EXPECT_NEAR(whiteInGrey, 128, 8);
  // Going back to 24-bit must give RGB32 with exactly the same pixel values as the 1-bit picture.
  const QImage back = RunNamed(QStringLiteral("to-24bit"), mono).image;
  EXPECT_EQ(back.format(), QImage::Format_RGB32);
  EXPECT_EQ(PixelsOf(back), PixelsOf(mono));

  // A lone speck goes; a solid block stays.
  QImage page(30, 20, QImage::Format_Mono);
  page.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  page.fill(1);
  page.setPixel(5, 5, 0);
  for (int y = 10; y < 15; ++y) {
    for (int x = 10; x < 15; ++x)
      page.setPixel(x, y, 0);
  }
  page.setPixel(12, 12, 1); // a hole in the block
  const QImage clean = RunNamed(QStringLiteral("reduce-noise"), page).image;
  EXPECT_EQ(clean.pixelIndex(5, 5), 1);
  EXPECT_EQ(clean.pixelIndex(12, 12), 0);
  EXPECT_EQ(clean.pixelIndex(11, 11), 0);
}

TEST(ImageOperations, EffectsDoWhatTheyAreFor) {
  // Red eye: a red pupil darkens, skin and a grey stay.
  QImage eye = Solid(20, 20, qRgb(200, 150, 120));
  QPainter(&eye).fillRect(5, 5, 4, 4, QColor(220, 30, 40));
  eye.setPixel(0, 0, qRgb(90, 90, 90));
  const QImage fixed = RunNamed(QStringLiteral("red-eye"), eye).image;
  EXPECT_EQ(fixed.pixel(6, 6), qRgb(35, 30, 40));
  EXPECT_EQ(fixed.pixel(15, 15), eye.pixel(15, 15));
  EXPECT_EQ(fixed.pixel(0, 0), eye.pixel(0, 0));

  // Equalisation spreads a dull picture over the whole range.
  QImage dull(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x)
      dull.setPixel(x, y, qRgb(100 + x / 4, 100 + x / 4, 110 + x / 4));
  }
  const QImage equal = RunNamed(QStringLiteral("equalize"), dull).image;
  EXPECT_LT(qGreen(equal.pixel(0, 0)), 30);
  EXPECT_GT(qGreen(equal.pixel(63, 0)), 225);

  // Mosaic: blocks of one colour from the picture's corner.
  const QImage mosaic = RunNamed(QStringLiteral("mosaic"), TestPattern(20, 20)).image;
  // (8,8) and (15,15) must fall in one block, and (16,16) to (19,19) in another.
  EXPECT_EQ(mosaic.pixel(8, 8), mosaic.pixel(15, 15));
  EXPECT_EQ(mosaic.pixel(16, 16), mosaic.pixel(19, 19));

  // Sketch: dark lines along edges, white elsewhere.
  QImage step = Solid(40, 40, 0xFF202020);
  QPainter(&step).fillRect(20, 0, 20, 40, Qt::white);
  const QImage sketch = RunNamed(QStringLiteral("sketch"), step).image;
  EXPECT_EQ(sketch.pixel(5, 20), 0xFFFFFFFF);
  EXPECT_EQ(sketch.pixel(35, 20), 0xFFFFFFFF);
  int dark = 0;
  for (int x = 17; x < 23; ++x)
    dark += sketch.pixel(x, 20) == 0xFF000000;
  EXPECT_GE(dark, 1);

  // Shadow: canvas enlarged, background in the far corner, shadow beneath.
  const QImage shadow = RunNamed(QStringLiteral("shadow"), Solid(30, 20, 0xFFFF0000)).image;
  EXPECT_EQ(shadow.size(), QSize(30 + 1 + 9, 20 + 1 + 9));
  EXPECT_GE(qGreen(shadow.pixel(shadow.width() - 1, 0)), 250);
  EXPECT_GE(qGreen(shadow.pixel(0, 0)), 250);
  EXPECT_EQ(shadow.pixel(1, 1), 0xFFFF0000);
  EXPECT_LT(qRed(shadow.pixel(33, 23)), 128);
}

TEST(ImageOperations, EqualizeMovesEachChannelByItsPixelsLuminanceShift) {
  // An odd width leaves pixels after the last whole vector; alpha stays.
  const QImage source = PixelEngine::Editable(TestPattern(37, 23, true));
  // Each colour channel must move by its pixel's change in equalised grey, clamped to 0–255. For
  // example, if grey 100 equalises to 130, a channel of 250 must become 255.
  cv::Mat luma;
  cv::cvtColor(PixelEngine::MatOf(source), luma, cv::COLOR_BGRA2GRAY);
  cv::Mat equalised;
  cv::equalizeHist(luma, equalised);
  const QImage result = RunNamed(QStringLiteral("equalize"), source).image;
  ASSERT_EQ(result.format(), source.format());
  for (int y = 0; y < source.height(); ++y) {
    const uchar *before = source.constScanLine(y);
    const uchar *after = result.constScanLine(y);
    for (int x = 0; x < source.width(); ++x) {
      const int shift = int(equalised.at<uchar>(y, x)) - int(luma.at<uchar>(y, x));
      for (int channel = 0; channel < 3; ++channel)
        ASSERT_EQ(after[4 * x + channel], std::clamp(before[4 * x + channel] + shift, 0, 255))
            << x << "," << y;
      ASSERT_EQ(after[4 * x + 3], before[4 * x + 3]) << x << "," << y;
    }
  }
}

TEST(ImageOperations, FailuresAreValuesAndLeaveThePictureAndHistoryAlone) {
  QImage picture = TestPattern(40, 30);
  const QList<QRgb> original = PixelsOf(picture);
  EditHistory history;
  // A copy of negative whose apply throws bad_alloc, so ApplyEdit's handling of a throw is tested
  // without running out of memory.
  ImageOperation hungry = *FindImageOperation(QStringLiteral("negative"));
  hungry.apply = [](const QImage &, const ParameterValues &, const Selection &) -> EditResult {
    throw std::bad_alloc();
  };
  EditOutcome outcome = ApplyEdit(hungry, picture, {}, {}, history);
  EXPECT_EQ(outcome.status, EditStatus::Failed);
  EXPECT_FALSE(outcome.message.isEmpty());

  // Beyond the readers' ceilings, the same.
  outcome = ApplyEdit(*FindImageOperation(QStringLiteral("resize")), picture,
                      {{QStringLiteral("width"), 200000}, {QStringLiteral("height"), 200000}}, {}, history);
  EXPECT_EQ(outcome.status, EditStatus::Failed);

  // A refused or unchanged edit records nothing either.
  EXPECT_EQ(ApplyEdit(*FindImageOperation(QStringLiteral("reduce-noise")), picture, {}, {}, history).status,
            EditStatus::Refused);
  // With no angle given, rotate must report Unchanged; none of these four calls may alter the
  // picture or add to the history.
  EXPECT_EQ(ApplyEdit(*FindImageOperation(QStringLiteral("rotate")), picture, {}, {}, history).status,
            EditStatus::Unchanged);
  EXPECT_EQ(PixelsOf(picture), original);
  EXPECT_EQ(history.EditCount(), 0);
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.IsModified(false));
}

TEST(ImageOperations, FreeRotationEnlargesTheCanvasAndFillsTheCorners) {
  const QImage source = Solid(100, 50, 0xFF0000FF);
  const QImage turned = RunNamed(QStringLiteral("rotate:30"), source).image;
  // 100 cos 30 + 50 sin 30 = 111.6, 100 sin 30 + 50 cos 30 = 93.3.
  EXPECT_EQ(turned.size(), QSize(112, 94));
  // Corner (0,0) lies outside the turned rectangle, so an opaque picture fills it white, while the
  // centre (56,47) stays blue.
  EXPECT_EQ(turned.pixel(0, 0), 0xFFFFFFFF);
  EXPECT_EQ(turned.pixel(56, 47), 0xFF0000FF);
  // With alpha the corners are transparent.
  const QImage clear =
      RunNamed(QStringLiteral("rotate:30"), Solid(100, 50, 0xFF0000FF, QImage::Format_ARGB32)).image;
  EXPECT_EQ(qAlpha(clear.pixel(0, 0)), 0);
}

} // namespace
