// Enhanced metafiles: the records are decoded here and drawn by the shared
// player; writing stores the picture as one stretched bitmap.

#include "imaging/codecs/ImageCodec.h"
#include "imaging/codecs/MetafileCommon.h"
#include "imaging/codecs/MetafileData.h"
#include "imaging/codecs/MetafileDib.h"
#include "imaging/codecs/MetafilePlayer.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using namespace Metafile;

constexpr quint32 kSignature = 0x464D4520; // " EMF"
constexpr qint64 kMinHeaderSize = 88;
// The reference device the writer names: a 96 dpi screen, whose pixel and
// millimetre sizes divide exactly.
constexpr int kWriterDeviceWidth = 1920;
// The reference device is 508 by 381 mm, which is 20 by 15 inches, so 1920/20 and 1440/15 both
// give 96 dpi. Read back through GeometryOf, these numbers give 96/25.4 units per millimetre and a
// dpi of 96.
constexpr int kWriterDeviceHeight = 1440;
constexpr int kWriterDeviceWidthMm = 508;
constexpr int kWriterDeviceHeightMm = 381;

// Record type numbers come from the first dword of each record, and Play switches on them. Each
// 16-bit point variant lies a fixed distance from its 32-bit form, and Play uses that distance to
// map one onto the other.
enum Record : quint32 {
  EmrHeader = 1,
  EmrPolyBezier = 2,
  EmrPolygon = 3,
  EmrPolyline = 4,
  EmrPolyBezierTo = 5,
  EmrPolylineTo = 6,
  EmrPolyPolyline = 7,
  EmrPolyPolygon = 8,
  EmrSetWindowExtEx = 9,
  EmrSetWindowOrgEx = 10,
  EmrSetViewportExtEx = 11,
  EmrSetViewportOrgEx = 12,
  EmrEof = 14,
  EmrSetPixelV = 15,
  EmrSetMapMode = 17,
  EmrSetBkMode = 18,
  EmrSetPolyFillMode = 19,
  EmrSetTextAlign = 22,
  EmrSetTextColor = 24,
  EmrSetBkColor = 25,
  EmrOffsetClipRgn = 26,
  EmrMoveToEx = 27,
  EmrExcludeClipRect = 29,
  EmrIntersectClipRect = 30,
  EmrScaleViewportExtEx = 31,
  EmrScaleWindowExtEx = 32,
  EmrSaveDc = 33,
  EmrRestoreDc = 34,
  EmrSetWorldTransform = 35,
  EmrModifyWorldTransform = 36,
  EmrSelectObject = 37,
  EmrCreatePen = 38,
  EmrCreateBrushIndirect = 39,
  EmrDeleteObject = 40,
  EmrAngleArc = 41,
  EmrEllipse = 42,
  EmrRectangle = 43,
  EmrRoundRect = 44,
  EmrArc = 45,
  EmrChord = 46,
  EmrPie = 47,
  EmrCreatePalette = 49,
  EmrLineTo = 54,
  EmrArcTo = 55,
  EmrPolyDraw = 56,
  EmrSetArcDirection = 57,
  EmrSetMiterLimit = 58,
  EmrBeginPath = 59,
  EmrEndPath = 60,
  EmrCloseFigure = 61,
  EmrFillPath = 62,
  EmrStrokeAndFillPath = 63,
  EmrStrokePath = 64,
  EmrSelectClipPath = 67,
  EmrAbortPath = 68,
  EmrGdiComment = 70,
  EmrFillRgn = 71,
  EmrPaintRgn = 74,
  EmrExtSelectClipRgn = 75,
  EmrBitBlt = 76,
  EmrStretchBlt = 77,
  EmrStretchDiBits = 81,
  EmrExtCreateFontIndirectW = 82,
  EmrExtTextOutA = 83,
  EmrExtTextOutW = 84,
  EmrPolyBezier16 = 85,
  EmrPolygon16 = 86,
  EmrPolyline16 = 87,
  EmrPolyBezierTo16 = 88,
  EmrPolylineTo16 = 89,
  EmrPolyPolyline16 = 90,
  EmrPolyPolygon16 = 91,
  EmrPolyDraw16 = 92,
  EmrCreateMonoBrush = 93,
  EmrCreateDibPatternBrushPt = 94,
  EmrExtCreatePen = 95,
  EmrCreateColorSpace = 99,
  EmrCreateColorSpaceW = 122,
  EmrAlphaBlend = 114,
  EmrTransparentBlt = 116,
};

// kSrcCopy is the plain-copy raster operation. Alpha blends and transparent blits are drawn with
// it once their alpha is settled, and the writer stores it in its single bitmap record.
constexpr quint32 kSrcCopy = 0x00CC0020;
// Play looks for kEmfPlusSignature at offset 12 of a comment record; together with kEmfPlusHeader
// at offset 16 it marks a comment that opens an embedded record stream.
constexpr quint32 kEmfPlusSignature = 0x2B464D45; // "EMF+"
constexpr quint16 kEmfPlusHeader = 0x4001;

struct Header {
  // The header record's own length, which is also where Read starts looking for the first drawing
  // record.
  qint64 size = 0;
  // Left, top, right and bottom of what was drawn, in device pixels and inclusive. GeometryOf uses
  // them only when the frame is empty or inverted.
  qint32 bounds[4] = {};
  qint32 frame[4] = {}; // hundredths of a millimetre
  // The whole file length the header claims. Read trusts it as the end of the records only when it
  // lies between size and the real data length.
  quint32 bytes = 0;
  // Read passes this to the player to size its object table.
  int handles = 0;
  // The reference device's size in pixels; divided by millimetres it gives the resolution.
  qint32 device[2] = {};
  // The reference device's size in millimetres, held as doubles so the micrometre fields can give
  // fractions.
  double millimetres[2] = {};
};

