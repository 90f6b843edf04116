/*
 * Straightens scanned pages. OrientInsetRect trims a tenth off each side, OrientAngle copies that
 * inset and hands it to DetectSkewAngle, and Orient turns the whole picture through Rotate by the
 * angle returned. DetectSkewAngle shrinks a grey copy of the page to a fixed width and marks its
 * edges or dark pixels. It then tries each angle step in the range and keeps the one whose row
 * projection is sharpest. Orient refuses pictures under 7 pixels a side and reports the picture
 * unchanged when the angle is 0.
 */
#include "imaging/operations/Orient.h"

#include "imaging/operations/Geometry.h"
#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <vector>

namespace ImageOperations {

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("ImageOperations", text); }

} // namespace

QRect OrientInsetRect(QSize size) {
  // nearbyint rounds in the current rounding mode, halves to even by default. A 1000 × 500 picture
  // gives dx = 100 and dy = 50, so the rectangle runs from (100, 50) to (899, 449).
  const int dx = int(std::nearbyint(size.width() * 10 / 100.0));
  const int dy = int(std::nearbyint(size.height() * 10 / 100.0));
  return QRect(QPoint(dx, dy), QPoint(size.width() - dx - 1, size.height() - dy - 1));
}

double DetectSkewAngle(const QImage &page, const SkewParameters &parameters) {
  if (page.width() < 2 || page.height() < 2 || !(parameters.precision > 0))
    return 0;
  // Pictures not already 32 bits deep become RGB32, so MatOf yields the CV_8UC4 matrix that the
  // BGRA-to-grey conversion expects.
  const QImage colour = page.depth() == 32 ? page : page.convertToFormat(QImage::Format_RGB32);
  cv::Mat grey;
  cv::cvtColor(PixelEngine::MatOf(colour), grey, cv::COLOR_BGRA2GRAY);
  const int width = std::max(8, parameters.resampleWidth);
  // The height keeps the aspect ratio: a 3000 × 2000 page measured at width 300 becomes 300 × 200.
  // Area averaging is used when shrinking and linear interpolation when enlarging.
  const int height = std::max(1, int(std::lround(double(grey.rows) * width / grey.cols)));
  cv::Mat small;
  cv::resize(grey, small, cv::Size(width, height), 0, 0,
             width < grey.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
  cv::Mat marks;
  if (parameters.edgeDetection) {
    // Here only the Otsu level is kept, as Canny's upper threshold with half of it as the lower;
    // Canny then overwrites marks.
    const double otsu = cv::threshold(small, marks, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::Canny(small, marks, otsu / 2, otsu);
  } else {
    // Inverted so that dark ink becomes the nonzero marks.
    cv::threshold(small, marks, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  }
  std::vector<cv::Point> points;
  cv::findNonZero(marks, points);
  // Fewer than 16 marked points give too little to measure, so the page is left level.
  if (points.size() < 16)
    return 0;

  // The projection of the marks on the vertical axis, turned by each angle,
  // is sharpest when the lines lie level: the sum of squared row counts
  // peaks there.
  const double centreX = (width - 1) / 2.0;
  const double centreY = (height - 1) / 2.0;
  // With a range of 15 and a precision of 0.1, steps is 150, giving 301 angles from -15 to 15
  // degrees. The 1e-9 keeps a quotient computed just under 150 from dropping a step.
  const int steps = int(std::floor(parameters.angleRange / parameters.precision + 1e-9));
  const double diagonal = std::hypot(width, height);
  // Every turned level lies within half the diagonal of the centre. Shifting it by diagonal / 2
  // plus 1 lands inside ceil(diagonal) + 2 bins, and the clamp catches rounding at the ends.
  const int bins = int(std::ceil(diagonal)) + 2;
  std::vector<int> counts(static_cast<size_t>(bins));
  auto scoreAt = [&](int step) {
    const double radians = step * parameters.precision * std::numbers::pi / 180;
    const double sine = std::sin(radians);
    const double cosine = std::cos(radians);
    std::fill(counts.begin(), counts.end(), 0);
    for (const cv::Point &point : points) {
      const double level = (point.y - centreY) * cosine + (point.x - centreX) * sine;
      ++counts[size_t(std::clamp(int(std::floor(level + diagonal / 2)) + 1, 0, bins - 1))];
    }
    double score = 0;
    for (const int count : counts)
      score += double(count) * count;
    return score;
  };
  // Level is scored first and replaced only by a strictly greater score, so ties keep the page as
  // it is.
  const double straight = scoreAt(0);
  int bestStep = 0;
  double best = straight;
  for (int step = -steps; step <= steps; ++step) {
    if (step == 0)
      continue;
    const double score = scoreAt(step);
    if (score > best) {
      best = score;
      bestStep = step;
    }
  }
  // A page whose lines are level, or that has none, stays as it is: another
  // angle must be clearly sharper than level.
  if (bestStep == 0 || best < straight * 1.05)
    return 0;
  // The marks lean by the angle found; turning back by it levels them.
  return -std::round(bestStep * parameters.precision * 1000) / 1000;
}

double OrientAngle(const QImage &image, const SkewParameters &parameters) {
  if (image.width() < 7 || image.height() < 7)
    return 0;
  // The measurement sees only the inset, which keeps page borders and scanner edges out of the
  // projection. A null copy means the allocation failed.
  const QImage inset = image.copy(OrientInsetRect(image.size()));
  if (inset.isNull())
    throw std::bad_alloc();
  return DetectSkewAngle(inset, parameters);
}

EditResult Orient(const QImage &image, const SkewParameters &parameters) {
  if (image.width() < 7 || image.height() < 7)
    return EditResult::Refused(Tr("The picture is too small to straighten."));
  const double angle = OrientAngle(image, parameters);
  if (angle == 0)
    return EditResult::Unchanged(Tr("The picture is straight."));
  RotateParameters rotation;
  rotation.angle = angle;
  // Only the angle is set; the rotation's other parameters keep their defaults.
  return Rotate(image, rotation);
}

} // namespace ImageOperations
