/*
 * Replays metafile drawing records onto a QImage page through one QPainter, which stays active
 * from the constructor to the destructor. Records either change the graphics state held in state_
 * (mapping, world transform, pen, brush, font, clip, current position) or draw. Each drawing call
 * maps logical coordinates with Transform(), asks begin() to charge an estimated cost in page
 * pixels and to apply any pending clip, then fills in page pixels after ClipToPage has cut the
 * shape to near the page. Created pens, brushes and fonts live in an index table, and
 * SaveDc/RestoreDc keep a bounded stack of whole states. Between BeginPath and the path-consuming
 * calls, shapes go into path_ in page coordinates instead of being drawn.
 */
#include "imaging/codecs/MetafilePlayer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPathStroker>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace Metafile {
namespace {

// Merges several lambdas into one visitor, so SelectObject can hand std::visit one callable per
// object kind.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// These caps bound memory when records push states or name object indices without limit.
constexpr int kMaxSavedStates = 4096;
constexpr int kMaxObjects = 65536;

// Gives the size in millimetres of one logical unit in the fixed metric modes, for example 25.4 /
// 1440 ≈ 0.0176 for twips. Every other mode gives 0, which SetMapMode takes to mean the current
// extents stay.
double MillimetresPerUnit(int mode) {
  switch (mode) {
  case MmLoMetric:
    return 0.1;
  case MmHiMetric:
    return 0.01;
  case MmLoEnglish:
    return 0.254;
  case MmHiEnglish:
    return 0.0254;
  case MmTwips:
    return 25.4 / 1440;
  default:
    return 0;
  }
}

// Only these two modes let SetWindowExt and SetViewportExt change the extents.
bool Scalable(int mode) { return mode == MmIsotropic || mode == MmAnisotropic; }

// SetWorldTransform uses this to turn away matrices with NaN or infinite entries.
bool Finite(const QTransform &t) {
  return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
         std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy());
}

// Builds a new stock object on each call, from the number left once SelectObject or BrushAt has
// cleared the high bit. Numbers with no case give nullopt, and the callers then ignore the
// selection.
std::optional<Object> StockObject(quint32 n) {
  auto brush = [](Brush::Style style, QColor color) {
    Brush b;
    b.style = style;
    b.color = color;
    return Object(b);
  };
  auto pen = [](quint32 style, QColor color) {
    Pen p;
    p.style = style;
    p.color = color;
    return Object(p);
  };
  // A height of 0 makes TextOut pick its default size. A negative height is read there as the size
  // of the em itself.
  auto font = [](const char *face, double height) {
    Font f;
    f.face = QString::fromLatin1(face);
    f.height = height;
    return Object(f);
  };
  switch (n) {
  case 0:
    return brush(Brush::Solid, Qt::white);
  case 1:
    return brush(Brush::Solid, QColor(0xC0, 0xC0, 0xC0));
  case 2:
    return brush(Brush::Solid, QColor(0x80, 0x80, 0x80));
  case 3:
    return brush(Brush::Solid, QColor(0x40, 0x40, 0x40));
  case 4:
    return brush(Brush::Solid, Qt::black);
  case 5:
    return brush(Brush::Null, Qt::black);
  case 6:
    return pen(0, Qt::white);
  case 7:
    return pen(0, Qt::black);
  case 8:
    return pen(5, Qt::black);
  case 10:
  case 11:
  case 16:
    return font("Courier New", 0);
  case 12:
  case 13:
  case 14:
    return font("", 0);
  case 17:
    return font("", -11);
  case 18:
    return brush(Brush::Solid, Qt::white);
  case 19:
    return pen(0, Qt::black);
  default:
    return std::nullopt;
  }
}

// Any hatch value outside 0 to 4 draws as a diagonal cross.
Qt::BrushStyle HatchStyle(int hatch) {
  switch (hatch) {
  case 0:
    return Qt::HorPattern;
  case 1:
    return Qt::VerPattern;
  case 2:
    return Qt::FDiagPattern;
  case 3:
    return Qt::BDiagPattern;
  case 4:
    return Qt::CrossPattern;
  default:
    return Qt::DiagCrossPattern;
  }
}

// Takes bits 16 to 23 of the raster operation: 0x00CC0020 gives 0xCC. The cases below switch on
// that byte.
int RopIndex(quint32 rop) { return int((rop >> 16) & 0xFF); }

// Maps a direction rather than a point: mapping the origin and subtracting cancels the
// translation. A transform that scales by 2 and shifts by (5, 5) maps (1, 0) to (2, 0).
QPointF VectorOf(const QTransform &t, QPointF v) { return t.map(v) - t.map(QPointF(0, 0)); }

double Length(QPointF v) { return std::hypot(v.x(), v.y()); }

// Takes the square root of the absolute determinant, a single scale for transforms that stretch
// the axes unequally. scale(2, 8) gives 4. It converts pen widths and the default font size to
// page pixels.
double LinearScale(const QTransform &t) { return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21())); }

// The path's points continue at start: true when they coincide in page
// pixels.
bool SamePoint(QPointF a, QPointF b) {
  // The 1e-6 tolerance accepts only points that differ by rounding noise.
  return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
}

} // namespace

// A negative width is clamped to 0, which the QTransform overload of MakePen then draws as a
// cosmetic one-pixel pen.
Pen MakePen(quint32 style, double width, quint32 color) {
  Pen pen;
  pen.style = style;
  pen.width = std::max(0.0, width);
  pen.color = ColorRef(color);
  return pen;
}

// Style 1 gives a null brush and style 2 a hatched one that keeps its hatch number. Every other
// style, 0 included, becomes solid.
Brush MakeBrush(quint32 style, quint32 color, quint32 hatch) {
  Brush brush;
  brush.color = ColorRef(color);
  switch (style) {
  case 1:
    brush.style = Brush::Null;
    break;
  case 2:
    brush.style = Brush::Hatched;
    brush.hatch = int(hatch);
    break;
  default:
    // Pattern styles without their bitmap draw in the given colour.
    brush.style = Brush::Solid;
    break;
  }
  return brush;
}

// Strips trailing NUL bytes, then decodes with the code page the charset names. When there is no
// such code page, QStringDecoder cannot provide it, or decoding reports an error, the bytes go
// through the per-byte mapping below, so some text always comes back.
QString DecodeAnsiText(const QByteArray &bytes, int charset) {
  QByteArray text = bytes;
  while (text.endsWith('\0'))
    text.chop(1);
  const char *codePage = nullptr;
  switch (charset) {
  case 77:
    codePage = "macintosh";
    break;
  case 128:
    codePage = "Shift_JIS";
    break;
  case 129:
    codePage = "windows-949";
    break;
  case 134:
    codePage = "GBK";
    break;
  case 136:
    codePage = "Big5";
    break;
  case 161:
    codePage = "windows-1253";
    break;
  case 162:
    codePage = "windows-1254";
    break;
  case 163:
    codePage = "windows-1258";
    break;
  case 177:
    codePage = "windows-1255";
    break;
  case 178:
    codePage = "windows-1256";
    break;
  case 186:
    codePage = "windows-1257";
    break;
  case 204:
    codePage = "windows-1251";
    break;
  case 222:
    codePage = "windows-874";
    break;
  case 238:
    codePage = "windows-1250";
    break;
  default:
    break;
  }
  if (codePage) {
    QStringDecoder decoder(codePage);
    if (decoder.isValid()) {
      const QString decoded = decoder.decode(text);
      if (!decoder.hasError())
        return decoded;
    }
  }
  // The fallback reads bytes 0x80 to 0x9F through this 32-entry table, except for charset 2. Every
  // other byte becomes the code point of the same value.
  static const char16_t kWindows1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QString result;
  result.reserve(text.size());
  for (const char c : std::as_const(text)) {
    const uchar byte = uchar(c);
    // The symbol set keeps its byte values: fonts such as Symbol map them.
    if (byte >= 0x80 && byte < 0xA0 && charset != 2)
      result.append(QChar(kWindows1252[byte - 0x80]));
    else
      result.append(QChar(byte));
  }
  return result;
}

