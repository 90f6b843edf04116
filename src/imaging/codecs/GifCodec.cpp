/*
 * Supplies the GIF codec and turns giflib error codes into translated messages. GifCodec holds no
 * state of its own and forwards every call to the GifParts functions. Read and Visit decode from
 * the snapshot's bytes only. Probe reads from the open device and ignores the path. Write ignores
 * the extension and passes on the request's GIF options and progress. MakeGifCodec returns a new
 * instance owned by the caller.
 */
#include "imaging/codecs/GifCodecParts.h"
#include "imaging/codecs/ImageCodec.h"

#include <QCoreApplication>

#include <gif_lib.h>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

class GifCodec final : public ImageCodec {
public:
  ReadResult Read(const FileSnapshot &file, const ReadRequest &request) const override {
    return GifParts::Read(file.bytes, request);
  }
  ReadResult Visit(const FileSnapshot &file, const ReadRequest &request, const PageVisitor &visitor,
                   int *visited) const override {
    return GifParts::Visit(file.bytes, request, visitor, visited);
  }
  // Only the device's contents are passed on; the path plays no part.
  ProbeResult Probe(const QString &path, QIODevice &file) const override {
    Q_UNUSED(path);
    return GifParts::Probe(file);
  }
  // Returning true lets callers offer GIF as an output format.
  bool CanWrite() const override { return true; }
  QString Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                const WriteRequest &request) const override {
    Q_UNUSED(extension);
    return GifParts::Write(out, pages, request.options.gif, request.progress);
  }
};

} // namespace

namespace GifParts {

// Related decoder codes share one message: a failed open and an unreadable file read the same, as
// do a failed read and a too-early end. Codes not listed fall through to giflib's own text.
QString ErrorText(int giflibError) {
  switch (giflibError) {
  case D_GIF_ERR_OPEN_FAILED:
  case D_GIF_ERR_NOT_READABLE:
    return tr("The GIF file could not be opened.");
  case D_GIF_ERR_READ_FAILED:
  case D_GIF_ERR_EOF_TOO_SOON:
    return tr("The GIF file is truncated.");
  case D_GIF_ERR_NOT_GIF_FILE:
    return tr("The file is not a GIF image.");
  case D_GIF_ERR_NO_SCRN_DSCR:
    return tr("The GIF file has no screen descriptor.");
  case D_GIF_ERR_NO_IMAG_DSCR:
    return tr("The GIF file has a damaged image descriptor.");
  case D_GIF_ERR_NO_COLOR_MAP:
    return tr("The GIF file has no colour table.");
  case D_GIF_ERR_WRONG_RECORD:
    return tr("The GIF file is damaged: it holds a record of unknown type.");
  case D_GIF_ERR_DATA_TOO_BIG:
    return tr("The GIF file is damaged: a frame holds more pixels than its size.");
  case D_GIF_ERR_NOT_ENOUGH_MEM:
    return tr("Not enough memory to read the GIF file.");
  case D_GIF_ERR_IMAGE_DEFECT:
    return tr("The GIF file is damaged: its compressed pixel data is invalid.");
  case E_GIF_ERR_WRITE_FAILED:
  case E_GIF_ERR_DISK_IS_FULL:
    return tr("The GIF data could not be written.");
  case E_GIF_ERR_NOT_ENOUGH_MEM:
    return tr("Not enough memory to write the GIF file.");
  default:
    break;
  }
  // When giflib has no text for the code, the message shows the number instead.
  const char *text = GifErrorString(giflibError);
  return text ? tr("GIF library error: %1.").arg(QString::fromLatin1(text))
              : tr("GIF library error %1.").arg(giflibError);
}

} // namespace GifParts

std::unique_ptr<ImageCodec> MakeGifCodec() { return std::make_unique<GifCodec>(); }
