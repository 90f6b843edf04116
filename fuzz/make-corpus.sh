#!/bin/bash
# Makes small seed files for every fuzz target, one folder per reader family,
# with third-party tools (ImageMagick, OpenJPEG, perl for the metafiles).
# The seeds are not committed; only crash fixtures are (tests/fixtures/fuzz).
#
#   fuzz/make-corpus.sh [OUTDIR]      default build-fuzz/seeds
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/build-fuzz/seeds}"
CONVERT=/usr/bin/convert
[ -x "$CONVERT" ] || CONVERT=convert
for tool in "$CONVERT" opj_compress perl; do
  command -v "$tool" >/dev/null || {
    echo "error: $tool is missing (imagemagick, libopenjp2-tools, perl)" >&2
    exit 1
  }
done

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$OUT"/{qt,gif,tiff,targa,pcx,jpeg2000,emf,wmf}

# Small pictures with edges, gradients and flat areas, so that every coder
# has something to do but the seeds stay a few kilobytes.
"$CONVERT" -size 32x24 gradient:'#2050c0-#f0d020' -fill '#c02020' -draw 'circle 16,12 22,16' \
  -fill none -stroke white -draw 'line 0,0 31,23' \
  -attenuate 0.4 +noise Gaussian -depth 8 PNG24:"$TMP/rgb.png"
"$CONVERT" "$TMP/rgb.png" -alpha set -channel A -fx 'i/w' +channel "$TMP/rgba.png"
"$CONVERT" "$TMP/rgb.png" -colorspace Gray "$TMP/gray.png"
"$CONVERT" "$TMP/rgb.png" -monochrome "$TMP/mono.png"
"$CONVERT" -size 40x30 xc:white -fill black -draw 'rectangle 4,4 20,25' -draw 'circle 30,15 35,20' \
  -monochrome "$TMP/bilevel.png"

c() { "$CONVERT" "$@"; }

# Qt's family: JPEG, PNG, BMP, ICO, CUR, PNM.
q="$OUT/qt"
c "$TMP/rgb.png" -quality 75 "$q/baseline.jpg"
c "$TMP/rgb.png" -quality 90 -interlace Plane "$q/progressive.jpg"
c "$TMP/rgb.png" -quality 80 -sampling-factor 1x1 "$q/444.jpg"
c "$TMP/rgb.png" -quality 80 -sampling-factor 2x1 "$q/422.jpg"
c "$TMP/gray.png" -quality 80 "$q/gray.jpg"
c "$TMP/rgb.png" -colorspace CMYK -quality 80 "$q/cmyk.jpg"
c "$TMP/rgb.png" -quality 80 -orient RightTop "$q/orientation.jpg"
c "$TMP/rgb.png" -define jpeg:restart-interval=1 -quality 70 "$q/restart.jpg"
c "$TMP/rgb.png" "$q/rgb.png"
c "$TMP/rgba.png" "$q/rgba.png"
c "$TMP/rgb.png" -colors 16 PNG8:"$q/palette.png"
c "$TMP/gray.png" "$q/gray.png"
c "$TMP/rgba.png" -colorspace Gray PNG:"$q/gray-alpha.png"
c "$TMP/rgb.png" -depth 16 PNG48:"$q/rgb16.png"
c "$TMP/rgb.png" -interlace PNG "$q/interlaced.png"
c "$TMP/mono.png" -type Bilevel "$q/mono.png"
c "$TMP/rgb.png" BMP3:"$q/rgb24.bmp"
c "$TMP/rgba.png" BMP:"$q/argb32.bmp"
c "$TMP/rgb.png" -colors 200 -type Palette BMP3:"$q/palette8.bmp"
c "$TMP/rgb.png" -colors 12 -type Palette BMP3:"$q/palette4.bmp"
c "$TMP/rgb.png" -colors 40 -type Palette -compress RLE BMP3:"$q/rle8.bmp"
c "$TMP/mono.png" -type Bilevel BMP3:"$q/mono.bmp"
c "$TMP/rgb.png" -define bmp:subtype=RGB565 BMP:"$q/rgb565.bmp"
c "$TMP/rgba.png" -define icon:auto-resize=16,24 "$q/icon.ico"
c "$TMP/rgba.png" -resize 16x16 "$q/single.ico"
# A cursor is an icon with type 2 (and the hot spot where an icon keeps its
# planes and bit count).
cp "$q/single.ico" "$q/cursor.cur"
printf '\x02' | dd of="$q/cursor.cur" bs=1 seek=2 conv=notrunc status=none
c "$TMP/rgb.png" PPM:"$q/binary.ppm"
c "$TMP/rgb.png" -compress none PPM:"$q/ascii.ppm"
c "$TMP/rgb.png" -depth 16 PPM:"$q/rgb16.ppm"
c "$TMP/gray.png" PGM:"$q/binary.pgm"
c "$TMP/gray.png" -compress none PGM:"$q/ascii.pgm"
c "$TMP/bilevel.png" PBM:"$q/binary.pbm"
c "$TMP/bilevel.png" -compress none PBM:"$q/ascii.pbm"

