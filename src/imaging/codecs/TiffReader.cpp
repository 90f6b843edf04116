/*
 * Turns the current directory of an open libtiff handle into a QImage and its ImageParams.
 * ReadTiffPageInfo collects the tags, and DecodeTiffPage checks the size limits, then picks one of
 * two paths. If DirectConverter accepts the layout, a RowConverter turns rows decoded by
 * DecodeStrips into image rows; that path falls back to DecodeScanlines for oversized strips and
 * to SalvageStrip for strips that fail to decode. Otherwise DecodeRgba uses libtiff's RGBA reader.
 * Both paths count the rows that came from the file and leave the rest blank, and Oriented then
 * applies the orientation tag; the progress callback gets a fraction and can stop the read.
 */
#include "imaging/codecs/TiffReader.h"

#include <QCoreApplication>
#include <QFloat16>
#include <QTransform>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

using Alpha = TiffPageInfo::Alpha;
// Gets the fraction of the page done; false when the read is to stop.
using Progress = std::function<bool(double)>;

// Strips up to this size are decoded whole, which lets a cut-off strip give
// back the rows it still holds; larger ones are read a row at a time.
constexpr qint64 kMaxStripBuffer = qint64(64) * 1024 * 1024;
// Rows decoded between progress reports and per TIFFRGBAImageGet call.
constexpr quint32 kBandRows = 64;

// Converts a resolution tag to whole dots per inch, or 0 for no usable value: unit none,
// non-finite, zero or negative, or one million or more. Example: 118.11 per centimetre gives
// 118.11 * 2.54 = 299.999, rounded to 300.
int ToDpi(float value, quint16 unit) {
  if (unit == RESUNIT_NONE || !std::isfinite(value) || value <= 0)
    return 0;
  const double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
  return dpi < 1'000'000 ? int(std::lround(dpi)) : 0;
}

// --- samples ---------------------------------------------------------------

enum class SampleType { U8, U16, F16, F32 };

