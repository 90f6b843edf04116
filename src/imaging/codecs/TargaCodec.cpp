/*
 * Reads, probes and writes Targa files. Read loads the whole file, checks the 18-byte header, the
 * size limits and that the data can hold at least one row, and settles how alpha is treated from
 * the depth, the descriptor and the footer's extension area. It then pulls pixels through
 * PixelStream one file row at a time, converts them to QRgb and places each row by the corner
 * order. Afterwards it drops an alpha that is zero everywhere, or clamps and converts
 * premultiplied pixels, and reports truncation or an overrun as a warning. Write converts the
 * first page to BGR or BGRA bytes, run-length encodes each row when asked, and appends the
 * extension area and footer.
 */
#include "imaging/codecs/ImageCodec.h"
#include "imaging/codecs/TargaPcxBytes.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

// Targa pictures: colour-mapped, true-colour and grayscale, plain or
// run-length encoded, in any of the four corner orders. Files without the
// TGA 2.0 footer are the common case and read the same way; the footer's
// extension area is consulted only for what it says about alpha.
//
// Alpha: a pixel's attribute bits count as alpha when the descriptor gives
// the picture alpha bits, unless the extension area says the attribute bits
// are not alpha. A picture whose alpha is zero everywhere is shown opaque
// (and reported without alpha): writers that leave the attribute bits clear
// are far more common than wholly invisible pictures.
//
// Writing: run-length encoded true colour, 24-bit or, when any pixel is not
// opaque, 32-bit with 8 alpha bits; rows top first, packets never crossing
// a row, and the TGA 2.0 extension area and footer.

using namespace TargaPcx;

namespace {

constexpr int kHeaderSize = 18;
// The footer holds a 4-byte extension-area offset, a 4-byte developer-area offset and the
// signature with its nul: 8 + sizeof kSignature = 26.
constexpr int kFooterSize = 26;
constexpr int kExtensionSize = 495;
// The attributes-type byte is the last byte of the 495-byte extension area.
constexpr int kExtensionAttributesOffset = 494;
constexpr char kSignature[] = "TRUEVISION-XFILE.";

enum class AlphaKind { None, Straight, Premultiplied };

// Fields as stored in the header; the x and y origin in bytes 8 to 11 are not read.
struct Header {
  int idLength = 0;
  int colorMapType = 0;
  int imageType = 0;
  int mapFirst = 0;
  int mapLength = 0;
  int mapEntryBits = 0;
  int width = 0;
  int height = 0;
  int pixelDepth = 0;
  int descriptor = 0;

  // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3, and the low three bits map both
  // forms to the same kind.
  bool Rle() const { return imageType >= 9; }
  int Kind() const { return imageType & 7; } // 1 mapped, 2 true colour, 3 gray
  int AlphaBits() const { return descriptor & 0x0f; }
  bool RightToLeft() const { return descriptor & 0x10; }
  bool TopFirst() const { return descriptor & 0x20; }
  // 15-bit pixels round up to 2 bytes, as 16-bit ones do.
  int BytesPerPixel() const { return (pixelDepth + 7) / 8; }
  int MapEntryBytes() const { return (mapEntryBits + 7) / 8; }
  // The map counts toward DataStart only when colorMapType is 1; such a map is skipped even in a
  // true-colour file.
  qint64 MapBytes() const { return colorMapType == 1 ? qint64(mapLength) * MapEntryBytes() : 0; }
  qint64 DataStart() const { return kHeaderSize + idLength + MapBytes(); }
};

// Fills header from the first 18 bytes and returns an error message, empty when Read can decode
// this header; sizes are not compared with the file here.
QString ParseHeader(const uchar *p, qint64 size, Header *header) {
  if (size < kHeaderSize)
    return tr("The file is too short to be a Targa picture.");
  Header &h = *header;
  h.idLength = p[0];
  h.colorMapType = p[1];
  h.imageType = p[2];
  h.mapFirst = Le16(p + 3);
  h.mapLength = Le16(p + 5);
  h.mapEntryBits = p[7];
  h.width = Le16(p + 12);
  h.height = Le16(p + 14);
  h.pixelDepth = p[16];
  h.descriptor = p[17];

  if (h.colorMapType > 1)
    return tr("The file is not a Targa picture.");
  switch (h.imageType) {
  case 0:
    return tr("The Targa file holds no picture.");
  case 1:
  case 2:
  case 3:
  case 9:
  case 10:
  case 11:
    break;
  default:
    return tr("The file is not a Targa picture, or a kind of Targa picture that is not supported (type %1).")
        .arg(h.imageType);
  }
  bool depthOk = false;
  switch (h.Kind()) {
  case 1:
    depthOk = h.pixelDepth == 8 || h.pixelDepth == 16;
    break;
  case 2:
    depthOk = h.pixelDepth == 15 || h.pixelDepth == 16 || h.pixelDepth == 24 || h.pixelDepth == 32;
    break;
  case 3:
    // 16 bits are gray and alpha, as some writers store them.
    depthOk = h.pixelDepth == 8 || h.pixelDepth == 16;
    break;
  }
  if (!depthOk)
    return tr("Targa pictures of type %1 with %2 bits per pixel are not supported.")
        .arg(h.imageType)
        .arg(h.pixelDepth);
  // A mapped picture needs a map whose entries have a depth ColorOf understands.
  if (h.Kind() == 1) {
    if (h.colorMapType != 1 || h.mapLength == 0)
      return tr("The colour-mapped Targa picture has no colour map.");
    if (h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 && h.mapEntryBits != 32)
      return tr("Targa colour maps with %1-bit entries are not supported.").arg(h.mapEntryBits);
  }
  return {};
}

// The extension area's attribute type (0 no alpha, 1 and 2 undefined, 3
// alpha, 4 premultiplied alpha), or -1 when the file has none.
int AttributesType(const uchar *p, qint64 size) {
  if (size < kHeaderSize + kFooterSize)
    return -1;
  const uchar *footer = p + size - kFooterSize;
  // sizeof kSignature includes the nul, so all 18 signature bytes must match.
  if (std::memcmp(footer + 8, kSignature, sizeof kSignature) != 0)
    return -1;
  const qint64 offset = Le32(footer);
  // The extension area must start after the header and end before the footer.
  if (offset < kHeaderSize || offset + kExtensionSize > size - kFooterSize)
    return -1;
  // The area's first two bytes give its own size; a shorter area has no attributes byte.
  if (Le16(p + offset) < kExtensionSize)
    return -1;
  return p[offset + kExtensionAttributesOffset];
}

AlphaKind AlphaKindOf(const Header &h, int attributes) {
  // In a mapped picture the colours, and any alpha, live in the map entries, so their width
  // counts, not the index width.
  const int sourceBits = h.Kind() == 1 ? h.mapEntryBits : h.pixelDepth;
  // 32-bit and 16-bit colour carry an alpha byte or bit; 16-bit grey carries an alpha byte.
  const bool carriesAlpha =
      sourceBits == 32 || (sourceBits == 16 && h.Kind() != 3) || (h.Kind() == 3 && h.pixelDepth == 16);
  if (!carriesAlpha)
    return AlphaKind::None;
  switch (attributes) {
  case 0:
  case 1:
  case 2:
    return AlphaKind::None;
  case 3:
    return AlphaKind::Straight;
  case 4:
    return AlphaKind::Premultiplied;
  default:
    // With no extension area (-1) or an unknown type, the descriptor's alpha-bit count decides.
    return h.AlphaBits() > 0 ? AlphaKind::Straight : AlphaKind::None;
  }
}

// Widens 5 bits to 8 by repeating the top bits: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 =
// 132.
inline int Expand5(int value) { return (value << 3) | (value >> 2); }

// One colour (or colour-map entry) of 15, 16, 24 or 32 bits, stored blue
// first.
inline QRgb ColorOf(const uchar *p, int bits, bool alpha) {
  switch (bits) {
  case 15:
  case 16: {
    // Bits 10 to 14 are red, 5 to 9 green, 0 to 4 blue; bit 15 is the single alpha bit, read only
    // when alpha is in use.
    const int v = p[0] | (p[1] << 8);
    const int a = alpha ? ((v & 0x8000) ? 255 : 0) : 255;
    return qRgba(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), a);
  }
  case 24:
    return qRgb(p[2], p[1], p[0]);
  default:
    return qRgba(p[2], p[1], p[0], alpha ? p[3] : 255);
  }
}

// Pixels in the order the file stores them, across row ends.
class PixelStream {
public:
  PixelStream(ByteCursor cursor, int bytesPerPixel, bool rle)
      : cursor_(cursor), bytesPerPixel_(bytesPerPixel), rle_(rle) {}

