#include "imaging/ImageEnView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

// Tiles of the zoomed picture. Small enough that a scroll step renders
// little more than the strip it uncovers, large enough that a whole view is a
// few dozen of them.
constexpr int kTileSide = 128;
// The cache holds at least this, and otherwise a few views' worth of tiles.
constexpr qint64 kMinTileBudgetBytes = 16 * 1024 * 1024;
constexpr int kViewsOfTiles = 3;
// A printout is resampled at the device's resolution up to this many pixels
// and stretched by the painter beyond.
constexpr qint64 kMaxRenderPixels = 64 * 1024 * 1024;
// Far beyond any picture the readers accept at the largest zoom, and far
// below the scroll bars' integer range.
constexpr qint64 kMaxDisplaySide = qint64(1) << 30;

constexpr int kPatternPeriod = 8;
constexpr int kBevelWidth = 3;
constexpr int kShadowOffset = 5;
constexpr int kShadowSoftness = 4;
constexpr int kScrollSingleStep = 20;

quint64 TileKey(int column, int row) { return (quint64(quint32(column)) << 32) | quint32(row); }

int Luma(const QColor &color) {
  return (299 * color.red() + 587 * color.green() + 114 * color.blue()) / 1000;
}

QColor Mix(const QColor &from, const QColor &to, double amount) {
  const auto channel = [amount](int a, int b) { return int(std::lround(a + (b - a) * amount)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                channel(from.blue(), to.blue()));
}

// Black on light backgrounds, white on dark ones.
QColor ContrastOf(const QColor &background) { return Luma(background) >= 128 ? Qt::black : Qt::white; }

// One period of a background style's pattern, in the background colour and
// a colour halfway to its contrast; null for the styles without one.
QImage MakePattern(int style, const QColor &background) {
  const QColor contrast = ContrastOf(background);
  const QRgb base = background.rgb() | 0xff000000u;
  QRgb ink = Mix(background, contrast, 0.5).rgb() | 0xff000000u;
  int side = kPatternPeriod;
  std::function<bool(int, int)> inked;
  switch (style) {
  case ImageEnView::Horizontal:
    inked = [](int, int y) { return y == 0; };
    break;
  case ImageEnView::Vertical:
    inked = [](int x, int) { return x == 0; };
    break;
  case ImageEnView::ForwardDiagonal: // top left to bottom right
    inked = [](int x, int y) { return x == y; };
    break;
  case ImageEnView::BackwardDiagonal: // bottom left to top right
    inked = [](int x, int y) { return x + y == kPatternPeriod - 1; };
    break;
  case ImageEnView::Cross:
    inked = [](int x, int y) { return x == 0 || y == 0; };
    break;
  case ImageEnView::DiagonalCross:
    inked = [](int x, int y) { return x == y || x + y == kPatternPeriod - 1; };
    break;
  case ImageEnView::Chessboard:
    side = 2 * kPatternPeriod;
    ink = Mix(background, contrast, 0.3).rgb() | 0xff000000u;
    inked = [](int x, int y) { return (x < kPatternPeriod) != (y < kPatternPeriod); };
    break;
  case ImageEnView::Diagonals: // broad bands rising to the right
    side = 2 * kPatternPeriod;
    ink = Mix(background, contrast, 0.25).rgb() | 0xff000000u;
    inked = [](int x, int y) { return (x + y) % (2 * kPatternPeriod) < kPatternPeriod; };
    break;
  default:
    return {};
  }
  QImage pattern(side, side, QImage::Format_RGB32);
  for (int y = 0; y < side; ++y) {
    auto *line = reinterpret_cast<QRgb *>(pattern.scanLine(y));
    for (int x = 0; x < side; ++x)
      line[x] = inked(x, y) ? ink : base;
  }
  return pattern;
}

// Pixels read through an RGB32 alias of an ARGB32 picture keep their alpha
// byte, which RGB32 promises to be 0xff.
void ForceOpaque(QImage &image) {
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      line[x] |= 0xff000000u;
  }
}

double ClampZoom(double percent) { return std::clamp(percent, ImageEnView::kMinZoom, ImageEnView::kMaxZoom); }

} // namespace

