#pragma once

// Turns, flips, free rotation, crop and resample.

#include "imaging/Resampler.h"
#include "imaging/operations/ImageOperation.h"

#include <QRgb>

namespace ImageOperations {

struct RotateParameters {
  double angle = -90;           // degrees, positive counter-clockwise
  bool antialias = true;        // bilinear; off picks the nearest pixel
  QRgb background = 0xFFFFFFFF; // the corners a free rotation uncovers
};
// Multiples of 90 degrees are exact quarter turns; other angles enlarge the
// canvas to hold the whole turned picture. A zero angle changes nothing.
EditResult Rotate(const QImage &image, const RotateParameters &parameters);

enum class FlipDirection { Horizontal = 0, Vertical = 1 };
EditResult Flip(const QImage &image, FlipDirection direction);

// Keeps the part inside rect (clipped to the picture). Refused when nothing
// of it lies on the picture; unchanged when it covers the whole picture.
EditResult Crop(const QImage &image, const QRect &rect);

struct ResizeParameters {
  int width = 0;
  int height = 0;
  ResampleFilter filter = ResampleFilter::Triangle;
};
EditResult Resize(const QImage &image, const ResizeParameters &parameters);

} // namespace ImageOperations
