// The image view's cursor tools: zooming and scrolling by mouse, and the
// selection shapes drawn over the picture. Every point of a gesture is kept
// as a picture pixel, so the selection does not depend on the zoom or the
// scroll position it was drawn at.

#include "imaging/ImageEnView.h"

#include "imaging/operations/PixelEngine.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Less than this many screen pixels between press and release is a click.
constexpr int kDragThreshold = 3;
// A click this close to the polygon's first corner closes it.
constexpr int kCloseDistance = 4;

// The zoom tool steps through the zoom box's percentages, then doubles.
constexpr std::array<double, 18> kZoomSteps{1,   10,  25,  33.3, 50,  66.6, 75,   100,  110,
                                            125, 150, 200, 300,  500, 1000, 2000, 4000, 6400};

// Zooming in takes the first step above the current zoom, so a zoom of exactly 100 goes to 110 and
// one of 6400 or more goes to kMaxZoom. Zooming out takes the last step below it, and below the
// first step it halves, kept at kMinZoom or above: from 1 it gives 0.5. The 1e-9 margin keeps a
// zoom that equals a step from being picked again.
double NextZoomStep(double zoom, bool in) {
  if (in) {
    for (double step : kZoomSteps)
      if (step > zoom + 1e-9)
        return step;
    return ImageEnView::kMaxZoom;
  }
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < zoom - 1e-9)
      return *it;
  return std::max(ImageEnView::kMinZoom, zoom / 2);
}

// Keeps a zoom computed by a tool within the view's range before it is applied.
double ClampZoom(double percent) { return std::clamp(percent, ImageEnView::kMinZoom, ImageEnView::kMaxZoom); }

// The tools whose drag draws a shape to be previewed and announced through SelectionChanging;
// SelectZoom counts because its rectangle is shown while dragging.
bool IsShapeTool(ImageEnView::MouseInteraction tool) {
  using M = ImageEnView::MouseInteraction;
  return tool == M::SelectRectangle || tool == M::SelectEllipse || tool == M::SelectPolygon ||
         tool == M::SelectLasso || tool == M::SelectZoom;
}

// Draws the same lines twice, solid white and then black dashed 3 on 3 off, so they show on light
// and dark pictures alike. Width 0 is Qt's cosmetic pen, one screen pixel wide whatever the
// painter's transform.
void DrawBlackAndWhite(QPainter &painter, const std::function<void()> &draw) {
  QPen white(Qt::white, 0);
  painter.setPen(white);
  draw();
  QPen black(Qt::black, 0);
  black.setDashPattern({3, 3});
  painter.setPen(black);
  draw();
}

} // namespace

void ImageEnView::SetMouseInteraction(MouseInteraction interaction) {
  // Dropped first, so that a half-drawn shape of the old tool is never finished by the new one.
  CancelShape();
  interaction_ = interaction;
}

// Percent of the colour range; ToolPress scales it to 0..255.
void ImageEnView::SetWandTolerance(int tolerance) { wandTolerance_ = std::clamp(tolerance, 0, 100); }

// Scales the offset from the picture's top left by picture length over display length, truncating.
// A picture 200 wide shown 400 wide maps offset 401 to 401 * 200 / 400 = 200, which is clamped to
// 199. A point left of or above the picture goes to 0. qint64 keeps offset * length from
// overflowing.
QPoint ImageEnView::NearestImagePixel(QPoint viewportPos) const {
  if (!HasImage())
    return {};
  const QRect rect = ImageRect();
  const auto axis = [](int offset, int length, int display) {
    const qint64 pixel = offset < 0 ? -1 : qint64(offset) * length / display;
    return int(std::clamp<qint64>(pixel, 0, length - 1));
  };
  return {axis(viewportPos.x() - rect.left(), image_.width(), rect.width()),
          axis(viewportPos.y() - rect.top(), image_.height(), rect.height())};
}

// ---------------------------------------------------------------- selection

