/*
 * Reads and writes JPEG, PNG, BMP, ICO/CUR and PNM, largely through Qt's image plugins. Each
 * reader parses its header first, checks the size against ImageIO's limits and fills ImageParams
 * before decoding; JPEG uses its own decoder with EXIF thumbnails and DCT scaling for small
 * requests, and cut-off PNGs, RLE bitmaps and plain PBM have their own code. Cut-off files keep
 * what arrived, blank the rest and carry a warning. Writers flatten or keep alpha per format and
 * patch resolution fields in the encoded bytes; Probe reads growing prefixes until the header
 * parses.
 */
#include "imaging/codecs/QtCodec.h"

#include "imaging/codecs/FileBytes.h"
#include "imaging/codecs/ImageCodec.h"
#include "imaging/codecs/JpegDecode.h"
#include "imaging/codecs/PaletteReduce.h"
#include "imaging/codecs/QtBmpRle.h"
#include "imaging/codecs/QtFileHeaders.h"
#include "imaging/codecs/QtPngSalvage.h"
#include "imaging/codecs/SaveEncoders.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSysInfo>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include <turbojpeg.h>

namespace {

// Puts every message under the ImageIO translation context.
QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

QString IncompleteWarning() { return tr("The file is incomplete; only part of the picture could be read."); }

QString NotValidMessage(ImageFileType type) {
  return tr("The file is not a valid %1 file.").arg(ImageIO::FileTypeName(type));
}

// Guarantees exactly one trailing period, whether or not the reason ends with one.
QString DecodeFailedMessage(ImageFileType type, const QString &reason) {
  QString text = tr("The %1 picture could not be decoded: %2").arg(ImageIO::FileTypeName(type), reason);
  if (!text.endsWith(QLatin1Char('.')))
    text += QLatin1Char('.');
  return text;
}

// Qt refuses images above 128 MB by default; our own limits are checked
// before every decode, so Qt's must let through anything they allow (8
// bytes a pixel for the 16-bit formats Qt decodes into).
void RaiseQtAllocationLimit() {
  // Runs once per process. The limit is in megabytes, rounded up: 10,000,000 pixels × 8 =
  // 80,000,000 bytes gives 77. A current limit of 0 means none and is left alone, and a larger
  // limit is never lowered.
  static std::once_flag once;
  std::call_once(once, [] {
    const qint64 needed = (ImageLimits::kMaxPixelsPerPage * 8 + (1 << 20) - 1) >> 20;
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < needed)
      QImageReader::setAllocationLimit(int(needed));
  });
}

const char *QtFormat(ImageFileType type) {
  switch (type) {
  case ImageFileType::Jpeg:
    return "jpeg";
  case ImageFileType::Png:
    return "png";
  case ImageFileType::Bmp:
    return "bmp";
  case ImageFileType::Ico:
    return "ico";
  case ImageFileType::Cur:
    return "cur";
  default:
    // Qt's "ppm" handler reads all six PNM kinds.
    return "ppm";
  }
}

// buffer is declared before reader, so it is built first and outlives it. Turning off content
// detection keeps the handler named by format even when the bytes look like another kind.
struct Decoder {
  QBuffer buffer;
  QImageReader reader;
  Decoder(const QByteArray &bytes, const char *format) {
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    reader.setFormat(format);
    reader.setDecideFormatFromContent(false);
  }
};

// Pixels in the formats ImageIO promises.
QImage Normalized(const QImage &image) {
  switch (image.format()) {
  case QImage::Format_Mono:
  case QImage::Format_Grayscale8:
  case QImage::Format_RGB32:
  case QImage::Format_ARGB32:
    return image;
  case QImage::Format_MonoLSB:
    return image.convertToFormat(QImage::Format_Mono);
  // 16-bit gray loses its low byte.
  case QImage::Format_Grayscale16:
    return image.convertToFormat(QImage::Format_Grayscale8);
  // Indexed pictures become direct colour: gray palettes go to Grayscale8, and those with alpha to
  // ARGB32.
  case QImage::Format_Indexed8:
    if (image.hasAlphaChannel())
      return image.convertToFormat(QImage::Format_ARGB32);
    return image.convertToFormat(image.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
  default:
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  }
}

// Paints rows [first, last) of a normalized image black (transparent where
// the image has alpha): the part of a cut-off file that never arrived.
void BlankRows(QImage &image, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, image.height());
  for (int y = first; y < last; ++y) {
    uchar *line = image.scanLine(y);
    switch (image.format()) {
    case QImage::Format_Mono: {
      // Mono's colour table decides which bit is black: rows are filled with 1s when colour 1 is
      // the darker one.
      const bool blackIsOne = image.colorCount() == 2 && qGray(image.color(1)) < qGray(image.color(0));
      std::memset(line, blackIsOne ? 0xFF : 0x00, size_t(image.bytesPerLine()));
      break;
    }
    case QImage::Format_Grayscale8:
      std::memset(line, 0, size_t(image.width()));
      break;
    default:
      // Transparent where there is alpha, opaque black otherwise.
      std::fill_n(reinterpret_cast<QRgb *>(line), image.width(), image.hasAlphaChannel() ? 0u : 0xFF000000u);
      break;
    }
  }
}