// Samples sit at arbitrary byte offsets inside a row, so they are copied out with memcpy rather
// than read through a cast pointer.
template <typename T> T Load(const uchar *bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

uchar To8(uchar value) { return value; }
// Scales 0..65535 to 0..255 with rounding: 65535 gives 255, and 32768 gives (8355840 + 32767) /
// 65535 = 128.
uchar To8(quint16 value) { return uchar((quint32(value) * 255 + 32767) / 65535); }
// Float samples are taken as 0..1; anything at or above 1 saturates to 255.
uchar To8(float value) {
  if (!(value > 0.0f)) // also NaN
    return 0;
  return value >= 1.0f ? 255 : uchar(value * 255.0f + 0.5f);
}

// Associated alpha: the colour was multiplied by alpha in the file. Hostile
// values above alpha are clamped.
uchar Unpremultiplied(uchar c, uchar a) {
  // Example: c = 64, a = 128 gives (16320 + 64) / 128 = 128; a zero alpha gives 0 whatever the
  // colour.
  return a ? uchar(std::min<quint32>(255, (quint32(c) * 255 + a / 2) / a)) : 0;
}
// Unpremultiplies at full 16-bit precision before narrowing, so low alphas do not lose the colour
// to rounding.
uchar Unpremultiplied(quint16 c, quint16 a) {
  return a ? To8(quint16(std::min<quint64>(65535, (quint64(c) * 65535 + a / 2) / a))) : 0;
}
uchar Unpremultiplied(float c, float a) { return a > 0.0f ? To8(c / a) : 0; }
uchar To8(qfloat16 value) { return To8(float(value)); }
uchar Unpremultiplied(qfloat16 c, qfloat16 a) { return Unpremultiplied(float(c), float(a)); }

// One file row into one QImage row.
struct RowConverter {
  // Mono copies packed 1-bit rows, GrayBits expands 2- and 4-bit grey, Palette looks up indices,
  // and Gray and Rgb go through the typed sample loops.
  enum class Kind { Mono, GrayBits, Palette, Gray, Rgb };
  Kind kind = Kind::Rgb;
  SampleType type = SampleType::U8;
  int width = 0;
  int bits = 8;
  int samples = 1;
  bool minIsWhite = false;
  Alpha alpha = Alpha::None;
  // Indexed by the raw sample value; 256 entries cover every index of up to 8 bits.
  std::array<QRgb, 256> palette{};

  // The QImage format the caller must allocate so that operator() writes rows of the right width;
  // palette rows expand to 32-bit colour.
  QImage::Format Format() const {
    switch (kind) {
    case Kind::Mono:
      return QImage::Format_Mono;
    case Kind::GrayBits:
      return QImage::Format_Grayscale8;
    case Kind::Gray:
      return alpha == Alpha::None ? QImage::Format_Grayscale8 : QImage::Format_ARGB32;
    case Kind::Palette:
      return QImage::Format_RGB32;
    case Kind::Rgb:
      break;
    }
    return alpha == Alpha::None ? QImage::Format_RGB32 : QImage::Format_ARGB32;
  }

  // The file byte that stands for white (or black where white has no
  // single byte), for the rows a damaged file does not hold.
  uchar BlankByte() const {
    // For Mono rows a 0xFF byte means white through the colour table DecodeTiffPage sets; with
    // min-is-white 0x00 is white; a zero float reads as black.
    if (minIsWhite || type == SampleType::F16 || type == SampleType::F32 || kind == Kind::Palette)
      return 0x00;
    return 0xFF;
  }

  // source must hold one whole decoded file row, and target one image row in Format().
  void operator()(const uchar *source, uchar *target) const {
    switch (kind) {
    case Kind::Mono:
      // Bits are copied unchanged; min-is-white is handled by the Mono colour table, not by
      // inverting here.
      std::memcpy(target, source, size_t((width + 7) / 8));
      return;
    case Kind::GrayBits: {
      // Stretches the sample range to 0..255: with 4 bits most is 15, and a sample of 10 becomes
      // 10 * 255 / 15 = 170.
      const int most = (1 << bits) - 1;
      for (int x = 0; x < width; ++x) {
        const auto value = uchar(SampleAt(source, x) * 255 / most);
        target[x] = minIsWhite ? 255 - value : value;
      }
      return;
    }
    case Kind::Palette: {
      auto *out = reinterpret_cast<QRgb *>(target);
      for (int x = 0; x < width; ++x)
        out[x] = palette[size_t(SampleAt(source, x))];
      return;
    }
    case Kind::Gray:
    case Kind::Rgb:
      break;
    }
    switch (type) {
    case SampleType::U8:
      return kind == Kind::Gray ? GrayRow<uchar>(source, target) : RgbRow<uchar>(source, target);
    case SampleType::U16:
      return kind == Kind::Gray ? GrayRow<quint16>(source, target) : RgbRow<quint16>(source, target);
    case SampleType::F16:
      return kind == Kind::Gray ? GrayRow<qfloat16>(source, target) : RgbRow<qfloat16>(source, target);
    case SampleType::F32:
      return kind == Kind::Gray ? GrayRow<float>(source, target) : RgbRow<float>(source, target);
    }
  }

private:
  // Reads samples of bits width, most significant bit first. Example: bits 2, x 5 gives bit 10,
  // byte 1, shift 8 - 2 - 2 = 4.
  int SampleAt(const uchar *source, int x) const {
    const int bit = x * bits;
    return (source[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
  }

  template <typename T> void GrayRow(const uchar *source, uchar *target) const {
    // step covers every sample of a pixel, so samples beyond grey and alpha are stepped over.
    const size_t step = sizeof(T) * size_t(samples);
    if (alpha == Alpha::None) {
      for (int x = 0; x < width; ++x, source += step) {
        const uchar value = To8(Load<T>(source));
        target[x] = minIsWhite ? 255 - value : value;
      }
      return;
    }
    auto *out = reinterpret_cast<QRgb *>(target);
    for (int x = 0; x < width; ++x, source += step) {
      const T gray = Load<T>(source);
      const T opacity = Load<T>(source + sizeof(T));
      // The inversion for min-is-white comes after unpremultiplying, so it applies to the true
      // grey value.
      uchar value = alpha == Alpha::Associated ? Unpremultiplied(gray, opacity) : To8(gray);
      if (minIsWhite)
        value = 255 - value;
      out[x] = qRgba(value, value, value, To8(opacity));
    }
  }

  // Takes the first three samples as red, green and blue and, when alpha is set, the fourth as
  // alpha.
  template <typename T> void RgbRow(const uchar *source, uchar *target) const {
    const size_t step = sizeof(T) * size_t(samples);
    auto *out = reinterpret_cast<QRgb *>(target);
    for (int x = 0; x < width; ++x, source += step) {
      const T r = Load<T>(source);
      const T g = Load<T>(source + sizeof(T));
      const T b = Load<T>(source + 2 * sizeof(T));
      if (alpha == Alpha::None) {
        out[x] = qRgb(To8(r), To8(g), To8(b));
        continue;
      }
      const T a = Load<T>(source + 3 * sizeof(T));
      if (alpha == Alpha::Associated)
        out[x] = qRgba(Unpremultiplied(r, a), Unpremultiplied(g, a), Unpremultiplied(b, a), To8(a));
      else
        out[x] = qRgba(To8(r), To8(g), To8(b), To8(a));
    }
  }
};

// Strip-organised pages in the common layouts are converted row by row
// straight from the decoded strips: exact for 16 bits and unassociated
// alpha, and a damaged strip still gives the rows before the damage.
// Everything else goes through libtiff's RGBA reader.
std::optional<RowConverter> DirectConverter(TIFF *tif, const TiffPageInfo &info) {
  // Tiles, separate planes, JPEG and more than 16 samples are left to the RGBA reader.
  if (info.tiled || (info.samplesPerPixel > 1 && info.planarConfig != PLANARCONFIG_CONTIG) ||
      info.compression == COMPRESSION_JPEG || info.compression == COMPRESSION_OJPEG ||
      info.samplesPerPixel > 16)
    return std::nullopt;

  RowConverter converter;
  converter.width = int(info.width);
  converter.bits = info.bitsPerSample;
  converter.samples = info.samplesPerPixel;
  converter.alpha = info.alpha;
  converter.minIsWhite = info.photometric == PHOTOMETRIC_MINISWHITE;

  // Samples of undeclared format are treated as unsigned integers.
  const bool unsignedInts = info.sampleFormat == SAMPLEFORMAT_UINT || info.sampleFormat == SAMPLEFORMAT_VOID;
  std::optional<SampleType> wide;
  if (unsignedInts && info.bitsPerSample == 8)
    wide = SampleType::U8;
  else if (unsignedInts && info.bitsPerSample == 16)
    wide = SampleType::U16;
  else if (info.sampleFormat == SAMPLEFORMAT_IEEEFP && info.bitsPerSample == 16)
    wide = SampleType::F16;
  else if (info.sampleFormat == SAMPLEFORMAT_IEEEFP && info.bitsPerSample == 32)
    wide = SampleType::F32;
  // Bit-packed grey and palette rows are only handled for one unsigned sample per pixel.
  const bool single = info.samplesPerPixel == 1 && unsignedInts;

  switch (info.photometric) {
  case PHOTOMETRIC_MINISWHITE:
  case PHOTOMETRIC_MINISBLACK:
    if (single && info.bitsPerSample == 1) {
      converter.kind = RowConverter::Kind::Mono;
      return converter;
    }
    if (single && (info.bitsPerSample == 2 || info.bitsPerSample == 4)) {
      converter.kind = RowConverter::Kind::GrayBits;
      return converter;
    }
    // Other grey depths, such as 12-bit or signed samples, go to the RGBA reader.
    if (!wide)
      return std::nullopt;
    converter.kind = RowConverter::Kind::Gray;
    converter.type = *wide;
    // GrayRow reads alpha from the second sample, so with one sample the alpha flag is dropped.
    if (info.samplesPerPixel < 2)
      converter.alpha = Alpha::None;
    return converter;
  case PHOTOMETRIC_RGB:
    if (!wide || info.samplesPerPixel < 3)
      return std::nullopt;
    converter.kind = RowConverter::Kind::Rgb;
    converter.type = *wide;
    // RgbRow reads alpha from the fourth sample, so it needs at least four samples.
    if (info.samplesPerPixel < 4)
      converter.alpha = Alpha::None;
    return converter;
  case PHOTOMETRIC_PALETTE: {
    quint16 *red = nullptr;
    quint16 *green = nullptr;
    quint16 *blue = nullptr;
    if (!single || info.bitsPerSample > 8 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) ||
        !red || !green || !blue)
      return std::nullopt;
    converter.kind = RowConverter::Kind::Palette;
    converter.alpha = Alpha::None;
    // The colour map holds 2^bits entries per channel; 4 bits gives 16.
    const int entries = 1 << info.bitsPerSample;
    // Some writers store 8-bit colour maps; like libtiff, take a map with no
    // value above 255 as one.
    bool eightBit = true;
    for (int i = 0; i < entries && eightBit; ++i)
      eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    // A 16-bit map narrows through To8 (65535 becomes 255), while an 8-bit map keeps its values,
    // so 200 stays 200.
    const auto channel = [eightBit](quint16 value) { return eightBit ? int(value) : int(To8(value)); };
    for (int i = 0; i < entries; ++i)
      converter.palette[size_t(i)] = qRgb(channel(red[i]), channel(green[i]), channel(blue[i]));
    return converter;
  }
  default:
    return std::nullopt;
  }
}

// Decodes what is left of a strip that failed to decode whole (cut off by
// the end of the file, or damaged part-way), straight from the file's bytes.
// Returns how many of its rows are in out.
quint32 SalvageStrip(TIFF *tif, TiffSource &source, quint32 strip, uchar *out, quint32 rows,
                     tmsize_t scanline) {
  if (strip >= TIFFNumberOfStrips(tif))
    return 0;
  // Offsets and counts are clamped so they fit the signed 64-bit arguments of ReadTiffSourceBytes.
  const auto offset = qint64(std::min<quint64>(TIFFGetStrileOffset(tif, strip), quint64(LLONG_MAX)));
  const auto length = qint64(std::min<quint64>(TIFFGetStrileByteCount(tif, strip), quint64(LLONG_MAX)));
  const QByteArray raw = ReadTiffSourceBytes(source, offset, length);
  // With no raw bytes there is nothing to decode.
  if (raw.isEmpty())
    return 0;
  quint16 fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  // Each attempt decodes count rows from the same raw bytes into out. For the other fill order
  // libtiff reverses the bits in place, so input is written through data(), which detaches it from
  // raw under Qt's implicit sharing. That keeps raw intact for the next attempt.
  const auto decodes = [&](quint32 count) {
    // Bit-reversed data is reversed in place by libtiff.
    QByteArray input = raw;
    char *bytes = fillOrder == FILLORDER_MSB2LSB ? const_cast<char *>(raw.constData()) : input.data();
    return TIFFReadFromUserBuffer(tif, strip, bytes, raw.size(), out, tmsize_t(count) * scanline) != 0;
  };
  if (decodes(rows))
    return rows;
  // Decoding n rows succeeds exactly when the data holds n rows.
  quint32 good = 0;
  quint32 bad = rows;
  // Binary search: good always decodes and bad always fails. Example: 16 rows with data for 5 try
  // 8 (fail), 4 (ok), 6 (fail), 5 (ok), giving 5.
  while (bad - good > 1) {
    const quint32 middle = good + (bad - good) / 2;
    (decodes(middle) ? good : bad) = middle;
  }
  // The last attempt may have been a failure, so good rows are decoded once more to leave them in
  // out.
  return good > 0 && decodes(good) ? good : 0;
}

// Returns the number of rows the file held; the others are blank.
quint32 DecodeScanlines(TIFF *tif, const TiffPageInfo &info, const RowConverter &convert, tmsize_t scanline,
                        QImage &image, const Progress &progress) {
  // Used when a whole strip would exceed kMaxStripBuffer; row starts blank so rows never read
  // convert to white or black.
  std::vector<uchar> row(size_t(scanline), convert.BlankByte());
  quint32 read = 0;
  for (; read < info.height; ++read) {
    // The first failing scanline ends reading; the rows below it are blanked after the loop.
    if (TIFFReadScanline(tif, row.data(), read, 0) < 0)
      break;
    convert(row.data(), image.scanLine(int(read)));
    // Reports every kBandRows rows; a stop returns at once.
    if (read % kBandRows == 0 && !progress(double(read) / info.height))
      return read;
  }
  std::fill(row.begin(), row.end(), convert.BlankByte());
  for (quint32 y = read; y < info.height; ++y)
    convert(row.data(), image.scanLine(int(y)));
  return read;
}

quint32 DecodeStrips(TIFF *tif, TiffSource &source, const TiffPageInfo &info, const RowConverter &convert,
                     QImage &image, const Progress &progress) {
  // Bytes per decoded row of the page; zero or negative means nothing can be decoded.
  const tmsize_t scanline = TIFFScanlineSize(tif);
  if (scanline <= 0)
    return 0;
  quint32 rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // A missing, zero or too large rows-per-strip value makes the whole page one strip.
  if (rowsPerStrip == 0 || rowsPerStrip > info.height)
    rowsPerStrip = info.height;
  // Example: width 10000 with three 8-bit samples gives 30000-byte rows; 3000 rows per strip need
  // 90,000,000 bytes, above 64 MiB, so rows are read one at a time.
  if (qint64(rowsPerStrip) * scanline > kMaxStripBuffer)
    return DecodeScanlines(tif, info, convert, scanline, image, progress);

  // One buffer of a full strip, reused for every strip.
  std::vector<uchar> strip(size_t(rowsPerStrip) * size_t(scanline));
  quint32 held = 0;
  for (quint32 top = 0, index = 0; top < info.height; top += rowsPerStrip, ++index) {
    // The last strip may be short: height 100 with 32 rows per strip gives 32, 32, 32 and 4.
    const quint32 rows = std::min(rowsPerStrip, info.height - top);
    const tmsize_t size = tmsize_t(rows) * scanline;
    // Some decoders (G4) stop early without an error; rows they never
    // reach must come out blank, not as the previous strip.
    std::memset(strip.data(), convert.BlankByte(), size_t(size));
    quint32 decoded = rows;
    // A short or failed read is salvaged row by row from the file's bytes.
    if (TIFFReadEncodedStrip(tif, index, strip.data(), size) != size)
      decoded = SalvageStrip(tif, source, index, strip.data(), rows, scanline);
    // Rows the salvage did not recover are blanked, since a failed decode may have left part of
    // its data in the buffer.
    if (decoded < rows)
      std::memset(strip.data() + size_t(decoded) * size_t(scanline), convert.BlankByte(),
                  size_t(rows - decoded) * size_t(scanline));
    for (quint32 row = 0; row < rows; ++row)
      convert(strip.data() + size_t(row) * size_t(scanline), image.scanLine(int(top + row)));
    // Only rows taken from the file count toward the result; blank rows still fill the image.
    held += decoded;
    if (!progress(double(top + rows) / info.height))
      break;
  }
  return held;
}

// libtiff's general reader: tiles, separate planes, YCbCr, JPEG, CMYK, Lab,
// LogLuv. Its output is RGBA bytes.
bool DecodeRgba(TIFF *tif, const TiffPageInfo &info, QImage &image, quint32 &held, QString &error,
                const Progress &progress) {
  // libtiff's RGBA calls write their error text into a caller buffer of 1024 bytes.
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) {
    error = QString::fromLocal8Bit(message);
    return false;
  }
  TIFFRGBAImage rgba{};
  if (!TIFFRGBAImageBegin(&rgba, tif, 1, message)) {
    error = QString::fromLocal8Bit(message);
    return false;
  }
  // Ends the RGBA reader on every return after a successful begin.
  struct Ender {
    TIFFRGBAImage *rgba;
    ~Ender() { TIFFRGBAImageEnd(rgba); }
  } ender{&rgba};
  // The orientation tag is applied afterwards, the same way for every
  // layout; libtiff's own handling only flips.
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  rgba.orientation = ORIENTATION_TOPLEFT;

  // Colour comes out premultiplied; grey with alpha does not.
  const bool grey = info.photometric == PHOTOMETRIC_MINISBLACK || info.photometric == PHOTOMETRIC_MINISWHITE;
  // The format matches what the RGBA reader produces, so the conversion at the end unpremultiplies
  // colour alpha and leaves grey alpha unchanged.
  QImage raster(int(info.width), int(info.height),
                grey ? QImage::Format_RGBA8888 : QImage::Format_RGBA8888_Premultiplied);
  if (raster.isNull()) {
    error = tr("Not enough memory to open the image.");
    return false;
  }
  // Bands that fail to decode stay white, or transparent when the page has alpha.
  raster.fill(info.alpha == Alpha::None ? Qt::white : Qt::transparent);

  // The natural decode unit: the tile height for tiled pages, rows per strip otherwise.
  quint32 unit = 0;
  if (info.tiled)
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  unit = std::clamp<quint32>(unit, 1, info.height);
  // Whole strips or tile rows per call, so none is decoded twice.
  const quint32 band = unit >= kBandRows ? unit : unit * (kBandRows / unit);
  held = 0;
  for (quint32 top = 0; top < info.height; top += band) {
    const quint32 rows = std::min(band, info.height - top);
    rgba.row_offset = int(top);
    rgba.col_offset = 0;
    // A failed band does not end the loop; only bands that decode add to held.
    if (TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t *>(raster.scanLine(int(top))), info.width, rows))
      held += rows;
    if (!progress(double(top + rows) / info.height))
      break;
  }
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
  // libtiff packs R in the low byte of a 32-bit word.
  for (int y = 0; y < raster.height(); ++y) {
    auto *line = reinterpret_cast<quint32 *>(raster.scanLine(y));
    for (int x = 0; x < raster.width(); ++x)
      line[x] = qbswap(line[x]);
  }
#endif
  // Turns the page into the 32-bit formats the strip path also yields.
  image = std::move(raster).convertToFormat(info.alpha == Alpha::None ? QImage::Format_RGB32
                                                                      : QImage::Format_ARGB32);
  return true;
}