ImageEnView::ImageEnView(QWidget *parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // Keys and the wheel belong to the window; a click must not take the focus
  // from the control that receives them.
  setFocusPolicy(Qt::NoFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);
  background_ = palette().color(QPalette::Button);
  horizontalScrollBar()->setSingleStep(kScrollSingleStep);
  verticalScrollBar()->setSingleStep(kScrollSingleStep);
  prefetchTimer_.setSingleShot(true);
  prefetchTimer_.setInterval(0);
  connect(&prefetchTimer_, &QTimer::timeout, this, &ImageEnView::PrefetchTiles);
}

ImageEnView::~ImageEnView() = default;

// ------------------------------------------------------------------ picture

void ImageEnView::SetImage(const QImage &image) {
  if (image.isNull()) {
    Clear();
    return;
  }
  QImage held = image;
  const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  if (held.format() != format)
    held = held.convertToFormat(format);
  if (held.isNull()) { // out of memory
    Clear();
    return;
  }
  if (held.devicePixelRatio() != 1.0)
    held.setDevicePixelRatio(1.0);

  const QSize previousSize = image_.size();
  // A selection belongs to the picture's pixels: an edit that keeps the size
  // keeps it, anything else drops it.
  if (held.size() != previousSize) {
    CancelShape();
    if (HasSelection()) {
      selection_.Clear();
      outline_.clear();
      outlineBounds_.clear();
      Q_EMIT SelectionChanged();
    }
  }
  opaqueAlias_ = QImage(); // never left pointing at a freed picture
  image_ = held;
  if (image_.hasAlphaChannel()) {
    opaqueAlias_ = QImage(image_.constBits(), image_.width(), image_.height(), image_.bytesPerLine(),
                          QImage::Format_RGB32);
  }
  InvalidateTiles();

  const double previousZoom = zoom_;
  if (autoShrink_)
    zoom_ = BestFitZoom(image_.size(), FitArea());
  UpdateScrollBars();
  if (image_.size() != previousSize) {
    const QScopedValueRollback guard(relayout_, true);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
  }
  viewport()->update();
  if (zoom_ != previousZoom)
    Q_EMIT ZoomChanged(zoom_);
  Changed();
}

void ImageEnView::Clear() {
  CancelShape();
  if (HasSelection()) {
    selection_.Clear();
    outline_.clear();
    outlineBounds_.clear();
    Q_EMIT SelectionChanged();
  }
  opaqueAlias_ = QImage();
  image_ = QImage();
  InvalidateTiles();
  UpdateScrollBars();
  viewport()->update();
  Changed();
}

// --------------------------------------------------------------------- zoom

bool ImageEnView::SetZoom(double percent) {
  if (!std::isfinite(percent) || percent <= 0)
    return false;
  ApplyZoom(ClampZoom(percent));
  return true;
}

void ImageEnView::SetZoomFilter(ResampleFilter filter) {
  if (!IsResampleFilter(int(filter)) || filter == filter_)
    return;
  filter_ = filter;
  InvalidateTiles();
  viewport()->update();
  Changed();
}

void ImageEnView::SetAutoShrink(bool on) {
  if (on == autoShrink_)
    return;
  autoShrink_ = on;
  if (autoShrink_ && HasImage())
    ApplyZoom(BestFitZoom(image_.size(), FitArea()));
  viewport()->update();
}

void ImageEnView::Fit() {
  if (HasImage())
    ApplyZoom(FitZoom(image_.size(), FitArea()));
}

void ImageEnView::BestFit() {
  if (HasImage())
    ApplyZoom(BestFitZoom(image_.size(), FitArea()));
}

void ImageEnView::FitToWidth() {
  if (!HasImage())
    return;
  const QSize area = FitArea();
  double zoom = FitToWidthZoom(image_.size(), area);
  // Taller than the view: the vertical scroll bar will take its width, and
  // filling the full width would then bring a horizontal one too.
  if (DisplaySize(image_.size(), zoom).height() > area.height() &&
      verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
    const int bar = verticalScrollBar()->sizeHint().width();
    zoom = FitToWidthZoom(image_.size(), QSize(area.width() - bar, area.height()));
  }
  ApplyZoom(zoom);
}