bool ImageEnView::SetSelection(const Selection &selection) {
  // An empty selection is taken whatever size it records.
  if (!selection.IsEmpty() && selection.ImageSize() != image_.size())
    return false;
  // A gesture under way would otherwise finish later and overwrite the selection just set.
  CancelShape();
  ApplySelection(selection);
  return true;
}

void ImageEnView::ClearSelection() {
  CancelShape();
  // Without a selection nothing is repainted and no signal is sent.
  if (HasSelection())
    ApplySelection(Selection());
}

void ImageEnView::InvertSelection() {
  if (!HasSelection())
    return;
  // Inverted on a copy so that ApplySelection sees the old selection when deciding whether to
  // signal.
  Selection inverted = selection_;
  inverted.Invert();
  ApplySelection(inverted);
}

// Every replacement rebuilds the outline and repaints. SelectionChanged is skipped only when the
// selection was empty before and after, so a replacement with an identical mask still signals.
void ImageEnView::ApplySelection(Selection selection) {
  const bool wasEmpty = selection_.IsEmpty();
  selection_ = std::move(selection);
  UpdateOutline();
  viewport()->update();
  if (!(wasEmpty && selection_.IsEmpty()))
    Q_EMIT SelectionChanged();
}

void ImageEnView::UpdateOutline() {
  // outline_ and outlineBounds_ are rebuilt together and stay index for index; PaintSelection
  // reads them in pairs.
  outline_.clear();
  outlineBounds_.clear();
  if (selection_.IsEmpty())
    return;
  const QImage &mask = selection_.Mask();
  // Traced within the selection's bounds only: a small selection on a large
  // photograph costs what it covers.
  const QRect bounds = selection_.BoundingRect();
  // A view on the mask cut to the bounds; the offset passed to findContours moves the found points
  // back into whole-picture coordinates.
  const cv::Mat region =
      PixelEngine::MatOf(mask)(cv::Rect(bounds.x(), bounds.y(), bounds.width(), bounds.height()));
  std::vector<std::vector<cv::Point>> contours;
  // RETR_LIST returns the outer borders and the borders of holes alike, without nesting;
  // CHAIN_APPROX_SIMPLE keeps only the end points of straight horizontal, vertical and diagonal
  // runs.
  cv::findContours(region, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE,
                   cv::Point(bounds.x(), bounds.y()));
  // Anything beyond the mask counts as unselected, so borders at the picture's edge are pushed
  // outward like any other. A zero mask byte means unselected.
  const auto outside = [&mask](int x, int y) {
    return x < 0 || y < 0 || x >= mask.width() || y >= mask.height() || mask.constScanLine(y)[x] == 0;
  };
  // The contours run through the centres of the border pixels; the outline
  // is drawn along their outer edges, so that it sits exactly around the
  // selected pixels at any zoom.
  for (const auto &contour : contours) {
    QPolygonF polygon;
    polygon.reserve(qsizetype(contour.size()) + 1);
    for (const cv::Point &p : contour) {
      // Each point moves half a pixel towards every unselected neighbour. For a border pixel at
      // (5, 5) whose left neighbour is unselected, dx is -0.5 and the point lands on 5.0, the
      // pixel's left edge.
      const double dx = (outside(p.x + 1, p.y) ? 0.5 : 0.0) - (outside(p.x - 1, p.y) ? 0.5 : 0.0);
      const double dy = (outside(p.x, p.y + 1) ? 0.5 : 0.0) - (outside(p.x, p.y - 1) ? 0.5 : 0.0);
      polygon << QPointF(p.x + 0.5 + dx, p.y + 0.5 + dy);
    }
    // The first point is repeated so that drawPolyline draws a closed path.
    if (!polygon.isEmpty())
      polygon << polygon.first();
    // A path one pixel wide or high still has an area to be found in.
    outlineBounds_ << polygon.boundingRect().adjusted(0, 0, 1e-3, 1e-3);
    outline_ << polygon;
  }
}

// ------------------------------------------------------------------- events

