/*
 * Reads and patches the container bytes of JPEG 2000 data without running a decoder. BoxAt is the
 * one box reader. ParseJp2 uses it to walk the top-level boxes, descends into the header box for
 * the resolution and palette boxes, and stops at the first code stream box. AddResolutionBox walks
 * the same way to find the header box it grows. ParseCodestreamHeader checks the SIZ segment that
 * follows the SOC marker and derives the image size, tile count and sample totals. PlanRepair
 * follows the tile-part lengths to work out how a cut code stream can be padded out. All
 * multi-byte fields are read and written big-endian.
 */
#include "imaging/codecs/Jpeg2000Container.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Jpeg2000Container {

namespace {

// Packs a four-character box name into the quint32 that Be32 yields for the same type bytes, with
// name[0] in the top byte, so box types compare as plain integers.
constexpr quint32 BoxType(const char (&name)[5]) {
  return quint32(uchar(name[0])) << 24 | quint32(uchar(name[1])) << 16 | quint32(uchar(name[2])) << 8 |
         quint32(uchar(name[3]));
}

// The resolution box is looked for inside the header box, and the capture and display boxes inside
// the resolution box.
constexpr quint32 kHeaderBox = BoxType("jp2h");
constexpr quint32 kCodestreamBox = BoxType("jp2c");
constexpr quint32 kResolutionBox = BoxType("res ");
constexpr quint32 kPaletteBox = BoxType("pclr");
constexpr quint32 kCaptureResolutionBox = BoxType("resc");
constexpr quint32 kDisplayResolutionBox = BoxType("resd");

// StartsAsJp2 compares the start of the data against this whole signature box, byte for byte.
constexpr uchar kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// Unchecked big-endian reads; every caller has already checked that the bytes lie within its
// range.
quint16 Be16(const uchar *p) { return qFromBigEndian<quint16>(p); }
quint32 Be32(const uchar *p) { return qFromBigEndian<quint32>(p); }
quint64 Be64(const uchar *p) { return qFromBigEndian<quint64>(p); }

// Where one box lies in the buffer: start is its length field, and contentOffset follows the 8- or
// 16-byte header.
struct Box {
  quint32 type = 0;
  qint64 start = 0;
  qint64 headerLength = 0;
  qint64 contentOffset = 0;
  // Cut at the end of the enclosing range when the box claims more, so a
  // truncated code stream box still yields what it holds.
  qint64 contentLength = 0;
  // The claimed end, capped at the enclosing limit. Walkers resume here, so a box that reaches the
  // limit is the last one read in its range.
  qint64 end = 0;
  // True only when the claimed length exceeded the room left before the limit.
  bool cut = false;
};

// The box at pos within [pos, limit); false when not even its header fits
// or its length field is impossible.
bool BoxAt(const uchar *data, qint64 pos, qint64 limit, Box *box) {
  // Fewer than 8 bytes cannot hold the length and type fields.
  if (limit - pos < 8)
    return false;
  const quint32 shortLength = Be32(data + pos);
  box->type = Be32(data + pos + 4);
  box->start = pos;
  quint64 length = shortLength;
  box->headerLength = 8;
  // A length of 1 means a 64-bit length follows the type. It counts the whole box, so it must
  // cover at least its own 16-byte header.
  if (shortLength == 1) {
    if (limit - pos < 16)
      return false;
    length = Be64(data + pos + 8);
    box->headerLength = 16;
    if (length < 16)
      return false;
  } else if (shortLength == 0) {
    // A length of 0 means the box runs to the end of the enclosing range.
    length = quint64(limit - pos);
  } else if (shortLength < 8) {
    // Lengths 2 to 7 are shorter than the header itself.
    return false;
  }
  // Example: a box at pos 100 with limit 150 that claims 80 bytes gets end 150 and cut true; with
  // an 8-byte header its contentLength is 42.
  const quint64 room = quint64(limit - pos);
  box->end = pos + qint64(std::min(length, room));
  box->cut = length > room;
  box->contentOffset = pos + box->headerLength;
  box->contentLength = box->end - box->contentOffset;
  return true;
}

// Grid points per metre given as numerator / denominator * 10^exponent.
int DotsPerInch(quint16 numerator, quint16 denominator, qint8 exponent) {
  if (numerator == 0 || denominator == 0)
    return 0;
  // 0.0254 turns per-metre into per-inch. Example: 3780 / 1 * 10^0 gives 96.012, which rounds to
  // 96.
  const double dpi = double(numerator) / denominator * std::pow(10.0, exponent) * 0.0254;
  // A value outside this range is treated like a missing one.
  if (!(dpi >= 1 && dpi <= 1'000'000))
    return 0;
  return int(std::lround(dpi));
}

// Keeps capture and display dots per inch apart while walking the children, then chooses between
// them.
void ReadResolution(const uchar *data, const Box &resolutionBox, int *dpiX, int *dpiY) {
  int found[2][2] = {}; // [capture, display][x, y]
  Box child;
  for (qint64 pos = resolutionBox.contentOffset; BoxAt(data, pos, resolutionBox.end, &child);
       pos = child.end) {
    const int slot = child.type == kCaptureResolutionBox ? 0 : child.type == kDisplayResolutionBox ? 1 : -1;
    // The ten bytes hold the vertical numerator and denominator, the horizontal numerator and
    // denominator, then the vertical and horizontal exponents.
    if (slot < 0 || child.contentLength < 10)
      continue;
    const uchar *p = data + child.contentOffset;
    // The vertical values come first in the box, so they fill index 1.
    found[slot][1] = DotsPerInch(Be16(p), Be16(p + 2), qint8(p[8]));
    found[slot][0] = DotsPerInch(Be16(p + 4), Be16(p + 6), qint8(p[9]));
  }
  // The capture pair is used only when both of its axes are positive. Otherwise the display pair
  // is returned whole, zeros included, so the two are never mixed.
  const int slot = found[0][0] > 0 && found[0][1] > 0 ? 0 : 1;
  *dpiX = found[slot][0];
  *dpiY = found[slot][1];
}

// Ceiling of a / b for non-negative a and positive b. Example: CeilDiv(10, 4) is 3.
qint64 CeilDiv(qint64 a, qint64 b) { return (a + b - 1) / b; }

// Numerator and exponent for dpi with a denominator of 127: grid points per
// metre are dpi * 5000 / 127 exactly.
void ResolutionFields(int dpi, quint16 *numerator, qint8 *exponent) {
  // 13107 is the largest dpi whose value times 5 still fits in 16 bits. Example: 300 dpi gives
  // 15000 with exponent 2. 2000 dpi overflows at times 50, so it becomes 10000 with exponent 3,
  // which is 78740 per metre.
  dpi = std::clamp(dpi, 1, 13107);
  if (dpi * 50 <= 65535) {
    *numerator = quint16(dpi * 50);
    *exponent = 2;
  } else {
    *numerator = quint16(dpi * 5);
    *exponent = 3;
  }
}

} // namespace

