// Windows metafiles, with or without the placeable header: the 16-bit
// records are decoded here and drawn by the shared player; writing stores the
// picture as one stretched bitmap in a placeable file.

#include "imaging/codecs/ImageCodec.h"
#include "imaging/codecs/MetafileCommon.h"
#include "imaging/codecs/MetafileData.h"
#include "imaging/codecs/MetafileDib.h"
#include "imaging/codecs/MetafilePlayer.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using namespace Metafile;

// First 32-bit value of a placeable file. ReadLayout compares it at offset 0, and Write stores it
// as its low word and then its high word.
constexpr quint32 kPlaceableKey = 0x9AC6CDD7;
// Byte count of the placeable header. The bounding box is four 16-bit words at offsets 6 to 13 and
// the units per inch is at 14; the standard metafile header follows at byte 22.
constexpr qint64 kPlaceableSize = 22;
// The standard header's size in bytes. ReadLayout requires its size in words, 9, at offset 2, and
// Write stores that same value.
constexpr qint64 kMetaHeaderSize = 18;
// Raster operation used for plain copies: Write stores it in its StretchDIB record, and
// SetDibToDev draws with it.
constexpr quint32 kSrcCopy = 0x00CC0020;
// Written as the placeable units per inch, so one unit is one pixel. GeometryOf then reads a
// written file back at width * 96 / 96, its own pixel size.
constexpr int kWriterUnitsPerInch = 96;
// Largest signed 16-bit value. Write refuses larger images because every coordinate it writes is a
// 16-bit word.
constexpr int kMaxCoordinate = 32767;

// Function numbers found at byte 4 of each record. Play switches on them and ignores any number
// not listed. Bitmap reads the high byte as a parameter count: a record without a bitmap has
// (function >> 8) + 3 words.
enum Function : quint16 {
  MetaEof = 0x0000,
  MetaSaveDc = 0x001E,
  MetaCreatePalette = 0x00F7,
  MetaSetBkMode = 0x0102,
  MetaSetMapMode = 0x0103,
  MetaSetPolyFillMode = 0x0106,
  MetaRestoreDc = 0x0127,
  MetaSelectObject = 0x012D,
  MetaSetTextAlign = 0x012E,
  MetaDibCreatePatternBrush = 0x0142,
  MetaDeleteObject = 0x01F0,
  MetaCreatePatternBrush = 0x01F9,
  MetaSetBkColor = 0x0201,
  MetaSetTextColor = 0x0209,
  MetaSetWindowOrg = 0x020B,
  MetaSetWindowExt = 0x020C,
  MetaSetViewportOrg = 0x020D,
  MetaSetViewportExt = 0x020E,
  MetaOffsetWindowOrg = 0x020F,
  MetaOffsetViewportOrg = 0x0211,
  MetaLineTo = 0x0213,
  MetaMoveTo = 0x0214,
  MetaOffsetClipRgn = 0x0220,
  MetaCreatePenIndirect = 0x02FA,
  MetaCreateFontIndirect = 0x02FB,
  MetaCreateBrushIndirect = 0x02FC,
  MetaPolygon = 0x0324,
  MetaPolyline = 0x0325,
  MetaScaleWindowExt = 0x0410,
  MetaScaleViewportExt = 0x0412,
  MetaExcludeClipRect = 0x0415,
  MetaIntersectClipRect = 0x0416,
  MetaEllipse = 0x0418,
  MetaRectangle = 0x041B,
  MetaSetPixel = 0x041F,
  MetaTextOut = 0x0521,
  MetaPolyPolygon = 0x0538,
  MetaRoundRect = 0x061C,
  MetaPatBlt = 0x061D,
  MetaCreateRegion = 0x06FF,
  MetaArc = 0x0817,
  MetaPie = 0x081A,
  MetaChord = 0x0830,
  MetaBitBlt = 0x0922,
  MetaDibBitBlt = 0x0940,
  MetaExtTextOut = 0x0A32,
  MetaStretchBlt = 0x0B23,
  MetaDibStretchBlt = 0x0B41,
  MetaSetDibToDev = 0x0D33,
  MetaStretchDib = 0x0F43,
};

// What ReadLayout finds before the first record; GeometryOf and the record walks start from it.
struct Layout {
  bool placeable = false;
  qint16 bbox[4] = {}; // left, top, right, bottom in metafile units
  // Units per inch from the placeable header. It is 0 without one, or when the file stores 0, and
  // GeometryOf then uses 1440.
  int unitsPerInch = 0;
  // Byte offset of the first record: 18 without a placeable header, 22 + 18 = 40 with one.
  qint64 recordsAt = 0;
};

// Where the picture's logical window lies and how large it is drawn.
struct Geometry {
  // The natural pixel size. Read renders at this size unless a scaled size is requested, and
  // reports it as the original size.
  QSize size;
  QPointF windowOrg;
  QSizeF windowExt;
  // 96 when the size comes from a placeable header, otherwise left at 0.
  int dpi = 0;
};