bool ImageEnView::ToolMouseEvent(QMouseEvent &event) {
  // No tool or no picture: a leftover gesture is dropped and the event goes on to the default
  // handling.
  if (interaction_ == MouseInteraction::None || !HasImage()) {
    if (gesture_.active)
      CancelShape();
    return false;
  }
  switch (event.type()) {
  case QEvent::MouseButtonPress:
    // Any tool takes the left button; the right button only zooms out with the zoom tool.
    if (event.button() == Qt::LeftButton ||
        (event.button() == Qt::RightButton && interaction_ == MouseInteraction::Zoom)) {
      ToolPress(event);
      return true;
    }
    return false;
  // The second press of a quick double click arrives as this event rather than as a press.
  case QEvent::MouseButtonDblClick:
    if (event.button() != Qt::LeftButton)
      return false;
    if (interaction_ == MouseInteraction::SelectPolygon)
      ToolDoubleClick(event);
    else
      ToolPress(event); // the second click of a double click is a click too
    return true;
  case QEvent::MouseMove:
    if (!gesture_.active)
      return false;
    ToolMove(event);
    return true;
  case QEvent::MouseButtonRelease:
    // A release is passed to ToolRelease only for the button that started the gesture.
    if (!gesture_.active || event.button() != gesture_.button) {
      // The release of a click the tool took (the wand's, the zoom's).
      return event.button() == Qt::LeftButton ||
             (event.button() == Qt::RightButton && interaction_ == MouseInteraction::Zoom);
    }
    ToolRelease(event);
    return true;
  default:
    return false;
  }
}

// The zoom tool and the wand act at once and start no gesture. A press of the polygon tool during
// its gesture adds a corner or closes the shape. Every other press starts a new gesture.
void ImageEnView::ToolPress(QMouseEvent &event) {
  const QPoint pos = event.position().toPoint();
  const QPoint pixel = NearestImagePixel(pos);
  const bool add = event.modifiers().testFlag(Qt::ShiftModifier);
  switch (interaction_) {
  case MouseInteraction::Zoom: {
    // The window may switch auto-shrink off now; a zoom would not last.
    Q_EMIT SelectionChanging();
    // SelectionChanging is sent before auto-shrink is checked, so that a window switching
    // auto-shrink off in its slot still gets the zoom.
    if (!autoShrink_)
      ZoomAround(NextZoomStep(zoom_, event.button() == Qt::LeftButton), pos);
    return;
  }
  case MouseInteraction::SelectMagicWand: {
    // Shift with a selection grows it; otherwise the wand starts from an empty selection of the
    // picture's size. The tolerance 15 becomes 15 * 255 / 100 = 38.
    Selection wand = add && HasSelection() ? selection_ : Selection(image_.size());
    wand.SelectMagicWand(image_, pixel, wandTolerance_ * 255 / 100, wandMode_, add);
    ApplySelection(wand);
    Q_EMIT SelectionCompleted(interaction_);
    return;
  }
  case MouseInteraction::SelectPolygon:
    if (gesture_.active) {
      // The first corner's pixel centre on screen. A click closes the shape on that pixel itself
      // or within 4 screen pixels of it, which helps at high zoom where a pixel covers many screen
      // pixels.
      const QPointF first = ViewportPointOf(QPointF(gesture_.points.first()) + QPointF(0.5, 0.5));
      const bool onFirst =
          pixel == gesture_.points.first() || (first - QPointF(pos)).manhattanLength() <= kCloseDistance;
      // Fewer than three corners cannot close; such a click adds a corner instead.
      if (gesture_.points.size() >= 3 && onFirst) {
        FinishShape(event.modifiers());
        return;
      }
      // A click on the same pixel as the last corner adds no duplicate. moved is set so that
      // FinishShape accepts the polygon.
      if (gesture_.points.last() != pixel)
        gesture_.points << pixel;
      gesture_.corner = pixel;
      gesture_.moved = true;
      viewport()->update();
      return;
    }
    break;
  default:
    break;
  }
  // The press pixel is both ends of the rectangle and the first point of a path, so a click
  // without movement makes an empty drag.
  gesture_ = Gesture();
  gesture_.active = true;
  gesture_.button = event.button();
  gesture_.add = add;
  gesture_.pressPos = pos;
  gesture_.scrollStart = ScrollPosition();
  gesture_.anchor = gesture_.corner = pixel;
  gesture_.points = QPolygon{pixel};
  gesture_.modifiers = event.modifiers();
  viewport()->update();
}