void ImageEnView::FitToHeight() {
  if (!HasImage())
    return;
  const QSize area = FitArea();
  double zoom = FitToHeightZoom(image_.size(), area);
  if (DisplaySize(image_.size(), zoom).width() > area.width() &&
      horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
    const int bar = horizontalScrollBar()->sizeHint().height();
    zoom = FitToHeightZoom(image_.size(), QSize(area.width(), area.height() - bar));
  }
  ApplyZoom(zoom);
}

QSize ImageEnView::FitArea() const {
  // A frame around the picture needs room of its own, or a fitted picture
  // would push it out of sight. The picture is centred, so the room is
  // kept on both sides.
  const QSize area = maximumViewportSize();
  int room = 0;
  if (style_ == BevelFrame)
    room = 2 * kBevelWidth;
  else if (style_ == ShadowFrame)
    room = 2 * (kShadowOffset + kShadowSoftness);
  return QSize(std::max(1, area.width() - room), std::max(1, area.height() - room));
}

double ImageEnView::FitZoom(QSize imageSize, QSize viewportSize) {
  if (imageSize.isEmpty() || viewportSize.isEmpty())
    return 100.0;
  return ClampZoom(100.0 * std::min(double(viewportSize.width()) / imageSize.width(),
                                    double(viewportSize.height()) / imageSize.height()));
}

double ImageEnView::BestFitZoom(QSize imageSize, QSize viewportSize) {
  return std::min(100.0, FitZoom(imageSize, viewportSize));
}

double ImageEnView::FitToWidthZoom(QSize imageSize, QSize viewportSize) {
  if (imageSize.width() <= 0 || viewportSize.width() <= 0)
    return 100.0;
  return ClampZoom(100.0 * viewportSize.width() / imageSize.width());
}

double ImageEnView::FitToHeightZoom(QSize imageSize, QSize viewportSize) {
  if (imageSize.height() <= 0 || viewportSize.height() <= 0)
    return 100.0;
  return ClampZoom(100.0 * viewportSize.height() / imageSize.height());
}

QSize ImageEnView::DisplaySize(QSize imageSize, double zoom) {
  if (imageSize.isEmpty() || !std::isfinite(zoom) || zoom <= 0)
    return {};
  const auto side = [zoom](int length) {
    return int(std::clamp<qint64>(std::llround(length * zoom / 100.0), 1, kMaxDisplaySide));
  };
  return {side(imageSize.width()), side(imageSize.height())};
}

void ImageEnView::ApplyZoom(double percent) {
  if (percent == zoom_)
    return;
  std::optional<QPointF> anchor;
  if (HasImage()) {
    // The picture point at the centre of the view stays there.
    const QSize display = CurrentDisplaySize();
    const QPointF centre = QPointF(viewport()->width(), viewport()->height()) / 2.0 - QPointF(ImageOrigin());
    anchor = QPointF(centre.x() * image_.width() / display.width(),
                     centre.y() * image_.height() / display.height());
  }
  zoom_ = percent;
  InvalidateTiles();
  const QSize view = UpdateScrollBars();
  if (anchor) {
    const QSize display = CurrentDisplaySize();
    const QScopedValueRollback guard(relayout_, true);
    horizontalScrollBar()->setValue(
        int(std::lround(anchor->x() * display.width() / image_.width() - view.width() / 2.0)));
    verticalScrollBar()->setValue(
        int(std::lround(anchor->y() * display.height() / image_.height() - view.height() / 2.0)));
  }
  viewport()->update();
  Q_EMIT ZoomChanged(zoom_);
  Changed();
}

// --------------------------------------------------------------- background

void ImageEnView::SetBackgroundColor(const QColor &color) {
  if (!color.isValid())
    return;
  const QColor opaque = color.toRgb();
  if (opaque.rgb() == background_.rgb() && background_.isValid())
    return;
  background_ = QColor(opaque.rgb());
  pattern_ = MakePattern(style_, background_);
  viewport()->update();
  Changed();
}

