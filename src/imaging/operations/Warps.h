#pragma once

// Relief and distortions: bump map (the picture's brightness as a relief
// lit from one side), lens (a glass sphere laid on the picture) and wave.

#include "imaging/operations/ImageOperation.h"

namespace ImageOperations {

struct BumpParameters {
  double azimuth = 135;  // degrees, where the light comes from (0 right, 90 top)
  double elevation = 45; // degrees above the picture, 5..90
  double depth = 0;      // 0..1000, how steep the relief is; 0 changes nothing
};
EditResult BumpMap(const QImage &image, const BumpParameters &parameters, const Selection &selection = {});

struct LensParameters {
  double centreX = 50;   // percent of the width
  double centreY = 50;   // percent of the height
  double radius = 30;    // percent of the shorter side
  double refraction = 1; // 1 changes nothing; above 1 magnifies, below shrinks
};
EditResult Lens(const QImage &image, const LensParameters &parameters, const Selection &selection = {});

struct WaveParameters {
  double amplitude = 0;     // pixels; 0 changes nothing
  double wavelength = 50;   // pixels
  double phase = 0;         // degrees
  bool isReflective = true; // edges mirror the picture; otherwise they repeat its border
};
EditResult Wave(const QImage &image, const WaveParameters &parameters, const Selection &selection = {});

} // namespace ImageOperations
