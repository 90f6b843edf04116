#pragma once

// Decoding one TIFF directory (one page) into a QImage.

#include "imaging/ImageIO.h"
#include "imaging/codecs/TiffSupport.h"

#include <functional>

// What the tags of the current directory say, before any pixel is read.
struct TiffPageInfo {
  enum class Alpha { None, Associated, Unassociated };

  quint32 width = 0;
  quint32 height = 0;
  quint16 bitsPerSample = 1;
  quint16 samplesPerPixel = 1;
  quint16 extraSamples = 0;
  quint16 photometric = 0;
  quint16 compression = 1;
  quint16 planarConfig = 1;
  quint16 sampleFormat = 1;
  quint16 orientation = 1;
  bool tiled = false;
  Alpha alpha = Alpha::None;
  int dpiX = 0;
  int dpiY = 0;

  // The orientation tag turns the picture a quarter: the shown picture is
  // height x width.
  bool Transposed() const { return orientation >= 5 && orientation <= 8; }
  QSize ShownSize() const;
};

TiffPageInfo ReadTiffPageInfo(TIFF *tif);

struct TiffPageDecode {
  QImage image;
  ImageParams params;
  QString error;           // nothing of the page could be shown
  bool incomplete = false; // some rows are missing (left blank)
  QString reason;          // libtiff's word on what went wrong, if it said
};

// Decodes the current directory of tif. bytesHeld is what earlier pages of
// the same read take; progress gets the fraction of the page done, 0 to 1,
// between strips and blocks of rows, and returns false to stop there.
TiffPageDecode DecodeTiffPage(TIFF *tif, TiffSource &source, TiffMessages &messages, qint64 bytesHeld,
                              const std::function<bool(double)> &progress);
