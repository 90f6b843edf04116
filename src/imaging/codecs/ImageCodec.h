#pragma once

// One codec per file-format family. ImageIO picks the codec by extension,
// opens nothing itself for reading (libraries want a path or a buffer of
// their own), and for writing hands the codec a buffer that it commits to
// disk atomically.

#include "imaging/ImageIO.h"

#include <QIODevice>

#include <memory>

class ImageCodec {
public:
  virtual ~ImageCodec() = default;

  virtual ReadResult read(const QString &path, const ReadRequest &request) const = 0;
  virtual ProbeResult probe(const QString &path) const = 0;

  virtual bool canWrite() const { return false; }
  // Encodes the pages into out; returns an error message, empty on success.
  // extension is the target's lower-cased extension with its dot, for
  // codecs that serve several (".jp2" and ".j2k", ".pbm" and ".ppm").
  virtual QString write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                        const WriteRequest &request) const {
    Q_UNUSED(out);
    Q_UNUSED(extension);
    Q_UNUSED(pages);
    Q_UNUSED(request);
    return QStringLiteral("Writing this format is not supported.");
  }
};

// Why a request for one page cannot be met by a file of pageCount pages;
// empty when it can (or when the request is not for one page).
QString PageRequestError(const ReadRequest &request, int pageCount);

// Each returns nullptr while its family is not available.
std::unique_ptr<ImageCodec> MakeQtCodec(ImageFileType type); // JPEG, PNG, BMP, ICO, CUR, PNM
std::unique_ptr<ImageCodec> MakeGifCodec();
std::unique_ptr<ImageCodec> MakeTiffCodec();
std::unique_ptr<ImageCodec> MakeTargaCodec();
std::unique_ptr<ImageCodec> MakePcxCodec();
std::unique_ptr<ImageCodec> MakeJpeg2000Codec(); // .jp2 and the code streams
std::unique_ptr<ImageCodec> MakeEmfCodec();
std::unique_ptr<ImageCodec> MakeWmfCodec();
