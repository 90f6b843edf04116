#pragma once

// Reading and writing image files. The reader and the writer are chosen by
// the file-name extension alone, from the program's table of file types; a
// file's content never makes another decoder run than the one its extension
// names.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>

enum class ImageFileType {
  Unknown,
  Jpeg,
  Bmp,
  Png,
  Wmf,
  Emf,
  Gif,
  Pcx,
  Jpeg2000,      // .jp2 container
  J2kCodestream, // .j2k, .jpc, .j2c
  Tiff,
  Targa,
  Pnm,
  Ico,
  Cur,
};

// What a file said about one of its pages (or animation frames) besides the
// pixels.
struct ImageParams {
  ImageFileType fileType = ImageFileType::Unknown;
  int pageIndex = 0;
  int pageCount = 1;
  // Animated GIF: the frame's delay in hundredths of a second, whether it
  // has a transparent colour, and where the frame sits on the logical
  // screen as stored in the file (the frame's bitmap is already composited
  // onto the whole screen).
  int frameDelay = 0;
  bool transparentColor = false;
  QPoint framePosition;
  QSize frameSize;
  // GIF: how many times the animation plays; 0 for ever, -1 when the file
  // has no loop block.
  int loopCount = -1;
  // The size stored in the file, also when a smaller one was decoded.
  QSize originalSize;
  // Dots per inch; 0 when the file does not say.
  int dpiX = 0;
  int dpiY = 0;
  int bitsPerPixel = 24;
  bool hasAlpha = false;
  // JPEG: the quality the quantisation tables stand for (0 when unknown).
  int jpegQuality = 0;
  // TIFF: the compression scheme as libtiff numbers it (0 when unknown).
  int compression = 0;
};

struct ImagePage {
  QImage image;
  ImageParams params;
};

// Percent done, 0 to 100. May be called on the reading thread.
using ProgressCallback = std::function<void(int percent)>;

struct ReadRequest {
  enum Pages { FirstPage, OnePage, AllPages };
  Pages pages = FirstPage;
  int pageIndex = 0; // with OnePage
  // When valid, the reader may decode a smaller picture whose longest side
  // is at least about this size (never larger than the full picture); the
  // caller scales the result to the exact size it wants.
  QSize scaledSize;
  ProgressCallback progress;
};

struct ReadResult {
  QList<ImagePage> pages;
  QString error;   // why nothing could be read
  QString warning; // read, but incompletely (a truncated file)
  bool ok() const { return error.isEmpty() && !pages.isEmpty(); }
};

struct ProbeResult {
  ImageFileType fileType = ImageFileType::Unknown;
  QSize size;
  int pageCount = 0;
  // A JPEG whose EXIF data holds a thumbnail.
  bool hasExifThumbnail = false;
  QString error;
  bool ok() const { return error.isEmpty(); }
};

struct WriteRequest {
  int jpegQuality = 80;
  // A file whose EXIF and IPTC data are carried into JPEG and TIFF output;
  // empty for none.
  QString metadataSource;
  // The pixels were rotated or flipped since they were read: the EXIF
  // orientation no longer applies.
  bool pixelsReoriented = false;
};

struct WriteResult {
  QString error;
  bool ok() const { return error.isEmpty(); }
};

// The ceilings every reader works under. A picture beyond them is refused
// with a message that names its size, before its pixels are allocated.
struct ImageLimits {
  static constexpr qint64 kMaxPixelsPerPage = 250'000'000;
  static constexpr qint64 kMaxSide = 65'535;
  // All frames of one animation or all pages of one file together.
  static constexpr qint64 kMaxTotalBytes = qint64(1) * 1024 * 1024 * 1024;
};

namespace ImageIO {

ImageFileType FileTypeOf(const QString &path);
QString FileTypeName(ImageFileType type); // "JPEG", "TIFF", ...

ReadResult Read(const QString &path, const ReadRequest &request = {});
// Width, height and page count from the file's header, without decoding
// pixels.
ProbeResult Probe(const QString &path);

// Writes the pages in the format the extension of path names. Formats with
// one picture per file write the first page only. The file is written under
// a temporary name in the same folder and renamed over path only when it is
// complete: a failed write leaves an existing file as it was.
WriteResult Write(const QString &path, const QList<ImagePage> &pages, const WriteRequest &request = {});

// The message for a picture beyond the ceilings ("... 70000 x 70000 pixels
// ..."); empty when it is within them.
QString CheckLimits(QSize size, qint64 bytesAlreadyHeld = 0);

} // namespace ImageIO
