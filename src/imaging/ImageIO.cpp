/*
 * Opens, probes and saves pictures, choosing the codec by file extension. A read first checks for
 * a stop request, then loads the whole file into memory and hands the bytes to the codec.
 * Exceptions become messages, and any read that was stopped becomes one cancelled result. Read
 * returns every page at once, while VisitPages hands pages to a visitor and counts them. A save
 * encodes into memory and adds the metadata, and only then writes the file through
 * AtomicFileWriter, so a failed encode never touches the file on disk.
 */
#include "imaging/ImageIO.h"

#include "common/FileTypes.h"
#include "imaging/Metadata.h"
#include "imaging/codecs/ImageCodec.h"
#include "platform/AtomicFileWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

#include <cmath>
#include <map>
#include <memory>
#include <new>

namespace {

// Free functions have no QObject tr, so they translate in the "ImageIO" context.
QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

const QHash<QString, ImageFileType> &TypesByExtension() {
  using T = ImageFileType;
  // Keys are lower case with the leading dot, so a lookup matches only that form; several
  // extensions share one type.
  static const QHash<QString, ImageFileType> types = {
      {".jpeg", T::Jpeg},         {".jpg", T::Jpeg},          {".jpe", T::Jpeg},
      {".cur", T::Cur},           {".ico", T::Ico},           {".bmp", T::Bmp},
      {".dib", T::Bmp},           {".rle", T::Bmp},           {".png", T::Png},
      {".wmf", T::Wmf},           {".emf", T::Emf},           {".gif", T::Gif},
      {".pcx", T::Pcx},           {".jp2", T::Jpeg2000},      {".j2k", T::J2kCodestream},
      {".jpc", T::J2kCodestream}, {".j2c", T::J2kCodestream}, {".tif", T::Tiff},
      {".tiff", T::Tiff},         {".fax", T::Tiff},          {".g3n", T::Tiff},
      {".g3f", T::Tiff},          {".tga", T::Targa},         {".targa", T::Targa},
      {".vda", T::Targa},         {".icb", T::Targa},         {".vst", T::Targa},
      {".win", T::Targa},         {".pxm", T::Pnm},           {".ppm", T::Pnm},
      {".pgm", T::Pnm},           {".pbm", T::Pnm},
  };
  return types;
}

// One codec object per file type, made on first use and shared by every
// thread: codecs keep no state between calls.
const ImageCodec *CodecFor(ImageFileType type) {
  // Built once, on first use, under C++'s thread-safe initialisation of local statics. A type
  // missing from the map, such as Unknown, gets a null codec.
  static const std::map<ImageFileType, std::shared_ptr<const ImageCodec>> codecs = [] {
    using T = ImageFileType;
    std::map<ImageFileType, std::shared_ptr<const ImageCodec>> made;
    for (T qtType : {T::Jpeg, T::Png, T::Bmp, T::Ico, T::Cur, T::Pnm})
      made[qtType] = MakeQtCodec(qtType);
    made[T::Gif] = MakeGifCodec();
    made[T::Tiff] = MakeTiffCodec();
    made[T::Targa] = MakeTargaCodec();
    made[T::Pcx] = MakePcxCodec();
    const std::shared_ptr<const ImageCodec> jpeg2000 = MakeJpeg2000Codec();
    made[T::Jpeg2000] = jpeg2000;
    // A JPEG 2000 file and a bare codestream share one codec object.
    made[T::J2kCodestream] = jpeg2000;
    made[T::Emf] = MakeEmfCodec();
    made[T::Wmf] = MakeWmfCodec();
    return made;
  }();
  const auto found = codecs.find(type);
  return found == codecs.end() ? nullptr : found->second.get();
}

QString UnsupportedMessage(const QString &path) {
  return tr("%1 is not in a supported image format.").arg(QFileInfo(path).fileName());
}

ReadResult Cancelled() {
  // A fresh result, so no partial pages reach the caller.
  ReadResult result;
  result.error = ImageIO::CancelledMessage();
  result.cancelled = true;
  return result;
}

// Reads path once and lets decode turn the snapshot into a result; the
// common part of Read and VisitPages.
template <typename Decode>
ReadResult ReadSnapshot(const QString &path, const ReadRequest &request, Decode decode) {
  ReadResult result;
  const ImageCodec *codec = CodecFor(ImageIO::FileTypeOf(path));
  if (!codec) {
    result.error = UnsupportedMessage(path);
    return result;
  }
  // Checked before the file is read, so a request stopped early costs no I/O.
  if (StopRequested(request))
    return Cancelled();
  try {
    FileSnapshot file{path, {}};
    result.error = ReadFileBytes(path, &file.bytes, -1, request.stop);
    // The file is in memory and decoding starts.
    if (result.error.isEmpty() && ReportProgress(request, 0))
      result = decode(*codec, file);
  } catch (const std::bad_alloc &) {
    // bad_alloc is caught before std::exception, from which it derives. The reset drops any pages
    // made before the failure.
    result = {};
    result.error = tr("Not enough memory to open the image.");
  } catch (const std::exception &error) {
    result = {};
    result.error = QString::fromLocal8Bit(error.what());
  }
  // Whatever a reader made of a stopped read, the caller gets one answer.
  if (StopRequested(request))
    return Cancelled();
  return result;
}

} // namespace

