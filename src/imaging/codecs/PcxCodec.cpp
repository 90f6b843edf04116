/*
 * Reads and writes PCX through a parsed Header: ParseHeader checks it, PaletteFor picks the
 * colours, ByteStream delivers raw or run-length bytes one whole row of all planes at a time, and
 * Read unpacks each row by its layout into a 32-bit image. Probe parses only the 128-byte header.
 * Write flattens alpha, chooses indexed or three-plane output, emits a fixed version-5 header and
 * encodes each plane's line with EncodeLine, appending a 256-entry palette when indexed.
 */
#include "imaging/codecs/ImageCodec.h"
#include "imaging/codecs/PaletteReduce.h"
#include "imaging/codecs/TargaPcxBytes.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

// PCX pictures of versions 0 to 5: 1, 2, 4 or 8 bits in one plane, 1 bit in
// 2 to 4 planes (EGA), and 8 bits in 3 or 4 planes (true colour, the fourth
// plane being alpha). Runs may cross plane and row ends.
//
// Colours: 1-bit pictures are black and white unless the header's first two
// palette entries differ; up to 16 colours come from the header palette, or
// the standard EGA colours for version 3 (which has none) and for an empty
// header palette; 256 colours come from the palette after the pixels, and
// are a gray ramp when it is missing. A fourth plane whose alpha is zero
// everywhere is taken as unused.
//
// Writing: version 5, run-length encoded, 8 bits in one plane with the
// palette after the pixels when the picture has at most 256 colours, three
// 8-bit planes otherwise. PCX has no alpha: transparent pixels are blended
// over white, the background most programs show such pictures on.

using namespace TargaPcx;

namespace {

constexpr int kHeaderSize = 128;
constexpr int kVgaPaletteSize = 769; // marker byte and 256 colours
constexpr uchar kVgaPaletteMarker = 0x0c;

constexpr std::array<QRgb, 16> kEgaColors = {
    0xff000000, 0xff0000aa, 0xff00aa00, 0xff00aaaa, 0xffaa0000, 0xffaa00aa, 0xffaa5500, 0xffaaaaaa,
    0xff555555, 0xff5555ff, 0xff55ff55, 0xff55ffff, 0xffff5555, 0xffff55ff, 0xffffff55, 0xffffffff,
};

// Fields as ParseHeader reads them; egaPalette points into the file's bytes, so it is valid only
// while those bytes are.
struct Header {
  int version = 0;
  int encoding = 0;
  int bitsPerPixel = 0;
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int hDpi = 0, vDpi = 0;
  const uchar *egaPalette = nullptr;
  int planes = 0;
  int bytesPerLine = 0;

