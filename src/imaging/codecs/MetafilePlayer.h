#pragma once

// The drawing machine EMF and WMF playback share: the object table, the stack
// of saved drawing states, the mapping modes and world transform, the current
// position, path and clip region. The codecs decode records into these calls;
// the player draws with QPainter onto the page.
//
// Coordinates handed in are logical units. They go through the world
// transform (EMF only), the window-to-viewport mapping into device units, and
// the codec's device-to-page transform into pixels of the page. Paths and
// clip regions are kept in page pixels, as GDI keeps them in device units.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QString>
#include <QTransform>

#include <optional>
#include <variant>
#include <vector>

namespace Metafile {

enum MapMode {
  MmText = 1,
  MmLoMetric = 2,
  MmHiMetric = 3,
  MmLoEnglish = 4,
  MmHiEnglish = 5,
  MmTwips = 6,
  MmIsotropic = 7,
  MmAnisotropic = 8,
};

// Region combination modes, as EMF and SelectClipPath number them.
enum RegionMode { RgnAnd = 1, RgnOr = 2, RgnXor = 3, RgnDiff = 4, RgnCopy = 5 };

// Text options both formats share.
enum TextOption : quint32 { EtoOpaque = 0x0002, EtoClipped = 0x0004 };

struct Pen {
  quint32 style = 0; // line style, end cap and join bits as GDI packs them
  double width = 0;  // logical units; 0 draws one pixel wide
  // Pens made with ExtCreatePen's geometric type keep their line style at
  // any width; old-style pens wider than a pixel draw solid.
  bool geometric = false;
  QColor color = Qt::black;
  QList<double> dashes; // user style, logical units for geometric pens
  bool IsNull() const { return (style & 0x0F) == 5; }
};

struct Brush {
  enum Style { Solid, Null, Hatched, Pattern };
  Style style = Solid;
  QColor color = Qt::white;
  int hatch = 0;
  // Pattern: the tile. A monochrome tile (Indexed8 of 0 and 1) draws its
  // zeros in the text colour and its ones in the background colour.
  QImage pattern;
  bool monochrome = false;
};

struct Font {
  double height = 0;  // below 0: character height; above: cell height; 0: default
  double width = 0;   // average character width; 0: the font's own
  int escapement = 0; // tenths of a degree, counter-clockwise
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charset = 0;
  QString face;
};

// Palettes, regions and other objects that take a table slot but draw
// nothing here.
struct OtherObject {};

using Object = std::variant<OtherObject, Pen, Brush, Font>;

enum class ArcKind { Arc, Chord, Pie, ArcTo };

struct PlayerSetup {
  QTransform deviceToPage;
  // Device units per millimetre, for the metric mapping modes.
  QSizeF deviceUnitsPerMm{96 / 25.4, 96 / 25.4};
  // The state playback starts from, as an application would set it up
  // before playing the metafile.
  int mapMode = MmText;
  QPointF windowOrg;
  QPointF viewportOrg;
  QSizeF windowExt{1, 1};
  QSizeF viewportExt{1, 1};
  // The reference device's size, for the extents the metric modes imply.
  QSizeF deviceMillimetres{508, 381};
  // Whether a text string may be drawn: fonts are not usable on every thread
  // with every platform.
  bool drawText = true;
};

class Player {
public:
  Player(QImage &page, const PlayerSetup &setup);
  ~Player();
  Player(const Player &) = delete;
  Player &operator=(const Player &) = delete;

  // True once the drawing work exceeded what a picture of this size may
  // take; everything after is skipped.
  bool Exhausted() const { return exhausted_; }
  // Set when something in the file could not be shown.
  bool SkippedSomething() const { return skipped_; }
  void NoteSkipped() { skipped_ = true; }
  // Charges work that is not drawing, such as decoding a bitmap.
  void ChargeWork(double units);

  // Object table. EMF names the slot; WMF takes the lowest free one.
  void SetTableSize(int count);
  void CreateObject(quint32 index, Object object);
  void CreateObjectInFreeSlot(Object object);
  // Indices with the high bit set name stock objects.
  void SelectObject(quint32 index);
  void DeleteObject(quint32 index);
  // The brush in a slot or a stock brush; none when the index names no brush.
  std::optional<Brush> BrushAt(quint32 index) const;

  // State.
  void SaveDc();
  // relative < 0: that many levels back; > 0: the saved state of that
  // number.
  void RestoreDc(int relative);
  void SetMapMode(int mode);
  void SetWindowOrg(QPointF origin);
  void SetWindowExt(QSizeF extent);
  void SetViewportOrg(QPointF origin);
  void SetViewportExt(QSizeF extent);
  void OffsetWindowOrg(QPointF delta);
  void OffsetViewportOrg(QPointF delta);
  void ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
  void ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
  void SetWorldTransform(const QTransform &transform);
  // mode 1 identity, 2 left-multiply, 3 right-multiply, 4 set.
  void ModifyWorldTransform(const QTransform &transform, int mode);
  // The selected font's character set, which 8-bit text is stored in.
  int Charset() const { return state_.font.charset; }
  void SetTextColor(QColor color) { state_.textColor = color; }
  void SetBkColor(QColor color) { state_.bkColor = color; }
  void SetBkMode(int mode);
  void SetPolyFillMode(int mode);
  void SetTextAlign(quint32 align) { state_.textAlign = align; }
  void SetArcDirection(int direction) { state_.clockwise = direction == 2; }
  void SetMiterLimit(double limit);