namespace {

// The Symbol font's characters by their codes, 0x20 to 0xFF; 0 where the
// code stays as it is.
const char16_t kSymbolFont[224] = {
    0,      0,      0x2200, 0,      0x2203, 0,      0,      0x220B, 0,      0,      0x2217, 0,      0,
    0x2212, 0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6,
    0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3,
    0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0,      0x2234, 0,      0x22A5, 0,      0,
    0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC,
    0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6,
    0,      0,      0,      0x223C, 0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0x20AC, 0x03D2,
    0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192,
    0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
    0x2026, 0,      0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A,
    0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F,
    0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0x00AE,
    0x00A9, 0x2122, 0x2211, 0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0,      0,      0,      0,      0,      0,      0,
    0,      0,      0};

// Text set in the Symbol font, in the characters it shows: its codes as
// bytes, or the same codes moved to U+F020..U+F0FF.
QString SymbolFontText(const QString &text) {
  // Codes from U+F020 to U+F0FF first fold back to 0x20..0xFF. A folded or plain code in
  // 0x20..0xFF with a nonzero entry takes that entry. A code that was only folded keeps the folded
  // value, and anything else is left unchanged. For example, U+F061 folds to 0x61 and then reads
  // the entry at index 0x41.
  QString result = text;
  for (QChar &c : result) {
    char16_t code = c.unicode();
    if (code >= 0xF020 && code <= 0xF0FF)
      code -= 0xF000;
    if (code >= 0x20 && code <= 0xFF && kSymbolFont[code - 0x20])
      c = QChar(kSymbolFont[code - 0x20]);
    else if (code != c.unicode())
      c = QChar(code);
  }
  return result;
}

} // namespace

// The initial mapping comes from setup. SetMapMode later derives extents from
// setup_.deviceMillimetres and setup_.deviceUnitsPerMm.
Player::Player(QImage &page, const PlayerSetup &setup) : page_(page), setup_(setup) {
  state_.mapMode = setup.mapMode;
  state_.windowOrg = setup.windowOrg;
  state_.windowExt = setup.windowExt;
  state_.viewportOrg = setup.viewportOrg;
  state_.viewportExt = setup.viewportExt;
  // Work is counted in page pixels touched: a generous multiple of the page
  // for real pictures, and a bound (a fraction of a second of filling) for
  // hostile ones that repeat page-sized fills.
  workLimit_ = std::max(4e8, 64.0 * page.width() * page.height());
  // Worked example of the limit above: a 1000 by 1000 page gives 6.4e7, so the 4e8 floor applies.
  // Only pages larger than 6.25 million pixels raise the limit.
  painter_.begin(&page_);
  painter_.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                          QPainter::SmoothPixmapTransform);
}

Player::~Player() { painter_.end(); }

// exhausted_ is never cleared, so once the limit is passed, every later call to begin() refuses to
// draw.
void Player::ChargeWork(double units) {
  work_ += units;
  if (work_ > workLimit_)
    exhausted_ = true;
}

// ---- objects ----

void Player::SetTableSize(int count) { objects_.resize(std::clamp(count, 0, kMaxObjects)); }

// An index at or above kMaxObjects sets skipped_ and drops the object. Otherwise the table grows
// to reach the index, and any object already there is replaced.
void Player::CreateObject(quint32 index, Object object) {
  if (index >= quint32(kMaxObjects)) {
    skipped_ = true;
    return;
  }
  if (index >= objects_.size())
    objects_.resize(index + 1);
  objects_[index] = std::move(object);
}

// Reuses the lowest empty slot, whether DeleteObject emptied it or the table grew past it. When no
// slot is empty it appends. At the cap it drops the object and sets skipped_.
void Player::CreateObjectInFreeSlot(Object object) {
  const auto free = std::find_if(objects_.begin(), objects_.end(), [](const auto &slot) { return !slot; });
  if (free != objects_.end()) {
    *free = std::move(object);
    return;
  }
  if (objects_.size() >= size_t(kMaxObjects)) {
    skipped_ = true;
    return;
  }
  objects_.push_back(std::move(object));
}

// The stock copy lives in the local optional, so the pointer stays valid through std::visit.
// Out-of-range, empty and unknown stock indices leave the state unchanged, and OtherObject
// selections do nothing. Pens, brushes and fonts are copied into state_, so deleting the table
// entry later does not change what is selected.
void Player::SelectObject(quint32 index) {
  std::optional<Object> stock;
  const Object *object = nullptr;
  if (index & 0x80000000u) {
    stock = StockObject(index & 0x7FFFFFFFu);
    if (stock)
      object = &*stock;
  } else if (index < objects_.size() && objects_[index]) {
    object = &*objects_[index];
  }
  if (!object)
    return;
  std::visit(Overloaded{[](const OtherObject &) {}, [this](const Pen &pen) { state_.pen = pen; },
                        [this](const Brush &brush) { state_.brush = brush; },
                        [this](const Font &font) { state_.font = font; }},
             *object);
}

// Out-of-range indices are ignored. An emptied slot can be refilled by CreateObjectInFreeSlot.
void Player::DeleteObject(quint32 index) {
  if (index < objects_.size())
    objects_[index].reset();
}

// Looks objects up the same way as SelectObject but returns only brushes, as a copy. Pens, fonts,
// empty slots and unknown indices give nullopt.
std::optional<Brush> Player::BrushAt(quint32 index) const {
  std::optional<Object> object;
  if (index & 0x80000000u)
    object = StockObject(index & 0x7FFFFFFFu);
  else if (index < objects_.size())
    object = objects_[index];
  if (object && std::holds_alternative<Brush>(*object))
    return std::get<Brush>(*object);
  return std::nullopt;
}

// ---- state ----

void Player::SaveDc() {
  // Saves beyond 4096 are dropped without notice, so a matching restore then goes back to an older
  // state.
  if (saved_.size() < size_t(kMaxSavedStates))
    saved_.push_back(state_);
}

// A negative value counts back from the top: with 3 saved, -1 gives keep = 2, which restores the
// newest save and leaves 2. A positive value is a 1-based position from the bottom: 1 restores the
// oldest save and empties the stack. Zero and out-of-range values do nothing.
void Player::RestoreDc(int relative) {
  const qint64 count = qint64(saved_.size());
  qint64 keep;
  if (relative < 0) {
    keep = count + relative;
  } else if (relative > 0) {
    keep = qint64(relative) - 1;
  } else {
    return;
  }
  if (keep < 0 || keep >= count)
    return;
  state_ = std::move(saved_[size_t(keep)]);
  saved_.resize(size_t(keep));
  // The restored state may carry a different clip, so the painter's clip must be set again before
  // the next drawing.
  clipDirty_ = true;
}

// Modes outside the known range are ignored. Text mode resets both extents to 1 by 1. Metric modes
// take extents from the device size: 200 by 100 mm in MmLoMetric gives a window extent of 2000 by
// 1000, and the negative viewport height makes y grow upward. Isotropic and anisotropic modes keep
// the extents already set.
void Player::SetMapMode(int mode) {
  if (mode < MmText || mode > MmAnisotropic)
    return;
  const double mm = MillimetresPerUnit(mode);
  if (mode == MmText) {
    state_.windowExt = state_.viewportExt = QSizeF(1, 1);
  } else if (mm > 0) {
    // The extents GDI gives the metric modes, which isotropic and
    // anisotropic mapping then start from.
    state_.windowExt = setup_.deviceMillimetres / mm;
    state_.viewportExt = QSizeF(setup_.deviceMillimetres.width() * setup_.deviceUnitsPerMm.width(),
                                -setup_.deviceMillimetres.height() * setup_.deviceUnitsPerMm.height());
  }
  state_.mapMode = mode;
}

void Player::SetWindowOrg(QPointF origin) { state_.windowOrg = origin; }

void Player::SetViewportOrg(QPointF origin) { state_.viewportOrg = origin; }

void Player::OffsetWindowOrg(QPointF delta) { state_.windowOrg += delta; }

void Player::OffsetViewportOrg(QPointF delta) { state_.viewportOrg += delta; }

