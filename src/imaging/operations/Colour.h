#pragma once

// Colour and pixel-format operations: negative, grey levels, automatic
// equalisation, and the conversions between the 24-bit and 1-bit models.

#include "imaging/operations/ImageOperation.h"

namespace ImageOperations {

// Inverts red, green and blue; alpha stays. Its own inverse.
EditResult Negative(const QImage &image, const Selection &selection = {});
// Grey levels by luminance, still in the 24-bit model.
EditResult ConvertToGray(const QImage &image, const Selection &selection = {});
// Equalises the histogram of the luminance and moves each pixel's red, green
// and blue by its luminance's change, so that hues stay.
EditResult Equalize(const QImage &image, const Selection &selection = {});
// Black and white by ordered (8 × 8 Bayer) dithering of the luminance.
EditResult ConvertToOneBit(const QImage &image);
EditResult ConvertTo24Bit(const QImage &image);

} // namespace ImageOperations
