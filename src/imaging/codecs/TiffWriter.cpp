/*
 * Encodes a list of pages as one TIFF in a growable memory file, then copies the finished bytes to
 * the output device in a single write. For each page, WritePage picks a pixel layout from the
 * image's format and content, and a compression scheme from the save options or the page's loaded
 * compression. It reconciles the two, converts the pixels, sets the tags, and writes scanlines
 * followed by a directory. libtiff errors are collected in a TiffMessages and appended in
 * parentheses to the returned message. An empty string means success.
 */
#include "imaging/codecs/TiffWriter.h"

#include "imaging/codecs/ImageCodec.h"
#include "imaging/codecs/TiffSupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

enum class Layout { Bilevel, Gray, Rgb, Rgba };

bool IsFaxExtension(const QString &extension) {
  return extension == QLatin1String(".fax") || extension == QLatin1String(".g3n") ||
         extension == QLatin1String(".g3f");
}

// Converting to ARGB32 makes every source format compare as exactly opaque black or opaque white,
// so a translucent or grey pixel returns false. An image with no pixels returns true.
bool OnlyBlackAndWhite(const QImage &image) {
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x)
      if (line[x] != 0xFF000000u && line[x] != 0xFFFFFFFFu)
        return false;
  }
  return true;
}

// Formats without an alpha channel skip the scan. Otherwise the first pixel with alpha below 255
// answers true.
bool HasTransparency(const QImage &image) {
  if (!image.hasAlphaChannel())
    return false;
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x)
      if (qAlpha(line[x]) != 255)
        return true;
  }
  return false;
}

// Order matters: a fax page in Grayscale8 holding only pure black and white becomes Bilevel before
// the gray test. An opaque ARGB32 image whose params say no alpha becomes Rgb.
Layout LayoutFor(const ImagePage &page, bool fax) {
  const QImage &image = page.image;
  const QImage::Format format = image.format();
  if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB)
    return Layout::Bilevel;
  // A fax page that was edited comes back in a colour format; it is still
  // black and white.
  if (fax && OnlyBlackAndWhite(image))
    return Layout::Bilevel;
  if (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16)
    return Layout::Gray;
  // Keep an alpha channel the file had, or one the pixels use.
  if (image.hasAlphaChannel() && (page.params.hasAlpha || HasTransparency(image)))
    return Layout::Rgba;
  return Layout::Rgb;
}

// 1 bits are black, as min-is-white and fax data want them.
QImage BilevelPixels(const QImage &image) {
  // The Mono colour table may put black at either index, so the grays of entries 0 and 1 are
  // compared. For table {black, white}, gray0 is 0 and gray1 is 255, so the pixels are inverted. A
  // short table falls back to 255 and 0, and nothing is inverted.
  QImage mono = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  const QList<QRgb> table = mono.colorTable();
  const int gray0 = table.size() > 0 ? qGray(table[0]) : 255;
  const int gray1 = table.size() > 1 ? qGray(table[1]) : 0;
  if (gray1 > gray0)
    mono.invertPixels();
  return mono;
}

QImage PixelsFor(const QImage &image, Layout layout) {
  switch (layout) {
  case Layout::Bilevel:
    return BilevelPixels(image);
  case Layout::Gray:
    return image.convertToFormat(QImage::Format_Grayscale8);
  case Layout::Rgb:
    return image.convertToFormat(QImage::Format_RGB888);
  case Layout::Rgba:
    return image.convertToFormat(QImage::Format_RGBA8888);
  }
  // A null image here makes WritePage report a lack of memory.
  return {};
}

using Compression = TiffSaveOptions::Compression;

bool IsFaxCompression(int scheme) {
  return scheme == COMPRESSION_CCITTFAX3 || scheme == COMPRESSION_CCITTFAX4;
}

// The libtiff scheme for the page; 0 for our default.
int SchemeFor(Compression compression, const ImageParams &params) {
  // AsLoaded keeps only the schemes this writer emits, and folds both deflate codes into the Adobe
  // one. Anything else yields 0, which WritePage later turns into CCITT G4 for bilevel fax pages
  // and LZW otherwise.
  switch (compression) {
  case Compression::AsLoaded:
    switch (params.compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_JPEG:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return params.compression;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return COMPRESSION_ADOBE_DEFLATE;
    default:
      return 0;
    }
  case Compression::None:
    return COMPRESSION_NONE;
  case Compression::Lzw:
    return COMPRESSION_LZW;
  case Compression::Deflate:
    return COMPRESSION_ADOBE_DEFLATE;
  case Compression::PackBits:
    return COMPRESSION_PACKBITS;
  case Compression::Jpeg:
    return COMPRESSION_JPEG;
  case Compression::CcittG3:
    return COMPRESSION_CCITTFAX3;
  case Compression::CcittG4:
    return COMPRESSION_CCITTFAX4;
  }
  return 0;
}

