/*
 * Keeps the selection as a Grayscale8 mask of the picture's size. Each Select method draws its
 * shape into a fresh blank mask through OpenCV views of the QImage, then Combine either replaces
 * the stored mask with it or ORs it in. UpdateBounds then recomputes the rectangle around the
 * nonzero pixels and drops a mask that has none, so an empty selection keeps a null mask and empty
 * bounds, the pairing that Contains, IsEmpty and Invert rely on.
 */
#include "imaging/Selection.h"

#include "imaging/operations/PixelEngine.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// A failed allocation throws rather than handing back a null mask that callers would then draw
// into.
QImage BlankMask(QSize size) {
  QImage mask(size, QImage::Format_Grayscale8);
  if (mask.isNull())
    throw std::bad_alloc();
  mask.fill(0);
  return mask;
}

std::vector<cv::Point> PointsOf(const QPolygon &polygon) {
  std::vector<cv::Point> points;
  points.reserve(size_t(polygon.size()));
  for (const QPoint &point : polygon)
    points.emplace_back(point.x(), point.y());
  return points;
}

} // namespace

Selection::Selection(QSize imageSize) : imageSize_(imageSize) {}

bool Selection::Contains(QPoint point) const {
  // The bounds test comes first: it rejects every point while the selection is empty (mask null),
  // and it keeps the scan-line read inside the mask.
  return bounds_.contains(point) && mask_.constScanLine(point.y())[point.x()] != 0;
}

void Selection::SelectRectangle(const QRect &rect, bool add) {
  if (imageSize_.isEmpty())
    return;
  QImage shape = BlankMask(imageSize_);
  // Normalizing accepts a rectangle dragged in any direction, and the intersection keeps the
  // cv::Rect inside the mat.
  const QRect clipped = rect.normalized() & QRect(QPoint(0, 0), imageSize_);
  if (!clipped.isEmpty()) {
    cv::Mat mat = PixelEngine::MatOf(shape);
    mat(cv::Rect(clipped.x(), clipped.y(), clipped.width(), clipped.height())).setTo(255);
  }
  Combine(shape, add);
}

void Selection::SelectEllipse(const QRect &bounds, bool add) {
  if (imageSize_.isEmpty())
    return;
  QImage shape = BlankMask(imageSize_);
  const QRect box = bounds.normalized();
  if (!box.isEmpty()) {
    cv::Mat mat = PixelEngine::MatOf(shape);
    // Centre and axes at quarter-pixel precision, so that even sizes are
    // centred between pixels; the ellipse covers the box's pixels.
    constexpr int shift = 2;
    // With shift 2 these are quarter pixels. Box left 10, width 4: centre (20+3)*2 = 46 = 11.5 and
    // half axis (4-1)*2 = 6 = 1.5, so the ellipse spans pixel centres 10 to 13.
    const cv::Point centre((box.left() * 2 + box.width() - 1) * 2, (box.top() * 2 + box.height() - 1) * 2);
    const cv::Size axes((box.width() - 1) * 2, (box.height() - 1) * 2);
    cv::ellipse(mat, centre, axes, 0, 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_8, shift);
  }
  Combine(shape, add);
}

void Selection::SelectPolygon(const QPolygon &points, bool add) {
  if (imageSize_.isEmpty())
    return;
  QImage shape = BlankMask(imageSize_);
  // Fewer than three points leave the shape blank, which without add clears the selection.
  if (points.size() >= 3) {
    cv::Mat mat = PixelEngine::MatOf(shape);
    const std::vector<std::vector<cv::Point>> contours{PointsOf(points)};
    cv::fillPoly(mat, contours, cv::Scalar(255), cv::LINE_8);
    // The outline itself belongs to the selection, as the pixels the user
    // drew over.
    cv::polylines(mat, contours, true, cv::Scalar(255), 1, cv::LINE_8);
  }
  Combine(shape, add);
}

