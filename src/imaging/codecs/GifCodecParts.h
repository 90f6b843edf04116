#pragma once

// The GIF reader and writer behind GifCodec, split so that each half keeps
// its own helpers; both are stateless and safe to call from any thread.

#include "imaging/ImageIO.h"

#include <QIODevice>

namespace GifParts {

// Every frame composited on the logical screen (grown to cover frames that
// stick out of it); see GifDecode.cpp for the rules on disposal, background
// and damaged files.
ReadResult Read(const QByteArray &bytes, const ReadRequest &request);
// The same, handing each page to visitor instead of holding them all.
ReadResult Visit(const QByteArray &bytes, const ReadRequest &request, const PageVisitor &visitor,
                 int *visited);

// The canvas size Read would return and the number of frames, from a pass
// over the records that skips the compressed pixel data.
ProbeResult Probe(QIODevice &file);

// Returns an error message, empty on success.
QString Write(QIODevice &out, const QList<ImagePage> &pages);

// An English sentence for one of giflib's D_GIF_ERR_* / E_GIF_ERR_* codes.
QString ErrorText(int giflibError);

} // namespace GifParts