// Returns nullopt with *error set for data that does not look like a metafile. Once the placeable
// key has matched, any further fault throws Damaged, because the file has already identified
// itself as a metafile. The standard header must have type 1 or 2 at its start and header word
// count 9 at offset 2.
std::optional<Layout> ReadLayout(Bytes data, QString *error) {
  Layout layout;
  qint64 at = 0;
  if (data.Contains(0, 4) && data.U32(0) == kPlaceableKey) {
    if (!data.Contains(0, kPlaceableSize))
      ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "its header is cut short"));
    layout.placeable = true;
    for (int i = 0; i < 4; ++i)
      layout.bbox[i] = data.I16(6 + 2 * i);
    layout.unitsPerInch = data.U16(14);
    // Without the key, the standard header is read from byte 0.
    at = kPlaceableSize;
  }
  if (!data.Contains(at, kMetaHeaderSize) || (data.U16(at) != 1 && data.U16(at) != 2) ||
      data.U16(at + 2) != 9) {
    // A placeable file whose standard header is missing or wrong is damaged; an unplaceable one
    // that fails is simply another format.
    if (layout.placeable)
      ThrowDamaged(data.Contains(at, kMetaHeaderSize)
                       ? QT_TRANSLATE_NOOP("ImageIO", "its metafile header is not valid")
                       : QT_TRANSLATE_NOOP("ImageIO", "its header is cut short"));
    *error = Tr("The file is not a Windows metafile.");
    return std::nullopt;
  }
  layout.recordsAt = at + kMetaHeaderSize;
  return layout;
}

// Walks the records, checking each one's size. visit returns false to stop.
template <typename Visit> bool WalkRecords(Bytes data, qint64 start, Visit visit, qint64 *count = nullptr) {
  // Each record starts with its size in 16-bit words as a 32-bit value, then its 16-bit function.
  // The walk returns true only on reaching the end record. It returns false when the bytes run
  // out, the record cap is passed, or visit stops it.
  qint64 pos = start;
  qint64 seen = 0;
  while (pos < data.size()) {
    // Six bytes is the least that can hold the size and the function.
    if (data.size() - pos < 6)
      ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "its last record is cut short"));
    const qint64 words = data.U32(pos);
    // Three words, the size and the function, is the smallest possible record.
    if (words < 3)
      ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a record has an impossible size"));
    // Compares against half the remaining bytes so the record must end inside the data; with 10
    // bytes left, a record of 6 words (12 bytes) is damaged.
    if (words > (data.size() - pos) / 2)
      ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a record runs past the end of the file"));
    const quint16 function = data.U16(pos + 4);
    if (function == MetaEof) {
      if (count)
        *count = seen;
      return true;
    }
    // The record that pushes seen past kMaxRecords is not visited. count then reports kMaxRecords
    // + 1, which is how Read tells that the cap was hit.
    if (++seen > kMaxRecords)
      break;
    // visit receives the whole record, including its size and function, and the offset of the next
    // record so that progress can be reported.
    if (!visit(function, data.Mid(pos, words * 2), pos + words * 2))
      break;
    pos += words * 2;
  }
  if (count)
    *count = seen;
  return false;
}

// With a placeable header and a non-zero box, the box is the window. For example, a box of
// 0,0,2880,1440 at 1440 units per inch becomes 192 x 96 pixels at 96 dpi. Otherwise the first
// window origin and the first non-zero window extent among the records define the picture.
// WalkRecords can throw Damaged from here.
std::optional<Geometry> GeometryOf(Bytes data, const Layout &layout, QString *error) {
  Geometry g;
  // The signed differences are kept in windowExt, so a box with right < left maps mirrored; the
  // pixel size uses their magnitudes.
  const double width = double(layout.bbox[2]) - layout.bbox[0];
  const double height = double(layout.bbox[3]) - layout.bbox[1];
  if (layout.placeable && width != 0 && height != 0) {
    const double inch = layout.unitsPerInch > 0 ? layout.unitsPerInch : 1440;
    g.windowOrg = QPointF(layout.bbox[0], layout.bbox[1]);
    g.windowExt = QSizeF(width, height);
    // std::max keeps a box smaller than one pixel at 1 x 1.
    g.size = QSize(std::max(1, int(std::lround(std::abs(width) * 96 / inch))),
                   std::max(1, int(std::lround(std::abs(height) * 96 / inch))));
    g.dpi = 96;
    return g;
  }
  // Without a placeable header the window the metafile sets up is the
  // picture.
  std::optional<QPointF> origin;
  std::optional<QSizeF> extent;
  WalkRecords(data, layout.recordsAt, [&](quint16 function, Bytes r, qint64) {
    // Parameters are stored last first: the y at byte 6 and the x at byte 8.
    if (function == MetaSetWindowOrg && !origin)
      origin = QPointF(r.I16(8), r.I16(6));
    else if (function == MetaSetWindowExt && !extent && r.I16(6) != 0 && r.I16(8) != 0)
      extent = QSizeF(r.I16(8), r.I16(6));
    // Stops as soon as both are found; whether the end record was reached does not matter here.
    return !(origin && extent);
  });
  // An origin alone is not enough; without an extent there is no size.
  if (!extent) {
    *error = Tr("The metafile does not tell the size of its picture.");
    return std::nullopt;
  }
  g.windowOrg = origin.value_or(QPointF());
  g.windowExt = *extent;
  // The units are the program's own. Small windows read well as pixels;
  // large ones are most often twips, and are shown at a viewable size.
  const double longest = std::max(std::abs(extent->width()), std::abs(extent->height()));
  // For example, an extent of 1000 x 800 stays 1000 x 800 pixels, while 14400 x 10800, read as
  // twips, becomes 960 x 720.
  double scale = longest <= 2048 ? 1 : 96.0 / 1440;
  if (longest * scale > 4096)
    scale = 4096 / longest;
  g.size = QSize(std::max(1, int(std::lround(std::abs(extent->width()) * scale))),
                 std::max(1, int(std::lround(std::abs(extent->height()) * scale))));
  return g;
}