  // Fills up to count pixels; returns how many the file held.
  int Read(uchar *target, int count) {
    // Uncompressed data: copies only the whole pixels that remain.
    if (!rle_) {
      const int whole = int(std::min<qint64>(count, cursor_.Remaining() / bytesPerPixel_));
      cursor_.Copy(target, qint64(whole) * bytesPerPixel_);
      return whole;
    }
    int done = 0;
    while (done < count) {
      // A packet's top bit marks a repeat of one value, and the low seven bits hold count - 1, so
      // 1 to 128 pixels. left_ survives between calls, so a packet may span rows.
      if (left_ == 0) {
        const int packet = cursor_.Byte();
        if (packet < 0)
          break;
        repeat_ = packet & 0x80;
        left_ = (packet & 0x7f) + 1;
        // A repeat packet whose value is cut off delivers nothing and ends the stream.
        if (repeat_ && !cursor_.Copy(value_.data(), bytesPerPixel_)) {
          left_ = 0;
          break;
        }
      }
      const int n = std::min(left_, count - done);
      uchar *out = target + qint64(done) * bytesPerPixel_;
      if (repeat_) {
        for (int i = 0; i < n; ++i)
          std::memcpy(out + qint64(i) * bytesPerPixel_, value_.data(), size_t(bytesPerPixel_));
        done += n;
        left_ -= n;
      } else {
        // A raw packet cut short delivers its whole pixels and then ends the stream.
        const int whole = int(std::min<qint64>(n, cursor_.Remaining() / bytesPerPixel_));
        cursor_.Copy(out, qint64(whole) * bytesPerPixel_);
        done += whole;
        left_ -= whole;
        if (whole < n) {
          left_ = 0;
          break;
        }
      }
    }
    return done;
  }

  // Whether the last packet claimed more pixels than the picture has.
  bool Overran() const { return left_ > 0; }

private:
  ByteCursor cursor_;
  int bytesPerPixel_;
  bool rle_;
  // Pixels still owed by the current packet; repeat_ and value_ describe that packet.
  int left_ = 0;
  bool repeat_ = false;
  std::array<uchar, 4> value_{};
};

// The most pixels the file's data could stand for: the guard against
// headers that claim more than the file can hold.
qint64 MaxPixelsHeld(const Header &h, qint64 dataBytes) {
  const int bpp = h.BytesPerPixel();
  if (!h.Rle())
    return dataBytes / bpp;
  // Each RLE packet takes at least a header byte and one value and stands for at most 128 pixels:
  // 7 bytes at 3 bytes a pixel give (7 + 3) / 4 = 2 packets, so 256 pixels.
  return (dataBytes + bpp) / (1 + bpp) * 128;
}

class TargaCodec final : public ImageCodec {
public:
  ReadResult Read(const FileSnapshot &file, const ReadRequest &request) const override;
  ProbeResult Probe(const QString &path, QIODevice &file) const override;
  bool CanWrite() const override { return true; }
  QString Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                const WriteRequest &request) const override;
};

