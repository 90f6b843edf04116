#pragma once

// Filters of the special-effects pages: a user's own convolution kernel,
// the morphological filters and unsharp-mask sharpening.

#include "imaging/operations/ImageOperation.h"

#include <array>

namespace ImageOperations {

// A square kernel of 3, 5 or 7 taps a side, held in the middle of a 7 × 7
// grid (row by row); result = sum / divisor + bias.
struct UserKernel {
  int size = 3;
  std::array<double, 49> weights{}; // 7 × 7; only the middle size × size count
  double divisor = 1;               // 0: the sum of the weights (1 when that is 0)
  double bias = 0;
  bool IsIdentity() const;
};
UserKernel KernelFromParameters(const ParameterValues &values);
EditResult UserFilter(const QImage &image, const UserKernel &kernel, const Selection &selection = {});

enum class MorphOperation { Erode = 0, Dilate = 1, Open = 2, Close = 3 };
// Over a square window of `window` pixels a side; 1 changes nothing.
EditResult Morphology(const QImage &image, MorphOperation operation, int window,
                      const Selection &selection = {});

struct SharpenParameters {
  double amount = 0; // percent of the difference added back; 0 changes nothing
  double radius = 1; // the blur's standard deviation, pixels
  int threshold = 0; // differences up to this many levels are left alone
};
EditResult Sharpen(const QImage &image, const SharpenParameters &parameters, const Selection &selection = {});

} // namespace ImageOperations
