/*
 * Bridges QImage and OpenCV for the image operations. MatOf wraps an image's rows without copying,
 * while NewImage and Detached allocate, throwing std::bad_alloc on failure, and carry the source's
 * metadata. UnpackMono and PackMono turn 1-bit rows into one byte per pixel and back, using
 * ParallelStripes to split rows over OpenCV's pool. SamePixels and ChangedRect compare a result
 * with its source. Filtered and RemapRows run OpenCV work over the whole picture, a selection, or
 * stripes of rows.
 */
#include "imaging/operations/PixelEngine.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QThread>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace PixelEngine {

void Initialise() {
  static std::once_flag once;
  // call_once makes concurrent first calls set the thread count exactly once.
  std::call_once(once, [] { cv::setNumThreads(std::max(1, QThread::idealThreadCount())); });
}

cv::Mat MatOf(QImage &image) {
  const int type = image.depth() == 32 ? CV_8UC4 : CV_8UC1;
  // The stride is passed because QImage pads each row to a multiple of 4 bytes; without it, rows
  // after the first would shear.
  return cv::Mat(image.height(), image.width(), type, image.bits(), size_t(image.bytesPerLine()));
}

cv::Mat MatOf(const QImage &image) {
  const int type = image.depth() == 32 ? CV_8UC4 : CV_8UC1;
  // OpenCV has no const matrix; callers only read through this one.
  return cv::Mat(image.height(), image.width(), type, const_cast<uchar *>(image.constBits()),
                 size_t(image.bytesPerLine()));
}

bool IsOneBit(const QImage &image) {
  return image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
}

QImage Editable(const QImage &image) {
  if (image.isNull())
    return image;
  if (IsOneBit(image))
    return image.format() == QImage::Format_Mono ? image : image.convertToFormat(QImage::Format_Mono);
  if (image.hasAlphaChannel())
    return image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
  return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

cv::Mat UnpackMono(const QImage &image) {
  const QImage mono =
      image.format() == QImage::Format_Mono ? image : image.convertToFormat(QImage::Format_Mono);
  cv::Mat indices(mono.height(), mono.width(), CV_8UC1);
  ParallelStripes(mono.height(), 64, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uchar *in = mono.constScanLine(y);
      uchar *out = indices.ptr<uchar>(y);
      for (int x = 0; x < mono.width(); ++x)
        out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
    }
  });
  return indices;
}

QImage PackMono(const cv::Mat &indices, const QList<QRgb> &colorTable) {
  QImage mono(indices.cols, indices.rows, QImage::Format_Mono);
  if (mono.isNull())
    throw std::bad_alloc();
  // A table of any size other than two is replaced by black and white.
  mono.setColorTable(colorTable.size() == 2 ? colorTable : QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)});
  ParallelStripes(indices.rows, 64, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uchar *in = indices.ptr<uchar>(y);
      uchar *out = mono.scanLine(y);
      // Clearing the row first zeroes the padding bits, and the loop below then only ORs in the
      // set pixels.
      std::memset(out, 0, size_t(mono.bytesPerLine()));
      for (int x = 0; x < indices.cols; ++x) {
        if (in[x])
          out[x >> 3] |= uchar(0x80 >> (x & 7));
      }
    }
  });
  return mono;
}

namespace {

// A large picture's first touch faults in every 4 KB page, which costs as
// much as a pass of the operation itself; asking for huge pages before the
// first write cuts that five-fold where the kernel offers them on request.
void AdviseHugePages(QImage &image) {
#ifdef __linux__
  constexpr quintptr hugePage = quintptr(2) << 20;
  // Only buffers of 16 MB or more are advised. The start is rounded up and the end down to 2 MB
  // boundaries, so only whole huge pages inside the buffer are named.
  if (image.sizeInBytes() < qsizetype(8 * hugePage))
    return;
  const auto start = reinterpret_cast<quintptr>(image.bits());
  const quintptr first = (start + hugePage - 1) & ~(hugePage - 1);
  const quintptr end = (start + quintptr(image.sizeInBytes())) & ~(hugePage - 1);
  if (end > first)
    madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
  Q_UNUSED(image);
#endif
}

} // namespace

