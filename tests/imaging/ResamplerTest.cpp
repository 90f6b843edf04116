/*
 * Tests the free functions Resample and ResampleRegion, and the filter tables that pair each
 * ResampleFilter with its number and caption. Small helpers build a black-and-white checkerboard,
 * measure the largest channel difference from one colour, and compute a reference upscale directly
 * from a kernel formula. Most tests loop over kAllFilters and check each scaled result against a
 * property that should hold for it: flat colour stays flat, upscales agree with the kernel,
 * downscales average unless the filter picks, and transparent pixels lend no colour. Others check
 * that a region equals a crop of the whole, that out-of-range areas repeat the edge, and that
 * degenerate or oversized requests give a null image. The last tests check that resolution and
 * colour space survive, and that concurrent calls give identical images.
 */
#include "imaging/Resampler.h"

#include "ImageFixtures.h"

#include <QColorSpace>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace ImageFixtures;

namespace {

// Every filter, numbers 0 to 11; the table test checks there are exactly twelve, so a test that
// loops here covers each one.
const QList<ResampleFilter> kAllFilters = {
    ResampleFilter::None,    ResampleFilter::Triangle,   ResampleFilter::Hermite,  ResampleFilter::Bell,
    ResampleFilter::BSpline, ResampleFilter::Lanczos3,   ResampleFilter::Mitchell, ResampleFilter::Nearest,
    ResampleFilter::Linear,  ResampleFilter::FastLinear, ResampleFilter::Bilinear, ResampleFilter::Bicubic};

// These two filters copy a single source pixel instead of blending, so their output keeps only the
// source's own colours.
bool IsPick(ResampleFilter filter) {
  return filter == ResampleFilter::None || filter == ResampleFilter::Nearest;
}

std::string Name(ResampleFilter filter) { return ResampleFilterCaption(filter).toStdString(); }

// Black where x + y is even and white where it is odd, so (0,0) is black and (1,0) is white; any
// 2x2 block averages to 127.5, which rounds to the 128 the halving test expects.
QImage Checkerboard(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, (x + y) % 2 ? 0xffffffff : 0xff000000);
  }
  return image;
}

// The largest difference of any channel over the whole picture from one
// colour.
int MaxDifferenceFrom(const QImage &image, QRgb colour) {
  // Converting first makes every input format, premultiplied or not, compare as straight ARGB
  // values.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  int worst = 0;
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb pixel = argb.pixel(x, y);
      // Alpha counts too, so a result that only changed its transparency still fails.
      worst = std::max({worst, std::abs(qRed(pixel) - qRed(colour)), std::abs(qGreen(pixel) - qGreen(colour)),
                        std::abs(qBlue(pixel) - qBlue(colour)), std::abs(qAlpha(pixel) - qAlpha(colour))});
    }
  }
  return worst;
}

