/*
 * Colour adjustments for 32-bit images, built on PixelEngine::Filtered, which hands OpenCV
 * matrices to a callback and confines the result to the selection. Most adjustments reduce to
 * three 256-entry tables in blue, green, red order, which ApplyTables runs through cv::LUT with an
 * identity column for alpha. Hue, saturation and brightness instead convert row stripes to float
 * HSV or HLS and back, copying alpha from the input. Settings that change nothing return Unchanged
 * rather than a copy. ChannelHistograms and AutoStretchRange supply a low and high level for
 * Stretch.
 */
#include "imaging/operations/Adjustments.h"

#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ImageOperations {

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("ImageOperations", text); }

// Rounds to the nearest value, then clamps: -3.2 gives 0 and 255.6 gives 255.
uchar Clamped(double value) { return uchar(std::clamp(std::lround(value), 0L, 255L)); }

// True only when all three tables map every level to itself.
bool IsIdentity(const ChannelTables &tables) {
  for (const auto &table : tables) {
    for (int level = 0; level < 256; ++level) {
      if (table[size_t(level)] != level)
        return false;
    }
  }
  return true;
}

// Scales a fraction in 0..1 towards 0 (amount < 0) or 1 (amount > 0);
// amount in -1..1.
float Towards(float fraction, float amount) {
  // For example, a fraction of 0.4 with amount 0.5 becomes 0.4 + 0.6 * 0.5 = 0.7, and with amount
  // -0.5 it becomes 0.2.
  return amount < 0 ? fraction * (1 + amount) : fraction + (1 - fraction) * amount;
}

enum class HueModel { Hsv, Hsl };

// Non-finite settings are refused. A hue that is a whole number of turns, with zero saturation and
// brightness, returns Unchanged: 720 gives fmod 0. A negative hue is wrapped, so -90 becomes 270.
EditResult AdjustHue(const QImage &image, const HueParameters &parameters, HueModel model,
                     const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (!std::isfinite(parameters.hue) || !std::isfinite(parameters.saturation) ||
      !std::isfinite(parameters.brightness))
    return EditResult::Refused(Tr("The settings are not numbers."));
  const double turn = std::fmod(parameters.hue, 360.0);
  if (turn == 0 && parameters.saturation == 0 && parameters.brightness == 0)
    return EditResult::Unchanged(Tr("These settings change nothing."));
  const float hueTurn = float(turn < 0 ? turn + 360 : turn);
  // Percentages in -100..100 become amounts in -1..1 for Towards.
  const float saturation = float(std::clamp(parameters.saturation, -100.0, 100.0) / 100);
  const float brightness = float(std::clamp(parameters.brightness, -100.0, 100.0) / 100);
  const int toModel = model == HueModel::Hsv ? cv::COLOR_BGR2HSV : cv::COLOR_BGR2HLS;
  const int fromModel = model == HueModel::Hsv ? cv::COLOR_HSV2BGR : cv::COLOR_HLS2BGR;
  // Channel order in OpenCV's float models: H, S, V and H, L, S.
  const int saturationChannel = model == HueModel::Hsv ? 1 : 2;
  const int brightnessChannel = model == HueModel::Hsv ? 2 : 1;
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, 0, [&](const cv::Mat &in, cv::Mat &out) {
        out.create(in.size(), in.type());
        // In float, stripe by stripe: exact enough that a whole turn gives the
        // picture back, and never more than a few megabytes at a time.
        PixelEngine::ParallelStripes(in.rows, 32, [&](int first, int last) {
          cv::Mat bgr;
          cv::Mat colour;
          cv::cvtColor(in.rowRange(first, last), bgr, cv::COLOR_BGRA2BGR);
          // Scaled to 0..1; OpenCV's float HSV and HLS then give hue in degrees 0..360, which is
          // why hueTurn is added in degrees.
          bgr.convertTo(colour, CV_32FC3, 1.0 / 255);
          cv::cvtColor(colour, colour, toModel);
          for (int y = 0; y < colour.rows; ++y) {
            auto *pixel = colour.ptr<cv::Vec3f>(y);
            for (int x = 0; x < colour.cols; ++x) {
              float hue = pixel[x][0] + hueTurn;
              // Both terms are below 360, so one subtraction brings the sum back into range.
              pixel[x][0] = hue >= 360 ? hue - 360 : hue;
              pixel[x][saturationChannel] = Towards(pixel[x][saturationChannel], saturation);
              pixel[x][brightnessChannel] = Towards(pixel[x][brightnessChannel], brightness);
            }
          }
          cv::cvtColor(colour, colour, fromModel);
          // Converting back to 8 bits rounds and saturates to 0..255.
          colour.convertTo(bgr, CV_8UC3, 255);
          cv::Mat target = out.rowRange(first, last);
          const cv::Mat sources[] = {bgr, in.rowRange(first, last)};
          // Blue, green and red come from bgr; output alpha comes from input channel 6, which in
          // the joined numbering is the fourth channel of the original stripe.
          const int pairs[] = {0, 0, 1, 1, 2, 2, 6, 3};
          cv::mixChannels(sources, 2, &target, 1, pairs, 4);
        });
      }));
}

} // namespace

EditResult ApplyTables(const QImage &image, const ChannelTables &tables, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (IsIdentity(tables))
    return EditResult::Unchanged(Tr("These settings change nothing."));
  // The fourth column maps each level to itself, so cv::LUT leaves alpha as it was.
  cv::Mat lut(1, 256, CV_8UC4);
  for (int level = 0; level < 256; ++level)
    lut.at<cv::Vec4b>(0, level) =
        cv::Vec4b(tables[0][size_t(level)], tables[1][size_t(level)], tables[2][size_t(level)], uchar(level));
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, 0, [&lut](const cv::Mat &in, cv::Mat &out) {
        out.create(in.size(), in.type());
        PixelEngine::ParallelStripes(in.rows, 64, [&](int first, int last) {
          cv::Mat target = out.rowRange(first, last);
          cv::LUT(in.rowRange(first, last), lut, target);
        });
      }));
}