# GIF: still, transparent, interlaced and animated with offsets and disposal.
g="$OUT/gif"
c "$TMP/rgb.png" "$g/still.gif"
c "$TMP/rgba.png" -channel A -threshold 50% +channel "$g/transparent.gif"
c "$TMP/rgb.png" -interlace GIF "$g/interlaced.gif"
c "$TMP/gray.png" -colors 4 "$g/four-colours.gif"
c -delay 10 -loop 0 -dispose Background -size 24x18 xc:red \
  \( -size 8x8 xc:blue -set page +4+3 \) \
  \( -size 10x6 xc:lime -set page +12+10 -dispose Previous \) \
  \( -size 24x18 gradient:black-yellow -dispose None -delay 50 \) "$g/animated.gif"
c -delay 5 -loop 3 "$TMP/rgba.png" \( "$TMP/rgb.png" -flop \) -layers Optimize "$g/optimized.gif"

# TIFF and raw fax.
t="$OUT/tiff"
for compression in None LZW Zip RLE JPEG; do
  c "$TMP/rgb.png" -compress "$compression" "$t/rgb-${compression,,}.tif"
done
c "$TMP/rgb.png" -compress LZW -define tiff:predictor=2 "$t/predictor.tif"
c "$TMP/rgba.png" -compress Zip "$t/rgba.tif"
c "$TMP/gray.png" -compress None "$t/gray.tif"
c "$TMP/rgb.png" -depth 16 -compress None "$t/rgb16.tif"
c "$TMP/rgb.png" -colors 16 -type Palette "$t/palette.tif"
c "$TMP/rgb.png" -colorspace CMYK "$t/cmyk.tif"
c "$TMP/rgb.png" -define tiff:endian=msb "$t/big-endian.tif"
c "$TMP/rgb.png" -define tiff:tile-geometry=16x16 "$t/tiled.tif"
c "$TMP/rgb.png" -define tiff:rows-per-strip=3 "$t/strips.tif"
c "$TMP/rgb.png" -interlace Plane "$t/planar.tif"
c "$TMP/bilevel.png" -compress Fax "$t/g3.tif"
c "$TMP/bilevel.png" -compress Group4 "$t/g4.tif"
c "$TMP/bilevel.png" -compress None -type Bilevel "$t/bilevel.tif"
c "$TMP/rgb.png" "$TMP/gray.png" "$TMP/bilevel.png" -compress LZW "$t/pages.tif"
c "$TMP/bilevel.png" FAX:"$t/raw-g3.fax"
c "$TMP/bilevel.png" G3:"$t/raw-g3.g3f"