// Ignored in fixed modes and for a zero width or height, which keeps the divisions in PageMapping
// finite. Negative extents are accepted and mirror the mapping.
void Player::SetWindowExt(QSizeF extent) {
  if (Scalable(state_.mapMode) && extent.width() != 0 && extent.height() != 0)
    state_.windowExt = extent;
}

void Player::SetViewportExt(QSizeF extent) {
  if (Scalable(state_.mapMode) && extent.width() != 0 && extent.height() != 0)
    state_.viewportExt = extent;
}

// Zero denominators are ignored. The scaled extent still passes through the checks in
// SetWindowExt.
void Player::ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom != 0 && yDenom != 0)
    SetWindowExt(QSizeF(state_.windowExt.width() * xNum / xDenom, state_.windowExt.height() * yNum / yDenom));
}

void Player::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom != 0 && yDenom != 0)
    SetViewportExt(
        QSizeF(state_.viewportExt.width() * xNum / xDenom, state_.viewportExt.height() * yNum / yDenom));
}

// Non-finite and non-invertible matrices are ignored, so the world transform stays invertible.
// StrokePath relies on inverting Transform().
void Player::SetWorldTransform(const QTransform &transform) {
  if (Finite(transform) && transform.isInvertible())
    state_.world = transform;
}

// Mode 1 resets to identity. Mode 2 puts the given matrix before the current world transform in
// Qt's row-vector order, so it applies to points first. Mode 3 applies it after. Mode 4 replaces
// the transform. Modes 2 to 4 still pass through SetWorldTransform's checks.
void Player::ModifyWorldTransform(const QTransform &transform, int mode) {
  switch (mode) {
  case 1:
    state_.world = QTransform();
    break;
  case 2:
    SetWorldTransform(transform * state_.world);
    break;
  case 3:
    SetWorldTransform(state_.world * transform);
    break;
  case 4:
    SetWorldTransform(transform);
    break;
  default:
    break;
  }
}

// Only 1 (transparent) and 2 (opaque) are accepted. Any other value keeps the current background
// mode.
void Player::SetBkMode(int mode) {
  if (mode == 1 || mode == 2)
    state_.bkOpaque = mode == 2;
}

// 2 selects winding and 1 alternate (odd-even) filling. Other values are ignored.
void Player::SetPolyFillMode(int mode) {
  if (mode == 1 || mode == 2)
    state_.fillRule = mode == 2 ? Qt::WindingFill : Qt::OddEvenFill;
}

// Limits below 1, and NaN or infinite limits, are ignored.
void Player::SetMiterLimit(double limit) {
  if (std::isfinite(limit) && limit >= 1)
    state_.miterLimit = limit;
}

// Each axis scales by viewport extent over window extent. Text mode forces 1:1. Isotropic mode
// uses the smaller magnitude on both axes and keeps each sign: a window of 1000 by 500 and a
// viewport of 200 by -200 give 0.2 and -0.4, which become 0.2 and -0.2. The translation then sends
// windowOrg onto viewportOrg.
QTransform Player::PageMapping() const {
  double sx = state_.viewportExt.width() / state_.windowExt.width();
  double sy = state_.viewportExt.height() / state_.windowExt.height();
  if (state_.mapMode == MmText) {
    sx = sy = 1;
  } else if (state_.mapMode == MmIsotropic) {
    const double m = std::min(std::abs(sx), std::abs(sy));
    sx = std::copysign(m, sx);
    sy = std::copysign(m, sy);
  }
  return QTransform(sx, 0, 0, sy, state_.viewportOrg.x() - state_.windowOrg.x() * sx,
                    state_.viewportOrg.y() - state_.windowOrg.y() * sy);
}

// In Qt's order the world transform applies to points first, then the window-to-viewport mapping,
// then the device-to-page scaling from setup.
QTransform Player::Transform() const { return state_.world * PageMapping() * setup_.deviceToPage; }

// ---- drawing helpers ----

double Player::PageArea(const QRectF &pageRect) const {
  const QRectF visible = pageRect.normalized().intersected(QRectF(page_.rect()));
  return visible.isValid() ? visible.width() * visible.height() : 0;
}

// Every drawing passes through here. It refuses once work is exhausted, charges the work plus a
// fixed 16 even when the clip then turns it away, and refuses when the clip is set but empty.
// Otherwise it brings the painter's clip up to date.
bool Player::begin(double work) {
  if (exhausted_)
    return false;
  ChargeWork(work + 16);
  if (exhausted_)
    return false;
  if (state_.clipped && state_.clip.isEmpty())
    return false;
  ApplyClip();
  return true;
}

// The clip region is in page pixels, and QPainter reads a clip region through its current
// transform, so the transform is reset first. Nothing is done when the clip has not changed.
void Player::ApplyClip() {
  if (!clipDirty_)
    return;
  painter_.setTransform(QTransform());
  if (state_.clipped)
    painter_.setClipRegion(state_.clip, Qt::ReplaceClip);
  else
    painter_.setClipping(false);
  clipDirty_ = false;
}

// Stands for "no clip" when a clip is first combined. The one-pixel margin covers all of the page,
// so an XOR or a difference has the whole page to work on.
QRegion Player::WholePage() const { return QRegion(page_.rect().adjusted(-1, -1, 1, 1)); }

namespace {

// GDI clips to whole device pixels: a rectangle's edges round to the
// nearest pixel boundary.
QRegion RectRegion(const QRectF &pageRect) {
  // Coordinates are clamped to ±1e6 so lround and the int conversion stay in range. Example:
  // 0.4..2.6 rounds to 0..3, which gives a 3 by 3 pixel region, because QRect's bottom-right
  // corner is inclusive.
  const QRectF r = pageRect.normalized().intersected(QRectF(-1e6, -1e6, 2e6, 2e6));
  const QPoint topLeft(int(std::lround(r.left())), int(std::lround(r.top())));
  const QPoint end(int(std::lround(r.right())), int(std::lround(r.bottom())));
  return end.x() > topLeft.x() && end.y() > topLeft.y() ? QRegion(QRect(topLeft, end - QPoint(1, 1)))
                                                        : QRegion();
}

// The union of many regions, pairwise, which keeps it near n log n.
QRegion Unite(const QList<QRegion> &parts, qsizetype from, qsizetype to) {
  // Splits the range in halves and unites the results, so the regions being joined grow in
  // balance. A single element is returned as it is, and an empty range gives an empty region.
  if (to - from == 1)
    return parts[from];
  if (to <= from)
    return QRegion();
  const qsizetype middle = from + (to - from) / 2;
  return Unite(parts, from, middle).united(Unite(parts, middle, to));
}

} // namespace

// Cuts the page path to the page, then rasterizes each subpath polygon into a region, with its
// points rounded to integers by toPolygon. Under odd-even filling, the subpaths are XORed so
// overlaps cancel. Under winding filling they are united.
QRegion Player::RegionOf(const QPainterPath &pagePath) const {
  QList<QRegion> parts;
  QRegion oddEven;
  const Qt::FillRule rule = pagePath.fillRule();
  for (const QPolygonF &polygon : ClipToPage(pagePath).toSubpathPolygons()) {
    const QRegion part(polygon.toPolygon(), rule);
    if (rule == Qt::OddEvenFill)
      oddEven = oddEven.xored(part);
    else
      parts.append(part);
  }
  return rule == Qt::OddEvenFill ? oddEven : Unite(parts, 0, parts.size());
}

// When the transform has no rotation or shear, the rectangle maps to a rectangle and is rounded by
// RectRegion. Otherwise the turned outline becomes a polygon region.
QRegion Player::RegionOfLogicalRect(const QRectF &box) const {
  const QTransform t = Transform();
  if (t.m12() == 0 && t.m21() == 0)
    return RectRegion(t.mapRect(box));
  QPainterPath path;
  path.addRect(box);
  return RegionOf(t.map(path));
}

