#pragma once

// The mechanics every image operation shares: a QImage's rows seen as an
// OpenCV matrix without copying, the two pixel models the editor holds
// (32-bit with the alpha channel kept alongside, or 1 bit), 1-bit pictures
// unpacked to one byte per pixel and packed again, and the guard that turns
// a failed allocation into an error value.
//
// The 24-bit model is QImage::Format_RGB32 (0xffRRGGBB; B, G, R, X in memory,
// a CV_8UC4 matrix), or Format_ARGB32 when the picture has an alpha channel
// (straight, not premultiplied, so colour operations leave alpha as it is).
// The 1-bit model is Format_Mono with its two-entry colour table.

#include "imaging/Selection.h"

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <functional>

namespace PixelEngine {

// Caps OpenCV's parallel loops at the core count (the resampler and OpenCV
// share the cores; see the threads note in src/README.md). Cheap to call
// again; every operation calls it before its first loop.
void Initialise();

// The image's rows as a matrix sharing its memory: CV_8UC4 for 32-bit
// formats, CV_8UC1 for 8-bit ones. The image must not be null and must be of
// one of those depths. Writing through the matrix detaches nothing: call it
// on an image that owns its pixels (see Detached).
cv::Mat MatOf(QImage &image);
cv::Mat MatOf(const QImage &image); // read-only use only

// The picture in one of the editor's two models: 1-bit pictures as
// Format_Mono, pictures with alpha as Format_ARGB32, everything else as
// Format_RGB32. Pixels, resolution and colour space carry over.
QImage Editable(const QImage &image);
bool IsOneBit(const QImage &image);

// A 1-bit picture as one byte per pixel holding its colour index (0 or 1),
// and back (the colour table given, or black and white).
cv::Mat UnpackMono(const QImage &image);
QImage PackMono(const cv::Mat &indices, const QList<QRgb> &colorTable);

// A new image whose allocation failure throws std::bad_alloc, with the
// source's resolution and colour space.
QImage NewImage(QSize size, QImage::Format format, const QImage &likeSource);

// An independent copy of the image's pixels (QImage shares by reference
// until written; the history and the operations need a real copy before
// writing through a matrix).
QImage Detached(const QImage &image);

// The message of an operation that could not get its memory.
QString OutOfMemoryMessage();

// Runs body(first, last) over [0, count) split into stripes on OpenCV's
// pool, at least minimumPerStripe items each.
void ParallelStripes(int count, int minimumPerStripe, const std::function<void(int first, int last)> &body);

// Fills one row of a remap's source coordinates for output row y.
using MapRow = std::function<void(int y, float *mapX, float *mapY)>;
// cv::remap of in into out (made the same size and type) in stripes of
// rows, so that the maps never cost more than a few megabytes whatever the
// picture's size, the stripes on OpenCV's pool.
void RemapRows(const cv::Mat &in, cv::Mat &out, int interpolation, int border, const MapRow &mapRow);

// True when the two images have the same size, format, colour table and
// identical pixels.
bool SamePixels(const QImage &a, const QImage &b);

// The smallest rectangle holding every pixel that differs between two
// images of the same size and format; empty when none does.
QRect ChangedRect(const QImage &before, const QImage &after);

// Runs filter(source, target) on a 32-bit picture and returns the new
// picture. With a selection it runs over the selection's bounding box widened
// by margin (the filter's reach, so the edge sees real neighbours) and only
// the selected pixels take the result.
QImage Filtered(const QImage &source, const Selection &selection, int margin,
                const std::function<void(const cv::Mat &source, cv::Mat &target)> &filter);

// Copies the alpha channel (the fourth) of source into target.
void KeepAlpha(const cv::Mat &source, cv::Mat &target);

} // namespace PixelEngine
