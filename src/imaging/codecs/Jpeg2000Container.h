#pragma once

// The few bytes of a JPEG 2000 file that are read before OpenJPEG sees it:
// the box layout of a JP2 file, the resolution box, and the image and tile
// size from the code stream's SIZ marker. They let a hostile header be
// refused before the library allocates anything for it.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace Jpeg2000Container {

// Whether the bytes begin like a JP2 file (its signature box) or like a raw
// code stream (SOC followed by SIZ).
bool StartsAsJp2(const uchar *data, qint64 size);
bool StartsAsCodestream(const uchar *data, qint64 size);

struct Jp2Layout {
  // Where the contiguous code stream box's content begins and how long it
  // is; codestreamOffset is -1 when the file has none.
  qint64 codestreamOffset = -1;
  qint64 codestreamLength = 0;
  // The code stream box claims more bytes than the file holds.
  bool codestreamCut = false;
  // Channels of the palette box, which multiplies the one component it is
  // applied to; 0 without a palette.
  int paletteChannels = 0;
  // Dots per inch from the resolution box, capture resolution first; 0 when
  // absent.
  int dpiX = 0;
  int dpiY = 0;
};

// Walks the top-level boxes of a JP2 file. Never reads beyond size.
Jp2Layout ParseJp2(const uchar *data, qint64 size);

struct CodestreamHeader {
  qint64 width = 0;
  qint64 height = 0;
  qint64 tiles = 0;
  int components = 0;
  // Sum over the components of their sample count at full resolution.
  qint64 samples = 0;
  // What the samples take uncompressed, a byte or more each.
  qint64 rawBytes = 0;
};

// The SIZ marker at the start of a code stream; nullopt when it is missing,
// cut short or inconsistent.
std::optional<CodestreamHeader> ParseCodestreamHeader(const uchar *data, qint64 size);

// How to present a code stream cut short so that it reads as complete: the
// bytes to keep, zeros standing in for the rest of the last tile-part, and
// an end marker. Missing data then decodes as empty packets, a blurred or
// blank region instead of a failure.
struct CodestreamRepair {
  bool needed = false;
  qint64 keep = 0;
  qint64 zeros = 0;
};

// needed is false for a complete code stream, and also when the damage is
// not a plain cut or the missing part would exceed maxZeros.
CodestreamRepair PlanRepair(const uchar *data, qint64 size, qint64 maxZeros);

// Adds a resolution box with the given capture resolution to the header box
// of a JP2 file written by OpenJPEG (which writes none). Returns false and
// leaves the bytes alone when the file has no header box.
bool AddResolutionBox(QByteArray &jp2, int dpiX, int dpiY);

} // namespace Jpeg2000Container
