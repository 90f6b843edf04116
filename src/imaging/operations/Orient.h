#pragma once

// "Orient (Auto-Rotate) Image": straightening scanned pages.

#include "imaging/operations/ImageOperation.h"

namespace ImageOperations {

struct SkewParameters {
  int resampleWidth = 300;   // the page is measured at this width
  double angleRange = 15;    // degrees either way
  double precision = 0.1;    // degrees
  bool edgeDetection = true; // measure edges rather than dark pixels
};

// The part of the page the skew is measured on: inset by a tenth of each
// side (rounded to the nearest pixel, halves to even).
QRect OrientInsetRect(QSize size);
// The turn (degrees, positive counter-clockwise) that makes the page's lines
// level; 0 for a straight page or one without lines to measure.
double DetectSkewAngle(const QImage &page, const SkewParameters &parameters);
// Measures the inset part of the picture and turns the whole picture by
// the angle found. Refused below 7 × 7 pixels; unchanged when straight.
EditResult Orient(const QImage &image, const SkewParameters &parameters);
// The angle Orient turns by, or 0.
double OrientAngle(const QImage &image, const SkewParameters &parameters);

} // namespace ImageOperations