// Reference Catmull-Rom upscale of one channel, straight from the kernel's
// definition with edge pixels repeated.
double CatmullRom(double x) {
  // A cubic of weight 1 at 0 and 0 at 1 and 2 (1.5 - 2.5 + 1 = 0; -4 + 10 - 8 + 2 = 0), with
  // negative lobes between 1 and 2, so it reaches two pixels each side.
  x = std::abs(x);
  if (x < 1)
    return 1.5 * x * x * x - 2.5 * x * x + 1;
  // The outer lobe lies between 1 and 2, which is why the Bicubic case uses a support of 2.
  if (x < 2)
    return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// Reaches one pixel each side; for example Triangle(0.25) = 0.75 and Triangle(1.5) = 0.
double Triangle(double x) { return std::max(0.0, 1 - std::abs(x)); }

double ReferenceUpscale(const QImage &source, double scale, int outX, int outY, double (*kernel)(double),
                        int support) {
  // Maps the output pixel's centre back to source coordinates; at scale 3, outX = 7 gives 7.5 / 3
  // - 0.5 = 2.0, exactly on source pixel 2, and outX = 0 gives -1/3, left of the first pixel.
  const double cx = (outX + 0.5) / scale - 0.5;
  const double cy = (outY + 0.5) / scale - 0.5;
  double sum = 0;
  double weights = 0;
  // Covers every tap where the kernel can be non-zero; for cy = 2.0 and support 2, j runs from 0
  // to 5, and the taps out of reach simply get weight 0.
  for (int j = int(std::floor(cy)) - support; j <= int(std::floor(cy)) + support + 1; ++j) {
    for (int i = int(std::floor(cx)) - support; i <= int(std::floor(cx)) + support + 1; ++i) {
      const double w = kernel(i - cx) * kernel(j - cy);
      // Clamping repeats the edge pixels, the same rule the tests expect of the resampler at the
      // border.
      const int sx = std::clamp(i, 0, source.width() - 1);
      const int sy = std::clamp(j, 0, source.height() - 1);
      // Only green is summed; the test compares the green channel alone.
      sum += w * qGreen(source.pixel(sx, sy));
      weights += w;
    }
  }
  // Dividing by the weight total normalises the sum, and the clamp stops the cubic's negative
  // lobes from overshooting 0..255 near sharp edges.
  return std::clamp(sum / weights, 0.0, 255.0);
}

// Checks three tables together: the dialog list (None first, then sorted by caption), the zoom
// menu order, and which numbers IsResampleFilter accepts.
TEST(ResamplerTest, FilterTablesMatchTheDialogAndMenuCaptions) {
  const QStringList listCaptions = {"None",    "Bell",        "Bicubic",          "Bilinear",
                                    "BSpline", "Fast Linear", "Hermite",          "Lanczos3",
                                    "Linear",  "Mitchell",    "Nearest Neighbor", "Triangle"};
  const QList<int> listNumbers = {0, 3, 11, 10, 4, 9, 2, 5, 8, 6, 7, 1};
  const QList<ResampleFilter> list = ResampleFilterList();
  ASSERT_EQ(list.size(), 12);
  for (int i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(int(list[i]), listNumbers[i]);
    EXPECT_EQ(ResampleFilterCaption(list[i]), listCaptions[i]);
  }

  // The menu has eleven entries; number 11, Bicubic, is the one missing from menuNumbers.
  const QStringList menuCaptions = {
      "None (Fastest)", "Fast Linear", "Bell",     "Linear",  "Nearest Neighbor",  "Lanczos3",
      "BSpline",        "Bilinear",    "Triangle", "Hermite", "Mitchell (Slowest)"};
  const QList<int> menuNumbers = {0, 9, 3, 8, 7, 5, 4, 10, 1, 2, 6};
  const QList<ResampleFilter> menu = ZoomFilterMenuOrder();
  ASSERT_EQ(menu.size(), menuNumbers.size());
  for (int i = 0; i < menu.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(int(menu[i]), menuNumbers[i]);
    EXPECT_EQ(ZoomFilterCaption(menu[i]), menuCaptions[i]);
  }

  // -1 and 12 sit just outside the valid range, so both ends of the check are exercised.
  for (int number = -1; number <= 12; ++number)
    EXPECT_EQ(IsResampleFilter(number), number >= 0 && number <= 11) << number;
}

TEST(ResamplerTest, FlatColourStaysFlatInEveryFormat) {
  struct Case {
    QImage::Format format;
    QRgb colour;
    QImage::Format expected;
  };
  // Each format listed keeps itself except RGB888, which comes back as RGB32, and RGBA8888, which
  // comes back as ARGB32.
  const Case cases[] = {
      {QImage::Format_RGB32, 0xff3c7bd2, QImage::Format_RGB32},
      {QImage::Format_ARGB32, 0x80c81e64, QImage::Format_ARGB32},
      {QImage::Format_ARGB32_Premultiplied, 0xc0405060, QImage::Format_ARGB32_Premultiplied},
      {QImage::Format_RGB888, 0xff0a141e, QImage::Format_RGB32},
      {QImage::Format_RGBA8888, 0x40ffffff, QImage::Format_ARGB32},
  };
  // Two downscales of the 57x43 source and one upscale, with the smallest far below the source
  // size.
  const QSize sizes[] = {{3, 2}, {41, 29}, {200, 150}};
  for (const Case &c : cases) {
    QImage source(57, 43, c.format);
    source.fill(QColor::fromRgba(c.colour));
    // The format's own rounding of the colour.
    const QRgb stored = source.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
    for (const ResampleFilter filter : kAllFilters) {
      for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << Name(filter) << " format " << c.format << " to " << size.width()
                                        << "x" << size.height());
        const QImage result = Resample(source, size, filter);
        ASSERT_EQ(result.size(), size);
        EXPECT_EQ(result.format(), c.expected);
        EXPECT_LE(MaxDifferenceFrom(result, stored), 1);
      }
    }
  }
}

