/*
 * Runs three filters through PixelEngine::Filtered: a user's kernel convolved with filter2D,
 * morphology over a square window, and unsharp-mask sharpening. Each filter first turns away input
 * that would change nothing, with a translated message. It then clamps its parameters and hands
 * Filtered a margin that matches how far the filter reaches. KernelFromParameters builds the
 * kernel from named parameter values.
 */
#include "imaging/operations/SpecialFilters.h"

#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ImageOperations {

namespace {

// Looks the text up in the "ImageOperations" translation context.
QString Tr(const char *text) { return QCoreApplication::translate("ImageOperations", text); }

} // namespace

// Only the middle size × size of the 7 × 7 grid is checked; for size 3, that is rows and columns
// within one of the centre, index 24. The centre must equal the divisor in use (1 when divisor is
// 0), and the bias must be 0.
bool UserKernel::IsIdentity() const {
  const double scale = divisor == 0 ? 1 : divisor;
  for (int index = 0; index < 49; ++index) {
    const int row = index / 7 - 3;
    const int column = index % 7 - 3;
    if (std::abs(row) > size / 2 || std::abs(column) > size / 2)
      continue;
    const double expected = index == 24 ? scale : 0;
    if (weights[size_t(index)] != expected)
      return false;
  }
  return bias == 0;
}

UserKernel KernelFromParameters(const ParameterValues &values) {
  UserKernel kernel;
  const int size = int(ParameterOr(values, QStringLiteral("size"), 3));
  // Rounds the size up to an allowed one: 4 becomes 5, 6 and above become 7, and anything up to 3
  // becomes 3.
  kernel.size = size <= 3 ? 3 : (size <= 5 ? 5 : 7);
  for (int index = 0; index < 49; ++index)
    kernel.weights[size_t(index)] =
        ParameterOr(values, QStringLiteral("k%1").arg(index), index == 24 ? 1 : 0);
  kernel.divisor = ParameterOr(values, QStringLiteral("divisor"), 1);
  kernel.bias = ParameterOr(values, QStringLiteral("bias"), 0);
  return kernel;
}

EditResult UserFilter(const QImage &image, const UserKernel &kernel, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (kernel.IsIdentity())
    return EditResult::Unchanged(Tr("This kernel changes nothing."));
  const int size = std::clamp(kernel.size | 1, 3, 7);
  double divisor = kernel.divisor;
  if (divisor == 0) {
    divisor = 0;
    for (int row = 0; row < size; ++row) {
      for (int column = 0; column < size; ++column)
        divisor += kernel.weights[size_t((row + 3 - size / 2) * 7 + column + 3 - size / 2)];
    }
    // Kernels whose weights sum to zero, such as edge detectors, are divided by 1.
    if (divisor == 0)
      divisor = 1;
  }
  cv::Mat weights(size, size, CV_32F);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column)
      weights.at<float>(row, column) =
          float(kernel.weights[size_t((row + 3 - size / 2) * 7 + column + 3 - size / 2)] / divisor);
  }
  const double bias = kernel.bias;
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, size / 2, [&weights, bias](const cv::Mat &in, cv::Mat &out) {
        cv::filter2D(in, out, -1, weights, cv::Point(-1, -1), bias, cv::BORDER_REPLICATE);
        PixelEngine::KeepAlpha(in, out);
      }));
}

EditResult Morphology(const QImage &image, MorphOperation operation, int window, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (window < 2)
    return EditResult::Unchanged(Tr("A window of one pixel changes nothing."));
  window = std::min(window, 99);
  const int kinds[] = {cv::MORPH_ERODE, cv::MORPH_DILATE, cv::MORPH_OPEN, cv::MORPH_CLOSE};
  // The enum's values index kinds in order; values outside 0 to 3 are clamped.
  const int kind = kinds[std::clamp(int(operation), 0, 3)];
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(window, window));
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, window, [&](const cv::Mat &in, cv::Mat &out) {
        cv::morphologyEx(in, out, kind, element, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        PixelEngine::KeepAlpha(in, out);
      }));
}

EditResult Sharpen(const QImage &image, const SharpenParameters &parameters, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (!(parameters.amount > 0) || !(parameters.radius > 0))
    return EditResult::Unchanged(Tr("Sharpening by 0 changes nothing."));
  const double radius = std::min(parameters.radius, 100.0);
  // Percent to factor: amount 50 gives out = 1.5 × in − 0.5 × blurred.
  const double amount = std::min(parameters.amount, 1000.0) / 100;
  // The blur spans two standard deviations on each side, so radius 1 gives reach 2 and a 5 × 5
  // kernel.
  const int reach = int(std::ceil(2 * radius));
  const int threshold = std::clamp(parameters.threshold, 0, 255);
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, reach, [&](const cv::Mat &in, cv::Mat &out) {
        cv::Mat blurred;
        cv::GaussianBlur(in, blurred, cv::Size(2 * reach + 1, 2 * reach + 1), radius, radius,
                         cv::BORDER_REPLICATE);
        // in + amount (in - blurred), rounded and saturated by OpenCV.
        cv::addWeighted(in, 1 + amount, blurred, -amount, 0, out);
        if (threshold > 0) {
          cv::Mat difference;
          cv::absdiff(in, blurred, difference);
          // This works per channel value, not per pixel: wherever input and blur differ by
          // threshold or less, the input value is copied back.
          cv::Mat small = difference.reshape(1) <= threshold;
          cv::Mat channels = out.reshape(1);
          in.reshape(1).copyTo(channels, small);
        }
        PixelEngine::KeepAlpha(in, out);
      }));
}

} // namespace ImageOperations
