/*
 * Builds a drop shadow. The picture's alpha, or a solid block when it has none, is placed on an
 * enlarged canvas at the shadow's offset and blurred. Each pixel then blends the shadow colour
 * into the background and lays the picture over both. Each side's padding is the blur reach
 * adjusted by the offset, so the blurred shadow stays on the canvas. ImageIO::CheckLimits checks
 * the canvas size before any buffer is allocated.
 */
#include "imaging/operations/Shadow.h"

#include "imaging/ImageIO.h"
#include "imaging/operations/PixelEngine.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace ImageOperations {

EditResult SoftShadow(const QImage &image, const ShadowParameters &parameters) {
  const QImage source = PixelEngine::Editable(image);
  const QImage colour = PixelEngine::IsOneBit(source) ? source.convertToFormat(QImage::Format_RGB32) : source;
  const int reach = std::max(0, int(std::ceil(parameters.radius)));
  // Example: radius 5 and offset (4, 4) give reach 5, pads of 1 on the left and top and 9 on the
  // right and bottom; the picture sits at (1, 1) and its shadow at (5, 5).
  const int padLeft = std::max(0, reach - parameters.offsetX);
  const int padTop = std::max(0, reach - parameters.offsetY);
  const int padRight = std::max(0, reach + parameters.offsetX);
  const int padBottom = std::max(0, reach + parameters.offsetY);
  const QSize size(colour.width() + padLeft + padRight, colour.height() + padTop + padBottom);
  if (const QString limit = ImageIO::CheckLimits(size); !limit.isEmpty())
    return EditResult::Failed(limit);

  const cv::Mat in = PixelEngine::MatOf(colour);
  cv::Mat alpha(in.size(), CV_8UC1, cv::Scalar(255));
  if (colour.hasAlphaChannel())
    cv::extractChannel(in, alpha, 3);
  cv::Mat shadow(size.height(), size.width(), CV_8UC1, cv::Scalar(0));
  alpha.copyTo(shadow(cv::Rect(padLeft + parameters.offsetX, padTop + parameters.offsetY, in.cols, in.rows)));
  if (reach > 0)
    cv::GaussianBlur(shadow, shadow, cv::Size(2 * reach + 1, 2 * reach + 1), parameters.radius / 2);

  QImage result = PixelEngine::NewImage(size, QImage::Format_RGB32, colour);
  const bool hasAlpha = colour.hasAlphaChannel();
  const int shadowColour[3] = {qBlue(parameters.colour), qGreen(parameters.colour), qRed(parameters.colour)};
  const int background[3] = {qBlue(parameters.background), qGreen(parameters.background),
                             qRed(parameters.background)};
  // The shadow merges into the background, then the picture over both by its
  // own alpha: the result has no alpha channel left.
  PixelEngine::ParallelStripes(size.height(), 64, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uchar *shade = shadow.ptr<uchar>(y);
      uchar *out = result.scanLine(y);
      const int sourceY = y - padTop;
      const bool sourceRow = sourceY >= 0 && sourceY < in.rows;
      const uchar *pixels = sourceRow ? in.ptr<uchar>(sourceY) : nullptr;
      for (int x = 0; x < size.width(); ++x) {
        const int sourceX = x - padLeft;
        const bool inside = sourceRow && sourceX >= 0 && sourceX < in.cols;
        // Outside the picture, cover is 0, so only the shadow over the background shows there.
        const int cover = inside ? (hasAlpha ? pixels[4 * sourceX + 3] : 255) : 0;
        for (int channel = 0; channel < 3; ++channel) {
          const int under =
              (shadowColour[channel] * shade[x] + background[channel] * (255 - shade[x]) + 127) / 255;
          const int top = inside ? pixels[4 * sourceX + channel] : 0;
          out[4 * x + channel] = uchar((top * cover + under * (255 - cover) + 127) / 255);
        }
        out[4 * x + 3] = 255;
      }
    }
  });
  return EditResult::Changed(result);
}

} // namespace ImageOperations
