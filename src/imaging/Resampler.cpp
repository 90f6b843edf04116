#include "imaging/Resampler.h"

#include "imaging/ImageIO.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// SSE2 is part of every x86-64 processor, so the fast paths need no run-time
// check; other processors take the plain loops, which give the same pixels.
#if !defined(ORVIX_RESAMPLER_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64))
#define ORVIX_RESAMPLER_SSE2 1
#include <emmintrin.h>
#endif

namespace {

// Weights are fixed point with this many fraction bits; 14 leaves room for
// the negative lobes of Lanczos and Catmull-Rom in a signed 16-bit weight.
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
// Between the passes the channels keep 6 fraction bits in 16 bits: enough for
// ringing above 255 and below 0 without clamping twice.
constexpr int kIntermediateBits = 6;
constexpr int kVerticalShift = kWeightBits - kIntermediateBits;
constexpr int kHorizontalShift = kWeightBits + kIntermediateBits;
// Source coordinates beyond this are refused: the weights of one output
// pixel are gathered over the whole stretch its kernel covers.
constexpr double kMaxCoordinate = 16.0 * ImageLimits::kMaxSide;
// Below this many pixel-taps a second thread costs more than it saves.
constexpr double kParallelWork = 256.0 * 1024.0;
// Pixel picks are placed with this slack so that a position that is a whole
// number in exact arithmetic picks the same pixel whichever way it was
// computed (a whole picture or a part of it at the same scale).
constexpr double kPickSlack = 1e-7;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int kAlphaByte = 3;
#else
constexpr int kAlphaByte = 0;
#endif

// ---------------------------------------------------------------------------
// Kernels. Evaluated once per tap and output position when the weights are
// planned, never per pixel.

constexpr double kPi = 3.14159265358979323846;

// sin(pi x) by a polynomial: libm's sin is slow once the GUI has started on
// some processors, and this is exact to about 1e-9, far below a 14-bit weight.
double SinPi(double x) {
  const double whole = std::floor(x + 0.5);
  const double t = (x - whole) * kPi; // |t| <= pi / 2
  const double t2 = t * t;
  const double s =
      t * (1.0 + t2 * (-1.0 / 6.0 +
                       t2 * (1.0 / 120.0 +
                             t2 * (-1.0 / 5040.0 +
                                   t2 * (1.0 / 362880.0 +
                                         t2 * (-1.0 / 39916800.0 + t2 * (1.0 / 6227020800.0 +
                                                                         t2 * (-1.0 / 1307674368000.0))))))));
  return (static_cast<long long>(whole) & 1) ? -s : s;
}

double Sinc(double x) { return x == 0.0 ? 1.0 : SinPi(x) / (kPi * x); }

double TriangleKernel(double x) {
  x = std::abs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

double HermiteKernel(double x) {
  x = std::abs(x);
  return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}

// Quadratic B-spline.
double BellKernel(double x) {
  x = std::abs(x);
  if (x < 0.5)
    return 0.75 - x * x;
  if (x < 1.5)
    return 0.5 * (x - 1.5) * (x - 1.5);
  return 0.0;
}

// Cubic B-spline.
double BSplineKernel(double x) {
  x = std::abs(x);
  if (x < 1.0)
    return (0.5 * x - 1.0) * x * x + 2.0 / 3.0;
  if (x < 2.0) {
    const double d = 2.0 - x;
    return d * d * d / 6.0;
  }
  return 0.0;
}

// Mitchell-Netravali with B = C = 1/3.
double MitchellKernel(double x) {
  x = std::abs(x);
  if (x < 1.0)
    return ((7.0 * x - 12.0) * x * x + 16.0 / 3.0) / 6.0;
  if (x < 2.0)
    return (((-7.0 / 3.0 * x + 12.0) * x - 20.0) * x + 32.0 / 3.0) / 6.0;
  return 0.0;
}

// Catmull-Rom (Keys, a = -0.5).
double BicubicKernel(double x) {
  x = std::abs(x);
  if (x < 1.0)
    return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0)
    return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}

double Lanczos3Kernel(double x) {
  x = std::abs(x);
  return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

struct Kernel {
  double support;
  double (*weight)(double);
  // Whether the kernel widens with the reduction (so that it averages
  // rather than skips pixels when shrinking).
  bool widens;
};

Kernel KernelFor(ResampleFilter filter) {
  switch (filter) {
  case ResampleFilter::FastLinear:
    return {1.0, TriangleKernel, false};
  case ResampleFilter::Triangle:
  case ResampleFilter::Linear:
  case ResampleFilter::Bilinear:
    return {1.0, TriangleKernel, true};
  case ResampleFilter::Hermite:
    return {1.0, HermiteKernel, true};
  case ResampleFilter::Bell:
    return {1.5, BellKernel, true};
  case ResampleFilter::BSpline:
    return {2.0, BSplineKernel, true};
  case ResampleFilter::Mitchell:
    return {2.0, MitchellKernel, true};
  case ResampleFilter::Bicubic:
    return {2.0, BicubicKernel, true};
  case ResampleFilter::Lanczos3:
    return {3.0, Lanczos3Kernel, true};
  case ResampleFilter::None:
  case ResampleFilter::Nearest:
    break;
  }
  return {0.0, nullptr, false};
}

// ---------------------------------------------------------------------------
// Weight plans: for each output column (or row), the run of source pixels it
// reads and their fixed-point weights.

struct AxisPlan {
  std::vector<int> first;  // first source index of each output position
  std::vector<int> count;  // taps of each output position
  std::vector<int> offset; // where its weights start; always even
  // Weights, each position's run padded with a zero to an even length so
  // that the vector loops can take taps in pairs.
  std::vector<std::int16_t> weights;
  int low = INT_MAX; // the source indices touched by any position
  int high = INT_MIN;
  double TapsPerOutput() const { return first.empty() ? 0.0 : double(weights.size()) / double(first.size()); }
};

AxisPlan PlanAxis(int sourceLength, double start, double length, int outLength, const Kernel &kernel) {
  AxisPlan plan;
  plan.first.resize(outLength);
  plan.count.resize(outLength);
  plan.offset.resize(outLength);
  const double scale = length / outLength;
  const double filterScale = kernel.widens ? std::max(scale, 1.0) : 1.0;
  const double radius = kernel.support * filterScale;
  const double inverse = 1.0 / filterScale;
  const int last = sourceLength - 1;
  std::vector<double> taps;
  std::vector<int> quantised;
  for (int i = 0; i < outLength; ++i) {
    // Pixel centres sit at half-integers; index j covers [j, j + 1).
    const double centre = start + (i + 0.5) * scale - 0.5;
    const int lo = int(std::ceil(centre - radius));
    const int hi = std::max(lo, int(std::floor(centre + radius)));
    const int runLo = std::clamp(lo, 0, last);
    const int runHi = std::clamp(hi, 0, last);
    taps.assign(runHi - runLo + 1, 0.0);
    double sum = 0.0;
    for (int j = lo; j <= hi; ++j) {
      const double w = kernel.weight((j - centre) * inverse);
      // Pixels beyond the edge repeat the edge pixel.
      taps[std::clamp(j, 0, last) - runLo] += w;
      sum += w;
    }
    if (std::abs(sum) < 1e-9) {
      std::fill(taps.begin(), taps.end(), 0.0);
      taps[std::clamp(int(std::floor(centre + 0.5)), runLo, runHi) - runLo] = 1.0;
      sum = 1.0;
    }
    // Rounded weights must add up to exactly one, or flat areas would drift.
    quantised.resize(taps.size());
    int total = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      quantised[k] = std::clamp(int(std::lround(taps[k] / sum * kWeightOne)), -32768, 32767);
      total += quantised[k];
      if (std::abs(quantised[k]) > std::abs(quantised[largest]))
        largest = k;
    }
    quantised[largest] = std::clamp(quantised[largest] + kWeightOne - total, -32768, 32767);
    std::size_t begin = 0;
    std::size_t end = quantised.size();
    while (end - begin > 1 && quantised[begin] == 0)
      ++begin;
    while (end - begin > 1 && quantised[end - 1] == 0)
      --end;
    const int count = int(end - begin);
    plan.first[i] = runLo + int(begin);
    plan.count[i] = count;
    plan.offset[i] = int(plan.weights.size());
    plan.weights.insert(plan.weights.end(), quantised.begin() + begin, quantised.begin() + end);
    if (count % 2)
      plan.weights.push_back(0);
    plan.low = std::min(plan.low, plan.first[i]);
    plan.high = std::max(plan.high, plan.first[i] + count - 1);
  }
  return plan;
}

// Source index of each output position for the two pixel picks.
std::vector<int> PlanPick(int sourceLength, double start, double length, int outLength, bool centred) {
  std::vector<int> index(outLength);
  const double scale = length / outLength;
  const double shift = centred ? 0.5 : 0.0;
  for (int i = 0; i < outLength; ++i)
    index[i] = std::clamp(int(std::floor(start + (i + shift) * scale + kPickSlack)), 0, sourceLength - 1);
  return index;
}

#ifdef ORVIX_RESAMPLER_SSE2
// Two adjacent weights as the 32-bit lane that _mm_madd_epi16 multiplies a
// pair of 16-bit values by.
std::int32_t WeightPair(const std::int16_t *weights) {
  return std::int32_t(std::uint32_t(std::uint16_t(weights[0])) |
                      (std::uint32_t(std::uint16_t(weights[1])) << 16));
}
#endif

// ---------------------------------------------------------------------------
// The two passes. The vertical one runs first: it reads each needed source
// row once per output row along its whole touched width, which vectorises
// across pixels; the horizontal one then only has the output's rows to do.

// Weighs count rows (bytes 0 .. pixels * 4) into out, 16-bit with
// kIntermediateBits fraction bits.
void VerticalPass(const uchar *const *rows, const std::int16_t *weights, int count, int pixels,
                  std::int16_t *out) {
  const int bytes = pixels * 4;
  int x = 0;
#ifdef ORVIX_RESAMPLER_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i rounding = _mm_set1_epi32(1 << (kVerticalShift - 1));
  const int pairs = count / 2;
  for (; x + 16 <= bytes; x += 16) {
    __m128i s0 = rounding;
    __m128i s1 = rounding;
    __m128i s2 = rounding;
    __m128i s3 = rounding;
    for (int p = 0; p < pairs; ++p) {
      const __m128i w = _mm_set1_epi32(WeightPair(weights + 2 * p));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[2 * p] + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[2 * p + 1] + x));
      const __m128i lo = _mm_unpacklo_epi8(a, b);
      const __m128i hi = _mm_unpackhi_epi8(a, b);
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
    }
    if (count % 2) {
      // The padding weight is zero: pair the last row with nothing.
      const __m128i w = _mm_set1_epi32(WeightPair(weights + count - 1));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[count - 1] + x));
      const __m128i lo = _mm_unpacklo_epi8(a, zero);
      const __m128i hi = _mm_unpackhi_epi8(a, zero);
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(lo, zero), w));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(lo, zero), w));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(hi, zero), w));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(hi, zero), w));
    }
    s0 = _mm_srai_epi32(s0, kVerticalShift);
    s1 = _mm_srai_epi32(s1, kVerticalShift);
    s2 = _mm_srai_epi32(s2, kVerticalShift);
    s3 = _mm_srai_epi32(s3, kVerticalShift);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packs_epi32(s0, s1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x + 8), _mm_packs_epi32(s2, s3));
  }