// Turns each record into calls on the shared Player, which holds the drawing state and the object
// table. Every record that creates an object fills a free slot, even those that draw nothing, so
// that the indices passed to SelectObject and DeleteObject follow the file's creation order.
class WmfPlayback {
public:
  WmfPlayback(Player &player, qint64 pageBytes) : player_(player), pageBytes_(pageBytes) {}
  void Play(quint16 function, Bytes r);

private:
  // The i-th 16-bit parameter; WMF stores most of them last first.
  static qint16 Param(Bytes r, int i) { return r.I16(6 + 2 * i); }
  // Four parameters from first: first is the bottom, first + 1 the right, first + 2 the top and
  // first + 3 the left, as the file stores them last first.
  static QRectF RectParams(Bytes r, int first) {
    return QRectF(QPointF(Param(r, first + 3), Param(r, first + 2)),
                  QPointF(Param(r, first + 1), Param(r, first)));
  }
  QPolygonF Points(Bytes r, qint64 at, qint64 count);
  void Text(Bytes r);
  void ExtText(Bytes r);
  void CreateFont(Bytes r);
  void Bitmap(quint16 function, Bytes r);
  void SetDibToDev(Bytes r);
  QImage DibAt(Bytes r, qint64 at, bool paletteIndices, bool *bottomUp);
  QImage Bitmap16At(Bytes r, qint64 at);
  // Draws the part source of image (top-down pixel rows) into dest.
  void DrawPart(QRectF source, QRectF dest, const QImage &image, quint32 rop);

  Player &player_;
  // Byte size of the page image, used as the limit for each decoded bitmap.
  qint64 pageBytes_;
};

// Reads count (x, y) pairs of signed 16-bit values from byte at, four bytes per point. It throws
// Damaged if they do not fit in the record. Callers read count from a 16-bit field, so it is at
// most 65535.
QPolygonF WmfPlayback::Points(Bytes r, qint64 at, qint64 count) {
  if (count < 0 || !r.Contains(at, count * 4))
    ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a count runs past the end of its record"));
  QPolygonF result;
  result.reserve(count);
  for (qint64 i = 0; i < count; ++i)
    result.append(QPointF(r.I16(at + 4 * i), r.I16(at + 4 * i + 2)));
  return result;
}