// How device units land on the picture.
struct Geometry {
  // The picture's pixel size: deviceSize rounded, at least 1 and capped at 2e9 each way.
  QSize size;
  // Device units per millimetre: the header's device pixels over millimetres, or 96/25.4 when
  // those are missing or implausible.
  QSizeF unitsPerMm;
  QPointF deviceOrigin; // device units at the picture's top-left corner
  QSizeF deviceSize;    // device units the picture spans
  // unitsPerMm times 25.4, rounded; Read reports it as the page's resolution.
  int dpiX = 96;
  int dpiY = 96;
};

// The header, or an error text. Throws Damaged for a header that contradicts
// the file.
std::optional<Header> ReadHeader(Bytes data, QString *error) {
  // Thanks to short-circuit evaluation, the reads at offsets 0 and 40 happen only once the data
  // holds a minimum header. A failed test gives an error text and nullopt rather than an
  // exception.
  if (!data.Contains(0, kMinHeaderSize) || data.U32(0) != EmrHeader || data.U32(40) != kSignature) {
    *error = Tr("The file is not an enhanced metafile.");
    return std::nullopt;
  }
  Header h;
  h.size = data.U32(4);
  // Read starts the record loop at h.size, so the size must be at least the minimum, a multiple of
  // 4, and inside the data.
  if (h.size < kMinHeaderSize || h.size % 4 || h.size > data.size())
    ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "its header has an impossible size"));
  for (int i = 0; i < 4; ++i) {
    h.bounds[i] = data.I32(8 + 4 * i);
    h.frame[i] = data.I32(24 + 4 * i);
  }
  h.bytes = data.U32(48);
  // Only 16 bits are read for the handle count.
  h.handles = data.U16(56);
  h.device[0] = data.I32(72);
  h.device[1] = data.I32(76);
  h.millimetres[0] = data.I32(80);
  h.millimetres[1] = data.I32(84);
  // Later headers carry the device size in micrometres as well, which is
  // exact where whole millimetres are not.
  if (h.size >= 108 && data.I32(100) > 0 && data.I32(104) > 0) {
    h.millimetres[0] = data.I32(100) / 1000.0;
    h.millimetres[1] = data.I32(104) / 1000.0;
  }
  return h;
}

// GeometryOf takes the resolution from device pixels over millimetres. It converts the frame,
// given in hundredths of a millimetre, into device units at that resolution, and falls back on the
// inclusive bounds. When neither gives a rectangle it returns nullopt with an error.
std::optional<Geometry> GeometryOf(const Header &h, QString *error) {
  Geometry g;
  // The default is 96 dpi, about 3.78 units per millimetre, kept when any device field is zero or
  // negative or the ratio is implausible.
  double perMmX = 96 / 25.4;
  double perMmY = 96 / 25.4;
  if (h.device[0] > 0 && h.device[1] > 0 && h.millimetres[0] > 0 && h.millimetres[1] > 0) {
    const double x = h.device[0] / h.millimetres[0];
    const double y = h.device[1] / h.millimetres[1];
    // Resolutions no device has mean the header's numbers are made up.
    if (x * 25.4 >= 10 && x * 25.4 <= 10000 && y * 25.4 >= 10 && y * 25.4 <= 10000) {
      perMmX = x;
      perMmY = y;
    }
  }
  g.unitsPerMm = QSizeF(perMmX, perMmY);
  g.dpiX = int(std::lround(perMmX * 25.4));
  g.dpiY = int(std::lround(perMmY * 25.4));
  // Working in double means subtracting extreme qint32 values cannot overflow.
  const double frameWidth = double(h.frame[2]) - h.frame[0];
  const double frameHeight = double(h.frame[3]) - h.frame[1];
  if (frameWidth > 0 && frameHeight > 0) {
    // Example: a frame of 0, 0, 50800, 38100 at 96 dpi gives origin 0,0 and a size of 508 mm ×
    // 3.78, which is 1920 by 1440 units.
    g.deviceOrigin = QPointF(h.frame[0] / 100.0 * perMmX, h.frame[1] / 100.0 * perMmY);
    g.deviceSize = QSizeF(frameWidth / 100.0 * perMmX, frameHeight / 100.0 * perMmY);
  } else if (h.bounds[2] >= h.bounds[0] && h.bounds[3] >= h.bounds[1]) {
    // Without a frame, the bounds of what was drawn (inclusive, in device
    // pixels) stand in.
    g.deviceOrigin = QPointF(h.bounds[0], h.bounds[1]);
    // The +1 is there because bounds are inclusive: bounds 0 to 99 span 100 pixels.
    g.deviceSize = QSizeF(double(h.bounds[2]) - h.bounds[0] + 1, double(h.bounds[3]) - h.bounds[1] + 1);
  } else {
    *error = Tr("The metafile does not tell the size of its picture.");
    return std::nullopt;
  }
  // The size is rounded and held at 1 or more, so a sliver frame still gives a one-pixel picture.
  // The 2e9 cap keeps the conversion to int in range.
  const double width = std::max(1.0, std::round(g.deviceSize.width()));
  const double height = std::max(1.0, std::round(g.deviceSize.height()));
  g.size = QSize(int(std::min(width, 2e9)), int(std::min(height, 2e9)));
  return g;
}

QPointF PointAt(Bytes r, qint64 offset) { return QPointF(r.I32(offset), r.I32(offset + 4)); }

QRectF RectAt(Bytes r, qint64 offset) {
  // The four values are taken as two corners, not normalized. Left 10, top 10, right 20, bottom 30
  // gives a rectangle 10 wide and 20 high.
  return QRectF(QPointF(r.I32(offset), r.I32(offset + 4)), QPointF(r.I32(offset + 8), r.I32(offset + 12)));
}

QSizeF SizeAt(Bytes r, qint64 offset) { return QSizeF(r.I32(offset), r.I32(offset + 4)); }

void CheckCount(Bytes r, qint64 offset, qint64 count, qint64 itemSize) {
  // The cap is tested before multiplying, so count*itemSize cannot overflow. A negative count, an
  // oversized count, or items running past the record all throw Damaged.
  if (count < 0 || count > kMaxPointsPerRecord || !r.Contains(offset, count * itemSize))
    ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a count runs past the end of its record"));
}

