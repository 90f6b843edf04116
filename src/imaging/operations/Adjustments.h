#pragma once

// Colour and lighting adjustments: contrast and brightness, hue turns in
// HSV and HSL, per-channel offsets, gamma and a levels stretch. Every one
// leaves the alpha channel as it is, and neutral settings change nothing.

#include "imaging/operations/ImageOperation.h"

#include <array>

namespace ImageOperations {

// One table of 256 entries per colour channel, in memory order (blue,
// green, red).
using ChannelTables = std::array<std::array<uchar, 256>, 3>;

// contrast and brightness in -100..100; 0 is neutral.
ChannelTables ContrastTables(double contrast, double brightness);
EditResult Contrast(const QImage &image, double contrast, double brightness, const Selection &selection = {});

// hue in degrees (any turn; a whole turn is neutral); saturation and value
// (or lightness) in -100..100, 0 neutral. Negative values move towards grey
// or black, positive ones towards full saturation or white.
struct HueParameters {
  double hue = 0;
  double saturation = 0;
  double brightness = 0; // value for HSV, lightness for HSL
};
EditResult AdjustHsv(const QImage &image, const HueParameters &parameters, const Selection &selection = {});
EditResult AdjustHsl(const QImage &image, const HueParameters &parameters, const Selection &selection = {});

// Offsets added to red, green and blue, -255..255.
EditResult OffsetChannels(const QImage &image, int red, int green, int blue, const Selection &selection = {});

// Gamma per channel (0.1..10, 1 neutral): out = 255 (in / 255)^(1 / gamma),
// so a gamma above 1 lightens the mid-tones.
ChannelTables GammaTables(double red, double green, double blue);
EditResult Gamma(const QImage &image, double red, double green, double blue, const Selection &selection = {});

// Levels: the range low..high of every channel stretched to 0..255.
ChannelTables StretchTables(int low, int high);
EditResult Stretch(const QImage &image, int low, int high, const Selection &selection = {});
// The range to stretch that clips `clipPercent` of the darkest and of the
// brightest pixels (over all three channels).
std::pair<int, int> AutoStretchRange(const QImage &image, double clipPercent = 0.5);

// Counts of each level per channel (red, green, blue), for the histogram.
std::array<std::array<int, 256>, 3> ChannelHistograms(const QImage &image);

// Applies the tables to every pixel (inside the selection) through OpenCV's
// LUT; alpha stays.
EditResult ApplyTables(const QImage &image, const ChannelTables &tables, const Selection &selection = {});

} // namespace ImageOperations
