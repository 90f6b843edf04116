/*
 * Draws and drives the floating magnifier over the main image view. RenderMagnifier fills an
 * output image with the background, resamples only the part of the source that lands inside it,
 * and copies that part in row by row. The Magnifier object watches the viewport and its own window
 * through one event filter, and turns enter, leave and move events into its inside counter and
 * last pointer position. It then centres the window on the pointer and asks RenderMagnifier for a
 * new picture using the view's current scale, filter and background. Setting changes redraw only
 * while the window is visible.
 */
#include "viewer/Magnifier.h"

#include "imaging/ImageEnView.h"
#include "viewer/MagnifierView.h"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Each format chosen here stores 4 bytes per pixel, which the row copy in RenderMagnifier relies
// on.
QImage::Format MagnifierFormat(const QImage &source) {
  if (!source.hasAlphaChannel())
    return QImage::Format_RGB32;
  return source.pixelFormat().premultiplied() == QPixelFormat::Premultiplied
             ? QImage::Format_ARGB32_Premultiplied
             : QImage::Format_ARGB32;
}

// The output pixels [first, end) of one axis whose centres fall on the
// picture's [0, extent), for output pixel i at origin + (i + 0.5) / factor.
// Worked out in double precision and clamped before any conversion, since a
// far zoom puts these numbers far beyond int.
std::pair<int, int> PixelsOnPicture(double origin, double factor, int extent, int count) {
  // Example: origin -2, factor 4, extent 10, count 100 gives first = ceil(7.5) = 8 and end =
  // ceil(47.5) = 48. Pixel 8's centre is -2 + 8.5 / 4 = 0.125, on the picture. Pixel 48's centre
  // is 10.125, past it.
  const double first = std::ceil(-origin * factor - 0.5);
  const double end = std::ceil((extent - origin) * factor - 0.5);
  return {int(std::clamp(first, 0.0, double(count))), int(std::clamp(end, 0.0, double(count)))};
}

} // namespace

QImage RenderMagnifier(const QImage &source, QPointF centreInImage, double factor, QSize size,
                       ResampleFilter filter, QColor background) {
  if (size.isEmpty() || size.width() > Magnifier::kMaxSide || size.height() > Magnifier::kMaxSide)
    return {};
  // The fallback keeps every division by factor below finite.
  if (!std::isfinite(factor) || factor <= 0)
    factor = 1;
  const QImage::Format format = MagnifierFormat(source);
  QImage out(size, format);
  // Allocation can still fail for large sides, and then the result is null.
  if (out.isNull())
    return {};
  const QColor paper = background.isValid() ? background.toRgb() : QColor(Qt::black);
  out.fill(paper.rgb() | 0xff000000u); // opaque, so the same in every format

  // Example: centre x 50.5, width 200, factor 4 gives left = 50.5 - 25 = 25.5.
  const double left = centreInImage.x() - size.width() / (2.0 * factor);
  const double top = centreInImage.y() - size.height() / (2.0 * factor);
  // A null source or a non-finite edge leaves the background only.
  if (source.isNull() || !std::isfinite(left) || !std::isfinite(top))
    return out;
  const auto [x0, x1] = PixelsOnPicture(left, factor, source.width(), size.width());
  const auto [y0, y1] = PixelsOnPicture(top, factor, source.height(), size.height());
  // The pointer is so far off the picture that no output pixel centre lands on it.
  if (x0 >= x1 || y0 >= y1)
    return out;

  // Only the part on the picture is resampled, straight at its final size.
  const QRectF part(left + x0 / factor, top + y0 / factor, (x1 - x0) / factor, (y1 - y0) / factor);
  // The rectangle spans exactly output pixels x0 to x1 - 1 in picture coordinates, and the size
  // matches them. The result therefore lines up with out at (x0, y0) without further scaling.
  QImage pixels = ResampleRegion(source, part, QSize(x1 - x0, y1 - y0), filter);
  if (pixels.isNull())
    return out;
  // The conversion keeps the byte layout equal to out's before the raw copy.
  if (pixels.format() != format)
    pixels.convertTo(format);
  const std::size_t rowBytes = std::size_t(x1 - x0) * 4;
  // Resampled row y - y0 goes to row y, starting at column x0.
  for (int y = y0; y < y1; ++y)
    std::memcpy(out.scanLine(y) + std::size_t(x0) * 4, pixels.constScanLine(y - y0), rowBytes);
  return out;
}

// ------------------------------------------------------------------ Magnifier

Magnifier::Magnifier(ImageEnView &view, QObject *parent) : QObject(parent), view_(&view) {
  // Owned by the viewport, as any child widget; deleted here when the
  // magnifier goes first.
  window_ = new MagnifierView(view.viewport());
  // The window stays hidden until the pointer first moves while the magnifier is active.
  window_->hide();
  window_->resize(kDefaultSize);
  // Both widgets are filtered so that entering and leaving either one moves the inside counter.
  view.viewport()->installEventFilter(this);
  window_->installEventFilter(this);
  viewportWidget_ = view.viewport();
  windowWidget_ = window_.data();
}

// If the viewport has already destroyed the window, the QPointer is null and the delete does
// nothing.
Magnifier::~Magnifier() { delete window_.data(); }

QSize Magnifier::ClampSize(QSize size) {
  // Negative sides become 0.
  return {std::clamp(size.width(), 0, kMaxSide), std::clamp(size.height(), 0, kMaxSide)};
}

int Magnifier::ClampLevel(int level) { return std::clamp(level, kMinLevel, kMaxLevel); }

QSize Magnifier::Size() const { return window_ ? window_->size() : QSize(); }