bool ImageEnView::SetBackgroundStyle(int style) {
  if (style < 0 || style >= kBackgroundStyleCount)
    return false;
  if (style != style_) {
    style_ = style;
    pattern_ = MakePattern(style_, background_);
    // A frame changes the room a fitted picture has.
    if (autoShrink_ && HasImage())
      ApplyZoom(BestFitZoom(image_.size(), FitArea()));
    viewport()->update();
    Changed();
  }
  return true;
}

void ImageEnView::SetShowAlpha(bool on) {
  if (on == showAlpha_)
    return;
  showAlpha_ = on;
  if (image_.hasAlphaChannel()) {
    InvalidateTiles();
    viewport()->update();
  }
  Changed();
}

// ------------------------------------------------------------------ mapping

QSize ImageEnView::CurrentDisplaySize() const { return DisplaySize(image_.size(), zoom_); }

QPoint ImageEnView::ImageOrigin() const {
  const QSize display = CurrentDisplaySize();
  const QSize view = viewport()->size();
  const int x = display.width() <= view.width() ? (view.width() - display.width()) / 2
                                                : -horizontalScrollBar()->value();
  const int y = display.height() <= view.height() ? (view.height() - display.height()) / 2
                                                  : -verticalScrollBar()->value();
  return {x, y};
}

QRect ImageEnView::ImageRect() const {
  if (!HasImage())
    return {};
  return {ImageOrigin(), CurrentDisplaySize()};
}

bool ImageEnView::IsOneToOne() const { return CurrentDisplaySize() == image_.size(); }

bool ImageEnView::ShowsTransparency() const { return showAlpha_ && image_.hasAlphaChannel(); }

std::optional<QPoint> ImageEnView::ImagePointAt(QPoint viewportPos) const {
  const QRect rect = ImageRect();
  if (!rect.contains(viewportPos))
    return std::nullopt;
  const QSize display = rect.size();
  // Whole numbers: no rounding can put a point on the wrong pixel.
  const qint64 x = qint64(viewportPos.x() - rect.left()) * image_.width() / display.width();
  const qint64 y = qint64(viewportPos.y() - rect.top()) * image_.height() / display.height();
  return QPoint(int(std::min<qint64>(x, image_.width() - 1)), int(std::min<qint64>(y, image_.height() - 1)));
}

QPointF ImageEnView::ViewportPointOf(QPointF imagePoint) const {
  if (!HasImage())
    return imagePoint;
  const QSize display = CurrentDisplaySize();
  const QPoint origin = ImageOrigin();
  return {origin.x() + imagePoint.x() * display.width() / image_.width(),
          origin.y() + imagePoint.y() * display.height() / image_.height()};
}

