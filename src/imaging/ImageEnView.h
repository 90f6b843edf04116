#pragma once

// The image view: one picture shown at any zoom with the chosen zoom filter,
// centred while it is smaller than the view and scrolled with the scroll
// bars otherwise, over one of the background styles.
//
// Painting costs what is visible, never the whole picture: the zoomed
// picture is cut into tiles that are resampled on first sight and kept in a
// small cache until the zoom, the filter, the picture or the transparency
// display changes, and scrolling moves what is already on screen and paints
// only the strip that comes into view. While the event loop is idle the
// tiles just beyond each edge are rendered ahead, so that the next scroll
// step usually only moves pixels. At a zoom that maps one picture pixel onto
// one screen pixel an opaque picture is painted as it stands.
//
// Keys and the mouse wheel are the window's business: the view passes them
// on and reports the pointer and its own changes through signals.

#include "imaging/Resampler.h"
#include "imaging/Selection.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QPolygon>
#include <QPolygonF>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <functional>

#include <optional>

class QPainter;
class QRegion;

class ImageEnView : public QAbstractScrollArea {
  Q_OBJECT

public:
  // The background styles, numbered as the settings store them.
  enum BackgroundStyleNumber : int {
    Solid = 0,
    Horizontal = 1,
    Vertical = 2,
    ForwardDiagonal = 3,
    BackwardDiagonal = 4,
    Cross = 5,
    DiagonalCross = 6,
    Chessboard = 7,
    Diagonals = 8,
    BevelFrame = 9,
    ShadowFrame = 10,
  };
  static constexpr int kBackgroundStyleCount = 11;

  // Zoom percentages; 100 shows one picture pixel per screen pixel.
  static constexpr double kMinZoom = 0.01;
  static constexpr double kMaxZoom = 6400.0;

  // What a drag or click with the left button does over the picture.
  enum class MouseInteraction {
    None,
    Zoom,            // a click zooms in at the pointer, a right click out
    SelectZoom,      // a dragged rectangle fills the view
    Scroll,          // a drag moves the picture
    SelectRectangle, // Alt: a square
    SelectPolygon,   // clicks add corners; a double click or the first corner closes it
    SelectEllipse,   // Alt (or the forced circle): a circle
    SelectLasso,     // a freehand path closed on release
    SelectMagicWand, // a click selects similar colours
  };
  Q_ENUM(MouseInteraction)

  explicit ImageEnView(QWidget *parent = nullptr);
  ~ImageEnView() override;

  // Shows a copy of the picture (a null one empties the view). While auto-
  // shrink is on the zoom is chosen for it; otherwise the zoom stays. A
  // picture of the same size as the one shown keeps the scroll position (an
  // edit of the same picture), any other starts at the top left.
  void SetImage(const QImage &image);
  void Clear();
  bool HasImage() const { return !image_.isNull(); }
  // The picture as held: Format_RGB32, or Format_ARGB32 when it has alpha.
  const QImage &Image() const { return image_; }

  double Zoom() const { return zoom_; }
  // Refuses zero, negative and non-finite values (returns false); others are
  // kept between kMinZoom and kMaxZoom. The point at the centre of the view
  // stays where it is.
  bool SetZoom(double percent);
  ResampleFilter ZoomFilter() const { return filter_; }
  void SetZoomFilter(ResampleFilter filter);

  // On: every picture larger than the view, and the view on every resize,
  // gets the best-fit zoom; a smaller picture is shown at 100 %. A zoom set
  // explicitly lasts until the next picture or resize.
  bool AutoShrink() const { return autoShrink_; }
  void SetAutoShrink(bool on);

  void Fit();         // the whole picture as large as the view allows
  void BestFit();     // as Fit, but never above 100 %
  void FitToWidth();  // the picture's width fills the view's
  void FitToHeight(); // the picture's height fills the view's

