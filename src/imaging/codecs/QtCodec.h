#pragma once

// JPEG, PNG, BMP (.bmp .dib .rle), ICO, CUR and PNM (.pxm .ppm .pgm .pbm),
// decoded by Qt's image plugins with the plugin forced by the file type,
// never chosen by content; JPEG is decoded by libjpeg-turbo directly
// (JpegDecode.h) and written by Qt. MakeQtCodec (ImageCodec.h) makes one per type.
//
// Decisions worth knowing:
// - Icons and cursors: every image in the file is a page, in file order.
//   FirstPage returns the image shown as the picture (the largest, then the
//   deepest), reporting its own pageIndex; OnePage and AllPages go by file
//   order. Probe reports that image's size.
// - JPEG: EXIF orientation is applied; originalSize and Probe's size are the
//   size as shown. With a scaledSize the reader returns the EXIF thumbnail
//   when it is at least that large and of the picture's shape, else the
//   smallest 1/2, 1/4 or 1/8 DCT scaling that still covers it (libjpeg
//   rounds the scaled size up, so a partial block's pixels are kept).
// - Truncated files give their decoded part with a warning: JPEG (libjpeg
//   greys the rest), PNG (rows or interlace passes that arrived, the rest
//   transparent or black), BMP and PNM (whole rows; the rest black).
// - Resolution comes from the file itself (JFIF, else EXIF; pHYs in metres;
//   the BMP header); 0 when the file has none. Writing stores the page's
//   dpiX/dpiY, and no resolution at all when they are 0.
// - Writing flattens transparency onto white for JPEG, PNM and opaque BMP;
//   a BMP with transparent pixels is written with 32 bits and an alpha mask.
//   PNM: .pbm/.pgm/.ppm force P4/P5/P6, .pxm follows the pixel format
//   (1-bit P4, grey P5, else P6).