ReadResult TargaCodec::Read(const FileSnapshot &file, const ReadRequest &request) const {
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
  const QSize imageSize(h.width, h.height);
  result.error = ImageIO::CheckLimits(imageSize);
  if (!result.error.isEmpty())
    return result;
  if (h.DataStart() > size) {
    result.error = tr("The Targa file is truncated before its pixels.");
    return result;
  }
  // Only a file too short for even one row is refused; a file shorter than the whole picture is
  // read and warned about.
  if (MaxPixelsHeld(h, size - h.DataStart()) < h.width) {
    result.error = tr("The Targa file is truncated: it does not hold one row of its %1 x %2 pixels.")
                       .arg(h.width)
                       .arg(h.height);
    return result;
  }

  const AlphaKind alpha = AlphaKindOf(h, AttributesType(data, size));
  const bool useAlpha = alpha != AlphaKind::None;

  std::vector<QRgb> palette;
  if (h.Kind() == 1) {
    // No bounds check is needed here: DataStart, which includes the map, was compared with the
    // file size above.
    palette.resize(size_t(h.mapLength));
    const uchar *entry = data + kHeaderSize + h.idLength;
    for (QRgb &color : palette) {
      color = ColorOf(entry, h.mapEntryBits, useAlpha);
      entry += h.MapEntryBytes();
    }
  }

  QImage image(imageSize, useAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) {
    result.error = tr("Not enough memory to open the image.");
    return result;
  }
  // Pixels the file never reaches stay transparent black, or opaque black without alpha.
  image.fill(useAlpha ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 0));

  const int bpp = h.BytesPerPixel();
  PixelStream stream(ByteCursor(data, size, h.DataStart()), bpp, h.Rle());
  // One file row of raw bytes, and its converted colours.
  std::vector<uchar> raw(size_t(h.width) * size_t(bpp));
  std::vector<QRgb> row(size_t(h.width));
  // The OR of every alpha value read; it stays 0 only when every pixel read was fully transparent.
  int alphaSeen = 0;
  ProgressReporter progress(request, h.height);
  bool truncated = false;
  for (int fileRow = 0; fileRow < h.height && !truncated; ++fileRow) {
    const int count = stream.Read(raw.data(), h.width);
    truncated = count < h.width;
    const uchar *p = raw.data();
    for (int x = 0; x < count; ++x, p += bpp) {
      QRgb color;
      switch (h.Kind()) {
      case 1: {
        // Indexes are offset by the map's first entry, and any outside the map become black;
        // 16-bit indexes are little-endian.
        const int index = (bpp == 1 ? p[0] : p[0] | (p[1] << 8)) - h.mapFirst;
        color = index >= 0 && index < h.mapLength ? palette[size_t(index)] : qRgb(0, 0, 0);
        break;
      }
      case 3:
        // 16-bit grey stores grey then alpha; the alpha byte counts only when alpha is in use.
        color = qRgba(p[0], p[0], p[0], bpp == 2 && useAlpha ? p[1] : 255);
        break;
      default:
        color = ColorOf(p, h.pixelDepth, useAlpha);
        break;
      }
      alphaSeen |= qAlpha(color);
      row[size_t(x)] = color;
    }
    // Without the top-first bit, the first row in the file is the bottom one.
    const int y = h.TopFirst() ? fileRow : h.height - 1 - fileRow;
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    // Right-to-left rows store the rightmost pixel first, so a short row is reversed into the
    // right end of the line.
    if (h.RightToLeft())
      std::reverse_copy(row.begin(), row.begin() + count, line + (h.width - count));
    else
      std::copy(row.begin(), row.begin() + count, line);
    // A false from Update stops reading, and the rows not yet read keep the fill.
    if (!progress.Update(fileRow + 1))
      break;
  }

  bool hasAlpha = useAlpha;
  // RGB32 needs the alpha byte to be 0xFF, so it is set on every pixel after the reinterpretation.
  if (useAlpha && alphaSeen == 0) {
    hasAlpha = false;
    image.reinterpretAsFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        line[x] |= 0xff000000u;
    }
  } else if (alpha == AlphaKind::Premultiplied) {
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    // Colour channels above alpha would overflow when unpremultiplied.
    for (int y = 0; y < image.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int a = qAlpha(line[x]);
        line[x] =
            qRgba(std::min(qRed(line[x]), a), std::min(qGreen(line[x]), a), std::min(qBlue(line[x]), a), a);
      }
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
  }

  // Truncation is reported in preference to an overrun.
  if (truncated)
    result.warning = tr("The Targa file is truncated; only part of the picture could be read.");
  else if (stream.Overran())
    result.warning = tr("The Targa file's pixel data runs past the end of the picture.");

  ImagePage page;
  page.image = image;
  page.params.fileType = ImageFileType::Targa;
  page.params.originalSize = imageSize;
  // The stored depth: for a mapped picture, the index width, such as 8 or 16.
  page.params.bitsPerPixel = h.pixelDepth;
  page.params.hasAlpha = hasAlpha;
  result.pages.append(page);
  return result;
}

// Reads only the header, so Probe checks neither the limits nor whether the file holds the pixels.
ProbeResult TargaCodec::Probe(const QString &path, QIODevice &file) const {
  Q_UNUSED(path);
  ProbeResult result;
  const QByteArray bytes = file.read(kHeaderSize);
  Header h;
  result.error = ParseHeader(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), &h);
  if (!result.error.isEmpty())
    return result;
  result.fileType = ImageFileType::Targa;
  result.size = QSize(h.width, h.height);
  result.pageCount = 1;
  return result;
}

