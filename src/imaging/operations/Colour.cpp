#include "imaging/operations/Colour.h"

#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ImageOperations {

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("ImageOperations", text); }

} // namespace

EditResult Negative(const QImage &image, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  return EditResult::Changed(PixelEngine::Filtered(source, selection, 0, [](const cv::Mat &in, cv::Mat &out) {
    cv::bitwise_xor(in, cv::Scalar(255, 255, 255, 0), out);
  }));
}

EditResult ConvertToGray(const QImage &image, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  return EditResult::Changed(PixelEngine::Filtered(source, selection, 0, [](const cv::Mat &in, cv::Mat &out) {
    cv::Mat grey;
    cv::cvtColor(in, grey, cv::COLOR_BGRA2GRAY);
    out.create(in.size(), in.type());
    const cv::Mat planes[] = {grey, grey, grey};
    cv::Mat sources[] = {planes[0], planes[1], planes[2], in};
    const int pairs[] = {0, 0, 1, 1, 2, 2, 6, 3};
    cv::mixChannels(sources, 4, &out, 1, pairs, 4);
  }));
}

EditResult Equalize(const QImage &image, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  return EditResult::Changed(PixelEngine::Filtered(source, selection, 0, [](const cv::Mat &in, cv::Mat &out) {
    cv::Mat luma;
    cv::Mat equalised;
    cv::cvtColor(in, luma, cv::COLOR_BGRA2GRAY);
    cv::equalizeHist(luma, equalised);
    out.create(in.size(), in.type());
    // In YCbCr a change of Y alone moves R, G and B by the same amount. Each
    // row's rises and falls are made as whole pixels (alpha 0) and applied
    // with OpenCV's saturating vector add and subtract.
    PixelEngine::ParallelStripes(in.rows, 64, [&](int first, int last) {
      cv::Mat ups(1, in.cols, CV_8UC4);
      cv::Mat downs(1, in.cols, CV_8UC4);
      for (int y = first; y < last; ++y) {
        const uchar *before = luma.ptr<uchar>(y);
        const uchar *after = equalised.ptr<uchar>(y);
        auto *up = ups.ptr<quint32>();
        auto *down = downs.ptr<quint32>();
        for (int x = 0; x < in.cols; ++x) {
          const int shift = int(after[x]) - int(before[x]);
          up[x] = quint32(std::max(shift, 0)) * 0x010101u;
          down[x] = quint32(std::max(-shift, 0)) * 0x010101u;
        }
        cv::Mat row = out.row(y);
        cv::add(in.row(y), ups, row);
        cv::subtract(row, downs, row);
      }
    });
  }));
}

EditResult ConvertToOneBit(const QImage &image) {
  const QImage source = PixelEngine::Editable(image);
  if (PixelEngine::IsOneBit(source))
    return EditResult::Unchanged(Tr("The picture is black and white already."));
  static constexpr uchar bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  cv::Mat luma;
  cv::cvtColor(PixelEngine::MatOf(source), luma, cv::COLOR_BGRA2GRAY);
  cv::Mat indices(luma.size(), CV_8UC1);
  PixelEngine::ParallelStripes(luma.rows, 64, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uchar *in = luma.ptr<uchar>(y);
      uchar *out = indices.ptr<uchar>(y);
      const uchar *thresholds = bayer[y & 7];
      // Thresholds 2..254 in steps of 4: black stays black, white white.
      for (int x = 0; x < luma.cols; ++x)
        out[x] = in[x] > thresholds[x & 7] * 4 + 2 ? 1 : 0;
    }
  });
  QImage result = PixelEngine::PackMono(indices, {qRgb(0, 0, 0), qRgb(255, 255, 255)});
  result.setDotsPerMeterX(source.dotsPerMeterX());
  result.setDotsPerMeterY(source.dotsPerMeterY());
  return EditResult::Changed(result);
}

EditResult ConvertTo24Bit(const QImage &image) {
  if (!PixelEngine::IsOneBit(image))
    return EditResult::Unchanged(Tr("The picture has 24-bit colour already."));
  QImage result = image.convertToFormat(QImage::Format_RGB32);
  if (result.isNull())
    throw std::bad_alloc();
  return EditResult::Changed(result);
}

} // namespace ImageOperations