  // Bounds are inclusive: xMin 0 and xMax 639 give 640 pixels.
  int Width() const { return xMax - xMin + 1; }
  int Height() const { return yMax - yMin + 1; }
  bool TrueColor() const { return bitsPerPixel == 8 && planes >= 3; }
  // One decoded row holds every plane's line back to back.
  int RowBytes() const { return bytesPerLine * planes; }
};

// Returns an empty string when the header is usable, otherwise the message to show; the offsets
// are fixed positions in the 128-byte header.
QString ParseHeader(const uchar *p, qint64 size, Header *header) {
  if (size < kHeaderSize || p[0] != 0x0a)
    return tr("The file is not a PCX picture.");
  Header &h = *header;
  h.version = p[1];
  h.encoding = p[2];
  h.bitsPerPixel = p[3];
  h.xMin = Le16(p + 4);
  h.yMin = Le16(p + 6);
  h.xMax = Le16(p + 8);
  h.yMax = Le16(p + 10);
  h.hDpi = Le16(p + 12);
  h.vDpi = Le16(p + 14);
  h.egaPalette = p + 16;
  h.planes = p[65];
  h.bytesPerLine = Le16(p + 66);

  if (h.version > 5 || h.encoding > 1)
    return tr("The file is not a PCX picture, or a version of PCX that is not supported.");
  const int bits = h.bitsPerPixel;
  const bool supported = (h.planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                         (bits == 1 && h.planes >= 2 && h.planes <= 4) ||
                         (bits == 8 && (h.planes == 3 || h.planes == 4));
  if (!supported)
    return tr("PCX pictures with %1 bits per pixel in %2 planes are not supported.").arg(bits).arg(h.planes);
  if (h.xMax < h.xMin || h.yMax < h.yMin)
    return tr("The PCX picture has no pixels.");
  // Each plane's line must hold a row's bits: 100 pixels at 4 bits need 50 bytes, so a
  // bytesPerLine of 49 fails.
  if (qint64(h.bytesPerLine) * 8 < qint64(h.Width()) * bits)
    return tr("The PCX file is damaged: its rows are shorter than the picture is wide.");
  return {};
}

// Bytes of the picture as the file stores them, plane after plane per row.
class ByteStream {
public:
  ByteStream(ByteCursor cursor, bool rle) : cursor_(cursor), rle_(rle) {}

  // Fills up to count bytes; returns how many the file held.
  int Read(uchar *target, int count) {
    // Uncompressed data is copied straight, as much as remains.
    if (!rle_) {
      const int whole = int(std::min<qint64>(count, cursor_.Remaining()));
      cursor_.Copy(target, whole);
      return whole;
    }
    // Runs carry over in left_ and value_ between calls, so a run begun at a plane's or row's end
    // goes on in the next.
    int done = 0;
    while (done < count) {
      if (left_ == 0) {
        const int code = cursor_.Byte();
        // At the end of the data the short count is returned, which the caller takes as
        // truncation.
        if (code < 0)
          break;
        // A code byte with both top bits set gives a count in its low 6 bits (0 to 63), and the
        // next byte is the value; any other byte stands for itself once. A count of 0 fills
        // nothing and the loop reads the next code.
        if ((code & 0xc0) == 0xc0) {
          const int value = cursor_.Byte();
          if (value < 0)
            break;
          left_ = code & 0x3f;
          value_ = uchar(value);
        } else {
          left_ = 1;
          value_ = uchar(code);
        }
      }
      const int n = std::min(left_, count - done);
      std::memset(target + done, value_, size_t(n));
      done += n;
      left_ -= n;
    }
    return done;
  }

private:
  ByteCursor cursor_;
  bool rle_;
  int left_ = 0;
  uchar value_ = 0;
};

// Sets *vgaPalette only when the last 769 bytes begin with the marker; the caller then keeps those
// bytes out of the pixel data. True colour never reaches here, so 8 bits means one plane and 256
// entries.
std::vector<QRgb> PaletteFor(const Header &h, const uchar *data, qint64 size, bool *vgaPalette) {
  *vgaPalette = false;
  // 1 bit in 4 planes gives 16 entries, 2 bits in one plane gives 4.
  const int colors = 1 << (h.bitsPerPixel * h.planes);
  std::vector<QRgb> palette(static_cast<size_t>(colors));
  if (h.bitsPerPixel == 8) {
    const qint64 start = size - kVgaPaletteSize;
    // start must leave room for the whole header before the palette, so a file too small for both
    // reads as gray.
    if (start >= kHeaderSize && data[start] == kVgaPaletteMarker) {
      *vgaPalette = true;
      const uchar *p = data + start + 1;
      for (QRgb &color : palette) {
        color = qRgb(p[0], p[1], p[2]);
        p += 3;
      }
    } else {
      for (int i = 0; i < colors; ++i)
        palette[size_t(i)] = qRgb(i, i, i);
    }
    return palette;
  }
  const uchar *ega = h.egaPalette;
  const auto headerColor = [ega](int i) { return qRgb(ega[3 * i], ega[3 * i + 1], ega[3 * i + 2]); };
  if (colors == 2) {
    // Most 1-bit writers leave the header palette empty and mean black and
    // white.
    const bool distinct = headerColor(0) != headerColor(1);
    palette[0] = distinct ? headerColor(0) : qRgb(0, 0, 0);
    palette[1] = distinct ? headerColor(1) : qRgb(255, 255, 255);
    return palette;
  }
  // The 48 bytes are 16 colours of 3 bytes each.
  const bool emptyHeaderPalette = std::all_of(ega, ega + 48, [](uchar b) { return b == 0; });
  for (int i = 0; i < colors; ++i)
    palette[size_t(i)] = h.version == 3 || emptyHeaderPalette ? kEgaColors[size_t(i)] : headerColor(i);
  return palette;
}

// The most bytes of rows the data could stand for: the guard against headers
// that claim more than the file can hold.
qint64 MaxRowBytesHeld(const Header &h, qint64 dataBytes) {
  // Each RLE pair of bytes can stand for at most 63 bytes: 5 bytes of data round up to 3 pairs, or
  // 189 bytes.
  return h.encoding == 1 ? (dataBytes + 1) / 2 * 63 : dataBytes;
}

class PcxCodec final : public ImageCodec {
public:
  ReadResult Read(const FileSnapshot &file, const ReadRequest &request) const override;
  ProbeResult Probe(const QString &path, QIODevice &file) const override;
  bool CanWrite() const override { return true; }
  QString Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                const WriteRequest &request) const override;
};

ReadResult PcxCodec::Read(const FileSnapshot &file, const ReadRequest &request) const {
  ReadResult result;
  QByteArray bytes;
  result.error = ReadSinglePageFile(file, request, &bytes);
  if (!result.error.isEmpty())
    return result;
  const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
  const qint64 size = bytes.size();

  Header h;
  result.error = ParseHeader(data, size, &h);
  if (!result.error.isEmpty())
    return result;
  const QSize imageSize(h.Width(), h.Height());
  result.error = ImageIO::CheckLimits(imageSize);
  if (!result.error.isEmpty())
    return result;

  bool vgaPalette = false;
  std::vector<QRgb> palette;
  // True colour takes its colours from the planes and needs no palette.
  if (!h.TrueColor())
    palette = PaletteFor(h, data, size, &vgaPalette);
  const qint64 dataEnd = vgaPalette ? size - kVgaPaletteSize : size;
  // The file must hold at least one full row; rows that run short further on are caught by the
  // stream and end in a warning.
  if (MaxRowBytesHeld(h, dataEnd - kHeaderSize) < h.RowBytes()) {
    result.error = tr("The PCX file is truncated: it does not hold one row of its %1 x %2 pixels.")
                       .arg(h.Width())
                       .arg(h.Height());
    return result;
  }

  const bool fourthPlane = h.TrueColor() && h.planes == 4;
  QImage image(imageSize, fourthPlane ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) {
    result.error = tr("Not enough memory to open the image.");
    return result;
  }
  // Rows a truncated file never reaches stay black, or fully transparent when there is a fourth
  // plane.
  image.fill(fourthPlane ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 0));

