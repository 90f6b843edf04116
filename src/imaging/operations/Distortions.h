#pragma once

// Distortions by coordinate maps (OpenCV's remap): spray, vortex twist and
// fish eye.

#include "imaging/operations/ImageOperation.h"

namespace ImageOperations {

// Every pixel takes the colour of a pixel up to amount / 2 pixels away in
// each direction, picked at random (the same picture always sprays alike).
EditResult Spray(const QImage &image, int amount, const Selection &selection = {});
// Turns the picture about its centre, the more the nearer the centre: by
// amount × 90 degrees there, fading to none at the edge of the inscribed
// ellipse.
EditResult Twist(const QImage &image, double amount, const Selection &selection = {});
// Bulges the ellipse inscribed in the picture, or in the selection's
// bounding box, as a fish-eye lens does: the middle magnified (twice at
// strength 1), the rim squeezed; strength 0 changes nothing.
EditResult FishEye(const QImage &image, double strength, const Selection &selection = {});

} // namespace ImageOperations
