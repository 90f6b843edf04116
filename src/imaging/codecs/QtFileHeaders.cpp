/*
 * Reads just enough of JPEG, PNG, BMP, PNM and ICO/CUR bytes to report size, depth, resolution,
 * palette and how much of a possibly truncated file is present, without decoding pixels (plain PBM
 * aside). Each Parse function checks the signature and returns std::nullopt when it or an
 * essential field is wrong, and otherwise fills a header struct whose complete flag or
 * completeRows measures truncation. ParseJpegHeader keeps the EXIF payload as a view that
 * ParseExif walks through TiffReader, and collects the luminance table that EstimateJpegQuality
 * matches against. ParseIconHeader runs ParsePngHeader over each embedded image. The plain-PNM
 * helpers read ASCII samples from the dataOffset that ParsePnmHeader sets.
 */
#include "imaging/codecs/QtFileHeaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Bounds-checked reads; callers check the range before, these only read.
quint16 Be16(const uchar *p) { return quint16(p[0] << 8 | p[1]); }
// Each byte is widened to quint32 before shifting, so a top byte of 0x80 or more is not shifted
// into the sign bit of an int.
quint32 Be32(const uchar *p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
quint16 Le16(const uchar *p) { return quint16(p[1] << 8 | p[0]); }
quint32 Le32(const uchar *p) { return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]; }

// Bytes are read as unsigned, so values of 0x80 and above compare as 0x80..0xFF rather than as
// negative chars.
const uchar *Bytes(QByteArrayView data) { return reinterpret_cast<const uchar *>(data.data()); }

// libjpeg's zig-zag to natural order.
constexpr std::array<int, 64> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The IJG standard luminance table, natural order.
constexpr std::array<int, 64> kStandardLuma = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};

