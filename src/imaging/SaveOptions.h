#pragma once

// The choices a user can make for each kind of file written, one struct
// per save type. Each default is what the writer does when nobody asked for
// anything, so a WriteRequest left alone writes what it always wrote.

struct JpegSaveOptions {
  // The quality itself is WriteRequest::jpegQuality: it follows its own
  // rule (the program's default unless the user changed it).
  bool progressive = false;
};

struct BmpSaveOptions {
  // 1, 4, 8, 24 or 32; 0 keeps the picture's own depth (32 only when it has
  // transparent pixels). Fewer bits than the picture needs reduce its
  // colours to a palette.
  int bitsPerPixel = 0;
  // Run-length compression; applies to 4 and 8 bits, others ignore it.
  bool rle = false;
};

struct PngSaveOptions {
  int compression = 6; // zlib level, 0 (none) to 9 (smallest)
  bool interlaced = false;
};

struct GifSaveOptions {
  bool interlaced = false;
  // Keep fully transparent pixels transparent; off, they are flattened
  // onto white.
  bool transparency = true;
};

struct PcxSaveOptions {
  // 8 (a palette of at most 256 colours, reduced when the picture has
  // more) or 24; 0 takes 8 when the picture's colours fit, 24 else.
  int bitsPerPixel = 0;
};

struct Jpeg2000SaveOptions {
  bool lossless = true;
  // With lossless off: how many times smaller than the raw pixels the
  // file should be (2 to 200).
  int compressionRatio = 20;
};

struct TiffSaveOptions {
  enum class Compression {
    // Each page as it was loaded when we can write that scheme, LZW else
    // (CCITT G4 for black-and-white pages under a fax extension).
    AsLoaded,
    None,
    Lzw,
    Deflate,
    PackBits,
    Jpeg,
    CcittG3,
    CcittG4,
  };
  Compression compression = Compression::AsLoaded;
};

struct TargaSaveOptions {
  bool rle = true;
};

struct SaveOptions {
  JpegSaveOptions jpeg;
  BmpSaveOptions bmp;
  PngSaveOptions png;
  GifSaveOptions gif;
  PcxSaveOptions pcx;
  Jpeg2000SaveOptions jpeg2000;
  TiffSaveOptions tiff;
  TargaSaveOptions targa;
};