// An unclipped state starts from the whole page. The work is charged before the mode is checked,
// so an unknown mode still costs but leaves the clip unchanged. Example charge: 10 and 5
// rectangles cost 256 + 8 × 15 = 376.
void Player::CombineClip(const QRegion &region, int mode) {
  const QRegion current = state_.clipped ? state_.clip : WholePage();
  // Region operations cost in proportion to their rectangles.
  ChargeWork(256 + 8.0 * (current.rectCount() + region.rectCount()));
  switch (mode) {
  case RgnAnd:
    state_.clip = current.intersected(region);
    break;
  case RgnOr:
    state_.clip = current.united(region);
    break;
  case RgnXor:
    state_.clip = current.xored(region);
    break;
  case RgnDiff:
    state_.clip = current.subtracted(region);
    break;
  case RgnCopy:
    state_.clip = region;
    break;
  default:
    return;
  }
  state_.clipped = true;
  clipDirty_ = true;
}

// The pen's logical width in page pixels, as used by MakePen and the cost estimates.
double Player::PenPixels(const QTransform &t) const { return state_.pen.width * LinearScale(t); }

// A pen of zero width, or one under a page pixel, draws cosmetic: always one pixel wide with flat
// caps. Other pens keep their logical width, because StrokeLogical outlines them in logical space
// before mapping. Bits 8 to 11 of the style choose the cap and bits 12 to 15 the join, with round
// as the default for both.
QPen Player::MakePen(const QTransform &t) const {
  const Pen &pen = state_.pen;
  const double pixels = PenPixels(t);
  const bool cosmetic = pen.width <= 0 || pixels < 1;
  QPen q(pen.color);
  if (cosmetic) {
    q.setWidthF(1);
    q.setCosmetic(true);
    q.setCapStyle(Qt::FlatCap);
  } else {
    q.setWidthF(pen.width);
    switch ((pen.style >> 8) & 0x0F) {
    case 1:
      q.setCapStyle(Qt::SquareCap);
      break;
    case 2:
      q.setCapStyle(Qt::FlatCap);
      break;
    default:
      q.setCapStyle(Qt::RoundCap);
      break;
    }
  }
  switch ((pen.style >> 12) & 0x0F) {
  case 1:
    q.setJoinStyle(Qt::BevelJoin);
    break;
  case 2:
    q.setJoinStyle(Qt::MiterJoin);
    q.setMiterLimit(state_.miterLimit);
    break;
  default:
    q.setJoinStyle(Qt::RoundJoin);
    break;
  }
  if (!pen.geometric && !cosmetic && pixels >= 1.5)
    return q; // wide old-style pens draw solid
  // Dash lengths in pen widths: device pixels for thin pens.
  QList<qreal> dashes;
  // The low 4 bits choose the dash pattern. Cosmetic patterns are in pixels, since their width is
  // 1, and geometric patterns are in pen widths. Styles without a case keep a solid line.
  switch (pen.style & 0x0F) {
  case 1:
    dashes = cosmetic ? QList<qreal>{18, 6} : QList<qreal>{3, 1};
    break;
  case 2:
  case 8:
    dashes = cosmetic ? QList<qreal>{3, 3} : QList<qreal>{1, 1};
    break;
  case 3:
    dashes = cosmetic ? QList<qreal>{9, 6, 3, 6} : QList<qreal>{3, 1, 1, 1};
    break;
  case 4:
    dashes = cosmetic ? QList<qreal>{9, 3, 3, 3, 3, 3} : QList<qreal>{3, 1, 1, 1, 1, 1};
    break;
  case 7: {
    // User dashes arrive in logical units and become pen widths, each at least 0.01. An odd count
    // repeats its last entry so dashes and gaps pair up. Width 2 with {6, 2, 4} gives {3, 1, 2,
    // 2}.
    const double unit = cosmetic ? 1 : pen.width;
    for (double entry : pen.dashes)
      dashes.append(std::max(entry / unit, 0.01));
    if (dashes.size() % 2)
      dashes.append(dashes.last());
    break;
  }
  default:
    break;
  }
  if (!dashes.isEmpty())
    q.setDashPattern(dashes);
  return q;
}

// A hatch draws only its lines in the brush colour; the callers lay an opaque background under it.
// A pattern brush without an image falls back to its colour. A monochrome pattern takes its two
// colours from the state at drawing time: index 0 becomes the text colour, and index 1 the
// background colour, or transparent in transparent mode.
QBrush Player::MakeBrush(const Brush &brush) const {
  switch (brush.style) {
  case Brush::Null:
    return Qt::NoBrush;
  case Brush::Hatched:
    return QBrush(brush.color, HatchStyle(brush.hatch));
  case Brush::Pattern: {
    if (brush.pattern.isNull())
      return QBrush(brush.color);
    // Patterns repeat in device pixels, whatever the mapping: fills are
    // drawn in page pixels.
    QImage tile = brush.pattern;
    if (brush.monochrome)
      tile.setColorTable({state_.textColor.rgba(), state_.bkOpaque ? state_.bkColor.rgba() : 0u});
    return QBrush(tile);
  }
  case Brush::Solid:
    break;
  }
  return QBrush(brush.color);
}

namespace {

// Sutherland-Hodgman against one edge of a rectangle; inside(p) and
// cross(a, b) tell which side a point is on and where a segment meets the
// edge.
template <typename Inside, typename Cross>
QPolygonF ClipEdge(const QPolygonF &in, Inside inside, Cross cross) {
  // Walks each edge from the last point round to the first. Where the inside test changes, it adds
  // the crossing point, and it keeps points that lie inside. One pass can add points, hence the
  // reserve.
  QPolygonF out;
  if (in.isEmpty())
    return out;
  out.reserve(in.size() + 4);
  QPointF previous = in.last();
  bool previousInside = inside(previous);
  for (const QPointF &point : in) {
    const bool pointInside = inside(point);
    if (pointInside != previousInside)
      out.append(cross(previous, point));
    if (pointInside)
      out.append(point);
    previous = point;
    previousInside = pointInside;
  }
  return out;
}

QPolygonF ClipPolygon(QPolygonF polygon, const QRectF &r) {
  // The divisions are safe from zero: cross is called only when the two points fall on different
  // sides of the edge, which needs different x (or y) values.
  auto atX = [](QPointF a, QPointF b, double x) {
    return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()));
  };
  auto atY = [](QPointF a, QPointF b, double y) {
    return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y);
  };
  polygon = ClipEdge(
      polygon, [&](QPointF p) { return p.x() >= r.left(); },
      [&](QPointF a, QPointF b) { return atX(a, b, r.left()); });
  polygon = ClipEdge(
      polygon, [&](QPointF p) { return p.x() <= r.right(); },
      [&](QPointF a, QPointF b) { return atX(a, b, r.right()); });
  polygon = ClipEdge(
      polygon, [&](QPointF p) { return p.y() >= r.top(); },
      [&](QPointF a, QPointF b) { return atY(a, b, r.top()); });
  return ClipEdge(
      polygon, [&](QPointF p) { return p.y() <= r.bottom(); },
      [&](QPointF a, QPointF b) { return atY(a, b, r.bottom()); });
}

// Gives the longer of the two basis vectors, the most that any direction is stretched.
// StrokeLogical uses it to flatten curves finely enough on the page.
double LargestScale(const QTransform &t) {
  return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

} // namespace

// Shapes whose control points fit within the page plus a 4-pixel margin are returned unchanged.
// Shapes that miss it entirely give an empty path with the same fill rule. Others are flattened to
// polygons and each polygon is clipped, dropping pieces with fewer than 3 points, so curves come
// back as straight segments.
QPainterPath Player::ClipToPage(const QPainterPath &pagePath) const {
  // QPainter's rasterizer walks every row a shape spans, on the page or
  // not: shapes reaching far beyond it are cut to it first. Their cut edges
  // run outside the page, so what shows is the same.
  const QRectF limit = QRectF(page_.rect()).adjusted(-4, -4, 4, 4);
  const QRectF bounds = pagePath.controlPointRect();
  if (limit.contains(bounds))
    return pagePath;
  QPainterPath clipped;
  clipped.setFillRule(pagePath.fillRule());
  if (!bounds.intersects(limit))
    return clipped;
  for (const QPolygonF &polygon : pagePath.toSubpathPolygons()) {
    const QPolygonF inside = ClipPolygon(polygon, limit);
    if (inside.size() >= 3) {
      clipped.addPolygon(inside);
      clipped.closeSubpath();
    }
  }
  return clipped;
}