  // The zoom these would choose, for a picture of imageSize in a view of
  // viewportSize (the area without scroll bars). An empty size on an axis
  // the computation needs gives 100. Results lie between kMinZoom and
  // kMaxZoom. Auto-shrink uses BestFitZoom.
  static double FitZoom(QSize imageSize, QSize viewportSize);
  static double BestFitZoom(QSize imageSize, QSize viewportSize);
  static double FitToWidthZoom(QSize imageSize, QSize viewportSize);
  static double FitToHeightZoom(QSize imageSize, QSize viewportSize);
  // The picture's size on screen at a zoom: each side rounded, at least 1.
  static QSize DisplaySize(QSize imageSize, double zoom);

  QColor BackgroundColor() const { return background_; }
  void SetBackgroundColor(const QColor &color); // an invalid colour is ignored
  int BackgroundStyle() const { return style_; }
  bool SetBackgroundStyle(int style); // false for a number that is no style

  // On: transparent pixels let the background show through. Off: the alpha
  // channel is ignored and every pixel shows its colour fully opaque.
  bool ShowAlpha() const { return showAlpha_; }
  void SetShowAlpha(bool on);

  // The picture pixel under a point of the viewport; none outside the
  // picture.
  std::optional<QPoint> ImagePointAt(QPoint viewportPos) const;
  // Where a point in picture coordinates (pixel edges at whole numbers)
  // lies in the viewport.
  QPointF ViewportPointOf(QPointF imagePoint) const;
  // The picture's rectangle in viewport coordinates; empty without one.
  QRect ImageRect() const;

  QPoint ScrollPosition() const;
  void SetScrollPosition(QPoint position); // kept within the scroll ranges

  // What the view shows now, at the viewport's size (Format_RGB32); null
  // when the viewport is empty.
  QImage CaptureFrame();
  // Paints the whole picture, fitted into target with its proportions kept
  // and centred, with the zoom filter and the transparency display (for
  // printing). Draws nothing without a picture.
  void RenderTo(QPainter &painter, const QRect &target) const;

  // The cursor tools. Every selection is kept in bitmap pixels, so zooming
  // and scrolling never change what is selected; Shift adds the new shape to
  // the selection.
  MouseInteraction MouseInteract() const { return interaction_; }
  // Cancels a shape being drawn.
  void SetMouseInteraction(MouseInteraction interaction);
  // Ovals become circles as if Alt were held.
  bool ForcesCircle() const { return forceCircle_; }
  void SetForceCircle(bool on) { forceCircle_ = on; }
  int WandTolerance() const { return wandTolerance_; }
  void SetWandTolerance(int tolerance); // kept within 0..100
  WandMode WandSelectionMode() const { return wandMode_; }
  void SetWandMode(WandMode mode) { wandMode_ = mode; }

  const Selection &CurrentSelection() const { return selection_; }
  bool HasSelection() const { return !selection_.IsEmpty(); }
  // Replaces the selection; one of another size than the picture is refused.
  bool SetSelection(const Selection &selection);
  void ClearSelection();
  // No-op without a selection.
  void InvertSelection();
  // The outline as drawn: closed paths along pixel edges, in picture
  // coordinates.
  const QList<QPolygonF> &SelectionOutline() const { return outline_; }
  // The outline's grips (corners and side middles of the selection's
  // bounds), grip size 3.
  static constexpr int kGripSize = 3;

  // The picture pixel nearest to a viewport point, inside or outside the
  // picture; (0, 0) without a picture.
  QPoint NearestImagePixel(QPoint viewportPos) const;

  // Hooks for the editing tools. The mouse hook sees presses, moves,
  // releases and double clicks over the viewport first and returns true to
  // keep them; the overlay painter draws over the picture (selections, the
  // tools' marks) in viewport coordinates after every paint. Call
  // UpdateOverlay() when what it draws changed.
  using MouseHook = std::function<bool(QMouseEvent &event)>;
  using OverlayPainter = std::function<void(QPainter &painter)>;
  void SetMouseHook(MouseHook hook) { mouseHook_ = std::move(hook); }
  void SetOverlayPainter(OverlayPainter painter);
  void UpdateOverlay();

Q_SIGNALS:
  void ZoomChanged(double percent);
  // The pointer moved onto another picture pixel.
  void MouseMovedOverImage(QPoint imagePixel);
  // The pointer left the picture (onto the background or out of the view).
  void MouseLeftImage();
  // Anything the view shows changed: picture, zoom, filter, scroll position,
  // background, transparency or size.
  void ViewChanged();
  // What is selected changed (a shape finished, cleared, inverted, or a
  // picture of another size replaced it).
  void SelectionChanged();
  // A shape is being drawn, or a zoom tool is about to zoom; a zoom tool
  // gives up when auto-shrink is still on afterwards.
  void SelectionChanging();
  // A selection tool finished its gesture (with or without a selection left).
  void SelectionCompleted(ImageEnView::MouseInteraction tool);

protected:
  MouseHook mouseHook_;
  OverlayPainter overlayPainter_;

  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  struct Tile {
    QImage image;
    quint64 lastUse = 0;
  };

