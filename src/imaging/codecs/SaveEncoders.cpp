/*
 * Writes palette BMP files and PNG files into a byte array the caller supplies. EncodePaletteBmp
 * writes the BMP file and info headers with placeholder sizes, then the colour table, then the
 * rows bottom first, either bit-packed or passed through the RLE8 or RLE4 row encoders, and
 * patches the two size fields at the end. EncodePng converts the picture to an 8-bit grey, RGB or
 * RGBA layout and hands its rows to libpng. libpng's write callback appends to the array, and its
 * error callback records the message and jumps back into EncodePng. Both functions return an empty
 * string on success and a translated message otherwise.
 */
#include "imaging/codecs/SaveEncoders.h"

#include <QCoreApplication>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <limits>
#include <vector>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

// Little-endian, low byte first, as BMP stores every multi-byte field.
void PutLe16(QByteArray &bytes, quint16 value) {
  bytes.append(char(value & 0xff));
  bytes.append(char(value >> 8));
}

void PutLe32(QByteArray &bytes, quint32 value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.append(char((value >> shift) & 0xff));
}

// Overwrites four bytes that were already appended, so offset to offset + 3 must exist; used for
// the sizes once the whole file is known.
void SetLe32(QByteArray &bytes, int offset, quint32 value) {
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

// Runs of one index, and stretches of differing ones in absolute mode.
void EncodeRle8Row(const uchar *row, int width, QByteArray &out) {
  // Example: the row 5 5 5 7 8 9 9 becomes (3,5), then (1,7) (1,8) because a two-pixel literal
  // cannot be written, then (2,9).
  int x = 0;
  while (x < width) {
    int run = 1;
    while (x + run < width && run < 255 && row[x + run] == row[x])
      ++run;
    // Two or more equal indexes become one encoded run of count and index, at most 255 pixels.
    if (run >= 2) {
      out.append(char(run));
      out.append(char(row[x]));
      x += run;
      continue;
    }
    // The literal grows while each next pixel differs from the one after it, so it stops just
    // before a pair that can start a run; a row's last pixel is always taken in.
    int literal = 1;
    while (x + literal < width && literal < 255 &&
           (x + literal + 1 >= width || row[x + literal] != row[x + literal + 1]))
      ++literal;
    // After a zero byte, the counts 0, 1 and 2 mean end of line, end of bitmap and delta, so
    // stretches shorter than three are written as one-pixel runs.
    if (literal < 3) {
      for (int i = 0; i < literal; ++i) {
        out.append(char(1));
        out.append(char(row[x + i]));
      }
    } else {
      out.append(char(0));
      out.append(char(literal));
      out.append(reinterpret_cast<const char *>(row + x), literal);
      if (literal % 2 != 0)
        out.append(char(0)); // absolute runs end on a 16-bit boundary
    }
    x += literal;
  }
}

// Encoded runs only: each covers as many pixels as alternate between two
// indexes, which is every pair at worst.
void EncodeRle4Row(const uchar *row, int width, QByteArray &out) {
  // Example: 1 2 1 2 3 gives (4, 0x12); the last pixel alone, with second copied from first, gives
  // (1, 0x33). Indexes must be below 16, since first is shifted into the high nibble.
  int x = 0;
  while (x < width) {
    const uchar first = row[x];
    const uchar second = x + 1 < width ? row[x + 1] : first;
    // A run always takes the first two pixels, or one at the row's end.
    int run = std::min(2, width - x);
    while (x + run < width && run < 255 && row[x + run] == (run % 2 == 0 ? first : second))
      ++run;
    out.append(char(run));
    out.append(char((first << 4) | (second & 0x0f)));
    x += run;
  }
}

} // namespace