// 3780 per metre × 0.0254 = 96.012, rounded to 96; zero or a negative value gives 0.
int DpiFromMetres(qint64 perMetre) { return perMetre > 0 ? int(std::lround(perMetre * 0.0254)) : 0; }

QString PageError(const ReadRequest &request, int pageCount) { return PageRequestError(request, pageCount); }

ReadResult Failure(const QString &error) {
  ReadResult result;
  result.error = error;
  return result;
}

// hasAlpha follows the normalized image's format, not the file's header.
ReadResult OnePage(QImage image, ImageParams params, const QString &warning = {}) {
  ReadResult result;
  image = Normalized(image);
  params.hasAlpha = image.hasAlphaChannel();
  result.pages.append({image, params});
  result.warning = warning;
  return result;
}

// ---------------------------------------------------------------- JPEG

QImage ApplyOrientation(QImage image, QImageIOHandler::Transformations transform) {
  // Mirror and flip come first, then a 90° clockwise turn; Qt builds Rotate180 and Rotate270 from
  // these same flags, so the two steps cover every combination.
  if (transform & (QImageIOHandler::TransformationMirror | QImageIOHandler::TransformationFlip))
    image = image.mirrored(transform & QImageIOHandler::TransformationMirror,
                           transform & QImageIOHandler::TransformationFlip);
  if (transform & QImageIOHandler::TransformationRotate90)
    image = image.transformed(QTransform().rotate(90));
  return image;
}

int LongestSide(QSize size) { return std::max(size.width(), size.height()); }

// What an EXIF Orientation tag asks of the stored pixels.
QImageIOHandler::Transformations ExifTransform(int orientation) {
  switch (orientation) {
  case 2:
    return QImageIOHandler::TransformationMirror;
  case 3:
    return QImageIOHandler::TransformationRotate180;
  case 4:
    return QImageIOHandler::TransformationFlip;
  case 5:
    return QImageIOHandler::TransformationFlipAndRotate90;
  case 6:
    return QImageIOHandler::TransformationRotate90;
  case 7:
    return QImageIOHandler::TransformationMirrorAndRotate90;
  case 8:
    return QImageIOHandler::TransformationRotate270;
  default:
    return QImageIOHandler::TransformationNone;
  }
}

// Orientations with a 90° turn swap the sides: 4000 × 3000 stored with orientation 6 shows as 3000
// × 4000.
QSize ShownSize(QSize stored, QImageIOHandler::Transformations transform) {
  return transform & QImageIOHandler::TransformationRotate90 ? stored.transposed() : stored;
}

// The EXIF thumbnail when it covers `wanted` and has the picture's shape
// (letterboxed thumbnails would show bars); null otherwise.
QImage ExifThumbnail(QByteArrayView data, QSize stored, int wanted,
                     QImageIOHandler::Transformations transform) {
  const auto thumb = ParseJpegHeader(data);
  if (!thumb || !thumb->complete || thumb->size.isEmpty())
    return {};
  const QSize size = thumb->size;
  // The thumbnail must be at least as large as the request and smaller than the picture itself.
  if (LongestSide(size) < wanted || LongestSide(size) >= LongestSide(stored))
    return {};
  // Aspect ratios must agree within 2%: for a 4000 × 3000 picture, 160 × 120 gives 0 and passes,
  // while 160 × 160 gives 160000 against 12800 and fails.
  const double shapeError =
      std::abs(double(size.width()) * stored.height() - double(size.height()) * stored.width());
  if (shapeError > 0.02 * double(size.height()) * stored.width())
    return {};
  if (!ImageIO::CheckLimits(size).isEmpty())
    return {};
  const JpegDecoded decoded = DecodeJpeg(data);
  // A decode whose size differs from the thumbnail header's claim is refused.
  if (!decoded.error.isEmpty() || decoded.image.size() != size)
    return {};
  return ApplyOrientation(decoded.image, transform);
}

// JFIF units 1 are dots per inch and 2 dots per centimetre (118 × 2.54 = 299.72, giving 300). With
// neither, the EXIF resolution is used: in centimetres when its unit is 3, as inches otherwise,
// and unit 1, meaning no unit, gives 0.
int JpegDpi(int jfifUnits, int jfifDensity, const ExifFacts &exif, double exifResolution) {
  if (jfifUnits == 1)
    return jfifDensity;
  if (jfifUnits == 2)
    return int(std::lround(jfifDensity * 2.54));
  if (exifResolution <= 0 || exif.resolutionUnit == 1)
    return 0;
  return int(std::lround(exif.resolutionUnit == 3 ? exifResolution * 2.54 : exifResolution));
}