#endif
  for (; x < bytes; ++x) {
    int sum = 1 << (kVerticalShift - 1);
    for (int k = 0; k < count; ++k)
      sum += int(rows[k][x]) * weights[k];
    out[x] = std::int16_t(std::clamp(sum >> kVerticalShift, -32768, 32767));
  }
}

// Weighs the intermediate row (pixel 0 = plan.low, with one spare pixel after
// the last) into the output row.
void HorizontalPass(const std::int16_t *row, const AxisPlan &plan, bool premultiplied, quint32 alphaMask,
                    quint32 *out) {
  const int outLength = int(plan.first.size());
#ifdef ORVIX_RESAMPLER_SSE2
  const __m128i rounding = _mm_set1_epi32(1 << (kHorizontalShift - 1));
  for (int i = 0; i < outLength; ++i) {
    const std::int16_t *pixels = row + 4 * (plan.first[i] - plan.low);
    const std::int16_t *weights = plan.weights.data() + plan.offset[i];
    const int padded = (plan.count[i] + 1) & ~1;
    __m128i sum = rounding;
    for (int k = 0; k < padded; k += 2) {
      // Two pixels, b0 g0 r0 a0 b1 g1 r1 a1, regrouped to b0 b1 g0 g1 ... so
      // that one multiply-add weighs both.
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + 4 * k));
      const __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, _mm_set1_epi32(WeightPair(weights + k))));
    }
    __m128i value = _mm_packs_epi32(_mm_srai_epi32(sum, kHorizontalShift), _mm_setzero_si128());
    if (premultiplied) {
      // Ringing must not leave a colour above its alpha.
      value = _mm_min_epi16(value, _mm_shufflelo_epi16(value, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    out[i] = quint32(_mm_cvtsi128_si32(_mm_packus_epi16(value, value))) | alphaMask;
  }
#else
  for (int i = 0; i < outLength; ++i) {
    const std::int16_t *pixels = row + 4 * (plan.first[i] - plan.low);
    const std::int16_t *weights = plan.weights.data() + plan.offset[i];
    int sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < plan.count[i]; ++k) {
      for (int c = 0; c < 4; ++c)
        sum[c] += pixels[4 * k + c] * weights[k];
    }
    int value[4];
    for (int c = 0; c < 4; ++c)
      value[c] = std::clamp((sum[c] + (1 << (kHorizontalShift - 1))) >> kHorizontalShift, -32768, 32767);
    if (premultiplied) {
      for (int c = 0; c < 4; ++c)
        value[c] = std::min(value[c], value[kAlphaByte]);
    }
    uchar bytes[4];
    for (int c = 0; c < 4; ++c)
      bytes[c] = uchar(std::clamp(value[c], 0, 255));
    quint32 pixel;
    std::memcpy(&pixel, bytes, sizeof pixel);
    out[i] = pixel | alphaMask;
  }
#endif
}