void Selection::SelectMagicWand(const QImage &image, QPoint seed, int tolerance, WandMode mode, bool add) {
  if (image.isNull() || !QRect(QPoint(0, 0), image.size()).contains(seed))
    return;
  // The mask takes the wand image's size, so later shapes and Combine match it.
  imageSize_ = image.size();
  tolerance = std::clamp(tolerance, 0, 255);
  // Colours compared on B, G, R only; the 1-bit picture as its two colours.
  const QImage rgb = PixelEngine::IsOneBit(image) || image.depth() != 32
                         ? image.convertToFormat(QImage::Format_RGB32)
                         : image;
  cv::Mat bgr;
  // Dropping alpha makes the comparisons three-channel.
  cv::cvtColor(PixelEngine::MatOf(rgb), bgr, cv::COLOR_BGRA2BGR);
  const cv::Vec3b seedColour = bgr.at<cv::Vec3b>(seed.y(), seed.x());
  const cv::Scalar range(tolerance, tolerance, tolerance);

  QImage shape = BlankMask(imageSize_);
  cv::Mat shapeMat = PixelEngine::MatOf(shape);
  if (mode == WandMode::Global) {
    // The window is clipped per channel: seed blue 250 with tolerance 10 gives 240..255.
    const cv::Scalar lower(std::max(0, seedColour[0] - tolerance), std::max(0, seedColour[1] - tolerance),
                           std::max(0, seedColour[2] - tolerance));
    const cv::Scalar upper(std::min(255, seedColour[0] + tolerance), std::min(255, seedColour[1] + tolerance),
                           std::min(255, seedColour[2] + tolerance));
    cv::inRange(bgr, lower, upper, shapeMat);
  } else {
    // floodFill needs a mask two pixels larger than the image. The flags ask for 4-connectivity,
    // writing 255 into the mask only, and comparing each pixel to the seed rather than to its
    // neighbour.
    cv::Mat fillMask = cv::Mat::zeros(bgr.rows + 2, bgr.cols + 2, CV_8UC1);
    cv::floodFill(bgr, fillMask, cv::Point(seed.x(), seed.y()), cv::Scalar(), nullptr, range, range,
                  4 | cv::FLOODFILL_MASK_ONLY | cv::FLOODFILL_FIXED_RANGE | (255 << 8));
    const cv::Mat region = fillMask(cv::Rect(1, 1, bgr.cols, bgr.rows));
    if (mode == WandMode::Inclusive) {
      std::vector<std::vector<cv::Point>> outlines;
      // Filling only the outer contours adds the holes the region encloses.
      cv::findContours(region, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
      cv::drawContours(shapeMat, outlines, -1, cv::Scalar(255), cv::FILLED);
    } else {
      region.copyTo(shapeMat);
    }
  }
  Combine(shape, add);
}

void Selection::Invert() {
  if (IsEmpty())
    return;
  cv::Mat mat = PixelEngine::MatOf(mask_);
  cv::bitwise_not(mat, mat);
  UpdateBounds();
}

void Selection::Clear() {
  mask_ = QImage();
  bounds_ = QRect();
}

QRect Selection::DragRect(QPoint anchor, QPoint corner, bool square) {
  // With square, anchor (10,10) and corner (4,13) give dx -6, dy 3, so side is 6, the end is
  // (4,16), and the rectangle runs from (4,10) to (10,16) inclusive.
  int dx = corner.x() - anchor.x();
  int dy = corner.y() - anchor.y();
  if (square) {
    const int side = std::max(std::abs(dx), std::abs(dy));
    dx = dx < 0 ? -side : side;
    dy = dy < 0 ? -side : side;
  }
  const QPoint end = anchor + QPoint(dx, dy);
  return QRect(QPoint(std::min(anchor.x(), end.x()), std::min(anchor.y(), end.y())),
               QPoint(std::max(anchor.x(), end.x()), std::max(anchor.y(), end.y())));
}

void Selection::Combine(const QImage &shape, bool add) {
  // A shape is ORed in only onto an existing mask of the same size; otherwise it replaces the
  // mask.
  if (add && !mask_.isNull() && mask_.size() == shape.size()) {
    cv::Mat mat = PixelEngine::MatOf(mask_);
    cv::bitwise_or(mat, PixelEngine::MatOf(shape), mat);
  } else {
    mask_ = shape;
  }
  UpdateBounds();
}

void Selection::UpdateBounds() {
  if (mask_.isNull()) {
    bounds_ = QRect();
    return;
  }
  const cv::Rect box = cv::boundingRect(PixelEngine::MatOf(mask_));
  bounds_ = QRect(box.x, box.y, box.width, box.height);
  // No set pixel means an empty selection, so the mask is dropped to keep it null.
  if (bounds_.isEmpty())
    mask_ = QImage();
}