ReadResult ReadJpeg(const QByteArray &file, const ReadRequest &request) {
  const auto header = ParseJpegHeader(file);
  if (!header || header->size.isEmpty())
    return Failure(NotValidMessage(ImageFileType::Jpeg));
  const ExifFacts exif = ParseExif(header->exif);
  const QImageIOHandler::Transformations transform = ExifTransform(exif.orientation);
  const QSize stored = header->size;
  const QSize shown = ShownSize(stored, transform);
  if (const QString limit = ImageIO::CheckLimits(shown); !limit.isEmpty())
    return Failure(limit);

  ImageParams params;
  params.fileType = ImageFileType::Jpeg;
  // originalSize stays the full shown size even when a thumbnail or a scaled decode is returned.
  params.originalSize = shown;
  // Three components give 24 bits.
  params.bitsPerPixel = header->components * 8;
  params.dpiX = JpegDpi(header->jfifUnits, header->jfifX, exif, exif.xResolution);
  params.dpiY = JpegDpi(header->jfifUnits, header->jfifY, exif, exif.yResolution);
  // Quality is estimated from the luminance quantization table; 0 when the file has none.
  params.jpegQuality = header->lumaTable ? EstimateJpegQuality(*header->lumaTable) : 0;
  const QString warning = header->complete ? QString() : IncompleteWarning();

  // Stays 1, full size, unless a non-empty target size is asked for.
  int denominator = 1;
  if (request.scaledSize.isValid() && !request.scaledSize.isEmpty()) {
    const int wanted = LongestSide(request.scaledSize);
    if (!exif.thumbnail.isEmpty()) {
      const QImage thumbnail = ExifThumbnail(exif.thumbnail, stored, wanted, transform);
      if (!thumbnail.isNull())
        return OnePage(thumbnail, params, warning);
    }
    // The smallest DCT scaling whose (rounded down) size still covers it.
    for (const int d : {8, 4, 2}) {
      // Denominators are tried largest first: a 4000 × 3000 picture for a 600-pixel target gives
      // 500 at 8, too small, then 1000 at 4, which is taken.
      const QSize scaled(stored.width() / d, stored.height() / d);
      if (!scaled.isEmpty() && LongestSide(scaled) >= wanted) {
        denominator = d;
        break;
      }
    }
  }
  const JpegDecoded decoded = DecodeJpeg(file, denominator, request.stop);
  // A cut-off file gives what arrived; a whole file that fails is broken.
  if (!decoded.error.isEmpty() && (header->complete || decoded.image.isNull()))
    return Failure(DecodeFailedMessage(ImageFileType::Jpeg, decoded.error));
  return OnePage(ApplyOrientation(decoded.image, transform), params,
                 decoded.error.isEmpty() ? warning : IncompleteWarning());
}

// ---------------------------------------------------------------- PNG

int PngBitsPerPixel(const PngHeader &header) {
  // Channels by PNG colour type: 0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6 RGBA; the
  // undefined types 1 and 5 give 0. Colour type 6 at depth 8 gives 32.
  static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  return header.bitDepth * (header.colorType <= 6 ? kChannels[header.colorType] : 1);
}

ReadResult ReadPng(const QByteArray &file) {
  const auto header = ParsePngHeader(file);
  if (!header)
    return Failure(NotValidMessage(ImageFileType::Png));
  if (const QString limit = ImageIO::CheckLimits(header->size); !limit.isEmpty())
    return Failure(limit);
  ImageParams params;
  params.fileType = ImageFileType::Png;
  params.originalSize = header->size;
  params.bitsPerPixel = PngBitsPerPixel(*header);
  // Unit 1 is metres; without it the values give only the aspect, so no dpi is set.
  if (header->physUnit == 1) {
    params.dpiX = DpiFromMetres(header->physX);
    params.dpiY = DpiFromMetres(header->physY);
  }
  // Qt is not used for cut-off files; SalvagePng keeps the rows that arrived, and none at all is a
  // failure.
  if (!header->complete) {
    const PngSalvage salvage = SalvagePng(file);
    if (!salvage.anyRows)
      return Failure(DecodeFailedMessage(ImageFileType::Png, salvage.error));
    return OnePage(salvage.image, params, IncompleteWarning());
  }
  Decoder decoder(file, "png");
  QImage image;
  if (!decoder.reader.read(&image))
    return Failure(DecodeFailedMessage(ImageFileType::Png, decoder.reader.errorString()));
  return OnePage(image, params);
}

// ---------------------------------------------------------------- BMP

