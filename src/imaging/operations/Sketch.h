#pragma once

// "Convert Image to Sketch": dark edge lines on white.

#include "imaging/operations/ImageOperation.h"

namespace ImageOperations {

struct SketchParameters {
  // The share of pixels that are not edges: the strong threshold is the
  // gradient at this quantile.
  double ratio = 0.99;
  double smoothing = 0.9; // 0..1; more smooths more before the gradient
  int windowSize = 7;     // the smoothing window, odd
  int thinning = 0;       // extra thinning passes over the lines
  bool hysteresis = true; // weak edges joined to strong ones are kept
};
EditResult Sketch(const QImage &image, const SketchParameters &parameters);

} // namespace ImageOperations
