// TIFF and TIFF fax files (.tif .tiff .fax .g3n .g3f) through libtiff.
// Every directory of the file is a page.

#include "imaging/codecs/ImageCodec.h"
#include "imaging/codecs/TiffReader.h"
#include "imaging/codecs/TiffSupport.h"
#include "imaging/codecs/TiffWriter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

QString openError(const QString &path, const TiffMessages &messages) {
  const QString name = QFileInfo(path).fileName();
  if (!messages.hasErrors())
    return tr("%1 is not a readable TIFF file.").arg(name);
  return tr("%1 is not a readable TIFF file: %2").arg(name, messages.firstError());
}

class TiffCodec final : public ImageCodec {
public:
  ReadResult read(const QString &path, const ReadRequest &request) const override;
  ProbeResult probe(const QString &path) const override;
  bool canWrite() const override { return true; }
  QString write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                const WriteRequest &request) const override {
    Q_UNUSED(request);
    return WriteTiff(out, extension, pages);
  }
};

ReadResult TiffCodec::read(const QString &path, const ReadRequest &request) const {
  ReadResult result;
  TiffMessages messages;
  TiffSource source;
  const TiffHandle tif = OpenTiffReader(path, source, messages);
  if (!tif) {
    result.error = openError(path, messages);
    return result;
  }
  const int count = int(std::min<tdir_t>(TIFFNumberOfDirectories(tif.get()), INT_MAX));

  int first = 0;
  if (request.pages == ReadRequest::OnePage) {
    if (request.pageIndex < 0 || request.pageIndex >= std::max(count, 1)) {
      result.error = tr("The file has no page %1; it has %2.")
                         .arg(request.pageIndex + 1)
                         .arg(count == 1 ? tr("one page") : tr("%1 pages").arg(count));
      return result;
    }
    first = request.pageIndex;
    if (first > 0 && !TIFFSetDirectory(tif.get(), tdir_t(first))) {
      result.error =
          tr("Page %1 of the TIFF file cannot be read: %2").arg(first + 1).arg(messages.firstError());
      return result;
    }
  }
  const int last = request.pages == ReadRequest::AllPages ? std::max(count, 1) - 1 : first;
  const int wanted = last - first + 1;

  QStringList warnings;
  qint64 bytesHeld = 0;
  int shownPercent = -1;
  for (int index = first; index <= last; ++index) {
    if (index > first && !TIFFReadDirectory(tif.get())) {
      warnings << tr("Only %1 of the %2 pages could be read.").arg(index - first).arg(wanted);
      break;
    }
    const int done = index - first;
    const auto progress = [&](double fraction) {
      if (!request.progress)
        return;
      const int percent = std::clamp(int((done + fraction) * 100 / wanted), 0, 99);
      if (percent != shownPercent) {
        shownPercent = percent;
        request.progress(percent);
      }
    };
    TiffPageDecode page = DecodeTiffPage(tif.get(), source, messages, bytesHeld, progress);
    if (!page.error.isEmpty()) {
      if (wanted == 1) {
        result.error = page.error;
        return result;
      }
      warnings << tr("Page %1: %2").arg(index + 1).arg(page.error);
      continue;
    }
    if (page.incomplete)
      warnings << (page.reason.isEmpty()
                       ? tr("The file is damaged or cut short: part of page %1 is missing.").arg(index + 1)
                       : tr("The file is damaged or cut short: part of page %1 is missing (%2).")
                             .arg(index + 1)
                             .arg(page.reason));
    page.params.pageIndex = index;
    page.params.pageCount = std::max(count, 1);
    bytesHeld += page.image.sizeInBytes();
    result.pages.append(ImagePage{std::move(page.image), page.params});
  }
  // The last directory counted still points further: the rest of the file
  // is missing.
  if (request.pages == ReadRequest::AllPages && last == count - 1 && !TIFFLastDirectory(tif.get()))
    warnings << tr("The file is cut short: pages after page %1 are missing.").arg(count);
  if (result.pages.isEmpty()) {
    result.error = warnings.value(0, tr("The file holds no picture."));
    return result;
  }
  // A hostile file can fail on every page; the first few say enough.
  if (warnings.size() > 3)
    warnings = warnings.mid(0, 3) << tr("(%1 more problems)").arg(warnings.size() - 3);
  result.warning = warnings.join(QLatin1Char('\n'));
  return result;
}

ProbeResult TiffCodec::probe(const QString &path) const {
  ProbeResult result;
  result.fileType = ImageFileType::Tiff;
  TiffMessages messages;
  TiffSource source;
  const TiffHandle tif = OpenTiffReader(path, source, messages);
  if (!tif) {
    result.error = openError(path, messages);
    return result;
  }
  const TiffPageInfo info = ReadTiffPageInfo(tif.get());
  if (info.width == 0 || info.height == 0) {
    result.error = tr("The TIFF file gives no picture size.");
    return result;
  }
  result.size = info.shownSize();
  result.pageCount = int(std::min<tdir_t>(TIFFNumberOfDirectories(tif.get()), INT_MAX));
  return result;
}

} // namespace

std::unique_ptr<ImageCodec> MakeTiffCodec() { return std::make_unique<TiffCodec>(); }