QString EncodePaletteBmp(const QImage &indexed, int bits, bool rle, qint32 perMetreX, qint32 perMetreY,
                         QByteArray *out) {
  const int width = indexed.width();
  const int height = indexed.height();
  const QList<QRgb> table = indexed.colorTable();
  // 1 is RLE8 and 2 is RLE4; one-bit bitmaps, and rle with any other depth, are written
  // uncompressed.
  const int compression = rle && bits == 8 ? 1 : rle && bits == 4 ? 2 : 0;
  const int paletteBytes = int(table.size()) * 4;
  // A 14-byte file header followed by a 40-byte info header.
  constexpr int kHeaders = 14 + 40;

  QByteArray &bytes = *out;
  bytes.clear();
  bytes.append("BM", 2);
  PutLe32(bytes, 0); // file size, set at the end
  PutLe32(bytes, 0);
  // The pixels start right after both headers and the colour table of four bytes per entry.
  PutLe32(bytes, quint32(kHeaders + paletteBytes));
  PutLe32(bytes, 40);
  PutLe32(bytes, quint32(width));
  PutLe32(bytes, quint32(height)); // bottom-up
  PutLe16(bytes, 1);
  PutLe16(bytes, quint16(bits));
  PutLe32(bytes, quint32(compression));
  PutLe32(bytes, 0); // data size, set at the end
  PutLe32(bytes, quint32(perMetreX));
  PutLe32(bytes, quint32(perMetreY));
  // Colours used is the table's own length, so a short table is not padded to 2^bits entries.
  PutLe32(bytes, quint32(table.size()));
  PutLe32(bytes, 0);
  // Each entry is stored blue, green, red, then a zero byte.
  for (QRgb colour : table) {
    bytes.append(char(qBlue(colour)));
    bytes.append(char(qGreen(colour)));
    bytes.append(char(qRed(colour)));
    bytes.append(char(0));
  }

  const qsizetype dataStart = bytes.size();
  // Rows are padded to a multiple of four bytes: width 10 at 4 bits gives (40 + 31) / 32 * 4 = 8
  // bytes.
  const int stride = ((width * bits + 31) / 32) * 4;
  QByteArray packed(stride, '\0');
  for (int y = height - 1; y >= 0; --y) {
    const uchar *row = indexed.constScanLine(y);
    if (compression == 1) {
      EncodeRle8Row(row, width, bytes);
    } else if (compression == 2) {
      EncodeRle4Row(row, width, bytes);
    } else {
      packed.fill('\0');
      for (int x = 0; x < width; ++x) {
        const int bit = x * bits;
        // The leftmost pixel goes in the high bits: at 4 bits pixel 0 shifts by 4 and pixel 1 by
        // 0; at 1 bit pixel 0 shifts by 7. An index wider than bits would spill into its
        // neighbour.
        packed[bit / 8] = char(uchar(packed[bit / 8]) | (row[x] << (8 - bits - bit % 8)));
      }
      bytes.append(packed);
      // Checked after each row, so an oversized picture stops before the whole array is built.
      if (bytes.size() > qsizetype(std::numeric_limits<qint32>::max()))
        return tr("The picture is too large for a BMP file.");
      continue;
    }
    // Each RLE row ends with an escape: 0,0 ends the line, and 0,1 after the last row written (y
    // 0) ends the bitmap.
    bytes.append(char(0));
    bytes.append(char(y == 0 ? 1 : 0)); // end of line, or of the picture
  }
  if (bytes.size() > qsizetype(std::numeric_limits<qint32>::max()))
    return tr("The picture is too large for a BMP file.");
  // Offset 2 is the file size in the file header; offset 34 (14 + 20) is the image data size in
  // the info header.
  SetLe32(bytes, 2, quint32(bytes.size()));
  SetLe32(bytes, 34, quint32(bytes.size() - dataStart));
  return {};
}

namespace {

// Where libpng's output goes, and the message of the error that stopped it.
struct PngSink {
  QByteArray *bytes = nullptr;
  QString error;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto *sink = static_cast<PngSink *>(png_get_io_ptr(png));
  sink->bytes->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void PngFlush(png_structp) {}

// Records the message, then longjmps to EncodePng's setjmp; a libpng error handler must not
// return.
void PngError(png_structp png, png_const_charp message) {
  auto *sink = static_cast<PngSink *>(png_get_error_ptr(png));
  sink->error = QString::fromLatin1(message);
  png_longjmp(png, 1);
}

// Warnings are dropped and do not stop the write.
void PngWarning(png_structp, png_const_charp) {}

} // namespace

QString EncodePng(const QImage &image, const PngSaveOptions &options, qint32 perMetreX, qint32 perMetreY,
                  QByteArray *out) {
  // Grey output when the format is Grayscale8, or when every colour is grey and there is no alpha
  // channel; grey pictures with alpha go out as RGBA.
  const bool gray =
      image.format() == QImage::Format_Grayscale8 || (image.isGrayscale() && !image.hasAlphaChannel());
  const bool alpha = !gray && image.hasAlphaChannel();
  const int colourType = gray ? PNG_COLOR_TYPE_GRAY : alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  // These formats hold their bytes in the order PNG rows use (G; R G B; R G B A), so rows pass
  // through unchanged.
  const QImage pixels = image.convertToFormat(gray    ? QImage::Format_Grayscale8
                                              : alpha ? QImage::Format_RGBA8888
                                                      : QImage::Format_RGB888);
  if (pixels.isNull())
    return tr("Not enough memory to save the image.");

  out->clear();
  PngSink sink{out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning);
  if (!png)
    return tr("Not enough memory to save the image.");
  png_infop info = png_create_info_struct(png);
  // The row pointers point into pixels, which must outlive the write; the const_cast is only there
  // to fit libpng's signature.
  std::vector<png_bytep> rows(size_t(pixels.height()));
  for (int y = 0; y < pixels.height(); ++y)
    rows[size_t(y)] = const_cast<png_bytep>(pixels.constScanLine(y));
  // Nothing with a destructor may be made between here and the end: a
  // libpng error jumps back to this point.
  if (!info || setjmp(png_jmpbuf(png))) {
    // Also reached when the info struct could not be made; with no message recorded, that case
    // reads as out of memory.
    png_destroy_write_struct(&png, &info);
    return tr("The picture could not be saved as PNG: %1")
        .arg(sink.error.isEmpty() ? tr("out of memory") : sink.error);
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  // zlib levels run from 0 to 9; other values are clamped into that range.
  png_set_compression_level(png, std::clamp(options.compression, 0, 9));
  png_set_IHDR(png, info, png_uint_32(pixels.width()), png_uint_32(pixels.height()), 8, colourType,
               options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // pHYs is written only when both resolutions are positive, in pixels per metre.
  if (perMetreX > 0 && perMetreY > 0)
    png_set_pHYs(png, info, png_uint_32(perMetreX), png_uint_32(perMetreY), PNG_RESOLUTION_METER);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}