// Points are passed as (Param 1, Param 0) because the file stores y before x.
void WmfPlayback::Play(quint16 function, Bytes r) {
  Player &p = player_;
  switch (function) {
  case MetaSaveDc:
    p.SaveDc();
    break;
  case MetaRestoreDc:
    p.RestoreDc(Param(r, 0));
    break;
  case MetaSetBkMode:
    p.SetBkMode(Param(r, 0));
    break;
  case MetaSetMapMode:
    p.SetMapMode(Param(r, 0));
    break;
  case MetaSetPolyFillMode:
    p.SetPolyFillMode(Param(r, 0));
    break;
  case MetaSetTextAlign:
    p.SetTextAlign(quint16(Param(r, 0)));
    break;
  case MetaSetBkColor:
    // The colour takes the first two parameter words as one 32-bit value.
    p.SetBkColor(ColorRef(r.U32(6)));
    break;
  case MetaSetTextColor:
    p.SetTextColor(ColorRef(r.U32(6)));
    break;
  case MetaSetWindowOrg:
    p.SetWindowOrg(QPointF(Param(r, 1), Param(r, 0)));
    break;
  case MetaSetWindowExt:
    p.SetWindowExt(QSizeF(Param(r, 1), Param(r, 0)));
    break;
  case MetaSetViewportOrg:
    p.SetViewportOrg(QPointF(Param(r, 1), Param(r, 0)));
    break;
  case MetaSetViewportExt:
    p.SetViewportExt(QSizeF(Param(r, 1), Param(r, 0)));
    break;
  case MetaOffsetWindowOrg:
    p.OffsetWindowOrg(QPointF(Param(r, 1), Param(r, 0)));
    break;
  case MetaOffsetViewportOrg:
    p.OffsetViewportOrg(QPointF(Param(r, 1), Param(r, 0)));
    break;
  case MetaScaleWindowExt:
    // Passed from the last stored parameter to the first, which reverses the file order of the two
    // ratios.
    p.ScaleWindowExt(Param(r, 3), Param(r, 2), Param(r, 1), Param(r, 0));
    break;
  case MetaScaleViewportExt:
    p.ScaleViewportExt(Param(r, 3), Param(r, 2), Param(r, 1), Param(r, 0));
    break;
  case MetaLineTo:
    p.LineTo(QPointF(Param(r, 1), Param(r, 0)));
    break;
  case MetaMoveTo:
    p.MoveTo(QPointF(Param(r, 1), Param(r, 0)));
    break;
  case MetaExcludeClipRect:
    p.ExcludeClipRect(RectParams(r, 0));
    break;
  case MetaIntersectClipRect:
    p.IntersectClipRect(RectParams(r, 0));
    break;
  case MetaOffsetClipRgn:
    p.OffsetClip(QPointF(Param(r, 1), Param(r, 0)));
    break;
  case MetaEllipse:
    p.Ellipse(RectParams(r, 0));
    break;
  case MetaRectangle:
    p.Rectangle(RectParams(r, 0));
    break;
  case MetaRoundRect:
    // The corner size is in parameters 0 and 1, height then width, and the rectangle in parameters
    // 2 to 5.
    p.RoundRect(RectParams(r, 2), QSizeF(Param(r, 1), Param(r, 0)));
    break;
  case MetaArc:
  case MetaPie:
  case MetaChord: {
    const ArcKind kind = function == MetaArc   ? ArcKind::Arc
                         : function == MetaPie ? ArcKind::Pie
                                               : ArcKind::Chord;
    // Rectangle in parameters 4 to 7, then the start point from parameters 3 and 2 and the end
    // point from 1 and 0.
    p.Arc(kind, RectParams(r, 4), QPointF(Param(r, 3), Param(r, 2)), QPointF(Param(r, 1), Param(r, 0)));
    break;
  }
  case MetaSetPixel:
    // The colour fills parameters 0 and 1, so the point is in parameters 3 and 2.
    p.SetPixel(QPointF(Param(r, 3), Param(r, 2)), ColorRef(r.U32(6)));
    break;
  case MetaPolygon:
    // The point count is read unsigned, and the points start at byte 8, right after it.
    p.Polygon(Points(r, 8, quint16(Param(r, 0))));
    break;
  case MetaPolyline:
    p.Polyline(Points(r, 8, quint16(Param(r, 0))));
    break;
  case MetaPolyPolygon: {
    // A polygon count, then one point count per polygon, then all the points in sequence. For
    // example, counts 3 and 4 sit at bytes 8 and 10; the first polygon's points are at bytes 12 to
    // 23 and the second's at 24 to 39.
    const qint64 count = quint16(Param(r, 0));
    // Only the count table is checked here; Points checks each polygon's points.
    if (!r.Contains(8, count * 2))
      ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a count runs past the end of its record"));
    QList<QPolygonF> polygons;
    qint64 at = 8 + count * 2;
    for (qint64 i = 0; i < count; ++i) {
      const qint64 n = r.U16(8 + 2 * i);
      polygons.append(Points(r, at, n));
      at += n * 4;
    }
    p.PolyPolygon(polygons);
    break;
  }
  case MetaTextOut:
    Text(r);
    break;
  case MetaExtTextOut:
    ExtText(r);
    break;
  case MetaSelectObject:
    p.SelectObject(quint16(Param(r, 0)));
    break;
  case MetaDeleteObject:
    p.DeleteObject(quint16(Param(r, 0)));
    break;
  case MetaCreatePenIndirect:
    // Style at 6 and the x width at 8; the word at 10 is not read, and the colour is at 12.
    p.CreateObjectInFreeSlot(MakePen(r.U16(6), r.I16(8), r.U32(12)));
    break;
  case MetaCreateBrushIndirect:
    // Style at 6, colour at 8, hatch at 12.
    p.CreateObjectInFreeSlot(MakeBrush(r.U16(6), r.U32(8), r.U16(12)));
    break;
  case MetaCreateFontIndirect:
    CreateFont(r);
    break;
  case MetaDibCreatePatternBrush: {
    Brush brush;
    brush.color = Qt::gray;
    bool bottomUp = true;
    // Style 3 carries a device-dependent bitmap, which is not decoded.
    const QImage pattern = r.U16(6) == 3 ? QImage() : DibAt(r, 10, r.U16(8) == 1, &bottomUp);
    if (!pattern.isNull()) {
      brush.style = Brush::Pattern;
      brush.pattern = pattern;
    }
    p.CreateObjectInFreeSlot(brush);
    break;
  }
  case MetaCreatePatternBrush: {
    Brush brush;
    brush.color = Qt::gray;
    // The pattern is not decoded. The skip is recorded for the warning, and the slot still
    // receives a brush coloured gray.
    p.NoteSkipped();
    p.CreateObjectInFreeSlot(brush);
    break;
  }
  case MetaCreatePalette:
  case MetaCreateRegion:
    // Palettes and regions fill a slot but carry nothing to draw with.
    p.CreateObjectInFreeSlot(OtherObject{});
    break;
  case MetaPatBlt:
    // The raster operation fills parameters 0 and 1; the rectangle is left, top, width and height
    // from parameters 5 down to 2.
    p.PatBlt(QRectF(Param(r, 5), Param(r, 4), Param(r, 3), Param(r, 2)), r.U32(6));
    break;
  case MetaBitBlt:
  case MetaStretchBlt:
  case MetaDibBitBlt:
  case MetaDibStretchBlt:
  case MetaStretchDib:
    Bitmap(function, r);
    break;
  case MetaSetDibToDev:
    SetDibToDev(r);
    break;
  default:
    break; // records that draw nothing here, or that this reader leaves out
  }
}