QPolygonF PointsAt(Bytes r, qint64 offset, qint64 count, bool small) {
  // small selects 16-bit coordinates (4 bytes per point) instead of 32-bit ones (8 bytes). The
  // count is checked against the record before any point is read.
  const qint64 itemSize = small ? 4 : 8;
  CheckCount(r, offset, count, itemSize);
  QPolygonF points;
  points.reserve(count);
  for (qint64 i = 0; i < count; ++i) {
    const qint64 at = offset + i * itemSize;
    points.append(small ? QPointF(r.I16(at), r.I16(at + 2)) : QPointF(r.I32(at), r.I32(at + 4)));
  }
  return points;
}

QTransform XformAt(Bytes r, qint64 offset) {
  // Six 32-bit floats, taken in QTransform's m11, m12, m21, m22, dx, dy order.
  return QTransform(r.F32(offset), r.F32(offset + 4), r.F32(offset + 8), r.F32(offset + 12),
                    r.F32(offset + 16), r.F32(offset + 20));
}

// The rectangles of a RGNDATA block.
QList<QRectF> RegionAt(Bytes r, qint64 offset, qint64 size) {
  // size is the byte length the record claims for its region; it must lie inside the record before
  // anything is read.
  if (size < 0 || !r.Contains(offset, size))
    ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a region lies outside its record"));
  QList<QRectF> rects;
  // Fewer than 32 bytes cannot hold the region header, so the result is an empty list rather than
  // an error.
  if (size < 32)
    return rects;
  const qint64 count = r.U32(offset + 8);
  // Each rectangle takes 16 bytes after the 32-byte region header. A size of 64 allows (64-32)/16
  // = 2 rectangles, so a count of 3 throws.
  if (count > (size - 32) / 16)
    ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a region holds more rectangles than its record"));
  CheckCount(r, offset + 32, count, 16);
  rects.reserve(count);
  for (qint64 i = 0; i < count; ++i)
    rects.append(RectAt(r, offset + 32 + 16 * i));
  return rects;
}

// EmfPlayback reads record fields and turns each record into calls on the shared Player, which
// keeps all drawing state. Read makes one instance and feeds it the records in file order.
// pageBytes_ holds the output page's byte size and is handed to every bitmap decoder.
class EmfPlayback {
public:
  EmfPlayback(Player &player, qint64 pageBytes) : player_(player), pageBytes_(pageBytes) {}
  void Play(quint32 type, Bytes r);

private:
  void PolyRecord(quint32 type, Bytes r, bool small);
  void PolyPolyRecord(quint32 type, Bytes r, bool small);
  void PolyDraw(Bytes r, bool small);
  void Text(Bytes r, bool wide);
  void BitmapRecord(quint32 type, Bytes r);
  void StretchDiBits(Bytes r);
  void CreateFont(Bytes r);
  void ExtCreatePen(Bytes r);
  void PatternBrush(quint32 type, Bytes r);
  Dib DibAt(Bytes r, qint64 infoOffsetAt, qint64 bitsOffsetAt, quint32 usage, DibAlpha alpha);

  Player &player_;
  qint64 pageBytes_;
};

