#pragma once

// Run-length-encoded bitmaps (4 and 8 bits per pixel), decoded here rather
// than by Qt: Qt leaves the pixels that delta codes skip, and the rows of a
// cut-off file, as whatever the allocator returned.

#include "imaging/codecs/QtFileHeaders.h"

#include <QByteArrayView>
#include <QImage>

struct BmpRleResult {
  QImage image; // Indexed8; skipped and missing pixels take colour 0
  bool complete = false;
};

// header.compression is 1 (RLE8) or 2 (RLE4); the caller has checked the
// size against the limits.
BmpRleResult DecodeBmpRle(QByteArrayView file, const BmpHeader &header);