# Targa: ImageMagick's own, plus the layouts it does not write.
a="$OUT/targa"
c "$TMP/rgb.png" "$a/rgb.tga"
c "$TMP/rgba.png" "$a/rgba.tga"
c "$TMP/rgb.png" -compress RLE "$a/rle.tga"
c "$TMP/rgba.png" -compress RLE "$a/rgba-rle.tga"
c "$TMP/gray.png" -type Grayscale "$a/gray.tga"
c "$TMP/gray.png" -type Grayscale -compress RLE "$a/gray-rle.tga"
c "$TMP/rgb.png" -colors 16 -type Palette "$a/palette.tga"
c "$TMP/rgb.png" -colors 16 -type Palette -compress RLE "$a/palette-rle.tga"
perl - "$a" <<'PERL'
use strict;
use warnings;
my $dir = shift;
my ($w, $h) = (12, 8);
sub header {
  my ($idLength, $mapType, $type, $mapFirst, $mapLength, $mapBits, $bits, $descriptor) = @_;
  return pack('CCCvvCvvvvCC', $idLength, $mapType, $type, $mapFirst, $mapLength, $mapBits, 0, 0,
              $w, $h, $bits, $descriptor);
}
sub save { my ($name, $data) = @_; open(my $f, '>:raw', "$dir/$name") or die; print $f $data; close $f; }
# 16-bit, top-left origin, with an image ID and the 2.0 footer.
my $pixels = '';
for my $y (0 .. $h - 1) { for my $x (0 .. $w - 1) { $pixels .= pack('v', ($x * 2) | (($y * 4) << 5) | 0x8000); } }
my $id = 'seed';
my $body = header(length $id, 0, 2, 0, 0, 0, 16, 0x21) . $id . $pixels;
save('rgb16-top.tga', $body . pack('VV', 0, 0) . "TRUEVISION-XFILE.\0");
# Colour-mapped, RLE, with a 24-bit map that starts at index 4.
my $map = join('', map { pack('CCC', $_ * 30, 255 - $_ * 30, 128) } 0 .. 7);
my $rle = '';
for my $y (0 .. $h - 1) { $rle .= pack('CC', 0x80 | 5, 4 + ($y % 8)) . pack('C', 0x05) . pack('C6', map { 4 + ($_ % 8) } 0 .. 5); }
save('palette-rle-offset.tga', header(0, 1, 9, 4, 8, 24, 8, 0x20) . $map . $rle);
# 15-bit colour map, uncompressed indices.
my $map15 = join('', map { pack('v', $_ * 0x0421) } 0 .. 15);
save('palette15.tga', header(0, 1, 1, 0, 16, 15, 8, 0) . $map15 . pack('C*', map { $_ % 16 } 0 .. $w * $h - 1));
PERL

# PCX: 24-bit planes, 8-bit palette, and the planar layouts of old adapters
# that ImageMagick does not write.
p="$OUT/pcx"
c "$TMP/rgb.png" "$p/rgb.pcx"
c "$TMP/rgb.png" -colors 200 -type Palette "$p/palette8.pcx"
c "$TMP/rgb.png" -colors 16 -type Palette "$p/palette4.pcx"
perl - "$p" <<'PERL'
use strict;
use warnings;
my $dir = shift;
my ($w, $h) = (20, 6);
sub save { my ($name, $data) = @_; open(my $f, '>:raw', "$dir/$name") or die; print $f $data; close $f; }
sub header {
  my ($bits, $planes, $bytesPerLine, $palette16) = @_;
  return pack('CCCC v4 v2', 10, 5, 1, $bits, 0, 0, $w - 1, $h - 1, 72, 72) . $palette16 .
         pack('CCvvvv', 0, $planes, $bytesPerLine, 1, 0, 0) . ("\0" x 54);
}
# Run-length coding of one scan line: runs of a byte, literal bytes below 0xC0.
sub rle {
  my @bytes = unpack('C*', shift);
  my $out = '';
  while (@bytes) {
    my $value = shift @bytes;
    my $run = 1;
    while (@bytes && $bytes[0] == $value && $run < 63) { shift @bytes; ++$run; }
    $out .= ($run > 1 || $value >= 0xC0) ? pack('CC', 0xC0 | $run, $value) : pack('C', $value);
  }
  return $out;
}
my $ega = join('', map { pack('CCC', ($_ & 4) ? 170 : 0, ($_ & 2) ? 170 : 0, ($_ & 1) ? 170 : 0) } 0 .. 15);
my $bytesPerLine = 4;    # 20 pixels at one bit, rounded up to an even count
# Monochrome: one plane of one bit.
my $mono = '';
for my $y (0 .. $h - 1) { $mono .= rle(pack('C4', 0xF0 >> $y, 0x0F, $y * 40, 0)); }
save('mono.pcx', header(1, 1, $bytesPerLine, $ega) . $mono);
# 16 colours in four planes of one bit.
my $planar = '';
for my $y (0 .. $h - 1) { for my $plane (0 .. 3) { $planar .= rle(pack('C4', 0x55 << ($plane & 1), $y * 30, 0xFF, 0)); } }
save('ega-planes.pcx', header(1, 4, $bytesPerLine, $ega) . $planar);
# 4 colours, two bits in one plane, as CGA modes stored them.
my $cga = '';
for my $y (0 .. $h - 1) { $cga .= rle(pack('C6', 0x1B, 0xE4, $y * 17, 0x00, 0xFF, 0)); }
save('cga-2bit.pcx', header(2, 1, 6, $ega) . $cga);
# 8-bit grey with its 256-entry palette behind a 12 marker.
my $grey = '';
for my $y (0 .. $h - 1) { $grey .= rle(pack('C*', map { ($_ * 12 + $y * 8) & 0xFF } 0 .. $w - 1)); }
save('gray8.pcx', header(8, 1, $w, "\0" x 48) . $grey . pack('C', 12) . join('', map { pack('CCC', $_, $_, $_) } 0 .. 255));
PERL