// The stop flag is checked before and after the callback, so a stop requested from within the
// callback is seen at once.
bool ReportProgress(const ReadRequest &request, int percent) {
  if (StopRequested(request))
    return false;
  if (request.progress)
    request.progress(percent);
  return !StopRequested(request);
}

// Decodes every page first, then hands them out in order. visited counts each page given to the
// visitor, including the one whose visitor returned false. The pages are cleared so the result
// carries only errors and flags.
ReadResult ImageCodec::Visit(const FileSnapshot &file, const ReadRequest &request, const PageVisitor &visitor,
                             int *visited) const {
  ReadResult result = Read(file, request);
  for (ImagePage &page : result.pages) {
    ++*visited;
    if (!visitor(page) || StopRequested(request))
      break;
  }
  result.pages.clear();
  return result;
}

int PageProgress(int index, int count) {
  // Rounds to nearest: page 1 of 3 gives 33; no pages give 0.
  return count > 0 ? int(std::nearbyint(index * (100.0 / count))) : 0;
}

QString PageRequestError(const ReadRequest &request, int pageCount) {
  // Page indexes count from 0 and the message from 1: a request for index 4 of a 3-page file
  // reports page 5.
  if (request.pages == ReadRequest::OnePage && (request.pageIndex < 0 || request.pageIndex >= pageCount))
    return tr("The file has no page %1.").arg(request.pageIndex + 1);
  return {};
}