// ---------------------------------------------------------------------------
// Threads. Work is handed out in bands of output rows; the caller's thread
// takes bands too, so a call from a pool thread never waits on the pool.

thread_local bool poolWorker = false;

template <typename Scratch, typename Job> bool RunInBands(int rows, double workPerRow, const Job &job) {
  int threads = 1;
  if (rows > 1 && rows * workPerRow >= kParallelWork && !poolWorker)
    threads = std::clamp(QThread::idealThreadCount(), 1, std::min(rows, 16));
  const int bandRows = std::max(1, rows / (threads * 8));
  std::atomic<int> nextBand{0};
  std::atomic<bool> failed{false};
  const auto body = [&] {
    try {
      Scratch scratch;
      while (!failed.load(std::memory_order_relaxed)) {
        const int begin = nextBand.fetch_add(1) * bandRows;
        if (begin >= rows)
          break;
        job(begin, std::min(rows, begin + bandRows), scratch);
      }
    } catch (...) {
      failed = true;
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(body);
      } catch (const std::system_error &) {
        break; // no more threads to be had: the others share the work
      }
    }
    body();
  }
  return !failed;
}

// ---------------------------------------------------------------------------
// Source pixels in a 32-bit format, converting only the part that is read.

struct SourcePixels {
  QImage holder; // keeps the pixels alive
  const uchar *origin = nullptr;
  qsizetype stride = 0;
  QPoint offset; // source coordinates of origin
  const uchar *Row(int y) const { return origin + (y - offset.y()) * stride; }
};