// Scrolling moves by the pointer's travel since the press: dragging 10 pixels right scrolls 10
// left, so the picture follows the pointer. Other tools record the pointer's pixel as the shape's
// far end.
void ImageEnView::ToolMove(QMouseEvent &event) {
  const QPoint pos = event.position().toPoint();
  if (interaction_ == MouseInteraction::Scroll) {
    SetScrollPosition(gesture_.scrollStart - (pos - gesture_.pressPos));
    return;
  }
  const QPoint pixel = NearestImagePixel(pos);
  // Once set, moved stays set even if the pointer comes back near the press.
  if ((pos - gesture_.pressPos).manhattanLength() >= kDragThreshold)
    gesture_.moved = true;
  gesture_.corner = pixel;
  // The recorded modifiers feed the preview, which checks only Alt; Shift is kept in them while
  // the gesture adds.
  gesture_.modifiers = event.modifiers() | (gesture_.add ? Qt::ShiftModifier : Qt::NoModifier);
  if (interaction_ == MouseInteraction::SelectLasso && gesture_.points.last() != pixel)
    gesture_.points << pixel;
  if (IsShapeTool(interaction_))
    Q_EMIT SelectionChanging();
  viewport()->update();
}

// The release ends a scroll, and finishes every other tool except the polygon with the modifiers
// held at release, so Alt can still be pressed at the last moment.
void ImageEnView::ToolRelease(QMouseEvent &event) {
  const QPoint pos = event.position().toPoint();
  if (interaction_ == MouseInteraction::Scroll) {
    CancelShape();
    return;
  }
  if (interaction_ == MouseInteraction::SelectPolygon)
    return; // corners are added by clicks; the polygon stays open
  if ((pos - gesture_.pressPos).manhattanLength() >= kDragThreshold)
    gesture_.moved = true;
  const QPoint pixel = NearestImagePixel(pos);
  gesture_.corner = pixel;
  if (interaction_ == MouseInteraction::SelectLasso && gesture_.points.last() != pixel)
    gesture_.points << pixel;
  FinishShape(event.modifiers());
}

// With the polygon tool, a double click starts the shape if none is under way; otherwise it adds
// the clicked pixel and finishes. FinishShape then ignores a shape of fewer than three points.
void ImageEnView::ToolDoubleClick(QMouseEvent &event) {
  const QPoint pixel = NearestImagePixel(event.position().toPoint());
  if (!gesture_.active) {
    ToolPress(event);
    return;
  }
  if (gesture_.points.last() != pixel)
    gesture_.points << pixel;
  FinishShape(event.modifiers());
}

void ImageEnView::CancelShape() {
  // Repaints only when a gesture was under way, so the preview disappears.
  if (!gesture_.active)
    return;
  gesture_ = Gesture();
  viewport()->update();
}

QRect ImageEnView::DraggedRect(QPoint anchor, QPoint corner, Qt::KeyboardModifiers modifiers) const {
  // The ellipse tool draws a circle whenever the forced circle is on; Alt squares the rectangle of
  // any tool.
  const bool square = modifiers.testFlag(Qt::AltModifier) ||
                      (interaction_ == MouseInteraction::SelectEllipse && forceCircle_);
  return Selection::DragRect(anchor, corner, square);
}