// The length, the string padded to an even byte count, then y and x. For example, a length of 5
// puts the y at byte 14 and the x at byte 16.
void WmfPlayback::Text(Bytes r) {
  const qint64 length = Param(r, 0);
  // Param is signed, so a length above 32767 reads as negative and is rejected as damaged.
  if (length < 0 || !r.Contains(8, length))
    ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a text runs past the end of its record"));
  const qint64 after = 8 + ((length + 1) & ~qint64(1));
  const QPointF at(r.I16(after + 2), r.I16(after));
  const QString string =
      DecodeAnsiText(QByteArray(reinterpret_cast<const char *>(r.Data() + 8), length), player_.Charset());
  player_.TextOut(at, string, {}, 0, QRectF());
}

// Reads y, x, length and options, then an 8-byte rectangle only when the opaque or clipped flag is
// set, then the string, then optional advances.
void WmfPlayback::ExtText(Bytes r) {
  const QPointF at(Param(r, 1), Param(r, 0));
  const qint64 length = Param(r, 2);
  const quint16 options = quint16(Param(r, 3));
  qint64 stringAt = 14;
  QRectF rect;
  if (options & (EtoOpaque | EtoClipped)) {
    // Unlike most parameters, the rectangle is stored left, top, right, bottom.
    rect = QRectF(QPointF(r.I16(14), r.I16(16)), QPointF(r.I16(18), r.I16(20)));
    stringAt += 8;
  }
  if (length < 0 || !r.Contains(stringAt, length))
    ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a text runs past the end of its record"));
  const QByteArray bytes(reinterpret_cast<const char *>(r.Data() + stringAt), length);
  const QString string = DecodeAnsiText(bytes, player_.Charset());
  QList<double> dx;
  // The advances start after the string is padded to an even byte count; a length of 3 at byte 14
  // puts them at bytes 18 to 23.
  const qint64 dxAt = stringAt + ((length + 1) & ~qint64(1));
  // One advance per byte; a multi-byte character set pairs them up, which
  // the decoded string no longer matches, so its advances are left out.
  if (string.size() == length && r.Contains(dxAt, length * 2)) {
    for (qint64 i = 0; i < length; ++i)
      dx.append(r.I16(dxAt + 2 * i));
  }
  player_.TextOut(at, string, dx, options, rect);
}

// Fixed offsets: height 6, width 8, escapement 10, weight 14, then one byte each for italic,
// underline, strike-out and charset at 16 to 19. The word at 12 and bytes 20 to 23 are not read.
// The face name takes up to 32 bytes from byte 24 and ends at the first zero byte or at the
// record's end.
void WmfPlayback::CreateFont(Bytes r) {
  Font font;
  font.height = r.I16(6);
  // A negative width is used as its magnitude.
  font.width = std::abs(r.I16(8));
  font.escapement = r.I16(10);
  font.weight = r.I16(14);
  font.italic = r.U8(16);
  font.underline = r.U8(17);
  font.strikeOut = r.U8(18);
  font.charset = r.U8(19);
  QByteArray face;
  for (qint64 i = 0; i < 32 && r.Contains(24 + i, 1); ++i) {
    const char c = char(r.U8(24 + i));
    if (!c)
      break;
    face.append(c);
  }
  // The face name is decoded with the font's own charset, not the current one.
  font.face = DecodeAnsiText(face, font.charset);
  player_.CreateObjectInFreeSlot(font);
}

// Decodes the packed DIB from at to the record's end. A bitmap that cannot be decoded is noted as
// skipped rather than thrown, and one that decodes charges its pixel count to the Player's work
// budget, which Read checks through Exhausted.
QImage WmfPlayback::DibAt(Bytes r, qint64 at, bool paletteIndices, bool *bottomUp) {
  // A length of zero checks only that the offset lies within the record.
  if (!r.Contains(at, 0))
    ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a bitmap lies outside its record"));
  const Dib dib = DecodePackedDib(r.Mid(at, r.size() - at), paletteIndices, DibAlpha::Opaque, pageBytes_);
  if (dib.image.isNull())
    player_.NoteSkipped();
  else
    player_.ChargeWork(double(dib.image.width()) * dib.image.height());
  *bottomUp = dib.bottomUp;
  return dib.image;
}

