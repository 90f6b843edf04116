#pragma once

// JPEG decoding straight through libjpeg-turbo, from bytes already in memory.
//
// Qt's JPEG plugin feeds libjpeg 4 KB at a time, which keeps the Huffman
// decoder on its slow path for most blocks, and hands back RGB888 rows it
// then converts. Reading from the whole buffer into the QImage's own rows in
// its native byte order takes about a third off a full decode and a fifth
// off a thumbnail's 1/8 scaled decode, the bulk of the cost of browsing a
// folder of photographs.

#include <QByteArrayView>
#include <QImage>
#include <QString>

#include <stop_token>

struct JpegDecoded {
  // Format_RGB32 (colour, including CMYK) or Format_Grayscale8; null when
  // the decode failed before the first row. When it fails part way, the
  // rows that did not arrive are black.
  QImage image;
  // Empty when every row was decoded.
  QString error;
};

// `scaleDenominator` is 1, 2, 4 or 8: libjpeg's DCT scaling, which rounds
// the size up. At 1/8 the chroma is replicated rather than interpolated,
// which no one can see at thumbnail size and which saves a sixth of the
// time. The image carries the file's ICC profile as its colour space. A stop
// request ends the decode between two blocks of rows, as a failure.
JpegDecoded DecodeJpeg(QByteArrayView data, int scaleDenominator = 1, const std::stop_token &stop = {});