bool StartsAsJp2(const uchar *data, qint64 size) {
  return size >= qint64(sizeof kJp2Signature) && std::memcmp(data, kJp2Signature, sizeof kJp2Signature) == 0;
}

// ParseCodestreamHeader and PlanRepair both begin with this four-byte check.
bool StartsAsCodestream(const uchar *data, qint64 size) {
  return size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51;
}

// Only the first code stream box is recorded. Boxes after it, including a header box, are never
// visited.
Jp2Layout ParseJp2(const uchar *data, qint64 size) {
  Jp2Layout layout;
  Box box;
  for (qint64 pos = 0; BoxAt(data, pos, size, &box); pos = box.end) {
    if (box.type == kHeaderBox) {
      Box child;
      for (qint64 inner = box.contentOffset; BoxAt(data, inner, box.end, &child); inner = child.end) {
        if (child.type == kResolutionBox)
          ReadResolution(data, child, &layout.dpiX, &layout.dpiY);
        else if (child.type == kPaletteBox && child.contentLength >= 3)
          layout.paletteChannels = data[child.contentOffset + 2];
      }
    } else if (box.type == kCodestreamBox) {
      layout.codestreamOffset = box.contentOffset;
      layout.codestreamLength = box.contentLength;
      layout.codestreamCut = box.cut;
      break;
    }
  }
  return layout;
}

