/*
 * Turns a PrintLayout, a picture's pixel size and its resolution into the rectangle the picture is
 * drawn in. It first picks the size from the chosen size mode, working in millimetres and
 * converting to device units. It then places the picture using the room left over in the printable
 * area.
 */
#include "editing/PrintLayout.h"

#include <algorithm>

namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kAssumedDotsPerInch = 96;

// A resolution of 0 or less is replaced by the assumed one: 960 pixels at 0 dpi become 960 / 96
// inches, which is 254 mm.
double OrAssumed(double dotsPerInch) { return dotsPerInch > 0 ? dotsPerInch : kAssumedDotsPerInch; }

} // namespace

QSizeF PictureSizeMillimetres(QSize pixels, double dotsPerInchX, double dotsPerInchY) {
  return {pixels.width() / OrAssumed(dotsPerInchX) * kMillimetresPerInch,
          pixels.height() / OrAssumed(dotsPerInchY) * kMillimetresPerInch};
}

QRectF PlacePicture(const PrintLayout &layout, QSize pixels, double dotsPerInchX, double dotsPerInchY,
                    const QRectF &printableArea, double deviceUnitsPerMillimetre) {
  // Empty input gives an empty rectangle, so nothing is drawn.
  if (pixels.isEmpty() || printableArea.isEmpty() || deviceUnitsPerMillimetre <= 0)
    return {};
  const QSizeF own = PictureSizeMillimetres(pixels, dotsPerInchX, dotsPerInchY) * deviceUnitsPerMillimetre;
  QSizeF size;
  switch (layout.size) {
  case PrintLayout::Size::FitToPage: {
    size = own.scaled(printableArea.size(), Qt::KeepAspectRatio);
    // Only the widths are compared, since both sizes share one aspect ratio. A 50 mm wide picture
    // on a 190 mm wide area stays 50 mm when enlarging is off.
    if (!layout.enlargeSmallPictures && size.width() > own.width())
      size = own;
    break;
  }
  case PrintLayout::Size::PictureSize:
    size = own;
    break;
  case PrintLayout::Size::Custom: {
    // Negative custom sizes count as zero.
    const QSizeF box(std::max(0.0, layout.customWidth) * deviceUnitsPerMillimetre,
                     std::max(0.0, layout.customHeight) * deviceUnitsPerMillimetre);
    size = layout.keepProportions ? own.scaled(box, Qt::KeepAspectRatio) : box;
    break;
  }
  }

  const double freeX = printableArea.width() - size.width();
  const double freeY = printableArea.height() - size.height();
  // Centred unless the position says otherwise: a 600-unit-wide picture in a 1000-unit-wide area
  // starts at x 200.
  double x = freeX / 2;
  double y = freeY / 2;
  using P = PrintLayout::Position;
  switch (layout.position) {
  case P::TopLeft:
  case P::Left:
  case P::BottomLeft:
    x = 0;
    break;
  case P::TopRight:
  case P::Right:
  case P::BottomRight:
    x = freeX;
    break;
  default:
    break;
  }
  switch (layout.position) {
  case P::TopLeft:
  case P::Top:
  case P::TopRight:
    y = 0;
    break;
  case P::BottomLeft:
  case P::Bottom:
  case P::BottomRight:
    y = freeY;
    break;
  default:
    break;
  }
  // A picture larger than the area starts at its top left corner, so that
  // what is cut off is at the far edges.
  if (freeX < 0)
    x = 0;
  if (freeY < 0)
    y = 0;
  return {printableArea.topLeft() + QPointF(x, y), size};
}