# JPEG 2000: container and bare code stream, lossless and lossy, tiles,
# layers, precincts, progression orders, markers.
j="$OUT/jpeg2000"
c "$TMP/rgb.png" "$TMP/rgb.ppm"
c "$TMP/gray.png" "$TMP/gray.pgm"
c "$TMP/rgb.png" -depth 16 "$TMP/rgb16.ppm"
# Small pictures take at most 3 resolution levels.
opj() { opj_compress -n 3 "$@" >/dev/null; }
opj -i "$TMP/rgb.ppm" -o "$j/lossless.jp2"
opj -i "$TMP/rgb.ppm" -o "$j/lossless.j2k"
opj -i "$TMP/rgb.ppm" -o "$j/lossy.jp2" -I -r 20,10
opj -i "$TMP/rgb.ppm" -o "$j/tiles.j2k" -t 16,16
opj -i "$TMP/rgb.ppm" -o "$j/precincts.jp2" -c '[16,16],[16,16]' -b 8,8 -p RPCL
opj -i "$TMP/rgb.ppm" -o "$j/markers.j2k" -SOP -EPH -M 63 -p CPRL
opj -i "$TMP/gray.pgm" -o "$j/gray.jp2"
opj -i "$TMP/rgb16.ppm" -o "$j/rgb16.jp2" -r 5
opj -i "$TMP/rgba.png" -o "$j/rgba.jp2"