QPoint ImageEnView::ScrollPosition() const {
  return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void ImageEnView::SetScrollPosition(QPoint position) {
  horizontalScrollBar()->setValue(position.x());
  verticalScrollBar()->setValue(position.y());
}

// ---------------------------------------------------------- layout, events

QSize ImageEnView::UpdateScrollBars() {
  const QSize area = maximumViewportSize();
  const QSize display = CurrentDisplaySize();
  const int barWidth = verticalScrollBar()->sizeHint().width();
  const int barHeight = horizontalScrollBar()->sizeHint().height();
  // maximumViewportSize() already leaves room for bars that are always on;
  // bars that are never shown take none.
  const bool horizontalTakesRoom = horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
  const bool verticalTakesRoom = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
  bool horizontal = horizontalTakesRoom && display.width() > area.width();
  bool vertical = verticalTakesRoom && display.height() > area.height();
  if (horizontal && !vertical)
    vertical = verticalTakesRoom && display.height() > area.height() - barHeight;
  if (vertical && !horizontal)
    horizontal = horizontalTakesRoom && display.width() > area.width() - barWidth;
  const QSize view(std::max(0, area.width() - (vertical ? barWidth : 0)),
                   std::max(0, area.height() - (horizontal ? barHeight : 0)));

  const QScopedValueRollback guard(relayout_, true);
  QScrollBar *horizontalBar = horizontalScrollBar();
  QScrollBar *verticalBar = verticalScrollBar();
  horizontalBar->setRange(0, std::max(0, display.width() - view.width()));
  horizontalBar->setPageStep(std::max(1, view.width()));
  verticalBar->setRange(0, std::max(0, display.height() - view.height()));
  verticalBar->setPageStep(std::max(1, view.height()));
  // The bars would show or hide on a queued call; lay them out now, so that
  // the viewport already has its new size when this returns.
  QEvent request(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(this, &request);
  return view;
}

void ImageEnView::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  if (relayout_)
    return; // the viewport follows our own scroll bar layout
  if (autoShrink_ && HasImage()) {
    const double zoom = BestFitZoom(image_.size(), FitArea());
    if (zoom != zoom_) {
      ApplyZoom(zoom);
      return;
    }
  }
  UpdateScrollBars();
  viewport()->update();
  Changed();
}

void ImageEnView::scrollContentsBy(int dx, int dy) {
  if (relayout_)
    return; // a full repaint follows
  // What stays in view moves with the content; only the uncovered strip is
  // painted.
  lastScroll_ = QPoint(dx, dy);
  // Marks drawn over the picture do not all move with it.
  if (overlayPainter_)
    viewport()->update();
  else
    viewport()->scroll(dx, dy);
  Changed();
}

void ImageEnView::SetOverlayPainter(OverlayPainter painter) {
  overlayPainter_ = std::move(painter);
  UpdateOverlay();
}

void ImageEnView::UpdateOverlay() { viewport()->update(); }

bool ImageEnView::viewportEvent(QEvent *event) {
  if (event->type() == QEvent::Leave) {
    pointer_.reset();
    UpdatePointer();
  }
  if (mouseHook_) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      auto *mouse = static_cast<QMouseEvent *>(event);
      if (event->type() == QEvent::MouseMove) {
        pointer_ = mouse->position().toPoint();
        UpdatePointer();
      }
      if (mouseHook_(*mouse))
        return true;
      break;
    }
    default:
      break;
    }
  }
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
    if (ToolMouseEvent(*static_cast<QMouseEvent *>(event))) {
      if (event->type() == QEvent::MouseMove) {
        pointer_ = static_cast<QMouseEvent *>(event)->position().toPoint();
        UpdatePointer();
      }
      return true;
    }
    break;
  default:
    break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void ImageEnView::mouseMoveEvent(QMouseEvent *event) {
  pointer_ = event->position().toPoint();
  UpdatePointer();
  QAbstractScrollArea::mouseMoveEvent(event);
}

void ImageEnView::wheelEvent(QWheelEvent *event) { event->ignore(); }

void ImageEnView::keyPressEvent(QKeyEvent *event) { event->ignore(); }

void ImageEnView::Changed() {
  UpdatePointer();
  Q_EMIT ViewChanged();
}

void ImageEnView::UpdatePointer() {
  const std::optional<QPoint> pixel = pointer_ ? ImagePointAt(*pointer_) : std::nullopt;
  if (pixel == pointerPixel_)
    return;
  pointerPixel_ = pixel;
  if (pixel)
    Q_EMIT MouseMovedOverImage(*pixel);
  else
    Q_EMIT MouseLeftImage();
}

// ----------------------------------------------------------------- painting

void ImageEnView::paintEvent(QPaintEvent *event) {
  QPainter painter(viewport());
  PaintView(painter, event->region());
  if (overlayPainter_) {
    painter.save();
    overlayPainter_(painter);
    painter.restore();
  }
  PaintSelection(painter);
}

QImage ImageEnView::CaptureFrame() {
  const QSize size = viewport()->size();
  if (size.isEmpty())
    return {};
  QImage frame(size, QImage::Format_RGB32);
  if (frame.isNull())
    return {};
  QPainter painter(&frame);
  PaintView(painter, QRegion(frame.rect()));
  painter.end();
  return frame;
}

void ImageEnView::PaintView(QPainter &painter, const QRegion &region) {
  const QRect imageRect = ImageRect();
  PaintBackground(painter, region, imageRect);
  if (imageRect.isEmpty())
    return;
  const QRegion visible = region.intersected(imageRect);
  if (!visible.isEmpty())
    PaintImage(painter, visible, imageRect.topLeft());
}