// Every record's fields start at offset 8, after its type and size. Types not listed fall to
// default and draw nothing.
void EmfPlayback::Play(quint32 type, Bytes r) {
  Player &p = player_;
  switch (type) {
  case EmrPolyBezier:
  case EmrPolygon:
  case EmrPolyline:
  case EmrPolyBezierTo:
  case EmrPolylineTo:
    PolyRecord(type, r, false);
    break;
  case EmrPolyBezier16:
  case EmrPolygon16:
  case EmrPolyline16:
  case EmrPolyBezierTo16:
  case EmrPolylineTo16:
    // For example, EmrPolygon16 (86) minus 83 gives EmrPolygon (3). PolyRecord therefore switches
    // on the 32-bit types only, and small tells it to read 16-bit points.
    PolyRecord(type - (EmrPolyBezier16 - EmrPolyBezier), r, true);
    break;
  case EmrPolyPolyline:
  case EmrPolyPolygon:
    PolyPolyRecord(type, r, false);
    break;
  case EmrPolyPolyline16:
  case EmrPolyPolygon16:
    // The same distance, 83, maps 90 and 91 onto 7 and 8.
    PolyPolyRecord(type - (EmrPolyPolyline16 - EmrPolyPolyline), r, true);
    break;
  case EmrPolyDraw:
  case EmrPolyDraw16:
    PolyDraw(r, type == EmrPolyDraw16);
    break;
  case EmrSetWindowExtEx:
    p.SetWindowExt(SizeAt(r, 8));
    break;
  case EmrSetWindowOrgEx:
    p.SetWindowOrg(PointAt(r, 8));
    break;
  case EmrSetViewportExtEx:
    p.SetViewportExt(SizeAt(r, 8));
    break;
  case EmrSetViewportOrgEx:
    p.SetViewportOrg(PointAt(r, 8));
    break;
  case EmrScaleViewportExtEx:
    p.ScaleViewportExt(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
    break;
  case EmrScaleWindowExtEx:
    p.ScaleWindowExt(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
    break;
  case EmrSetPixelV:
    p.SetPixel(PointAt(r, 8), ColorRef(r.U32(16)));
    break;
  case EmrSetMapMode:
    p.SetMapMode(int(r.U32(8)));
    break;
  case EmrSetBkMode:
    p.SetBkMode(int(r.U32(8)));
    break;
  case EmrSetPolyFillMode:
    p.SetPolyFillMode(int(r.U32(8)));
    break;
  case EmrSetTextAlign:
    p.SetTextAlign(r.U32(8));
    break;
  case EmrSetTextColor:
    p.SetTextColor(ColorRef(r.U32(8)));
    break;
  case EmrSetBkColor:
    p.SetBkColor(ColorRef(r.U32(8)));
    break;
  case EmrOffsetClipRgn:
    p.OffsetClip(PointAt(r, 8));
    break;
  case EmrMoveToEx:
    p.MoveTo(PointAt(r, 8));
    break;
  case EmrExcludeClipRect:
    p.ExcludeClipRect(RectAt(r, 8));
    break;
  case EmrIntersectClipRect:
    p.IntersectClipRect(RectAt(r, 8));
    break;
  case EmrSaveDc:
    p.SaveDc();
    break;
  case EmrRestoreDc:
    p.RestoreDc(r.I32(8));
    break;
  case EmrSetWorldTransform:
    p.SetWorldTransform(XformAt(r, 8));
    break;
  case EmrModifyWorldTransform:
    // The mode sits at offset 32, after the 24-byte transform that starts at offset 8.
    p.ModifyWorldTransform(XformAt(r, 8), int(r.U32(32)));
    break;
  case EmrSelectObject:
    p.SelectObject(r.U32(8));
    break;
  case EmrDeleteObject:
    p.DeleteObject(r.U32(8));
    break;
  case EmrCreatePen:
    // Handle at 8, style at 12, pen width at 16 and colour at 24; the dword at 20 is not read.
    p.CreateObject(r.U32(8), MakePen(r.U32(12), r.I32(16), r.U32(24)));
    break;
  case EmrCreateBrushIndirect:
    p.CreateObject(r.U32(8), MakeBrush(r.U32(12), r.U32(16), r.U32(20)));
    break;
  case EmrExtCreatePen:
    ExtCreatePen(r);
    break;
  case EmrCreateMonoBrush:
  case EmrCreateDibPatternBrushPt:
    PatternBrush(type, r);
    break;
  case EmrExtCreateFontIndirectW:
    CreateFont(r);
    break;
  case EmrCreatePalette:
  case EmrCreateColorSpace:
  case EmrCreateColorSpaceW:
    // Palettes and colour spaces draw nothing, but they still take up their handle, so a later
    // select or delete of that handle refers to this placeholder.
    p.CreateObject(r.U32(8), OtherObject{});
    break;
  case EmrAngleArc:
    // Centre point, an unsigned radius at 16, then start and sweep angles as floats.
    p.AngleArc(PointAt(r, 8), r.U32(16), r.F32(20), r.F32(24));
    break;
  case EmrEllipse:
    p.Ellipse(RectAt(r, 8));
    break;
  case EmrRectangle:
    p.Rectangle(RectAt(r, 8));
    break;
  case EmrRoundRect:
    p.RoundRect(RectAt(r, 8), SizeAt(r, 24));
    break;
  case EmrArc:
  case EmrChord:
  case EmrPie:
  case EmrArcTo: {
    const ArcKind kind = type == EmrArc     ? ArcKind::Arc
                         : type == EmrChord ? ArcKind::Chord
                         : type == EmrPie   ? ArcKind::Pie
                                            : ArcKind::ArcTo;
    p.Arc(kind, RectAt(r, 8), PointAt(r, 24), PointAt(r, 32));
    break;
  }
  case EmrLineTo:
    p.LineTo(PointAt(r, 8));
    break;
  case EmrSetArcDirection:
    p.SetArcDirection(int(r.U32(8)));
    break;
  case EmrSetMiterLimit: {
    // Written as an integer by some programs and as a float by others.
    const quint32 raw = r.U32(8);
    // Integer limits stay below 0x10000, while any float from 1.0 upwards has a bit pattern far
    // above it. So raw 10 gives 10, and a stored 10.0f is read as a float.
    p.SetMiterLimit(raw < 0x10000 ? double(raw) : double(r.F32(8)));
    break;
  }
  case EmrBeginPath:
    p.BeginPath();
    break;
  case EmrEndPath:
    p.EndPath();
    break;
  case EmrCloseFigure:
    p.CloseFigure();
    break;
  case EmrFillPath:
    p.FillPath();
    break;
  case EmrStrokeAndFillPath:
    p.StrokeAndFillPath();
    break;
  case EmrStrokePath:
    p.StrokePath();
    break;
  case EmrAbortPath:
    p.AbortPath();
    break;
  case EmrSelectClipPath:
    p.SelectClipPath(int(r.U32(8)));
    break;
  case EmrExtSelectClipRgn: {
    // A zero-size region resets the clip only in copy mode; any other mode with no region changes
    // nothing.
    const qint64 size = r.U32(8);
    const int mode = int(r.U32(12));
    if (size == 0) {
      if (mode == RgnCopy)
        p.ResetClip();
    } else {
      p.SelectClipRegion(RegionAt(r, 16, size), mode);
    }
    break;
  }
  case EmrFillRgn: {
    // The brush is looked up first, but the region is parsed whatever the lookup finds, so a
    // damaged region throws even when the handle is empty.
    const std::optional<Brush> brush = p.BrushAt(r.U32(28));
    const QList<QRectF> rects = RegionAt(r, 32, r.U32(24));
    if (brush)
      p.FillRects(rects, &*brush);
    break;
  }
  case EmrPaintRgn:
    // The region size is at 24 and the region itself at 28; no brush is passed.
    p.FillRects(RegionAt(r, 28, r.U32(24)), nullptr);
    break;
  case EmrBitBlt:
  case EmrStretchBlt:
  case EmrAlphaBlend:
  case EmrTransparentBlt:
    BitmapRecord(type, r);
    break;
  case EmrStretchDiBits:
    StretchDiBits(r);
    break;
  case EmrExtTextOutA:
  case EmrExtTextOutW:
    Text(r, type == EmrExtTextOutW);
    break;
  case EmrGdiComment:
    // Pictures made for GDI+ only leave their drawing to records this
    // reader does not play; dual ones repeat it in the records it does.
    if (r.size() >= 20 && r.U32(12) == kEmfPlusSignature && r.U16(16) == kEmfPlusHeader && !(r.U16(18) & 1))
      p.NoteSkipped();
    break;
  default:
    break; // records that draw nothing here, or that this reader leaves out
  }
}

void EmfPlayback::PolyRecord(quint32 type, Bytes r, bool small) {
  // The bounds occupy offsets 8 to 23, so the point count is at 24 and the points start at 28.
  const QPolygonF points = PointsAt(r, 28, r.U32(24), small);
  switch (type) {
  case EmrPolyBezier:
    player_.PolyBezier(points);
    break;
  case EmrPolygon:
    player_.Polygon(points);
    break;
  case EmrPolyline:
    player_.Polyline(points);
    break;
  case EmrPolyBezierTo:
    player_.PolyBezierTo(points);
    break;
  // Play sends only the five polyline and bezier types here, so default is PolylineTo.
  default:
    player_.PolylineTo(points);
    break;
  }
}

void EmfPlayback::PolyPolyRecord(quint32 type, Bytes r, bool small) {
  // Layout: polygon count at 24, total points at 28, one count per polygon from 32, then the
  // points. The counts array is checked before any of it is read.
  const qint64 polyCount = r.U32(24);
  const qint64 pointCount = r.U32(28);
  CheckCount(r, 32, polyCount, 4);
  const QPolygonF points = PointsAt(r, 32 + 4 * polyCount, pointCount, small);
  QList<QPolygonF> polys;
  polys.reserve(polyCount);
  qint64 used = 0;
  for (qint64 i = 0; i < polyCount; ++i) {
    const qint64 n = r.U32(32 + 4 * i);
    // Example: 10 points with counts 4 and 7 fails on the second polygon, since only 6 points
    // remain. Points beyond the counts' sum are ignored.
    if (n > pointCount - used)
      ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a count runs past the end of its record"));
    polys.append(points.mid(used, n));
    used += n;
  }
  // Play has already mapped the 16-bit forms, so any type other than EmrPolyPolygon is a polyline.
  if (type == EmrPolyPolygon)
    player_.PolyPolygon(polys);
  else
    player_.PolyPolyline(polys);
}

void EmfPlayback::PolyDraw(Bytes r, bool small) {
  const qint64 count = r.U32(24);
  const QPolygonF points = PointsAt(r, 28, count, small);
  // One type byte per point follows the points directly: three 32-bit points at 28 put the types
  // at 52.
  const qint64 typesAt = 28 + count * (small ? 4 : 8);
  CheckCount(r, typesAt, count, 1);
  player_.PolyDraw(points, QByteArray(reinterpret_cast<const char *>(r.Data() + typesAt), count));
}

void EmfPlayback::Text(Bytes r, bool wide) {
  constexpr quint32 kGlyphIndex = 0x0010;
  constexpr quint32 kPdy = 0x2000;
  // Record layout: reference point at 36, character count at 44, string offset at 48, options at
  // 52, clip rectangle at 56 and dx offset at 72. Offsets count from the record's start.
  const QPointF reference = PointAt(r, 36);
  const qint64 count = r.U32(44);
  const qint64 stringAt = r.U32(48);
  const quint32 options = r.U32(52);
  const QRectF rect = RectAt(r, 56);
  const qint64 dxAt = r.U32(72);
  CheckCount(r, stringAt, count, wide ? 2 : 1);
  QString string;
  if (wide) {
    string.resize(count);
    for (qint64 i = 0; i < count; ++i)
      string[i] = QChar(r.U16(stringAt + 2 * i));
  } else {
    // Narrow text is decoded with the character set the player reports for its current font.
    string = DecodeAnsiText(QByteArray(reinterpret_cast<const char *>(r.Data() + stringAt), count),
                            player_.Charset());
  }
  QList<double> dx;
  if (dxAt != 0) {
    // With kPdy each entry is a dx,dy pair of 8 bytes, and only dx is kept.
    const qint64 step = (options & kPdy) ? 8 : 4;
    CheckCount(r, dxAt, count, step);
    dx.reserve(count);
    for (qint64 i = 0; i < count; ++i)
      dx.append(r.I32(dxAt + step * i));
  }
  // Glyph indices name shapes in one font file, not characters.
  if (options & kGlyphIndex) {
    player_.NoteSkipped();
    string.clear();
  }
  while (string.endsWith(QChar(0)))
    string.chop(1);
  // Multibyte narrow text can decode to fewer characters than count. The dx list is passed only
  // when it has an entry for every character, otherwise an empty list.
  player_.TextOut(reference, string, dx.size() >= string.size() ? dx : QList<double>{}, options, rect);
}

Dib EmfPlayback::DibAt(Bytes r, qint64 infoOffsetAt, qint64 bitsOffsetAt, quint32 usage, DibAlpha alpha) {
  // infoOffsetAt and bitsOffsetAt each point at an offset/size dword pair. Both described ranges
  // must lie inside the record or Damaged is thrown.
  const qint64 infoAt = r.U32(infoOffsetAt);
  const qint64 infoSize = r.U32(infoOffsetAt + 4);
  const qint64 bitsAt = r.U32(bitsOffsetAt);
  const qint64 bitsSize = r.U32(bitsOffsetAt + 4);
  if (!r.Contains(infoAt, infoSize) || !r.Contains(bitsAt, bitsSize))
    ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a bitmap lies outside its record"));
  Dib result = DecodeDib(r.Mid(infoAt, infoSize), r.Mid(bitsAt, bitsSize), usage == 1, alpha, pageBytes_);
  // An undecodable bitmap is noted as skipped. Otherwise its pixel count is charged, e.g. 500000
  // for a 1000×500 bitmap.
  if (result.image.isNull())
    player_.NoteSkipped();
  else
    player_.ChargeWork(double(result.image.width()) * result.image.height());
  return result;
}

// The part of the bitmap the record names, and the destination shrunk to
// match where that part reaches beyond the bitmap.
QImage SourcePart(const Dib &dib, QRectF source, bool fromBottom, QRectF *dest) {
  const QImage &image = dib.image;
  // Normalizing turns a negative width or height positive, and an empty source means the whole
  // bitmap.
  source = source.normalized();
  if (source.isEmpty())
    source = QRectF(image.rect());
  // For bottom-up bitmaps, StretchDiBits counts source y from the bottom row. In a 100-row bitmap,
  // y 10 with height 20 has its bottom at 30, so its top moves to 70.
  if (fromBottom && dib.bottomUp)
    source.moveTop(image.height() - source.bottom());
  const QRectF inside = source.intersected(QRectF(image.rect()));
  if (inside.isEmpty())
    return {};
  // Example: a source 200 wide over a 100-pixel bitmap drawn 400 wide gives sx = 2. The inside
  // part is 100 wide, so dest shrinks to 200 at the same x.
  const double sx = dest->width() / source.width();
  const double sy = dest->height() / source.height();
  *dest = QRectF(dest->x() + (inside.x() - source.x()) * sx, dest->y() + (inside.y() - source.y()) * sy,
                 inside.width() * sx, inside.height() * sy);
  // toAlignedRect rounds outward to whole pixels; when that covers the whole bitmap, no copy is
  // made.
  const QRect whole = inside.toAlignedRect();
  return whole == image.rect() ? image : image.copy(whole);
}

void EmfPlayback::BitmapRecord(quint32 type, Bytes r) {
  // Shared layout: destination x, y, cx, cy at 24, raster operation at 40, source origin at 44,
  // source transform at 52, usage at 80, and offset/size pairs for header and bits at 84 and 92.
  // The stretching forms add a source size at 100.
  QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
  const quint32 rop = r.U32(40);
  const QPointF sourceOrigin = PointAt(r, 44);
  const quint32 usage = r.U32(80);
  const qint64 infoSize = r.U32(88);
  const bool stretch = type != EmrBitBlt;
  const QSizeF sourceSize = stretch ? SizeAt(r, 100) : dest.size();
  if (type == EmrBitBlt || type == EmrStretchBlt) {
    // A blit without a bitmap, or whose raster operation ignores the source, is drawn as a pattern
    // fill of the destination.
    if (infoSize == 0 || !Player::RopUsesSource(rop)) {
      player_.PatBlt(dest, rop);
      return;
    }
  } else if (infoSize == 0) {
    // An AlphaBlend or TransparentBlt without a bitmap draws nothing.
    return;
  }
  const bool blend = type == EmrAlphaBlend;
  // AlphaBlend packs its blend function where the others keep the raster
  // operation: constant alpha in the third byte, per-pixel alpha flag in the
  // fourth.
  const bool pixelAlpha = blend && ((rop >> 24) & 0x01);
  Dib bitmap = DibAt(r, 84, 92, usage, pixelAlpha ? DibAlpha::Premultiplied : DibAlpha::Opaque);
  if (bitmap.image.isNull())
    return;
  if (type == EmrTransparentBlt) {
    // TransparentBlt keeps its key colour where the others keep the raster operation. Pixels whose
    // RGB matches it, alpha ignored, become fully transparent.
    const QRgb key = ColorRef(rop).rgb();
    QImage keyed = bitmap.image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(keyed.scanLine(y));
      for (int x = 0; x < keyed.width(); ++x)
        if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
          line[x] = 0;
    }
    bitmap.image = keyed;
  }
  // The source rectangle is in the source's logical units; its transform
  // takes them to the bitmap's pixels.
  QRectF source(sourceOrigin, sourceSize);
  const QTransform sourceTransform = XformAt(r, 52);
  // The transform is applied only when it is invertible and finite; otherwise the source rectangle
  // is taken as written.
  if (std::isfinite(sourceTransform.determinant()) && sourceTransform.determinant() != 0 &&
      std::isfinite(sourceTransform.dx()) && std::isfinite(sourceTransform.dy()))
    source = sourceTransform.mapRect(source);
  const QImage part = SourcePart(bitmap, source, false, &dest);
  if (blend)
    player_.DrawBitmap(dest, part, kSrcCopy, ((rop >> 16) & 0xFF) / 255.0);
  else
    player_.DrawBitmap(dest, part, type == EmrTransparentBlt ? kSrcCopy : rop);
}

void EmfPlayback::StretchDiBits(Bytes r) {
  // Layout: destination origin at 24, source rectangle at 32, header offset/size at 48, bits pair
  // at 56, usage at 64, raster operation at 68 and destination size at 72. A header size of zero
  // at 52 means there is no bitmap.
  const QPointF destOrigin = PointAt(r, 24);
  const QRectF source(r.I32(32), r.I32(36), r.I32(40), r.I32(44));
  const quint32 usage = r.U32(64);
  const quint32 rop = r.U32(68);
  QRectF dest(destOrigin, SizeAt(r, 72));
  if (r.U32(52) == 0 || !Player::RopUsesSource(rop)) {
    player_.PatBlt(dest, rop);
    return;
  }
  const Dib bitmap = DibAt(r, 48, 56, usage, DibAlpha::Opaque);
  if (bitmap.image.isNull())
    return;
  const QImage part = SourcePart(bitmap, source, true, &dest);
  player_.DrawBitmap(dest, part, rop);
}

void EmfPlayback::CreateFont(Bytes r) {
  Font font;
  // LOGFONT fields follow the handle at 8. The width's sign is dropped, and the face name is read
  // up to 32 UTF-16 units, stopping at the first zero or the record's end.
  font.height = r.I32(12);
  font.width = std::abs(r.I32(16));
  font.escapement = r.I32(20);
  font.weight = r.I32(28);
  font.italic = r.U8(32);
  font.underline = r.U8(33);
  font.strikeOut = r.U8(34);
  font.charset = r.U8(35);
  for (qint64 i = 0; i < 32 && r.Contains(40 + 2 * i, 2); ++i) {
    const char16_t c = r.U16(40 + 2 * i);
    if (!c)
      break;
    font.face.append(QChar(c));
  }
  player_.CreateObject(r.U32(8), font);
}

void EmfPlayback::ExtCreatePen(Bytes r) {
  constexpr quint32 kGeometric = 0x00010000;
  // Style at 28, width at 32, brush style at 36 and colour at 40. Cosmetic pens get width 0
  // whatever the record holds.
  const quint32 style = r.U32(28);
  const bool geometric = (style & 0x000F0000) == kGeometric;
  Pen pen = MakePen(style, geometric ? double(r.U32(32)) : 0.0, r.U32(40));
  pen.geometric = geometric;
  if (r.U32(36) == 1) // hollow brush: nothing drawn
    pen.style = (pen.style & ~0x0Fu) | 5;
  const qint64 entries = r.U32(48);
  // Only pens whose low style bits are 7 read a dash list. Every entry must lie inside the record,
  // but at most 16 are kept.
  if ((style & 0x0F) == 7) {
    CheckCount(r, 52, entries, 4);
    for (qint64 i = 0; i < std::min<qint64>(entries, 16); ++i)
      pen.dashes.append(r.U32(52 + 4 * i));
  }
  player_.CreateObject(r.U32(8), pen);
}

void EmfPlayback::PatternBrush(quint32 type, Bytes r) {
  Brush brush;
  brush.style = Brush::Pattern;
  // For monochrome brushes the two-colour decoder is tried first. If it fails, or for DIB pattern
  // brushes, the general decoder runs with the usage at 12.
  if (type == EmrCreateMonoBrush) {
    const qint64 infoAt = r.U32(16);
    const qint64 infoSize = r.U32(20);
    const qint64 bitsAt = r.U32(24);
    const qint64 bitsSize = r.U32(28);
    if (!r.Contains(infoAt, infoSize) || !r.Contains(bitsAt, bitsSize))
      ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a bitmap lies outside its record"));
    brush.pattern = DecodeMonochromeDib(r.Mid(infoAt, infoSize), r.Mid(bitsAt, bitsSize), pageBytes_);
    brush.monochrome = true;
  }
  if (brush.pattern.isNull()) {
    brush.monochrome = false;
    brush.pattern = DibAt(r, 16, 24, r.U32(12), DibAlpha::Opaque).image;
  }
  // A pattern that cannot be decoded becomes a solid gray brush, so the handle still holds a
  // brush.
  if (brush.pattern.isNull()) {
    brush.style = Brush::Solid;
    brush.color = Qt::gray;
  }
  player_.CreateObject(r.U32(8), brush);
}

class EmfCodec final : public ImageCodec {
public:
  ReadResult Read(const FileSnapshot &snapshot, const ReadRequest &request) const override;
  ProbeResult Probe(const QString &path, QIODevice &device) const override;
  bool CanWrite() const override { return true; }
  QString Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                const WriteRequest &request) const override;
};