// Fills in page pixels with the identity transform. Shapes that clipping leaves empty are skipped
// before QPainter sees them.
void Player::FillPage(const QPainterPath &pagePath, const QBrush &brush) {
  const QPainterPath clipped = ClipToPage(pagePath);
  if (clipped.isEmpty())
    return;
  painter_.setTransform(QTransform());
  painter_.fillPath(clipped, brush);
}

// A hatch in opaque background mode first gets the background colour under its lines.
void Player::FillLogical(const QPainterPath &path, const QTransform &t, const Brush &brush) {
  if (brush.style == Brush::Null)
    return;
  const QPainterPath page = t.map(path);
  if (brush.style == Brush::Hatched && state_.bkOpaque)
    FillPage(page, state_.bkColor);
  FillPage(page, MakeBrush(brush));
}

// Cosmetic pens are stroked by QPainter directly through the shifted transform. Pens with width
// are outlined by QPainterPathStroker in logical units instead.
void Player::StrokeLogical(const QPainterPath &path, const QTransform &t) {
  if (state_.pen.IsNull())
    return;
  // GDI coordinates name pixel centres; QPainter's name pixel corners.
  const QTransform shifted = t * QTransform::fromTranslate(0.5, 0.5);
  const QPen pen = MakePen(t);
  if (pen.isCosmetic()) {
    painter_.setTransform(shifted);
    painter_.strokePath(path, pen);
    return;
  }
  // Wide pens are outlined here and filled on the page, where the outline
  // can be cut to the page first.
  QPainterPathStroker stroker(pen);
  // The threshold is in logical units, chosen so flattening is off by about a quarter of a page
  // pixel: a largest scale of 10 gives 0.025.
  stroker.setCurveThreshold(std::clamp(0.25 / LargestScale(t), 1e-9, 0.25));
  if (pen.style() != Qt::SolidLine) {
    // period is the pattern length in pen widths, and multiplied by the width it gives logical
    // units. Example: {3, 1} at width 2 repeats every 8 units, so a path of 1e6 units would hold
    // 125000 dashes, over the limit, and is drawn solid.
    double period = 0;
    for (qreal dash : pen.dashPattern())
      period += dash;
    // Dashes by the million draw as a line.
    if (period * pen.widthF() <= 0 || path.length() / (period * pen.widthF()) > 100000)
      stroker.setDashPattern(Qt::SolidLine);
  }
  // The outline takes the same half-pixel shift as the cosmetic path and fills with the pen's
  // colour.
  FillPage(shifted.map(stroker.createStroke(path)), pen.color());
}

// Inside a path bracket the shape is only mapped and added, and figureOpen_ records whether a
// later continuation may join it. Otherwise the cost is the fill area on the page plus a perimeter
// estimate of 2(w + h), capped at twice the page, times the pen width in pixels (at least 1).
// Bounds of 100 by 50 with a 3-pixel pen give 900 for the outline.
void Player::Shape(const QPainterPath &path, bool closed) {
  const QTransform t = Transform();
  if (inPath_) {
    path_.addPath(t.map(path));
    figureOpen_ = !closed;
    return;
  }
  const bool fills = closed && state_.brush.style != Brush::Null;
  const bool strokes = !state_.pen.IsNull();
  if (!fills && !strokes)
    return;
  const QRectF bounds = t.mapRect(path.controlPointRect());
  const double area = fills ? PageArea(bounds) : 0;
  const double outline = strokes ? 2 *
                                       (std::min(bounds.width(), 2.0 * page_.width()) +
                                        std::min(bounds.height(), 2.0 * page_.height())) *
                                       std::max(1.0, PenPixels(t))
                                 : 0;
  if (!begin(area + outline + path.elementCount()))
    return;
  if (fills) {
    // The fill rule is set on a copy, so the stroke uses the path as it was given.
    QPainterPath filled = path;
    filled.setFillRule(state_.fillRule);
    FillLogical(filled, t, state_.brush);
  }
  if (strokes)
    StrokeLogical(path, t);
}

// Serves drawing that continues from the current position. Inside a path it extends the open
// figure rather than starting a new one.
void Player::StrokeOnly(const QPainterPath &path) {
  if (inPath_) {
    ExtendFigure(path);
    return;
  }
  if (state_.pen.IsNull())
    return;
  const QTransform t = Transform();
  const QRectF bounds = t.mapRect(path.controlPointRect());
  if (!begin(2 *
                 (std::min(bounds.width(), 2.0 * page_.width()) +
                  std::min(bounds.height(), 2.0 * page_.height())) *
                 std::max(1.0, PenPixels(t)) +
             path.elementCount()))
    return;
  StrokeLogical(path, t);
}

// When the open figure ends where the continuation starts, the two stay one subpath, so a later
// CloseFigure closes the whole figure. Otherwise the continuation starts a new subpath.
void Player::ExtendFigure(const QPainterPath &continuation) {
  const QPainterPath mapped = Transform().map(continuation);
  if (mapped.isEmpty())
    return;
  if (figureOpen_ && !path_.isEmpty() && SamePoint(path_.currentPosition(), mapped.elementAt(0)))
    path_.connectPath(mapped);
  else
    path_.addPath(mapped);
  figureOpen_ = true;
}

// ---- drawing ----

void Player::MoveTo(QPointF point) {
  // Inside a path, moving ends the open figure, so the next line starts a new subpath.
  state_.position = point;
  if (inPath_)
    figureOpen_ = false;
}

// The position moves even when the line is clipped away or refused.
void Player::LineTo(QPointF point) {
  QPainterPath line(state_.position);
  line.lineTo(point);
  state_.position = point;
  StrokeOnly(line);
}

// Draws from the given points alone and leaves the current position unchanged.
void Player::Polyline(const QPolygonF &points) {
  if (points.size() < 2)
    return;
  QPainterPath path;
  path.addPolygon(points);
  Shape(path, false);
}

void Player::PolylineTo(const QPolygonF &points) {
  if (points.isEmpty())
    return;
  QPainterPath path(state_.position);
  for (const QPointF &point : points)
    path.lineTo(point);
  state_.position = points.last();
  StrokeOnly(path);
}

// The first point starts the curve and each further full group of three adds a cubic. Leftover
// points are ignored: 6 points give one curve.
void Player::PolyBezier(const QPolygonF &points) {
  if (points.size() < 4)
    return;
  QPainterPath path(points[0]);
  for (qsizetype i = 1; i + 2 < points.size(); i += 3)
    path.cubicTo(points[i], points[i + 1], points[i + 2]);
  Shape(path, false);
}

// Each full group of three continues from the current position. The position ends on the last
// point used: with 5 points the loop stops at i = 3, so it becomes points[2].
void Player::PolyBezierTo(const QPolygonF &points) {
  if (points.size() < 3)
    return;
  QPainterPath path(state_.position);
  qsizetype i = 0;
  for (; i + 2 < points.size(); i += 3)
    path.cubicTo(points[i], points[i + 1], points[i + 2]);
  state_.position = points[i - 1];
  StrokeOnly(path);
}

// The low bit of each type asks to close the figure, and the remaining bits choose move, line or
// Bézier. An unknown type, or a Bézier without two more points, abandons the whole call undrawn,
// though earlier points have already moved the current position. A Bézier consumes three points,
// and its close bit is read from the last of them.
void Player::PolyDraw(const QPolygonF &points, const QByteArray &types) {
  enum { CloseFigure = 1, LineTo = 2, BezierTo = 4, MoveTo = 6 };
  QPainterPath path(state_.position);
  const qsizetype count = std::min(points.size(), types.size());
  for (qsizetype i = 0; i < count; ++i) {
    const int type = uchar(types[i]);
    switch (type & ~CloseFigure) {
    case MoveTo:
      path.moveTo(points[i]);
      break;
    case LineTo:
      path.lineTo(points[i]);
      break;
    case BezierTo:
      if (i + 2 >= count)
        return;
      path.cubicTo(points[i], points[i + 1], points[i + 2]);
      i += 2;
      break;
    default:
      return;
    }
    if (uchar(types[i]) & CloseFigure)
      path.closeSubpath();
    state_.position = points[i];
  }
  StrokeOnly(path);
}

