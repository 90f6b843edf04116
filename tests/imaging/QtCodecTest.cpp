/*
 * Checks ImageIO's handling of the formats Qt decodes and encodes (JPEG, PNG, BMP and its
 * run-length variants, PNM, icons and cursors): reading files made by third-party tools or built
 * byte by byte, probing headers, scaled and EXIF-oriented JPEG reads, truncated, corrupt and
 * oversized files, and writing. Files are made in the sandbox's work folder by Work, WriteFile and
 * the byte helpers, or by ImageMagick, cjpeg and netpbm through RunProgram and Shell. Results are
 * compared with TestPattern pictures or with ImageMagick's own decode, using the fixtures'
 * channel-difference measures.
 */
#include "imaging/ImageIO.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTransform>

#include <gtest/gtest.h>

using namespace ImageFixtures;

namespace {

// The exact warning a read of a cut-off file must give when part of the picture was decoded.
const QString kIncomplete = QStringLiteral("The file is incomplete; only part of the picture could be read.");

QString Work(const QString &name) { return Sandbox::Current()->Work() + QLatin1Char('/') + name; }

// Returns an empty array when the file cannot be opened, so a missing tool output shows up as a
// failed comparison rather than a crash.
QByteArray ContentsOf(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool WriteFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs a third-party tool; "%1" in an argument stands for the work folder.
bool RunProgram(const QString &program, QStringList arguments) {
  // The argument list is taken by value, so replacing %1 here leaves the caller's list unchanged.
  for (QString &argument : arguments)
    argument.replace(QLatin1String("%1"), Sandbox::Current()->Work());
  QString output;
  if (RunTool(program, arguments, &output))
    return true;
  // A failed run is recorded as a non-fatal failure with the full command and its output; the
  // caller still gets false and decides whether to stop.
  ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                << output.toStdString();
  return false;
}

// Runs a command line through sh, so pipes and redirections in it work; %1 in the command is also
// replaced by the work folder through RunProgram.
bool Shell(const QString &command) {
  return RunProgram(QStringLiteral("sh"), {QStringLiteral("-c"), command});
}

// Sources for the tools, written with Qt's own writers.
QString SavedSource(const QImage &image, const QString &name) {
  // Qt picks the format from the extension, so the same picture can be saved as PNG or PPM for
  // tools that need one or the other.
  const QString path = Work(name);
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  return path;
}

QImage FlatGray(int width, int height, int level) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(level, level, level));
  return image;
}

// A dpi of 0 is used below for a page with no resolution to store.
ImagePage PageOf(const QImage &image, int dpi = 0) {
  ImagePage page;
  page.image = image;
  page.params.dpiX = dpi;
  page.params.dpiY = dpi;
  return page;
}