ReadResult EmfCodec::Read(const FileSnapshot &snapshot, const ReadRequest &request) const {
  ReadResult result;
  const FileBytes file(snapshot, request);
  if (!file.Error().isEmpty()) {
    result.error = file.Error();
    return result;
  }
  const Bytes data = file.AllBytes();
  try {
    const std::optional<Header> header = ReadHeader(data, &result.error);
    if (!header)
      return result;
    const std::optional<Geometry> geometry = GeometryOf(*header, &result.error);
    if (!geometry)
      return result;
    const QSize size = RenderSize(geometry->size, request.scaledSize);
    result.error = ImageIO::CheckLimits(size);
    if (!result.error.isEmpty())
      return result;
    QImage page = BlankPage(size);
    if (page.isNull()) {
      result.error = Tr("Not enough memory to open the image.");
      return result;
    }

    PlayerSetup setup;
    // The device-to-page transform maps the picture rectangle onto the page. For example,
    // 1920×1440 device units onto a 960×720 page gives sx = sy = 0.5, with the origin subtracted
    // first.
    const double sx = size.width() / geometry->deviceSize.width();
    const double sy = size.height() / geometry->deviceSize.height();
    setup.deviceToPage =
        QTransform(sx, 0, 0, sy, -geometry->deviceOrigin.x() * sx, -geometry->deviceOrigin.y() * sy);
    setup.deviceUnitsPerMm = geometry->unitsPerMm;
    if (header->device[0] > 0 && header->device[1] > 0)
      setup.deviceMillimetres = QSizeF(header->device[0] / geometry->unitsPerMm.width(),
                                       header->device[1] / geometry->unitsPerMm.height());
    setup.drawText = TextDrawable();

    // The header's byte count ends the records when it is believable.
    const qint64 end =
        header->bytes >= header->size && header->bytes <= data.size() ? qint64(header->bytes) : data.size();
    ProgressReporter progress(request, end);
    bool sawEnd = false;
    bool tooMany = false;
    bool tooComplex = false;
    bool skipped = false;
    {
      Player player(page, setup);
      player.SetTableSize(header->handles);
      EmfPlayback playback(player, qint64(page.sizeInBytes()));
      // Records start right after the header record.
      qint64 pos = header->size;
      // Starting at 1 counts the header record, so kMaxRecords includes it.
      qint64 count = 1;
      while (pos < end) {
        if (end - pos < 8)
          ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "its last record is cut short"));
        const quint32 type = data.U32(pos);
        const qint64 recordSize = data.U32(pos + 4);
        // Every record holds at least its type and size and keeps a 4-byte multiple.
        if (recordSize < 8 || recordSize % 4)
          ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a record has an impossible size"));
        if (recordSize > end - pos)
          ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a record runs past the end of the file"));
        // EOF stops the loop before Play; sawEnd feeds PlaybackWarning.
        if (type == EmrEof) {
          sawEnd = true;
          break;
        }
        if (++count > kMaxRecords) {
          tooMany = true;
          break;
        }
        playback.Play(type, data.Mid(pos, recordSize));
        // The work budget is checked after every record; a spent one keeps what was drawn and
        // reports tooComplex.
        if (player.Exhausted()) {
          tooComplex = true;
          break;
        }
        pos += recordSize;
        // When progress.At returns false, playback stops, and the partly drawn page is still
        // returned.
        if (!progress.At(pos))
          break;
      }
      skipped = player.SkippedSomething();
    }

    ImagePage out;
    out.image = page;
    out.params.fileType = ImageFileType::Emf;
    out.params.pageCount = 1;
    out.params.originalSize = geometry->size;
    out.params.dpiX = geometry->dpiX;
    out.params.dpiY = geometry->dpiY;
    out.params.bitsPerPixel = 24;
    out.params.hasAlpha = false;
    result.pages.append(out);
    result.warning = PlaybackWarning(tooMany, tooComplex, sawEnd, skipped);
  } catch (const Damaged &damaged) {
    result.pages.clear();
    result.warning.clear();
    result.error = DamagedMessage(damaged);
  }
  return result;
}