SourcePixels PrepareSource(const QImage &source, const QRect &touched, QImage::Format format) {
  SourcePixels pixels;
  pixels.offset = touched.topLeft();
  if (source.format() == format) {
    pixels.holder = source;
    pixels.stride = source.bytesPerLine();
    pixels.origin = source.constScanLine(touched.y()) + qsizetype(touched.x()) * 4;
    return pixels;
  }
  if (source.depth() >= 8 && source.depth() % 8 == 0) {
    // A view of the rectangle without copying it, then one conversion.
    QImage part(source.constScanLine(touched.y()) + qsizetype(touched.x()) * (source.depth() / 8),
                touched.width(), touched.height(), source.bytesPerLine(), source.format());
    if (source.format() == QImage::Format_Indexed8)
      part.setColorTable(source.colorTable());
    pixels.holder = part.convertToFormat(format);
  } else {
    pixels.holder = source.copy(touched).convertToFormat(format);
  }
  if (pixels.holder.isNull())
    throw std::bad_alloc();
  pixels.stride = pixels.holder.bytesPerLine();
  pixels.origin = pixels.holder.constBits();
  return pixels;
}

// The format of the result: the source's kind of alpha in a 32-bit layout.
QImage::Format OutputFormat(const QImage &source) {
  if (!source.hasAlphaChannel())
    return QImage::Format_RGB32;
  return source.pixelFormat().premultiplied() == QPixelFormat::Premultiplied
             ? QImage::Format_ARGB32_Premultiplied
             : QImage::Format_ARGB32;
}