void ImageEnView::FinishShape(Qt::KeyboardModifiers modifiers) {
  // The gesture is copied and reset before anything else, so that the view shows no gesture to
  // slots of the signals sent below.
  const Gesture gesture = gesture_;
  gesture_ = Gesture();
  viewport()->update();
  const MouseInteraction tool = interaction_;
  // SelectionChanging comes first, so the window may switch auto-shrink off; a click, or
  // auto-shrink still on, leaves the zoom alone.
  if (tool == MouseInteraction::SelectZoom) {
    Q_EMIT SelectionChanging();
    if (!gesture.moved || autoShrink_)
      return;
    const QRect rect = DraggedRect(gesture.anchor, gesture.corner, Qt::NoModifier);
    // The rectangle's Alt is ignored, and the zoom is chosen so that the dragged rectangle fills
    // the area.
    ApplyZoom(ClampZoom(FitZoom(rect.size(), FitArea())));
    // The dragged rectangle's centre comes to the view's centre.
    const QPointF centre = ViewportPointOf(QRectF(rect).center());
    // The distance from the rectangle's centre to the view's centre; SetScrollPosition keeps the
    // result in range, so near the picture's edge the rectangle stops short of the centre.
    const QPointF shift = centre - QPointF(viewport()->width(), viewport()->height()) / 2.0;
    SetScrollPosition(ScrollPosition() + shift.toPoint());
    return;
  }

  const bool add = gesture.add;
  // Shift with a selection draws onto the current one; otherwise the shape starts from an empty
  // selection of the picture's size.
  Selection result = add && HasSelection() ? selection_ : Selection(image_.size());
  bool shaped = false;
  switch (tool) {
  case MouseInteraction::SelectRectangle:
  case MouseInteraction::SelectEllipse:
    // A rectangle or oval needs a drag; a click leaves shaped false.
    if (gesture.moved) {
      const QRect rect = DraggedRect(gesture.anchor, gesture.corner, modifiers);
      if (tool == MouseInteraction::SelectRectangle)
        result.SelectRectangle(rect, add);
      else
        result.SelectEllipse(rect, add);
      shaped = true;
    }
    break;
  case MouseInteraction::SelectPolygon:
  case MouseInteraction::SelectLasso:
    // A polygon or lasso needs three points and movement.
    if (gesture.points.size() >= 3 && gesture.moved) {
      result.SelectPolygon(gesture.points, add);
      shaped = true;
    }
    break;
  default:
    // Other tools leave the selection alone and send no SelectionCompleted.
    return;
  }
  // A click without a shape drops the selection, unless Shift keeps it.
  if (shaped || !add)
    ApplySelection(shaped ? result : Selection());
  // Sent even when a Shift click left the selection as it was.
  Q_EMIT SelectionCompleted(tool);
}

void ImageEnView::ZoomAround(double percent, QPoint viewportPos) {
  if (!HasImage())
    return;
  const QRect before = ImageRect();
  // The pointer's position in picture coordinates, fractional. For a picture 100 wide at 200 %
  // with left 0, pointer x 50 gives 25.
  const QPointF imagePoint(double(viewportPos.x() - before.left()) * image_.width() / before.width(),
                           double(viewportPos.y() - before.top()) * image_.height() / before.height());
  ApplyZoom(ClampZoom(percent));
  // The picture point under the pointer stays under it where the scroll
  // range allows.
  const QPointF now = ViewportPointOf(imagePoint);
  // After the zoom, point 25 lies at x 100 at 400 %. Scrolling by 100 - 50 = 50 brings it back
  // under the pointer at 50.
  SetScrollPosition(ScrollPosition() + (now - QPointF(viewportPos)).toPoint());
}

// ----------------------------------------------------------------- painting

