// TIFF and TIFF fax files (.tif .tiff .fax .g3n .g3f) through libtiff.
// Every directory of the file is a page.

#include "imaging/codecs/ImageCodec.h"
#include "imaging/codecs/TiffReader.h"
#include "imaging/codecs/TiffSupport.h"
#include "imaging/codecs/TiffWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

// Adds libtiff's first error to the message when one was collected; otherwise the message only
// names the file.
QString OpenError(const QString &path, const TiffMessages &messages) {
  const QString name = QFileInfo(path).fileName();
  if (!messages.HasErrors())
    return tr("%1 is not a readable TIFF file.").arg(name);
  return tr("%1 is not a readable TIFF file: %2").arg(name, messages.FirstError());
}

// Read and Visit both go through Walk: Read collects pages in a list and counts them against the
// memory ceiling, while Visit hands each page on and counts nothing.
class TiffCodec final : public ImageCodec {
public:
  ReadResult Read(const FileSnapshot &file, const ReadRequest &request) const override;
  ReadResult Visit(const FileSnapshot &file, const ReadRequest &request, const PageVisitor &visitor,
                   int *visited) const override {
    return Walk(file, request, visitor, visited, false);
  }
  ProbeResult Probe(const QString &path, QIODevice &file) const override;
  bool CanWrite() const override { return true; }
  QString Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                const WriteRequest &request) const override {
    return WriteTiff(out, extension, pages, request.options.tiff, request.jpegQuality, request.progress);
  }

private:
  // Decodes the pages the request names in one walk down the directory
  // chain, handing each to visitor. With holding, the visitor keeps every
  // page, and the ceiling on all pages together applies.
  static ReadResult Walk(const FileSnapshot &file, const ReadRequest &request, const PageVisitor &visitor,
                         int *visited, bool holding);
};

// Pages are returned only when the walk ends without error; on an error the pages already
// collected are dropped.
ReadResult TiffCodec::Read(const FileSnapshot &file, const ReadRequest &request) const {
  QList<ImagePage> pages;
  int visited = 0;
  ReadResult result = Walk(
      file, request,
      [&](ImagePage &page) {
        pages.append(std::move(page));
        return true;
      },
      &visited, true);
  if (result.error.isEmpty())
    result.pages = std::move(pages);
  return result;
}