// The device-dependent bitmap of the old BITBLT and STRETCHBLT records:
// type, width, height, bytes per row, planes and bits per pixel, then the
// rows top down. Only the layouts that need no device palette are shown.
QImage WmfPlayback::Bitmap16At(Bytes r, qint64 at) {
  // Type, width, height and row bytes take 2 bytes each, then planes and bits take 1 byte each.
  constexpr qint64 kHeader = 10;
  if (!r.Contains(at, kHeader))
    ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a bitmap lies outside its record"));
  const int width = r.I16(at + 2);
  const int height = r.I16(at + 4);
  const qint64 rowBytes = r.I16(at + 6);
  const int planes = r.U8(at + 8);
  const int bits = r.U8(at + 9);
  const bool known = planes == 1 && (bits == 1 || bits == 24 || bits == 32);
  // Rows must hold the pixels: 10 pixels at 1 bit need (10 + 7) / 8 = 2 bytes, and at 24 bits they
  // need 30. All rows must lie in the record, and the size must pass the limits set by the page.
  if (!known || width <= 0 || height <= 0 || rowBytes < (qint64(width) * bits + 7) / 8 ||
      !ImageIO::CheckLimits(QSize(width, height), pageBytes_).isEmpty() ||
      !r.Contains(at + kHeader, rowBytes * height)) {
    player_.NoteSkipped();
    return {};
  }
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) {
    player_.NoteSkipped();
    return {};
  }
  for (int y = 0; y < height; ++y) {
    const uchar *row = r.Data() + at + kHeader + rowBytes * y;
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      if (bits == 1) {
        // A monochrome bitmap drawn on colour: clear bits black, set bits white.
        line[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
      } else {
        // Pixels are stored blue, green, red; the fourth byte of a 32-bit pixel is not read.
        const uchar *pixel = row + qint64(x) * (bits / 8);
        line[x] = qRgb(pixel[2], pixel[1], pixel[0]);
      }
    }
  }
  player_.ChargeWork(double(width) * height);
  return image;
}

// An empty source means the whole image. The source is clipped to the image, and the destination
// shrinks in the same proportion. For example, source -10,0 20x10 into destination 0,0 40x20 on a
// 10 x 10 image: the part inside is 0,0 10x10, the scale is 2, and the destination becomes 20,0
// 20x20.
void WmfPlayback::DrawPart(QRectF source, QRectF dest, const QImage &image, quint32 rop) {
  source = source.normalized();
  if (source.isEmpty())
    source = QRectF(image.rect());
  const QRectF inside = source.intersected(QRectF(image.rect()));
  if (inside.isEmpty())
    return;
  const double sx = dest.width() / source.width();
  const double sy = dest.height() / source.height();
  dest = QRectF(dest.x() + (inside.x() - source.x()) * sx, dest.y() + (inside.y() - source.y()) * sy,
                inside.width() * sx, inside.height() * sy);
  // Fractional edges round outward to whole pixels, and a copy is made only when part of the image
  // is used.
  const QRect part = inside.toAlignedRect();
  player_.DrawBitmap(dest, part == image.rect() ? image : image.copy(part), rop);
}

// Parameters after the raster operation, each 16 bits, in file order:
//   BITBLT, DIBBITBLT         YSrc XSrc Height Width YDest XDest, bitmap at 22
//   STRETCHBLT, DIBSTRETCHBLT SrcHeight SrcWidth YSrc XSrc DestHeight
//                             DestWidth YDest XDest, bitmap at 26
//   STRETCHDIB                ColorUsage SrcHeight SrcWidth YSrc XSrc
//                             DestHeight DestWidth YDest XDest, DIB at 28
// BITBLT and STRETCHBLT carry a device-dependent bitmap, the others a DIB.
// The forms without a bitmap (a record of exactly (function >> 8) + 3
// words) have one more, reserved, word before the destination and fill with
// the brush.
void WmfPlayback::Bitmap(quint16 function, Bytes r) {
  const quint32 rop = r.U32(6);
  // For example, a BITBLT record (0x0922) without a bitmap is 9 + 3 = 12 words; any other size
  // means a bitmap is present.
  const bool withBitmap = r.size() / 2 != (function >> 8) + 3;
  if (!withBitmap) {
    // In the form without a bitmap, the last four words hold x, y, width and height, read
    // backwards from the end.
    const qint64 last = r.size() - 2;
    player_.PatBlt(QRectF(r.I16(last), r.I16(last - 2), r.I16(last - 4), r.I16(last - 6)), rop);
    return;
  }
  QRectF source;
  QRectF dest;
  qint64 bitmapAt = 0;
  bool paletteIndices = false;
  bool fromBottom = false;
  switch (function) {
  case MetaBitBlt:
  case MetaDibBitBlt:
    // The raster operation fills parameters 0 and 1. Source is XSrc, YSrc, Width, Height, and the
    // destination has the same size, so the copy is unscaled.
    source = QRectF(Param(r, 3), Param(r, 2), Param(r, 5), Param(r, 4));
    dest = QRectF(Param(r, 7), Param(r, 6), Param(r, 5), Param(r, 4));
    bitmapAt = 22;
    break;
  case MetaStretchBlt:
  case MetaDibStretchBlt:
    // Source is XSrc, YSrc, SrcWidth, SrcHeight from parameters 5 down to 2; the destination is
    // taken from parameters 9 down to 6.
    source = QRectF(Param(r, 5), Param(r, 4), Param(r, 3), Param(r, 2));
    dest = QRectF(Param(r, 9), Param(r, 8), Param(r, 7), Param(r, 6));
    bitmapAt = 26;
    break;
  default: // MetaStretchDib
    paletteIndices = quint16(Param(r, 2)) == 1;
    source = QRectF(Param(r, 6), Param(r, 5), Param(r, 4), Param(r, 3));
    dest = QRectF(Param(r, 10), Param(r, 9), Param(r, 8), Param(r, 7));
    bitmapAt = 28;
    fromBottom = true;
    break;
  }
  // Operations that ignore the source only fill the destination, so the bitmap is not decoded at
  // all.
  if (!Player::RopUsesSource(rop)) {
    player_.PatBlt(dest, rop);
    return;
  }
  const bool deviceBitmap = function == MetaBitBlt || function == MetaStretchBlt;
  bool bottomUp = true;
  const QImage image =
      deviceBitmap ? Bitmap16At(r, bitmapAt) : this->DibAt(r, bitmapAt, paletteIndices, &bottomUp);
  if (image.isNull())
    return;
  // StretchDIBits counts the source rectangle from a bottom-up bitmap's
  // first (lowest) row.
  source = source.normalized();
  if (fromBottom && bottomUp && !source.isEmpty())
    source.moveTop(image.height() - source.bottom());
  DrawPart(source, dest, image, rop);
}