std::optional<CodestreamHeader> ParseCodestreamHeader(const uchar *data, qint64 size) {
  // 4 bytes of SOC and SIZ markers, plus 38 fixed bytes from the SIZ length field up to and
  // including the component count.
  if (!StartsAsCodestream(data, size) || size < 4 + 38)
    return std::nullopt;
  const uchar *siz = data + 4;
  const qint64 segmentLength = Be16(siz);
  const qint64 xEnd = Be32(siz + 4);
  const qint64 yEnd = Be32(siz + 8);
  const qint64 xOrigin = Be32(siz + 12);
  const qint64 yOrigin = Be32(siz + 16);
  const qint64 tileWidth = Be32(siz + 20);
  const qint64 tileHeight = Be32(siz + 24);
  const qint64 tileXOrigin = Be32(siz + 28);
  const qint64 tileYOrigin = Be32(siz + 32);
  const int components = Be16(siz + 36);
  // The segment length must match the component count exactly, at 3 bytes per component (3
  // components need 47), and the whole segment must lie within size.
  if (components < 1 || components > 16384 || segmentLength != 38 + 3 * components ||
      size < 4 + segmentLength)
    return std::nullopt;
  // The image must be non-empty and tiles non-zero. The first tile must start at or before the
  // image origin and reach past it.
  if (xEnd <= xOrigin || yEnd <= yOrigin || tileWidth == 0 || tileHeight == 0 || tileXOrigin > xOrigin ||
      tileYOrigin > yOrigin || tileXOrigin + tileWidth <= xOrigin || tileYOrigin + tileHeight <= yOrigin)
    return std::nullopt;

  CodestreamHeader header;
  header.width = xEnd - xOrigin;
  header.height = yEnd - yOrigin;
  header.components = components;
  // Each factor is below 2^32, so the product cannot overflow once they are
  // capped well below that.
  const qint64 tilesAcross = std::min<qint64>(CeilDiv(xEnd - tileXOrigin, tileWidth), 1 << 24);
  const qint64 tilesDown = std::min<qint64>(CeilDiv(yEnd - tileYOrigin, tileHeight), 1 << 24);
  header.tiles = tilesAcross * tilesDown;
  double samples = 0;
  double rawBytes = 0;
  for (int i = 0; i < components; ++i) {
    const uchar *component = siz + 38 + 3 * i;
    // The low 7 bits hold the precision minus one; the top bit is masked off.
    const int precision = (component[0] & 0x7F) + 1;
    const qint64 dx = component[1];
    const qint64 dy = component[2];
    if (precision > 38 || dx == 0 || dy == 0)
      return std::nullopt;
    // The component covers only the grid points on its subsampling lattice. Example: xOrigin 0,
    // xEnd 101 and dx 2 give 51 columns.
    const double count =
        double(CeilDiv(xEnd, dx) - CeilDiv(xOrigin, dx)) * double(CeilDiv(yEnd, dy) - CeilDiv(yOrigin, dy));
    samples += count;
    // Each sample takes whole bytes, so 12-bit precision counts as 2.
    rawBytes += count * double((precision + 7) / 8);
  }
  // The sums are kept as doubles because thousands of large components can exceed qint64. They are
  // capped at a quarter of its maximum so that the conversion stays in range.
  constexpr double kCap = double(std::numeric_limits<qint64>::max() / 4);
  header.samples = qint64(std::min(samples, kCap));
  header.rawBytes = qint64(std::min(rawBytes, kCap));
  return header;
}