void ImageEnView::PaintBackground(QPainter &painter, const QRegion &region, const QRect &imageRect) const {
  QRegion area = region;
  // Opaque pixels cover the background: no need to paint it beneath them.
  if (!imageRect.isEmpty() && !ShowsTransparency())
    area -= imageRect;
  if (area.isEmpty())
    return;
  if (pattern_.isNull()) {
    for (const QRect &rect : area)
      painter.fillRect(rect, background_);
  } else {
    // Anchored to the picture, so that scrolling moves the pattern with the
    // pixels already on screen.
    painter.setBrushOrigin(imageRect.isEmpty() ? QPoint() : imageRect.topLeft());
    const QBrush brush(pattern_);
    for (const QRect &rect : area)
      painter.fillRect(rect, brush);
  }
  if (!imageRect.isEmpty() && (style_ == BevelFrame || style_ == ShadowFrame))
    PaintFrame(painter, imageRect);
}

void ImageEnView::PaintFrame(QPainter &painter, const QRect &imageRect) const {
  painter.save();
  if (style_ == BevelFrame) {
    // Raised: lit from the top left.
    const QColor light = Mix(background_, Qt::white, 0.6);
    const QColor dark =
        Luma(background_) < 48 ? Mix(background_, Qt::white, 0.25) : Mix(background_, Qt::black, 0.6);
    const int left = imageRect.left();
    const int top = imageRect.top();
    const int right = imageRect.right();
    const int bottom = imageRect.bottom();
    for (int d = 1; d <= kBevelWidth; ++d) {
      const int width = imageRect.width() + 2 * d;
      const int height = imageRect.height() + 2 * d;
      painter.fillRect(QRect(left - d, top - d, width, 1), light);
      painter.fillRect(QRect(left - d, top - d, 1, height), light);
      painter.fillRect(QRect(left - d, bottom + d, width, 1), dark);
      painter.fillRect(QRect(right + d, top - d, 1, height), dark);
    }
  } else {
    // A soft shadow to the bottom right, never beneath the picture itself,
    // which may be transparent.
    const QRect shadow = imageRect.translated(kShadowOffset, kShadowOffset);
    QColor shade = Luma(background_) < 64 ? QColor(Qt::white) : QColor(Qt::black);
    shade.setAlpha(48);
    painter.setClipRegion(
        QRegion(shadow.adjusted(-kShadowSoftness, -kShadowSoftness, kShadowSoftness, kShadowSoftness)) -
            QRegion(imageRect),
        Qt::IntersectClip);
    for (int d = kShadowSoftness; d >= 0; --d)
      painter.fillRect(shadow.adjusted(-d, -d, d, d), shade);
  }
  painter.restore();
}

bool ImageEnView::PaintsDirectly() const { return image_.format() == QImage::Format_RGB32 && IsOneToOne(); }

QList<QPoint> ImageEnView::MissingTiles(const QRegion &displayRegion) const {
  const QRect bounds(QPoint(0, 0), CurrentDisplaySize());
  QList<QPoint> missing;
  QSet<quint64> seen;
  for (const QRect &rect : displayRegion) {
    const QRect display = rect & bounds;
    if (display.isEmpty())
      continue;
    for (int row = display.top() / kTileSide; row <= display.bottom() / kTileSide; ++row) {
      for (int column = display.left() / kTileSide; column <= display.right() / kTileSide; ++column) {
        const quint64 key = TileKey(column, row);
        if (!seen.contains(key) && !tiles_.contains(key))
          missing.append(QPoint(column, row));
        seen.insert(key);
      }
    }
  }
  return missing;
}