// ColorUsage ScanCount StartScan yDib xDib Height Width yDest xDest, then
// the DIB, which holds ScanCount rows of the whole bitmap from row StartScan
// on (counted from the bottom, as yDib is). Copied unscaled.
void WmfPlayback::SetDibToDev(Bytes r) {
  // A colour usage of 1 means palette indices; the DIB starts at byte 24, after the nine
  // parameters.
  const bool paletteIndices = quint16(Param(r, 0)) == 1;
  const int startScan = quint16(Param(r, 2));
  const int yDib = Param(r, 3);
  const int xDib = Param(r, 4);
  const int height = Param(r, 5);
  const int width = Param(r, 6);
  const QRectF dest(Param(r, 8), Param(r, 7), width, height);
  bool bottomUp = true;
  const QImage image = DibAt(r, 24, paletteIndices, &bottomUp);
  if (image.isNull() || width <= 0 || height <= 0)
    return;
  // The band's rows from the bottom of the band, then turned into rows of
  // the image as it is held, top down.
  const int bandBottom = yDib - startScan;
  // For example, a bottom-up image of 50 rows with StartScan 0, yDib 10 and height 20 gives a band
  // bottom of 10 and a top of 50 - 30 = 20.
  const int top = bottomUp ? image.height() - (bandBottom + height) : bandBottom;
  DrawPart(QRectF(xDib, top, width, height), dest, image, kSrcCopy);
}

// Read parses the headers, sizes the page and plays every record into it. Probe stops after the
// geometry. Write stores the first page as a placeable file holding one bitmap.
class WmfCodec final : public ImageCodec {
public:
  ReadResult Read(const FileSnapshot &snapshot, const ReadRequest &request) const override;
  ProbeResult Probe(const QString &path, QIODevice &device) const override;
  bool CanWrite() const override { return true; }
  QString Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                const WriteRequest &request) const override;
};

// Works in order: layout, geometry, render size, limits, blank page, playback. A Damaged thrown
// during parsing or playback replaces any result with its message.
ReadResult WmfCodec::Read(const FileSnapshot &snapshot, const ReadRequest &request) const {
  ReadResult result;
  const FileBytes file(snapshot, request);
  if (!file.Error().isEmpty()) {
    result.error = file.Error();
    return result;
  }
  const Bytes data = file.AllBytes();
  try {
    const std::optional<Layout> layout = ReadLayout(data, &result.error);
    if (!layout)
      return result;
    const std::optional<Geometry> geometry = GeometryOf(data, *layout, &result.error);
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

    // As an application plays a metafile into a rectangle: anisotropic
    // mapping from the picture's window onto the page.
    PlayerSetup setup;
    setup.mapMode = MmAnisotropic;
    setup.windowOrg = geometry->windowOrg;
    setup.windowExt = geometry->windowExt;
    setup.viewportExt = QSizeF(size);
    // 96 dpi converted to pixels per millimetre, then scaled by rendered width over natural width;
    // rendering a 960-pixel picture at 480 gives about 1.89.
    const double pixelsPerMm = 96 / 25.4 * size.width() / geometry->size.width();
    setup.deviceUnitsPerMm = QSizeF(pixelsPerMm, pixelsPerMm);
    setup.deviceMillimetres = QSizeF(size) / pixelsPerMm;
    setup.drawText = TextDrawable();

    ProgressReporter progress(request, data.size());
    bool sawEnd = false;
    bool tooComplex = false;
    bool skipped = false;
    qint64 count = 0;
    {
      Player player(page, setup);
      WmfPlayback playback(player, qint64(page.sizeInBytes()));
      sawEnd = WalkRecords(
          data, layout->recordsAt,
          [&](quint16 function, Bytes r, qint64 next) {
            playback.Play(function, r);
            // An exhausted Player stops the walk. progress.At receives the next record's offset,
            // and a false result from it stops the walk as well.
            tooComplex = player.Exhausted();
            return !tooComplex && progress.At(next);
          },
          &count);
      skipped = player.SkippedSomething();
    }

    ImagePage out;
    out.image = page;
    out.params.fileType = ImageFileType::Wmf;
    out.params.pageCount = 1;
    out.params.originalSize = geometry->size;
    out.params.dpiX = geometry->dpi;
    out.params.dpiY = geometry->dpi;
    out.params.bitsPerPixel = 24;
    out.params.hasAlpha = false;
    result.pages.append(out);
    // The warning covers four cases: the record cap was hit, the drawing became too complex, the
    // end record was missing, or something was skipped.
    result.warning = PlaybackWarning(count > kMaxRecords, tooComplex, sawEnd, skipped);
  } catch (const Damaged &damaged) {
    // A damaged file yields only the error, with no page and no warning.
    result.pages.clear();
    result.warning.clear();
    result.error = DamagedMessage(damaged);
  }
  return result;
}