// Walks the main header's marker segments to the first SOT, then steps from tile-part to tile-part
// by their Psot lengths. An end marker, a stray marker or an impossible length leaves needed
// false. A tile-part that runs past the data gives keep = size and zeros for the shortfall. A tail
// too short for a tile-part header is dropped, and a last tile-part of length 0 keeps everything,
// both without zeros.
CodestreamRepair PlanRepair(const uchar *data, qint64 size, qint64 maxZeros) {
  constexpr quint16 kStartOfTile = 0xFF90;
  constexpr quint16 kEndOfCodestream = 0xFFD9;
  CodestreamRepair repair;
  if (!StartsAsCodestream(data, size) || size < 6)
    return repair;
  // The main header: marker segments up to the first tile-part. A cut
  // there leaves nothing to decode.
  qint64 pos = 4 + Be16(data + 4);
  for (;;) {
    if (pos + 4 > size)
      return repair;
    const quint16 marker = Be16(data + pos);
    if (marker == kStartOfTile)
      break;
    const quint16 length = Be16(data + pos + 2);
    // A non-marker or a length smaller than its own field is damage other than a cut.
    if ((marker >> 8) != 0xFF || length < 2)
      return repair;
    pos += 2 + length;
  }
  // Tile-parts, each saying how long it is; every step moves on by at
  // least a tile-part header.
  while (pos < size) {
    if (pos + 2 <= size && Be16(data + pos) == kEndOfCodestream)
      return repair;
    if (pos + 12 > size)
      break; // a tile-part header cut short: drop it
    if (Be16(data + pos) != kStartOfTile)
      return repair;
    // Psot, the tile-part's whole length counted from its SOT marker, sits after the marker, Lsot
    // and Isot.
    const qint64 length = Be32(data + pos + 6);
    if (length == 0) {
      // The last tile-part runs to the end marker, which is missing.
      pos = size;
      break;
    }
    // The 12-byte SOT segment plus a 2-byte SOD marker is the least a tile-part can be.
    if (length < 14)
      return repair;
    if (pos + length > size) {
      // Example: a tile-part at 1000 with length 500, in 1300 bytes of data, is 200 short. With
      // maxZeros at least 200 the plan is keep 1300 and zeros 200.
      if (pos + length - size > maxZeros)
        return repair;
      repair.needed = true;
      repair.keep = size;
      repair.zeros = pos + length - size;
      return repair;
    }
    pos += length;
  }
  repair.needed = true;
  repair.keep = std::min(pos, size);
  return repair;
}

bool AddResolutionBox(QByteArray &jp2, int dpiX, int dpiY) {
  // A missing or non-positive axis takes the other's value. With neither one there is nothing to
  // write.
  if (dpiX <= 0)
    dpiX = dpiY;
  if (dpiY <= 0)
    dpiY = dpiX;
  if (dpiX <= 0)
    return false;
  const auto *data = reinterpret_cast<const uchar *>(jp2.constData());
  Box box;
  for (qint64 pos = 0; BoxAt(data, pos, jp2.size(), &box); pos = box.end) {
    if (box.type != kHeaderBox)
      continue;
    // Only a box with an 8-byte header and an explicit length can be grown by rewriting its 32-bit
    // length field.
    if (box.headerLength != 8 || Be32(data + box.start) == 0)
      return false;

    quint16 xNumerator = 0, yNumerator = 0;
    qint8 xExponent = 0, yExponent = 0;
    ResolutionFields(dpiX, &xNumerator, &xExponent);
    ResolutionFields(dpiY, &yNumerator, &yExponent);
    // The 26 bytes are a res box header followed by an 18-byte resc box: an 8-byte header and 10
    // bytes of fields. The vertical values come first, as ReadResolution expects, and both
    // denominators are 127.
    uchar added[26];
    qToBigEndian<quint32>(26, added);
    qToBigEndian<quint32>(kResolutionBox, added + 4);
    qToBigEndian<quint32>(18, added + 8);
    qToBigEndian<quint32>(kCaptureResolutionBox, added + 12);
    qToBigEndian<quint16>(yNumerator, added + 16);
    qToBigEndian<quint16>(127, added + 18);
    qToBigEndian<quint16>(xNumerator, added + 20);
    qToBigEndian<quint16>(127, added + 22);
    added[24] = uchar(yExponent);
    added[25] = uchar(xExponent);

    // The header box grows by the added bytes, and its new length must still fit the 32-bit field.
    const qint64 newLength = box.end - box.start + qint64(sizeof added);
    if (newLength > std::numeric_limits<quint32>::max())
      return false;
    const qint64 start = box.start;
    const qint64 end = box.end;
    // The new box becomes the header box's last child. data is not used after the insert, which
    // may reallocate the array; the length is rewritten through jp2.data().
    jp2.insert(end, reinterpret_cast<const char *>(added), sizeof added);
    qToBigEndian<quint32>(quint32(newLength), jp2.data() + start);
    return true;
  }
  return false;
}

} // namespace Jpeg2000Container