// Compares colour where alpha lets it show, as icons are premultiplied.
int PremultipliedDifference(const QImage &a, const QImage &b) {
  // Premultiplying scales each colour by its alpha, so colour under fully transparent pixels
  // becomes zero in both images and cannot count as a difference.
  return MaxChannelDifference(a.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                              b.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

QByteArray Le16(quint16 value) {
  QByteArray bytes(2, '\0');
  bytes[0] = char(value & 0xFF);
  bytes[1] = char(value >> 8);
  return bytes;
}
QByteArray Le32(quint32 value) { return Le16(quint16(value & 0xFFFF)) + Le16(quint16(value >> 16)); }
QByteArray Be16(quint16 value) {
  QByteArray bytes(2, '\0');
  bytes[0] = char(value >> 8);
  bytes[1] = char(value & 0xFF);
  return bytes;
}
QByteArray Be32(quint32 value) { return Be16(quint16(value >> 16)) + Be16(quint16(value & 0xFFFF)); }

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320, starting from all ones and inverting at
// the end, as PNG chunks need. The term 0u - (crc & 1) is all ones when the low bit is set and
// zero otherwise, so the polynomial is applied without a branch.
quint32 Crc32(const QByteArray &bytes) {
  quint32 crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= uchar(c);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

// A PNG chunk: the length counts only the body, while the CRC covers the type and body together.
QByteArray PngChunk(const QByteArray &type, const QByteArray &body) {
  return Be32(quint32(body.size())) + type + body + Be32(Crc32(type + body));
}

// One 12-byte TIFF directory entry with a count of 1. A type 3 (16-bit) value sits in the first
// two bytes of the 4-byte value field, followed by two zero bytes; any other type fills the field
// with 32 bits, which for rationals is an offset to the value.
QByteArray TiffEntry(quint16 tag, quint16 type, quint32 value) {
  return Le16(tag) + Le16(type) + Le32(1) + (type == 3 ? Le16(quint16(value)) + Le16(0) : Le32(value));
}

// An Exif APP1 segment: orientation and a resolution of 180 per inch in
// IFD0, and the thumbnail in IFD1.
QByteArray ExifSegment(int orientation, const QByteArray &thumbnail) {
  // Offsets count from the start of the TIFF header. IFD0 follows the 8-byte header and takes 2 +
  // 4 * 12 + 4 = 54 bytes, so the two resolution rationals start at 62. IFD1 starts 16 bytes
  // later, at 78, and the thumbnail follows its 2 + 2 * 12 + 4 = 30 bytes, at 108.
  constexpr int kIfd0 = 8;
  constexpr int kRationals = kIfd0 + 2 + 4 * 12 + 4;
  constexpr int kIfd1 = kRationals + 16;
  constexpr int kThumbnail = kIfd1 + 2 + 2 * 12 + 4;
  // A little-endian TIFF header pointing at IFD0.
  QByteArray tiff = QByteArray("II*\0", 4) + Le32(kIfd0);
  // IFD0: orientation, X and Y resolution (both pointing into the rationals written next),
  // resolution unit 2 for inches, then the offset of IFD1.
  tiff += Le16(4) + TiffEntry(0x0112, 3, quint32(orientation)) + TiffEntry(0x011A, 5, kRationals) +
          TiffEntry(0x011B, 5, kRationals + 8) + TiffEntry(0x0128, 3, 2) + Le32(kIfd1);
  tiff += Le32(180) + Le32(1) + Le32(180) + Le32(1);
  // IFD1 holds the thumbnail's offset and byte length and ends the directory chain with a next
  // offset of 0.
  tiff +=
      Le16(2) + TiffEntry(0x0201, 4, kThumbnail) + TiffEntry(0x0202, 4, quint32(thumbnail.size())) + Le32(0);
  tiff += thumbnail;
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  // The APP1 length counts its own two bytes and the payload but not the marker; the whole payload
  // must stay under 65534 bytes to fit.
  return QByteArray("\xFF\xE1") + Be16(quint16(payload.size() + 2)) + payload;
}

// A JPEG written by cjpeg from the picture.
QString CjpegFile(const QImage &image, const QString &name, int quality = 90) {
  // cjpeg reads PPM, so the picture is first saved next to the target under the JPEG's name plus
  // ".ppm".
  const QString source = SavedSource(image, name + QStringLiteral(".ppm"));
  const QString target = Work(name);
  // The path is returned even when cjpeg fails; RunProgram has already recorded that failure.
  RunProgram(QStringLiteral("cjpeg"), {QStringLiteral("-quality"), QString::number(quality),
                                       QStringLiteral("-outfile"), target, source});
  return target;
}

// The picture as ImageMagick decodes it, for files whose pixels the tool
// chose (palettes, thresholds, grey levels).
QImage DecodedByImageMagick(const QString &path) {
  // The reference is written beside the file under its name plus ".reference.png"; if convert
  // fails, the QImage loaded from it is null.
  const QString reference = path + QStringLiteral(".reference.png");
  RunProgram(QStringLiteral("convert"), {path, reference});
  return QImage(reference);
}

// The marker of a JPEG's frame header (0xC0 baseline, 0xC2 progressive).
int FrameMarker(const QByteArray &jpeg) {
  // Walks the segments after the 2-byte start marker, reading each 16-bit big-endian length (which
  // counts itself) to jump to the next marker. A JFIF header with length 16 at offset 2 moves the
  // walk to offset 20. 0 means no frame header was met before fewer than four bytes remain.
  for (qsizetype pos = 2; pos + 4 <= jpeg.size();) {
    const int marker = uchar(jpeg[pos + 1]);
    // 0xC0 to 0xCF are frame headers except 0xC4, 0xC8 and 0xCC, which are not, so they are
    // skipped like any other segment.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return marker;
    pos += 2 + (uchar(jpeg[pos + 2]) << 8 | uchar(jpeg[pos + 3]));
  }
  return 0;
}

// ------------------------------------------------------------------------

TEST(QtCodecRead, EveryExtensionDecodesThirdPartyFiles) {
  // Every case is compared with one of these two 64 x 48 patterns, or with ImageMagick's own
  // decode of the file.
  const QImage opaque = TestPattern(64, 48);
  const QImage alpha = TestPattern(64, 48, true);
  SavedSource(opaque, QStringLiteral("opaque.png"));
  SavedSource(alpha, QStringLiteral("alpha.png"));
  // The PPM copy feeds cjpeg and the netpbm tools, which do not read PNG.
  SavedSource(opaque, QStringLiteral("opaque.ppm"));
  // A cursor from an icon: ImageMagick labels the cursors it writes as icons.
  ASSERT_TRUE(RunProgram(QStringLiteral("convert"),
                         {QStringLiteral("%1/opaque.png"), QStringLiteral("ICO:%1/icon.ico")}));
  QByteArray cursor = ContentsOf(Work(QStringLiteral("icon.ico")));
  // The directory's type field becomes 2, a cursor. The directory entry's two 16-bit fields at
  // offsets 10 and 12 then take the hot spot, 5 and 7.
  cursor[2] = 2;
  cursor.replace(10, 4, Le16(5) + Le16(7)); // hot spot
  ASSERT_TRUE(WriteFile(Work(QStringLiteral("cursor.cur")), cursor));

  // How a case's pixels are judged. Pattern: exactly equal to the opaque pattern. AlphaPattern:
  // within 1 of the alpha pattern once both are premultiplied. Lossy: a mean difference under 8
  // for JPEG compression. Tool: within 1 of ImageMagick's decode, for pixels the tool itself
  // chose.
  enum Reference { Pattern, AlphaPattern, Lossy, Tool };
  struct Case {
    const char *file;
    const char *command; // "" when the file is made above
    Reference reference;
    int bitsPerPixel;
  };
  const Case cases[] = {
      {"a.jpeg", "convert %1/opaque.png -quality 95 JPEG:%1/a.jpeg", Lossy, 24},
      {"a.jpg", "cjpeg -quality 95 -outfile %1/a.jpg %1/opaque.ppm", Lossy, 24},
      {"a.jpe", "convert %1/opaque.png -quality 95 JPEG:%1/a.jpe", Lossy, 24},
      {"gray.jpg", "cjpeg -grayscale -outfile %1/gray.jpg %1/opaque.ppm", Tool, 8},
      {"cursor.cur", "", Pattern, 32},
      {"a.ico", "convert %1/alpha.png ICO:%1/a.ico", AlphaPattern, 32},
      {"a.bmp", "convert %1/opaque.png BMP3:%1/a.bmp", Pattern, 24},
      {"a.dib", "convert %1/alpha.png BMP:%1/a.dib", AlphaPattern, 32},
      {"a.rle", "convert %1/opaque.png -type palette -compress RLE BMP3:%1/a.rle", Tool, 8},
      {"a.png", "convert %1/alpha.png -depth 16 PNG64:%1/a.png", AlphaPattern, 64},
      {"palette.png", "convert %1/opaque.png -type palette PNG8:%1/palette.png", Tool, 8},
      {"a.pxm", "convert %1/opaque.png PPM:%1/a.pxm", Pattern, 24},
      {"p6-16.ppm", "convert %1/opaque.png -depth 16 PPM:%1/p6-16.ppm", Pattern, 48},
      {"p3.ppm", "pnmtoplainpnm %1/opaque.ppm > %1/p3.ppm", Pattern, 24},
      {"p5.pgm", "convert %1/opaque.png -colorspace Gray PGM:%1/p5.pgm", Tool, 8},
      {"p2.pgm", "ppmtopgm %1/opaque.ppm | pnmtoplainpnm > %1/p2.pgm", Tool, 8},
      {"p4.pbm", "convert %1/opaque.png -monochrome PBM:%1/p4.pbm", Tool, 1},
      {"p1.pbm", "ppmtopgm %1/opaque.ppm | pgmtopbm | pnmtoplainpnm > %1/p1.pbm", Tool, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = Work(QString::fromLatin1(c.file));
    // An empty command means the file (the cursor) already exists.
    if (*c.command) {
      ASSERT_TRUE(
          Shell(QString::fromLatin1(c.command).replace(QLatin1String("%1"), Sandbox::Current()->Work())));
    }
    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(result.warning.isEmpty()) << result.warning.toStdString();
    ASSERT_EQ(result.pages.size(), 1);
    const ImagePage &page = result.pages.first();
    EXPECT_EQ(page.params.originalSize, QSize(64, 48));
    EXPECT_EQ(page.params.bitsPerPixel, c.bitsPerPixel);
    switch (c.reference) {
    case Pattern:
      EXPECT_EQ(MaxChannelDifference(page.image, opaque), 0);
      break;
    case AlphaPattern:
      EXPECT_TRUE(page.params.hasAlpha);
      EXPECT_LE(PremultipliedDifference(page.image, alpha), 1);
      break;
    case Lossy: // the blue checks are hard on chroma subsampling
      EXPECT_LT(MeanChannelDifference(page.image, opaque), 8.0);
      break;
    case Tool:
      EXPECT_LE(MaxChannelDifference(page.image, DecodedByImageMagick(path)), 1);
      break;
    }
  }
}

// Run-length bitmaps with every code: runs, literal runs of odd length,
// end of line, a delta that skips pixels, end of bitmap. ImageMagick writes
// 8-bit ones only, so the 4-bit one is made here.
TEST(QtCodecRead, RunLengthBitmaps) {
  // A 4-bit run-length bitmap is built by hand: a 40-byte info header for 5 x 3 pixels at 4 bits
  // with compression 2, a 16-entry palette and the data below. A positive height makes the rows
  // bottom-up, so the first encoded row is the picture's bottom row.
  const QByteArray rle4Data = QByteArray::fromHex("0512"     // row 0: 1 2 1 2 1
                                                  "0000"     // end of line
                                                  "00033450" // row 1: 3 4 5 (literal, odd length)
                                                  "0266"     //        6 6
                                                  "0000"     // end of line
                                                  "00020200" // row 2: skip 2 pixels
                                                  "0377"     //        7 7 7
                                                  "0001");   // end of bitmap
  QByteArray palette;
  for (int i = 0; i < 16; ++i)
    palette += Le16(quint16(i * 16 | (255 - i * 16) << 8)) + Le16(quint16(i * 7));
  const QByteArray info = Le32(40) + Le32(5) + Le32(3) + Le16(1) + Le16(4) + Le32(2) +
                          Le32(quint32(rle4Data.size())) + Le32(0) + Le32(0) + Le32(16) + Le32(0);
  // 14-byte file header, 40-byte info header and 16 palette entries of 4 bytes.
  const int offset = 14 + 40 + 64;
  const QByteArray rle4 =
      "BM" + Le32(quint32(offset + rle4Data.size())) + Le32(0) + Le32(offset) + info + palette + rle4Data;
  ASSERT_TRUE(WriteFile(Work(QStringLiteral("four.rle")), rle4));

  auto color = [](int index) { return qRgb(index * 7, 255 - index * 16, index * 16); };
  // Row 2 of the data lands at the top; its delta skips two pixels, which come out in colour 0,
  // before the run of 7s.
  const int expected[3][5] = {{0, 0, 7, 7, 7}, {3, 4, 5, 6, 6}, {1, 2, 1, 2, 1}}; // top row first
  const ReadResult result = ImageIO::Read(Work(QStringLiteral("four.rle")));
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  EXPECT_TRUE(result.warning.isEmpty());
  EXPECT_EQ(result.pages.first().params.bitsPerPixel, 4);
  const QImage image = result.pages.first().image;
  ASSERT_EQ(image.size(), QSize(5, 3));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(image.pixel(x, y), color(expected[y][x])) << x << "," << y;
  }

  // Cut after the first row: what arrived, the rest in colour 0.
  ASSERT_TRUE(WriteFile(Work(QStringLiteral("cut.rle")), rle4.left(offset + 4)));
  const ReadResult cut = ImageIO::Read(Work(QStringLiteral("cut.rle")));
  ASSERT_TRUE(cut.Ok()) << cut.error.toStdString();
  EXPECT_EQ(cut.warning, kIncomplete);
  EXPECT_EQ(cut.pages.first().image.pixel(0, 2), color(1));
  EXPECT_EQ(cut.pages.first().image.pixel(0, 0), color(0));
}

TEST(QtCodecRead, IconPagesAndTheBestImage) {
  // ImageMagick resizes this 256 x 256 source into all three icon sizes requested below.
  SavedSource(TestPattern(256, 256, true), QStringLiteral("big.png"));
  // ImageMagick stores the 256-pixel image as PNG, the others as bitmaps.
  ASSERT_TRUE(RunProgram(QStringLiteral("convert"),
                         {QStringLiteral("%1/big.png"), QStringLiteral("-define"),
                          QStringLiteral("icon:auto-resize=16,256,32"), QStringLiteral("ICO:%1/multi.ico")}));
  const QString path = Work(QStringLiteral("multi.ico"));

  const ProbeResult probe = ImageIO::Probe(path);
  ASSERT_TRUE(probe.Ok()) << probe.error.toStdString();
  // The probe counts all three images and reports the largest size.
  EXPECT_EQ(probe.pageCount, 3);
  EXPECT_EQ(probe.size, QSize(256, 256));

  const ReadResult first = ImageIO::Read(path);
  ASSERT_TRUE(first.Ok()) << first.error.toStdString();
  ASSERT_EQ(first.pages.size(), 1);
  // A default read returns one page, the largest image, which sits at index 1 between the 16- and
  // 32-pixel ones.
  EXPECT_EQ(first.pages.first().image.size(), QSize(256, 256));
  EXPECT_EQ(first.pages.first().params.pageIndex, 1);
  EXPECT_EQ(first.pages.first().params.pageCount, 3);

  ReadRequest all;
  all.pages = ReadRequest::AllPages;
  const ReadResult pages = ImageIO::Read(path, all);
  ASSERT_TRUE(pages.Ok()) << pages.error.toStdString();
  // All pages come back in file order, each with its own index.
  ASSERT_EQ(pages.pages.size(), 3);
  const QSize sizes[] = {QSize(16, 16), QSize(256, 256), QSize(32, 32)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages.pages[i].image.size(), sizes[i]);
    EXPECT_EQ(pages.pages[i].params.pageIndex, i);
  }
  EXPECT_LE(PremultipliedDifference(pages.pages[1].image, TestPattern(256, 256, true)), 1);

  ReadRequest one;
  one.pages = ReadRequest::OnePage;
  one.pageIndex = 2;
  const ReadResult third = ImageIO::Read(path, one);
  ASSERT_TRUE(third.Ok()) << third.error.toStdString();
  EXPECT_EQ(third.pages.first().image.size(), QSize(32, 32));
  // Index 3 is past the last of the three images, so the read must fail with a message.
  one.pageIndex = 3;
  const ReadResult missing = ImageIO::Read(path, one);
  EXPECT_FALSE(missing.Ok());
  EXPECT_FALSE(missing.error.isEmpty());
}

TEST(QtCodecRead, JpegQualityFromTheQuantisationTables) {
  const QImage image = TestPattern(64, 48);
  // A low and a high quality, each of which must be read back exactly from the tables cjpeg wrote.
  for (const int quality : {35, 90}) {
    SCOPED_TRACE(quality);
    const QString path = CjpegFile(image, QStringLiteral("q%1.jpg").arg(quality), quality);
    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_EQ(result.pages.first().params.jpegQuality, quality);
  }
}

TEST(QtCodecRead, ScaledJpegDecode) {
  const QString path = CjpegFile(TestPattern(1600, 1200), QStringLiteral("big.jpg"));
  // The full-size decode is the reference each scaled decode is compared with after smooth
  // scaling.
  const QImage full = ImageIO::Read(path).pages.value(0).image;
  ASSERT_EQ(full.size(), QSize(1600, 1200));
  struct Case {
    QSize wanted;
    QSize decoded;
  };
  // Each case lists a wanted size and the size the reader must decode to, always the full picture
  // divided by 8, 4, 2 or 1.
  const Case cases[] = {
      {QSize(150, 100), QSize(200, 150)},    // 1/8
      {QSize(300, 300), QSize(400, 300)},    // 1/4: 1/8 would be too small
      {QSize(500, 100), QSize(800, 600)},    // 1/2
      {QSize(1000, 700), QSize(1600, 1200)}, // nothing smaller covers it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wanted.width());
    ReadRequest request;
    request.scaledSize = c.wanted;
    const ReadResult result = ImageIO::Read(path, request);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    const ImagePage &page = result.pages.first();
    EXPECT_EQ(page.image.size(), c.decoded);
    // The page still reports the full size, whatever scale was decoded.
    EXPECT_EQ(page.params.originalSize, QSize(1600, 1200));
    const QImage expected = full.scaled(c.decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(MeanChannelDifference(page.image, expected), 8.0);
  }
}

TEST(QtCodecRead, ExifThumbnailAndOrientation) {
  const QString main = CjpegFile(TestPattern(1600, 1200), QStringLiteral("main.jpg"));
  QImage red(160, 120, QImage::Format_RGB32);
  red.fill(qRgb(255, 0, 0));
  // A red thumbnail of the picture's shape, 160 x 120, so a thumbnail read is easy to tell from
  // the patterned picture by its middle pixel.
  const QByteArray fitting = ContentsOf(CjpegFile(red, QStringLiteral("thumb.jpg")));
  // A 160 x 90 red thumbnail, a different shape from the 4:3 picture.
  const QByteArray letterboxed = ContentsOf(CjpegFile(red.copy(0, 0, 160, 90), QStringLiteral("wide.jpg")));
  QByteArray jpeg = ContentsOf(main);
  // Offset just past the APP0 segment: its marker starts at offset 2 and its length, at offsets 4
  // and 5, counts from offset 4.
  const int afterJfif = 4 + (uchar(jpeg[4]) << 8 | uchar(jpeg[5]));
  // Orientation 6: the stored picture is shown turned a quarter clockwise.
  ASSERT_TRUE(WriteFile(Work(QStringLiteral("exif.jpg")),
                        QByteArray(jpeg).insert(afterJfif, ExifSegment(6, fitting))));
  // This insert changes jpeg itself, so it comes after the copy made for exif.jpg.
  ASSERT_TRUE(
      WriteFile(Work(QStringLiteral("wide.jpg")), jpeg.insert(afterJfif, ExifSegment(6, letterboxed))));

  const ProbeResult probe = ImageIO::Probe(Work(QStringLiteral("exif.jpg")));
  // The probe reports the shown size: orientation 6 swaps the stored 1600 x 1200 to 1200 x 1600.
  EXPECT_EQ(probe.size, QSize(1200, 1600));

  const ReadResult full = ImageIO::Read(Work(QStringLiteral("exif.jpg")));
  ASSERT_TRUE(full.Ok()) << full.error.toStdString();
  EXPECT_EQ(full.pages.first().params.originalSize, QSize(1200, 1600));
  EXPECT_EQ(full.pages.first().params.dpiX, 180); // JFIF has no units; EXIF says
  const QImage upright = TestPattern(1600, 1200).transformed(QTransform().rotate(90));
  EXPECT_LT(MeanChannelDifference(full.pages.first().image, upright), 8.0);

  struct Case {
    const char *file;
    int wanted;
    QSize size;
    bool thumbnail;
  };
  // Both files show as 1200 x 1600. A thumbnail turned upright is 120 x 160, and a 1/8 DCT decode
  // is 150 x 200.
  const Case cases[] = {
      {"exif.jpg", 100, QSize(120, 160), true},
      {"exif.jpg", 160, QSize(120, 160), true},
      {"exif.jpg", 161, QSize(150, 200), false}, // too small: 1/8 DCT instead
      {"wide.jpg", 100, QSize(150, 200), false}, // not the picture's shape
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.wanted));
    ReadRequest request;
    request.scaledSize = QSize(c.wanted, c.wanted);
    const ReadResult result = ImageIO::Read(Work(QString::fromLatin1(c.file)), request);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    const ImagePage &page = result.pages.first();
    EXPECT_EQ(page.image.size(), c.size);
    EXPECT_EQ(page.params.originalSize, QSize(1200, 1600));
    const QRgb middle = page.image.pixel(c.size.width() / 2, c.size.height() / 2);
    // A red middle means the thumbnail was used; a thumbnail read must be red and a DCT read must
    // not.
    EXPECT_EQ(qRed(middle) > 240 && qGreen(middle) < 20, c.thumbnail);
    if (!c.thumbnail) {
      const QImage expected = upright.scaled(c.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      EXPECT_LT(MeanChannelDifference(page.image, expected), 8.0);
    }
  }
}

TEST(QtCodecRead, ProbeReadsHeadersOnly) {
  // Headers whose pixel data is missing: a decode would fail or warn.
  const QByteArray ihdr = Be32(300) + Be32(200) + QByteArray::fromHex("0806000000");
  struct Case {
    const char *file;
    QByteArray bytes;
    QSize size;
  };
  const Case cases[] = {
      {"a.png", QByteArray("\x89PNG\r\n\x1a\n") + PngChunk("IHDR", ihdr), QSize(300, 200)},
      {"a.bmp",
       "BM" + Le32(0) + Le32(0) + Le32(54) + Le32(40) + Le32(300) + Le32(quint32(-200)) + Le16(1) + Le16(24) +
           QByteArray(24, '\0'),
       QSize(300, 200)},
      {"a.pgm", "P5 # comment\n300\n200 65535\n", QSize(300, 200)},
      {"a.jpg",
       QByteArray::fromHex("FFD8FFC0000B08") + Be16(200) + Be16(300) + QByteArray::fromHex("01011100"),
       QSize(300, 200)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = Work(QString::fromLatin1(c.file));
    ASSERT_TRUE(WriteFile(path, c.bytes));
    const ProbeResult probe = ImageIO::Probe(path);
    ASSERT_TRUE(probe.Ok()) << probe.error.toStdString();
    EXPECT_EQ(probe.size, c.size);
    EXPECT_EQ(probe.pageCount, 1);
  }

  // A hundred 'x' bytes named .png must be refused, not probed by the extension alone.
  ASSERT_TRUE(WriteFile(Work(QStringLiteral("junk.png")), QByteArray(100, 'x')));
  EXPECT_FALSE(ImageIO::Probe(Work(QStringLiteral("junk.png"))).Ok());
}

TEST(QtCodecRead, ResolutionOnlyWhenTheFileHasOne) {
  // ImageMagick keeps a source's resolution, and Qt's PNGs always have one.
  SavedSource(TestPattern(16, 16), QStringLiteral("s.ppm"));
  struct Case {
    const char *file;
    const char *command;
    int dpi;
  };
  const Case cases[] = {
      {"none.jpg", "cjpeg -outfile %1/none.jpg %1/s.ppm", 0},
      {"inch.jpg", "convert %1/s.ppm -density 300 -units PixelsPerInch %1/inch.jpg", 300},
      {"cm.jpg", "convert %1/s.ppm -density 118.11 -units PixelsPerCentimeter %1/cm.jpg", 300},
      {"none.png", "convert %1/s.ppm %1/none.png", 0},
      {"inch.png", "convert %1/s.ppm -density 72 -units PixelsPerInch %1/inch.png", 72},
      {"none.bmp", "convert %1/s.ppm BMP3:%1/none.bmp", 0},
      {"inch.bmp", "convert %1/s.ppm -density 300 -units PixelsPerInch BMP3:%1/inch.bmp", 300},
      {"a.ppm", "cp %1/s.ppm %1/a.ppm", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(
        Shell(QString::fromLatin1(c.command).replace(QLatin1String("%1"), Sandbox::Current()->Work())));
    const ReadResult result = ImageIO::Read(Work(QString::fromLatin1(c.file)));
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_EQ(result.pages.first().params.dpiX, c.dpi);
    EXPECT_EQ(result.pages.first().params.dpiY, c.dpi);
  }

  // Our writer stores the page's resolution, and none for 0.
  for (const char *extension : {".jpg", ".png", ".bmp"}) {
    for (const int dpi : {0, 150}) {
      SCOPED_TRACE(std::string(extension) + " " + std::to_string(dpi));
      const QString path = Work(QStringLiteral("written") + QString::fromLatin1(extension));
      ASSERT_TRUE(ImageIO::Write(path, {PageOf(TestPattern(16, 16), dpi)}).Ok());
      const ReadResult result = ImageIO::Read(path);
      ASSERT_TRUE(result.Ok()) << result.error.toStdString();
      EXPECT_EQ(result.pages.first().params.dpiX, dpi);
    }
  }
}

// Every EXIF orientation turns the stored pixels as ImageMagick's
// -auto-orient does, in a full read, a scaled read and the probe.
TEST(QtCodecRead, JpegOrientationsAsImageMagickAutoOrients) {
  // Quality 95 keeps the decode close enough to compare with ImageMagick within 1 per channel.
  QByteArray jpeg = ContentsOf(CjpegFile(TestPattern(64, 48), QStringLiteral("stored.jpg"), 95));
  const int afterJfif = 4 + (uchar(jpeg[4]) << 8 | uchar(jpeg[5]));
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const QString path = Work(QStringLiteral("o%1.jpg").arg(orientation));
    // An EXIF segment with no thumbnail, so only the orientation differs between the eight files.
    ASSERT_TRUE(WriteFile(path, QByteArray(jpeg).insert(afterJfif, ExifSegment(orientation, {}))));
    const QString reference = path + QStringLiteral(".png");
    ASSERT_TRUE(RunProgram(QStringLiteral("convert"), {path, QStringLiteral("-auto-orient"), reference}));
    const QImage expected(reference);
    // Orientations 5 to 8 turn the picture a quarter, swapping width and height.
    const QSize shown = orientation >= 5 ? QSize(48, 64) : QSize(64, 48);
    ASSERT_EQ(expected.size(), shown);

    const ReadResult full = ImageIO::Read(path);
    ASSERT_TRUE(full.Ok()) << full.error.toStdString();
    EXPECT_EQ(full.pages.first().params.originalSize, shown);
    EXPECT_LE(MaxChannelDifference(full.pages.first().image, expected), 1);
    EXPECT_EQ(ImageIO::Probe(path).size, shown);

    ReadRequest request;
    // An 8 x 8 request must give the shown picture divided by 8, 8 x 6 or 6 x 8, turned like the
    // full read.
    request.scaledSize = QSize(8, 8);
    const QImage scaled = ImageIO::Read(path, request).pages.value(0).image;
    EXPECT_EQ(scaled.size(), shown / 8);
    EXPECT_LT(MeanChannelDifference(
                  scaled, expected.scaled(shown / 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
              24.0);
  }
}

// Adobe CMYK, progressive and ICC-tagged files, each against ImageMagick's
// own decode; the profile is kept as the picture's colour space, so that a
// conversion to another format carries it.
TEST(QtCodecRead, JpegColourModelsAndProfiles) {
  SavedSource(TestPattern(64, 48), QStringLiteral("s.png"));
  // Qt's Adobe RGB profile is written to the work folder so convert can embed it in the tagged
  // file.
  const QByteArray profile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
  ASSERT_FALSE(profile.isEmpty());
  ASSERT_TRUE(WriteFile(Work(QStringLiteral("adobe.icc")), profile));
  struct Case {
    const char *file;
    const char *command;
  };
  const Case cases[] = {
      {"cmyk.jpg", "convert %1/s.png -colorspace CMYK -quality 95 %1/cmyk.jpg"},
      {"progressive.jpg", "convert %1/s.png -interlace JPEG -quality 95 %1/progressive.jpg"},
      {"icc.jpg", "convert %1/s.png -quality 95 -profile %1/adobe.icc %1/icc.jpg"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(
        Shell(QString::fromLatin1(c.command).replace(QLatin1String("%1"), Sandbox::Current()->Work())));
    const QString path = Work(QString::fromLatin1(c.file));
    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    const QImage image = result.pages.first().image;
    // Every colour model, CMYK included, must decode to 32-bit RGB.
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_LE(MaxChannelDifference(image, DecodedByImageMagick(path)), 2);
    const bool tagged = QByteArray(c.file) == "icc.jpg";
    // Only the ICC-tagged file may carry a colour space; the others must have none.
    EXPECT_EQ(image.colorSpace().isValid(), tagged);
    if (tagged) {
      EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    }
  }
}

TEST(QtCodecRead, TruncatedFilesGiveTheirDecodedPart) {
  const QImage source = TestPattern(96, 64);
  SavedSource(source, QStringLiteral("s.png"));
  SavedSource(source, QStringLiteral("s.ppm"));
  struct Case {
    const char *file;
    const char *command;
    // Bottom-up BMPs lose their top rows when cut, so their top rows are not checked.
    int topRowsChecked; // rows (from the top) that must have arrived; 0 for bottom-up
    double tolerance;
  };
  const Case cases[] = {
      {"a.jpg", "cjpeg -quality 95 -outfile %1/a.jpg %1/s.ppm", 8, 8.0},
      {"a.png", "convert %1/s.png -define png:compression-level=0 %1/a.png", 8, 0.0},
      {"i.png", "convert %1/s.png -interlace PNG %1/i.png", 0, 0.0},
      {"a.bmp", "convert %1/s.png BMP3:%1/a.bmp", 0, 0.0},
      {"a.rle", "convert %1/s.png -type palette -compress RLE BMP3:%1/a.rle", 0, 0.0},
      {"a.ppm", "cp %1/s.ppm %1/a.ppm", 8, 0.0},
      {"p3.ppm", "pnmtoplainpnm %1/s.ppm > %1/p3.ppm", 8, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(
        Shell(QString::fromLatin1(c.command).replace(QLatin1String("%1"), Sandbox::Current()->Work())));
    const QString path = Work(QString::fromLatin1(c.file));
    // The copy keeps 60% of the file's bytes and its extension, so the reader still picks the same
    // format.
    const QString cut = TruncatedCopy(path, QFileInfo(path).size() * 6 / 10,
                                      path + QStringLiteral(".cut") + path.mid(path.lastIndexOf('.')));
    const ReadResult result = ImageIO::Read(cut);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_EQ(result.warning, kIncomplete);
    const QImage image = result.pages.first().image;
    ASSERT_EQ(image.size(), source.size());
    // The passes of an interlaced file that arrived stand in for the whole.
    if (QByteArray(c.file) == "i.png") {
      EXPECT_LT(MeanChannelDifference(image, source), 8.0);
    }
    if (c.topRowsChecked > 0) {
      const QImage top = image.copy(0, 0, 96, c.topRowsChecked);
      EXPECT_LE(MeanChannelDifference(top, source.copy(0, 0, 96, c.topRowsChecked)), c.tolerance);
    }

    // Cut inside the header: an error, nothing decoded.
    const QString stub =
        TruncatedCopy(path, 12, path + QStringLiteral(".stub") + path.mid(path.lastIndexOf('.')));
    const ReadResult nothing = ImageIO::Read(stub);
    EXPECT_FALSE(nothing.Ok());
    EXPECT_FALSE(nothing.error.isEmpty());
  }
}

TEST(QtCodecRead, CorruptFilesFailCleanly) {
  const QImage source = TestPattern(40, 30, true);
  for (const char *extension : {".jpg", ".png", ".bmp", ".ppm", ".pgm", ".pbm", ".ico", ".cur"}) {
    SCOPED_TRACE(extension);
    const QString path = Work(QStringLiteral("a") + QString::fromLatin1(extension));
    // Garbage after a believable start.
    const QString format = QString::fromLatin1(extension).mid(1);
    QByteArray bytes;
    if (format == QLatin1String("ico") || format == QLatin1String("cur"))
      bytes =
          QByteArray::fromHex("000001000100282800000100200000010000") + Le32(22) + QByteArray(300, '\xAB');
    else {
      source.save(path, format == QLatin1String("jpg") ? "JPEG" : format.toLatin1().constData());
      // The first 40 bytes of a real file, then 3000 bytes of 0xAB.
      bytes = ContentsOf(path).left(40) + QByteArray(3000, '\xAB');
    }
    ASSERT_TRUE(WriteFile(path, bytes));
    // Formats without checksums may decode garbage; it must still be the
    // stated size, and nothing may crash or hang.
    const ReadResult result = ImageIO::Read(path);
    if (result.Ok()) {
      EXPECT_FALSE(result.pages.first().image.isNull());
    } else {
      EXPECT_FALSE(result.error.isEmpty());
    }

    // Plain text under each extension must always be refused with a message.
    ASSERT_TRUE(WriteFile(path, QByteArray("this is not a picture")));
    const ReadResult junk = ImageIO::Read(path);
    EXPECT_FALSE(junk.Ok());
    EXPECT_FALSE(junk.error.isEmpty());
  }
}

TEST(QtCodecRead, PicturesBeyondTheCeilingsAreRefusedByTheirSize) {
  // A 70000 x 70000 RGB header followed by a tiny data chunk; the read must fail on the size
  // before any decode.
  const QByteArray ihdr = Be32(70000) + Be32(70000) + QByteArray::fromHex("0802000000");
  const QByteArray idat = PngChunk("IDAT", QByteArray::fromHex("789c030000000001"));
  struct Case {
    const char *file;
    QByteArray bytes;
    const char *size;
  };
  const Case cases[] = {
      {"a.png", QByteArray("\x89PNG\r\n\x1a\n") + PngChunk("IHDR", ihdr) + idat + PngChunk("IEND", {}),
       "70000 x 70000"},
      {"a.bmp",
       "BM" + Le32(0) + Le32(0) + Le32(54) + Le32(40) + Le32(70000) + Le32(70000) + Le16(1) + Le16(24) +
           QByteArray(24, '\0') + QByteArray(64, '\0'),
       "70000 x 70000"},
      {"a.ppm", QByteArray("P6\n70000 70000\n255\n") + QByteArray(64, '\0'), "70000 x 70000"},
      {"a.jpg", QByteArray::fromHex("FFD8FFC0000B08FFFFFFFF01011100FFD9"), "65535 x 65535"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = Work(QString::fromLatin1(c.file));
    ASSERT_TRUE(WriteFile(path, c.bytes));
    // Each refusal must quote the picture's size as width x height.
    const ReadResult result = ImageIO::Read(path);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.error.contains(QLatin1String(c.size))) << result.error.toStdString();
  }
}

// Qt refuses images above 128 MB unless its allocation limit is raised.
TEST(QtCodecRead, PicturesAboveQtsDefaultAllocationLimit) {
  const QString path = Work(QStringLiteral("big.jpg"));
  // 6000 x 6000 pixels at 4 bytes each is 144,000,000 bytes, above 128 MiB (134,217,728 bytes). A
  // low JPEG quality keeps the file itself small.
  ASSERT_TRUE(FlatGray(6000, 6000, 90).save(path, "JPEG", 10));
  const ReadResult result = ImageIO::Read(path);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  EXPECT_EQ(result.pages.first().image.size(), QSize(6000, 6000));
}

// ------------------------------------------------------------------------

TEST(QtCodecWrite, RoundTrips) {
  const QImage pattern = TestPattern(64, 48);
  const QImage alpha = TestPattern(64, 48, true);
  // Threshold dithering leaves only black and white, so the PBM cases have exact pixels to
  // compare.
  const QImage mono = pattern.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  const QImage gray = pattern.convertToFormat(QImage::Format_Grayscale8);
  const QImage blackAndWhite = mono.convertToFormat(QImage::Format_RGB32);
  QImage transparent = alpha;
  transparent.fill(Qt::transparent);
  struct Case {
    const char *file;
    QImage image;
    QImage expected;
    const char *magic;
    int bitsPerPixel;
  };
  // The .pxm extension takes its P4, P5 or P6 form from the picture's format. The .pgm and .ppm
  // extensions force grey and colour: a colour picture written as PGM reads back as its grey
  // version, and a grey one written as PPM stays grey but at 24 bits.
  const Case cases[] = {
      {"a.bmp", pattern, pattern, "BM", 24},
      {"alpha.bmp", alpha, alpha, "BM", 32},
      {"a.png", alpha, alpha, "\x89PNG", 32},
      {"mono.pxm", mono, mono, "P4", 1},
      {"gray.pxm", gray, gray, "P5", 8},
      {"rgb.pxm", pattern, pattern, "P6", 24},
      {"a.pbm", blackAndWhite, blackAndWhite, "P4", 1},
      {"a.pgm", pattern, gray, "P5", 8},
      {"a.ppm", gray, gray, "P6", 24},
      // No alpha in these: transparency goes onto white.
      {"flat.ppm", transparent, FlatGray(64, 48, 255), "P6", 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = Work(QString::fromLatin1(c.file));
    const WriteResult written = ImageIO::Write(path, {PageOf(c.image)});
    ASSERT_TRUE(written.Ok()) << written.error.toStdString();
    EXPECT_TRUE(ContentsOf(path).startsWith(c.magic));
    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_EQ(MaxChannelDifference(result.pages.first().image, c.expected), 0);
    EXPECT_EQ(result.pages.first().params.bitsPerPixel, c.bitsPerPixel);
    // A format that keeps alpha must report it, and one that cannot must not.
    EXPECT_EQ(result.pages.first().params.hasAlpha, c.expected.hasAlphaChannel());
  }
}

TEST(QtCodecWrite, JpegQualityIsKept) {
  const QImage pattern = TestPattern(64, 48);
  for (const int quality : {35, 90}) {
    SCOPED_TRACE(quality);
    const QString path = Work(QStringLiteral("q%1.jpg").arg(quality));
    WriteRequest request;
    request.jpegQuality = quality;
    ASSERT_TRUE(ImageIO::Write(path, {PageOf(pattern)}, request).Ok());
    // The writer must produce baseline frames, so the first frame header found is 0xC0.
    EXPECT_EQ(FrameMarker(ContentsOf(path)), 0xC0); // baseline, not progressive
    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_EQ(result.pages.first().params.jpegQuality, quality);
    // The lower quality is allowed a larger mean difference, 12 instead of 8.
    EXPECT_LT(MeanChannelDifference(result.pages.first().image, pattern), quality > 50 ? 8.0 : 12.0);
  }
  // Out-of-range qualities are clamped rather than refused.
  WriteRequest high;
  high.jpegQuality = 250;
  ASSERT_TRUE(ImageIO::Write(Work(QStringLiteral("max.jpg")), {PageOf(pattern)}, high).Ok());
  // 250 is written as quality 100, and the reader's estimate must give 100 back.
  EXPECT_EQ(ImageIO::Read(Work(QStringLiteral("max.jpg"))).pages.value(0).params.jpegQuality, 100);
}

} // namespace