  ByteStream stream(ByteCursor(data, dataEnd, kHeaderSize), h.encoding == 1);
  std::vector<uchar> row(size_t(h.RowBytes()));
  const int width = h.Width();
  const int bpl = h.bytesPerLine;
  // OR of every alpha read; it stays 0 only when each one was 0.
  int alphaSeen = 0;
  bool truncated = false;
  ProgressReporter progress(request, h.Height());
  for (int y = 0; y < h.Height(); ++y) {
    if (stream.Read(row.data(), h.RowBytes()) < h.RowBytes()) {
      truncated = true;
      break;
    }
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    const uchar *r = row.data();
    if (h.TrueColor()) {
      for (int x = 0; x < width; ++x) {
        // Planes lie back to back in the row: red at 0, green at bpl, blue at 2 × bpl, alpha at 3
        // × bpl.
        const int a = fourthPlane ? r[3 * bpl + x] : 255;
        alphaSeen |= a;
        line[x] = qRgba(r[x], r[bpl + x], r[2 * bpl + x], a);
      }
    } else if (h.planes == 1) {
      const int bits = h.bitsPerPixel;
      const int mask = (1 << bits) - 1;
      for (int x = 0; x < width; ++x) {
        // Pixels pack most significant bits first: at 2 bits, x 5 starts at bit 10, so byte 1 is
        // shifted right by 8 - 2 - 2 = 4 and masked with 3.
        const int bit = x * bits;
        line[x] = palette[size_t((r[bit >> 3] >> (8 - bits - (bit & 7))) & mask)];
      }
    } else {
      for (int x = 0; x < width; ++x) {
        int index = 0;
        for (int plane = 0; plane < h.planes; ++plane)
          index |= ((r[plane * bpl + (x >> 3)] >> (7 - (x & 7))) & 1) << plane;
        line[x] = palette[size_t(index)];
      }
    }
    // A false Update ends reading early; rows not yet read stay as filled above.
    if (!progress.Update(y + 1))
      break;
  }