void Magnifier::SetSize(QSize size) {
  if (!window_)
    return;
  window_->resize(ClampSize(size));
  // A hidden window is placed and drawn on the next pointer move instead.
  if (window_->isVisible()) {
    Place(lastPointer_);
    UpdateMagnifier(lastPointer_);
  }
}

void Magnifier::SetLevel(int level) {
  level_ = ClampLevel(level);
  if (window_ && window_->isVisible())
    UpdateMagnifier(lastPointer_);
}

bool Magnifier::IsFramed() const { return window_ && window_->IsFramed(); }

void Magnifier::SetFramed(bool framed) {
  if (!window_)
    return;
  window_->SetFramed(framed);
  if (window_->isVisible())
    UpdateMagnifier(lastPointer_);
}

bool Magnifier::HidesCursor() const { return window_ && window_->IsCursorHidden(); }

void Magnifier::SetHideCursor(bool hide) {
  if (window_)
    window_->SetCursorHidden(hide);
}

// Activating shows nothing by itself; the window appears on the first move.
void Magnifier::SetActive(bool on) {
  active_ = on;
  if (!on && window_)
    window_->hide();
}

// The cap of 2 is one count each for the viewport and the window.
void Magnifier::PointerEntered() { inside_ = std::min(2, inside_ + 1); }

void Magnifier::PointerLeft() {
  inside_ = std::max(0, inside_ - 1);
  // Leaving can only hide the window. Showing happens in PointerMoved.
  if (windowWidget_)
    windowWidget_->setVisible(inside_ > 0 && active_ && !(slideShowRunning && slideShowRunning()));
}

void Magnifier::PointerMoved(QPoint viewPosition) {
  // A move counts as entering, so a missed Enter event is made up for.
  inside_ = std::min(2, inside_ + 1);
  // The start value (-99, -99) lets the first real move through. Repeated positions skip the
  // redraw.
  if (!active_ || viewPosition == lastPointer_ || !window_)
    return;
  lastPointer_ = viewPosition;
  if (window_->isHidden()) {
    window_->show();
    window_->raise();
  }
  Place(viewPosition);
  UpdateMagnifier(viewPosition);
}

void Magnifier::Place(QPoint viewPosition) {
  // Example: a 250 by 250 window with the pointer at (400, 300) moves to (275, 175).
  window_->move(viewPosition.x() - window_->width() / 2, viewPosition.y() - window_->height() / 2);
}

QPointF Magnifier::ImagePointOf(QPointF viewPosition) const {
  if (!view_ || !view_->HasImage())
    return viewPosition;
  const QSize imageSize = view_->Image().size();
  // The scale comes from where the picture's corners land in the viewport. Example: a 1000-wide
  // picture drawn from x = 100 to 600 gives 0.5, so view x 350 maps to picture x 500.
  const QPointF origin = view_->ViewportPointOf(QPointF(0, 0));
  const QPointF far = view_->ViewportPointOf(QPointF(imageSize.width(), imageSize.height()));
  const double scaleX = (far.x() - origin.x()) / imageSize.width();
  const double scaleY = (far.y() - origin.y()) / imageSize.height();
  return {(viewPosition.x() - origin.x()) / scaleX, (viewPosition.y() - origin.y()) / scaleY};
}

double Magnifier::Factor() const {
  // Without an image, the zoom percentage is used. With one, the drawn width over the picture
  // width is used, which also covers fit-to-window zoom.
  double scale = view_ ? view_->Zoom() / 100.0 : 1.0;
  if (view_ && view_->HasImage())
    scale = double(view_->ImageRect().width()) / view_->Image().width();
  // Example: a 1000-wide picture drawn 500 wide at level 2 gives factor 1.
  return scale * level_;
}

void Magnifier::UpdateMagnifier(QPoint viewPosition) {
  if (!window_)
    return;
  if (!view_ || (slideShowRunning && slideShowRunning()) || !active_ || inside_ < 1) {
    window_->hide();
    return;
  }
  const QImage &image = view_->Image();
  // With the transparency display off, the colours as they are stored,
  // fully opaque, as the view shows them.
  const QImage source = image.hasAlphaChannel() && !view_->ShowAlpha()
                            ? QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                                     QImage::Format_RGB32)
                            : image;
  // The centre of the pointer's pixel, so that whole factors at 100 % give
  // whole picture pixels.
  const QPointF centre = ImagePointOf(QPointF(viewPosition) + QPointF(0.5, 0.5));
  // ClientSize excludes the border, so the picture fills the contents rect exactly.
  QImage picture = RenderMagnifier(source, centre, Factor(), window_->ClientSize(), view_->ZoomFilter(),
                                   view_->BackgroundColor());
  window_->SetPicture(picture, view_->BackgroundColor());
}

bool Magnifier::eventFilter(QObject *watched, QEvent *event) {
  // The event filter compares against the plain-widget pointers only.
  const bool overView = viewportWidget_ && watched == viewportWidget_.data();
  if (overView || (windowWidget_ && watched == windowWidget_.data())) {
    switch (event->type()) {
    case QEvent::Enter:
      PointerEntered();
      break;
    case QEvent::Leave:
      PointerLeft();
      break;
    case QEvent::MouseMove:
      // Moves over the magnifier arrive here too, passed on by Qt and
      // translated into the viewport's coordinates.
      if (overView)
        PointerMoved(static_cast<QMouseEvent *>(event)->position().toPoint());
      break;
    default:
      break;
    }
  }
  // Events are never consumed, so the view and the window still handle them.
  return QObject::eventFilter(watched, event);
}
