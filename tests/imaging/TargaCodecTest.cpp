/*
 * Tests the Targa codec behind ImageIO. It reads files made by ImageMagick's convert against
 * reference PNGs, and reads handmade byte streams for cases that tool does not write. It also
 * checks that truncated files keep the rows they hold, that damaged headers are refused with a
 * message, and that written files read back exactly in both ImageIO and ImageMagick. Header and
 * WithFooter assemble the 18-byte header and the TGA 2.0 extension area and footer byte by byte,
 * so each handmade case spells out its pixel data.
 */
#include "imaging/ImageIO.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <initializer_list>

using namespace ImageFixtures;

namespace {

QString SavePattern(const QString &name, int width, int height, bool alpha) {
  const QString path = WorkPath(name);
  // Returns an empty path if QImage cannot save the pattern.
  return TestPattern(width, height, alpha).save(path) ? path : QString();
}

// Fields in file order: ID length, colour-map type (1 when a map length is given), image type,
// first map entry, map length, map entry bits, x and y origin (both 0), width, height, depth and
// the descriptor byte, 18 bytes in all.
QByteArray Header(int type, int depth, int descriptor, int width, int height, int mapFirst = 0,
                  int mapLength = 0, int mapBits = 0) {
  QByteArray h;
  h.append(char(0));
  h.append(char(mapLength > 0 ? 1 : 0));
  h.append(char(type));
  PutLe16(h, mapFirst);
  PutLe16(h, mapLength);
  h.append(char(mapBits));
  PutLe16(h, 0);
  PutLe16(h, 0);
  PutLe16(h, width);
  PutLe16(h, height);
  h.append(char(depth));
  h.append(char(descriptor));
  return h;
}

// The TGA 2.0 extension area and footer, with the attribute type that says
// what the attribute bits are.
QByteArray WithFooter(QByteArray file, int attributesType) {
  // The extension area begins where the file ended, and the footer points back to this offset.
  const int offset = int(file.size());
  // The area's first two bytes record its own size of 495, and byte 494 holds the attributes type.
  QByteArray extension(495, char(0));
  extension[0] = char(495 & 0xff);
  extension[1] = char(495 >> 8);
  extension[494] = char(attributesType);
  file += extension;
  // The footer holds the extension offset as four little-endian bytes, the upper two left zero,
  // followed by a zero developer-directory offset.
  file += ByteList({offset & 0xff, (offset >> 8) & 0xff, 0, 0, 0, 0, 0, 0});
  // The 18-byte signature includes the terminating NUL.
  file += QByteArray("TRUEVISION-XFILE.", 18);
  return file;
}

} // namespace