  bool hasAlpha = fourthPlane;
  // Reinterpreting keeps the bytes, so the alpha bytes, all 0, must be set opaque by hand.
  if (fourthPlane && alphaSeen == 0) {
    hasAlpha = false;
    image.reinterpretAsFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        line[x] |= 0xff000000u;
    }
  }
  if (truncated)
    result.warning = tr("The PCX file is truncated; only part of the picture could be read.");

  ImagePage page;
  page.image = image;
  page.params.fileType = ImageFileType::Pcx;
  page.params.originalSize = imageSize;
  page.params.dpiX = h.hDpi;
  page.params.dpiY = h.vDpi;
  // Bits per pixel as the file stores them: 1 bit in 4 planes gives 4.
  page.params.bitsPerPixel = h.bitsPerPixel * h.planes;
  page.params.hasAlpha = hasAlpha;
  result.pages.append(page);
  return result;
}

ProbeResult PcxCodec::Probe(const QString &path, QIODevice &file) const {
  Q_UNUSED(path);
  ProbeResult result;
  // Only the header is needed; a shorter read fails ParseHeader's size check.
  const QByteArray bytes = file.read(kHeaderSize);
  Header h;
  result.error = ParseHeader(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), &h);
  if (!result.error.isEmpty())
    return result;
  result.fileType = ImageFileType::Pcx;
  result.size = QSize(h.Width(), h.Height());
  result.pageCount = 1;
  return result;
}

// Runs never cross the end of a plane's row, which some readers require.
void EncodeLine(const uchar *bytes, int count, QByteArray &out) {
  // Each call encodes one plane's line on its own. Runs stop at 63, the largest count a code
  // holds; a lone byte with both top bits set would read as a code, so it goes out as a run of
  // one, 0xC1 then the byte.
  int i = 0;
  while (i < count) {
    const uchar value = bytes[i];
    int run = 1;
    while (i + run < count && run < 63 && bytes[i + run] == value)
      ++run;
    if (run > 1 || (value & 0xc0) == 0xc0)
      out.append(char(0xc0 | run));
    out.append(char(value));
    i += run;
  }
}

// The picture's colours when there are at most 256 of them, with each
// pixel's index; false when there are more.
bool IndexColors(const QImage &image, std::vector<QRgb> *colors, std::vector<uchar> *indexes) {
  // Indices follow first appearance. The previous pixel's colour and index are kept within a row,
  // so long runs of one colour skip the hash lookup; lastIndex -1 marks a row's start, so a first
  // pixel whose value equals the initial last still gets looked up.
  QHash<QRgb, int> known;
  indexes->resize(size_t(image.width()) * size_t(image.height()));
  uchar *index = indexes->data();
  for (int y = 0; y < image.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    QRgb last = 0;
    int lastIndex = -1;
    for (int x = 0; x < image.width(); ++x) {
      if (lastIndex < 0 || line[x] != last) {
        last = line[x];
        auto found = known.constFind(last);
        if (found == known.constEnd()) {
          // A 257th distinct colour ends the search, leaving colors and indexes only partly
          // filled.
          if (known.size() == 256)
            return false;
          found = known.insert(last, int(known.size()));
          colors->push_back(last);
        }
        lastIndex = found.value();
      }
      *index++ = uchar(lastIndex);
    }
  }
  return true;
}

