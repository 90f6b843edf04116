#pragma once

// One codec per file-format family. ImageIO picks the codec by extension,
// reads the file into memory once and hands the codec that snapshot (a
// probe gets the opened file instead, since a header is all it needs), and
// for writing hands the codec a buffer that it commits to disk atomically.

#include "imaging/ImageIO.h"
#include "imaging/codecs/FileBytes.h"

#include <QIODevice>

#include <memory>

class ImageCodec {
public:
  virtual ~ImageCodec() = default;

  virtual ReadResult Read(const FileSnapshot &file, const ReadRequest &request) const = 0;
  // Hands the pages the request names to visitor one by one as they are
  // decoded, and stops when it returns false; the result holds no pages.
  // *visited counts the pages handed over. Codecs of multi-page formats
  // override it so that pages need not be held together; the others read
  // and hand over what read gave.
  virtual ReadResult Visit(const FileSnapshot &file, const ReadRequest &request, const PageVisitor &visitor,
                           int *visited) const;
  // file is open at its start; it is a regular file.
  virtual ProbeResult Probe(const QString &path, QIODevice &file) const = 0;

  virtual bool CanWrite() const { return false; }
  // Encodes the pages into out; returns an error message, empty on success.
  // extension is the target's lower-cased extension with its dot, for
  // codecs that serve several (".jp2" and ".j2k", ".pbm" and ".ppm").
  virtual QString Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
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

// Whether the caller has asked the read to stop. Readers look between
// pages, strips and blocks of rows and then return at once; ImageIO turns
// whatever they return into the cancelled result.
inline bool StopRequested(const ReadRequest &request) { return request.stop.stop_requested(); }

// Passes percent (0 to 100) to the caller's progress callback. Every report
// is a cancellation point: false means the caller asked the read to stop.
bool ReportProgress(const ReadRequest &request, int percent);

// What a multi-page writer reports after page index of count:
// round(index x 100 / count), halves to the even neighbour.
int PageProgress(int index, int count);

// Each returns nullptr while its family is not available.
std::unique_ptr<ImageCodec> MakeQtCodec(ImageFileType type); // JPEG, PNG, BMP, ICO, CUR, PNM
std::unique_ptr<ImageCodec> MakeGifCodec();
std::unique_ptr<ImageCodec> MakeTiffCodec();
std::unique_ptr<ImageCodec> MakeTargaCodec();
std::unique_ptr<ImageCodec> MakePcxCodec();
std::unique_ptr<ImageCodec> MakeJpeg2000Codec(); // .jp2 and the code streams
std::unique_ptr<ImageCodec> MakeEmfCodec();
std::unique_ptr<ImageCodec> MakeWmfCodec();