// Uses the same header and geometry parsing as Read. Without a placeable header this still walks
// the records until a window extent is found, so damaged records met on the way report an error
// here.
ProbeResult WmfCodec::Probe(const QString &path, QIODevice &device) const {
  Q_UNUSED(path);
  ProbeResult result;
  const FileBytes file(device);
  if (!file.Error().isEmpty()) {
    result.error = file.Error();
    return result;
  }
  try {
    const std::optional<Layout> layout = ReadLayout(file.AllBytes(), &result.error);
    if (!layout)
      return result;
    const std::optional<Geometry> geometry = GeometryOf(file.AllBytes(), *layout, &result.error);
    if (!geometry)
      return result;
    result.fileType = ImageFileType::Wmf;
    result.size = geometry->size;
    result.pageCount = 1;
  } catch (const Damaged &damaged) {
    result.error = DamagedMessage(damaged);
  }
  return result;
}

// Writes only the first page; the extension and the request are ignored. Output order: placeable
// header, standard header, window origin and extent records, one StretchDIB record, and the end
// record.
QString WmfCodec::Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                        const WriteRequest &request) const {
  Q_UNUSED(extension);
  Q_UNUSED(request);
  const QImage &image = pages.first().image;
  const int width = image.width();
  const int height = image.height();
  if (width > kMaxCoordinate || height > kMaxCoordinate)
    return Tr("A Windows metafile holds pictures of at most %1 x %1 pixels; this one is %2 x %3. Save it as "
              "an "
              "enhanced metafile (EMF) instead.")
        .arg(kMaxCoordinate)
        .arg(width)
        .arg(height);
  const QByteArray dib = EncodeDib24(image);
  // Three words for the size and function, two for the raster operation, one for colour usage,
  // eight for coordinates, then the DIB.
  const qint64 stretchWords = 3 + 2 + 1 + 8 + dib.size() / 2;
  // Nine header words, two window records of five words each, the bitmap record, and three words
  // for the end record.
  const qint64 totalWords = kMetaHeaderSize / 2 + 5 + 5 + stretchWords + 3;
  // The header stores the file size in words as a 32-bit value.
  if (totalWords > 0xFFFFFFFFLL)
    return Tr("The picture is too large for a Windows metafile.");

  QByteArray bytes;
  bytes.reserve(kPlaceableSize + totalWords * 2);
  ByteWriter w(bytes);
  // Placeable header; its checksum is the XOR of the ten words before it.
  const quint16 placeable[10] = {quint16(kPlaceableKey & 0xFFFF),
                                 quint16(kPlaceableKey >> 16),
                                 0,
                                 0,
                                 0,
                                 quint16(width),
                                 quint16(height),
                                 quint16(kWriterUnitsPerInch),
                                 0,
                                 0};
  quint16 checksum = 0;
  for (quint16 word : placeable) {
    w.U16(word);
    checksum ^= word;
  }
  w.U16(checksum);
  // Metafile header.
  w.U16(1); // in memory
  w.U16(kMetaHeaderSize / 2);
  w.U16(0x0300);
  w.U32(quint32(totalWords));
  w.U16(0); // objects
  // The largest record's size, which is the bitmap record.
  w.U32(quint32(stretchWords));
  w.U16(0);
  // The window the picture occupies.
  w.U32(5);
  w.U16(MetaSetWindowOrg);
  w.I16(0);
  w.I16(0);
  w.U32(5);
  w.U16(MetaSetWindowExt);
  // Height is written before width, since parameters are stored last first.
  w.I16(qint16(height));
  w.I16(qint16(width));
  // The bitmap, parameters last first.
  w.U32(quint32(stretchWords));
  w.U16(MetaStretchDib);
  w.U32(kSrcCopy);
  w.U16(0); // colours are RGB values
  // Source and destination have the same size, and both origins are 0, so the bitmap is drawn
  // unscaled.
  w.I16(qint16(height));
  w.I16(qint16(width));
  w.I16(0);
  w.I16(0);
  w.I16(qint16(height));
  w.I16(qint16(width));
  w.I16(0);
  w.I16(0);
  w.Bytes(dib);
  // End.
  w.U32(3);
  w.U16(MetaEof);

  if (out.write(bytes) != bytes.size())
    return out.errorString();
  return {};
}

} // namespace

std::unique_ptr<ImageCodec> MakeWmfCodec() { return std::make_unique<WmfCodec>(); }