QString PcxCodec::Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                        const WriteRequest &request) const {
  Q_UNUSED(extension);
  // 24 forces three planes, 8 forces a palette, reduced when needed, and any other value takes a
  // palette only when the colours fit.
  const int bits = request.options.pcx.bitsPerPixel;
  const ImagePage &page = pages.first();
  const int width = page.image.width();
  const int height = page.image.height();
  // The row length, rounded up to even, must fit the header's 16 bits.
  if (width > 0xfffe || height > 0x10000)
    return tr("PCX pictures can be at most 65534 pixels wide and 65536 pixels high.");

  QImage image = page.image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int a = qAlpha(line[x]);
      if (a == 255)
        continue;
      // Blends each channel over white with rounding: alpha 0 gives 255, and channel 0 at alpha
      // 128 gives (0 + 32385 + 127) / 255 = 127.
      const auto blend = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
      line[x] = qRgb(blend(qRed(line[x])), blend(qGreen(line[x])), blend(qBlue(line[x])));
    }
  }

  std::vector<QRgb> colors;
  std::vector<uchar> indexes;
  bool paletted = bits != 24 && IndexColors(image, &colors, &indexes);
  if (!paletted && bits == 8) {
    const QImage reduced = ReduceToPalette(image, 256);
    if (reduced.isNull())
      return tr("Not enough memory to save the image.");
    colors.assign(reduced.colorTable().cbegin(), reduced.colorTable().cend());
    indexes.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      std::copy_n(reduced.constScanLine(y), width, indexes.begin() + qsizetype(y) * width);
    paletted = true;
  }
  const int planes = paletted ? 1 : 3;
  // Rows of an even length, as old readers expect.
  const int bytesPerLine = (width + 1) & ~1;

  QByteArray encoded;
  // Capacity is a guess of half the raw size; append grows past it when needed.
  encoded.reserve(kHeaderSize + qsizetype(width) * height * planes / 2);
  // Manufacturer byte, version 5, RLE encoding and 8 bits per pixel in each plane.
  encoded.append(char(0x0a));
  encoded.append(char(5));
  encoded.append(char(1));
  encoded.append(char(8));
  // The window is xMin, yMin, xMax, yMax, inclusive, hence width - 1 and height - 1.
  PutLe16(encoded, 0);
  PutLe16(encoded, 0);
  PutLe16(encoded, width - 1);
  PutLe16(encoded, height - 1);
  PutLe16(encoded, std::clamp(page.params.dpiX, 0, 0xffff));
  PutLe16(encoded, std::clamp(page.params.dpiY, 0, 0xffff));
  encoded.append(48, char(0)); // header palette, unused with 8 bits
  // Reserved byte.
  encoded.append(char(0));
  encoded.append(char(planes));
  PutLe16(encoded, bytesPerLine);
  PutLe16(encoded, 1); // colour
  // Zeros up to the 128th byte.
  encoded.append(kHeaderSize - encoded.size(), char(0));

  // Zero-filled once, and only the first width bytes are ever rewritten, so the padding byte of an
  // odd width stays 0.
  std::vector<uchar> line(size_t(bytesPerLine), 0);
  for (int y = 0; y < height; ++y) {
    if (paletted) {
      std::copy_n(indexes.begin() + qsizetype(y) * width, width, line.begin());
      EncodeLine(line.data(), bytesPerLine, encoded);
      continue;
    }
    const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int plane = 0; plane < 3; ++plane) {
      // RGB32 holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so the planes go
      // out red, green, blue.
      const int shift = 16 - 8 * plane;
      for (int x = 0; x < width; ++x)
        line[size_t(x)] = uchar(pixels[x] >> shift);
      EncodeLine(line.data(), bytesPerLine, encoded);
    }
  }
  if (paletted) {
    encoded.append(char(kVgaPaletteMarker));
    // The full 256 entries follow the marker, the 769 bytes Read looks for; unused entries are
    // black.
    colors.resize(256, qRgb(0, 0, 0));
    for (QRgb color : colors) {
      encoded.append(char(qRed(color)));
      encoded.append(char(qGreen(color)));
      encoded.append(char(qBlue(color)));
    }
  }

  if (out.write(encoded) != encoded.size())
    return tr("The PCX file could not be written: %1").arg(out.errorString());
  return {};
}

} // namespace

std::unique_ptr<ImageCodec> MakePcxCodec() { return std::make_unique<PcxCodec>(); }
