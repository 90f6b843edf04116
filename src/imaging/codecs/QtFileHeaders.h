#pragma once

// What the headers of the formats that Qt's plugins decode say, read from
// the file's bytes without decoding pixels. Qt's own header readers are not
// enough: they refuse large BMPs before our limits can name the size, report
// a made-up resolution when the file has none, and keep quiet about the
// quantisation tables, the EXIF thumbnail and truncation. Every parser here
// stays within the bytes it is given.

#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QRgb>
#include <QSize>

#include <array>
#include <optional>

struct JpegHeader {
  QSize size; // as stored, before any EXIF orientation
  int components = 0;
  int precision = 8;
  // JFIF density; units 0 means an aspect ratio only.
  int jfifUnits = 0;
  int jfifX = 0;
  int jfifY = 0;
  // The payload of the first Exif APP1 segment after "Exif\0\0".
  QByteArrayView exif;
  // Quantisation table 0 in natural (row by row) order, when present.
  std::optional<std::array<quint16, 64>> lumaTable;
  // An end-of-image marker follows the first scan.
  bool complete = false;
};
std::optional<JpegHeader> ParseJpegHeader(QByteArrayView data);

// The IJG quality (1..100) whose scaled standard luminance table is the
// given one, or the nearest when no quality gives it exactly.
int EstimateJpegQuality(const std::array<quint16, 64> &naturalOrderTable);

struct ExifFacts {
  // Resolution in the unit ExifFacts::resolutionUnit names (2 inch, 3 cm);
  // 0 when absent.
  double xResolution = 0;
  double yResolution = 0;
  int resolutionUnit = 2;
  // The Orientation tag (1 to 8; 1, as stored, when absent or out of range).
  int orientation = 1;
  // The embedded JPEG thumbnail of IFD1, empty when there is none.
  QByteArrayView thumbnail;
};
ExifFacts ParseExif(QByteArrayView tiffData);

struct PngHeader {
  QSize size;
  int bitDepth = 0;
  int colorType = 0;
  bool hasTransparencyChunk = false;
  // pHYs; unit 1 is the metre, 0 an aspect ratio only.
  int physUnit = 0;
  quint32 physX = 0;
  quint32 physY = 0;
  // IEND was reached with every chunk whole.
  bool complete = false;
};
std::optional<PngHeader> ParsePngHeader(QByteArrayView data);

struct BmpHeader {
  QSize size; // both sides positive
  bool topDown = false;
  int headerSize = 0;
  int bitCount = 0;
  int compression = 0; // 0 RGB, 1 RLE8, 2 RLE4, 3 bit fields, ...
  qint64 pixelOffset = 0;
  qint32 xPixelsPerMeter = 0;
  qint32 yPixelsPerMeter = 0;
  QList<QRgb> palette; // for up to 8 bits per pixel
  // Uncompressed pixel rows the file holds in full (size.height() when the
  // file is whole); -1 for compressed bitmaps.
  int completeRows = -1;
};
std::optional<BmpHeader> ParseBmpHeader(QByteArrayView data);

struct PnmHeader {
  char kind = 0; // '1'..'6' as in the magic number
  QSize size;
  int maxValue = 1;
  qint64 dataOffset = 0;
  // Binary kinds: rows the file holds in full. Plain (ASCII) kinds: -1,
  // see CountPlainPnmRows.
  int completeRows = -1;
  bool IsPlain() const { return kind >= '1' && kind <= '3'; }
  int BitsPerPixel() const;
};
std::optional<PnmHeader> ParsePnmHeader(QByteArrayView data);
// Whole rows of samples present in a plain PNM file.
int CountPlainPnmRows(QByteArrayView data, const PnmHeader &header);
// A plain bitmap (P1), decoded here because Qt reads its digits as numbers
// and fails on the usual files, whose digits run together. Sets rows to the
// rows present; the rest stay white.
QImage DecodePlainPbm(QByteArrayView data, const PnmHeader &header, int &rows);

struct IconEntry {
  QSize size;
  int bitsPerPixel = 0;
  bool png = false;
};
struct IconHeader {
  bool cursor = false;
  QList<IconEntry> entries;
  // The entry shown as the picture: the largest, then the deepest.
  int BestIndex() const;
};
std::optional<IconHeader> ParseIconHeader(QByteArrayView data);
