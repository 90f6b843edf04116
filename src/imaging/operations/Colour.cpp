/*
 * Colour and pixel-format operations. Negative, ConvertToGray and Equalize each pass a cv::Mat
 * kernel and the selection to PixelEngine::Filtered with no extra reach, and wrap what it returns
 * as a changed result. Equalize counts a luminance histogram, derives an equalising curve from it
 * and shifts each pixel's three colour channels by its own level's change. The two model
 * conversions report the picture as unchanged when it is already in the target model.
 * ConvertToOneBit dithers luminance into indices packed to 1 bit.
 */
#include "imaging/operations/Colour.h"

#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>
#include <QMutex>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace ImageOperations {

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("ImageOperations", text); }

} // namespace

EditResult Negative(const QImage &image, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  return EditResult::Changed(PixelEngine::Filtered(source, selection, 0, [](const cv::Mat &in, cv::Mat &out) {
    // XOR with 255 flips each colour byte (200 becomes 55), while the alpha term of 0 leaves alpha
    // as it was.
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
    // mixChannels numbers the channels of all sources in turn: the grey planes are 0, 1 and 2, and
    // the input's channels are 3..6, so 6 is its alpha, copied to output channel 3.
    const int pairs[] = {0, 0, 1, 1, 2, 2, 6, 3};
    cv::mixChannels(sources, 4, &out, 1, pairs, 4);
  }));
}

EditResult Equalize(const QImage &image, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  return EditResult::Changed(PixelEngine::Filtered(source, selection, 0, [](const cv::Mat &in, cv::Mat &out) {
    cv::Mat luma;
    cv::cvtColor(in, luma, cv::COLOR_BGRA2GRAY);
    // The luminance histogram, counted in stripes and summed.
    std::array<qint64, 256> histogram{};
    // Each stripe counts into its own array and locks once to merge, so threads never contend per
    // pixel.
    QMutex merging;
    PixelEngine::ParallelStripes(luma.rows, 256, [&](int first, int last) {
      std::array<qint64, 256> counts{};
      for (int y = first; y < last; ++y) {
        const uchar *row = luma.ptr<uchar>(y);
        for (int x = 0; x < luma.cols; ++x)
          ++counts[row[x]];
      }
      const QMutexLocker lock(&merging);
      for (int level = 0; level < 256; ++level)
        histogram[level] += counts[level];
    });
    // The equalising curve as OpenCV's equalizeHist makes it: the darkest
    // level present goes to 0, the rest spread by their cumulative count.
    std::array<uchar, 256> curve{};
    int darkest = 0;
    while (darkest < 255 && histogram[darkest] == 0)
      ++darkest;
    const qint64 total = qint64(luma.total());
    // A uniform luminance maps every level to that one level; since only it occurs, its shift is 0
    // and the picture comes back as it was.
    if (histogram[darkest] == total) {
      std::fill(curve.begin(), curve.end(), uchar(darkest));
    } else {
      // In single precision, as OpenCV rounds it.
      const float scale = 255.f / float(total - histogram[darkest]);
      qint64 sum = 0;
      for (int level = darkest + 1; level < 256; ++level) {
        sum += histogram[level];
        curve[level] = cv::saturate_cast<uchar>(float(sum) * scale);
      }
    }
    // In YCbCr a change of Y alone moves R, G and B by the same amount. Each
    // level's shift is kept as four 16-bit lanes (blue, green, red, and 0
    // for alpha); a row's shifts are looked up once per pixel and added to
    // its channels eight at a time, saturated back to bytes.
    std::array<quint64, 256> shifts{};
    for (int level = 0; level < 256; ++level) {
      // Level 30 mapped to 50 gives a lane of +20; level 200 mapped to 180 gives −20, held in
      // two's complement so the 16-bit addition subtracts. The top lane stays 0.
      const auto lane = quint64(quint16(qint16(int(curve[level]) - level)));
      shifts[level] = lane | (lane << 16) | (lane << 32);
    }
    out.create(in.size(), in.type());
    PixelEngine::ParallelStripes(in.rows, 64, [&](int first, int last) {
      std::vector<qint16> lanes(size_t(in.cols) * 4);
      for (int y = first; y < last; ++y) {
        const uchar *levels = luma.ptr<uchar>(y);
        const uchar *before = in.ptr<uchar>(y);
        uchar *after = out.ptr<uchar>(y);
        for (int x = 0; x < in.cols; ++x)
          std::memcpy(lanes.data() + 4 * x, &shifts[levels[x]], sizeof(quint64));
        int x = 0;
#if CV_SIMD128
        // Two pixels per step: their eight bytes widen to 16 bits and take the shifts, and
        // v_pack_u_store saturates them to 0..255; the alpha lane adds 0.
        for (; x + 2 <= in.cols; x += 2) {
          const cv::v_int16x8 pixels = cv::v_reinterpret_as_s16(cv::v_load_expand(before + 4 * x));
          cv::v_pack_u_store(after + 4 * x, pixels + cv::v_load(lanes.data() + 4 * x));
        }
#endif
        // The leftover pixel of an odd width, or every pixel without 128-bit SIMD, with the same
        // clamp.
        for (; x < in.cols; ++x) {
          for (int channel = 0; channel < 3; ++channel)
            after[4 * x + channel] =
                uchar(std::clamp(before[4 * x + channel] + lanes[4 * x + channel], 0, 255));
          after[4 * x + 3] = before[4 * x + 3];
        }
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
      // The tile row comes from y & 7 and its column from x & 7, so the 8 × 8 pattern repeats; an
      // entry of 0 gives threshold 2, so a luma of 3 turns white there.
      const uchar *thresholds = bayer[y & 7];
      // Thresholds 2..254 in steps of 4: black stays black, white white.
      for (int x = 0; x < luma.cols; ++x)
        out[x] = in[x] > thresholds[x & 7] * 4 + 2 ? 1 : 0;
    }
  });
  // Index 0 becomes black and 1 white; the new image needs the source's resolution copied over.
  QImage result = PixelEngine::PackMono(indices, {qRgb(0, 0, 0), qRgb(255, 255, 255)});
  result.setDotsPerMeterX(source.dotsPerMeterX());
  result.setDotsPerMeterY(source.dotsPerMeterY());
  return EditResult::Changed(result);
}

EditResult ConvertTo24Bit(const QImage &image) {
  if (!PixelEngine::IsOneBit(image))
    return EditResult::Unchanged(Tr("The picture has 24-bit colour already."));
  QImage result = image.convertToFormat(QImage::Format_RGB32);
  // A null conversion result is reported as an allocation failure.
  if (result.isNull())
    throw std::bad_alloc();
  return EditResult::Changed(result);
}

} // namespace ImageOperations