  QSize CurrentDisplaySize() const;
  QSize FitArea() const;
  QPoint ImageOrigin() const;
  bool IsOneToOne() const;
  bool ShowsTransparency() const;
  void ApplyZoom(double percent);
  QSize UpdateScrollBars();
  void InvalidateTiles();
  void Changed();
  void UpdatePointer();

  // The cursor tools (ImageEnViewTools.cpp).
  bool ToolMouseEvent(QMouseEvent &event);
  void ToolPress(QMouseEvent &event);
  void ToolMove(QMouseEvent &event);
  void ToolRelease(QMouseEvent &event);
  void ToolDoubleClick(QMouseEvent &event);
  void FinishShape(Qt::KeyboardModifiers modifiers);
  void CancelShape();
  void ApplySelection(Selection selection);
  void UpdateOutline();
  void ZoomAround(double percent, QPoint viewportPos);
  QPolygonF DraggedShape(Qt::KeyboardModifiers modifiers) const;
  QRect DraggedRect(QPoint anchor, QPoint corner, Qt::KeyboardModifiers modifiers) const;
  void PaintSelection(QPainter &painter) const;

  void PaintView(QPainter &painter, const QRegion &region);
  void PaintBackground(QPainter &painter, const QRegion &region, const QRect &imageRect) const;
  void PaintFrame(QPainter &painter, const QRect &imageRect) const;
  void PaintImage(QPainter &painter, const QRegion &visible, const QPoint &origin);
  bool PaintsDirectly() const;
  QList<QPoint> MissingTiles(const QRegion &displayRegion) const;
  int RenderTiles(const QList<QPoint> &missing); // how many were made
  void PrefetchTiles();
  QImage RenderDisplayRect(const QRect &displayRect) const;
  void TrimTileCache();

  QImage image_;       // RGB32, or ARGB32 with straight colours kept for the opaque display
  QImage opaqueAlias_; // image_'s pixels read as RGB32, when image_ has alpha
  QImage pattern_;     // one period of the background style; null for plain colour
  double zoom_ = 100.0;
  ResampleFilter filter_ = ResampleFilter::FastLinear;
  bool autoShrink_ = false;
  QColor background_;
  int style_ = Solid;
  bool showAlpha_ = true;

  QHash<quint64, Tile> tiles_;
  quint64 tileClock_ = 0;
  qint64 tileBytes_ = 0;
  QTimer prefetchTimer_;
  QPoint lastScroll_; // the content's last move, to render ahead of it
  // Set while the view rearranges itself, so that moving the scroll bars
  // does not shift stale pixels around.
  bool relayout_ = false;
  std::optional<QPoint> pointer_; // last pointer position over the viewport
  std::optional<QPoint> pointerPixel_;

  MouseInteraction interaction_ = MouseInteraction::None;
  bool forceCircle_ = false;
  int wandTolerance_ = 15;
  WandMode wandMode_ = WandMode::Inclusive;
  Selection selection_;
  QList<QPolygonF> outline_;
  QList<QRectF> outlineBounds_; // of each path, in picture coordinates
  // The gesture under way: picture pixels of its points, where the button
  // went down on screen, and the scroll position then.
  struct Gesture {
    bool active = false;
    Qt::MouseButton button = Qt::NoButton;
    bool add = false;
    bool moved = false;
    QPoint pressPos;
    QPoint scrollStart;
    QPoint anchor;
    QPoint corner;
    QPolygon points;
    Qt::KeyboardModifiers modifiers;
  };
  Gesture gesture_;
};
