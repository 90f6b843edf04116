/*
 * Writes small pictures with ImageIO::Write, one save option at a time, and checks each option in
 * the written file. Most cases read the option from the raw bytes; the TIFF cases read libtiff's
 * compression tag for each directory. Each file is then read back with ImageIO::Read to compare
 * pixels. In each table case, one callback fills WriteRequest::options and a second inspects the
 * file. Further tests set the PNG compression level and check file size, write TIFF compression
 * per page (including each page's own params when the request sets none), and flatten GIF
 * transparency onto white.
 */
#include "imaging/ImageIO.h"

#include "ImageFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <functional>

using namespace ImageFixtures;

namespace {

// The page's params are value-initialised, so no per-page setting such as a loaded TIFF
// compression comes with it.
ImagePage PageOf(const QImage &image) { return ImagePage{image, {}}; }

// A picture with few colours and long runs, so that palettes are exact and
// run-length compression pays.
QImage BandedPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  const QRgb colours[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(250, 250, 250)};
  // The colour index is (x / 7 + y / 5) % 4, which gives runs of seven pixels that shift one
  // colour every five rows. For example, pixel (14, 5) takes (2 + 1) % 4 = 3, the near-white.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, colours[(x / 7 + y / 5) % 4]);
  return image;
}

// Reads a little-endian 16-bit value. The uchar casts keep bytes above 127 from sign-extending
// before the shift. In a BMP, offset 28 is the bits-per-pixel field and offset 30 is the low half
// of the compression field.
int Le16(const QByteArray &bytes, int offset) { return uchar(bytes[offset]) | uchar(bytes[offset + 1]) << 8; }

// Returns the compression tag of one directory (page). It returns -1 if libtiff cannot open the
// file, and 0 if the directory or tag is missing, which matches none of the schemes the tests
// expect.
int TiffCompression(const QString &path, int directory) {
  TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif)
    return -1;
  quint16 compression = 0;
  if (!TIFFSetDirectory(tif, tdir_t(directory)) || !TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression))
    compression = 0;
  TIFFClose(tif);
  return compression;
}

// Uses EXPECT rather than ASSERT so the caller goes on. A failed read yields a null QImage, so the
// later difference checks fail instead of indexing an empty page list.
QImage ReadBack(const QString &path) {
  const ReadResult read = ImageIO::Read(path);
  EXPECT_TRUE(read.Ok()) << read.error.toStdString();
  return read.Ok() ? read.pages.first().image : QImage();
}

