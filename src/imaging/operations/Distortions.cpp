/*
 * Geometric distortions that move pixels by coordinate maps. Each operation first returns an
 * unchanged result with a translated message for a neutral amount. Otherwise it passes a kernel to
 * PixelEngine::Filtered that calls PixelEngine::RemapRows, whose callback fills, for output row y,
 * the source x and y that every output pixel samples; samples past the edge are reflected. Spray
 * draws random offsets, Twist rotates offsets from the centre by a fading angle, and FishEye
 * scales them towards the centre.
 */
#include "imaging/operations/Distortions.h"

#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <numbers>

namespace ImageOperations {

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("ImageOperations", text); }

} // namespace

EditResult Spray(const QImage &image, int amount, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (amount < 1)
    return EditResult::Unchanged(Tr("A spray of 0 changes nothing."));
  // Half the amount rounded up: amount 1 gives 1, 4 gives 2 and 5 gives 3. It is also passed to
  // Filtered as the reach, as the blurs pass their kernel's.
  const int reach = (amount + 1) / 2;
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, reach, [reach](const cv::Mat &in, cv::Mat &out) {
        PixelEngine::RemapRows(in, out, cv::INTER_NEAREST, cv::BORDER_REFLECT_101,
                               [&](int y, float *mapX, float *mapY) {
                                 // One generator per row, seeded by the row: the result does not
                                 // depend on how rows are shared among threads.
                                 cv::RNG random(0x5eed0000ULL + uint64_t(y));
                                 for (int x = 0; x < in.cols; ++x) {
                                   // uniform(a, b) draws from a up to but not including b, so
                                   // offsets run −reach..reach inclusive; nearest-neighbour
                                   // sampling keeps them whole pixels.
                                   mapX[x] = float(x + random.uniform(-reach, reach + 1));
                                   mapY[x] = float(y + random.uniform(-reach, reach + 1));
                                 }
                               });
      }));
}

EditResult Twist(const QImage &image, double amount, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (amount == 0)
    return EditResult::Unchanged(Tr("A twist of 0 changes nothing."));
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, 0, [amount](const cv::Mat &in, cv::Mat &out) {
        // The middle of the pixel indices (a width of 5 gives 2). The radii are at least 1, so a
        // one-pixel picture does not divide by zero.
        const float centreX = (in.cols - 1) / 2.0F;
        const float centreY = (in.rows - 1) / 2.0F;
        const float radiusX = std::max(1.0F, in.cols / 2.0F);
        const float radiusY = std::max(1.0F, in.rows / 2.0F);
        // In radians: amount 1 turns the centre a quarter turn, 2 a half turn.
        const float turn = float(amount * std::numbers::pi / 2);
        PixelEngine::RemapRows(in, out, cv::INTER_LINEAR, cv::BORDER_REFLECT_101,
                               [&](int y, float *mapX, float *mapY) {
                                 // The angles through OpenCV's vector sine and cosine: glibc's are slow
                                 // per pixel (see ARCHITECTURE.md).
                                 cv::Mat dx(1, in.cols, CV_32F, mapX);
                                 cv::Mat dy(1, in.cols, CV_32F, mapY);
                                 const float offsetY = y - centreY;
                                 for (int x = 0; x < in.cols; ++x) {
                                   mapX[x] = x - centreX;
                                   mapY[x] = offsetY;
                                 }
                                 cv::Mat magnitude;
                                 cv::Mat angle;
                                 cv::cartToPolar(dx, dy, magnitude, angle);
                                 float *angles = angle.ptr<float>();
                                 for (int x = 0; x < in.cols; ++x) {
                                   const float nx = mapX[x] / radiusX;
                                   const float ny = offsetY / radiusY;
                                   const float distance = std::sqrt(nx * nx + ny * ny);
                                   // Only inside the inscribed ellipse: the fade is 1 at the
                                   // centre, 0.25 at distance 0.5 and 0 at the rim, so everything
                                   // outside stays put.
                                   if (distance < 1) {
                                     const float fade = (1 - distance) * (1 - distance);
                                     angles[x] -= turn * fade;
                                   }
                                 }
                                 cv::polarToCart(magnitude, angle, dx, dy);
                                 for (int x = 0; x < in.cols; ++x) {
                                   // polarToCart gave offsets from the centre; adding the centre
                                   // back makes them source coordinates.
                                   mapX[x] += centreX;
                                   mapY[x] += centreY;
                                 }
                               });
      }));
}

EditResult FishEye(const QImage &image, double strength, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  // The negated test also turns away negative strengths and NaN.
  if (!(strength > 0))
    return EditResult::Unchanged(Tr("A fish eye of strength 0 changes nothing."));
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, 0, [strength](const cv::Mat &in, cv::Mat &out) {
        const float centreX = (in.cols - 1) / 2.0F;
        const float centreY = (in.rows - 1) / 2.0F;
        const float radiusX = std::max(1.0F, in.cols / 2.0F);
        const float radiusY = std::max(1.0F, in.rows / 2.0F);
        // A pixel at distance d (1 at the rim) shows the one at
        // d (1 - a (1 - d^2)): the middle magnified 1 / (1 - a) times, the rim
        // squeezed, the rim itself and all outside it in place. a grows with
        // the strength and stays below 1.
        const float bulge = float(strength / (strength + 1));
        PixelEngine::RemapRows(in, out, cv::INTER_LINEAR, cv::BORDER_REFLECT_101,
                               [&](int y, float *mapX, float *mapY) {
                                 const float ny = (y - centreY) / radiusY;
                                 for (int x = 0; x < in.cols; ++x) {
                                   const float nx = (x - centreX) / radiusX;
                                   const float squared = nx * nx + ny * ny;
                                   // At d = 0.5 with a bulge of 0.5 the factor is 1 − 0.5 × 0.75 =
                                   // 0.625, so that pixel samples 62.5% of its offset from the
                                   // centre.
                                   const float factor = squared < 1 ? 1 - bulge * (1 - squared) : 1.0F;
                                   mapX[x] = centreX + (x - centreX) * factor;
                                   mapY[x] = centreY + (y - centreY) * factor;
                                 }
                               });
      }));
}

} // namespace ImageOperations
