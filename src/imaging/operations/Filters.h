#pragma once

// Neighbourhood filters: emboss, blurs, mosaic and 1-bit noise removal.

#include "imaging/operations/ImageOperation.h"

namespace ImageOperations {

EditResult Emboss(const QImage &image, const Selection &selection = {});

// Gaussian blur of standard deviation radius.
EditResult GaussianBlur(const QImage &image, double radius, const Selection &selection = {});
// Box blur over (2 × radius + 1) pixels square.
EditResult Blur(const QImage &image, double radius, const Selection &selection = {});
// The "Gaussian Blur" command: the Gaussian with integer radius 2 on pictures
// of at least 600 × 600, the box blur of radius 2 on smaller ones.
bool BlurCommandUsesGaussian(QSize size);
EditResult BlurCommand(const QImage &image, const Selection &selection = {});

// Each block of blockSize × blockSize pixels takes its mean colour.
EditResult Mosaic(const QImage &image, int blockSize, const Selection &selection = {});

// 1-bit pictures only: per iteration, a pixel whose eight neighbours are
// (nearly) all of the other colour takes theirs. With strict, only pixels
// whose eight neighbours all differ change.
struct NoiseParameters {
  int iterations = 2;
  bool strict = false;
};
EditResult ReduceNoise(const QImage &image, const NoiseParameters &parameters);

} // namespace ImageOperations