TEST(ResamplerTest, UpscaleMatchesTheKernelDefinition) {
  const QImage source = TestPattern(13, 11);
  struct Case {
    ResampleFilter filter;
    double (*kernel)(double);
    int support;
  };
  // Bicubic is checked against Catmull-Rom, and Triangle against the tent kernel.
  const Case cases[] = {{ResampleFilter::Bicubic, CatmullRom, 2}, {ResampleFilter::Triangle, Triangle, 1}};
  // 13x11 tripled gives the 39x33 requested below.
  const double scale = 3.0;
  for (const Case &c : cases) {
    const QImage scaled = Resample(source, QSize(39, 33), c.filter);
    ASSERT_EQ(scaled.size(), QSize(39, 33));
    // The points include both corners, where the edge pixels repeat, and (7,4), whose centre maps
    // exactly onto a source pixel.
    for (const QPoint at : {QPoint(0, 0), QPoint(7, 4), QPoint(20, 16), QPoint(38, 32), QPoint(25, 1)}) {
      SCOPED_TRACE(testing::Message() << Name(c.filter) << " at " << at.x() << "," << at.y());
      const double expected = ReferenceUpscale(source, scale, at.x(), at.y(), c.kernel, c.support);
      EXPECT_NEAR(qGreen(scaled.pixel(at)), expected, 1.0);
    }
  }
}

TEST(ResamplerTest, HalvingACheckerboardAveragesUnlessPicking) {
  const QImage board = Checkerboard(64, 48);
  for (const ResampleFilter filter : kAllFilters) {
    SCOPED_TRACE(Name(filter));
    const QImage half = Resample(board, QSize(32, 24), filter);
    ASSERT_EQ(half.size(), QSize(32, 24));
    // For the blending filters the expected value is 128, the rounded 127.5 average of black and
    // white, and the 3-pixel border is cropped from the 32x24 result.
    if (IsPick(filter)) {
      // Every pixel is one of the two colours, never a blend.
      for (int y = 0; y < half.height(); ++y) {
        for (int x = 0; x < half.width(); ++x) {
          const int grey = qGreen(half.pixel(x, y));
          ASSERT_TRUE(grey == 0 || grey == 255) << x << "," << y << " = " << grey;
        }
      }
    } else {
      // Away from the border, where the repeated edge pixel tips the balance.
      EXPECT_LE(MaxDifferenceFrom(half.copy(3, 3, 26, 18), qRgb(128, 128, 128)), 1);
    }
  }
  // At a third every pixel centre meets a source pixel's: a kernel that did
  // not widen would pick. Fast Linear does not widen, by design.
  const QImage board3 = Checkerboard(96, 96);
  // At 96 to 32, output pixel x maps to source (x + 0.5) * 3 - 0.5 = 3x + 1, an integer, so a
  // kernel one source pixel wide would land on one pixel alone and give pure black or white.
  for (const ResampleFilter filter : kAllFilters) {
    if (IsPick(filter) || filter == ResampleFilter::FastLinear)
      continue;
    SCOPED_TRACE(testing::Message() << Name(filter) << " to a third");
    const QImage third = Resample(board3, QSize(32, 32), filter);
    EXPECT_LE(MaxDifferenceFrom(third.copy(3, 3, 26, 26), qRgb(128, 128, 128)), 2);
  }
}

TEST(ResamplerTest, TransparentPixelsLendNoColour) {
  // Transparent red on the left, opaque blue on the right.
  for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
    // Built as ARGB32 and then converted; premultiplying sets the transparent red pixels to all
    // zeros, so that pass also tests a source whose transparent pixels carry no colour.
    QImage source(20, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 20; ++x)
        source.setPixel(x, y, x < 10 ? qRgba(255, 0, 0, 0) : qRgba(0, 0, 255, 255));
    }
    source = source.convertToFormat(format);
    for (const ResampleFilter filter : kAllFilters) {
      for (const QSize size : {QSize(7, 4), QSize(33, 17), QSize(80, 40)}) {
        SCOPED_TRACE(testing::Message() << Name(filter) << " format " << format << " to " << size.width());
        // Converting back to straight ARGB gives the visible colour, not a value scaled by alpha.
        const QImage result = Resample(source, size, filter).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(result.isNull());
        int worstRed = 0;
        int lowestBlue = 255;
        for (int y = 0; y < result.height(); ++y) {
          for (int x = 0; x < result.width(); ++x) {
            const QRgb pixel = result.pixel(x, y);
            // A fully transparent pixel's colour is invisible, so only pixels with some alpha are
            // judged.
            if (qAlpha(pixel) == 0)
              continue;
            worstRed = std::max(worstRed, qRed(pixel));
            if (qAlpha(pixel) >= 32) // where the colour is not a rounding artefact of alpha
              lowestBlue = std::min(lowestBlue, qBlue(pixel));
          }
        }
        // Any red above rounding would mean colour leaked from the transparent half into the
        // blend.
        EXPECT_LE(worstRed, 1);
        EXPECT_GE(lowestBlue, 240);
      }
    }
  }
}