ReadResult ReadBmp(const QByteArray &file) {
  const auto header = ParseBmpHeader(file);
  if (!header)
    return Failure(NotValidMessage(ImageFileType::Bmp));
  if (const QString limit = ImageIO::CheckLimits(header->size); !limit.isEmpty())
    return Failure(limit);
  ImageParams params;
  params.fileType = ImageFileType::Bmp;
  params.originalSize = header->size;
  params.bitsPerPixel = header->bitCount;
  params.dpiX = DpiFromMetres(header->xPixelsPerMeter);
  params.dpiY = DpiFromMetres(header->yPixelsPerMeter);

  // Only RLE8 at 8 bits and RLE4 at 4 bits take the own decoder; other combinations go to Qt.
  const bool rle = (header->compression == 1 && header->bitCount == 8) ||
                   (header->compression == 2 && header->bitCount == 4);
  if (rle) {
    const BmpRleResult decoded = DecodeBmpRle(file, *header);
    if (decoded.image.isNull())
      return Failure(tr("Not enough memory to open the image."));
    return OnePage(decoded.image, params, decoded.complete ? QString() : IncompleteWarning());
  }
  const int height = header->size.height();
  // A negative completeRows is taken as a whole file.
  const bool whole = header->completeRows < 0 || header->completeRows >= height;
  if (header->completeRows == 0)
    return Failure(DecodeFailedMessage(ImageFileType::Bmp, tr("The file holds no pixels.")));
  Decoder decoder(file, "bmp");
  QImage image;
  // On a cut-off file a failed read still counts when Qt produced an image.
  if (!decoder.reader.read(&image) && (whole || image.isNull()))
    return Failure(DecodeFailedMessage(ImageFileType::Bmp, decoder.reader.errorString()));
  image = Normalized(image);
  // A cut-off file keeps its complete rows and blanks the rest: at height 100 with 30 complete
  // rows, a top-down file blanks rows 30 to 99, a bottom-up one rows 0 to 69.
  if (whole)
    return OnePage(image, params);
  // Rows are stored bottom-up unless the height is negative.
  if (header->topDown)
    BlankRows(image, header->completeRows, height);
  else
    BlankRows(image, 0, height - header->completeRows);
  return OnePage(image, params, IncompleteWarning());
}

// ---------------------------------------------------------------- PNM

ReadResult ReadPnm(const QByteArray &file) {
  const auto header = ParsePnmHeader(file);
  if (!header)
    return Failure(NotValidMessage(ImageFileType::Pnm));
  if (const QString limit = ImageIO::CheckLimits(header->size); !limit.isEmpty())
    return Failure(limit);
  ImageParams params;
  params.fileType = ImageFileType::Pnm;
  params.originalSize = header->size;
  params.bitsPerPixel = header->BitsPerPixel();
  QImage image;
  int rows = 0;
  QString reason;
  // Plain PBM is decoded by DecodePlainPbm, which also counts the rows it completed.
  if (header->kind == '1') {
    image = DecodePlainPbm(file, *header, rows);
    if (image.isNull())
      return Failure(tr("Not enough memory to open the image."));
    if (rows >= header->size.height())
      return OnePage(image, params);
    reason = tr("The file holds no pixels.");
  } else {
    Decoder decoder(file, "ppm");
    if (decoder.reader.read(&image))
      return OnePage(image, params);
    // After a failed Qt read, complete rows come from counting the plain text, or from the header
    // parse for the binary kinds.
    rows = header->IsPlain() ? CountPlainPnmRows(file, *header) : header->completeRows;
    reason = decoder.reader.errorString();
  }
  // Nothing usable, or every row present while Qt still failed, is a failure.
  if (image.isNull() || rows <= 0 || rows >= header->size.height())
    return Failure(DecodeFailedMessage(ImageFileType::Pnm, reason));
  image = Normalized(image);
  BlankRows(image, rows, image.height());
  return OnePage(image, params, IncompleteWarning());
}

// ---------------------------------------------------------------- ICO / CUR

ReadResult ReadIcon(ImageFileType type, const QByteArray &file, const ReadRequest &request) {
  const auto header = ParseIconHeader(file);
  // Either kind is read under either extension: some writers label
  // cursors as icons.
  if (!header)
    return Failure(NotValidMessage(type));
  const int count = int(header->entries.size());
  if (const QString error = PageError(request, count); !error.isEmpty())
    return Failure(error);
  QList<int> indices;
  // All entries, the one asked for, or the header's best entry when neither is requested.
  if (request.pages == ReadRequest::AllPages) {
    for (int i = 0; i < count; ++i)
      indices.append(i);
  } else {
    indices.append(request.pages == ReadRequest::OnePage ? request.pageIndex : header->BestIndex());
  }

  ReadResult result;
  qint64 held = 0;
  Decoder decoder(file, QtFormat(type));
  for (const int index : indices) {
    const IconEntry &entry = header->entries[index];
    // held adds up the pages kept so far, so the limit also covers their total.
    if (const QString limit = ImageIO::CheckLimits(entry.size, held); !limit.isEmpty())
      return Failure(limit);
    QImage image;
    if (!decoder.reader.jumpToImage(index) || !decoder.reader.read(&image))
      return Failure(DecodeFailedMessage(type, decoder.reader.errorString()));
    image = Normalized(image);
    held += image.sizeInBytes();
    ImageParams params;
    params.fileType = type;
    params.pageIndex = index;
    params.pageCount = count;
    params.originalSize = image.size();
    // Entries that state no depth are reported as 32 bits.
    params.bitsPerPixel = entry.bitsPerPixel > 0 ? entry.bitsPerPixel : 32;
    params.hasAlpha = image.hasAlphaChannel();
    result.pages.append({image, params});
    // Progress counts pages: 3 of 4 reports 75; a cancel keeps the pages already read.
    if (indices.size() > 1 && !ReportProgress(request, int(result.pages.size() * 100 / indices.size())))
      break;
  }
  return result;
}