// Whether the file ends inside a strip or tile. Some decoders (G4) accept
// data that stops early, so a clean decode does not prove a complete page.
bool DataCutShort(TIFF *tif, qint64 fileSize) {
  // Checks each strip or tile against the file size. Example: size 1000, offset 900, length 200
  // gives 200 > 100, so true; offset is checked first so the subtraction cannot wrap.
  const tstrile_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (tstrile_t index = 0; index < count; ++index) {
    const quint64 offset = TIFFGetStrileOffset(tif, index);
    const quint64 length = TIFFGetStrileByteCount(tif, index);
    if (offset > quint64(fileSize) || length > quint64(fileSize) - offset)
      return true;
  }
  return false;
}

// Maps each orientation tag to mirrors and quarter turns so the image shows upright; unknown
// values and top-left leave it unchanged.
QImage Oriented(QImage image, quint16 orientation) {
  const QTransform quarter = QTransform().rotate(90);
  switch (orientation) {
  case ORIENTATION_TOPRIGHT:
    return std::move(image).mirrored(true, false);
  case ORIENTATION_BOTRIGHT:
    return std::move(image).mirrored(true, true);
  case ORIENTATION_BOTLEFT:
    return std::move(image).mirrored(false, true);
  case ORIENTATION_LEFTTOP:
    return image.transformed(quarter).mirrored(true, false);
  case ORIENTATION_RIGHTTOP:
    return image.transformed(quarter);
  case ORIENTATION_RIGHTBOT:
    return image.transformed(quarter).mirrored(false, true);
  case ORIENTATION_LEFTBOT:
    return image.transformed(QTransform().rotate(270));
  default:
    return image;
  }
}

} // namespace