void ImageEnView::PaintImage(QPainter &painter, const QRegion &visible, const QPoint &origin) {
  if (PaintsDirectly()) {
    for (const QRect &rect : visible)
      painter.drawImage(rect.topLeft(), image_, rect.translated(-origin));
    return;
  }
  const QRegion display = visible.translated(-origin);
  const quint64 now = ++tileClock_;
  RenderTiles(MissingTiles(display));
  const QRect bounds(QPoint(0, 0), CurrentDisplaySize());
  for (const QRect &rect : display) {
    const QRect part = rect & bounds;
    if (part.isEmpty())
      continue;
    for (int row = part.top() / kTileSide; row <= part.bottom() / kTileSide; ++row) {
      for (int column = part.left() / kTileSide; column <= part.right() / kTileSide; ++column) {
        const auto found = tiles_.find(TileKey(column, row));
        if (found == tiles_.end())
          continue; // could not be rendered (memory): the background shows
        found->lastUse = now;
        const QRect tileRect(QPoint(column, row) * kTileSide, found->image.size());
        const QRect piece = part & tileRect;
        painter.drawImage(piece.topLeft() + origin, found->image, piece.translated(-tileRect.topLeft()));
      }
    }
  }
  TrimTileCache();
  // The strips next to the view are rendered while the user looks, so that
  // the next scroll step only has to move pixels.
  if (!prefetchTimer_.isActive())
    prefetchTimer_.start();
}

void ImageEnView::PrefetchTiles() {
  if (!isVisible() || !HasImage() || PaintsDirectly())
    return;
  const QRect bounds(QPoint(0, 0), CurrentDisplaySize());
  const QRect shown = QRect(-ImageOrigin(), viewport()->size()) & bounds;
  if (shown.isEmpty())
    return;
  const QRect above(shown.left(), shown.top() - kTileSide, shown.width(), kTileSide);
  const QRect below(shown.left(), shown.bottom() + 1, shown.width(), kTileSide);
  const QRect before(shown.left() - kTileSide, shown.top(), kTileSide, shown.height());
  const QRect after(shown.right() + 1, shown.top(), kTileSide, shown.height());
  // The side the view last moved towards first: content moving up means the
  // user scrolls down.
  QList<QRect> strips;
  strips << (lastScroll_.y() > 0 ? above : below) << (lastScroll_.x() > 0 ? before : after)
         << (lastScroll_.y() > 0 ? below : above) << (lastScroll_.x() > 0 ? after : before);
  for (const QRect &strip : std::as_const(strips)) {
    const QList<QPoint> missing = MissingTiles(QRegion(strip & bounds));
    if (missing.isEmpty())
      continue;
    // One strip per turn of the event loop, so that input is never kept
    // waiting for long; a strip that cannot be rendered ends the round.
    const bool rendered = RenderTiles(missing) > 0;
    TrimTileCache();
    if (rendered)
      prefetchTimer_.start();
    return;
  }
}

int ImageEnView::RenderTiles(const QList<QPoint> &missing) {
  int rendered = 0;
  if (missing.isEmpty())
    return rendered;
  // Runs of neighbouring tiles are rendered in one call, which lets the
  // resampler spread the work over the cores; rows whose runs span the
  // same columns join into one block.
  std::map<std::pair<int, int>, std::vector<int>> rowsOfRun; // (first, last column) -> rows
  QList<QPoint> sorted = missing;
  std::sort(sorted.begin(), sorted.end(),
            [](const QPoint &a, const QPoint &b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); });
  for (qsizetype i = 0; i < sorted.size();) {
    qsizetype j = i;
    while (j + 1 < sorted.size() && sorted[j + 1].y() == sorted[i].y() &&
           sorted[j + 1].x() == sorted[j].x() + 1)
      ++j;
    rowsOfRun[{sorted[i].x(), sorted[j].x()}].push_back(sorted[i].y());
    i = j + 1;
  }
  const QRect bounds(QPoint(0, 0), CurrentDisplaySize());
  for (const auto &[columns, rows] : rowsOfRun) {
    for (std::size_t i = 0; i < rows.size();) {
      std::size_t j = i;
      while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
        ++j;
      const QRect block = QRect(QPoint(columns.first * kTileSide, rows[i] * kTileSide),
                                QPoint((columns.second + 1) * kTileSide - 1, (rows[j] + 1) * kTileSide - 1)) &
                          bounds;
      const QImage pixels = RenderDisplayRect(block);
      if (!pixels.isNull()) {
        for (int row = rows[i]; row <= rows[j]; ++row) {
          for (int column = columns.first; column <= columns.second; ++column) {
            const QRect tileRect = QRect(column * kTileSide, row * kTileSide, kTileSide, kTileSide) & bounds;
            Tile tile;
            tile.image = tileRect == block ? pixels : pixels.copy(tileRect.translated(-block.topLeft()));
            if (tile.image.isNull())
              continue; // out of memory: tried again on the next paint
            // New tiles count as on screen until the next paint, so that
            // trimming keeps them.
            tile.lastUse = tileClock_;
            tileBytes_ += tile.image.sizeInBytes();
            tiles_.insert(TileKey(column, row), std::move(tile));
            ++rendered;
          }
        }
      }
      i = j + 1;
    }
  }
  return rendered;
}