// In the JPEG standard, 0xC4, 0xC8 and 0xCC lie inside the SOF range but are table or reserved
// markers, not frame headers.
bool IsSof(uchar marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Takes its byte order from the "II" or "MM" prefix. Every read is bounds-checked and yields 0
// outside the data, so corrupt offsets give zeros rather than out-of-range reads.
class TiffReader {
public:
  explicit TiffReader(QByteArrayView data) : data_(data) {
    if (data.size() >= 8 && data.startsWith("II"))
      littleEndian_ = true;
    else if (data.size() >= 8 && data.startsWith("MM"))
      littleEndian_ = false;
    else
      return;
    // Valid only if the magic at offset 2, read in the detected byte order, is 42. Shorter data or
    // any other prefix stays invalid.
    valid_ = U16(2) == 42;
  }
  bool Valid() const { return valid_; }
  qint64 size() const { return data_.size(); }
  bool Has(qint64 offset, qint64 length) const {
    // Written as length <= size - offset so that offset + length cannot overflow. With size 10,
    // offset 8 and length 4: 4 <= 2 is false.
    return offset >= 0 && length >= 0 && offset <= size() && length <= size() - offset;
  }
  quint32 U16(qint64 offset) const {
    if (!Has(offset, 2))
      return 0;
    const uchar *p = Bytes(data_) + offset;
    return littleEndian_ ? Le16(p) : Be16(p);
  }
  quint32 U32(qint64 offset) const {
    if (!Has(offset, 4))
      return 0;
    const uchar *p = Bytes(data_) + offset;
    return littleEndian_ ? Le32(p) : Be32(p);
  }
  // The single unsigned value of an entry of type SHORT or LONG.
  quint32 Value(qint64 entry) const { return U16(entry + 2) == 3 ? U16(entry + 8) : U32(entry + 8); }
  // The entry's value field holds an offset to two LONGs, numerator then denominator. The result
  // is 0 when they lie outside the data or the denominator is zero.
  double Rational(qint64 entry) const {
    const qint64 at = U32(entry + 8);
    const quint32 denominator = U32(at + 4);
    return Has(at, 8) && denominator ? double(U32(at)) / denominator : 0.0;
  }
  // Calls visit(entryOffset, tag) for each entry that lies in the data;
  // returns the offset of the next IFD (0 for none).
  template <typename Visit> quint32 ForEachEntry(quint32 ifd, Visit visit) const {
    if (!Has(ifd, 2))
      return 0;
    // The stored count is clamped to the entries that fit. With size 100 and ifd 8, at most (100 -
    // 10) / 12 = 7 entries are visited, even if the count says 300.
    const qint64 count = std::min<qint64>(U16(ifd), (size() - ifd - 2) / 12);
    for (qint64 i = 0; i < count; ++i) {
      const qint64 entry = ifd + 2 + 12 * i;
      visit(entry, U16(entry));
    }
    // The next-IFD pointer is read after the clamped entries. If it lies past the data, U32
    // returns 0, which callers treat as no next IFD.
    return U32(ifd + 2 + 12 * count);
  }

private:
  QByteArrayView data_;
  bool littleEndian_ = true;
  bool valid_ = false;
};

bool IsPnmSpace(uchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and "#" comments.
void SkipPnmFiller(const uchar *d, qint64 n, qint64 &pos) {
  while (pos < n) {
    if (IsPnmSpace(d[pos])) {
      ++pos;
    } else if (d[pos] == '#') {
      // A comment runs to the end of its line. The line break itself is consumed as white space on
      // the next pass.
      while (pos < n && d[pos] != '\n' && d[pos] != '\r')
        ++pos;
    } else {
      return;
    }
  }
}

// Returns false when no digit follows the filler (value is then 0) or when the number exceeds int.
// On overflow, value is left untouched.
bool ReadPnmNumber(const uchar *d, qint64 n, qint64 &pos, int &value) {
  SkipPnmFiller(d, n, pos);
  qint64 number = 0;
  const qint64 start = pos;
  while (pos < n && d[pos] >= '0' && d[pos] <= '9') {
    number = number * 10 + (d[pos] - '0');
    // Checked after every digit, so number never exceeds INT_MAX * 10 + 9, which fits in qint64.
    if (number > std::numeric_limits<int>::max())
      return false;
    ++pos;
  }
  value = int(number);
  return pos > start;
}

// Samples per pixel by PNG colour type: grey and palette 1, RGB 3, grey+alpha 2, RGBA 4. 0 marks
// an unknown type, which ParsePngHeader rejects.
int PngChannels(int colorType) {
  switch (colorType) {
  case 0:
  case 3:
    return 1;
  case 2:
    return 3;
  case 4:
    return 2;
  case 6:
    return 4;
  }
  return 0;
}

} // namespace

// Walks marker segments from SOI until the SOS header and records the first JFIF APP0, the first
// EXIF APP1, the first table-0 quantisation table and the first frame header. It then decides
// completeness from whether an EOI follows the scan.
std::optional<JpegHeader> ParseJpegHeader(QByteArrayView data) {
  const uchar *d = Bytes(data);
  const qint64 n = data.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
    return std::nullopt;
  JpegHeader header;
  bool sawFrame = false;
  bool sawJfif = false;
  qint64 scanStart = -1;
  qint64 pos = 2;
  while (pos < n && scanStart < 0) {
    // libjpeg skips junk between segments; so do we.
    if (d[pos] != 0xFF) {
      ++pos;
      continue;
    }
    while (pos < n && d[pos] == 0xFF)
      ++pos;
    if (pos >= n)
      break;
    const uchar marker = d[pos++];
    // These markers are standalone and carry no length field.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
      continue;
    // Stops at EOI, or when there is no room for the two-byte length.
    if (marker == 0xD9 || pos + 2 > n)
      break;
    const qint64 length = Be16(d + pos);
    if (length < 2)
      break;
    const qint64 bodyStart = pos + 2;
    // A segment that runs past the data is clamped here and still parsed. The size checks below
    // guard each field it holds.
    const qint64 bodyEnd = std::min(pos + length, n);
    const uchar *body = d + bodyStart;
    const qint64 bodySize = bodyEnd - bodyStart;
    // Density units and the two densities lie at body offsets 7 to 11, so 12 bytes are required.
    if (marker == 0xE0 && !sawJfif && bodySize >= 12 &&
        QByteArrayView(body, 5) == QByteArrayView("JFIF\0", 5)) {
      sawJfif = true;
      header.jfifUnits = body[7];
      header.jfifX = Be16(body + 8);
      header.jfifY = Be16(body + 10);
    } else if (marker == 0xE1 && header.exif.isEmpty() && bodySize > 6 &&
               QByteArrayView(body, 6) == QByteArrayView("Exif\0\0", 6)) {
      // A view into data, with no copy, so it is valid only while the caller's buffer lives.
      header.exif = QByteArrayView(body + 6, bodySize - 6);
    } else if (marker == 0xDB) {
      // A DQT segment can hold several tables. Each starts with a byte whose high nibble selects
      // 16-bit or 8-bit entries and whose low nibble gives the table id. An 8-bit table takes 65
      // bytes, so a 130-byte body holds two.
      for (qint64 at = 0; at < bodySize;) {
        const int entryBytes = (body[at] >> 4) ? 2 : 1;
        const int table = body[at] & 0x0F;
        if (at + 1 + 64 * entryBytes > bodySize)
          break;
        if (table == 0 && !header.lumaTable) {
          std::array<quint16, 64> natural{};
          for (int i = 0; i < 64; ++i) {
            const uchar *entry = body + at + 1 + i * entryBytes;
            natural[kNaturalOrder[i]] = entryBytes == 2 ? Be16(entry) : entry[0];
          }
          header.lumaTable = natural;
        }
        at += 1 + 64 * entryBytes;
      }
    } else if (IsSof(marker) && !sawFrame && bodySize >= 6) {
      sawFrame = true;
      header.precision = body[0];
      // Frame header layout: precision, then height at 1, width at 3, component count at 5. QSize
      // takes width first.
      header.size = QSize(Be16(body + 3), Be16(body + 1));
      header.components = body[5];
    } else if (marker == 0xDA) {
      // scanStart is set past the SOS header, which ends the segment loop.
      scanStart = pos + length;
    }
    pos += length;
  }
  if (!sawFrame)
    return std::nullopt;
  // Entropy-coded data stuffs every 0xFF, so the first FF D9 after the scan
  // header is the end of the image.
  // memrchr: a header-only prefix has no end, and the byte loop over it cost
  // more than the rest of the parse.
  for (qint64 end = n - 1; scanStart >= 0 && end > scanStart;) {
    // Searches backward from end for the last 0xFF. Starting end at n - 1 keeps at + 1 inside the
    // data when D9 is checked.
    const void *found = memrchr(d + scanStart, 0xFF, size_t(end - scanStart));
    if (!found)
      break;
    const qint64 at = static_cast<const uchar *>(found) - d;
    if (d[at + 1] == 0xD9) {
      header.complete = true;
      break;
    }
    // The next search covers only the bytes below this 0xFF.
    end = at;
  }
  return header;
}

// Rebuilds the IJG-scaled luminance table for each quality and keeps the one with the smallest sum
// of absolute differences. At quality 50 the scale is 100 and the table is unchanged. At quality
// 75 the scale is 50, so entry 16 becomes (800 + 50) / 100 = 8.
int EstimateJpegQuality(const std::array<quint16, 64> &table) {
  int best = 0;
  qint64 bestError = std::numeric_limits<qint64>::max();
  // From the top, so that tables several qualities share (all 255 below
  // quality 3) report the highest.
  for (int quality = 100; quality >= 1; --quality) {
    // Below 50 the scale is 5000 / quality (quality 10 gives 500). From 50 up it is 200 - 2 *
    // quality.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    qint64 error = 0;
    for (int i = 0; i < 64; ++i) {
      const int expected = std::clamp((kStandardLuma[i] * scale + 50) / 100, 1, 255);
      error += std::abs(expected - int(table[i]));
    }
    // A strict < keeps the first, and therefore highest, quality on ties.
    if (error < bestError) {
      bestError = error;
      best = quality;
    }
  }
  return best;
}

// Reads resolution, unit and orientation from IFD0, then the thumbnail offset and length from
// IFD1. On a failed TIFF header, facts keeps its defaults.
ExifFacts ParseExif(QByteArrayView tiffData) {
  ExifFacts facts;
  const TiffReader tiff(tiffData);
  if (!tiff.Valid())
    return facts;
  const quint32 ifd0 = tiff.U32(4);
  const quint32 ifd1 = tiff.ForEachEntry(ifd0, [&](qint64 entry, quint32 tag) {
    if (tag == 0x011A)
      facts.xResolution = tiff.Rational(entry);
    else if (tag == 0x011B)
      facts.yResolution = tiff.Rational(entry);
    else if (tag == 0x0128)
      facts.resolutionUnit = int(tiff.Value(entry));
    else if (tag == 0x0112 && tiff.Value(entry) >= 1 && tiff.Value(entry) <= 8)
      facts.orientation = int(tiff.Value(entry));
  });
  // An IFD1 equal to IFD0 would re-read the same directory, so it is ignored.
  if (ifd1 == 0 || ifd1 == ifd0)
    return facts;
  qint64 offset = -1;
  qint64 length = 0;
  tiff.ForEachEntry(ifd1, [&](qint64 entry, quint32 tag) {
    if (tag == 0x0201)
      offset = tiff.Value(entry);
    else if (tag == 0x0202)
      length = tiff.Value(entry);
  });
  // Offsets are relative to the TIFF data. The thumbnail is taken only when it lies wholly inside.
  if (offset > 0 && length > 0 && tiff.Has(offset, length))
    facts.thumbnail = tiffData.sliced(offset, length);
  return facts;
}

// 33 bytes is the minimum: an 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 body, 4
// CRC). IHDR must come first, with its length at 8.
std::optional<PngHeader> ParsePngHeader(QByteArrayView data) {
  const uchar *d = Bytes(data);
  const qint64 n = data.size();
  if (n < 33 || !data.startsWith("\x89PNG\r\n\x1a\n") || Be32(d + 8) != 13 ||
      QByteArrayView(d + 12, 4) != QByteArrayView("IHDR"))
    return std::nullopt;
  PngHeader header;
  const quint32 width = Be32(d + 16);
  const quint32 height = Be32(d + 20);
  // PNG dimensions are limited to 2^31 - 1, so they fit in an int.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
    return std::nullopt;
  header.size = QSize(int(width), int(height));
  header.bitDepth = d[24];
  header.colorType = d[25];
  if (PngChannels(header.colorType) == 0 || header.bitDepth == 0 || header.bitDepth > 16)
    return std::nullopt;
  // Each chunk is 12 bytes of length, type and CRC around its body. The CRC is not checked. The
  // walk stops at IEND, or at a chunk whose body would pass the data end, which leaves complete
  // false.
  for (qint64 pos = 8; pos + 12 <= n;) {
    const qint64 length = Be32(d + pos);
    // Compared as n - pos - 12 so a huge length cannot overflow pos.
    if (length > n - pos - 12)
      break;
    const QByteArrayView type(d + pos + 4, 4);
    const uchar *body = d + pos + 8;
    if (type == QByteArrayView("pHYs") && length >= 9) {
      header.physX = Be32(body);
      header.physY = Be32(body + 4);
      header.physUnit = body[8];
    } else if (type == QByteArrayView("tRNS")) {
      header.hasTransparencyChunk = true;
    } else if (type == QByteArrayView("IEND")) {
      header.complete = true;
      break;
    }
    pos += 12 + length;
  }
  return header;
}

// After the 14-byte file header, the info header size picks the layout. A 12-byte core header has
// 16-bit dimensions and 3-byte palette entries. Headers of 40 bytes or more have signed 32-bit
// dimensions, compression, pixels per metre and a used-colour count. Other sizes are rejected.
std::optional<BmpHeader> ParseBmpHeader(QByteArrayView data) {
  const uchar *d = Bytes(data);
  const qint64 n = data.size();
  if (n < 26 || d[0] != 'B' || d[1] != 'M')
    return std::nullopt;
  BmpHeader header;
  header.pixelOffset = Le32(d + 10);
  // Clamped so that a huge header size cannot move paletteStart arbitrarily far.
  header.headerSize = int(std::min<quint32>(Le32(d + 14), 0x10000));
  qint64 width = 0;
  qint64 height = 0;
  qint64 paletteStart = 14 + header.headerSize;
  int paletteEntryBytes = 4;
  quint32 colorsUsed = 0;
  if (header.headerSize == 12) {
    width = Le16(d + 18);
    height = Le16(d + 20);
    header.bitCount = Le16(d + 24);
    paletteEntryBytes = 3;
  } else if (header.headerSize >= 40 && n >= 54) {
    width = qint32(Le32(d + 18));
    height = qint32(Le32(d + 22));
    header.bitCount = Le16(d + 28);
    header.compression = int(Le32(d + 30));
    header.xPixelsPerMeter = qint32(Le32(d + 38));
    header.yPixelsPerMeter = qint32(Le32(d + 42));
    colorsUsed = Le32(d + 46);
    // Bit-field masks follow a 40-byte header.
    if (header.headerSize == 40 && header.compression == 3)
      paletteStart += 12;
    else if (header.headerSize == 40 && header.compression == 6)
      paletteStart += 16;
  } else {
    return std::nullopt;
  }
  // A negative height means the rows are stored top-down.
  if (height < 0) {
    header.topDown = true;
    height = -height;
  }
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() ||
      height > std::numeric_limits<int>::max())
    return std::nullopt;
  header.size = QSize(int(width), int(height));
  static constexpr int kBitCounts[] = {1, 4, 8, 16, 24, 32};
  if (std::find(std::begin(kBitCounts), std::end(kBitCounts), header.bitCount) == std::end(kBitCounts))
    return std::nullopt;
  if (header.bitCount <= 8) {
    const quint32 maxColors = 1u << header.bitCount;
    // A count of 0, or one not below the maximum, means the full palette: a 4-bit image with 0
    // gets 16 entries.
    const quint32 colors = colorsUsed && colorsUsed < maxColors ? colorsUsed : maxColors;
    for (quint32 i = 0; i < colors; ++i) {
      const qint64 at = paletteStart + qint64(i) * paletteEntryBytes;
      // A palette cut off by the end of the data is kept only up to its last whole entry.
      if (at + 3 > n)
        break;
      // Entries are stored blue, green, red.
      header.palette.append(qRgb(d[at + 2], d[at + 1], d[at]));
    }
  }
  // Rows are counted only for uncompressed and bit-field data, whose rows have a fixed size. RLE
  // leaves completeRows at its default.
  if (header.compression == 0 || header.compression == 3 || header.compression == 6) {
    // Rows are padded to 4 bytes. A width of 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes.
    const qint64 stride = (width * header.bitCount + 31) / 32 * 4;
    const qint64 available = n - header.pixelOffset;
    header.completeRows = available <= 0 ? 0 : int(std::min<qint64>(height, available / stride));
  }
  return header;
}

