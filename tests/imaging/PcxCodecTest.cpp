/*
 * Checks that ImageIO reads PCX files written by ImageMagick and netpbm, hand-built files in
 * layouts those tools never produce, truncated files and damaged ones, and that its own PCX writer
 * gives back exact pixels and resolution. Hand-built files come from a Layout turned into a
 * 128-byte header by Header, followed by run-length or raw bytes written inline. Each case is
 * written into the sandbox's work folder and passed to ImageIO::Read. The result is then checked
 * for size, bit depth, warnings and exact pixels.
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

// Header fields for a hand-built file. The defaults describe a version 5, run-length encoded,
// 8-bit, single-plane picture; each case changes only what it tests.
struct Layout {
  int version = 5;
  int encoding = 1;
  int bits = 8;
  int planes = 1;
  // Header writes this window's inclusive corners, so QRect(10, 20, 2, 2) is stored as 10, 20, 11,
  // 21, a 2 x 2 picture away from the origin.
  QRect window;
  // Bytes per row of one plane, padding included; it stays 0 unless a case sets it, so every case
  // that decodes pixels sets it.
  int bytesPerLine = 0;
  QList<QRgb> palette; // header palette, up to 16 colours
};

// Builds the 128-byte PCX header: the 0x0a first byte, version, encoding and bits per pixel, then
// the window, a resolution of 72 in both directions, the 48-byte header palette, planes and bytes
// per line, zero-padded to 128 bytes.
QByteArray Header(const Layout &l) {
  QByteArray h = ByteList({0x0a, l.version, l.encoding, l.bits});
  PutLe16(h, l.window.left());
  PutLe16(h, l.window.top());
  PutLe16(h, l.window.right());
  PutLe16(h, l.window.bottom());
  PutLe16(h, 72);
  PutLe16(h, 72);
  // The header palette has room for 16 RGB triples (48 bytes); entries not set stay black. A
  // Layout with more than 16 colours would index past these 48 bytes.
  QByteArray palette(48, char(0));
  for (int i = 0; i < l.palette.size(); ++i) {
    palette[3 * i] = char(qRed(l.palette[i]));
    palette[3 * i + 1] = char(qGreen(l.palette[i]));
    palette[3 * i + 2] = char(qBlue(l.palette[i]));
  }
  h += palette;
  h.append(char(0));
  h.append(char(l.planes));
  PutLe16(h, l.bytesPerLine);
  PutLe16(h, 1);
  // Pads the header to 128 bytes. With 4 leading bytes, 8 of window, 4 of resolution, 48 of
  // palette, 2 single bytes and two 16-bit fields, the header has 70 bytes at this point, so 58
  // zeros are added.
  h.append(128 - h.size(), char(0));
  return h;
}

// Single quotes keep the work folder's path as one word in the sh command lines built below.
QString Quoted(const QString &path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

} // namespace

// Files from ImageMagick and netpbm, against the picture the tool was given.
// The odd width makes every writer pad its rows.
TEST(PcxCodecRead, ReadsOtherProgramsFiles) {
  // One third-party file, named for SCOPED_TRACE.
  struct Case {
    const char *name;
    // A shell command with %1 the source PNG, %2 the PCX file and %3 the
    // picture it must read as.
    const char *command;
    // The file, named by %3, that ImageIO must match pixel for pixel. For the ImageMagick
    // true-colour cases the command does not write %3, so it names the source PNG saved by the
    // loop.
    const char *reference;
    // Whether the source pattern is drawn with transparency; only the 32-bit case needs it.
    bool alpha;
    // The bitsPerPixel the reader must report, for example 3 for eight colours stored in three
    // 1-bit planes, or 4 for sixteen colours packed into one plane.
    int bits;
    bool hasAlpha;
    int dpi; // -1 when the writer puts something else there
  };
  // netpbm cases go through a PBM or PPM made by convert first, which is also the reference, so
  // colours chosen by quantising or thresholding are compared with what ppmtopcx was given.
  const Case cases[] = {
      {"1-bit, netpbm", "convert %1 -threshold 50% -type Bilevel %3 && ppmtopcx %3 > %2", "reference.pbm",
       false, 1, false, -1},
      {"16 colours in 4 planes, netpbm", "convert %1 -colors 16 %3 && ppmtopcx %3 > %2", "reference.ppm",
       false, 4, false, -1},
      {"8 colours in 3 planes, netpbm", "convert %1 -colors 8 %3 && ppmtopcx %3 > %2", "reference.ppm", false,
       3, false, -1},
      {"16 colours packed, netpbm", "convert %1 -colors 16 %3 && ppmtopcx -packed %3 > %2", "reference.ppm",
       false, 4, false, -1},
      {"24-bit, netpbm", "convert %1 %3 && ppmtopcx -24bit %3 > %2", "reference.ppm", false, 24, false, -1},
      // Colours reduced first: ImageMagick quantises slightly differently
      // for each format it writes.
      {"256 colours, ImageMagick", "convert %1 -colors 200 %3 && convert %3 -type Palette %2",
       "reference.png", false, 8, false, 96},
      {"24-bit, ImageMagick", "convert %1 -density 300 -units PixelsPerInch -type TrueColor %2", "source.png",
       false, 24, false, 300},
      {"32-bit, ImageMagick", "convert %1 %2", "source.png", true, 32, true, 96},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = WorkPath(QStringLiteral("source.png"));
    // The 45 x 30 source is rewritten on every pass, so each case starts from the same picture
    // whatever the previous command did to the work folder.
    ASSERT_TRUE(TestPattern(45, 30, c.alpha).save(source));
    const QString target = WorkPath(QStringLiteral("third-party.pcx"));
    const QString reference = WorkPath(QString::fromLatin1(c.reference));
    QString output;
    // Substitutes the quoted paths into the case's command; %3 is replaced last, after %1 and %2.
    const QString command = QString::fromLatin1(c.command)
                                .replace(QLatin1String("%1"), Quoted(source))
                                .replace(QLatin1String("%2"), Quoted(target))
                                .replace(QLatin1String("%3"), Quoted(reference));
    ASSERT_TRUE(RunTool("sh", {"-c", command}, &output)) << output.toStdString();
    // The reference is loaded only after the command ran, since most commands create it.
    const QImage expected(reference);
    ASSERT_FALSE(expected.isNull());

    const ReadResult result = ImageIO::Read(target);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(result.warning.isEmpty()) << result.warning.toStdString();
    const ImageParams &params = result.pages.first().params;
    EXPECT_EQ(params.fileType, ImageFileType::Pcx);
    EXPECT_EQ(params.bitsPerPixel, c.bits);
    EXPECT_EQ(params.hasAlpha, c.hasAlpha);
    EXPECT_EQ(params.originalSize, QSize(45, 30));
    // Some writers store a resolution this test does not pin down; dpi is -1 for them and the
    // check is skipped.
    if (c.dpi >= 0) {
      EXPECT_EQ(params.dpiX, c.dpi);
      EXPECT_EQ(params.dpiY, c.dpi);
    }
    EXPECT_EQ(MaxChannelDifference(result.pages.first().image, expected), 0);

    // Probe must agree with the full read on the picture's size.
    const ProbeResult probe = ImageIO::Probe(target);
    ASSERT_TRUE(probe.Ok()) << probe.error.toStdString();
    EXPECT_EQ(probe.size, QSize(45, 30));
  }
}

// Layouts no tool here writes: a window away from the origin, runs across
// rows, uncompressed data, a missing palette, CGA-style 2-bit pixels.
TEST(PcxCodecRead, ReadsHandmadeFiles) {
  // Each handmade case lists its expected pixels in row order, so a 2 x 2 picture lists four
  // colours.
  const QRgb red = qRgb(255, 0, 0), gray = qRgb(128, 128, 128);
  struct Case {
    const char *name;
    QByteArray file;
    QSize size;
    QList<QRgb> pixels; // top row first
  };
  // No header palette and no palette after the data: the "256 grays" case expects an 8-bit index
  // to read as that grey level. The single run byte 0xc4 repeats 0x80 four times, filling both
  // 2-byte rows, so the run crosses a row boundary and every pixel comes out as 128 grey.
  Layout gray8;
  gray8.window = QRect(10, 20, 2, 2);
  gray8.bytesPerLine = 2;
  // Raw (encoding 0) 24-bit picture stored as three planes of 2 bytes each for a 1-pixel row. Each
  // plane's second byte, 0xee, is padding, so the only pixel is 0xff, 0, 0: red.
  Layout raw24;
  raw24.encoding = 0;
  raw24.planes = 3;
  raw24.window = QRect(0, 0, 1, 1);
  raw24.bytesPerLine = 2;
  // Version 3 with four 1-bit planes and an all-black header palette. The first pixel has bits in
  // planes 0 and 3, giving index 1 + 8 = 9, which the case expects to come out as 0x55, 0x55,
  // 0xff. The second pixel has index 0, black.
  Layout ega3;
  ega3.version = 3;
  ega3.bits = 1;
  ega3.planes = 4;
  ega3.window = QRect(0, 0, 2, 1);
  ega3.bytesPerLine = 2;
  // Four 2-bit pixels in one byte: 0x1b gives indices 0, 1, 2 and 3 in turn, so the row reads as
  // the four palette colours in order; the second byte of the row is padding.
  Layout cga;
  cga.bits = 2;
  cga.window = QRect(0, 0, 4, 1);
  cga.bytesPerLine = 2;
  cga.palette = {qRgb(1, 2, 3), qRgb(40, 50, 60), qRgb(70, 80, 90), qRgb(200, 210, 220)};
  // A raw 24-bit picture with a fourth plane of zeros. It must read as opaque red, without alpha,
  // rather than as a fully transparent pixel.
  Layout unusedAlpha = raw24;
  unusedAlpha.planes = 4;
  const Case cases[] = {
      {"256 grays without a palette, one run over both rows",
       Header(gray8) + ByteList({0xc4, 0x80}),
       {2, 2},
       {gray, gray, gray, gray}},
      {"uncompressed true colour with padded rows",
       Header(raw24) + ByteList({0xff, 0xee, 0, 0xee, 0, 0xee}),
       {1, 1},
       {red}},
      {"version 3 takes the standard EGA colours",
       Header(ega3) + ByteList({0x80, 0, 0, 0, 0, 0, 0x80, 0}),
       {2, 1},
       {qRgb(0x55, 0x55, 0xff), qRgb(0, 0, 0)}},
      {"2 bits in one plane", Header(cga) + ByteList({0x1b, 0}), {4, 1}, cga.palette},
      {"a fourth plane that is zero everywhere",
       Header(unusedAlpha) + ByteList({0xff, 0, 0, 0, 0, 0, 0, 0}),
       {1, 1},
       {red}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath(QStringLiteral("handmade.pcx"));
    ASSERT_TRUE(WriteBytes(path, c.file));
    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(result.warning.isEmpty()) << result.warning.toStdString();
    EXPECT_EQ(result.pages.first().image.size(), c.size);
    // Every layout here ends without an alpha channel, including the one whose fourth plane is
    // zero.
    EXPECT_FALSE(result.pages.first().params.hasAlpha);
    EXPECT_EQ(PixelsOf(result.pages.first().image), c.pixels);
  }
}

// Half of a 40 x 30 file written by our own encoder must still read as a full-sized picture with a
// warning. The top rows keep the source's pixels and the bottom row does not.
TEST(PcxCodecRead, TruncatedFilesKeepTheRowsTheyHold) {
  const QImage picture = TestPattern(40, 30, false);
  ImagePage page;
  page.image = picture;
  const QString whole = WorkPath(QStringLiteral("whole.pcx"));
  ASSERT_TRUE(ImageIO::Write(whole, {page}).Ok());
  // Cuts the file to half its length; the cut copy gets its own name so the whole file stays
  // untouched.
  const QString cut = TruncatedCopy(whole, QFileInfo(whole).size() / 2, WorkPath(QStringLiteral("cut.pcx")));
  const ReadResult result = ImageIO::Read(cut);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  EXPECT_FALSE(result.warning.isEmpty());
  const QImage &image = result.pages.first().image;
  ASSERT_EQ(image.size(), picture.size());
  // The top third is expected to lie well inside the bytes that survived the cut, so it must match
  // exactly.
  EXPECT_EQ(MaxChannelDifference(image.copy(0, 0, 40, 10), picture.copy(0, 0, 40, 10)), 0);
  // The last row lies beyond the cut, so it must differ somewhere from the source.
  EXPECT_GT(MaxChannelDifference(image.copy(0, 29, 40, 1), picture.copy(0, 29, 40, 1)), 0);
}

// Each damaged header must be refused with an error naming the problem; a second argument-free
// check at the end shows Probe also refuses a wrong first byte.
TEST(PcxCodecRead, RefusesDamagedFilesWithAMessage) {
  Layout fine;
  fine.window = QRect(0, 0, 4, 4);
  fine.bytesPerLine = 4;
  Layout twoPlanes = fine;
  twoPlanes.planes = 2;
  Layout shortRows = fine;
  shortRows.bytesPerLine = 3;
  Layout huge = fine;
  // 60000 x 60000 is expected to exceed the reader's size limits, and the error must quote the
  // window's size.
  huge.window = QRect(0, 0, 60000, 60000);
  huge.bytesPerLine = 60000;
  Layout manyRows = fine;
  manyRows.window = QRect(0, 0, 20000, 10000);
  manyRows.bytesPerLine = 20000;
  Layout inverted = fine;
  // Corners given in the wrong order leave left 5 past right 2, a window with no pixels.
  inverted.window = QRect(QPoint(5, 0), QPoint(2, 3));
  // A valid header whose first byte is replaced, so only the signature check can reject it.
  QByteArray notPcx = Header(fine);
  notPcx[0] = 'P';
  struct Case {
    const char *name;
    QByteArray file;
    const char *errorContains;
  };
  const Case cases[] = {
      {"shorter than a header", ByteList({0x0a, 5, 1, 8}), "not a PCX"},
      {"a wrong first byte", notPcx + QByteArray(16, 'x'), "not a PCX"},
      {"8 bits in 2 planes", Header(twoPlanes) + QByteArray(32, 'x'), "2 planes"},
      {"rows shorter than the width", Header(shortRows) + QByteArray(16, 'x'), "damaged"},
      {"a window ending before it starts", Header(inverted) + QByteArray(16, 'x'), "no pixels"},
      {"beyond the size limits", Header(huge) + QByteArray(16, 'x'), "60000 x 60000"},
      // Within the limits, but 16 bytes cannot hold a row of 20000 pixels.
      {"more pixels than the file holds", Header(manyRows) + QByteArray(16, 'x'), "20000 x 10000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath(QStringLiteral("damaged.pcx"));
    ASSERT_TRUE(WriteBytes(path, c.file));
    const ReadResult result = ImageIO::Read(path);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.error.contains(QLatin1String(c.errorContains))) << result.error.toStdString();
  }
  // Probe works from the header alone, so the 128-byte file with a bad first byte must be refused
  // there too.
  const QString path = WorkPath(QStringLiteral("damaged.pcx"));
  ASSERT_TRUE(WriteBytes(path, notPcx));
  EXPECT_FALSE(ImageIO::Probe(path).Ok());
}

// Pictures of few colours are written with a palette, others in three
// planes; either way the pixels come back exactly, from our reader and from
// ImageMagick's.
TEST(PcxCodecWrite, RoundTripsAndOthersReadItsFiles) {
  // A picture of three flat colours on a 45 x 30 canvas, few enough for the writer to choose an
  // 8-bit palette.
  QImage flat(45, 30, QImage::Format_RGB32);
  flat.fill(qRgb(250, 200, 193));
  {
    QPainter painter(&flat);
    painter.fillRect(3, 4, 20, 10, QColor(0xc1, 0xff, 0));
    painter.fillRect(20, 12, 22, 15, Qt::blue);
  }
  struct Case {
    const char *name;
    QImage picture;
    int bits;
    int dpi;
  };
  // The TestPattern picture has too many colours for a palette and must be written as 24 bits;
  // each case also carries a resolution that must survive the round trip.
  const Case cases[] = {
      {"many colours", TestPattern(45, 30, false), 24, 300},
      {"few colours", flat, 8, 96},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ImagePage page;
    page.image = c.picture;
    // Both resolutions are set, as the reader reports them separately and both are checked.
    page.params.dpiX = c.dpi;
    page.params.dpiY = c.dpi;
    const QString path = WorkPath(QStringLiteral("ours.pcx"));
    const WriteResult written = ImageIO::Write(path, {page});
    ASSERT_TRUE(written.Ok()) << written.error.toStdString();

    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(result.warning.isEmpty());
    EXPECT_EQ(result.pages.first().params.bitsPerPixel, c.bits);
    EXPECT_EQ(result.pages.first().params.dpiX, c.dpi);
    EXPECT_EQ(result.pages.first().params.dpiY, c.dpi);
    EXPECT_EQ(MaxChannelDifference(result.pages.first().image, c.picture), 0);

    const QString check = WorkPath(QStringLiteral("check.png"));
    QString output;
    // ImageMagick's decode of our file, saved as PNG, must match the source exactly, showing other
    // programs read the writer's output the same way ours does.
    ASSERT_TRUE(RunTool("convert", {path, check}, &output)) << output.toStdString();
    EXPECT_EQ(MaxChannelDifference(QImage(check), c.picture), 0);
  }
  // The flat picture, written last, is mostly runs.
  EXPECT_LT(ReadBytes(WorkPath(QStringLiteral("ours.pcx"))).size(), 128 + 769 + 46 * 30 / 4);
}

// PCX has no alpha, so the writer blends each pixel over white. A fully transparent black pixel
// becomes white, and black at alpha 128 becomes 255 * (255 - 128) / 255 = 127.
TEST(PcxCodecWrite, BlendsTransparencyOverWhite) {
  QImage picture(2, 1, QImage::Format_ARGB32);
  picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
  picture.setPixel(1, 0, qRgba(0, 0, 0, 128));
  ImagePage page;
  page.image = picture;
  const QString path = WorkPath(QStringLiteral("alpha.pcx"));
  ASSERT_TRUE(ImageIO::Write(path, {page}).Ok());
  const ReadResult result = ImageIO::Read(path);
  ASSERT_TRUE(result.Ok());
  EXPECT_FALSE(result.pages.first().params.hasAlpha);
  EXPECT_EQ(PixelsOf(result.pages.first().image), (QList<QRgb>{qRgb(255, 255, 255), qRgb(127, 127, 127)}));
}
