#pragma once

// A selection on the shown picture, in bitmap pixels, independent of the
// view's zoom and scrolling: a mask of the picture's size (255 inside, 0
// outside) built from the cursor tools' shapes. Widget-free; the view draws
// its outline and turns mouse positions into bitmap coordinates.

#include <QImage>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>

// The magic wand's modes, as stored in the setting WandMode.
enum class WandMode : int {
  // The region of similar colour connected to the clicked pixel, with the
  // holes it encloses.
  Inclusive = 0,
  // Only the connected pixels of similar colour; enclosed pixels of other
  // colours stay out.
  Exclusive = 1,
  // Every pixel of the picture of similar colour, connected or not.
  Global = 2
};

class Selection {
public:
  Selection() = default;
  explicit Selection(QSize imageSize);

  // A selection with nothing selected; operations then act on the whole
  // picture.
  bool IsEmpty() const { return bounds_.isEmpty(); }
  QSize ImageSize() const { return imageSize_; }
  // The smallest rectangle holding every selected pixel.
  QRect BoundingRect() const { return bounds_; }
  // Format_Grayscale8, 255 inside; null while empty.
  const QImage &Mask() const { return mask_; }
  bool Contains(QPoint point) const;

  // Each shape replaces the selection, or with add (Shift held) joins it.
  // Shapes are clipped to the picture.
  void SelectRectangle(const QRect &rect, bool add = false);
  void SelectEllipse(const QRect &bounds, bool add = false);
  // A polygon, or the lasso's freehand path closed by a straight line.
  void SelectPolygon(const QPolygon &points, bool add = false);
  // The wand: pixels whose every channel is within tolerance (0..255) of the
  // clicked pixel's. A seed outside the picture changes nothing.
  void SelectMagicWand(const QImage &image, QPoint seed, int tolerance, WandMode mode, bool add = false);
  // Selected becomes unselected and the reverse; no-op while empty.
  void Invert();
  void Clear();

  // The rectangle a drag from anchor to corner makes; with square (Alt held)
  // its sides take the longer of the two extents, in the drag's direction.
  // Both points are inside the rectangle.
  static QRect DragRect(QPoint anchor, QPoint corner, bool square);

private:
  void Combine(const QImage &shape, bool add);
  void UpdateBounds();

  QSize imageSize_;
  QImage mask_;
  QRect bounds_;
};