// A maxValue above 255 means two bytes per sample. Kinds 3 and 6 fall to the default RGB case.
int PnmHeader::BitsPerPixel() const {
  const bool wide = maxValue > 255;
  switch (kind) {
  case '1':
  case '4':
    return 1;
  case '2':
  case '5':
    return wide ? 16 : 8;
  default:
    return wide ? 48 : 24;
  }
}

// Reads "P1" to "P6", the width and height, then maxValue except for bitmaps. Numbers may be
// separated by any white space and "#" comments.
std::optional<PnmHeader> ParsePnmHeader(QByteArrayView data) {
  const uchar *d = Bytes(data);
  const qint64 n = data.size();
  if (n < 3 || d[0] != 'P' || d[1] < '1' || d[1] > '6')
    return std::nullopt;
  PnmHeader header;
  header.kind = char(d[1]);
  qint64 pos = 2;
  int width = 0;
  int height = 0;
  if (!ReadPnmNumber(d, n, pos, width) || !ReadPnmNumber(d, n, pos, height) || width <= 0 || height <= 0)
    return std::nullopt;
  header.size = QSize(width, height);
  const bool bitmap = header.kind == '1' || header.kind == '4';
  if (!bitmap &&
      (!ReadPnmNumber(d, n, pos, header.maxValue) || header.maxValue < 1 || header.maxValue > 65535))
    return std::nullopt;
  // One white-space character ends the header.
  if (pos < n && IsPnmSpace(d[pos]))
    ++pos;
  header.dataOffset = pos;
  // For a non-plain header, rows are fixed-size, so the bytes after the header give the whole rows
  // present. In P4, each row packs 8 pixels per byte, rounded up, so a width of 10 takes 2 bytes.
  if (!header.IsPlain()) {
    const qint64 sampleBytes = header.maxValue > 255 ? 2 : 1;
    const qint64 rowBytes = header.kind == '4'   ? (qint64(width) + 7) / 8
                            : header.kind == '5' ? qint64(width) * sampleBytes
                                                 : qint64(width) * sampleBytes * 3;
    // With width 10, P5 at 8 bits and 35 bytes after the header, (35 / 10) = 3 complete rows.
    header.completeRows = int(std::min<qint64>(height, (n - pos) / rowBytes));
  }
  return header;
}

