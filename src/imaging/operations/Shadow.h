#pragma once

// "Soft Shadow": a blurred shadow behind the picture, on an enlarged canvas.

#include "imaging/operations/ImageOperation.h"

#include <QRgb>

namespace ImageOperations {

struct ShadowParameters {
  double radius = 5.0; // how far the shadow's edge fades
  int offsetX = 4;     // the shadow's offset, right and down
  int offsetY = 4;
  QRgb colour = 0xFF000000;     // the shadow's colour
  QRgb background = 0xFFFFFFFF; // what the shadow and any transparency merge into
};
// The result is opaque 24-bit: the picture over its shadow over the
// background colour (the view's), the canvas enlarged to hold the shadow.
EditResult SoftShadow(const QImage &image, const ShadowParameters &parameters);

} // namespace ImageOperations