// Run-length packets for one row, never longer than the row.
void EncodeRow(const uchar *pixels, int width, int bpp, QByteArray &out) {
  const auto same = [&](int a, int b) {
    return std::memcmp(pixels + qint64(a) * bpp, pixels + qint64(b) * bpp, size_t(bpp)) == 0;
  };
  // Example: pixels A B C C give the raw packet 0x01 A B, then the repeat packet 0x81 C.
  int x = 0;
  while (x < width) {
    int run = 1;
    while (x + run < width && run < 128 && same(x, x + run))
      ++run;
    // Two equal pixels already make a repeat packet: the header 0x80 | (run - 1) and one value.
    if (run >= 2) {
      out.append(char(0x80 | (run - 1)));
      out.append(reinterpret_cast<const char *>(pixels + qint64(x) * bpp), bpp);
      x += run;
      continue;
    }
    const int start = x;
    // A raw packet grows until two neighbours are equal or it holds 128 pixels; its header is
    // count - 1.
    while (x < width && x - start < 128 && !(x + 1 < width && same(x, x + 1)))
      ++x;
    out.append(char(x - start - 1));
    out.append(reinterpret_cast<const char *>(pixels + qint64(start) * bpp), qsizetype(x - start) * bpp);
  }
}

QString TargaCodec::Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                          const WriteRequest &request) const {
  Q_UNUSED(extension);
  const bool rle = request.options.targa.rle;
  // Expects at least one page; only the first is written.
  const QImage &source = pages.first().image;
  // Width and height are 16-bit fields in the header.
  if (source.width() > 0xffff || source.height() > 0xffff)
    return tr("Targa pictures can be at most 65535 pixels wide and high.");

  bool alpha = false;
  QImage image;
  // Alpha is written only when some pixel is not fully opaque, so an opaque picture with an alpha
  // channel is saved at 24 bits.
  if (source.hasAlphaChannel()) {
    image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height() && !alpha; ++y) {
      const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
      alpha = std::any_of(line, line + image.width(), [](QRgb c) { return qAlpha(c) != 255; });
    }
  } else {
    image = source.convertToFormat(QImage::Format_RGB32);
  }
  const int bpp = alpha ? 4 : 3;
  const int width = image.width();

  QByteArray encoded;
  // About half the uncompressed size, as a first guess.
  encoded.reserve(kHeaderSize + qsizetype(width) * image.height() * bpp / 2);
  encoded.append(char(0)); // no ID field
  encoded.append(char(0)); // no colour map
  // True colour, run-length encoded or not.
  encoded.append(char(rle ? 10 : 2));
  encoded.append(5, char(0)); // colour map specification
  PutLe16(encoded, 0);        // x origin
  PutLe16(encoded, 0);        // y origin
  PutLe16(encoded, width);
  PutLe16(encoded, image.height());
  encoded.append(char(bpp * 8));
  // 0x20 marks the top row as first; the low bits give 8 alpha bits in the 32-bit case.
  encoded.append(char(0x20 | (alpha ? 8 : 0)));

  std::vector<uchar> raw(size_t(width) * size_t(bpp));
  for (int y = 0; y < image.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    uchar *p = raw.data();
    for (int x = 0; x < width; ++x) {
      *p++ = uchar(qBlue(line[x]));
      *p++ = uchar(qGreen(line[x]));
      *p++ = uchar(qRed(line[x]));
      if (alpha)
        *p++ = uchar(qAlpha(line[x]));
    }
    if (rle)
      EncodeRow(raw.data(), width, bpp, encoded);
    else
      encoded.append(reinterpret_cast<const char *>(raw.data()), qsizetype(raw.size()));
  }

  // The extension area goes right after the pixels, and the footer records where it starts.
  const quint32 extensionOffset = quint32(encoded.size());
  QByteArray extensionArea(kExtensionSize, char(0));
  // The area's first field is its own size, little-endian; every other field stays zero.
  extensionArea[0] = char(kExtensionSize & 0xff);
  extensionArea[1] = char(kExtensionSize >> 8);
  // Type 3 marks the fourth byte as alpha; type 0 says there is none, which Read honours.
  extensionArea[kExtensionAttributesOffset] = char(alpha ? 3 : 0);
  encoded.append(extensionArea);
  PutLe32(encoded, extensionOffset);
  PutLe32(encoded, 0); // no developer area
  // Appended with its nul, so the footer is 26 bytes, as AttributesType expects.
  encoded.append(kSignature, sizeof kSignature);

  if (out.write(encoded) != encoded.size())
    return tr("The Targa file could not be written: %1").arg(out.errorString());
  return {};
}

} // namespace

std::unique_ptr<ImageCodec> MakeTargaCodec() { return std::make_unique<TargaCodec>(); }