// ---------------------------------------------------------------- Writing

QImage Flattened(const QImage &image) {
  // Transparent parts end up over white.
  if (!image.hasAlphaChannel())
    return image;
  QImage opaque(image.size(), QImage::Format_RGB32);
  opaque.fill(Qt::white);
  QPainter painter(&opaque);
  painter.drawImage(0, 0, image);
  return opaque;
}

// A format with alpha can still hold only opaque pixels; this scans until the first pixel that is
// not.
bool HasTransparentPixels(const QImage &image) {
  if (!image.hasAlphaChannel())
    return false;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(line[x]) != 255)
        return true;
    }
  }
  return false;
}

struct Resolution {
  int x = 0;
  int y = 0;
  bool Known() const { return x > 0 && y > 0; }
  // 300 dpi / 0.0254 = 11811.02, stored as 11811 per metre.
  qint32 PerMetreX() const { return x > 0 ? qint32(std::lround(x / 0.0254)) : 0; }
  qint32 PerMetreY() const { return y > 0 ? qint32(std::lround(y / 0.0254)) : 0; }
};

Resolution ResolutionOf(const ImageParams &params) {
  // A missing axis takes the other's value: 300 and 0 give 300 × 300.
  Resolution r{params.dpiX, params.dpiY};
  if (r.x <= 0)
    r.x = r.y;
  if (r.y <= 0)
    r.y = r.x;
  return r;
}

// These overwrite bytes already in place, so the array must already be long enough.
void PutLe16(QByteArray &bytes, int at, quint16 value) {
  bytes[at] = char(value & 0xFF);
  bytes[at + 1] = char(value >> 8);
}
void PutLe32(QByteArray &bytes, int at, quint32 value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}
void PutBe16(QByteArray &bytes, int at, quint16 value) {
  bytes[at] = char(value >> 8);
  bytes[at + 1] = char(value & 0xFF);
}

// Qt always writes a resolution (96 dpi when the image has none of its
// own); these put the page's in its place, or none.
void PatchJfifDensity(QByteArray &jpeg, Resolution resolution) {
  // Only a file opening with a JFIF APP0 segment is patched.
  if (jpeg.size() < 18 || !jpeg.startsWith("\xFF\xD8\xFF\xE0") || jpeg.mid(6, 5) != QByteArray("JFIF\0", 5))
    return;
  // A units byte, then two big-endian densities; with no resolution, units 0 and a 1:1 density
  // state only the aspect.
  jpeg[13] = char(resolution.Known() ? 1 : 0);
  PutBe16(jpeg, 14, quint16(resolution.Known() ? std::min(resolution.x, 65535) : 1));
  PutBe16(jpeg, 16, quint16(resolution.Known() ? std::min(resolution.y, 65535) : 1));
}

void RemovePngChunk(QByteArray &png, QByteArrayView type) {
  // Chunks start after the 8-byte signature, and each has 12 bytes of length, type and CRC around
  // its data.
  qint64 pos = 8;
  while (pos + 12 <= png.size()) {
    const auto *d = reinterpret_cast<const uchar *>(png.constData()) + pos;
    const qint64 length = qint64(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3];
    // A length running past the end stops the walk and leaves the rest as it was.
    if (length > png.size() - pos - 12)
      return;
    if (QByteArrayView(d + 4, 4) == type) {
      // After a removal pos already names the next chunk, so every matching chunk goes.
      png.remove(pos, 12 + length);
      continue;
    }
    pos += 12 + length;
  }
}

QString WriteFailedMessage(ImageFileType type, const QString &reason) {
  QString text = tr("The picture could not be saved as %1: %2").arg(ImageIO::FileTypeName(type), reason);
  if (!text.endsWith(QLatin1Char('.')))
    text += QLatin1Char('.');
  return text;
}

QString PutBytes(QIODevice &out, const QByteArray &bytes) {
  if (out.write(bytes) != bytes.size())
    return out.errorString();
  return {};
}

template <typename Configure, typename Patch>
QString WriteWithQt(QIODevice &out, ImageFileType type, const QImage &image, const char *format,
                    Configure configure, Patch patch) {
  QByteArray bytes;
  {
    // Buffer and writer live in this inner scope and are gone before patch touches the bytes.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // configure runs before write, so quality and scan options take effect.
    configure(writer);
    if (!writer.write(image))
      return WriteFailedMessage(type, writer.errorString());
  }
  patch(bytes);
  return PutBytes(out, bytes);
}

