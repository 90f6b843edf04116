#include "imaging/ImageIO.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The drawing in tests/fixtures/metafile/shapes.svg: points well inside each
// shape, and one on the white page, in the drawing's units. The office suite
// cut the picture to what is drawn: from (18, 18), the rectangle's border,
// to (382.5, 282.5), the end of the thick line.
constexpr double kLeft = 18, kTop = 18, kRight = 382.5, kBottom = 282.5;
struct Probe {
  const char *what;
  double x, y; // in units of the drawing
  QColor colour;
};

const Probe kProbes[] = {
    {"rectangle", 100, 70, QColor(255, 0, 0)}, {"ellipse", 290, 80, QColor(0, 0, 255)},
    {"triangle", 120, 250, QColor(0, 192, 0)}, {"page", 300, 200, QColor(255, 255, 255)},
    {"line", 300, 225, QColor(0, 0, 0)},
};

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40 &&
         std::abs(a.blue() - b.blue()) <= 40;
}

} // namespace

TEST(ThirdPartyMetafile, OfficeSuiteDrawingsShowTheirShapes) {
  for (const char *name : {"shapes.wmf", "shapes.emf"}) {
    SCOPED_TRACE(name);
    const ReadResult read = ImageIO::Read(QStringLiteral(ORVIX_TEST_FIXTURES "/metafile/") + name);
    ASSERT_TRUE(read.Ok()) << read.error.toStdString();
    const QImage image = read.pages.first().image;
    // Whatever resolution the file asks for, the page keeps the drawing's shape.
    EXPECT_NEAR(double(image.width()) / image.height(), (kRight - kLeft) / (kBottom - kTop), 0.03);
    for (const Probe &probe : kProbes) {
      const QPoint at(int((probe.x - kLeft) * image.width() / (kRight - kLeft)),
                      int((probe.y - kTop) * image.height() / (kBottom - kTop)));
      EXPECT_TRUE(Near(image.pixelColor(at), probe.colour))
          << probe.what << " at " << at.x() << "," << at.y() << " is "
          << image.pixelColor(at).name().toStdString();
    }
  }
}

// Every record that draws a bitmap, each in a file libUEMF wrote (see the
// fixtures' README): the part of the 20 x 10 bitmap each names lands where
// it says, unit for pixel, and nothing is reported missing.
TEST(ThirdPartyMetafile, BitmapRecordsFromLibUemfLandWhereTheySay) {
  const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), yellow(255, 255, 0), white(255, 255, 255);
  struct Spot {
    int x, y;
    QColor colour;
  };
  // The right half, unscaled, at (50, 30).
  const std::vector<Spot> rightHalf = {
      {55, 32, green}, {55, 37, yellow}, {45, 32, white}, {62, 32, white}, {55, 42, white}};
  // The whole bitmap four times as large at (10, 20).
  const std::vector<Spot> wholeBitmap = {{30, 30, red},    {70, 30, green}, {30, 50, blue},
                                         {70, 50, yellow}, {5, 30, white},  {95, 50, white}};
  struct Case {
    const char *file;
    std::vector<Spot> spots;
  };
  const Case cases[] = {
      {"dibbitblt.wmf", rightHalf},
      {"bitblt.wmf", rightHalf},
      {"dibstretchblt.wmf", wholeBitmap},
      {"stretchblt.wmf", wholeBitmap},
      // The green quarter (counted from the bitmap's bottom row, as
      // StretchDIBits does) 40 x 20 at (60, 50).
      {"stretchdib.wmf",
       {{80, 60, green}, {61, 51, green}, {98, 68, green}, {55, 60, white}, {80, 45, white}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const ReadResult read = ImageIO::Read(QStringLiteral(ORVIX_TEST_FIXTURES "/metafile/bitmaps/") + c.file);
    ASSERT_TRUE(read.Ok()) << read.error.toStdString();
    EXPECT_TRUE(read.warning.isEmpty()) << read.warning.toStdString();
    const QImage image = read.pages.first().image;
    ASSERT_EQ(image.size(), QSize(120, 80));
    for (const Spot &spot : c.spots) {
      EXPECT_TRUE(Near(image.pixelColor(spot.x, spot.y), spot.colour))
          << "at " << spot.x << "," << spot.y << " is "
          << image.pixelColor(spot.x, spot.y).name().toStdString();
    }
  }
}
