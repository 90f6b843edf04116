/*
 * Three distortions run through PixelEngine::Filtered. BumpMap treats brightness as a relief and
 * shades each pixel by how its slope faces a light. Lens and Wave fill per-row sampling maps for
 * PixelEngine::RemapRows. Each one rejects parameters that would change nothing, with a translated
 * message, before any work, and clamps the rest. Wave passes a margin of its amplitude, BumpMap
 * one pixel for its neighbours, and Lens none, placing itself within whatever input it is given.
 */
#include "imaging/operations/Warps.h"

#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace ImageOperations {

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("ImageOperations", text); }

constexpr double degree = std::numbers::pi / 180;

} // namespace

EditResult BumpMap(const QImage &image, const BumpParameters &parameters, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (!(parameters.depth > 0))
    return EditResult::Unchanged(Tr("A relief of depth 0 changes nothing."));
  // Elevation below 5 degrees is raised to 5, which keeps lightZ, the divisor of shade, away from
  // 0.
  const double elevation = std::clamp(parameters.elevation, 5.0, 90.0) * degree;
  const double azimuth = parameters.azimuth * degree;
  // The light's direction; y grows downwards in the picture, so "up" is -y.
  const float lightX = float(std::cos(elevation) * std::cos(azimuth));
  // Azimuth 0 gives light from the right (lightY 0); azimuth 90 gives lightY = −cos(elevation),
  // light from the top.
  const float lightY = float(-std::cos(elevation) * std::sin(azimuth));
  const float lightZ = float(std::sin(elevation));
  // Depth 510 turns a rise of one level per pixel into a slope of 1; depth is capped at 1000.
  const float steepness = float(std::min(parameters.depth, 1000.0) / 510);
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, 1, [&](const cv::Mat &in, cv::Mat &out) {
        cv::Mat luma;
        cv::cvtColor(in, luma, cv::COLOR_BGRA2GRAY);
        out.create(in.size(), in.type());
        PixelEngine::ParallelStripes(in.rows, 32, [&](int first, int last) {
          for (int y = first; y < last; ++y) {
            // Neighbour rows, and the columns below, are clamped at the edges, so the border pixel
            // is repeated.
            const uchar *above = luma.ptr<uchar>(std::max(0, y - 1));
            const uchar *row = luma.ptr<uchar>(y);
            const uchar *below = luma.ptr<uchar>(std::min(in.rows - 1, y + 1));
            const cv::Vec4b *pixel = in.ptr<cv::Vec4b>(y);
            cv::Vec4b *target = out.ptr<cv::Vec4b>(y);
            for (int x = 0; x < in.cols; ++x) {
              const int left = std::max(0, x - 1);
              const int right = std::min(in.cols - 1, x + 1);
              // Sobel, in levels per pixel.
              const float gx = float((above[right] + 2 * row[right] + below[right]) -
                                     (above[left] + 2 * row[left] + below[left])) /
                               8;
              const float gy = float((below[left] + 2 * below[x] + below[right]) -
                                     (above[left] + 2 * above[x] + above[right])) /
                               8;
              const float nx = -gx * steepness;
              const float ny = -gy * steepness;
              // The relief's normal (nx, ny, 1), normalised and dotted with the unit light vector.
              const float lit = (nx * lightX + ny * lightY + lightZ) / std::sqrt(nx * nx + ny * ny + 1);
              // Flat parts keep their colour; slopes towards the light brighten.
              const float shade = std::max(0.0F, lit) / lightZ;
              for (int channel = 0; channel < 3; ++channel)
                target[x][channel] = cv::saturate_cast<uchar>(pixel[x][channel] * shade);
              target[x][3] = pixel[x][3];
            }
          }
        });
      }));
}

EditResult Lens(const QImage &image, const LensParameters &parameters, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (!(parameters.refraction > 0) || parameters.refraction == 1 || !(parameters.radius > 0))
    return EditResult::Unchanged(Tr("A lens of refraction 1 changes nothing."));
  // Refraction 2 gives power 0.5; refraction 0.5 gives power −1.
  const float power = float(1 - 1 / std::clamp(parameters.refraction, 0.1, 10.0));
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, 0, [&](const cv::Mat &in, cv::Mat &out) {
        // Within the selection the lens sits in its bounding box, as the fish
        // eye does.
        const float centreX = float(parameters.centreX / 100 * (in.cols - 1));
        const float centreY = float(parameters.centreY / 100 * (in.rows - 1));
        const float radius = std::max(1.0F, float(parameters.radius / 100 * std::min(in.cols, in.rows)));
        PixelEngine::RemapRows(
            in, out, cv::INTER_LINEAR, cv::BORDER_REFLECT_101, [&](int y, float *mapX, float *mapY) {
              const float dy = (y - centreY) / radius;
              for (int x = 0; x < in.cols; ++x) {
                const float dx = (x - centreX) / radius;
                const float squared = dx * dx + dy * dy;
                // The thicker the glass (the nearer the middle), the more it bends:
                // the middle shows the picture scaled by the refraction, the rim
                // joins the picture around it without a seam.
                const float factor = squared < 1 ? 1 - power * std::sqrt(1 - squared) : 1.0F;
                mapX[x] = centreX + (x - centreX) * factor;
                mapY[x] = centreY + (y - centreY) * factor;
              }
            });
      }));
}

EditResult Wave(const QImage &image, const WaveParameters &parameters, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (!(parameters.amplitude > 0) || !(parameters.wavelength > 0))
    return EditResult::Unchanged(Tr("A wave of amplitude 0 changes nothing."));
  const double amplitude = std::min(parameters.amplitude, 1000.0);
  // Wavelength 50 gives one full sine every 50 pixels; wavelengths below 1 are treated as 1.
  const double step = 2 * std::numbers::pi / std::max(1.0, parameters.wavelength);
  const double phase = parameters.phase * degree;
  const int border = parameters.isReflective ? cv::BORDER_REFLECT_101 : cv::BORDER_REPLICATE;
  // The margin covers the largest shift plus one pixel for linear interpolation.
  const int reach = int(std::ceil(amplitude)) + 1;
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, reach, [&](const cv::Mat &in, cv::Mat &out) {
        // One sine per row and per column, not per pixel.
        std::vector<float> acrossRows(size_t(in.rows));
        std::vector<float> acrossColumns(size_t(in.cols));
        for (int y = 0; y < in.rows; ++y)
          acrossRows[size_t(y)] = float(amplitude * std::sin(y * step + phase));
        for (int x = 0; x < in.cols; ++x)
          acrossColumns[size_t(x)] = float(amplitude * std::sin(x * step + phase));
        PixelEngine::RemapRows(in, out, cv::INTER_LINEAR, border, [&](int y, float *mapX, float *mapY) {
          // The horizontal shift depends only on the row, and the vertical shift only on the
          // column.
          const float shiftX = acrossRows[size_t(y)];
          for (int x = 0; x < in.cols; ++x) {
            mapX[x] = x + shiftX;
            mapY[x] = y + acrossColumns[size_t(x)];
          }
        });
      }));
}

} // namespace ImageOperations
