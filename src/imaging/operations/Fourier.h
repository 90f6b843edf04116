#pragma once

// Frequency filtering: the picture's colour channels through OpenCV's
// discrete Fourier transform, regions of the spectrum kept or removed, and
// back. Regions are given in cycles per pixel (-0.5..0.5 on each axis, 0 in
// the middle), so the same marks mean the same on a reduced preview and on
// the whole picture. Each region also acts on its mirror image through the
// origin, which keeps the result a real picture.

#include "imaging/operations/ImageOperation.h"

#include <QList>
#include <QRectF>

namespace ImageOperations {

struct FrequencyMarks {
  QList<QRectF> regions;    // left/top at the lower frequency
  bool keepsMarked = false; // false: remove the marked regions; true: keep only them (and the mean)
};

// The marks stored in operation parameters ("mark-count", "markN-left",
// "-top", "-right", "-bottom" in thousandths of a cycle per pixel) and back.
FrequencyMarks MarksFromParameters(const ParameterValues &values);
void StoreMarks(const FrequencyMarks &marks, ParameterValues &values);

// The forward and inverse transform with the marks applied. Without marks
// it is a plain round trip (the picture back within rounding).
EditResult FrequencyFilter(const QImage &image, const FrequencyMarks &marks, const Selection &selection = {});

// The luminance's magnitude spectrum, logarithmic, the zero frequency in the
// middle, as a grey picture of the given size.
QImage MagnitudeSpectrum(const QImage &image, QSize size);

} // namespace ImageOperations
