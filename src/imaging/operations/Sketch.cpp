/*
 * Turns a picture into dark lines on white. It smooths a grey copy, takes Sobel gradients and
 * picks Canny's strong threshold from a quantile of the gradient histogram. It then optionally
 * thins the edges and writes the inverted edge map into the colour channels, keeping the picture's
 * alpha.
 */
#include "imaging/operations/Sketch.h"

#include "imaging/operations/PixelEngine.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>

namespace ImageOperations {

EditResult Sketch(const QImage &image, const SketchParameters &parameters) {
  const QImage source = PixelEngine::Editable(image);
  const QImage colour = PixelEngine::IsOneBit(source) ? source.convertToFormat(QImage::Format_RGB32) : source;
  const cv::Mat in = PixelEngine::MatOf(colour);
  cv::Mat grey;
  cv::cvtColor(in, grey, cv::COLOR_BGRA2GRAY);
  // OR with 1 makes the window odd, so 6 becomes 7, and the window is at least 3; with the
  // defaults, sigma = 0.9 × 6 / 4 = 1.35.
  const int window = std::max(3, parameters.windowSize | 1);
  const double sigma = std::max(0.3, std::clamp(parameters.smoothing, 0.0, 1.0) * (window - 1) / 4.0);
  cv::GaussianBlur(grey, grey, cv::Size(window, window), sigma, sigma, cv::BORDER_REPLICATE);

  cv::Mat dx;
  cv::Mat dy;
  cv::Sobel(grey, dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(grey, dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  // The gradient (|dx| + |dy|, as Canny measures it without L2) at the
  // ratio's quantile is the strong threshold.
  std::array<qint64, 2048> histogram{};
  for (int y = 0; y < grey.rows; ++y) {
    const short *gx = dx.ptr<short>(y);
    const short *gy = dy.ptr<short>(y);
    for (int x = 0; x < grey.cols; ++x)
      ++histogram[std::min(2047, std::abs(gx[x]) + std::abs(gy[x]))];
  }
  const qint64 below = qint64(std::clamp(parameters.ratio, 0.0, 1.0) * double(grey.total()));
  qint64 seen = 0;
  int high = 0;
  // Stops at the first bin where the running count would reach ratio × pixel count; with ratio
  // 0.99 on 10000 pixels, it stops once 9900 lie below.
  while (high < 2047 && seen + histogram[size_t(high)] < below)
    seen += histogram[size_t(high++)];
  // Pixels at the quantile count as edges too (Canny keeps those above).
  const double strong = std::max(high, 16) - 0.5;
  const double weak = parameters.hysteresis ? strong / 2 : strong;
  cv::Mat edges;
  cv::Canny(dx, dy, edges, weak, strong, false);
  for (int pass = 0; pass < parameters.thinning; ++pass)
    cv::erode(edges, edges, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));

  QImage result = PixelEngine::NewImage(colour.size(), colour.format(), colour);
  cv::Mat target = PixelEngine::MatOf(result);
  cv::Mat lines;
  cv::bitwise_not(edges, lines);
  cv::Mat planes[] = {lines, in};
  const int pairs[] = {0, 0, 0, 1, 0, 2, 4, 3};
  // Index 0 is the edge map's single channel and indices 1 to 4 are the input's; the inverted
  // edges fill blue, green and red, and the input's alpha (index 4) fills channel 3.
  cv::mixChannels(planes, 2, &target, 1, pairs, 4);
  return EditResult::Changed(result);
}

} // namespace ImageOperations