  // Drawing, in logical units.
  void MoveTo(QPointF point);
  void LineTo(QPointF point);
  void Polyline(const QPolygonF &points);
  void PolylineTo(const QPolygonF &points);
  void PolyBezier(const QPolygonF &points);
  void PolyBezierTo(const QPolygonF &points);
  // types: GDI's point types (move, line, Bézier, close-figure bit).
  void PolyDraw(const QPolygonF &points, const QByteArray &types);
  void Polygon(const QPolygonF &points);
  void PolyPolygon(const QList<QPolygonF> &polygons);
  void PolyPolyline(const QList<QPolygonF> &polylines);
  void Rectangle(QRectF box);
  void RoundRect(QRectF box, QSizeF corner);
  void Ellipse(QRectF box);
  void Arc(ArcKind kind, QRectF box, QPointF start, QPointF end);
  void AngleArc(QPointF center, double radius, double startDegrees, double sweepDegrees);
  void SetPixel(QPointF point, QColor color);
  // dx: advance after each UTF-16 unit, logical units; empty for the font's.
  // rect (logical) applies with EtoOpaque / EtoClipped in options.
  void TextOut(QPointF reference, const QString &text, const QList<double> &dx, quint32 options, QRectF rect);
  // image: the source part already cut out. rop: the ternary raster
  // operation. A null image with a rop that reads no source is a pattern
  // fill.
  void DrawBitmap(QRectF dest, const QImage &image, quint32 rop, double constantAlpha = 1.0);
  void PatBlt(QRectF dest, quint32 rop);
  // rects in logical units; brush null for the selected one.
  void FillRects(const QList<QRectF> &rects, const Brush *brush);

  // Paths.
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath(int mode);

  // Clipping.
  void IntersectClipRect(QRectF box);
  void ExcludeClipRect(QRectF box);
  // rects in device units; an empty list is an empty region.
  void SelectClipRegion(const QList<QRectF> &deviceRects, int mode);
  void OffsetClip(QPointF delta);
  void ResetClip();

  // Tells whether a point uses a source bitmap, a pattern or the destination.
  static bool RopUsesSource(quint32 rop);

private:
  struct State {
    Pen pen;
    Brush brush;
    Font font;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    bool bkOpaque = true;
    Qt::FillRule fillRule = Qt::OddEvenFill;
    quint32 textAlign = 0;
    int mapMode = MmText;
    QPointF windowOrg;
    QPointF viewportOrg;
    QSizeF windowExt{1, 1};
    QSizeF viewportExt{1, 1};
    QTransform world;
    QPointF position;
    bool clockwise = false;
    double miterLimit = 10;
    bool clipped = false;
    QRegion clip; // page pixels
  };

  QTransform Transform() const;
  QTransform PageMapping() const;
  bool begin(double work);
  double PageArea(const QRectF &pageRect) const;
  void ApplyClip();
  void CombineClip(const QRegion &region, int mode);
  QRegion WholePage() const;
  QRegion RegionOf(const QPainterPath &pagePath) const;
  QRegion RegionOfLogicalRect(const QRectF &box) const;

  QPen MakePen(const QTransform &t) const;
  QBrush MakeBrush(const Brush &brush) const;
  // The path cut to (a little beyond) the page.
  QPainterPath ClipToPage(const QPainterPath &pagePath) const;
  void FillPage(const QPainterPath &pagePath, const QBrush &brush);
  double PenPixels(const QTransform &t) const;
  void FillLogical(const QPainterPath &path, const QTransform &t, const Brush &brush);
  void StrokeLogical(const QPainterPath &path, const QTransform &t);
  // Draws a shape, or adds it to the path being built.
  void Shape(const QPainterPath &path, bool closed);
  void StrokeOnly(const QPainterPath &path);
  // Continues the current figure of the path being built.
  void ExtendFigure(const QPainterPath &continuation);
  QPainterPath ArcPath(ArcKind kind, QRectF box, QPointF start, QPointF end) const;

  QImage &page_;
  QPainter painter_;
  PlayerSetup setup_;
  State state_;
  std::vector<State> saved_;
  std::vector<std::optional<Object>> objects_;
  bool inPath_ = false;
  QPainterPath path_; // page pixels
  bool figureOpen_ = false;
  bool clipDirty_ = true;
  double work_ = 0;
  double workLimit_ = 0;
  bool exhausted_ = false;
  bool skipped_ = false;
};

// Text stored in a font's character set: Windows-1252 for the Western sets,
// the matching code page where the system can convert it.
QString DecodeAnsiText(const QByteArray &bytes, int charset);

// A COLORREF (0x00BBGGRR).
inline QColor ColorRef(quint32 value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// GDI's LOGPEN / LOGBRUSH as both formats store them.
Pen MakePen(quint32 style, double width, quint32 color);
Brush MakeBrush(quint32 style, quint32 color, quint32 hatch);

} // namespace Metafile