// Two points are enough: closing them makes a degenerate polygon that still strokes.
void Player::Polygon(const QPolygonF &points) {
  if (points.size() < 2)
    return;
  QPainterPath path;
  path.addPolygon(points);
  path.closeSubpath();
  Shape(path, true);
}

// All polygons share one path, so the fill rule applies across them. Polygons of fewer than 2
// points are skipped.
void Player::PolyPolygon(const QList<QPolygonF> &polygons) {
  QPainterPath path;
  for (const QPolygonF &points : polygons) {
    if (points.size() < 2)
      continue;
    path.addPolygon(points);
    path.closeSubpath();
  }
  if (!path.isEmpty())
    Shape(path, true);
}

void Player::PolyPolyline(const QList<QPolygonF> &polylines) {
  QPainterPath path;
  for (const QPolygonF &points : polylines)
    if (points.size() >= 2)
      path.addPolygon(points);
  if (!path.isEmpty())
    Shape(path, false);
}

// Normalizing lets boxes given corner to corner in any order draw the same.
void Player::Rectangle(QRectF box) {
  QPainterPath path;
  path.addRect(box.normalized());
  Shape(path, true);
}

// The corner size gives the full ellipse that rounds each corner. Halved, it gives radii, capped
// at half the box so the corners cannot overlap.
void Player::RoundRect(QRectF box, QSizeF corner) {
  box = box.normalized();
  QPainterPath path;
  path.addRoundedRect(box, std::min(std::abs(corner.width()) / 2, box.width() / 2),
                      std::min(std::abs(corner.height()) / 2, box.height() / 2));
  Shape(path, true);
}

void Player::Ellipse(QRectF box) {
  QPainterPath path;
  path.addEllipse(box.normalized());
  Shape(path, true);
}

// The start and end points only give directions from the centre; they need not lie on the ellipse.
// Dividing by the radii measures angles on the equivalent circle, and y is negated because Qt's
// angles turn counterclockwise on screen. The sweep is brought into (0, 360] or [-360, 0), so
// equal points draw a full turn: a0 = 90 and a1 = 0 counterclockwise gives 270.
QPainterPath Player::ArcPath(ArcKind kind, QRectF box, QPointF start, QPointF end) const {
  box = box.normalized();
  QPainterPath path;
  const QPointF c = box.center();
  const double rx = box.width() / 2;
  const double ry = box.height() / 2;
  if (rx <= 0 || ry <= 0)
    return path;
  constexpr double kDegrees = 180 / M_PI;
  const double a0 = std::atan2(-(start.y() - c.y()) / ry, (start.x() - c.x()) / rx) * kDegrees;
  const double a1 = std::atan2(-(end.y() - c.y()) / ry, (end.x() - c.x()) / rx) * kDegrees;
  // The direction holds on the page; a mapping that mirrors turns it
  // around in logical space.
  const bool counterClockwise = state_.clockwise == (Transform().determinant() < 0);
  double sweep = a1 - a0;
  if (counterClockwise) {
    while (sweep <= 0)
      sweep += 360;
  } else {
    while (sweep >= 0)
      sweep -= 360;
  }
  // A pie closes through the centre and a chord closes between the arc's ends. A plain arc or
  // ArcTo stays open.
  if (kind == ArcKind::Pie) {
    path.moveTo(c);
    path.arcTo(box, a0, sweep);
    path.closeSubpath();
  } else {
    path.arcMoveTo(box, a0);
    path.arcTo(box, a0, sweep);
    if (kind == ArcKind::Chord)
      path.closeSubpath();
  }
  return path;
}

// ArcTo draws a line from the current position to the arc's start, then the arc, and leaves the
// position at the arc's end. A plain arc only strokes, while pies and chords also fill.
void Player::Arc(ArcKind kind, QRectF box, QPointF start, QPointF end) {
  const QPainterPath path = ArcPath(kind, box, start, end);
  if (path.isEmpty())
    return;
  if (kind == ArcKind::ArcTo) {
    QPainterPath joined(state_.position);
    joined.connectPath(path);
    state_.position = path.currentPosition();
    StrokeOnly(joined);
    return;
  }
  Shape(path, kind != ArcKind::Arc);
}

// A radius that is not positive, or not a number, is rejected, as are infinite angles. A mirroring
// transform negates both angles so the arc turns the same way on the page. The sweep is limited to
// ten turns to bound the path.
void Player::AngleArc(QPointF center, double radius, double startDegrees, double sweepDegrees) {
  if (!(radius > 0) || !std::isfinite(startDegrees) || !std::isfinite(sweepDegrees))
    return;
  const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
  const bool mirrored = Transform().determinant() < 0;
  const double start = mirrored ? -startDegrees : startDegrees;
  const double sweep = std::clamp(mirrored ? -sweepDegrees : sweepDegrees, -3600.0, 3600.0);
  QPainterPath arcOnly;
  arcOnly.arcMoveTo(box, start);
  arcOnly.arcTo(box, start, sweep);
  QPainterPath joined(state_.position);
  joined.connectPath(arcOnly);
  state_.position = arcOnly.currentPosition();
  StrokeOnly(joined);
}

// Paints the single page pixel that contains the mapped point. Inside a path nothing is drawn.
void Player::SetPixel(QPointF point, QColor color) {
  if (inPath_)
    return;
  const QPointF at = Transform().map(point);
  if (!begin(1))
    return;
  painter_.setTransform(QTransform());
  painter_.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), color);
}