namespace ImageIO {

ImageFileType FileTypeOf(const QString &path) {
  // An extension not in the table gives Unknown, which has no codec.
  return TypesByExtension().value(ImageExtensionOf(path), ImageFileType::Unknown);
}

QString FileTypeName(ImageFileType type) {
  switch (type) {
  case ImageFileType::Unknown:
    return {};
  case ImageFileType::Jpeg:
    return QStringLiteral("JPEG");
  case ImageFileType::Bmp:
    return QStringLiteral("BMP");
  case ImageFileType::Png:
    return QStringLiteral("PNG");
  case ImageFileType::Wmf:
    return QStringLiteral("WMF");
  case ImageFileType::Emf:
    return QStringLiteral("EMF");
  case ImageFileType::Gif:
    return QStringLiteral("GIF");
  case ImageFileType::Pcx:
    return QStringLiteral("PCX");
  case ImageFileType::Jpeg2000:
    return QStringLiteral("JP2");
  case ImageFileType::J2kCodestream:
    return QStringLiteral("J2K");
  case ImageFileType::Tiff:
    return QStringLiteral("TIFF");
  case ImageFileType::Targa:
    return QStringLiteral("TGA");
  case ImageFileType::Pnm:
    return QStringLiteral("PNM");
  case ImageFileType::Ico:
    return QStringLiteral("ICO");
  case ImageFileType::Cur:
    return QStringLiteral("CUR");
  }
  return {};
}

// The sides are widened to qint64 so that their product cannot overflow. Memory is reckoned at 4
// bytes a pixel on top of earlier pages: a 1000 x 1000 page adds 4,000,000.
QString CheckLimits(QSize size, qint64 bytesAlreadyHeld) {
  const qint64 width = size.width();
  const qint64 height = size.height();
  if (width <= 0 || height <= 0)
    return tr("The image has no pixels (%1 x %2).").arg(width).arg(height);
  if (width > ImageLimits::kMaxSide || height > ImageLimits::kMaxSide ||
      width * height > ImageLimits::kMaxPixelsPerPage)
    return tr("The image is too large to open: %1 x %2 pixels (at most %3 megapixels and %4 pixels a side).")
        .arg(width)
        .arg(height)
        .arg(ImageLimits::kMaxPixelsPerPage / 1'000'000)
        .arg(ImageLimits::kMaxSide);
  if (bytesAlreadyHeld + width * height * 4 > ImageLimits::kMaxTotalBytes)
    return tr("The image's pages are too large to hold together (%1 x %2 pixels each).")
        .arg(width)
        .arg(height);
  return {};
}

ReadResult Read(const QString &path, const ReadRequest &request) {
  ReadResult result = ReadSnapshot(path, request, [&](const ImageCodec &codec, const FileSnapshot &file) {
    return codec.Read(file, request);
  });
  // A read with no error and no pages is still a failure.
  if (result.error.isEmpty() && result.pages.isEmpty())
    result.error = tr("The file holds no picture.");
  if (!result.cancelled)
    ReportProgress(request, 100);
  return result;
}

VisitResult VisitPages(const QString &path, const ReadRequest &request, const PageVisitor &visitor) {
  VisitResult visit;
  const PageVisitor counting = [&](ImagePage &page) {
    // The page count is taken from the first page visited.
    if (visit.pageCount == 0)
      visit.pageCount = page.params.pageCount;
    return visitor(page);
  };
  ReadResult result = ReadSnapshot(path, request, [&](const ImageCodec &codec, const FileSnapshot &file) {
    return codec.Visit(file, request, counting, &visit.pagesVisited);
  });
  // A cancelled visit reports no pages visited, whatever the visitor saw.
  if (result.cancelled)
    visit.pagesVisited = 0;
  else if (result.error.isEmpty() && visit.pagesVisited == 0)
    result.error = tr("The file holds no picture.");
  visit.error = std::move(result.error);
  visit.warning = std::move(result.warning);
  visit.cancelled = result.cancelled;
  if (!visit.cancelled)
    ReportProgress(request, 100);
  return visit;
}

// Unlike a read, a probe has no stop request or progress and only opens the file.
ProbeResult Probe(const QString &path) {
  ProbeResult result;
  const ImageCodec *codec = CodecFor(FileTypeOf(path));
  if (!codec) {
    result.error = UnsupportedMessage(path);
    return result;
  }
  QFile file;
  result.error = OpenRegularFile(path, &file);
  if (!result.error.isEmpty())
    return result;
  try {
    result = codec->Probe(path, file);
  } catch (const std::exception &error) {
    result = {};
    result.error = QString::fromLocal8Bit(error.what());
  }
  return result;
}

QString CancelledMessage() { return tr("Reading the picture was cancelled."); }

WriteResult Write(const QString &path, const QList<ImagePage> &pages, const WriteRequest &request) {
  WriteResult result;
  const ImageFileType type = FileTypeOf(path);
  const ImageCodec *codec = CodecFor(type);
  // The extension must be a save format and its codec must be able to write.
  if (!IsSaveFormat(path) || !codec || !codec->CanWrite()) {
    result.error = tr("%1 is not a supported save format!").arg(QFileInfo(path).fileName());
    return result;
  }
  // Only the first page is checked for a picture.
  if (pages.isEmpty() || pages.first().image.isNull()) {
    result.error = tr("There is no picture to save.");
    return result;
  }
  QByteArray encoded;
  try {
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    result.error = codec->Write(buffer, ImageExtensionOf(path), pages, request);
    if (result.error.isEmpty())
      result.error = CarryMetadata(encoded, type, request);
  } catch (const std::bad_alloc &) {
    result.error = tr("Not enough memory to save the image.");
  } catch (const std::exception &error) {
    result.error = QString::fromLocal8Bit(error.what());
  }
  if (!result.error.isEmpty()) {
    // Marks failures of encoding apart from failures of writing the file.
    result.encodingFailed = true;
    return result;
  }

  // The file is written only after encoding has succeeded; an empty message means it was saved.
  result.error = AtomicFileWriter::WriteFile(path, encoded);
  return result;
}

} // namespace ImageIO
