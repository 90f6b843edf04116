#include "imaging/ImageIO.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>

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

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40 &&
         std::abs(a.blue() - b.blue()) <= 40;
}

} // namespace

TEST(ThirdPartyMetafile, OfficeSuiteDrawingsShowTheirShapes) {
  for (const char *name : {"shapes.wmf", "shapes.emf"}) {
    SCOPED_TRACE(name);
    const ReadResult read = ImageIO::Read(QStringLiteral(ORVIX_TEST_FIXTURES "/metafile/") + name);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    const QImage image = read.pages.first().image;
    // Whatever resolution the file asks for, the page keeps the drawing's shape.
    EXPECT_NEAR(double(image.width()) / image.height(), (kRight - kLeft) / (kBottom - kTop), 0.03);
    for (const Probe &probe : kProbes) {
      const QPoint at(int((probe.x - kLeft) * image.width() / (kRight - kLeft)),
                      int((probe.y - kTop) * image.height() / (kBottom - kTop)));
      EXPECT_TRUE(near(image.pixelColor(at), probe.colour))
          << probe.what << " at " << at.x() << "," << at.y() << " is "
          << image.pixelColor(at).name().toStdString();
    }
  }
}