struct NoScratch {};

QImage PickPixels(const QImage &source, const QRectF &rect, QSize outSize, bool centred) {
  std::vector<int> columns = PlanPick(source.width(), rect.x(), rect.width(), outSize.width(), centred);
  const std::vector<int> rows = PlanPick(source.height(), rect.y(), rect.height(), outSize.height(), centred);
  const auto [minColumn, maxColumn] = std::minmax_element(columns.cbegin(), columns.cend());
  const auto [minRow, maxRow] = std::minmax_element(rows.cbegin(), rows.cend());
  const QImage::Format format = OutputFormat(source);
  const SourcePixels pixels =
      PrepareSource(source, QRect(QPoint(*minColumn, *minRow), QPoint(*maxColumn, *maxRow)), format);
  const int firstColumn = *minColumn;
  for (int &column : columns)
    column -= firstColumn;
  QImage result(outSize, format);
  if (result.isNull())
    return {};
  uchar *bits = result.bits();
  const qsizetype bytesPerLine = result.bytesPerLine();
  const quint32 alphaMask = format == QImage::Format_RGB32 ? 0xff000000u : 0u;
  const int width = outSize.width();
  const bool ok = RunInBands<NoScratch>(outSize.height(), width, [&](int begin, int end, NoScratch &) {
    for (int y = begin; y < end; ++y) {
      const auto *in = reinterpret_cast<const quint32 *>(pixels.Row(rows[y]));
      auto *out = reinterpret_cast<quint32 *>(bits + y * bytesPerLine);
      for (int x = 0; x < width; ++x)
        out[x] = in[columns[x]] | alphaMask;
    }
  });
  return ok ? result : QImage();
}

struct FilterScratch {
  std::vector<std::int16_t> row;
  std::vector<const uchar *> rows;
};

QImage FilterPixels(const QImage &source, const QRectF &rect, QSize outSize, const Kernel &kernel) {
  const AxisPlan horizontal = PlanAxis(source.width(), rect.x(), rect.width(), outSize.width(), kernel);
  const AxisPlan vertical = PlanAxis(source.height(), rect.y(), rect.height(), outSize.height(), kernel);
  const bool opaque = !source.hasAlphaChannel();
  const QImage::Format workFormat = opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
  const QRect touched(QPoint(horizontal.low, vertical.low), QPoint(horizontal.high, vertical.high));
  const SourcePixels pixels = PrepareSource(source, touched, workFormat);
  QImage result(outSize, workFormat);
  if (result.isNull())
    return {};
  uchar *bits = result.bits();
  const qsizetype bytesPerLine = result.bytesPerLine();
  const quint32 alphaMask = opaque ? 0xff000000u : 0u;
  const int columns = touched.width();
  int maxTaps = 1;
  for (const int count : vertical.count)
    maxTaps = std::max(maxTaps, count);
  const double workPerRow = columns * vertical.TapsPerOutput() + outSize.width() * horizontal.TapsPerOutput();
  const bool ok =
      RunInBands<FilterScratch>(outSize.height(), workPerRow, [&](int begin, int end, FilterScratch &s) {
        if (s.row.empty()) {
          // One spare pixel: the horizontal pass reads taps in pairs.
          s.row.assign(std::size_t(columns + 1) * 4, 0);
          s.rows.resize(maxTaps);
        }
        for (int y = begin; y < end; ++y) {
          const int count = vertical.count[y];
          for (int k = 0; k < count; ++k)
            s.rows[k] = pixels.Row(vertical.first[y] + k);
          VerticalPass(s.rows.data(), vertical.weights.data() + vertical.offset[y], count, columns,
                       s.row.data());
          HorizontalPass(s.row.data(), horizontal, !opaque, alphaMask,
                         reinterpret_cast<quint32 *>(bits + y * bytesPerLine));
        }
      });
  if (!ok)
    return {};
  if (OutputFormat(source) == QImage::Format_ARGB32)
    result.convertTo(QImage::Format_ARGB32);
  return result;
}

bool IsUsableRect(const QRectF &rect) {
  const double values[] = {rect.left(), rect.top(), rect.right(), rect.bottom()};
  for (const double value : values) {
    if (!(std::abs(value) <= kMaxCoordinate)) // also refuses NaN
      return false;
  }
  return rect.width() > 0 && rect.height() > 0;
}

QString Translate(const char *text) { return QCoreApplication::translate("Resampler", text); }