QImage ImageEnView::RenderDisplayRect(const QRect &displayRect) const {
  const bool transparent = ShowsTransparency();
  const QImage &source = image_.hasAlphaChannel() && !transparent ? opaqueAlias_ : image_;
  QImage pixels;
  if (IsOneToOne()) {
    pixels = source.copy(displayRect);
    if (!transparent && image_.hasAlphaChannel())
      ForceOpaque(pixels);
  } else {
    const QSize display = CurrentDisplaySize();
    const double scaleX = double(image_.width()) / display.width();
    const double scaleY = double(image_.height()) / display.height();
    const QRectF sourceRect(displayRect.x() * scaleX, displayRect.y() * scaleY, displayRect.width() * scaleX,
                            displayRect.height() * scaleY);
    pixels = ResampleRegion(source, sourceRect, displayRect.size(), filter_);
  }
  if (transparent && !pixels.isNull())
    pixels.convertTo(QImage::Format_ARGB32_Premultiplied);
  return pixels;
}

void ImageEnView::InvalidateTiles() {
  tiles_.clear();
  tileBytes_ = 0;
}

void ImageEnView::TrimTileCache() {
  const qint64 viewBytes = qint64(viewport()->width()) * viewport()->height() * 4;
  const qint64 budget = std::max(kMinTileBudgetBytes, kViewsOfTiles * viewBytes);
  if (tileBytes_ <= budget)
    return;
  std::vector<std::pair<quint64, quint64>> byAge; // (last use, key)
  byAge.reserve(tiles_.size());
  for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it)
    byAge.emplace_back(it->lastUse, it.key());
  std::sort(byAge.begin(), byAge.end());
  for (const auto &[lastUse, key] : byAge) {
    if (tileBytes_ <= budget || lastUse == tileClock_)
      break; // what is on screen now stays
    const auto found = tiles_.find(key);
    tileBytes_ -= found->image.sizeInBytes();
    tiles_.erase(found);
  }
}

void ImageEnView::RenderTo(QPainter &painter, const QRect &target) const {
  if (!HasImage() || target.isEmpty())
    return;
  const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(target.size()), Qt::KeepAspectRatio);
  const QRectF placed(QPointF(target.left() + (target.width() - fitted.width()) / 2.0,
                              target.top() + (target.height() - fitted.height()) / 2.0),
                      fitted);
  // Resampled at the device's resolution (a printer's dots), so the filter
  // and not the painter decides how the picture is scaled.
  const QRectF device = painter.deviceTransform().mapRect(placed);
  QSizeF pixels(std::max(1.0, std::round(device.width())), std::max(1.0, std::round(device.height())));
  if (pixels.width() * pixels.height() > double(kMaxRenderPixels))
    pixels *= std::sqrt(double(kMaxRenderPixels) / (pixels.width() * pixels.height()));
  const QSize size(std::max(1, int(pixels.width())), std::max(1, int(pixels.height())));

  const bool transparent = ShowsTransparency();
  const QImage &source = image_.hasAlphaChannel() && !transparent ? opaqueAlias_ : image_;
  QImage picture;
  if (size == image_.size()) {
    picture = source;
    if (!transparent && image_.hasAlphaChannel()) {
      picture = source.copy();
      ForceOpaque(picture);
    }
  } else {
    picture = Resample(source, size, filter_);
  }
  if (picture.isNull())
    return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(placed, picture);
  painter.restore();
}
