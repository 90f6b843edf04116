#include "imaging/operations/Fourier.h"

#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ImageOperations {

namespace {

constexpr int maximumMarks = 32;

// The frequency of index k of an n-point transform, in cycles per pixel.
double FrequencyOf(int k, int n) { return (k < (n + 1) / 2 ? k : k - n) / double(n); }

bool InRegion(const QRectF &region, double u, double v) {
  return u >= region.left() && u <= region.right() && v >= region.top() && v <= region.bottom();
}

bool IsPassing(const FrequencyMarks &marks, double u, double v, bool isMean) {
  bool marked = false;
  for (const QRectF &region : marks.regions) {
    if (InRegion(region, u, v) || InRegion(region, -u, -v)) {
      marked = true;
      break;
    }
  }
  return marks.keepsMarked ? marked || isMean : !marked;
}

// 1 where the spectrum passes, 0 where it is cut, laid out as OpenCV packs
// the spectrum of a real picture (CCS): both numbers of a frequency get its
// factor, so one element-wise product filters the packed spectrum. Half the
// memory and time of the full complex spectrum.
cv::Mat PackedPassMask(cv::Size size, const FrequencyMarks &marks) {
  const int rows = size.height;
  const int columns = size.width;
  cv::Mat mask(size, CV_32FC1);
  // Row r of the first column (and of the last, for an even width) holds
  // the column transform's numbers: frequency 0, then real and imaginary
  // parts in turn.
  const auto packedRow = [](int r) { return r == 0 ? 0 : (r + 1) / 2; };
  for (int r = 0; r < rows; ++r) {
    auto *pass = mask.ptr<float>(r);
    for (int c = 0; c < columns; ++c) {
      int row = r;
      int column = (c + 1) / 2;
      if (c == 0 || (columns % 2 == 0 && c == columns - 1)) {
        row = packedRow(r);
        column = c == 0 ? 0 : columns / 2;
      }
      const bool isMean = row == 0 && column == 0;
      pass[c] = IsPassing(marks, FrequencyOf(column, columns), FrequencyOf(row, rows), isMean) ? 1.0F : 0.0F;
    }
  }
  return mask;
}

void FilterPlane(const cv::Mat &plane, cv::Size size, const cv::Mat &mask, cv::Mat &result) {
  // Padded to a size the transform is fast for, by reflection so that the
  // padding adds no edges of its own.
  cv::Mat padded;
  cv::copyMakeBorder(plane, padded, 0, size.height - plane.rows, 0, size.width - plane.cols,
                     cv::BORDER_REFLECT);
  cv::Mat values;
  padded.convertTo(values, CV_32F);
  padded.release();
  cv::dft(values, values);
  if (!mask.empty())
    cv::multiply(values, mask, values);
  cv::idft(values, values, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
  values(cv::Rect(0, 0, plane.cols, plane.rows)).convertTo(result, CV_8U);
}

} // namespace

FrequencyMarks MarksFromParameters(const ParameterValues &values) {
  FrequencyMarks marks;
  marks.keepsMarked = ParameterOr(values, QStringLiteral("mode"), 0) != 0;
  const int count = std::clamp(int(ParameterOr(values, QStringLiteral("mark-count"), 0)), 0, maximumMarks);
  for (int index = 0; index < count; ++index) {
    const QString prefix = QStringLiteral("mark%1-").arg(index);
    auto read = [&](const char *side) {
      return std::clamp(ParameterOr(values, prefix + QLatin1String(side), 0), -500.0, 500.0) / 1000;
    };
    const QRectF region = QRectF(QPointF(read("left"), read("top")), QPointF(read("right"), read("bottom")));
    marks.regions.append(region.normalized());
  }
  return marks;
}

void StoreMarks(const FrequencyMarks &marks, ParameterValues &values) {
  for (auto it = values.begin(); it != values.end();) {
    if (it.key().startsWith(QLatin1String("mark")))
      it = values.erase(it);
    else
      ++it;
  }
  values.insert(QStringLiteral("mode"), marks.keepsMarked ? 1 : 0);
  const int count = int(std::min<qsizetype>(marks.regions.size(), maximumMarks));
  values.insert(QStringLiteral("mark-count"), count);
  for (int index = 0; index < count; ++index) {
    const QRectF region = marks.regions.at(index).normalized();
    const QString prefix = QStringLiteral("mark%1-").arg(index);
    values.insert(prefix + QLatin1String("left"), std::round(region.left() * 1000));
    values.insert(prefix + QLatin1String("top"), std::round(region.top() * 1000));
    values.insert(prefix + QLatin1String("right"), std::round(region.right() * 1000));
    values.insert(prefix + QLatin1String("bottom"), std::round(region.bottom() * 1000));
  }
}

EditResult FrequencyFilter(const QImage &image, const FrequencyMarks &marks, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, 0, [&marks](const cv::Mat &in, cv::Mat &out) {
        const cv::Size size(cv::getOptimalDFTSize(in.cols), cv::getOptimalDFTSize(in.rows));
        const cv::Mat mask =
            marks.regions.isEmpty() && !marks.keepsMarked ? cv::Mat() : PackedPassMask(size, marks);
        std::vector<cv::Mat> planes;
        cv::split(in, planes);
        // The three colour planes at once; alpha stays as it is.
        cv::parallel_for_(cv::Range(0, 3), [&](const cv::Range &range) {
          for (int channel = range.start; channel < range.end; ++channel) {
            cv::Mat filtered;
            FilterPlane(planes[size_t(channel)], size, mask, filtered);
            planes[size_t(channel)] = filtered;
          }
        });
        cv::merge(planes, out);
      }));
}

QImage MagnitudeSpectrum(const QImage &image, QSize size) {
  const QImage source = PixelEngine::Editable(image);
  QImage result(size, QImage::Format_Grayscale8);
  result.fill(0);
  if (source.isNull() || source.depth() != 32 || size.isEmpty())
    return result;
  cv::Mat luma;
  cv::cvtColor(PixelEngine::MatOf(source), luma, cv::COLOR_BGRA2GRAY);
  cv::Mat values;
  luma.convertTo(values, CV_32F);
  cv::Mat spectrum;
  cv::dft(values, spectrum, cv::DFT_COMPLEX_OUTPUT);
  cv::Mat parts[2];
  cv::split(spectrum, parts);
  cv::Mat magnitude;
  cv::magnitude(parts[0], parts[1], magnitude);
  magnitude += 1;
  cv::log(magnitude, magnitude);
  // The zero frequency to the middle: row and column k go to k + n/2 mod n,
  // matching FrequencyOf (index (n+1)/2 is the most negative frequency).
  cv::Mat shifted(magnitude.size(), CV_32F);
  const int shiftX = magnitude.cols / 2;
  const int shiftY = magnitude.rows / 2;
  for (int row = 0; row < magnitude.rows; ++row) {
    const float *in = magnitude.ptr<float>(row);
    float *out = shifted.ptr<float>((row + shiftY) % magnitude.rows);
    for (int column = 0; column < magnitude.cols; ++column)
      out[(column + shiftX) % magnitude.cols] = in[column];
  }
  cv::normalize(shifted, shifted, 0, 255, cv::NORM_MINMAX);
  cv::Mat target = PixelEngine::MatOf(result);
  cv::Mat scaled;
  cv::resize(shifted, scaled, target.size(), 0, 0, cv::INTER_AREA);
  scaled.convertTo(target, CV_8U);
  return result;
}

} // namespace ImageOperations
