#pragma once

// Device-independent bitmaps as metafile records carry them: decoding with
// every size checked against the bytes present, and the 24-bit form the
// writers store.

#include "imaging/codecs/MetafileData.h"

#include <QImage>

namespace Metafile {

// How the fourth byte of a 32-bit DIB is taken: ignored (StretchDIBits), or as
// premultiplied alpha (AlphaBlend with per-pixel alpha).
enum class DibAlpha { Opaque, Premultiplied };

// A null image when the bitmap cannot be shown: an unsupported layout, fewer
// bytes than its header claims, a size beyond the limits. Bitmaps drawn with
// holes (run-length skips) come back with alpha.
struct Dib {
  QImage image;
  bool bottomUp = true;
};

// info holds the header, masks and colour table; bits the pixel rows.
// paletteIndices: the colour table holds indices into a logical palette
// rather than colours.
Dib DecodeDib(Bytes info, Bytes bits, bool paletteIndices, DibAlpha alpha, qint64 bytesHeld);

// The packed form WMF records use: header, colour table and rows in one
// block.
Dib DecodePackedDib(Bytes packed, bool paletteIndices, DibAlpha alpha, qint64 bytesHeld);

// A one-bit DIB whose colours the drawing state decides (monochrome pattern
// brushes): an Indexed8 image of 0 and 1, whatever colour table it carries.
// Null when the bitmap is not one bit deep or cannot be decoded.
QImage DecodeMonochromeDib(Bytes info, Bytes bits, qint64 bytesHeld);

constexpr int kDibHeaderSize = 40;

// A BITMAPINFOHEADER followed by the bottom-up rows of a 24-bit BI_RGB
// bitmap. Transparency is composited onto white, the colour metafile readers
// start from.
QByteArray EncodeDib24(const QImage &image);

} // namespace Metafile
