/*
 * Geometric edits on a picture: quarter turns, free rotation, flips, crop and resize. Each one
 * first brings the picture to the editor's model with PixelEngine::Editable and returns an
 * EditResult. One-bit pictures take their own path: UnpackMono spreads them to one byte per pixel,
 * OpenCV transforms them, and PackMono packs them again with the source's colour table. Other
 * pictures get a new QImage from NewImage, and OpenCV writes straight into the matrix MatOf gives
 * for it. Refusals and no-op cases return before the result is allocated. Sizes that
 * ImageIO::CheckLimits rejects fail instead of being allocated.
 */
#include "imaging/operations/Geometry.h"

#include "imaging/ImageIO.h"
#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace ImageOperations {

namespace {

// Messages to the user are translated in the ImageOperations context.
QString Tr(const char *text) { return QCoreApplication::translate("ImageOperations", text); }

// The colour index of a 1-bit picture nearest to white, for uncovered corners.
uchar WhiteIndex(const QImage &mono) {
  const QList<QRgb> table = mono.colorTable();
  // With fewer than two table entries, index 1 is used. Otherwise the entry with the higher grey
  // value wins, and a tie goes to index 1.
  if (table.size() < 2)
    return 1;
  return qGray(table.at(1)) >= qGray(table.at(0)) ? 1 : 0;
}

// Turns by whole quarters, so no pixel is resampled. quarters 1 is counter-clockwise, 2 is a half
// turn and any other value is clockwise; Rotate only passes 1 to 3.
QImage QuarterTurn(const QImage &source, int quarters) {
  const int code = quarters == 1   ? cv::ROTATE_90_COUNTERCLOCKWISE
                   : quarters == 2 ? cv::ROTATE_180
                                   : cv::ROTATE_90_CLOCKWISE;
  if (PixelEngine::IsOneBit(source)) {
    cv::Mat turned;
    cv::rotate(PixelEngine::UnpackMono(source), turned, code);
    QImage result = PixelEngine::PackMono(turned, source.colorTable());
    // A quarter turn swaps the axes, so the horizontal and vertical resolutions trade places; a
    // half turn keeps them.
    result.setDotsPerMeterX(quarters == 2 ? source.dotsPerMeterX() : source.dotsPerMeterY());
    result.setDotsPerMeterY(quarters == 2 ? source.dotsPerMeterY() : source.dotsPerMeterX());
    return result;
  }
  const QSize size = quarters == 2 ? source.size() : source.size().transposed();
  QImage result = PixelEngine::NewImage(size, source.format(), source);
  if (quarters != 2) {
    result.setDotsPerMeterX(source.dotsPerMeterY());
    result.setDotsPerMeterY(source.dotsPerMeterX());
  }
  // OpenCV turns in one thread and through a transposed copy; bands of
  // columns (rows for a half turn) turned on their own stay in the cache and
  // run on every core.
  const cv::Mat in = PixelEngine::MatOf(source);
  cv::Mat out = PixelEngine::MatOf(result);
  constexpr int band = 32;
  // Bands split the input dimension that maps onto output rows. For example, 100 columns give four
  // bands, and the last one covers columns 96 to 99.
  const int extent = quarters == 2 ? in.rows : in.cols;
  PixelEngine::ParallelStripes((extent + band - 1) / band, 4, [&](int firstBand, int lastBand) {
    for (int index = firstBand; index < lastBand; ++index) {
      const int first = index * band;
      const int last = std::min(extent, first + band);
      cv::Mat target;
      if (quarters == 2) {
        // A half turn sends input rows [first, last) to the mirrored output rows: with 100 rows,
        // rows 0 to 31 land in rows 68 to 99.
        target = out.rowRange(in.rows - last, in.rows - first);
        cv::rotate(in.rowRange(first, last), target, code);
      } else {
        // Turned clockwise, input column c becomes output row c; turned counter-clockwise, it
        // becomes row cols-1-c. target is a view into out with the band's turned size and type, so
        // cv::rotate fills it in place and does not allocate a new matrix.
        target = quarters == 3 ? out.rowRange(first, last) : out.rowRange(in.cols - last, in.cols - first);
        cv::rotate(in.colRange(first, last), target, code);
      }
    }
  });
  return result;
}

} // namespace

