#pragma once

// Reading and writing image files. The reader and the writer are chosen by
// the file-name extension alone, from the program's table of file types; a
// file's content never makes another decoder run than the one its extension
// names.

#include "imaging/SaveOptions.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <stop_token>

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

// Called on the reading thread with each page as soon as it is decoded, in
// file order. The page is the caller's to take (move its image out) or to
// leave, in which case its pixels are dropped before the next page is read.
// Returning false ends the read there, without an error.
using PageVisitor = std::function<bool(ImagePage &page)>;

struct ReadRequest {
  enum Pages { FirstPage, OnePage, AllPages };
  Pages pages = FirstPage;
  int pageIndex = 0; // with OnePage
  // When valid, the reader may decode a smaller picture whose longest side
  // is at least about this size (never larger than the full picture); the
  // caller scales the result to the exact size it wants.
  QSize scaledSize;
  // Also called when the file has been read into memory and decoding
  // starts (with 0), and once more at the end (with 100).
  ProgressCallback progress;
  // Stops a running read from any thread (std::stop_source::request_stop).
  // Readers look at it between pages, strips and blocks of rows and at
  // every progress report, and then return at once: the result has no
  // pages, cancelled set and the error CancelledMessage().
  std::stop_token stop;
};

struct ReadResult {
  QList<ImagePage> pages;
  QString error;          // why nothing could be read
  QString warning;        // read, but incompletely (a truncated file)
  bool cancelled = false; // stopped through ReadRequest::stop
  bool Ok() const { return error.isEmpty() && !pages.isEmpty(); }
};

// What ImageIO::VisitPages did; the pages went to the visitor.
struct VisitResult {
  int pagesVisited = 0;
  // As the file's header or directory chain says; pagesVisited may be fewer
  // (the visitor stopped, or damaged pages were skipped).
  int pageCount = 0;
  QString error;
  QString warning;
  bool cancelled = false;
  bool Ok() const { return error.isEmpty() && pagesVisited > 0; }
};

struct ProbeResult {
  ImageFileType fileType = ImageFileType::Unknown;
  QSize size;
  int pageCount = 0;
  // A JPEG whose EXIF data holds a thumbnail.
  bool hasExifThumbnail = false;
  QString error;
  bool Ok() const { return error.isEmpty(); }
};

struct WriteRequest {
  // Of JPEG files and of JPEG-compressed TIFF pages.
  int jpegQuality = 80;
  // What the user chose for each save type; the writer of the target's
  // type reads its own.
  SaveOptions options;
  // A file whose EXIF and IPTC data are carried into JPEG and TIFF output;
  // empty for none.
  QString metadataSource;
  // The pixels were rotated or flipped since they were read: the EXIF
  // orientation no longer applies.
  bool pixelsReoriented = false;
  // Multi-page TIFF and animated GIF: called after each page i of n with
  // round(i x 100 / n) percent.
  ProgressCallback progress;
};

struct WriteResult {
  QString error;
  // The encoder (or the metadata writer) failed, not the file system.
  bool encodingFailed = false;
  bool Ok() const { return error.isEmpty(); }
};

// A quarter turn or a flip of the whole picture, as the user applied it to
// the picture on screen.
enum class Reorientation { RotateRight, RotateLeft, Rotate180, FlipHorizontal, FlipVertical };

struct LosslessResult {
  enum Outcome {
    Done,
    // The picture's size is not a whole number of blocks along an edge the
    // turn moves: only a re-encode can keep every pixel. Nothing written.
    NotPossible,
    Failed, // error says why; nothing written
  };
  Outcome outcome = Failed;
  QString error;
};

// The ceilings every reader works under. A picture beyond them is refused
// with a message that names its size, before its pixels are allocated.
struct ImageLimits {
  static constexpr qint64 kMaxPixelsPerPage = 250'000'000;
  static constexpr qint64 kMaxSide = 65'535;
  // All frames of one animation or all pages of one file together; also the
  // largest file read.
  static constexpr qint64 kMaxTotalBytes = qint64(1) * 1024 * 1024 * 1024;
  // A request for all pages of a file that has more is refused: more than
  // any document a person pages through, and walking them takes seconds.
  static constexpr int kMaxPages = 100'000;
};

namespace ImageIO {

ImageFileType FileTypeOf(const QString &path);
QString FileTypeName(ImageFileType type); // "JPEG", "TIFF", ...

// Anything but a regular file (or a link to one) is refused with a message
// before it is opened. The file is read into memory once and decoded from
// that copy, so a file rewritten meanwhile gives the old or the new picture,
// never a mixture.
ReadResult Read(const QString &path, const ReadRequest &request = {});

// Reads the pages the request names (AllPages to walk a whole multi-page
// file) in one pass over one copy of the file, handing each to visitor as
// it is decoded, so that the caller decides which pixels to keep. The
// ceiling on all pages held together is then the caller's; each page is
// still checked on its own.
VisitResult VisitPages(const QString &path, const ReadRequest &request, const PageVisitor &visitor);

// "... was cancelled.": the error of a read stopped through its request.
QString CancelledMessage();

// Width, height and page count from the file's header, without decoding
// pixels.
ProbeResult Probe(const QString &path);

// Writes the pages in the format the extension of path names. Formats with
// one picture per file write the first page only. The file is written under
// a temporary name in the same folder and renamed over path only when it is
// complete: a failed write leaves an existing file as it was.
WriteResult Write(const QString &path, const QList<ImagePage> &pages, const WriteRequest &request = {});

// Turns or flips the JPEG file source into target (which may be source)
// without decoding it: the compressed blocks are rearranged, so not one
// pixel changes beyond its position. The turns are applied in order to the
// picture as it is shown, that is after the source's EXIF orientation; the
// written file has orientation 1, its dimension tags and EXIF thumbnail fit
// the turned picture, and every other marker (EXIF, IPTC, XMP, ICC profile,
// comments) is kept. request.options.jpeg.progressive applies. Written
// through a temporary file and a rename.
LosslessResult TransformJpegLosslessly(const QString &source, const QString &target,
                                       const QList<Reorientation> &turns, const WriteRequest &request = {});

// The message for a picture beyond the ceilings ("... 70000 x 70000 pixels
// ..."); empty when it is within them.
QString CheckLimits(QSize size, qint64 bytesAlreadyHeld = 0);

} // namespace ImageIO