// Counts ASCII samples up to the first non-digit. P3 needs three per pixel. With width 4,
// rowSamples is 12, so 30 samples make 2 rows.
int CountPlainPnmRows(QByteArrayView data, const PnmHeader &header) {
  const uchar *d = Bytes(data);
  const qint64 n = data.size();
  const qint64 rowSamples = qint64(header.size.width()) * (header.kind == '3' ? 3 : 1);
  qint64 samples = 0;
  qint64 pos = header.dataOffset;
  while (true) {
    SkipPnmFiller(d, n, pos);
    if (pos >= n || d[pos] < '0' || d[pos] > '9')
      break;
    // Plain bitmaps may run their digits together.
    if (header.kind == '1') {
      ++pos;
    } else {
      while (pos < n && d[pos] >= '0' && d[pos] <= '9')
        ++pos;
    }
    ++samples;
  }
  return int(std::min<qint64>(header.size.height(), samples / rowSamples));
}

// Index 0 is white and index 1 black, since a PBM 1 is black. fill(0) leaves rows that were never
// reached white. rows returns the number of rows completely read.
QImage DecodePlainPbm(QByteArrayView data, const PnmHeader &header, int &rows) {
  rows = 0;
  QImage image(header.size, QImage::Format_Mono);
  if (image.isNull())
    return image;
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  image.fill(0);
  const uchar *d = Bytes(data);
  const qint64 n = data.size();
  qint64 pos = header.dataOffset;
  int x = 0;
  uchar *line = image.scanLine(0);
  while (rows < image.height()) {
    SkipPnmFiller(d, n, pos);
    if (pos >= n || (d[pos] != '0' && d[pos] != '1'))
      break;
    if (d[pos++] == '1')
      line[x >> 3] |= uchar(0x80 >> (x & 7));
    if (++x == image.width()) {
      x = 0;
      // scanLine is fetched only for a row below the height, so the last row never asks for one
      // past the image.
      if (++rows < image.height())
        line = image.scanLine(rows);
    }
  }
  return image;
}