// Clamps each side to INT_MAX and swaps the sides when Transposed() holds, as in Probe and
// DecodeTiffPage.
QSize TiffPageInfo::ShownSize() const {
  const QSize stored(int(std::min<quint32>(width, INT_MAX)), int(std::min<quint32>(height, INT_MAX)));
  return Transposed() ? stored.transposed() : stored;
}

TiffPageInfo ReadTiffPageInfo(TIFF *tif) {
  TiffPageInfo info;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &info.bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &info.samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &info.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &info.planarConfig);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &info.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &info.orientation);
  info.tiled = TIFFIsTiled(tif);

  quint16 extraCount = 0;
  quint16 *extraTypes = nullptr;
  // Only a tag with at least one entry and a valid type list counts as extra samples.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 && extraTypes)
    info.extraSamples = extraCount;
  // Samples left over for colour once extra samples are removed; three suggests RGB when the
  // photometric tag is missing.
  const int colourChannels = info.samplesPerPixel - info.extraSamples;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &info.photometric)) {
    // As libtiff's RGBA reader guesses.
    info.photometric = colourChannels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  // Which extra sample is alpha, decided as libtiff's RGBA reader does, so
  // that both decoding paths agree.
  if (info.extraSamples > 0) {
    // Only the first extra sample decides alpha; an unspecified one counts as associated alpha
    // when there are more than three samples.
    switch (extraTypes[0]) {
    case EXTRASAMPLE_ASSOCALPHA:
      info.alpha = Alpha::Associated;
      break;
    case EXTRASAMPLE_UNASSALPHA:
      info.alpha = Alpha::Unassociated;
      break;
    default:
      if (info.samplesPerPixel > 3)
        info.alpha = Alpha::Associated;
      break;
    }
  } else if (info.photometric == PHOTOMETRIC_RGB && info.samplesPerPixel == 4) {
    info.alpha = Alpha::Associated;
  }

  float resolutionX = 0;
  float resolutionY = 0;
  quint16 unit = 0;
  // A missing unit means inches; only an explicit "none" leaves the
  // resolution without meaning.
  if (!TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit))
    unit = RESUNIT_INCH;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolutionX))
    info.dpiX = ToDpi(resolutionX, unit);
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &resolutionY))
    info.dpiY = ToDpi(resolutionY, unit);
  // Resolution is swapped together with the picture's axes, so dpiX always describes the shown
  // width.
  if (info.Transposed())
    std::swap(info.dpiX, info.dpiY);
  return info;
}