// libjpeg-turbo's own encoder straight from the picture's rows: the
// accurate DCT and 4:2:0 colour as cjpeg writes them, progressive scans
// when asked (whose Huffman tables are optimised).
QString EncodeJpegTurbo(const QImage &image, int quality, bool progressive, QByteArray &bytes) {
  struct HandleDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
  };
  struct BufferDeleter {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
  };
  const std::unique_ptr<void, HandleDeleter> handle(tjInitCompress());
  if (!handle)
    return QString::fromUtf8(tjGetErrorStr2(nullptr));
  const bool gray = image.format() == QImage::Format_Grayscale8;
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  const int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
  // RGB32 sits in memory as B, G, R, X only on little-endian machines, which is why TJPF_BGRX fits
  // and WriteJpeg calls this only there.
  const int failed = tjCompress2(handle.get(), image.constBits(), image.width(), int(image.bytesPerLine()),
                                 image.height(), gray ? TJPF_GRAY : TJPF_BGRX, &buffer, &size,
                                 gray ? TJSAMP_GRAY : TJSAMP_420, std::clamp(quality, 1, 100), flags);
  // owned frees the buffer tjCompress2 allocated, also when it failed; the bytes are copied out
  // before it goes.
  const std::unique_ptr<unsigned char, BufferDeleter> owned(buffer);
  if (failed)
    return QString::fromUtf8(tjGetErrorStr2(handle.get()));
  bytes = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
  return {};
}

QString WriteJpeg(QIODevice &out, QImage image, Resolution resolution, int quality, bool progressive) {
  // Transparency goes over white; both encoders take only Grayscale8 or RGB32.
  image = Flattened(image);
  if (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB32)
    image = image.convertToFormat(image.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
  // Big-endian machines use Qt's writer with optimized Huffman tables instead.
  if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
    QByteArray bytes;
    const QString error = EncodeJpegTurbo(image, quality, progressive, bytes);
    if (!error.isEmpty())
      return WriteFailedMessage(ImageFileType::Jpeg, error);
    PatchJfifDensity(bytes, resolution);
    return PutBytes(out, bytes);
  }
  return WriteWithQt(
      out, ImageFileType::Jpeg, image, "jpeg",
      [&](QImageWriter &writer) {
        writer.setQuality(std::clamp(quality, 1, 100));
        writer.setOptimizedWrite(true);
        writer.setProgressiveScanWrite(progressive);
      },
      [&](QByteArray &bytes) { PatchJfifDensity(bytes, resolution); });
}

QString WritePng(QIODevice &out, QImage image, Resolution resolution, const PngSaveOptions &options) {
  // Interlacing or a non-default compression goes to EncodePng, which takes the resolution
  // directly.
  if (options.interlaced || options.compression != PngSaveOptions{}.compression) {
    QByteArray bytes;
    const QString error = EncodePng(image, options, resolution.PerMetreX(), resolution.PerMetreY(), &bytes);
    return error.isEmpty() ? PutBytes(out, bytes) : error;
  }
  if (resolution.Known()) {
    image.setDotsPerMeterX(resolution.PerMetreX());
    image.setDotsPerMeterY(resolution.PerMetreY());
  }
  return WriteWithQt(
      out, ImageFileType::Png, image, "png", [](QImageWriter &) {},
      [&](QByteArray &bytes) {
        // Qt always writes pHYs; it is removed when there is no resolution.
        if (!resolution.Known())
          RemovePngChunk(bytes, "pHYs");
      });
}

// Qt writes 24 bits and drops alpha; a picture with transparent pixels gets
// a version-5 header with an alpha mask, which Qt and most readers honour.
QString WriteBmpWithAlpha(QIODevice &out, const QImage &source, Resolution resolution) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const qint64 pixelBytes = qint64(image.width()) * image.height() * 4;
  // A 14-byte file header and a 124-byte version-5 info header.
  constexpr int kHeaderBytes = 14 + 124;
  // Every size field is 32 bits.
  if (pixelBytes + kHeaderBytes > std::numeric_limits<quint32>::max())
    return WriteFailedMessage(ImageFileType::Bmp, tr("the picture is too large for a BMP file"));
  QByteArray header(kHeaderBytes, '\0');
  header[0] = 'B';
  header[1] = 'M';
  PutLe32(header, 2, quint32(kHeaderBytes + pixelBytes));
  PutLe32(header, 10, kHeaderBytes);
  PutLe32(header, 14, 124);
  PutLe32(header, 18, quint32(image.width()));
  // A positive height means rows go bottom-up, which is why the loop below starts at the last row.
  PutLe32(header, 22, quint32(image.height()));
  PutLe16(header, 26, 1);
  PutLe16(header, 28, 32);
  PutLe32(header, 30, 3); // bit fields
  PutLe32(header, 34, quint32(pixelBytes));
  PutLe32(header, 38, quint32(resolution.PerMetreX()));
  PutLe32(header, 42, quint32(resolution.PerMetreY()));
  // PutLe32 of an ARGB32 value stores B, G, R, A, matching these red, green, blue and alpha masks.
  PutLe32(header, 54, 0x00FF0000);
  PutLe32(header, 58, 0x0000FF00);
  PutLe32(header, 62, 0x000000FF);
  PutLe32(header, 66, 0xFF000000);
  PutLe32(header, 70, 0x73524742); // 'sRGB'
  PutLe32(header, 122, 4);         // rendering intent: pictures
  if (const QString error = PutBytes(out, header); !error.isEmpty())
    return error;
  // Four bytes a pixel always make a multiple of 4, so rows need no padding.
  QByteArray row(image.width() * 4, '\0');
  for (int y = image.height() - 1; y >= 0; --y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      PutLe32(row, x * 4, line[x]);
    if (const QString error = PutBytes(out, row); !error.isEmpty())
      return error;
  }
  return {};
}