TEST(ResamplerTest, RegionEqualsTheCropOfTheWholeAtTheSameScale) {
  // The area passed to ResampleRegion is the visible rectangle divided by the scale; in the first
  // case sx = 60 / 180, so x 31 becomes 10.33 and width 50 becomes 16.67 source pixels.
  const QImage source = TestPattern(60, 45, true);
  struct Case {
    QSize whole;   // the whole picture scaled to this
    QRect visible; // the part of the scaled picture a view shows
  };
  // The last case scales by 2.5 across and 3 down, so it checks that the axes are kept apart.
  const Case cases[] = {
      {{180, 135}, {31, 20, 50, 40}},   // zoomed in 3x
      {{120, 90}, {0, 0, 37, 90}},      // zoomed in 2x at the left edge
      {{30, 15}, {5, 3, 20, 10}},       // zoomed out, unequal axes
      {{150, 135}, {140, 125, 10, 10}}, // zoomed in 2.5x x 3x at the far corner
  };
  for (const ResampleFilter filter : kAllFilters) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message()
                   << Name(filter) << " whole " << c.whole.width() << "x" << c.whole.height() << " part at "
                   << c.visible.x() << "," << c.visible.y());
      const QImage whole = Resample(source, c.whole, filter);
      const double sx = double(source.width()) / c.whole.width();
      const double sy = double(source.height()) / c.whole.height();
      const QRectF area(c.visible.x() * sx, c.visible.y() * sy, c.visible.width() * sx,
                        c.visible.height() * sy);
      const QImage part = ResampleRegion(source, area, c.visible.size(), filter);
      ASSERT_EQ(part.size(), c.visible.size());
      EXPECT_EQ(part.format(), whole.format());
      // A difference of up to 2 is allowed between the region and the crop of the whole.
      EXPECT_LE(MaxChannelDifference(part, whole.copy(c.visible)), 2);
    }
  }
}

TEST(ResamplerTest, RegionBeyondThePictureRepeatsTheEdge) {
  QImage source(4, 4, QImage::Format_RGB32);
  source.fill(Qt::black);
  for (int y = 0; y < 4; ++y)
    source.setPixel(3, y, qRgb(200, 100, 50));
  // Wholly to the right of the picture: the last column, whatever the filter.
  for (const ResampleFilter filter : kAllFilters) {
    // The area starts at x = 10 on a 4-pixel-wide picture and ends above row 0, so clamping must
    // pick column 3, the coloured one.
    SCOPED_TRACE(Name(filter));
    const QImage outside = ResampleRegion(source, QRectF(10, -3, 5, 2), QSize(9, 7), filter);
    ASSERT_EQ(outside.size(), QSize(9, 7));
    EXPECT_LE(MaxDifferenceFrom(outside, qRgb(200, 100, 50)), 1);
  }
}

TEST(ResamplerTest, OnePixelSourcesAndTargets) {
  QImage dot(1, 1, QImage::Format_ARGB32);
  dot.setPixel(0, 0, qRgba(10, 20, 30, 200));
  const QImage pattern = TestPattern(37, 23);
  for (const ResampleFilter filter : kAllFilters) {
    SCOPED_TRACE(Name(filter));
    // A single pixel, partly transparent, must keep its colour at any size.
    EXPECT_LE(MaxDifferenceFrom(Resample(dot, QSize(1, 1), filter), dot.pixel(0, 0)), 1);
    EXPECT_LE(MaxDifferenceFrom(Resample(dot, QSize(17, 5), filter), dot.pixel(0, 0)), 1);
    const QImage tiny = Resample(pattern, QSize(1, 1), filter);
    EXPECT_EQ(tiny.size(), QSize(1, 1));
    // A single row and a single column, both ways.
    EXPECT_EQ(Resample(pattern, QSize(37, 1), filter).size(), QSize(37, 1));
    // Scales a one-column source up in both directions.
    EXPECT_EQ(Resample(pattern.copy(0, 0, 1, 23), QSize(9, 50), filter).size(), QSize(9, 50));
  }
}