// Decodes the directory libtiff has current; errorsBefore limits the reported reason to messages
// raised while decoding this page.
TiffPageDecode DecodeTiffPage(TIFF *tif, TiffSource &source, TiffMessages &messages, qint64 bytesHeld,
                              const Progress &progress) {
  TiffPageDecode result;
  const int errorsBefore = messages.ErrorCount();
  const TiffPageInfo info = ReadTiffPageInfo(tif);
  // Checked before the QSize casts, which need both sides to fit an int.
  if (info.width > INT_MAX || info.height > INT_MAX) {
    result.error = tr("The image is too large to open: %1 x %2 pixels.").arg(info.width).arg(info.height);
    return result;
  }
  // bytesHeld lets the limit check count pages the caller already keeps.
  result.error = ImageIO::CheckLimits(QSize(int(info.width), int(info.height)), bytesHeld);
  if (!result.error.isEmpty())
    return result;

  ImageParams &params = result.params;
  params.fileType = ImageFileType::Tiff;
  params.originalSize = info.ShownSize();
  params.dpiX = info.dpiX;
  params.dpiY = info.dpiY;
  params.bitsPerPixel = info.bitsPerSample * info.samplesPerPixel;
  params.hasAlpha = info.alpha != Alpha::None;
  params.compression = info.compression;

  QImage image;
  quint32 held = 0;
  QString failure;
  if (const std::optional<RowConverter> converter = DirectConverter(tif, info)) {
    image = QImage(int(info.width), int(info.height), converter->Format());
    if (image.isNull()) {
      result.error = tr("Not enough memory to open the image.");
      return result;
    }
    // Bit value 0 is white for min-is-white and black otherwise, matching the packed bits copied
    // unchanged.
    if (converter->kind == RowConverter::Kind::Mono)
      image.setColorTable(converter->minIsWhite ? QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}
                                                : QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)});
    held = DecodeStrips(tif, source, info, *converter, image, progress);
  } else if (!DecodeRgba(tif, info, image, held, failure, progress)) {
    result.error = tr("The TIFF page cannot be shown: %1").arg(failure);
    return result;
  }

  const QString reason = messages.FirstErrorSince(errorsBefore);
  // A page with no row taken from the file is an error, with libtiff's first message when there is
  // one.
  if (held == 0) {
    result.error = reason.isEmpty() ? tr("The TIFF page holds no readable pixels.")
                                    : tr("The TIFF page cannot be read: %1").arg(reason);
    return result;
  }
  // A page counts as incomplete when rows were blanked, or when any strip or tile runs past the
  // end of the data even though it decoded cleanly.
  result.incomplete = held < info.height || DataCutShort(tif, source.size);
  result.reason = reason;
  result.image = Oriented(std::move(image), info.orientation);
  return result;
}