// A palette of the chosen depth; more colours than it holds are reduced.
QString WritePaletteBmp(QIODevice &out, const QImage &image, Resolution resolution,
                        const BmpSaveOptions &options) {
  const int bits = options.bitsPerPixel;
  // 1 << bits gives 2, 16 or 256 colours; alpha is flattened first because ReduceToPalette ignores
  // it.
  QImage indexed = ReduceToPalette(Flattened(image), 1 << bits);
  if (indexed.isNull())
    return tr("Not enough memory to save the image.");
  QByteArray bytes;
  const QString error =
      EncodePaletteBmp(indexed, bits, options.rle, resolution.PerMetreX(), resolution.PerMetreY(), &bytes);
  return error.isEmpty() ? PutBytes(out, bytes) : WriteFailedMessage(ImageFileType::Bmp, error);
}

// bitsPerPixel 0 keeps the picture's own depth. The order is: a chosen palette depth; RLE at the
// own depth when the colours fit 256 exactly; the alpha bitmap for 32 bits or for the own depth
// with transparency; otherwise Qt's writer.
QString WriteBmp(QIODevice &out, QImage image, Resolution resolution, const BmpSaveOptions &options) {
  const int bits = options.bitsPerPixel;
  if (bits == 1 || bits == 4 || bits == 8)
    return WritePaletteBmp(out, image, resolution, options);
  if (options.rle && bits == 0 && !HasTransparentPixels(image)) {
    // Compression asked for at the picture's own depth: it applies when the
    // colours fit a palette exactly; 24 bits have no run-length form.
    const QImage exact = ExactPalette(Flattened(image), 256);
    if (!exact.isNull())
      return WritePaletteBmp(out, exact, resolution, {exact.colorCount() <= 16 ? 4 : 8, true});
  }
  if (bits == 32 || (bits == 0 && HasTransparentPixels(image)))
    return WriteBmpWithAlpha(out, image, resolution);
  // Converting to RGB32 drops alpha, so 24 bits never reaches the alpha writer below.
  if (bits == 24)
    image = image.convertToFormat(QImage::Format_RGB32);
  if (HasTransparentPixels(image))
    return WriteBmpWithAlpha(out, image, resolution);
  image = Flattened(image);
  switch (image.format()) {
  case QImage::Format_Mono:
  case QImage::Format_MonoLSB:
  case QImage::Format_Indexed8:
    break;
  case QImage::Format_Grayscale8: {
    // Qt would write a palette-less 8-bit bitmap for it.
    QList<QRgb> grays(256);
    for (int i = 0; i < 256; ++i)
      grays[i] = qRgb(i, i, i);
    image = image.convertToFormat(QImage::Format_Indexed8, grays);
    break;
  }
  default:
    image = image.convertToFormat(QImage::Format_RGB32);
  }
  return WriteWithQt(
      out, ImageFileType::Bmp, image, "bmp", [](QImageWriter &) {},
      [&](QByteArray &bytes) {
        // Offsets 38 and 42 are the info header's horizontal and vertical pixels per metre; 54
        // bytes cover both headers.
        if (bytes.size() >= 54) {
          PutLe32(bytes, 38, quint32(resolution.PerMetreX()));
          PutLe32(bytes, 42, quint32(resolution.PerMetreY()));
        }
      });
}

QString WritePnm(QIODevice &out, QImage image, const QString &extension) {
  // The extension decides the kind; any other extension takes it from the image: mono to PBM, gray
  // to PGM, the rest to PPM.
  char kind = '6';
  if (extension == QLatin1String(".pbm"))
    kind = '4';
  else if (extension == QLatin1String(".pgm"))
    kind = '5';
  else if (extension == QLatin1String(".ppm"))
    kind = '6';
  else if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
    kind = '4';
  else if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16 ||
           (image.format() == QImage::Format_Indexed8 && image.isGrayscale()))
    kind = '5';
  image = Flattened(image);
  const char *format = "ppm";
  if (kind == '4') {
    image = image.convertToFormat(QImage::Format_Mono);
    format = "pbm";
  } else if (kind == '5') {
    image = image.convertToFormat(QImage::Format_Grayscale8);
    format = "pgm";
  } else {
    image = image.convertToFormat(QImage::Format_RGB32);
  }
  return WriteWithQt(
      out, ImageFileType::Pnm, image, format, [](QImageWriter &) {}, [](QByteArray &) {});
}

// ---------------------------------------------------------------- Codec

class QtCodec final : public ImageCodec {
public:
  explicit QtCodec(ImageFileType type) : type_(type) {}