QPolygonF ImageEnView::DraggedShape(Qt::KeyboardModifiers modifiers) const {
  // The preview in picture coordinates; PaintSelection maps it to the viewport.
  switch (interaction_) {
  case MouseInteraction::SelectRectangle:
  case MouseInteraction::SelectZoom: {
    const QRectF rect(DraggedRect(gesture_.anchor, gesture_.corner, modifiers));
    return QPolygonF(QRectF(rect.topLeft(), rect.size()));
  }
  case MouseInteraction::SelectEllipse: {
    QPainterPath path;
    const QRect rect = DraggedRect(gesture_.anchor, gesture_.corner, modifiers);
    // The oval is flattened into a polygon so that it maps and draws like the other shapes.
    path.addEllipse(QRectF(rect.left(), rect.top(), rect.width(), rect.height()));
    return path.toFillPolygon();
  }
  case MouseInteraction::SelectPolygon:
  case MouseInteraction::SelectLasso: {
    QPolygonF polygon;
    // Path points sit at pixel centres.
    for (const QPoint &point : gesture_.points)
      polygon << QPointF(point) + QPointF(0.5, 0.5);
    if (interaction_ == MouseInteraction::SelectPolygon)
      polygon << QPointF(gesture_.corner) + QPointF(0.5, 0.5);
    return polygon;
  }
  default:
    return {};
  }
}

void ImageEnView::PaintSelection(QPainter &painter) const {
  if (!HasImage() || (outline_.isEmpty() && !gesture_.active))
    return;
  const QRect rect = ImageRect();
  // Maps picture coordinates onto the viewport: a picture 400 wide shown 200 wide is scaled by 0.5
  // after moving to the picture's top left.
  QTransform toView;
  toView.translate(rect.left(), rect.top());
  toView.scale(double(rect.width()) / image_.width(), double(rect.height()) / image_.height());
  painter.save();
  // Without antialiasing the one-pixel dashed lines stay crisp.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);

  // Only the paths that reach into the viewport are mapped and drawn: a
  // wand's selection of a large photograph can have many thousands.
  const QRectF visible = toView.inverted().mapRect(QRectF(viewport()->rect())).adjusted(-1, -1, 1, 1);
  // Paths that shrink to a speck on screen are drawn as one.
  QList<QPolygonF> shapes;
  QPolygonF specks;
  for (qsizetype i = 0; i < outline_.size(); ++i) {
    if (!outlineBounds_[i].intersects(visible))
      continue;
    const QRectF onScreen = toView.mapRect(outlineBounds_[i]);
    // A path under 2 screen pixels both wide and high is drawn as a single black point at its
    // centre, all of them in one call.
    if (onScreen.width() < 2 && onScreen.height() < 2)
      specks << onScreen.center();
    else
      shapes << toView.map(outline_[i]);
  }
  DrawBlackAndWhite(painter, [&painter, &shapes] {
    for (const QPolygonF &shape : std::as_const(shapes))
      painter.drawPolyline(shape);
  });
  painter.setPen(QPen(Qt::black, 0));
  painter.drawPoints(specks);

  // Eight grips: the corners and side middles of the selection's bounds, with the centre skipped.
  // Each is a white 3 x 3 square centred on its point inside a black 5 x 5 one.
  if (HasSelection()) {
    const QRectF bounds = toView.mapRect(QRectF(selection_.BoundingRect()));
    const double xs[] = {bounds.left(), bounds.center().x(), bounds.right()};
    const double ys[] = {bounds.top(), bounds.center().y(), bounds.bottom()};
    for (double y : ys) {
      for (double x : xs) {
        if (x == xs[1] && y == ys[1])
          continue;
        const QPoint centre = QPointF(x, y).toPoint();
        const QRect grip(centre - QPoint(kGripSize / 2, kGripSize / 2), QSize(kGripSize, kGripSize));
        painter.fillRect(grip.adjusted(-1, -1, 1, 1), Qt::black);
        painter.fillRect(grip, Qt::white);
      }
    }
  }

  // The shape being drawn is shown closed, except the polygon, which stays open until finished.
  if (gesture_.active && IsShapeTool(interaction_)) {
    const QPolygonF shape = toView.map(DraggedShape(gesture_.modifiers));
    const bool closed = interaction_ != MouseInteraction::SelectPolygon;
    DrawBlackAndWhite(painter, [&painter, &shape, closed] {
      if (closed)
        painter.drawPolygon(shape);
      else
        painter.drawPolyline(shape);
    });
  }
  painter.restore();
}