// Each option is seen in the file's own bytes, and the pixels come back
// (exactly, or close for the lossy ones).
TEST(SaveOptionsTest, EachOptionShowsInTheFileAndThePixelsComeBack) {
  const QImage banded = BandedPicture(61, 37);
  const QImage photo = TestPattern(64, 48);
  struct Case {
    const char *name;
    QImage picture;
    std::function<void(WriteRequest &)> choose;
    std::function<void(const QByteArray &file, const QString &path)> check;
    // Largest channel difference allowed on reading back; for the lossy
    // ones (marked with a negative value) the mean difference, negated.
    double tolerance;
  };
  // For example, -10 on the progressive JPEG allows a mean channel difference of 10, while 0 on
  // the RLE BMPs demands exact pixels.
  const Case cases[] = {
      {"progressive.jpg", photo, [](WriteRequest &r) { r.options.jpeg.progressive = true; },
       [](const QByteArray &file, const QString &) {
         EXPECT_TRUE(file.contains(QByteArray("\xFF\xC2", 2))); // progressive frame
         // No baseline frame marker appears beside the progressive one.
         EXPECT_FALSE(file.contains(QByteArray("\xFF\xC0", 2)));
       },
       -10},
      {"rle8.bmp", banded,
       [](WriteRequest &r) {
         r.options.bmp.bitsPerPixel = 8;
         r.options.bmp.rle = true;
       },
       [](const QByteArray &file, const QString &) {
         EXPECT_EQ(Le16(file, 28), 8);
         EXPECT_EQ(Le16(file, 30), 1); // BI_RLE8
       },
       0},
      {"rle4.bmp", banded,
       [](WriteRequest &r) {
         r.options.bmp.bitsPerPixel = 4;
         r.options.bmp.rle = true;
       },
       [](const QByteArray &file, const QString &) {
         EXPECT_EQ(Le16(file, 28), 4);
         EXPECT_EQ(Le16(file, 30), 2); // BI_RLE4
       },
       0},
      {"own-depth-rle.bmp", banded, [](WriteRequest &r) { r.options.bmp.rle = true; },
       [](const QByteArray &file, const QString &) { EXPECT_EQ(Le16(file, 30), 2); }, 0},
      {"mono.bmp", banded, [](WriteRequest &r) { r.options.bmp.bitsPerPixel = 1; },
       [](const QByteArray &file, const QString &) {
         // One bit per pixel and no compression. Tolerance 255 admits any channel difference,
         // since two colours cannot keep four bands.
         EXPECT_EQ(Le16(file, 28), 1);
         EXPECT_EQ(Le16(file, 30), 0);
       },
       255},
      {"interlaced.png", photo, [](WriteRequest &r) { r.options.png.interlaced = true; },
       [](const QByteArray &file, const QString &) { EXPECT_EQ(file.at(28), 1); }, 0},
      {"interlaced.gif", banded, [](WriteRequest &r) { r.options.gif.interlaced = true; },
       [](const QByteArray &file, const QString &) {
         // The image descriptor starts with ',' after the 6-byte header, the 7-byte screen
         // descriptor and a global table of four 3-byte colours (13 + 12 = 25 bytes). Its byte 9
         // holds the packed flags, where 0x40 marks interlacing.
         const qsizetype descriptor = file.indexOf(',', 13 + 3 * 4);
         ASSERT_GT(descriptor, 0);
         EXPECT_TRUE(file.at(descriptor + 9) & 0x40);
       },
       0},
      {"true-colour.pcx", banded, [](WriteRequest &r) { r.options.pcx.bitsPerPixel = 24; },
       [](const QByteArray &file, const QString &) { EXPECT_EQ(file.at(65), 3); }, 0},
      {"paletted.pcx", photo, [](WriteRequest &r) { r.options.pcx.bitsPerPixel = 8; },
       [](const QByteArray &file, const QString &) { EXPECT_EQ(file.at(65), 1); }, -6},
      {"raw.tga", banded, [](WriteRequest &r) { r.options.targa.rle = false; },
       [](const QByteArray &file, const QString &) { EXPECT_EQ(file.at(2), 2); }, 0},
      {"lossy.jp2", photo,
       [](WriteRequest &r) {
         // At ratio 10 the file must stay under 64 * 48 * 3 / 8 = 1152 bytes, an eighth of the
         // 9216 raw RGB bytes.
         r.options.jpeg2000.lossless = false;
         r.options.jpeg2000.compressionRatio = 10;
       },
       [](const QByteArray &file, const QString &) { EXPECT_LT(file.size(), 64 * 48 * 3 / 8); }, -12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath(QString::fromLatin1(c.name));
    WriteRequest request;
    c.choose(request);
    const WriteResult written = ImageIO::Write(path, {PageOf(c.picture)}, request);
    ASSERT_TRUE(written.Ok()) << written.error.toStdString();
    // An ASSERT inside a check, as in the GIF case, returns only from that lambda, so the
    // read-back and the later cases still run.
    c.check(ReadBytes(path), path);
    const QImage back = ReadBack(path);
    if (c.tolerance >= 0)
      EXPECT_LE(MaxChannelDifference(back, c.picture), c.tolerance);
    else
      EXPECT_LE(MeanChannelDifference(back, c.picture), -c.tolerance);
  }

  // The options left alone write what the writers always wrote.
  const QString plainBmp = WorkPath("plain.bmp");
  ASSERT_TRUE(ImageIO::Write(plainBmp, {PageOf(banded)}).Ok());
  EXPECT_EQ(Le16(ReadBytes(plainBmp), 30), 0);
  const QString plainTga = WorkPath("plain.tga");
  ASSERT_TRUE(ImageIO::Write(plainTga, {PageOf(banded)}).Ok());
  // Targa type 10 is run-length true colour, so by default the writer compresses, unlike raw.tga's
  // type 2.
  EXPECT_EQ(ReadBytes(plainTga).at(2), 10);
}

TEST(SaveOptionsTest, PngCompressionLevelChangesTheSizeNotThePixels) {
  const QImage photo = TestPattern(200, 150);
  WriteRequest stored;
  // Level 0 stores the data unpacked and level 9 packs hardest. The stored file must be more than
  // twice the size of the packed one, yet both must decode exactly.
  stored.options.png.compression = 0;
  WriteRequest smallest;
  smallest.options.png.compression = 9;
  ASSERT_TRUE(ImageIO::Write(WorkPath("0.png"), {PageOf(photo)}, stored).Ok());
  ASSERT_TRUE(ImageIO::Write(WorkPath("9.png"), {PageOf(photo)}, smallest).Ok());
  EXPECT_GT(ReadBytes(WorkPath("0.png")).size(), 2 * ReadBytes(WorkPath("9.png")).size());
  EXPECT_EQ(MaxChannelDifference(ReadBack(WorkPath("0.png")), photo), 0);
  EXPECT_EQ(MaxChannelDifference(ReadBack(WorkPath("9.png")), photo), 0);
}

TEST(SaveOptionsTest, TiffCompressionIsWrittenPerPageAndReadsBack) {
  using C = TiffSaveOptions::Compression;
  const QImage photo = TestPattern(40, 30);
  // Tolerance 60 allows for JPEG loss. The value -1 marks the fax schemes, which keep no colour,
  // so for those only black-or-white pixels are checked.
  const struct {
    C compression;
    int tag;
    int tolerance;
  } cases[] = {
      {C::None, COMPRESSION_NONE, 0},
      {C::Lzw, COMPRESSION_LZW, 0},
      {C::Deflate, COMPRESSION_ADOBE_DEFLATE, 0},
      {C::PackBits, COMPRESSION_PACKBITS, 0},
      {C::Jpeg, COMPRESSION_JPEG, 60},
      {C::CcittG3, COMPRESSION_CCITTFAX3, -1},
      {C::CcittG4, COMPRESSION_CCITTFAX4, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.compression));
    const QString path = WorkPath(QStringLiteral("c%1.tif").arg(int(c.compression)));
    WriteRequest request;
    request.options.tiff.compression = c.compression;
    // Two pages, the second mirrored, so that directory 1's tag is checked too.
    ASSERT_TRUE(ImageIO::Write(path, {PageOf(photo), PageOf(photo.mirrored())}, request).Ok());
    EXPECT_EQ(TiffCompression(path, 0), c.tag);
    EXPECT_EQ(TiffCompression(path, 1), c.tag);
    const QImage back = ReadBack(path);
    if (c.tolerance >= 0) {
      EXPECT_LE(MaxChannelDifference(back, photo), c.tolerance);
    } else {
      // Fax compression holds black and white only.
      ASSERT_EQ(back.size(), photo.size());
      const QImage argb = back.convertToFormat(QImage::Format_RGB32);
      for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
          ASSERT_TRUE(argb.pixel(x, y) == 0xFF000000u || argb.pixel(x, y) == 0xFFFFFFFFu);
    }
  }

  // Left alone, each page keeps the scheme it was loaded with.
  QList<ImagePage> pages{PageOf(photo), PageOf(photo)};
  // With no compression in the request, each page's params.compression decides, so one file holds
  // two schemes.
  pages[0].params.compression = COMPRESSION_PACKBITS;
  pages[1].params.compression = COMPRESSION_ADOBE_DEFLATE;
  const QString asLoaded = WorkPath("as-loaded.tif");
  ASSERT_TRUE(ImageIO::Write(asLoaded, pages).Ok());
  EXPECT_EQ(TiffCompression(asLoaded, 0), COMPRESSION_PACKBITS);
  EXPECT_EQ(TiffCompression(asLoaded, 1), COMPRESSION_ADOBE_DEFLATE);
}

TEST(SaveOptionsTest, GifWithoutTransparencyFlattensOntoWhite) {
  // The left half is opaque blue and the right half fully transparent, so (15, 5) samples the
  // transparent side and (5, 5) the blue.
  QImage picture(20, 10, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y)
      picture.setPixel(x, y, qRgb(10, 20, 200));
  WriteRequest opaque;
  opaque.options.gif.transparency = false;
  ASSERT_TRUE(ImageIO::Write(WorkPath("kept.gif"), {PageOf(picture)}).Ok());
  ASSERT_TRUE(ImageIO::Write(WorkPath("flat.gif"), {PageOf(picture)}, opaque).Ok());
  EXPECT_EQ(qAlpha(ReadBack(WorkPath("kept.gif")).pixel(15, 5)), 0);
  EXPECT_EQ(ReadBack(WorkPath("flat.gif")).pixel(15, 5), qRgb(255, 255, 255));
  EXPECT_EQ(ReadBack(WorkPath("flat.gif")).pixel(5, 5), qRgb(10, 20, 200));
}

} // namespace