  ReadResult Read(const FileSnapshot &snapshot, const ReadRequest &request) const override {
    // Called before every read, so Qt's limit never refuses what ImageIO's limits passed.
    RaiseQtAllocationLimit();
    const QByteArray &file = snapshot.bytes;
    if (type_ == ImageFileType::Ico || type_ == ImageFileType::Cur)
      return ReadIcon(type_, file, request);
    // Formats other than icons have exactly one page.
    if (const QString error = PageError(request, 1); !error.isEmpty())
      return Failure(error);
    switch (type_) {
    case ImageFileType::Jpeg:
      return ReadJpeg(file, request);
    case ImageFileType::Png:
      return ReadPng(file);
    case ImageFileType::Bmp:
      return ReadBmp(file);
    default:
      return ReadPnm(file);
    }
  }

  ProbeResult Probe(const QString &path, QIODevice &file) const override {
    Q_UNUSED(path);
    ProbeResult result;
    result.fileType = type_;
    // Headers sit at the start, except that JPEG application segments (a
    // camera's preview, XMP) may run long before the frame header; icons
    // are read whole. A folder's dimensions are probed on the GUI thread, so
    // the first read is kept small.
    const bool icon = type_ == ImageFileType::Ico || type_ == ImageFileType::Cur;
    // Up to three reads: 64 KB, 1 MB, 64 MB. It stops once the header parses, when a read comes
    // back shorter than its limit because it holds the whole file, or after one read for icons,
    // which use the total-bytes limit.
    for (const qint64 limit : {qint64(64) << 10, qint64(1) << 20, qint64(64) << 20}) {
      QByteArray bytes;
      if (const QString error = ReadDeviceBytes(file, &bytes, icon ? ImageLimits::kMaxTotalBytes : limit);
          !error.isEmpty()) {
        result.error = error;
        return result;
      }
      if (ProbeBytes(bytes, result) || bytes.size() < limit || icon)
        break;
    }
    // Nothing parsed and no read error means the file is not valid for this type.
    if (result.size.isEmpty() && result.error.isEmpty())
      result.error = NotValidMessage(type_);
    return result;
  }

  bool CanWrite() const override { return type_ != ImageFileType::Ico && type_ != ImageFileType::Cur; }

  QString Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                const WriteRequest &request) const override {
    // ICO and CUR cannot be written; the base class answers for them.
    if (!CanWrite())
      return ImageCodec::Write(out, extension, pages, request);
    if (pages.isEmpty() || pages.first().image.isNull())
      return tr("There is no picture to save.");
    // Only the first page is saved.
    const QImage &image = pages.first().image;
    const Resolution resolution = ResolutionOf(pages.first().params);
    switch (type_) {
    case ImageFileType::Jpeg:
      return WriteJpeg(out, image, resolution, request.jpegQuality, request.options.jpeg.progressive);
    case ImageFileType::Png:
      return WritePng(out, image, resolution, request.options.png);
    case ImageFileType::Bmp:
      return WriteBmp(out, image, resolution, request.options.bmp);
    default:
      return WritePnm(out, image, extension);
    }
  }

private:
  // Fills result from the header bytes; false when they do not hold it.
  bool ProbeBytes(const QByteArray &bytes, ProbeResult &result) const {
    // JPEG counts as found once its header parses, even without a size; the others count only with
    // a non-empty size. Icons report the best entry's size and the number of entries.
    result.pageCount = 1;
    switch (type_) {
    case ImageFileType::Jpeg: {
      const auto header = ParseJpegHeader(bytes);
      if (!header)
        return false;
      const ExifFacts exif = ParseExif(header->exif);
      result.size = ShownSize(header->size, ExifTransform(exif.orientation));
      result.hasExifThumbnail = !exif.thumbnail.isEmpty();
      return true;
    }
    case ImageFileType::Png:
      if (const auto header = ParsePngHeader(bytes))
        result.size = header->size;
      return !result.size.isEmpty();
    case ImageFileType::Bmp:
      if (const auto header = ParseBmpHeader(bytes))
        result.size = header->size;
      return !result.size.isEmpty();
    case ImageFileType::Ico:
    case ImageFileType::Cur:
      if (const auto header = ParseIconHeader(bytes)) {
        result.size = header->entries[header->BestIndex()].size;
        result.pageCount = int(header->entries.size());
      }
      return !result.size.isEmpty();
    default:
      if (const auto header = ParsePnmHeader(bytes))
        result.size = header->size;
      return !result.size.isEmpty();
    }
  }

  ImageFileType type_;
};

} // namespace

// Types other than these six get no codec.
std::unique_ptr<ImageCodec> MakeQtCodec(ImageFileType type) {
  switch (type) {
  case ImageFileType::Jpeg:
  case ImageFileType::Png:
  case ImageFileType::Bmp:
  case ImageFileType::Ico:
  case ImageFileType::Cur:
  case ImageFileType::Pnm:
    return std::make_unique<QtCodec>(type);
  default:
    return nullptr;
  }
}