# Metafiles: nothing on Debian writes them, so perl lays out the records a
# drawing program produces most: state, objects, shapes, text and bitmaps.
perl - "$OUT/emf" "$OUT/wmf" <<'PERL'
use strict;
use warnings;
my ($emfDir, $wmfDir) = @ARGV;
sub save { my ($path, $data) = @_; open(my $f, '>:raw', $path) or die; print $f $data; close $f; }
sub utf16 { my $s = shift; return join('', map { pack('v', ord $_) } split //, $s); }
# A 4x3 24-bit bottom-up DIB.
sub dib {
  my $info = pack('VllvvVVllVV', 40, 4, 3, 1, 24, 0, 36, 2835, 2835, 0, 0);
  my $bits = '';
  for my $y (0 .. 2) { for my $x (0 .. 3) { $bits .= pack('CCC', $x * 60, $y * 100, 200); } }
  return ($info, $bits);
}

# EMF
sub emr { my ($type, $params) = @_; return pack('VV', $type, 8 + length $params) . $params; }
sub emf {
  my ($bounds, @records) = @_;
  my $body = join('', @records, emr(14, pack('VVV', 0, 16, 20)));
  my $count = @records + 2;
  my $headerSize = 88;
  my $header = emr(1, pack('l4 l4 V V V V v v V V V l2 l2', @$bounds, 0, 0, 2000, 1500, 0x464D4520,
                           0x10000, $headerSize + length $body, $count, 8, 0, 0, 0, 0, 1024, 768, 320, 240));
  return $header . $body;
}
my ($info, $bits) = dib();
my $stretch = emr(81, pack('l4 l6 V4 V V l2', 0, 0, 63, 47, 10, 10, 0, 0, 4, 3, 80, 40, 120, 36,
                           0, 0x00CC0020, 40, 30) . $info . $bits);
my $font = emr(82, pack('V l5 C8', 3, -12, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0) . utf16('DejaVu Sans') . ("\0" x (64 - 22)));
my $text = 'Hi!';
my $textRecord = emr(84, pack('l4 V f f', 0, 0, 60, 20, 1, 1, 1) .
                          pack('l2 V V V l4 V', 5, 5, length $text, 76, 0, 0, 0, 60, 20, 76 + 8) .
                          utf16($text) . "\0\0" . pack('l3', 8, 8, 8));
save("$emfDir/shapes.emf", emf([0, 0, 63, 47],
  emr(17, pack('V', 1)),                       # SETMAPMODE text
  emr(18, pack('V', 1)),                       # SETBKMODE transparent
  emr(19, pack('V', 2)),                       # SETPOLYFILLMODE winding
  emr(38, pack('V V l2 V', 1, 0, 2, 0, 0x000000FF)),
  emr(39, pack('V V V V', 2, 0, 0x0000FF00, 0)),
  emr(37, pack('V', 1)), emr(37, pack('V', 2)),
  emr(43, pack('l4', 2, 2, 30, 20)),           # RECTANGLE
  emr(42, pack('l4', 32, 2, 60, 30)),          # ELLIPSE
  emr(44, pack('l4 l2', 4, 24, 28, 44, 6, 6)), # ROUNDRECT
  emr(27, pack('l2', 0, 47)), emr(54, pack('l2', 63, 0)),
  emr(86, pack('l4 V', 0, 0, 63, 47, 3) . pack('s6', 40, 40, 60, 44, 50, 30)),
  emr(87, pack('l4 V', 0, 0, 63, 47, 4) . pack('s8', 1, 1, 10, 40, 20, 5, 30, 40)),
  emr(85, pack('l4 V', 0, 0, 63, 47, 4) . pack('s8', 0, 0, 20, 40, 40, -10, 63, 30)),
  emr(91, pack('l4 V V', 0, 0, 63, 47, 2, 6) . pack('V2', 3, 3) . pack('s12', 1, 1, 8, 1, 4, 8, 50, 1, 60, 1, 55, 9)),
  emr(40, pack('V', 1)),
  emr(37, pack('V', 0x80000007)),              # stock black pen
  $font, emr(37, pack('V', 3)),
  emr(24, pack('V', 0x00800000)),              # SETTEXTCOLOR
  $textRecord));
save("$emfDir/transforms.emf", emf([0, 0, 99, 79],
  emr(33, ''),                                  # SAVEDC
  emr(9, pack('l2', 200, 160)), emr(10, pack('l2', 0, 0)),
  emr(11, pack('l2', 100, 80)), emr(12, pack('l2', 0, 0)),
  emr(17, pack('V', 8)),                       # SETMAPMODE anisotropic
  emr(30, pack('l4', 10, 10, 180, 150)),       # INTERSECTCLIPRECT
  emr(35, pack('f6', 1, 0.2, -0.2, 1, 10, 5)), # SETWORLDTRANSFORM
  emr(39, pack('V V V V', 1, 2, 0x00FF8000, 3)),
  emr(37, pack('V', 1)),
  emr(59, ''), emr(27, pack('l2', 20, 20)), emr(54, pack('l2', 150, 40)), emr(54, pack('l2', 60, 140)),
  emr(61, ''), emr(60, ''),                    # CLOSEFIGURE, ENDPATH
  emr(62, pack('l4', 0, 0, 199, 159)),         # FILLPATH
  emr(36, pack('f6 V', 1, 0, 0, 1, 0, 0, 1)),  # MODIFYWORLDTRANSFORM identity
  emr(34, pack('l', -1)),                      # RESTOREDC
  $stretch));
save("$emfDir/bitmap.emf", emf([0, 0, 63, 47], $stretch));

# WMF
sub mr {
  my ($function, @words) = @_;
  my $params = join('', map { pack('v', $_ & 0xFFFF) } @words);
  return pack('Vv', 3 + @words, $function) . $params;
}
sub mrRaw { my ($function, $bytes) = @_; $bytes .= "\0" if length($bytes) % 2; return pack('Vv', 3 + length($bytes) / 2, $function) . $bytes; }
sub wmf {
  my ($placeable, $objects, @records) = @_;
  my $body = join('', @records, mr(0));
  my $max = 3;
  my $offset = 0;
  while ($offset < length $body) {
    my $size = unpack('V', substr($body, $offset, 4));
    $max = $size if $size > $max;
    $offset += 2 * $size;
  }
  my $header = pack('vvvVvVv', 1, 9, 0x0300, 9 + length($body) / 2, $objects, $max, 0);
  return $header . $body unless $placeable;
  my @words = unpack('v10', pack('Vv s4 v V', 0x9AC6CDD7, 0, 0, 0, 640, 480, 1440, 0));
  my $checksum = 0;
  $checksum ^= $_ for @words;
  return pack('Vv s4 v V v', 0x9AC6CDD7, 0, 0, 0, 640, 480, 1440, 0, $checksum) . $header . $body;
}
sub colour { my $rgb = shift; return ($rgb & 0xFFFF, $rgb >> 16); }
my $dibBytes = $info . $bits;
my $font16 = mrRaw(0x02FB, pack('s5 C8', -14, 0, 0, 0, 700, 1, 0, 0, 0, 0, 0, 0, 0) . "DejaVu Sans\0");
save("$wmfDir/shapes.wmf", wmf(1, 4,
  mr(0x020B, 0, 0), mr(0x020C, 480, 640),     # SETWINDOWORG, SETWINDOWEXT
  mr(0x0103, 8),                              # SETMAPMODE anisotropic
  mr(0x0102, 1), mr(0x0106, 1),               # SETBKMODE, SETPOLYFILLMODE
  mr(0x02FA, 0, 3, 0, colour(0x000000FF)),    # CREATEPENINDIRECT
  mr(0x02FC, 0, colour(0x0000C000), 0),       # CREATEBRUSHINDIRECT
  mr(0x012D, 0), mr(0x012D, 1),
  mr(0x041B, 200, 300, 20, 20),               # RECTANGLE bottom right top left
  mr(0x0418, 460, 620, 240, 320),             # ELLIPSE
  mr(0x061C, 30, 30, 440, 280, 260, 40),      # ROUNDRECT
  mr(0x0214, 0, 0), mr(0x0213, 479, 639),     # MOVETO, LINETO (y, x)
  mr(0x0324, 3, 400, 20, 620, 200, 500, 220), # POLYGON
  mr(0x0325, 4, 10, 470, 100, 300, 200, 470, 300, 300),
  mr(0x0538, 2, 3, 3, 20, 20, 60, 20, 40, 60, 100, 20, 140, 20, 120, 60),
  mr(0x01F0, 0),                              # DELETEOBJECT
  $font16, mr(0x012D, 0),
  mr(0x0209, colour(0x00800080)),             # SETTEXTCOLOR
  mrRaw(0x0521, pack('v', 5) . "Hello\0" . pack('s2', 100, 40)), # TEXTOUT
  mrRaw(0x0a32, pack('s2 v v', 150, 60, 3, 0) . "abc\0" . pack('s3', 20, 20, 20)), # EXTTEXTOUT
  mr(0x001E),                                 # SAVEDC
  mr(0x0416, 300, 600, 250, 350),             # INTERSECTCLIPRECT bottom right top left
  mrRaw(0x0f43, pack('V v s8', 0x00CC0020, 0, 3, 4, 0, 0, 200, 250, 260, 360) . $dibBytes), # STRETCHDIB
  mr(0x0127, -1)));                           # RESTOREDC
save("$wmfDir/bitmap.wmf", wmf(1, 0,
  mr(0x020B, 0, 0), mr(0x020C, 48, 64),
  mrRaw(0x0b41, pack('V s8', 0x00CC0020, 3, 4, 0, 0, 48, 64, 0, 0) . $dibBytes))); # DIBSTRETCHBLT
save("$wmfDir/no-placeable.wmf", wmf(0, 1,
  mr(0x020B, 0, 0), mr(0x020C, 100, 100),
  mr(0x02FC, 0, colour(0x00FF0000), 0), mr(0x012D, 0),
  mr(0x041B, 90, 90, 10, 10)));
PERL

for family in qt gif tiff targa pcx jpeg2000 emf wmf; do
  printf '%-9s %3d seeds\n' "$family" "$(find "$OUT/$family" -type f | wc -l)"
done
