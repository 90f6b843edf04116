/*
 * Decodes an RLE8 or RLE4 bitmap into an Indexed8 image by walking two-byte codes from the pixel
 * offset, keeping an x cursor and a row counted in file order. put maps that row to a scan line,
 * bottom-up unless topDown, and drops pixels past the width. complete is set by an end-of-bitmap
 * code or once the rows run out.
 */
#include "imaging/codecs/QtBmpRle.h"

#include <algorithm>

BmpRleResult DecodeBmpRle(QByteArrayView file, const BmpHeader &header) {
  BmpRleResult result;
  const int width = header.size.width();
  const int height = header.size.height();
  const bool fourBits = header.compression == 2;
  QImage image(width, height, QImage::Format_Indexed8);
  if (image.isNull())
    return result;
  QList<QRgb> colors = header.palette;
  // Indices beyond a short palette must still name a colour.
  colors.resize(256, qRgb(0, 0, 0));
  image.setColorTable(colors);
  image.fill(0);

  const auto *d = reinterpret_cast<const uchar *>(file.data());
  const qint64 n = file.size();
  qint64 pos = header.pixelOffset;
  int x = 0;
  int row = 0; // counted in file order
  auto put = [&](int value) {
    if (x < width) {
      const int y = header.topDown ? row : height - 1 - row;
      image.scanLine(y)[x] = uchar(value);
    }
    ++x;
  };
  while (pos >= 0 && pos + 2 <= n && row < height) {
    const int count = d[pos];
    const int code = d[pos + 1];
    pos += 2;
    if (count > 0) {
      // Encoded run: RLE4 alternates high and low nibbles, so a count of 5 with 0x12 gives 1, 2,
      // 1, 2, 1.
      for (int i = 0; i < count && x < width; ++i)
        put(fourBits ? (i & 1 ? code & 0x0F : code >> 4) : code);
    } else if (code == 0) {
      x = 0;
      ++row;
    } else if (code == 1) {
      result.complete = true;
      break;
    } else if (code == 2) {
      if (pos + 2 > n)
        break;
      x += d[pos];
      row += d[pos + 1];
      pos += 2;
    } else {
      // Absolute run of code pixels, two to a byte in RLE4: a code of 5 needs 3 bytes and skips 4
      // with the word padding. A short file keeps what it held and stops.
      const qint64 dataBytes = fourBits ? (code + 1) / 2 : code;
      const qint64 available = std::min(dataBytes, n - pos);
      for (int i = 0; i < code && x < width; ++i) {
        const qint64 at = fourBits ? i / 2 : i;
        if (at >= available)
          break;
        put(fourBits ? (i & 1 ? d[pos + at] & 0x0F : d[pos + at] >> 4) : d[pos + at]);
      }
      if (available < dataBytes)
        break;
      pos += (dataBytes + 1) & ~qint64(1); // runs are padded to whole words
    }
  }
  // Some writers end with the last row's end-of-line and no end-of-bitmap.
  if (row >= height)
    result.complete = true;
  result.image = image;
  return result;
}