// Picks the largest area, breaking ties by greater bitsPerPixel. On an exact tie the earlier entry
// wins. With no entries it returns 0.
int IconHeader::BestIndex() const {
  int best = 0;
  for (int i = 1; i < entries.size(); ++i) {
    const qint64 area = qint64(entries[i].size.width()) * entries[i].size.height();
    const qint64 bestArea = qint64(entries[best].size.width()) * entries[best].size.height();
    if (area > bestArea || (area == bestArea && entries[i].bitsPerPixel > entries[best].bitsPerPixel))
      best = i;
  }
  return best;
}

// Needs a reserved word of 0 and type 1 (icon) or 2 (cursor). The 16-byte directory entries from
// offset 6 are clamped to those that fit in the data.
std::optional<IconHeader> ParseIconHeader(QByteArrayView data) {
  const uchar *d = Bytes(data);
  const qint64 n = data.size();
  if (n < 6 || Le16(d) != 0 || (Le16(d + 2) != 1 && Le16(d + 2) != 2))
    return std::nullopt;
  IconHeader header;
  header.cursor = Le16(d + 2) == 2;
  const qint64 count = std::min<qint64>(Le16(d + 4), (n - 6) / 16);
  for (qint64 i = 0; i < count; ++i) {
    const uchar *e = d + 6 + 16 * i;
    IconEntry entry;
    // A size byte of 0 stands for 256.
    entry.size = QSize(e[0] ? e[0] : 256, e[1] ? e[1] : 256);
    // A cursor keeps its hot spot where an icon keeps its depth.
    entry.bitsPerPixel = header.cursor ? 0 : Le16(e + 6);
    const qint64 offset = Le32(e + 12);
    // The offset is clamped to n and the length to what remains, so the slice is always in range.
    // With n 1000 and offset 1200, the image view is empty.
    const qint64 length = std::min<qint64>(Le32(e + 8), n - std::min(offset, n));
    const QByteArrayView image = data.sliced(std::min(offset, n), length);
    // The directory is often wrong; the image's own header is not.
    if (const auto png = ParsePngHeader(image)) {
      entry.png = true;
      entry.size = png->size;
      entry.bitsPerPixel = png->bitDepth * PngChannels(png->colorType);
    } else if (image.size() >= 16 && Le32(Bytes(image)) >= 40) {
      const qint32 width = qint32(Le32(Bytes(image) + 4));
      const qint32 height = qint32(Le32(Bytes(image) + 8)) / 2; // colour and mask
      if (width > 0 && height > 0)
        entry.size = QSize(width, height);
      entry.bitsPerPixel = Le16(Bytes(image) + 14);
    }
    header.entries.append(entry);
  }
  if (header.entries.isEmpty())
    return std::nullopt;
  return header;
}