ChannelTables ContrastTables(double contrast, double brightness) {
  contrast = std::clamp(contrast, -100.0, 100.0);
  brightness = std::clamp(brightness, -100.0, 100.0);
  // Up to 100 times steeper at the top of the range (all but a threshold),
  // down to flat grey at the bottom.
  const double factor = contrast >= 0 ? 1 / (1 - contrast * 0.0099) : 1 + contrast / 100;
  std::array<uchar, 256> table{};
  for (int level = 0; level < 256; ++level)
    table[size_t(level)] = Clamped((level - 127.5) * factor + 127.5 + brightness * 2.55);
  return {table, table, table};
}

EditResult Contrast(const QImage &image, double contrast, double brightness, const Selection &selection) {
  return ApplyTables(image, ContrastTables(contrast, brightness), selection);
}

EditResult AdjustHsv(const QImage &image, const HueParameters &parameters, const Selection &selection) {
  return AdjustHue(image, parameters, HueModel::Hsv, selection);
}

EditResult AdjustHsl(const QImage &image, const HueParameters &parameters, const Selection &selection) {
  return AdjustHue(image, parameters, HueModel::Hsl, selection);
}

EditResult OffsetChannels(const QImage &image, int red, int green, int blue, const Selection &selection) {
  ChannelTables tables{};
  // Blue first, matching the channel order of the table that ApplyTables builds.
  const int offsets[3] = {blue, green, red};
  for (size_t channel = 0; channel < 3; ++channel) {
    for (int level = 0; level < 256; ++level)
      tables[channel][size_t(level)] = Clamped(level + offsets[channel]);
  }
  return ApplyTables(image, tables, selection);
}

ChannelTables GammaTables(double red, double green, double blue) {
  ChannelTables tables{};
  const double gammas[3] = {blue, green, red};
  for (size_t channel = 0; channel < 3; ++channel) {
    // The gamma is clamped to 0.01..100 and inverted; with gamma 2, level 64 maps to 255 * sqrt(64
    // / 255), about 128.
    const double exponent = 1 / std::clamp(gammas[channel], 0.01, 100.0);
    for (int level = 0; level < 256; ++level)
      tables[channel][size_t(level)] = Clamped(255 * std::pow(level / 255.0, exponent));
  }
  return tables;
}

EditResult Gamma(const QImage &image, double red, double green, double blue, const Selection &selection) {
  return ApplyTables(image, GammaTables(red, green, blue), selection);
}

ChannelTables StretchTables(int low, int high) {
  low = std::clamp(low, 0, 254);
  // high is kept above low, so the division below is never by zero. For example, with low 50 and
  // high 200, level 125 maps to 75 * 255 / 150 = 127.5, which rounds to 128, and level 40 clamps
  // to 0.
  high = std::clamp(high, low + 1, 255);
  std::array<uchar, 256> table{};
  for (int level = 0; level < 256; ++level)
    table[size_t(level)] = Clamped((level - low) * 255.0 / (high - low));
  return {table, table, table};
}

EditResult Stretch(const QImage &image, int low, int high, const Selection &selection) {
  return ApplyTables(image, StretchTables(low, high), selection);
}

// Counts red, green and blue, in that order, over the whole image regardless of any selection. All
// counts are zero when the editable copy is null or not 32-bit.
std::array<std::array<int, 256>, 3> ChannelHistograms(const QImage &image) {
  std::array<std::array<int, 256>, 3> counts{};
  const QImage source = PixelEngine::Editable(image);
  if (source.isNull() || source.depth() != 32)
    return counts;
  for (int y = 0; y < source.height(); ++y) {
    const auto *pixel = reinterpret_cast<const QRgb *>(source.constScanLine(y));
    for (int x = 0; x < source.width(); ++x) {
      ++counts[0][size_t(qRed(pixel[x]))];
      ++counts[1][size_t(qGreen(pixel[x]))];
      ++counts[2][size_t(qBlue(pixel[x]))];
    }
  }
  return counts;
}

// Pools the three channels, then cuts clipPercent of the total from each end. low is the first
// level at which the running count from the bottom exceeds the clip. For example, with a total of
// 300 and 1% clip (3), counts of 2 at level 0 and 5 at level 1 give low 1.
std::pair<int, int> AutoStretchRange(const QImage &image, double clipPercent) {
  const auto counts = ChannelHistograms(image);
  std::array<qint64, 256> all{};
  qint64 total = 0;
  for (const auto &channel : counts) {
    for (size_t level = 0; level < 256; ++level) {
      all[level] += channel[level];
      total += channel[level];
    }
  }
  if (total == 0)
    return {0, 255};
  // The clip truncates to a whole count.
  const qint64 clip = qint64(total * clipPercent / 100);
  int low = 0;
  for (qint64 sum = 0; low < 255 && (sum += all[size_t(low)]) <= clip;)
    ++low;
  int high = 255;
  for (qint64 sum = 0; high > 0 && (sum += all[size_t(high)]) <= clip;)
    --high;
  // When the two ends meet or cross, as for a picture of a single level with no clip, the full
  // range is returned.
  if (high <= low)
    return {0, 255};
  return {low, high};
}

} // namespace ImageOperations