// Files from ImageMagick against the PNG they were made from. Its Targa
// writer stores rows in picture order whatever origin it declares, so the
// fixtures are made with an origin that agrees (flipped for bottom-left),
// and the reference is the PNG rather than its reading of Targa (with one
// exception below). Colours are reduced in the PNG first so that the Targa
// conversion loses nothing.
TEST(TargaCodecRead, ReadsImageMagickFiles) {
  struct Case {
    const char *file;
    QStringList referenceArgs; // source to reference PNG
    QStringList fileArgs;      // reference PNG to Targa
    bool alpha;
    int bits;
    bool hasAlpha;
    int tolerance;
    bool referenceFromFile = false;
  };
  const QStringList topLeft = {"-orient", "TopLeft"};
  const QStringList bottomLeft = {"-flip", "-orient", "BottomLeft"};
  const QStringList rle = {"-compress", "RLE"};
  const QStringList palette = {"-type", "Palette"};
  const QStringList gray = {"-type", "Grayscale"};
  // At most 200 colours, so the palette cases fit a 256-entry map without loss.
  const QStringList fewColors = {"-colors", "200"};
  const QStringList depth5 = {"-depth", "5"};
  const Case cases[] = {
      {"plain.tga", {}, topLeft, false, 24, false, 0},
      {"rle-bottom.targa", {}, rle + bottomLeft, false, 24, false, 0},
      {"mapped-rle-bottom.vda", fewColors, palette + rle + bottomLeft, false, 8, false, 0},
      {"mapped-top.tga", fewColors, palette + topLeft, false, 8, false, 0},
      // ImageMagick's 5-bit writer is lossy even for 5-bit colours: the
      // reference is its reading of the file, whose rows are in picture
      // order here. It widens 5 bits to 8 by scaling, we by repeating the
      // top bits.
      {"sixteen-bits.icb", {}, depth5 + topLeft, false, 16, false, 1, true},
      {"alpha.vst", {}, topLeft, true, 32, true, 0},
      {"alpha-rle-bottom.tga", {}, rle + bottomLeft, true, 32, true, 0},
      {"gray-rle-bottom.win", gray, gray + rle + bottomLeft, false, 8, false, 0},
      {"gray-top.tga", gray, gray + topLeft, false, 8, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // Each case rebuilds source.png and reference.png under the same names, so the reference
    // always comes from the current case.
    const QString source = SavePattern(QStringLiteral("source.png"), 45, 30, c.alpha);
    const QString target = WorkPath(QString::fromLatin1(c.file));
    const QString reference = WorkPath(QStringLiteral("reference.png"));
    QString output;
    ASSERT_TRUE(RunTool("convert", QStringList{source} + c.referenceArgs + QStringList{reference}, &output))
        << output.toStdString();
    // The prefix names the format for the extensions ImageMagick does not
    // know.
    ASSERT_TRUE(
        RunTool("convert", QStringList{reference} + c.fileArgs + QStringList{"tga:" + target}, &output))
        << output.toStdString();
    if (c.referenceFromFile) {
      ASSERT_TRUE(RunTool("convert", {"tga:" + target, reference}, &output)) << output.toStdString();
    }

    const ReadResult result = ImageIO::Read(target);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(result.warning.isEmpty()) << result.warning.toStdString();
    const ImageParams &params = result.pages.first().params;
    EXPECT_EQ(params.fileType, ImageFileType::Targa);
    EXPECT_EQ(params.bitsPerPixel, c.bits);
    EXPECT_EQ(params.hasAlpha, c.hasAlpha);
    EXPECT_EQ(params.originalSize, QSize(45, 30));
    // None of these files gives a resolution, and dpiX must read back as 0.
    EXPECT_EQ(params.dpiX, 0);
    EXPECT_LE(MaxChannelDifference(result.pages.first().image, QImage(reference)), c.tolerance);

    // Probe must agree with the full read: 45 x 30 and a single page.
    const ProbeResult probe = ImageIO::Probe(target);
    ASSERT_TRUE(probe.Ok()) << probe.error.toStdString();
    EXPECT_EQ(probe.size, QSize(45, 30));
    EXPECT_EQ(probe.pageCount, 1);
  }
}

// What ImageMagick does not write: packets across rows, right-to-left
// rows, attribute bits and what the extension area says about them.
TEST(TargaCodecRead, ReadsHandmadeFiles) {
  // Pixel bytes are stored blue, green, red, then alpha, so red is written 0, 0, 255.
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
  const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
  struct Case {
    // Descriptor bit 0x20 puts the top row first and 0x10 stores rows right to left. The low four
    // bits count attribute bits, so 0x21 gives one alpha bit in 16 bits and 0x28 gives eight.
    const char *name;
    // In the "packets across rows" case, 0x83 is a run of 4 red pixels. The run fills row 0 (3
    // wide) and the first pixel of row 1, and then 0x01 is a raw packet of 2 (green, blue).
    QByteArray file;
    QSize size;
    QList<QRgb> pixels; // top row first
    // Premultiplied (B 17, G 0, R 51, A 51) becomes red 51 * 255 / 51 = 255 and blue 17 * 255 / 51
    // = 85. An alpha that is all zero, or that attributes type 0 marks unused, leaves hasAlpha
    // false.
    bool hasAlpha;
    // Only the last two cases warn, and the picture still comes back. One is a run of 4 on a
    // 2-pixel picture. The other is a raw packet of 4 with only two whole pixels, where the rest
    // stays black.
    bool warning;
  };
  // The map of two 15-bit entries starts at index 2. Indices 2 and 3 give red (0x7c00) and white
  // (0x7fff), and index 0, outside the map, reads as black.
  const Case cases[] = {
      {"packets across rows",
       Header(10, 24, 0x20, 3, 2) + ByteList({0x83, 0, 0, 255, 0x01, 0, 255, 0, 255, 0, 0}),
       {3, 2},
       {red, red, red, red, green, blue},
       false,
       false},
      {"right to left, bottom up",
       Header(2, 24, 0x10, 2, 2) + ByteList({0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}),
       {2, 2},
       {white, blue, green, red},
       false,
       false},
      {"16 bits with an attribute bit as alpha",
       Header(2, 16, 0x21, 2, 1) + ByteList({0x00, 0xfc, 0x1f, 0x00}),
       {2, 1},
       {red, qRgba(0, 0, 255, 0)},
       true,
       false},
      {"16 bits without alpha bits",
       Header(2, 16, 0x20, 2, 1) + ByteList({0x00, 0xfc, 0x1f, 0x00}),
       {2, 1},
       {red, blue},
       false,
       false},
      {"32 bits whose alpha is zero everywhere",
       Header(2, 32, 0x28, 2, 1) + ByteList({0, 0, 255, 0, 255, 0, 0, 0}),
       {2, 1},
       {red, blue},
       false,
       false},
      {"32 bits the extension area says carry no alpha",
       WithFooter(Header(2, 32, 0x28, 2, 1) + ByteList({0, 0, 255, 0x80, 255, 0, 0, 0x10}), 0),
       {2, 1},
       {red, blue},
       false,
       false},
      {"32 bits of premultiplied alpha",
       WithFooter(Header(2, 32, 0x28, 1, 1) + ByteList({17, 0, 51, 51}), 4),
       {1, 1},
       {qRgba(255, 0, 85, 51)},
       true,
       false},
      {"colour map starting at entry 2 with 15-bit entries",
       Header(1, 8, 0x20, 3, 1, 2, 2, 15) + ByteList({0x00, 0x7c, 0xff, 0x7f, 2, 3, 0}),
       {3, 1},
       {red, white, black},
       false,
       false},
      {"gray and alpha in 16 bits",
       Header(3, 16, 0x28, 1, 1) + ByteList({0x80, 0x40}),
       {1, 1},
       {qRgba(128, 128, 128, 0x40)},
       true,
       false},
      {"a packet running past the picture",
       Header(10, 24, 0x20, 2, 1) + ByteList({0x83, 0, 0, 255}),
       {2, 1},
       {red, red},
       false,
       true},
      {"a raw packet cut short",
       Header(10, 24, 0x20, 2, 2) + ByteList({0x03, 0, 0, 255, 0, 255, 0, 255}),
       {2, 2},
       {red, green, black, black},
       false,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath(QStringLiteral("handmade.tga"));
    ASSERT_TRUE(WriteBytes(path, c.file));
    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_EQ(!result.warning.isEmpty(), c.warning) << result.warning.toStdString();
    const ImagePage &page = result.pages.first();
    EXPECT_EQ(page.image.size(), c.size);
    EXPECT_EQ(page.params.hasAlpha, c.hasAlpha);
    // Both the params and the QImage format must agree on alpha, so an unused alpha channel leaves
    // the image without one.
    EXPECT_EQ(page.image.hasAlphaChannel(), c.hasAlpha);
    EXPECT_EQ(PixelsOf(page.image), c.pixels);
  }
}

TEST(TargaCodecRead, TruncatedFilesKeepTheRowsTheyHold) {
  const QString source = SavePattern(QStringLiteral("source.png"), 40, 30, false);
  const QImage expected = TestPattern(40, 30, false);
  struct Case {
    const char *name;
    QStringList args;
    bool topFirst;
  };
  const Case cases[] = {
      {"rle, top first", {"-compress", "RLE", "-orient", "TopLeft"}, true},
      {"plain, bottom first", {"-flip", "-orient", "BottomLeft"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString whole = WorkPath(QStringLiteral("whole.tga"));
    ASSERT_TRUE(RunTool("convert", QStringList{source} + c.args + QStringList{whole}));
    // Cutting at half the size keeps roughly the first half of the stored rows.
    const QString cut =
        TruncatedCopy(whole, QFileInfo(whole).size() / 2, WorkPath(QStringLiteral("cut.tga")));
    const ReadResult result = ImageIO::Read(cut);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_FALSE(result.warning.isEmpty());
    const QImage &image = result.pages.first().image;
    ASSERT_EQ(image.size(), expected.size());
    // The first stored row is the top one in the top-left file and the bottom one in the
    // bottom-left file. That row must match exactly, while the last stored row, past the cut, must
    // differ.
    const int firstRow = c.topFirst ? 0 : expected.height() - 1;
    const int lastRow = c.topFirst ? expected.height() - 1 : 0;
    EXPECT_EQ(MaxChannelDifference(image.copy(0, firstRow, 40, 1), expected.copy(0, firstRow, 40, 1)), 0);
    EXPECT_GT(MaxChannelDifference(image.copy(0, lastRow, 40, 1), expected.copy(0, lastRow, 40, 1)), 0);
  }
}

TEST(TargaCodecRead, RefusesDamagedFilesWithAMessage) {
  struct Case {
    const char *name;
    QByteArray file;
    const char *errorContains;
  };
  // Five bytes cannot hold an 18-byte header, and type 2 admits no 12-bit depth. A map of 200
  // entries at 24 bits needs 600 bytes but only 30 follow, and width 0 has no pixels. The 20000 x
  // 10000 case passes the size limits and fails only on the data present.
  const Case cases[] = {
      {"shorter than a header", ByteList({0, 0, 2, 0, 0}), "too short"},
      {"an unknown image type", Header(7, 24, 0, 4, 4) + QByteArray(48, 'x'), "type 7"},
      {"no picture", Header(0, 0, 0, 4, 4), "no picture"},
      {"a depth the type cannot have", Header(2, 12, 0, 4, 4) + QByteArray(48, 'x'), "12 bits"},
      {"a colour-mapped picture without a map", Header(1, 8, 0, 4, 4) + QByteArray(16, 'x'), "no colour map"},
      {"a colour map cut short", Header(1, 8, 0, 4, 4, 0, 200, 24) + QByteArray(30, 'x'), "truncated"},
      {"no pixels", Header(2, 24, 0, 0, 4), "no pixels"},
      {"beyond the size limits", Header(2, 24, 0, 60000, 60000) + QByteArray(82, 'x'), "60000 x 60000"},
      // Within the limits, but 100 bytes cannot hold a row of 20000 pixels.
      {"more pixels than the file holds", Header(10, 24, 0, 20000, 10000) + QByteArray(82, 'x'),
       "20000 x 10000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath(QStringLiteral("damaged.tga"));
    ASSERT_TRUE(WriteBytes(path, c.file));
    const ReadResult result = ImageIO::Read(path);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.error.contains(QLatin1String(c.errorContains))) << result.error.toStdString();
  }

  const QString path = WorkPath(QStringLiteral("damaged.tga"));
  ASSERT_TRUE(WriteBytes(path, Header(7, 24, 0, 4, 4)));
  // Probe also refuses the unknown type, here from a header alone with no pixel data.
  EXPECT_FALSE(ImageIO::Probe(path).Ok());
}

TEST(TargaCodecRead, HasOnePageOnly) {
  const QString path = WorkPath(QStringLiteral("one.tga"));
  // A single 1 x 1 picture: asking for all pages yields one, and page index 1 does not exist.
  ASSERT_TRUE(WriteBytes(path, Header(2, 24, 0x20, 1, 1) + ByteList({1, 2, 3})));
  ReadRequest request;
  request.pages = ReadRequest::AllPages;
  EXPECT_EQ(ImageIO::Read(path, request).pages.size(), 1);
  request.pages = ReadRequest::OnePage;
  request.pageIndex = 1;
  EXPECT_FALSE(ImageIO::Read(path, request).Ok());
}

// Long flat stretches make packets of the longest length and raw packets
// between them.
TEST(TargaCodecWrite, RoundTripsAndOthersReadItsFiles) {
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "opaque");
    QImage picture = TestPattern(300, 40, alpha);
    {
      QPainter painter(&picture);
      // Source mode stores the translucent band colour as given instead of blending it onto the
      // pattern.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(10, 5, 280, 10, QColor(10, 200, 30, alpha ? 90 : 255));
    }
    ImagePage page;
    page.image = picture;
    const QString path = WorkPath(QStringLiteral("ours.tga"));
    const WriteResult written = ImageIO::Write(path, {page});
    ASSERT_TRUE(written.Ok()) << written.error.toStdString();

    const QByteArray file = ReadBytes(path);
    EXPECT_TRUE(file.endsWith(QByteArray("TRUEVISION-XFILE.", 18)));
    EXPECT_EQ(file[2], char(10));
    // The file must be smaller than the raw pixels (300 x 40 x 3 = 36000 bytes, or 48000 with
    // alpha), with header, extension area and footer included.
    EXPECT_LT(file.size(), picture.width() * picture.height() * (alpha ? 4 : 3));

    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(result.warning.isEmpty());
    EXPECT_EQ(result.pages.first().params.bitsPerPixel, alpha ? 32 : 24);
    EXPECT_EQ(result.pages.first().params.hasAlpha, alpha);
    EXPECT_EQ(MaxChannelDifference(result.pages.first().image, picture), 0);

    const QString check = WorkPath(QStringLiteral("check.png"));
    QString output;
    // ImageMagick must decode the file to the same pixels.
    ASSERT_TRUE(RunTool("convert", {path, check}, &output)) << output.toStdString();
    EXPECT_EQ(MaxChannelDifference(QImage(check), picture), 0);
  }
}

TEST(TargaCodecWrite, OpaquePicturesWithAnAlphaChannelGetNone) {
  ImagePage page;
  // The picture is ARGB32 but opaque everywhere, and it must be written as 24 bits.
  page.image = TestPattern(20, 10, false).convertToFormat(QImage::Format_ARGB32);
  const QString path = WorkPath(QStringLiteral("opaque.tga"));
  ASSERT_TRUE(ImageIO::Write(path, {page}).Ok());
  const ReadResult result = ImageIO::Read(path);
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(result.pages.first().params.bitsPerPixel, 24);
  EXPECT_EQ(MaxChannelDifference(result.pages.first().image, page.image), 0);
}