TEST(ResamplerTest, RefusesWhatItCannotScale) {
  const QImage source = TestPattern(8, 8);
  // A null source, a zero or negative target size, and a zero-width, NaN or huge area each give a
  // null image.
  EXPECT_TRUE(Resample(QImage(), QSize(4, 4), ResampleFilter::Lanczos3).isNull());
  EXPECT_TRUE(Resample(source, QSize(0, 4), ResampleFilter::Lanczos3).isNull());
  EXPECT_TRUE(Resample(source, QSize(4, -1), ResampleFilter::None).isNull());
  // Beyond the readers' ceilings, refused before anything is allocated.
  EXPECT_TRUE(Resample(source, QSize(70000, 2), ResampleFilter::Bilinear).isNull());
  // 20000 x 20000 is refused even for None, the filter that does no blending.
  EXPECT_TRUE(Resample(source, QSize(20000, 20000), ResampleFilter::None).isNull());
  EXPECT_TRUE(ResampleRegion(source, QRectF(0, 0, 0, 4), QSize(4, 4), ResampleFilter::Bell).isNull());
  EXPECT_TRUE(ResampleRegion(source, QRectF(0, 0, qQNaN(), 4), QSize(4, 4), ResampleFilter::Bell).isNull());
  EXPECT_TRUE(
      ResampleRegion(source, QRectF(-1e300, 0, 1e300, 4), QSize(4, 4), ResampleFilter::Bell).isNull());
  // A number that is no filter scales without filtering rather than failing.
  EXPECT_EQ(Resample(source, QSize(3, 3), ResampleFilter(42)).size(), QSize(3, 3));
}

TEST(ResamplerTest, KeepsResolutionAndColourSpace) {
  QImage source = TestPattern(30, 20);
  // 5906 is half of 11811, so the two axes differ and a swap would be caught.
  source.setDotsPerMeterX(11811); // 300 dpi
  source.setDotsPerMeterY(5906);
  source.setColorSpace(QColorSpace::AdobeRgb);
  for (const ResampleFilter filter : {ResampleFilter::None, ResampleFilter::Mitchell}) {
    SCOPED_TRACE(Name(filter));
    const QImage result = Resample(source, QSize(15, 10), filter);
    EXPECT_EQ(result.dotsPerMeterX(), 11811);
    EXPECT_EQ(result.dotsPerMeterY(), 5906);
    EXPECT_EQ(result.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
  }
}

// The reference images are computed on one thread first; then four threads each make three rounds
// over the four filters, at a size that is not a whole fraction of 640x480.
TEST(ResamplerTest, ConcurrentCallsGiveTheSameResults) {
  // Large enough for each call to split its rows over threads as well.
  const QImage source = TestPattern(640, 480, true);
  const QList<ResampleFilter> filters = {ResampleFilter::Lanczos3, ResampleFilter::FastLinear,
                                         ResampleFilter::None, ResampleFilter::Mitchell};
  std::vector<QImage> expected;
  for (const ResampleFilter filter : filters)
    expected.push_back(Resample(source, QSize(517, 391), filter));
  std::vector<std::vector<QImage>> results(4);
  {
    // Each jthread joins when it is destroyed, so the block's closing brace waits for every thread
    // before the results are read.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
      // Each thread writes only its own results[t], so the vectors need no lock.
      threads.emplace_back([&, t] {
        for (int round = 0; round < 3; ++round) {
          for (const ResampleFilter filter : filters)
            results[t].push_back(Resample(source, QSize(517, 391), filter));
        }
      });
    }
  }
  for (std::size_t t = 0; t < results.size(); ++t) {
    ASSERT_EQ(results[t].size(), 3 * filters.size());
    // Result i came from filters[i % 4], the same order as expected; QImage's == compares pixel
    // data.
    for (std::size_t i = 0; i < results[t].size(); ++i)
      EXPECT_TRUE(results[t][i] == expected[i % filters.size()]) << "thread " << t << " result " << i;
  }
}

} // namespace