QImage NewImage(QSize size, QImage::Format format, const QImage &likeSource) {
  QImage image(size, format);
  if (image.isNull())
    throw std::bad_alloc();
  AdviseHugePages(image);
  image.setDotsPerMeterX(likeSource.dotsPerMeterX());
  image.setDotsPerMeterY(likeSource.dotsPerMeterY());
  image.setColorSpace(likeSource.colorSpace());
  const QStringList keys = likeSource.textKeys();
  for (const QString &key : keys)
    image.setText(key, likeSource.text(key));
  return image;
}

QImage Detached(const QImage &image) {
  if (image.isNull())
    return image;
  QImage copy = NewImage(image.size(), image.format(), image);
  copy.setColorTable(image.colorTable());
  // With equal strides a single copy of the whole buffer, padding included, suffices.
  if (copy.bytesPerLine() == image.bytesPerLine()) {
    std::memcpy(copy.bits(), image.constBits(), size_t(image.sizeInBytes()));
  } else {
    const size_t rowBytes = size_t(std::min(copy.bytesPerLine(), image.bytesPerLine()));
    for (int y = 0; y < image.height(); ++y)
      std::memcpy(copy.scanLine(y), image.constScanLine(y), rowBytes);
  }
  return copy;
}

QString OutOfMemoryMessage() {
  return QCoreApplication::translate("ImageOperations", "There is not enough memory to edit this picture.");
}

void ParallelStripes(int count, int minimumPerStripe, const std::function<void(int, int)> &body) {
  if (count <= 0)
    return;
  Initialise();
  // For 1000 rows with a minimum of 64 this gives 15 stripes, capped at four per thread. Each
  // stripe's bounds are computed in 64 bits, and neighbouring stripes share a boundary, so every
  // item is covered once.
  const int stripes = std::clamp(count / std::max(1, minimumPerStripe), 1, 4 * cv::getNumThreads());
  if (stripes == 1) {
    body(0, count);
    return;
  }
  cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range &range) {
    for (int stripe = range.start; stripe < range.end; ++stripe)
      body(int(qint64(count) * stripe / stripes), int(qint64(count) * (stripe + 1) / stripes));
  });
}

bool SamePixels(const QImage &a, const QImage &b) {
  if (a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable())
    return false;
  // The whole bytes are compared directly and any leftover bits are masked. A 1-bit row 10 pixels
  // wide compares 1 byte, then the top 2 bits of the next byte under mask 0xC0, ignoring the
  // padding.
  const size_t rowBytes = size_t(a.width()) * size_t(a.depth()) / 8;
  const int tailBits = (a.width() * a.depth()) % 8;
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0)
      return false;
    if (tailBits) {
      const uchar maskBits = uchar(0xFF << (8 - tailBits));
      if ((a.constScanLine(y)[rowBytes] ^ b.constScanLine(y)[rowBytes]) & maskBits)
        return false;
    }
  }
  return true;
}

