#pragma once

// Encoders for the save options Qt's own writers lack: palette bitmaps of
// a chosen depth with or without run-length compression, and PNG with a
// chosen zlib level and Adam7 interlacing.

#include "imaging/SaveOptions.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// indexed is Format_Indexed8 with at most 2^bits colours; bits is 1, 4 or
// 8; rle applies to 4 and 8 bits. Pixels per metre 0 when unknown. Returns
// an error message, empty on success.
QString EncodePaletteBmp(const QImage &indexed, int bits, bool rle, qint32 perMetreX, qint32 perMetreY,
                         QByteArray *out);

// Any picture; written as grey, RGB or RGBA with 8 bits a sample, with a
// pHYs chunk when the resolution is known.
QString EncodePng(const QImage &image, const PngSaveOptions &options, qint32 perMetreX, qint32 perMetreY,
                  QByteArray *out);