ProbeResult EmfCodec::Probe(const QString &path, QIODevice &device) const {
  Q_UNUSED(path);
  // Probe reads only the header and geometry; no record is played.
  ProbeResult result;
  const FileBytes file(device);
  if (!file.Error().isEmpty()) {
    result.error = file.Error();
    return result;
  }
  try {
    const std::optional<Header> header = ReadHeader(file.AllBytes(), &result.error);
    if (!header)
      return result;
    const std::optional<Geometry> geometry = GeometryOf(*header, &result.error);
    if (!geometry)
      return result;
    result.fileType = ImageFileType::Emf;
    result.size = geometry->size;
    result.pageCount = 1;
  } catch (const Damaged &damaged) {
    result.error = DamagedMessage(damaged);
  }
  return result;
}

QString EmfCodec::Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                        const WriteRequest &request) const {
  // .wmf output is handed to the WMF codec. Otherwise only the first page is written, as a header
  // record, one StretchDiBits record and an EOF record.
  if (extension == QLatin1String(".wmf"))
    return MakeWmfCodec()->Write(out, extension, pages, request);
  const QImage &image = pages.first().image;
  const qint64 width = image.width();
  const qint64 height = image.height();
  const QByteArray dib = EncodeDib24(image);
  constexpr qint64 kHeaderSize = 108;
  constexpr qint64 kStretchSize = 80;
  constexpr qint64 kEofSize = 20;
  const qint64 recordSize = kStretchSize + dib.size();
  const qint64 total = kHeaderSize + recordSize + kEofSize;
  // The header's file-size field is 32 bits, so any larger total is refused before any writing.
  if (total > 0xFFFFFFFFLL)
    return Tr("The picture is too large for an enhanced metafile.");

  QByteArray bytes;
  bytes.reserve(total);
  ByteWriter w(bytes);
  // Header.
  w.U32(EmrHeader);
  w.U32(kHeaderSize);
  for (qint64 v : {qint64(0), qint64(0), width - 1, height - 1}) // bounds, inclusive device pixels
    w.I32(qint32(v));
  // The frame is in hundredths of a millimetre at 96 dpi: 1920 px gives 1920 × 2540/96 = 50800,
  // which is 508 mm.
  const qint64 frameRight = std::llround(width * 2540.0 / 96);
  const qint64 frameBottom = std::llround(height * 2540.0 / 96);
  for (qint64 v : {qint64(0), qint64(0), frameRight, frameBottom}) // frame, 0.01 mm
    w.I32(qint32(std::min<qint64>(v, INT_MAX)));
  w.U32(kSignature);
  w.U32(0x00010000); // version
  w.U32(quint32(total));
  w.U32(3); // records
  w.U16(1); // handles: the reserved slot 0 only
  w.U16(0); // reserved
  w.U32(0); // description length
  w.U32(0); // description offset
  w.U32(0); // palette entries
  w.I32(kWriterDeviceWidth);
  w.I32(kWriterDeviceHeight);
  w.I32(kWriterDeviceWidthMm);
  w.I32(kWriterDeviceHeightMm);
  w.U32(0); // pixel format size
  w.U32(0); // pixel format offset
  w.U32(0); // not OpenGL
  // These are the micrometre fields ReadHeader reads at 100 and 104, since kHeaderSize is 108.
  w.I32(kWriterDeviceWidthMm * 1000);
  w.I32(kWriterDeviceHeightMm * 1000);
  // The bitmap.
  w.U32(EmrStretchDiBits);
  w.U32(quint32(recordSize));
  for (qint64 v : {qint64(0), qint64(0), width - 1, height - 1})
    w.I32(qint32(v));
  w.I32(0); // destination x, y
  w.I32(0);
  w.I32(0); // source x, y, width, height
  w.I32(0);
  w.I32(qint32(width));
  w.I32(qint32(height));
  // Offsets count from the record's start: the bitmap header directly follows the 80-byte fixed
  // part, and the rows follow that header.
  w.U32(kStretchSize);                         // header offset
  w.U32(kDibHeaderSize);                       // header size
  w.U32(kStretchSize + kDibHeaderSize);        // rows offset
  w.U32(quint32(dib.size() - kDibHeaderSize)); // rows size
  w.U32(0);                                    // colours are RGB values
  w.U32(kSrcCopy);
  // The destination size equals the image size, so the bitmap is drawn unstretched.
  w.I32(qint32(width));
  w.I32(qint32(height));
  w.Bytes(dib);
  // End.
  w.U32(EmrEof);
  w.U32(kEofSize);
  // The EOF record has no palette entries; its palette offset of 16 and its last dword, which
  // repeats the record size of 20, complete it.
  w.U32(0);  // palette entries
  w.U32(16); // palette offset
  w.U32(kEofSize);

  // A short write returns the device's error text; an empty string means success.
  if (out.write(bytes) != bytes.size())
    return out.errorString();
  return {};
}

} // namespace

std::unique_ptr<ImageCodec> MakeEmfCodec() { return std::make_unique<EmfCodec>(); }
