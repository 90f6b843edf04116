#pragma once

// The one resampler of the program: the view's zoom filter, the magnifier,
// the resize dialog, batch resize and the e-mail wizard all scale through it.
//
// Separable filters of our own, vertical pass first (see Resampler.cpp), on
// 32-bit pixels with alpha premultiplied while filtering. Safe to call from
// any number of threads at once; large outputs are split over the cores.
//
// The filters:
// - None: a plain pixel pick with the grid aligned at the corners (output
//   pixel x takes source pixel floor(x * scale)), as a stretch without
//   filtering does. The quickest; nothing is blended.
// - Nearest: a pixel pick at the centre of each output pixel.
// - Fast Linear: bilinear interpolation between the two nearest pixels of each
//   axis whatever the scale; cheap, but strong reductions alias.
// - Linear, Bilinear, Triangle: the same triangle (tent) filter; its width
//   grows with the reduction so that shrinking averages.
// - Hermite (support 1), Bell (quadratic B-spline, 1.5), BSpline (cubic
//   B-spline, 2), Mitchell (B = C = 1/3, 2), Bicubic (Catmull-Rom, Keys
//   a = -0.5, 2), Lanczos3 (3): each widened when shrinking, as Linear is.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

// Library filter numbers, as stored in the settings (ZoomFilter, ResizeFilter2).
enum class ResampleFilter : int {
  None = 0,
  Triangle = 1,
  Hermite = 2,
  Bell = 3,
  BSpline = 4,
  Lanczos3 = 5,
  Mitchell = 6,
  Nearest = 7,
  Linear = 8,
  FastLinear = 9,
  Bilinear = 10,
  Bicubic = 11
};
bool IsResampleFilter(int number);

// The twelve entries of the resample filter list in list order (list position
// -> filter), with their captions ("None", "Bell", ... "Nearest Neighbor",
// "Triangle"), and the zoom-filter menu order with its captions ("None
// (Fastest)", "Fast Linear", ..., "Mitchell (Slowest)").
QList<ResampleFilter> ResampleFilterList();           // list position -> filter
QString ResampleFilterCaption(ResampleFilter filter); // "Nearest Neighbor" etc. (translatable)
QList<ResampleFilter> ZoomFilterMenuOrder();
QString
ZoomFilterCaption(ResampleFilter filter); // "None (Fastest)", "Mitchell (Slowest)", others as in the list

// Scales the whole picture to size. Returns a null image for an empty size or
// null source.
//
// The result is ARGB32_Premultiplied for a premultiplied source, ARGB32 for
// any other source with alpha and RGB32 for an opaque one; the resolution
// (dots per metre) and colour space are the source's. A size beyond the
// readers' ceilings (ImageIO::CheckLimits) gives a null image. A number that
// is no filter scales as None.
QImage Resample(const QImage &source, QSize size, ResampleFilter filter);

// Scales the part sourceRect (in source pixel coordinates, fractional
// allowed, may extend beyond the picture: outside pixels are clamped to the
// edge) to an image of outSize. This is what a zoomed view paints: only the
// visible part, and its cost is proportional to outSize (plus the source rows
// and columns the kernel touches), never to the whole picture. The same
// output pixel of Resample and of ResampleRegion at the same scale has the
// same value (within rounding). A rectangle that is empty, not finite or
// further than a few million pixels from the origin gives a null image.
QImage ResampleRegion(const QImage &source, const QRectF &sourceRect, QSize outSize, ResampleFilter filter);

// Marks the calling thread, while the object lives, as a worker of a pool
// that already keeps every core busy (the thumbnail loader, batch resizing):
// the resampler then works on that thread alone, so that the pools and the
// resampler together never run more threads than there are cores.
class PoolWorkerScope {
public:
  PoolWorkerScope();
  ~PoolWorkerScope();
  PoolWorkerScope(const PoolWorkerScope &) = delete;
  PoolWorkerScope &operator=(const PoolWorkerScope &) = delete;
  static bool IsPoolWorker();

private:
  bool outer_;
};
