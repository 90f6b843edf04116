/*
 * Decodes device-independent bitmaps held in metafiles and writes a 24-bit one. ParseHeader reads
 * either the 12-byte core header or a header of 40 bytes or more into a Header, deriving the masks
 * and the colour table's position, entry size and count. DecodeDib checks the size against the
 * image limits, then hands embedded JPEG and PNG to QImage and the rest to the RLE or row decoder,
 * with colours from ReadColors. DecodePackedDib first splits one block into header and bits, and
 * DecodeMonochromeDib rebuilds the header with a two-entry table before decoding. EncodeDib24
 * flattens alpha over white and writes the rows bottom-up.
 */
#include "imaging/codecs/MetafileDib.h"

#include "imaging/ImageIO.h"

#include <QList>

#include <algorithm>
#include <array>
#include <bit>

namespace Metafile {
namespace {

// The values the header's compression field holds.
enum Compression : quint32 {
  BiRgb = 0,
  BiRle8 = 1,
  BiRle4 = 2,
  BiBitfields = 3,
  BiJpeg = 4,
  BiPng = 5,
  BiAlphaBitfields = 6,
};

struct Header {
  qint64 size = 0;
  qint64 width = 0;
  qint64 height = 0;
  // Set from a negative height in an info header; height itself is stored positive.
  bool topDown = false;
  int bitCount = 0;
  quint32 compression = BiRgb;
  quint32 colorsUsed = 0;
  // The 12-byte header, with 16-bit sizes, no compression field and 3-byte colour entries.
  bool core = false;
  std::array<quint32, 4> masks{}; // red, green, blue, alpha
  // An offset within the info block: the header size, plus the masks when they follow a plain
  // 40-byte header.
  qint64 colorTableOffset = 0;
  qint64 colorCount = 0;
  qint64 entrySize = 4;
};

// False when the header is too short, has an unknown size or a non-positive size, or is top-down
// with RLE compression.
bool ParseHeader(Bytes info, bool paletteIndices, Header &h) {
  if (!info.Contains(0, 4))
    return false;
  h.size = info.U32(0);
  // A size of 12 is the core header. Any size from 40 up is read through its first 40 bytes only.
  if (h.size == 12 && info.Contains(0, 12)) {
    h.core = true;
    h.width = info.U16(4);
    h.height = info.U16(6);
    h.bitCount = info.U16(10);
  } else if (h.size >= 40 && info.Contains(0, 40)) {
    h.width = info.I32(4);
    const qint64 height = info.I32(8);
    h.topDown = height < 0;
    h.height = height < 0 ? -height : height;
    h.bitCount = info.U16(14);
    h.compression = info.U32(16);
    h.colorsUsed = info.U32(32);
  } else {
    return false;
  }
  if (h.width <= 0 || h.height <= 0)
    return false;
  // DecodeRle counts rows only from the bottom.
  if (h.topDown && (h.compression == BiRle8 || h.compression == BiRle4))
    return false;

  h.colorTableOffset = h.size;
  if (h.compression == BiBitfields || h.compression == BiAlphaBitfields) {
    const int maskCount = h.compression == BiAlphaBitfields ? 4 : 3;
    // Version 2 and later headers hold the masks themselves; the plain one is
    // followed by them.
    const qint64 maskOffset = 40;
    if (!info.Contains(maskOffset, 4 * maskCount))
      return false;
    for (int i = 0; i < maskCount; ++i)
      h.masks[i] = info.U32(maskOffset + 4 * i);
    // Example: a 40-byte header with BiBitfields puts the colour table at 52.
    if (h.size == 40)
      h.colorTableOffset += 4 * maskCount;
  } else if (h.bitCount == 16) {
    // Without bitfields, 16-bit pixels are read as 5 bits per channel and 32-bit pixels as bytes,
    // with alpha in the top one.
    h.masks = {0x7C00, 0x03E0, 0x001F, 0};
  } else if (h.bitCount == 32) {
    h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  }

  // Each entry is a 2-byte palette index, a 3-byte core colour or a 4-byte quad.
  h.entrySize = paletteIndices ? 2 : (h.core ? 3 : 4);
  if (h.bitCount <= 8) {
    const qint64 full = qint64(1) << h.bitCount;
    // Example: 4 bits with colorsUsed 0 gives 16 entries, and colorsUsed 300 at 8 bits is capped
    // at 256.
    h.colorCount = h.colorsUsed > 0 ? std::min<qint64>(h.colorsUsed, full) : full;
  } else {
    // A table beside true-colour pixels is only a hint for palette devices.
    h.colorCount = std::min<qint64>(h.colorsUsed, 65536);
  }
  return true;
}

// Scales a field selected by mask to 0..255.
struct Channel {
  int shift = 0;
  quint32 max = 0;
  // Example: mask 0x03E0 gives shift 5 and max 31, so a field of 31 maps to 255 and a field of 16
  // to 131.
  explicit Channel(quint32 mask) {
    if (mask) {
      shift = std::countr_zero(mask);
      max = mask >> shift;
    }
  }
  int operator()(quint32 pixel, int fallback) const {
    // A zero mask selects no field, so the caller's fallback is used.
    if (!max)
      return fallback;
    return int(quint64((pixel >> shift) & max) * 255 / max);
  }
};

QList<QRgb> ReadColors(Bytes info, const Header &h) {
  // A palette image always gets the full 2^bitCount entries, black past colorCount, so every
  // masked index is in range. Above 8 bits the table is empty.
  QList<QRgb> colors(h.bitCount <= 8 ? (1 << h.bitCount) : 0, qRgb(0, 0, 0));
  if (h.bitCount > 8)
    return colors;
  for (qint64 i = 0; i < h.colorCount; ++i) {
    const qint64 at = h.colorTableOffset + i * h.entrySize;
    // Entries are stored blue, green, red.
    colors[i] = qRgb(info.U8(at + 2), info.U8(at + 1), info.U8(at));
  }
  return colors;
}

// Plays RLE8 or RLE4 codes. A non-zero count repeats the value. A zero count escapes to end of
// line, end of bitmap, a delta move or a literal run. Pixels never written stay transparent, and a
// code that would read past the data ends decoding with what is drawn so far.
QImage DecodeRle(Bytes bits, const Header &h, const QList<QRgb> &colors) {
  QImage image(int(h.width), int(h.height), QImage::Format_ARGB32);
  if (image.isNull())
    return {};
  image.fill(Qt::transparent);
  const bool four = h.compression == BiRle4;
  const qint64 size = bits.size();
  const uchar *data = bits.Data();
  qint64 pos = 0;
  qint64 x = 0;
  qint64 y = 0; // counted from the bottom row
  // Positions outside the image still advance x but are not drawn, so deltas and long runs cannot
  // write out of bounds.
  auto put = [&](int index) {
    if (x < h.width && y < h.height)
      reinterpret_cast<QRgb *>(image.scanLine(int(h.height - 1 - y)))[x] = colors.value(index, qRgb(0, 0, 0));
    ++x;
  };
  while (pos + 1 < size && y < h.height) {
    const int count = data[pos];
    const int value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      // Only pixels up to the row's end are drawn; the rest of the run still advances x.
      const int n = int(std::min<qint64>(count, std::max<qint64>(0, h.width - x)));
      for (int i = 0; i < n; ++i)
        put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      x += count - n;
      continue;
    }
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (pos + 1 >= size)
        break;
      // The next two bytes move right and up, with rows counted from the bottom.
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {
      // A literal run of value pixels takes value bytes in RLE8 and half that, rounded up, in
      // RLE4, padded to an even length. Example: 5 RLE4 pixels take 3 bytes and advance pos by 4.
      const qint64 length = four ? (value + 1) / 2 : value;
      if (pos + length > size)
        break;
      for (int i = 0; i < value && x < h.width; ++i) {
        const int byte = data[pos + (four ? i / 2 : i)];
        put(four ? ((i & 1) ? byte & 0x0F : byte >> 4) : byte);
      }
      pos += (length + 1) & ~qint64(1);
    }
  }
  return image;
}

QImage DecodeRows(Bytes bits, const Header &h, const QList<QRgb> &colors, DibAlpha alpha) {
  // Rows are padded to 4 bytes. Example: 10 pixels at 24 bits need 30 bytes and are stored as 32.
  const qint64 rowBytes = (h.width * h.bitCount + 31) / 32 * 4;
  // The last row's padding is often left out.
  const qint64 needed = rowBytes * (h.height - 1) + (h.width * h.bitCount + 7) / 8;
  // Too little data gives a null image rather than a partial one.
  if (bits.size() < needed)
    return {};
  // Alpha is kept only for 32-bit pixels, and only when the caller asks for premultiplied output.
  const bool withAlpha = alpha == DibAlpha::Premultiplied && h.bitCount == 32;
  QImage image(int(h.width), int(h.height),
               withAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (image.isNull())
    return {};
  const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alphaChannel(h.masks[3]);
  const uchar *data = bits.Data();
  for (qint64 row = 0; row < h.height; ++row) {
    // In bottom-up storage the first output row comes from the last stored row.
    const uchar *src = data + rowBytes * (h.topDown ? row : h.height - 1 - row);
    auto *dst = reinterpret_cast<QRgb *>(image.scanLine(int(row)));
    switch (h.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8: {
      const int perByte = 8 / h.bitCount;
      const int mask = (1 << h.bitCount) - 1;
      for (qint64 x = 0; x < h.width; ++x) {
        // The leftmost pixel sits in the high bits. Example: at 4 bits, x = 0 uses shift 4 and x =
        // 1 uses shift 0.
        const int shift = 8 - h.bitCount * int(x % perByte + 1);
        dst[x] = colors[(src[x / perByte] >> shift) & mask];
      }
      break;
    }
    case 16:
      for (qint64 x = 0; x < h.width; ++x) {
        // Pixels are little-endian 16-bit values.
        const quint32 pixel = src[2 * x] | (src[2 * x + 1] << 8);
        dst[x] = qRgb(red(pixel, 0), green(pixel, 0), blue(pixel, 0));
      }
      break;
    case 24:
      for (qint64 x = 0; x < h.width; ++x)
        dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      break;
    case 32:
      for (qint64 x = 0; x < h.width; ++x) {
        const quint32 pixel = quint32(src[4 * x]) | (quint32(src[4 * x + 1]) << 8) |
                              (quint32(src[4 * x + 2]) << 16) | (quint32(src[4 * x + 3]) << 24);
        if (withAlpha) {
          // Premultiplied colour above its alpha would wrap when blended; clamp it.
          const int a = alphaChannel(pixel, 255);
          dst[x] =
              qRgba(std::min(red(pixel, 0), a), std::min(green(pixel, 0), a), std::min(blue(pixel, 0), a), a);
        } else {
          dst[x] = qRgb(red(pixel, 0), green(pixel, 0), blue(pixel, 0));
        }
      }
      break;
    default:
      return {};
    }
  }
  return image;
}

} // namespace

Dib DecodeDib(Bytes info, Bytes bits, bool paletteIndices, DibAlpha alpha, qint64 bytesHeld) {
  Dib dib;
  Header h;
  // Without the logical palette the indices cannot be resolved to colours.
  if (paletteIndices || !ParseHeader(info, paletteIndices, h))
    return dib;
  // Any message from CheckLimits leaves the image null. The sizes are clamped to int first.
  if (!ImageIO::CheckLimits(
           QSize(int(std::min<qint64>(h.width, INT_MAX)), int(std::min<qint64>(h.height, INT_MAX))),
           bytesHeld)
           .isEmpty())
    return dib;
  // Tells the caller the stored row order.
  dib.bottomUp = !h.topDown;
  if (h.compression == BiJpeg || h.compression == BiPng) {
    // The embedded data is decoded whole by QImage, so its rows are already top-down.
    dib.bottomUp = false;
    QImage image;
    if (image.loadFromData(bits.Data(), int(std::min<qint64>(bits.size(), INT_MAX)),
                           h.compression == BiPng ? "PNG" : "JPEG"))
      dib.image =
          image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return dib;
  }
  // A palette image's whole table must lie within info before ReadColors reads it.
  const qint64 tableEnd = h.colorTableOffset + h.colorCount * h.entrySize;
  if (h.bitCount <= 8 && !info.Contains(0, tableEnd))
    return dib;
  const QList<QRgb> colors = ReadColors(info, h);
  switch (h.compression) {
  case BiRle8:
  case BiRle4:
    // RLE8 needs 8-bit pixels and RLE4 4-bit ones; any other pairing leaves the image null.
    if (h.bitCount == (h.compression == BiRle8 ? 8 : 4))
      dib.image = DecodeRle(bits, h, colors);
    break;
  case BiRgb:
    if (h.bitCount == 1 || h.bitCount == 2 || h.bitCount == 4 || h.bitCount == 8 || h.bitCount == 16 ||
        h.bitCount == 24 || h.bitCount == 32)
      dib.image = DecodeRows(bits, h, colors, alpha);
    break;
  case BiBitfields:
  case BiAlphaBitfields:
    if (h.bitCount == 16 || h.bitCount == 32)
      dib.image = DecodeRows(bits, h, colors, alpha);
    break;
  default:
    break;
  }
  return dib;
}

Dib DecodePackedDib(Bytes packed, bool paletteIndices, DibAlpha alpha, qint64 bytesHeld) {
  Header h;
  if (paletteIndices || !ParseHeader(packed, paletteIndices, h))
    return {};
  // The bits follow the header and colour table directly. Example: a 40-byte 8-bit header with 256
  // four-byte entries puts them at 1064.
  const qint64 bitsOffset = h.colorTableOffset + h.colorCount * h.entrySize;
  // A length of 0 accepts bits that start exactly at the end, which leaves an empty bits block.
  if (!packed.Contains(bitsOffset, 0))
    return {};
  return DecodeDib(packed.Mid(0, bitsOffset), packed.Mid(bitsOffset, packed.size() - bitsOffset),
                   paletteIndices, alpha, bytesHeld);
}

QImage DecodeMonochromeDib(Bytes info, Bytes bits, qint64 bytesHeld) {
  Header h;
  if (!ParseHeader(info, false, h) || h.bitCount != 1 || h.compression != BiRgb || h.core)
    return {};
  // Decoded through a black and white table of its own, then reduced to the
  // two indices.
  QByteArray table = QByteArray(reinterpret_cast<const char *>(info.Data()), 40);
  // Byte 32 is the colours-used field, set to 2 so that ParseHeader counts a two-entry table.
  table[32] = 2;
  table[33] = table[34] = table[35] = 0;
  // The two 4-byte entries go right after the 40-byte header, where ParseHeader places the table.
  table.append("\0\0\0\0\xff\xff\xff\0", 8);
  const Dib dib = DecodeDib(Bytes(reinterpret_cast<const uchar *>(table.constData()), table.size()), bits,
                            false, DibAlpha::Opaque, bytesHeld);
  if (dib.image.isNull())
    return {};
  // Each pixel is mapped onto the two-colour table.
  return dib.image.convertToFormat(QImage::Format_Indexed8, {qRgb(0, 0, 0), qRgb(255, 255, 255)});
}

QByteArray EncodeDib24(const QImage &source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const qint64 width = image.width();
  const qint64 height = image.height();
  const qint64 rowBytes = (width * 24 + 31) / 32 * 4;
  QByteArray out;
  out.reserve(kDibHeaderSize + rowBytes * height);
  ByteWriter w(out);
  w.U32(kDibHeaderSize);
  w.I32(qint32(width));
  w.I32(qint32(height)); // positive: rows stored bottom-up
  w.U16(1);
  w.U16(24);
  w.U32(BiRgb);
  // The image size field: the padded row length times the number of rows.
  w.U32(quint32(rowBytes * height));
  w.I32(3780); // 96 dpi in pixels per metre
  w.I32(3780);
  // Zero colours used and zero important colours: there is no colour table.
  w.U32(0);
  w.U32(0);
  // One buffer is reused for every row. Only the first 3 * width bytes are rewritten, so the
  // padding stays zero.
  QByteArray row(rowBytes, '\0');
  for (qint64 y = height - 1; y >= 0; --y) {
    const auto *src = reinterpret_cast<const QRgb *>(image.constScanLine(int(y)));
    for (qint64 x = 0; x < width; ++x) {
      const int a = qAlpha(src[x]);
      // Composites over white: a = 0 gives 255 and a = 255 keeps c. Example: c = 0 at a = 128
      // gives 127.
      auto over = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
      row[3 * x] = char(over(qBlue(src[x])));
      row[3 * x + 1] = char(over(qGreen(src[x])));
      row[3 * x + 2] = char(over(qRed(src[x])));
    }
    out.append(row);
  }
  return out;
}

} // namespace Metafile