struct FilterCaption {
  ResampleFilter filter;
  const char *caption;
};

// The resample filter list, in the order the dialogs show it.
constexpr FilterCaption kFilterList[] = {
    {ResampleFilter::None, QT_TRANSLATE_NOOP("Resampler", "None")},
    {ResampleFilter::Bell, QT_TRANSLATE_NOOP("Resampler", "Bell")},
    {ResampleFilter::Bicubic, QT_TRANSLATE_NOOP("Resampler", "Bicubic")},
    {ResampleFilter::Bilinear, QT_TRANSLATE_NOOP("Resampler", "Bilinear")},
    {ResampleFilter::BSpline, QT_TRANSLATE_NOOP("Resampler", "BSpline")},
    {ResampleFilter::FastLinear, QT_TRANSLATE_NOOP("Resampler", "Fast Linear")},
    {ResampleFilter::Hermite, QT_TRANSLATE_NOOP("Resampler", "Hermite")},
    {ResampleFilter::Lanczos3, QT_TRANSLATE_NOOP("Resampler", "Lanczos3")},
    {ResampleFilter::Linear, QT_TRANSLATE_NOOP("Resampler", "Linear")},
    {ResampleFilter::Mitchell, QT_TRANSLATE_NOOP("Resampler", "Mitchell")},
    {ResampleFilter::Nearest, QT_TRANSLATE_NOOP("Resampler", "Nearest Neighbor")},
    {ResampleFilter::Triangle, QT_TRANSLATE_NOOP("Resampler", "Triangle")},
};

} // namespace

bool IsResampleFilter(int number) {
  return number >= int(ResampleFilter::None) && number <= int(ResampleFilter::Bicubic);
}

QList<ResampleFilter> ResampleFilterList() {
  QList<ResampleFilter> list;
  for (const FilterCaption &entry : kFilterList)
    list.append(entry.filter);
  return list;
}

QString ResampleFilterCaption(ResampleFilter filter) {
  for (const FilterCaption &entry : kFilterList) {
    if (entry.filter == filter)
      return Translate(entry.caption);
  }
  return {};
}

QList<ResampleFilter> ZoomFilterMenuOrder() {
  return {ResampleFilter::None,    ResampleFilter::FastLinear, ResampleFilter::Bell,
          ResampleFilter::Linear,  ResampleFilter::Nearest,    ResampleFilter::Lanczos3,
          ResampleFilter::BSpline, ResampleFilter::Bilinear,   ResampleFilter::Triangle,
          ResampleFilter::Hermite, ResampleFilter::Mitchell};
}

QString ZoomFilterCaption(ResampleFilter filter) {
  if (filter == ResampleFilter::None)
    return Translate(QT_TRANSLATE_NOOP("Resampler", "None (Fastest)"));
  if (filter == ResampleFilter::Mitchell)
    return Translate(QT_TRANSLATE_NOOP("Resampler", "Mitchell (Slowest)"));
  return ResampleFilterCaption(filter);
}

QImage Resample(const QImage &source, QSize size, ResampleFilter filter) {
  return ResampleRegion(source, QRectF(QPointF(0, 0), QSizeF(source.size())), size, filter);
}

QImage ResampleRegion(const QImage &source, const QRectF &sourceRect, QSize outSize, ResampleFilter filter) {
  if (source.isNull() || outSize.isEmpty() || !IsUsableRect(sourceRect) ||
      !ImageIO::CheckLimits(outSize).isEmpty())
    return {};
  QImage result;
  try {
    const Kernel kernel = KernelFor(filter);
    if (kernel.weight)
      result = FilterPixels(source, sourceRect, outSize, kernel);
    else
      result = PickPixels(source, sourceRect, outSize, filter == ResampleFilter::Nearest);
  } catch (const std::bad_alloc &) {
    return {};
  }
  if (result.isNull())
    return {};
  result.setDotsPerMeterX(source.dotsPerMeterX());
  result.setDotsPerMeterY(source.dotsPerMeterY());
  if (source.colorSpace().isValid())
    result.setColorSpace(source.colorSpace());
  return result;
}

PoolWorkerScope::PoolWorkerScope() : outer_(poolWorker) { poolWorker = true; }

PoolWorkerScope::~PoolWorkerScope() { poolWorker = outer_; }

bool PoolWorkerScope::IsPoolWorker() { return poolWorker; }