ReadResult TiffCodec::Walk(const FileSnapshot &file, const ReadRequest &request, const PageVisitor &visitor,
                           int *visited, bool holding) {
  ReadResult result;
  TiffMessages messages;
  QBuffer bytes;
  // The snapshot's bytes are read from memory through a QBuffer; the same source is passed to each
  // page decode for salvaging damaged strips.
  bytes.setData(file.bytes);
  bytes.open(QIODevice::ReadOnly);
  TiffSource source;
  const TiffHandle tif = OpenTiffReader(file.path, bytes, source, messages);
  if (!tif) {
    result.error = OpenError(file.path, messages);
    return result;
  }
  // Every page says how many there are, the first one too: that is how a
  // caller learns that a file has more.
  const int count = int(std::min<tdir_t>(TIFFNumberOfDirectories(tif.get()), INT_MAX));
  // A stop returns a result with neither pages nor an error.
  if (StopRequested(request))
    return result;
  // Only all-pages reads are refused; one page can still be read from a file with more pages than
  // the limit.
  if (count > ImageLimits::kMaxPages && request.pages == ReadRequest::AllPages) {
    result.error = tr("The TIFF file has too many pages to open: %1 (at most %2).")
                       .arg(count)
                       .arg(ImageLimits::kMaxPages);
    return result;
  }

  int first = 0;
  if (request.pages == ReadRequest::OnePage) {
    // A file reporting no directories still accepts page 0, since opening already made the first
    // directory current. Example: count 0 accepts index 0 and refuses index 1.
    if (request.pageIndex < 0 || request.pageIndex >= std::max(count, 1)) {
      result.error = tr("The file has no page %1; it has %2.")
                         .arg(request.pageIndex + 1)
                         .arg(count == 1 ? tr("one page") : tr("%1 pages").arg(count));
      return result;
    }
    first = request.pageIndex;
    // The first directory is already current after opening, so seeking is only needed for later
    // pages.
    if (first > 0 && !TIFFSetDirectory(tif.get(), tdir_t(first))) {
      result.error =
          tr("Page %1 of the TIFF file cannot be read: %2").arg(first + 1).arg(messages.FirstError());
      return result;
    }
  }
  // Example: all pages of a five-page file give first 0, last 4, wanted 5; one page gives a
  // single-page range.
  const int last = request.pages == ReadRequest::AllPages ? std::max(count, 1) - 1 : first;
  const int wanted = last - first + 1;
  const int pageCount = std::max(count, 1);

  QStringList warnings;
  int warningCount = 0;
  // Every problem is counted, but only the first three texts are kept.
  const auto warn = [&](const QString &text) {
    // A hostile file can fail on every page; the first few say enough.
    if (++warningCount <= 3)
      warnings << text;
  };
  qint64 bytesHeld = 0;
  int shownPercent = -1;
  int decoded = 0;
  bool stopped = false;
  for (int index = first; index <= last && !stopped; ++index) {
    // Directories are read one after another; a failure ends the walk. Example: failing at index 3
    // of five gives "Only 3 of the 5 pages could be read."
    if (index > first && !TIFFReadDirectory(tif.get())) {
      warn(tr("Only %1 of the %2 pages could be read.").arg(index - first).arg(wanted));
      break;
    }
    const int done = index - first;
    const auto progress = [&](double fraction) {
      // Percent over the whole walk, capped at 99 so the end is not reported too early. Example:
      // wanted 4, done 1, fraction 0.5 gives 37.
      const int percent = std::clamp(int((done + fraction) * 100 / wanted), 0, 99);
      if (percent != shownPercent) {
        shownPercent = percent;
        return ReportProgress(request, percent);
      }
      return !StopRequested(request);
    };
    TiffPageDecode page = DecodeTiffPage(tif.get(), source, messages, bytesHeld, progress);
    // A stop during the decode discards that page.
    if (StopRequested(request))
      break;
    if (!page.error.isEmpty()) {
      // When only one page was wanted, its failure is the error; otherwise the page is skipped
      // with a warning.
      if (wanted == 1) {
        result.error = page.error;
        return result;
      }
      warn(tr("Page %1: %2").arg(index + 1).arg(page.error));
      continue;
    }
    if (page.incomplete)
      warn(page.reason.isEmpty()
               ? tr("The file is damaged or cut short: part of page %1 is missing.").arg(index + 1)
               : tr("The file is damaged or cut short: part of page %1 is missing (%2).")
                     .arg(index + 1)
                     .arg(page.reason));
    page.params.pageIndex = index;
    page.params.pageCount = pageCount;
    // Only kept pages count toward the memory the next page's limit check allows.
    if (holding)
      bytesHeld += page.image.sizeInBytes();
    ImagePage visitedPage{std::move(page.image), page.params};
    ++decoded;
    ++*visited;
    // A visitor returning false ends the walk after this page.
    stopped = !visitor(visitedPage);
  }
  if (StopRequested(request))
    return result;
  // The last directory counted still points further: the rest of the file
  // is missing.
  if (request.pages == ReadRequest::AllPages && !stopped && last == count - 1 &&
      !TIFFLastDirectory(tif.get()))
    warn(tr("The file is cut short: pages after page %1 are missing.").arg(count));
  if (decoded == 0) {
    // With no page decoded, the first warning becomes the error, or a generic message if there was
    // none.
    result.error = warnings.value(0, tr("The file holds no picture."));
    return result;
  }
  // Example: five problems keep three texts and add "(2 more problems)".
  if (warningCount > 3)
    warnings << tr("(%1 more problems)").arg(warningCount - 3);
  result.warning = warnings.join(QLatin1Char('\n'));
  return result;
}

// Opens the device directly and reads only the first directory, taking its shown size and the
// directory count without decoding any pixels.
ProbeResult TiffCodec::Probe(const QString &path, QIODevice &file) const {
  ProbeResult result;
  result.fileType = ImageFileType::Tiff;
  TiffMessages messages;
  TiffSource source;
  const TiffHandle tif = OpenTiffReader(path, file, source, messages);
  if (!tif) {
    result.error = OpenError(path, messages);
    return result;
  }
  const TiffPageInfo info = ReadTiffPageInfo(tif.get());
  // A missing or zero width or height makes the file unusable for probing.
  if (info.width == 0 || info.height == 0) {
    result.error = tr("The TIFF file gives no picture size.");
    return result;
  }
  result.size = info.ShownSize();
  result.pageCount = int(std::min<tdir_t>(TIFFNumberOfDirectories(tif.get()), INT_MAX));
  return result;
}

} // namespace

std::unique_ptr<ImageCodec> MakeTiffCodec() { return std::make_unique<TiffCodec>(); }