void Player::TextOut(QPointF reference, const QString &text, const QList<double> &dx, quint32 options,
                     QRectF rect) {
  if (inPath_)
    return; // outlines of glyphs in paths are not drawn
  const QTransform t = Transform();
  rect = rect.normalized();
  // The opaque rectangle is painted even when the text is empty or text drawing is off in setup.
  if ((options & EtoOpaque) && !rect.isEmpty()) {
    QPainterPath box;
    box.addRect(rect);
    if (begin(PageArea(t.mapRect(rect))))
      FillPage(t.map(box), state_.bkColor);
  }
  if (text.isEmpty() || !setup_.drawText)
    return;

  // Bit 1 of the alignment starts the text at the current position and later advances it.
  const bool updatePosition = state_.textAlign & 1;
  const QPointF origin = t.map(updatePosition ? state_.position : reference);
  // Text stays upright whichever way the window and viewport mirror; only
  // the world transform and the escapement turn it.
  const QTransform deviceScale = PageMapping() * setup_.deviceToPage;
  // Only the magnitudes of the page mapping are used, so a mirroring window or viewport cannot
  // flip glyphs. The world transform's axes are then scaled by them to give the baseline and the
  // vertical scale.
  const double sx = std::abs(deviceScale.m11());
  const double sy = std::abs(deviceScale.m22());
  const QPointF wx = VectorOf(state_.world, QPointF(1, 0));
  const QPointF wy = VectorOf(state_.world, QPointF(0, 1));
  const QPointF baseline(wx.x() * sx, wx.y() * sy);
  const double xScale = Length(baseline);
  const double yScale = Length(QPointF(wy.x() * sx, wy.y() * sy));
  if (!(xScale > 0) || !(yScale > 0) || !std::isfinite(origin.x()) || !std::isfinite(origin.y()))
    return;
  // Escapement is in tenths of a degree and turns text counterclockwise on the page: 900 subtracts
  // 90 degrees, so the text runs upward.
  const double angle = std::atan2(baseline.y(), baseline.x()) * 180 / M_PI - state_.font.escapement / 10.0;

  const Font &font = state_.font;
  QFont qfont;
  // The Symbol font's Greek letters and signs are drawn from Unicode fonts.
  const bool symbol = font.face.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0;
  const QString shown = symbol ? SymbolFontText(text) : text;
  if (!font.face.isEmpty() && !symbol)
    qfont.setFamilies({font.face});
  // A weight of 0 or less means normal (400). Anything else is clamped to QFont's range of 100 to
  // 900.
  qfont.setWeight(QFont::Weight(std::clamp(font.weight > 0 ? font.weight : 400, 100, 900)));
  qfont.setItalic(font.italic);
  qfont.setUnderline(font.underline);
  qfont.setStrikeOut(font.strikeOut);
  qfont.setHintingPreference(QFont::PreferNoHinting);
  double em;
  // A negative height gives the em size directly. A positive height gives the whole cell (ascent
  // plus descent), so the font is measured at 100 pixels to convert: with a cell of 115 and a
  // height of 23 at scale 1, em = 20. Height 0 gives 16 device units in page pixels.
  if (font.height < 0) {
    em = -font.height * yScale;
  } else if (font.height > 0) {
    qfont.setPixelSize(100);
    const QFontMetricsF reference100(qfont);
    const double cell = reference100.ascent() + reference100.descent();
    em = font.height * yScale * (cell > 0 ? 100 / cell : 1);
  } else {
    em = 16 * LinearScale(setup_.deviceToPage);
  }
  // Letters far larger than the page show as blots, and cost as much as
  // the page many times over.
  if (!(em >= 0.5) || !(em <= 4.0 * std::max(page_.width(), page_.height())))
    return;
  // The integer pixel size is clamped to 1..4096, and the remainder is carried by fontScale in the
  // transform: em 10.4 gives size 10 and scale 1.04.
  const int pixelSize = int(std::clamp(std::round(em), 1.0, 4096.0));
  const double fontScale = em / pixelSize;
  qfont.setPixelSize(pixelSize);
  // The requested average character width sets QFont's stretch percentage. A width of 5 at xScale
  // 2, fontScale 1 and an average of 8 gives 125.
  if (font.width > 0) {
    const double average = QFontMetricsF(qfont).averageCharWidth();
    if (average > 0)
      qfont.setStretch(
          std::clamp(int(std::lround(100 * font.width * xScale / fontScale / average)), 1, 4000));
  }
  const QFontMetricsF metrics(qfont);

  // Advances in the font's pixels.
  QList<double> advances;
  double width = 0;
  // Explicit advances are used only when there is at least one for each UTF-16 unit. They are
  // converted from logical units to font pixels. Otherwise the font's own width is used.
  if (dx.size() >= shown.size()) {
    for (qsizetype i = 0; i < shown.size(); ++i) {
      advances.append(dx[i] * xScale / fontScale);
      width += advances.last();
    }
  } else {
    width = metrics.horizontalAdvance(shown);
  }
  double x = 0;
  // Alignment bits 6 centre the text on the origin and 2 puts its right end there. Anything else
  // leaves the origin at the left.
  switch (state_.textAlign & 6) {
  case 6:
    x = -width / 2;
    break;
  case 2:
    x = -width;
    break;
  default:
    break;
  }
  double y = metrics.ascent();
  // 24 puts the baseline on the origin, and 8 puts the cell's bottom there. The default puts the
  // top of the cell at the origin, by drawing the baseline one ascent below it.
  switch (state_.textAlign & 24) {
  case 24:
    y = 0;
    break;
  case 8:
    y = -metrics.descent();
    break;
  default:
    break;
  }

  // Qt applies these to points in reverse order: scale first, then rotation, then the move to the
  // origin.
  QTransform local;
  local.translate(origin.x(), origin.y());
  local.rotate(angle);
  local.scale(fontScale, fontScale);
  // The text cell in font pixels, used both to skip text that misses the page and for the opaque
  // background.
  const QRectF box(std::min(x, x + width), y - metrics.ascent(), std::abs(width),
                   metrics.ascent() + metrics.descent());
  // Each letter is drawn, and costs, whether it lands on the page or not.
  const double letterArea = std::min(em * em, double(page_.width()) * page_.height());
  // Each letter is charged its em squared, capped at the page area, plus 1. Text that misses the
  // page is skipped without any charge.
  if (local.mapRect(box).intersects(QRectF(page_.rect())) && begin(shown.size() * (letterArea + 1))) {
    painter_.save();
    // Narrows the current clip to the rectangle; restore below undoes it before later drawing.
    if ((options & EtoClipped) && !rect.isEmpty())
      painter_.setClipRegion(RegionOfLogicalRect(rect), Qt::IntersectClip);
    if (state_.bkOpaque) {
      QPainterPath cell;
      cell.addRect(box);
      FillPage(local.map(cell), state_.bkColor);
    }
    painter_.setTransform(local);
    painter_.setFont(qfont);
    painter_.setPen(state_.textColor);
    painter_.setBrush(Qt::NoBrush);
    // With explicit advances each character is drawn at its own position. A surrogate pair is
    // drawn as one character and moves on by both of its advances.
    if (advances.isEmpty()) {
      painter_.drawText(QPointF(x, y), shown);
    } else {
      double at = x;
      for (qsizetype i = 0; i < shown.size(); ++i) {
        const int units = shown[i].isHighSurrogate() && i + 1 < shown.size() ? 2 : 1;
        painter_.drawText(QPointF(at, y), shown.mid(i, units));
        for (int k = 0; k < units; ++k)
          at += advances[i + k];
        i += units - 1;
      }
    }
    painter_.restore();
  }
  // The width goes back to logical units before moving the position. Left alignment moves it
  // forward, right alignment back, and centred text leaves it where it was.
  if (updatePosition) {
    const double logicalWidth = width * fontScale / xScale;
    if ((state_.textAlign & 6) == 0)
      state_.position.rx() += logicalWidth;
    else if ((state_.textAlign & 6) == 2)
      state_.position.rx() -= logicalWidth;
  }
}

// Bit i of the rop byte is the result for one combination of pattern, source and destination bits.
// XORing with the byte shifted by 2 finds where flipping the source changes the result. 0xF0 gives
// 0xCC & 0x33 = 0, so it ignores the source, while 0xCC gives 0x33, so it uses it.
bool Player::RopUsesSource(quint32 rop) {
  const int index = RopIndex(rop);
  return ((index >> 2) ^ index) & 0x33;
}

// Operations that ignore the source become PatBlt. The listed indices map to Qt raster operations,
// 0x33 draws the inverted image as a copy, and everything else blends as a copy.
void Player::DrawBitmap(QRectF dest, const QImage &source, quint32 rop, double constantAlpha) {
  if (!RopUsesSource(rop)) {
    PatBlt(dest, rop);
    return;
  }
  if (source.isNull() || inPath_ || dest.width() == 0 || dest.height() == 0)
    return;
  QImage image = source;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  switch (RopIndex(rop)) {
  case 0x88:
    mode = QPainter::RasterOp_SourceAndDestination;
    break;
  case 0xEE:
    mode = QPainter::RasterOp_SourceOrDestination;
    break;
  case 0x66:
    mode = QPainter::RasterOp_SourceXorDestination;
    break;
  case 0x33:
    image.invertPixels();
    break;
  case 0x44:
    mode = QPainter::RasterOp_SourceAndNotDestination;
    break;
  case 0x11:
    mode = QPainter::RasterOp_NotSourceAndNotDestination;
    break;
  case 0xBB:
    mode = QPainter::RasterOp_NotSourceOrDestination;
    break;
  default:
    break; // copies, and what else reads a source, draw as a copy
  }
  // Raster operations combine colour bits and do not blend, so any alpha channel is removed first.
  if (mode != QPainter::CompositionMode_SourceOver && image.hasAlphaChannel())
    image = image.convertToFormat(QImage::Format_RGB32);

  const QTransform t = Transform();
  const QRectF mapped = t.mapRect(dest);
  if (!begin(PageArea(mapped) + double(image.width()) * image.height()))
    return;
  // A mirror is detected from the sign of the destination's extent once it is mapped along each
  // axis, so negative extents or a mirroring transform both flip the image.
  const bool mirrorX = dest.width() * t.m11() + dest.height() * t.m21() < 0;
  const bool mirrorY = dest.height() * t.m22() + dest.width() * t.m12() < 0;
  const bool axisAligned = t.m12() == 0 && t.m21() == 0;
  painter_.save();
  painter_.setCompositionMode(mode);
  painter_.setOpacity(std::clamp(constantAlpha, 0.0, 1.0));
  if (mode != QPainter::CompositionMode_SourceOver)
    painter_.setRenderHint(QPainter::Antialiasing, false);
  constexpr double kCoordinateLimit = 1e6;
  // Without rotation, and within coordinates lround can handle, the image is placed on whole
  // pixels. Shrinking to less than half in either direction is done beforehand with smooth
  // scaling, so each target pixel averages many source pixels instead of a few.
  if (axisAligned && std::abs(mapped.left()) < kCoordinateLimit &&
      std::abs(mapped.right()) < kCoordinateLimit && std::abs(mapped.top()) < kCoordinateLimit &&
      std::abs(mapped.bottom()) < kCoordinateLimit) {
    if (mirrorX || mirrorY)
      image = image.mirrored(mirrorX, mirrorY);
    // Bitmaps land on whole device pixels, so that one drawn at its own
    // size comes out pixel for pixel.
    const int left = int(std::lround(mapped.left()));
    const int top = int(std::lround(mapped.top()));
    const QSize size(int(std::lround(mapped.right())) - left, int(std::lround(mapped.bottom())) - top);
    if (!size.isEmpty()) {
      painter_.setTransform(QTransform());
      if (size == image.size()) {
        painter_.drawImage(QPoint(left, top), image);
      } else {
        if (size.width() * 2 < image.width() || size.height() * 2 < image.height())
          image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter_.drawImage(QRect(QPoint(left, top), size), image);
      }
    }
  } else {
    // Turned, or far beyond the page: the bitmap fills its outline on the
    // page as a texture, so that the outline can be cut to the page.
    const QTransform imageToPage =
        QTransform::fromScale(dest.width() / image.width(), dest.height() / image.height()) *
        QTransform::fromTranslate(dest.x(), dest.y()) * t;
    QBrush texture(image);
    texture.setTransform(imageToPage);
    QPainterPath area;
    area.addRect(QRectF(image.rect()));
    FillPage(imageToPage.map(area), texture);
  }
  painter_.restore();
}