EditResult Rotate(const QImage &image, const RotateParameters &parameters) {
  const QImage source = PixelEngine::Editable(image);
  if (!std::isfinite(parameters.angle))
    return EditResult::Refused(Tr("The angle is not a number."));
  // fmod keeps the sign, so the angle lies strictly between -360 and 360: 450 becomes 90 and -450
  // becomes -90.
  const double angle = std::fmod(parameters.angle, 360.0);
  if (angle == 0)
    return EditResult::Unchanged(Tr("A turn by 0 degrees changes nothing."));
  const double quarters = angle / 90.0;
  // -90 gives quarters -1, and (-1 % 4 + 4) % 4 = 3, a clockwise turn; 270 also gives 3.
  if (quarters == std::floor(quarters))
    return EditResult::Changed(QuarterTurn(source, (int(quarters) % 4 + 4) % 4));

  // The centre is in pixel-centre coordinates. The bounding box sizes the new canvas: 100×50
  // turned by 30 degrees needs about 111.6×93.3, so the canvas is 112×94.
  const cv::Point2f centre((source.width() - 1) / 2.0F, (source.height() - 1) / 2.0F);
  cv::Mat matrix = cv::getRotationMatrix2D(centre, angle, 1.0);
  const cv::Rect2f box =
      cv::RotatedRect(centre, cv::Size2f(float(source.width()), float(source.height())), float(angle))
          .boundingRect2f();
  // Slivers of less than a hundredth of a pixel do not widen the canvas.
  const QSize size(int(std::ceil(box.width - 0.01F)), int(std::ceil(box.height - 0.01F)));
  if (const QString limit = ImageIO::CheckLimits(size); !limit.isEmpty())
    return EditResult::Failed(limit);
  // Shifts the translation so the old centre maps onto the new canvas's centre, which keeps the
  // whole turned picture inside the canvas.
  matrix.at<double>(0, 2) += (size.width() - 1) / 2.0 - centre.x;
  matrix.at<double>(1, 2) += (size.height() - 1) / 2.0 - centre.y;

  if (PixelEngine::IsOneBit(source)) {
    cv::Mat turned;
    // Uncovered corners get the palette's whiter entry. Nearest-neighbour sampling keeps every
    // output value one of the existing indices.
    const uchar white = WhiteIndex(source);
    cv::warpAffine(PixelEngine::UnpackMono(source), turned, matrix, cv::Size(size.width(), size.height()),
                   cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(white));
    QImage result = PixelEngine::PackMono(turned, source.colorTable());
    result.setDotsPerMeterX(source.dotsPerMeterX());
    result.setDotsPerMeterY(source.dotsPerMeterY());
    return EditResult::Changed(result);
  }
  QImage result = PixelEngine::NewImage(size, source.format(), source);
  cv::Mat target = PixelEngine::MatOf(result);
  const QRgb background = parameters.background;
  // A picture with alpha gets transparent corners; an opaque one the colour.
  const double alpha = source.hasAlphaChannel() ? 0 : 255;
  cv::warpAffine(PixelEngine::MatOf(source), target, matrix, target.size(),
                 parameters.antialias ? cv::INTER_LINEAR : cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                 cv::Scalar(qBlue(background), qGreen(background), qRed(background), alpha));
  return EditResult::Changed(result);
}

EditResult Flip(const QImage &image, FlipDirection direction) {
  const QImage source = PixelEngine::Editable(image);
  // cv::flip code 1 mirrors left to right and code 0 mirrors top to bottom; the enum's own values
  // are not passed on.
  const int code = direction == FlipDirection::Horizontal ? 1 : 0;
  if (PixelEngine::IsOneBit(source)) {
    cv::Mat flipped;
    cv::flip(PixelEngine::UnpackMono(source), flipped, code);
    QImage result = PixelEngine::PackMono(flipped, source.colorTable());
    result.setDotsPerMeterX(source.dotsPerMeterX());
    result.setDotsPerMeterY(source.dotsPerMeterY());
    return EditResult::Changed(result);
  }
  QImage result = PixelEngine::NewImage(source.size(), source.format(), source);
  cv::Mat target = PixelEngine::MatOf(result);
  cv::flip(PixelEngine::MatOf(source), target, code);
  return EditResult::Changed(result);
}

EditResult Crop(const QImage &image, const QRect &rect) {
  const QImage source = PixelEngine::Editable(image);
  // The rectangle is normalised, so a negative width or height still counts, and is then clipped
  // to the picture.
  const QRect kept = rect.normalized() & source.rect();
  if (kept.isEmpty())
    return EditResult::Refused(Tr("The part to keep lies outside the picture."));
  if (kept == source.rect())
    return EditResult::Unchanged(Tr("The part to keep is the whole picture."));
  QImage result = source.copy(kept);
  // A null copy means the allocation failed. ImageOperation::Run turns the bad_alloc into a Failed
  // result.
  if (result.isNull())
    throw std::bad_alloc();
  return EditResult::Changed(result);
}

EditResult Resize(const QImage &image, const ResizeParameters &parameters) {
  const QImage source = PixelEngine::Editable(image);
  const QSize size(parameters.width, parameters.height);
  // isEmpty is true when either side is zero or negative.
  if (size.isEmpty())
    return EditResult::Refused(Tr("The new size is empty."));
  if (size == source.size())
    return EditResult::Unchanged(Tr("The picture already has that size."));
  if (const QString limit = ImageIO::CheckLimits(size); !limit.isEmpty())
    return EditResult::Failed(limit);
  QImage result = Resample(source, size, parameters.filter);
  if (result.isNull())
    throw std::bad_alloc();
  // Resample's result is brought back to the editor's model, as every input is.
  return EditResult::Changed(PixelEngine::Editable(result));
}

} // namespace ImageOperations