// Returns an error message, empty on success.
QString WritePage(TIFF *tif, const ImagePage &page, int index, int count, bool fax,
                  const TiffSaveOptions &options, int jpegQuality) {
  Layout layout = LayoutFor(page, fax);
  int scheme = SchemeFor(options.compression, page.params);
  // Example: a page loaded with G4 and painted in colour under AsLoaded gets scheme 0 and is saved
  // as RGB with LZW. The same page saved with CcittG4 chosen explicitly is thresholded to black
  // and white.
  if (IsFaxCompression(scheme) && layout != Layout::Bilevel) {
    // Asked for by name, fax compression makes the page black and white; a
    // page loaded from a fax file and painted in colour since keeps its
    // colours instead.
    if (options.compression == Compression::AsLoaded)
      scheme = 0;
    else
      layout = Layout::Bilevel;
  }
  // A bilevel page becomes 8-bit gray, and RGBA loses its alpha, since the scheme stays JPEG.
  if (scheme == COMPRESSION_JPEG) {
    // JPEG holds neither single bits nor alpha.
    if (layout == Layout::Bilevel)
      layout = Layout::Gray;
    else if (layout == Layout::Rgba)
      layout = Layout::Rgb;
  }
  const QImage pixels = PixelsFor(page.image, layout);
  if (pixels.isNull())
    return tr("Not enough memory to save the image.");
  const auto width = quint32(pixels.width());
  const auto height = quint32(pixels.height());

  int bits = 8;
  int samples = 1;
  // Min-is-white matches BilevelPixels, whose set bits are black.
  int photometric = PHOTOMETRIC_MINISBLACK;
  switch (layout) {
  case Layout::Bilevel:
    bits = 1;
    photometric = PHOTOMETRIC_MINISWHITE;
    break;
  case Layout::Gray:
    break;
  case Layout::Rgb:
    samples = 3;
    photometric = PHOTOMETRIC_RGB;
    break;
  case Layout::Rgba:
    samples = 4;
    photometric = PHOTOMETRIC_RGB;
    break;
  }
  if (scheme == 0)
    scheme = layout == Layout::Bilevel && fax ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;

  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (layout == Layout::Rgba) {
    const quint16 extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  TIFFSetField(tif, TIFFTAG_COMPRESSION, scheme);
  if (IsFaxCompression(scheme)) {
    // Fax software expects a page in one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  } else {
    // The predictor is only set for 8-bit samples under LZW or Deflate. One-bit pages and PackBits
    // or uncompressed pages go without it.
    if (bits == 8 && (scheme == COMPRESSION_LZW || scheme == COMPRESSION_ADOBE_DEFLATE))
      TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (scheme == COMPRESSION_JPEG)
      TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(jpegQuality, 1, 100));
    // Passing 0 lets libtiff choose rows per strip from the scanline size, which is why width,
    // bits and samples are set before this call.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  }
  // A missing axis borrows the other: dpiX 300 with dpiY 0 writes 300 for both. When neither is
  // positive, no resolution tags are written.
  const int dpiX = page.params.dpiX > 0 ? page.params.dpiX : page.params.dpiY;
  const int dpiY = page.params.dpiY > 0 ? page.params.dpiY : page.params.dpiX;
  if (dpiX > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(dpiX));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(dpiY));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // Page tags appear only in multi-page files. index is zero-based, and both values are clamped to
  // the tag's 16-bit range.
  if (count > 1) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, std::min(index, 65535), std::min(count, 65535));
  }

  // The encoder may change the row it is given (the predictor works in
  // place), so it gets a copy.
  const size_t rowBytes = layout == Layout::Bilevel ? (width + 7) / 8 : size_t(width) * size_t(samples);
  std::vector<uchar> row(rowBytes);
  for (quint32 y = 0; y < height; ++y) {
    // Only rowBytes are copied, leaving out QImage's line padding. Bilevel rows pack eight pixels
    // per byte, rounded up, so width 10 gives 2 bytes. Otherwise it is width times samples, so 100
    // RGBA pixels give 400 bytes.
    std::memcpy(row.data(), pixels.constScanLine(int(y)), rowBytes);
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
      return tr("The TIFF encoder failed on page %1.").arg(index + 1);
  }
  // Writing the directory closes this page, so the next call to WritePage fills a fresh directory.
  if (!TIFFWriteDirectory(tif))
    return tr("The TIFF encoder failed on page %1.").arg(index + 1);
  return {};
}

} // namespace

QString WriteTiff(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                  const TiffSaveOptions &options, int jpegQuality, const ProgressCallback &progress) {
  // Only the extension marks a fax file. It affects layout detection and the default scheme.
  const bool fax = IsFaxExtension(extension);
  TiffMessages messages;
  TiffMemoryFile file;
  TiffHandle tif = OpenTiffWriter(file, messages);
  const auto failed = [&messages](const QString &what) {
    return messages.HasErrors() ? QStringLiteral("%1 (%2)").arg(what, messages.FirstError()) : what;
  };
  if (!tif)
    return failed(tr("The TIFF encoder could not be started."));
  for (int index = 0; index < pages.size(); ++index) {
    if (pages[index].image.isNull())
      return tr("Page %1 has no picture to save.").arg(index + 1);
    const QString error =
        WritePage(tif.get(), pages[index], index, int(pages.size()), fax, options, jpegQuality);
    if (!error.isEmpty())
      return failed(error);
    if (progress)
      progress(PageProgress(index, int(pages.size())));
  }
  // Closing flushes the remaining data, so errors from that last write land in messages and must
  // be checked after the reset.
  tif.reset(); // flushes
  if (messages.HasErrors())
    return failed(tr("The TIFF file could not be completed."));
  // out receives nothing until every page is encoded, so an earlier failure leaves it untouched. A
  // short write reports the device's own error.
  if (out.write(file.data) != file.data.size())
    return out.errorString();
  return {};
}