// Only the listed operations draw, and any other index is ignored. Inverting uses a white brush
// with NotDestination. The opaque hatch background is laid only for the pattern copy.
void Player::PatBlt(QRectF dest, quint32 rop) {
  if (inPath_)
    return;
  QBrush brush;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  const QTransform t = Transform();
  switch (RopIndex(rop)) {
  case 0xF0: // pattern copy
    if (state_.brush.style == Brush::Null)
      return;
    brush = MakeBrush(state_.brush);
    break;
  case 0x5A: // pattern xor destination
    brush = MakeBrush(state_.brush);
    mode = QPainter::RasterOp_SourceXorDestination;
    break;
  case 0x55: // invert destination
    brush = QBrush(Qt::white);
    mode = QPainter::RasterOp_NotDestination;
    break;
  case 0x00:
    brush = QBrush(Qt::black);
    break;
  case 0xFF:
    brush = QBrush(Qt::white);
    break;
  default:
    return;
  }
  dest = dest.normalized();
  if (dest.isEmpty() || !begin(PageArea(t.mapRect(dest))))
    return;
  QPainterPath area;
  area.addRect(dest);
  const QPainterPath page = t.map(area);
  painter_.save();
  painter_.setCompositionMode(mode);
  if (mode != QPainter::CompositionMode_SourceOver)
    painter_.setRenderHint(QPainter::Antialiasing, false);
  if (state_.brush.style == Brush::Hatched && state_.bkOpaque && RopIndex(rop) == 0xF0)
    FillPage(page, state_.bkColor);
  FillPage(page, brush);
  painter_.restore();
}

// A null brush pointer means the current brush. All rectangles join one winding path, so
// overlapping parts fill once, but the cost counts each rectangle's area separately.
void Player::FillRects(const QList<QRectF> &rects, const Brush *brush) {
  if (inPath_ || rects.isEmpty())
    return;
  const Brush &use = brush ? *brush : state_.brush;
  if (use.style == Brush::Null)
    return;
  const QTransform t = Transform();
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  double area = 0;
  for (const QRectF &rect : rects) {
    path.addRect(rect.normalized());
    area += PageArea(t.mapRect(rect));
  }
  if (!begin(area + rects.size()))
    return;
  FillLogical(path, t, use);
}

// ---- paths ----

void Player::BeginPath() {
  // Starting a path discards any path that was left unused.
  inPath_ = true;
  path_ = QPainterPath();
  figureOpen_ = false;
}

// Ending only stops collecting. path_ stays for FillPath, StrokePath or SelectClipPath.
void Player::EndPath() { inPath_ = false; }

// Discards the collected path and stops collecting.
void Player::AbortPath() {
  inPath_ = false;
  path_ = QPainterPath();
}

void Player::CloseFigure() {
  if (inPath_ && !path_.isEmpty()) {
    path_.closeSubpath();
    figureOpen_ = false;
  }
}

// path_ is already in page coordinates, hence the identity transform. It is cleared whether or not
// anything was filled.
void Player::FillPath() {
  inPath_ = false;
  if (!path_.isEmpty() && state_.brush.style != Brush::Null &&
      begin(PageArea(path_.controlPointRect()) + path_.elementCount())) {
    path_.setFillRule(state_.fillRule);
    FillLogical(path_, QTransform(), state_.brush);
  }
  path_ = QPainterPath();
}

// The page path is mapped back through the inverse, so pen width, dashes and caps follow the
// logical scale as they do for direct drawing.
void Player::StrokePath() {
  inPath_ = false;
  const QTransform t = Transform();
  if (!path_.isEmpty() && !state_.pen.IsNull() && t.isInvertible()) {
    const QRectF bounds = path_.controlPointRect();
    if (begin(2 *
                  (std::min(bounds.width(), 2.0 * page_.width()) +
                   std::min(bounds.height(), 2.0 * page_.height())) *
                  std::max(1.0, PenPixels(t)) +
              path_.elementCount()))
      StrokeLogical(t.inverted().map(path_), t);
  }
  path_ = QPainterPath();
}

// FillPath clears path_, so a copy is put back for the stroke.
void Player::StrokeAndFillPath() {
  const QPainterPath kept = path_;
  FillPath();
  path_ = kept;
  StrokePath();
}

void Player::SelectClipPath(int mode) {
  inPath_ = false;
  // Without a path GDI leaves the clip as it was.
  if (!path_.isEmpty()) {
    path_.setFillRule(state_.fillRule);
    CombineClip(RegionOf(path_), mode);
  }
  // The path is cleared whether or not it changed the clip.
  path_ = QPainterPath();
}

// ---- clipping ----

void Player::IntersectClipRect(QRectF box) { CombineClip(RegionOfLogicalRect(box), RgnAnd); }

void Player::ExcludeClipRect(QRectF box) { CombineClip(RegionOfLogicalRect(box), RgnDiff); }

// Rectangles arrive in device units and go to page pixels through setup's mapping alone, whatever
// the current transform, rounded as other clip rectangles are.
void Player::SelectClipRegion(const QList<QRectF> &deviceRects, int mode) {
  QList<QRegion> parts;
  parts.reserve(deviceRects.size());
  for (const QRectF &rect : deviceRects)
    parts.append(RectRegion(setup_.deviceToPage.mapRect(rect)));
  CombineClip(Unite(parts, 0, parts.size()), mode);
}

// The logical offset becomes a page shift, rounded to whole pixels. A shift beyond a million
// pixels empties the clip.
void Player::OffsetClip(QPointF delta) {
  if (!state_.clipped)
    return;
  const QPointF shift = VectorOf(Transform(), delta);
  if (std::abs(shift.x()) > 1e6 || std::abs(shift.y()) > 1e6)
    state_.clip = QRegion();
  else
    state_.clip.translate(int(std::lround(shift.x())), int(std::lround(shift.y())));
  clipDirty_ = true;
}

// Clears the clip and marks it for the painter, so the next drawing covers the whole page.
void Player::ResetClip() {
  state_.clipped = false;
  state_.clip = QRegion();
  clipDirty_ = true;
}

} // namespace Metafile