QRect ChangedRect(const QImage &before, const QImage &after) {
  if (before.size() != after.size() || before.format() != after.format())
    return QRect(QPoint(0, 0), after.size());
  // In whole bytes: for 1-bit pictures the rectangle may be up to 7 pixels
  // wider than the change, which costs nothing in exactness.
  const int bytesPerPixel8 = before.depth(); // bits per pixel
  const int rowBytes = (before.width() * bytesPerPixel8 + 7) / 8;
  struct Span {
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
  };
  std::mutex lock;
  Span total;
  ParallelStripes(before.height(), 256, [&](int first, int last) {
    Span span;
    for (int y = first; y < last; ++y) {
      const uchar *a = before.constScanLine(y);
      const uchar *b = after.constScanLine(y);
      if (std::memcmp(a, b, size_t(rowBytes)) == 0)
        continue;
      int left = 0;
      // The row's memcmp already found a difference, so both scans stop inside the row.
      while (a[left] == b[left])
        ++left;
      int right = rowBytes - 1;
      while (a[right] == b[right])
        --right;
      span.top = std::min(span.top, y);
      span.bottom = y;
      span.left = std::min(span.left, left);
      span.right = std::max(span.right, right);
    }
    // Each stripe merges its span under the lock. A stripe with no change still holds INT_MAX and
    // -1, which leave the minimum and maximum unchanged.
    const std::lock_guard guard(lock);
    total.top = std::min(total.top, span.top);
    total.bottom = std::max(total.bottom, span.bottom);
    total.left = std::min(total.left, span.left);
    total.right = std::max(total.right, span.right);
  });
  if (total.bottom < 0)
    return {};
  // Bytes to pixels.
  const int firstPixel = total.left * 8 / bytesPerPixel8;
  const int lastPixel = std::min(before.width() - 1, ((total.right + 1) * 8 - 1) / bytesPerPixel8);
  return QRect(QPoint(firstPixel, total.top), QPoint(lastPixel, total.bottom));
}

QImage Filtered(const QImage &source, const Selection &selection, int margin,
                const std::function<void(const cv::Mat &, cv::Mat &)> &filter) {
  // A selection made for a picture of another size is ignored, and the whole picture is filtered.
  const bool whole = selection.IsEmpty() || selection.ImageSize() != source.size();
  if (whole) {
    QImage result = NewImage(source.size(), source.format(), source);
    cv::Mat target = MatOf(result);
    filter(MatOf(source), target);
    return result;
  }
  QImage result = Detached(source);
  const QRect box = selection.BoundingRect();
  // The widened box is clipped to the picture, so near an edge the margin shrinks. boxInReach then
  // locates the box inside that clipped region.
  const QRect reach = box.adjusted(-margin, -margin, margin, margin) & source.rect();
  const cv::Rect reachRect(reach.x(), reach.y(), reach.width(), reach.height());
  const cv::Rect boxInReach(box.x() - reach.x(), box.y() - reach.y(), box.width(), box.height());
  cv::Mat filtered;
  filter(MatOf(source)(reachRect), filtered);
  cv::Mat target = MatOf(result)(cv::Rect(box.x(), box.y(), box.width(), box.height()));
  filtered(boxInReach)
      .copyTo(target, MatOf(selection.Mask())(cv::Rect(box.x(), box.y(), box.width(), box.height())));
  return result;
}

void KeepAlpha(const cv::Mat &source, cv::Mat &target) {
  const int pair[] = {3, 3};
  // Channel 3 goes to channel 3, so target must already be allocated with four channels.
  cv::mixChannels(&source, 1, &target, 1, pair, 1);
}

void RemapRows(const cv::Mat &in, cv::Mat &out, int interpolation, int border, const MapRow &mapRow) {
  out.create(in.size(), in.type());
  constexpr int stripeRows = 32;
  // The work is counted in 32-row stripes. Each call of the body allocates its pair of maps once
  // and reuses them, so each map holds only 32 rows of floats.
  ParallelStripes((in.rows + stripeRows - 1) / stripeRows, 1, [&](int first, int last) {
    cv::Mat mapX(stripeRows, in.cols, CV_32FC1);
    cv::Mat mapY(stripeRows, in.cols, CV_32FC1);
    for (int stripe = first; stripe < last; ++stripe) {
      const int top = stripe * stripeRows;
      // The last stripe may be shorter than 32 rows, so only its own rows of the maps are filled
      // and passed to remap.
      const int rows = std::min(stripeRows, in.rows - top);
      for (int row = 0; row < rows; ++row)
        mapRow(top + row, mapX.ptr<float>(row), mapY.ptr<float>(row));
      cv::Mat target = out.rowRange(top, top + rows);
      cv::remap(in, target, mapX.rowRange(0, rows), mapY.rowRange(0, rows), interpolation, border);
    }
  });
}

} // namespace PixelEngine
