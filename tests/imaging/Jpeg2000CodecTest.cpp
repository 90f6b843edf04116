/*
 * Tests the JPEG 2000 reader and writer behind ImageIO against files made by OpenJPEG's
 * opj_compress and opj_decompress and by ImageMagick's convert, all run through RunTool in the
 * work folder. Read tests compare decoded pixels with the source picture the tool was fed, within
 * a per-case tolerance, and check the page parameters and Probe's answer. Write tests round-trip
 * through ImageIO and through opj_decompress. Byte-level helpers patch tool-made files to add a
 * resolution box, falsify picture and tile sizes or enlarge a tile-part length, and the last test
 * cuts and scribbles files so the reader must refuse or warn.
 */
#include "imaging/ImageIO.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ImageFixtures;

namespace {

QImage GrayPattern(int width, int height) {
  return TestPattern(width, height).convertToFormat(QImage::Format_Grayscale8);
}

// Builds a picture whose colour channels are all equal yet which keeps the pattern's varying
// alpha, by copying each pixel's green value into red and blue. Scan lines are treated as QRgb, so
// the pattern with alpha must be a 32-bit format.
QImage GrayAlphaPattern(int width, int height) {
  QImage image = TestPattern(width, height, true);
  for (int y = 0; y < height; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = qRgba(qGreen(line[x]), qGreen(line[x]), qGreen(line[x]), qAlpha(line[x]));
  }
  return image;
}

// A source picture saved for a third-party tool.
QString SaveSource(const QImage &image, const QString &name) {
  // Uses EXPECT rather than ASSERT, so the path is returned even when the save failed.
  const QString path = WorkPath(name);
  EXPECT_TRUE(image.save(path)) << name.toStdString();
  return path;
}

// Encodes with OpenJPEG's own command-line tool.
QString OpjCompress(const QString &input, const QString &output, const QStringList &options = {}) {
  QString log;
  const bool ok =
      RunTool(QStringLiteral("opj_compress"),
              QStringList{QStringLiteral("-i"), input, QStringLiteral("-o"), output} + options, &log);
  // Returns the output path whatever happened, so callers can pass it straight to ReadBytes, Read
  // or QFile::rename. A tool failure shows up as a test failure carrying the tool's log.
  EXPECT_TRUE(ok) << log.toStdString();
  return output;
}

// Planar 8-bit Y, Cb and Cr with both chroma planes halved in each
// direction, and the RGB picture they stand for.
struct Ycc420 {
  QByteArray planes;
  QImage expected;
};

// Called with 64 x 48, so each chroma plane is exactly a quarter of the luma plane.
Ycc420 MakeYcc420(int width, int height) {
  const QImage rgb = TestPattern(width, height);
  QByteArray y(width * height, '\0');
  QByteArray cb((width / 2) * (height / 2), '\0');
  QByteArray cr(cb.size(), '\0');
  auto clampByte = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const QRgb p = rgb.pixel(col, row);
      // Luma uses the BT.601 weights. Chroma takes the top-left pixel of each 2 x 2 block rather
      // than an average.
      y[row * width + col] = char(clampByte(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p)));
      if (row % 2 == 0 && col % 2 == 0) {
        const int at = (row / 2) * (width / 2) + col / 2;
        cb[at] = char(clampByte(128 - 0.168736 * qRed(p) - 0.331264 * qGreen(p) + 0.5 * qBlue(p)));
        cr[at] = char(clampByte(128 + 0.5 * qRed(p) - 0.418688 * qGreen(p) - 0.081312 * qBlue(p)));
      }
    }
  }
  // The expected picture is rebuilt from the rounded planes, not taken from the pattern, so it is
  // what the planes really encode. The case's tolerance of 2 then covers rounding in the decoder's
  // conversion.
  QImage expected(width, height, QImage::Format_RGB32);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const int at = (row / 2) * (width / 2) + col / 2;
      const double luma = uchar(y[row * width + col]);
      const double blue = uchar(cb[at]) - 128.0;
      const double red = uchar(cr[at]) - 128.0;
      expected.setPixel(col, row,
                        qRgb(clampByte(luma + 1.402 * red),
                             clampByte(luma - 0.344136 * blue - 0.714136 * red),
                             clampByte(luma + 1.772 * blue)));
    }
  }
  // Concatenation lays the planes one after another, Y then Cb then Cr, as planar raw input.
  return {y + cb + cr, expected};
}

// ---- Files made by third-party tools --------------------------------------

enum class Source { Rgb, Gray, Gray16, Rgba, Ycc420, FiveBands };

// A bitsPerPixel of -1 skips that check. The tolerance is the largest channel difference allowed
// from the source, and tolerances above 2 also get a mean check.
struct ThirdPartyCase {
  const char *name;
  Source source;
  const char *tool; // "opj_compress" or "convert"
  const char *output;
  QStringList options;
  ImageFileType type;
  int bitsPerPixel;
  bool alpha;
  int tolerance;
};

TEST(Jpeg2000CodecRead, ThirdPartyFilesDecodeToTheirSource) {
  const int width = 45, height = 33; // odd, so every halving rounds
  const ThirdPartyCase cases[] = {
      {"rgb jp2", Source::Rgb, "opj_compress", "rgb.jp2", {}, ImageFileType::Jpeg2000, 24, false, 0},
      {"rgb j2k", Source::Rgb, "opj_compress", "rgb.j2k", {}, ImageFileType::J2kCodestream, 24, false, 0},
      {"rgb jpc", Source::Rgb, "opj_compress", "rgb.jpc", {}, ImageFileType::J2kCodestream, 24, false, 0},
      {"gray", Source::Gray, "opj_compress", "gray.jp2", {}, ImageFileType::Jpeg2000, 8, false, 0},
      {"gray 16 bit",
       Source::Gray16,
       "opj_compress",
       "gray16.jp2",
       {},
       ImageFileType::Jpeg2000,
       16,
       false,
       0},
      {"rgba", Source::Rgba, "opj_compress", "rgba.jp2", {}, ImageFileType::Jpeg2000, 32, true, 0},
      {"rgba j2k", Source::Rgba, "opj_compress", "rgba.j2k", {}, ImageFileType::J2kCodestream, 32, true, 0},
      {"tiles and offset",
       Source::Rgb,
       "opj_compress",
       "tiled.j2k",
       {"-t", "16,8", "-d", "7,3", "-n", "3"},
       ImageFileType::J2kCodestream,
       24,
       false,
       0},
      {"irreversible",
       Source::Rgb,
       "opj_compress",
       "lossy.jp2",
       {"-I", "-r", "4"},
       ImageFileType::Jpeg2000,
       24,
       false,
       40},
      {"ycc 4:2:0 jp2", Source::Ycc420, "opj_compress", "ycc.jp2", {}, ImageFileType::Jpeg2000, 24, false, 2},
      {"ycc 4:2:0 j2k",
       Source::Ycc420,
       "opj_compress",
       "ycc.j2k",
       {},
       ImageFileType::J2kCodestream,
       24,
       false,
       2},
      {"five bands",
       Source::FiveBands,
       "opj_compress",
       "bands.j2k",
       {},
       ImageFileType::J2kCodestream,
       40,
       false,
       0},
      {"five bands, no colour transform",
       Source::FiveBands,
       "opj_compress",
       "bands-nomct.j2k",
       {"-mct", "0"},
       ImageFileType::J2kCodestream,
       40,
       false,
       0},
      {"imagemagick rgb", Source::Rgb, "convert", "im-rgb.jp2", {}, ImageFileType::Jpeg2000, 24, false, 0},
      {"imagemagick rgba", Source::Rgba, "convert", "im-rgba.jp2", {}, ImageFileType::Jpeg2000, -1, true, 0},
  };
  for (const ThirdPartyCase &c : cases) {
    SCOPED_TRACE(c.name);
    QImage expected;
    QString input;
    // This is a copy, because the YCC and five-band sources append their raw-format options to the
    // case's own.
    QStringList options = c.options;
    switch (c.source) {
    case Source::Rgb:
      expected = TestPattern(width, height);
      input = SaveSource(expected, QStringLiteral("rgb.ppm"));
      break;
    case Source::Gray:
      expected = GrayPattern(width, height);
      input = SaveSource(expected, QStringLiteral("gray.pgm"));
      break;
    case Source::Gray16: {
      expected = GrayPattern(width, height);
      input = WorkPath(QStringLiteral("gray16.pgm"));
      // convert rewrites the 8-bit grey source at 16 bits. The expected picture stays 8-bit, so
      // with tolerance 0 the reader must bring the 16-bit samples back to exactly the 8-bit
      // values.
      ASSERT_TRUE(
          RunTool(QStringLiteral("convert"), {SaveSource(expected, QStringLiteral("gray8.pgm")),
                                              QStringLiteral("-depth"), QStringLiteral("16"), input}));
      break;
    }
    case Source::Rgba:
      expected = TestPattern(width, height, true);
      input = SaveSource(expected, QStringLiteral("rgba.png"));
      break;
    case Source::Ycc420: {
      const Ycc420 ycc = MakeYcc420(64, 48);
      expected = ycc.expected;
      input = WorkPath(QStringLiteral("ycc.raw"));
      WriteBytes(input, ycc.planes);
      // Raw input has no header, so the tool is told the width, height, component count, bit depth
      // and signedness, and after @ each component's subsampling, with both chroma planes halved
      // in each direction.
      options << QStringLiteral("-F") << QStringLiteral("64,48,3,8,u@1x1:2x2:2x2");
      break;
    }
    case Source::FiveBands: {
      // Red, green and blue planes, then two more that are not shown.
      expected = TestPattern(width, height);
      QByteArray planes;
      for (int band = 0; band < 5; ++band) {
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const QRgb p = expected.pixel(x, y);
            // The fourth band falls from 255 along each row and the fifth counts rows, so neither
            // matches a colour plane and a mixed-up band order would show.
            const int values[] = {qRed(p), qGreen(p), qBlue(p), 255 - x, y};
            planes.append(char(values[band]));
          }
        }
      }
      input = WorkPath(QStringLiteral("bands.raw"));
      WriteBytes(input, planes);
      // Five 8-bit components give the 40 bits per pixel these cases expect.
      options << QStringLiteral("-F") << QStringLiteral("%1,%2,5,8,u").arg(width).arg(height);
      break;
    }
    }
    const QString output = WorkPath(QString::fromLatin1(c.output));
    if (QString::fromLatin1(c.tool) == QLatin1String("convert")) {
      QString log;
      // If convert cannot write the file, the case is marked failed and the loop goes on with the
      // remaining cases.
      if (!RunTool(QStringLiteral("convert"), {input, output}, &log)) {
        ADD_FAILURE() << "ImageMagick could not write JP2: " << log.toStdString();
        continue;
      }
    } else if (output.endsWith(QLatin1String(".jpc"))) {
      // OpenJPEG's tool names raw code streams .j2k only.
      ASSERT_TRUE(QFile::rename(OpjCompress(input, output + QStringLiteral(".j2k"), options), output));
    } else {
      OpjCompress(input, output, options);
    }

    const ReadResult result = ImageIO::Read(output);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(result.warning.isEmpty()) << result.warning.toStdString();
    ASSERT_EQ(result.pages.size(), 1);
    const ImagePage &page = result.pages.first();
    EXPECT_LE(MaxChannelDifference(page.image, expected), c.tolerance);
    // Lossy cases may differ widely in a few pixels, so the mean difference is also held under 3.
    if (c.tolerance > 2) {
      EXPECT_LT(MeanChannelDifference(page.image, expected), 3.0);
    }
    EXPECT_EQ(page.params.fileType, c.type);
    EXPECT_EQ(page.params.originalSize, expected.size());
    EXPECT_EQ(page.params.pageCount, 1);
    if (c.bitsPerPixel > 0) {
      EXPECT_EQ(page.params.bitsPerPixel, c.bitsPerPixel);
    }
    EXPECT_EQ(page.params.hasAlpha, c.alpha);
    EXPECT_EQ(page.params.dpiX, 0);

    // Probe must agree with the full read on size, page count and type.
    const ProbeResult probe = ImageIO::Probe(output);
    ASSERT_TRUE(probe.Ok()) << probe.error.toStdString();
    EXPECT_EQ(probe.size, expected.size());
    EXPECT_EQ(probe.pageCount, 1);
    EXPECT_EQ(probe.fileType, c.type);
  }
}

// A resolution box holding one child of the given type; grid points per
// metre are numerator / denominator * 10^exponent, vertical first.
QByteArray ResolutionChild(const char *type, quint16 numerator, quint16 denominator, qint8 exponent,
                           quint16 xNumerator) {
  // Builds an 18-byte box: length and type, then vertical numerator and denominator, horizontal
  // numerator and denominator, and one exponent byte for each direction. The single denominator
  // and exponent serve both directions.
  uchar child[18];
  qToBigEndian<quint32>(sizeof child, child);
  std::memcpy(child + 4, type, 4);
  qToBigEndian<quint16>(numerator, child + 8);
  qToBigEndian<quint16>(denominator, child + 10);
  qToBigEndian<quint16>(xNumerator, child + 12);
  qToBigEndian<quint16>(denominator, child + 14);
  child[16] = uchar(exponent);
  child[17] = uchar(exponent);
  return QByteArray(reinterpret_cast<const char *>(child), sizeof child);
}

QByteArray WithResolutionBox(QByteArray jp2, const QByteArray &children) {
  // The header box's length field sits four bytes before its type. The new box is appended at the
  // end of the header box's contents, and that length grows by the box's size so it still covers
  // everything inside.
  const qsizetype header = jp2.indexOf("jp2h") - 4;
  const quint32 length = qFromBigEndian<quint32>(jp2.constData() + header);
  QByteArray box(8, '\0');
  qToBigEndian<quint32>(quint32(8 + children.size()), box.data());
  box.replace(4, 4, "res ");
  box += children;
  jp2.insert(header + length, box);
  qToBigEndian<quint32>(quint32(length + box.size()), jp2.data() + header);
  return jp2;
}

TEST(Jpeg2000CodecRead, ResolutionBoxGivesDpi) {
  const QByteArray jp2 =
      ReadBytes(OpjCompress(SaveSource(TestPattern(32, 32), QStringLiteral("r.ppm")), WorkPath("r.jp2")));
  // Worked values: 11811 grid points per metre × 0.0254 = 300 dpi vertically, and 5906 gives 150
  // horizontally. 2835 / 10 × 10^1 = 2835 per metre, about 72 dpi. For capture, 3937 × 10 = 39370
  // per metre is 1000 dpi and wins over the display box placed before it. A zero denominator gives
  // 0.
  struct {
    const char *name;
    QByteArray children;
    int dpiX, dpiY;
  } const cases[] = {
      {"capture", ResolutionChild("resc", 11811, 1, 0, 5906), 150, 300},
      {"display only", ResolutionChild("resd", 2835, 10, 1, 2835), 72, 72},
      {"capture first", ResolutionChild("resd", 2835, 1, 0, 2835) + ResolutionChild("resc", 3937, 1, 1, 3937),
       1000, 1000},
      {"zero denominator", ResolutionChild("resc", 2835, 0, 0, 2835), 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath(QStringLiteral("res.jp2"));
    // Each case writes the unmodified bytes plus its own box over the same path, so no box from an
    // earlier case remains.
    WriteBytes(path, WithResolutionBox(jp2, c.children));
    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_EQ(result.pages.first().params.dpiX, c.dpiX);
    EXPECT_EQ(result.pages.first().params.dpiY, c.dpiY);
  }
}

// ---- Our writer -------------------------------------------------------------

struct WriteCase {
  const char *name;
  QImage image;
  const char *extension;
  int bitsPerPixel;
};

TEST(Jpeg2000CodecWrite, LosslessRoundTripReadableByOpenJpegTool) {
  // bitsPerPixel is what the writer chooses: grey with alpha is two 8-bit components, and an RGB32
  // picture whose pixels are all grey is stored as one 8-bit component.
  const WriteCase cases[] = {
      {"rgb jp2", TestPattern(53, 40), ".jp2", 24},
      {"rgb j2k", TestPattern(53, 40), ".j2k", 24},
      {"rgba jp2", TestPattern(40, 53, true), ".jp2", 32},
      {"rgba j2k", TestPattern(40, 53, true), ".j2k", 32},
      {"gray jp2", GrayPattern(33, 20), ".jp2", 8},
      {"gray with alpha", GrayAlphaPattern(33, 20), ".jp2", 16},
      {"gray as rgb32", GrayPattern(33, 20).convertToFormat(QImage::Format_RGB32), ".jpc", 8},
      {"one pixel", TestPattern(1, 1), ".jp2", 24},
      {"thin strip", TestPattern(300, 2, true), ".j2c", 32},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath(QStringLiteral("ours") + QString::fromLatin1(c.extension));
    ImagePage page;
    page.image = c.image;
    const WriteResult written = ImageIO::Write(path, {page});
    ASSERT_TRUE(written.Ok()) << written.error.toStdString();

    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_EQ(MaxChannelDifference(result.pages.first().image, c.image), 0);
    EXPECT_EQ(result.pages.first().params.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(result.pages.first().params.hasAlpha, c.image.hasAlphaChannel());

    // OpenJPEG's tool knows the container only by the name .jp2 or .j2k.
    QString decodable = path;
    if (!path.endsWith(QLatin1String(".jp2")) && !path.endsWith(QLatin1String(".j2k"))) {
      decodable = WorkPath(QStringLiteral("copy.j2k"));
      // The old copy is removed first, because QFile::copy does not overwrite an existing file.
      QFile::remove(decodable);
      ASSERT_TRUE(QFile::copy(path, decodable));
    }
    const QString png = WorkPath(QStringLiteral("back.png"));
    // Removed first so each case reads only what the tool wrote for it.
    QFile::remove(png);
    QString log;
    ASSERT_TRUE(RunTool(QStringLiteral("opj_decompress"),
                        {QStringLiteral("-i"), decodable, QStringLiteral("-o"), png}, &log))
        << log.toStdString();
    const QImage back(png);
    EXPECT_EQ(MaxChannelDifference(back, c.image), 0);
    EXPECT_EQ(back.hasAlphaChannel(), c.image.hasAlphaChannel());
  }
}

TEST(Jpeg2000CodecWrite, Jp2LabelsAlphaAndKeepsResolution) {
  ImagePage page;
  page.image = TestPattern(20, 10, true);
  // Different horizontal and vertical values show that the two directions are stored separately.
  page.params.dpiX = 300;
  page.params.dpiY = 150;
  const QString jp2 = WorkPath(QStringLiteral("dpi.jp2"));
  ASSERT_TRUE(ImageIO::Write(jp2, {page}).Ok());
  // The channel definition box is what tells other readers that the
  // fourth component is opacity rather than a colour.
  EXPECT_TRUE(ReadBytes(jp2).contains("cdef"));
  ReadResult result = ImageIO::Read(jp2);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  EXPECT_EQ(result.pages.first().params.dpiX, 300);
  EXPECT_EQ(result.pages.first().params.dpiY, 150);
  // The box added after encoding must leave the file readable to others.
  const QString png = WorkPath(QStringLiteral("dpi.png"));
  QString log;
  ASSERT_TRUE(
      RunTool(QStringLiteral("opj_decompress"), {QStringLiteral("-i"), jp2, QStringLiteral("-o"), png}, &log))
      << log.toStdString();
  EXPECT_EQ(MaxChannelDifference(QImage(png), page.image), 0);

  page.params.dpiX = page.params.dpiY = 2400; // beyond the finer encoding
  ASSERT_TRUE(ImageIO::Write(jp2, {page}).Ok());
  result = ImageIO::Read(jp2);
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(result.pages.first().params.dpiX, 2400);

  // A raw code stream has nowhere to keep it.
  const QString j2k = WorkPath(QStringLiteral("dpi.j2k"));
  ASSERT_TRUE(ImageIO::Write(j2k, {page}).Ok());
  result = ImageIO::Read(j2k);
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(result.pages.first().params.dpiX, 0);
}

// ---- Reduced decoding -----------------------------------------------------------

TEST(Jpeg2000CodecRead, ScaledSizeDropsResolutionLevelsButNotBelowTheRequest) {
  // Each dropped resolution level halves the picture: 256 x 192, 128 x 96, 64 x 48, 32 x 24, 16 x
  // 12, 8 x 6.
  const QImage source = TestPattern(256, 192);
  const QString path =
      OpjCompress(SaveSource(source, QStringLiteral("big.ppm")), WorkPath(QStringLiteral("big.jp2")));
  // 60 x 40 gets 64 x 48, because the next level, 32 x 24, is smaller. A width of 65 needs 128 x
  // 96, since 64 falls short. 1 x 1 stops at 8 x 6, the smallest level this file offers. 500 x 500
  // keeps the full size.
  struct {
    QSize wanted;
    QSize expected;
  } const cases[] = {
      {QSize(60, 40), QSize(64, 48)},   {QSize(64, 10), QSize(64, 48)}, {QSize(65, 10), QSize(128, 96)},
      {QSize(10, 100), QSize(128, 96)}, {QSize(1, 1), QSize(8, 6)},     {QSize(500, 500), QSize(256, 192)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.wanted.width() << "x" << c.wanted.height());
    ReadRequest request;
    request.scaledSize = c.wanted;
    const ReadResult result = ImageIO::Read(path, request);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    const QImage &image = result.pages.first().image;
    EXPECT_EQ(image.size(), c.expected);
    // originalSize stays the full size even when fewer levels are decoded.
    EXPECT_EQ(result.pages.first().params.originalSize, source.size());
    // Reduced decoding is compared with a smooth rescale of the source, so only a loose mean
    // difference is required.
    EXPECT_LT(MeanChannelDifference(
                  image, source.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
              12.0);
  }
}

// ---- Damaged, hostile and misnamed files ----------------------------------------

// A code stream whose SIZ marker claims the given picture and tile sizes.
QByteArray WithSiz(QByteArray codestream, quint32 width, quint32 height, quint32 tileWidth,
                   quint32 tileHeight) {
  // The code stream begins with a two-byte start marker and then the SIZ marker, so siz points at
  // the segment's length field. Picture width and height lie 4 and 8 bytes on, tile width and
  // height 20 and 24 bytes on, and the offsets in between are left alone.
  auto *siz = reinterpret_cast<uchar *>(codestream.data()) + 4;
  qToBigEndian<quint32>(width, siz + 4);
  qToBigEndian<quint32>(height, siz + 8);
  qToBigEndian<quint32>(tileWidth, siz + 20);
  qToBigEndian<quint32>(tileHeight, siz + 24);
  return codestream;
}

// A code stream cut after its first tile-part header, which claims 2 GB.
QByteArray WithHugeTilePart(QByteArray codestream) {
  // Finds the first tile-part header. Its tile-part length, six bytes past the marker, is set to
  // the largest signed 32-bit value, and only forty bytes from the marker are kept.
  const qsizetype tile = codestream.indexOf(QByteArray("\xFF\x90", 2));
  qToBigEndian<quint32>(0x7FFFFFFF, reinterpret_cast<uchar *>(codestream.data()) + tile + 6);
  return codestream.left(tile + 40);
}

TEST(Jpeg2000CodecRead, HostileHeadersAreRefusedBeforeDecoding) {
  const QByteArray codestream =
      ReadBytes(OpjCompress(SaveSource(TestPattern(32, 32), QStringLiteral("s.ppm")), WorkPath("s.j2k")));
  ASSERT_FALSE(codestream.isEmpty());
  // 70000 x 70000 is refused for its sides and 20000 x 20000, or 400 million pixels, for its pixel
  // count. 15000 x 15000 one-pixel tiles, or 225 million tiles, are refused for the tile count,
  // and a zero tile size is refused as damage.
  struct {
    const char *name;
    QByteArray bytes;
    const char *message;
  } const cases[] = {
      {"huge picture", WithSiz(codestream, 70000, 70000, 70000, 70000), "70000 x 70000"},
      {"too many pixels", WithSiz(codestream, 20000, 20000, 20000, 20000), "20000 x 20000"},
      {"a tile per pixel", WithSiz(codestream, 15000, 15000, 1, 1), "tiles"},
      {"no tile size", WithSiz(codestream, 32, 32, 0, 0), "damaged"},
      {"tile-part beyond the file", WithHugeTilePart(codestream), "could not be decoded"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath(QStringLiteral("hostile.j2k"));
    WriteBytes(path, c.bytes);
    const ReadResult result = ImageIO::Read(path);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.error.contains(QLatin1String(c.message))) << result.error.toStdString();
  }
}

TEST(Jpeg2000CodecRead, MisnamedFilesGetAClearError) {
  const QString ppm = SaveSource(TestPattern(32, 32), QStringLiteral("m.ppm"));
  const QByteArray jp2 = ReadBytes(OpjCompress(ppm, WorkPath(QStringLiteral("m.jp2"))));
  const QByteArray j2k = ReadBytes(OpjCompress(ppm, WorkPath(QStringLiteral("m.j2k"))));
  // Each case puts one kind of content under another kind's extension, or leaves the file empty.
  // Probe must give the same explanation as Read.
  struct {
    const char *name;
    QByteArray bytes;
    const char *message;
  } const cases[] = {
      {"stream.jp2", j2k, "code stream"},
      {"container.j2k", jp2, "JP2 file"},
      {"container.j2c", jp2, "JP2 file"},
      {"png.jp2", ReadBytes(SaveSource(TestPattern(4, 4), QStringLiteral("m.png"))), "not a JP2"},
      {"empty.jpc", QByteArray(), "not a JPEG 2000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath(QString::fromLatin1(c.name));
    WriteBytes(path, c.bytes);
    const ReadResult result = ImageIO::Read(path);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.error.contains(QLatin1String(c.message))) << result.error.toStdString();
    const ProbeResult probe = ImageIO::Probe(path);
    EXPECT_TRUE(probe.error.contains(QLatin1String(c.message))) << probe.error.toStdString();
  }

  // The file has one page, so asking for the page at index 1 must fail.
  ReadRequest secondPage;
  secondPage.pages = ReadRequest::OnePage;
  secondPage.pageIndex = 1;
  EXPECT_FALSE(ImageIO::Read(WorkPath(QStringLiteral("m.jp2")), secondPage).Ok());
}

TEST(Jpeg2000CodecRead, TruncatedAndCorruptFilesNeverCrash) {
  const QImage source = TestPattern(96, 64, true);
  const QString png = SaveSource(source, QStringLiteral("t.png"));
  // Eight tiles, so a cut file still holds some of them whole.
  const QString tiled = OpjCompress(png, WorkPath(QStringLiteral("t.jp2")), {"-t", "24,32", "-n", "4"});
  const QString plain = OpjCompress(png, WorkPath(QStringLiteral("t.j2k")));
  // 96 x 64 in 24 x 32 tiles is four tiles across and two down.
  const qint64 size = QFileInfo(tiled).size();

  // Cut in the second half: the first tiles are whole.
  ReadResult result = ImageIO::Read(TruncatedCopy(tiled, size * 2 / 3, WorkPath(QStringLiteral("cut.jp2"))));
  // Keeping two thirds of the bytes leaves the top-left tile whole, so it must match the source
  // exactly while the warning reports the loss.
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  EXPECT_FALSE(result.warning.isEmpty());
  EXPECT_EQ(result.pages.first().image.size(), source.size());
  EXPECT_EQ(MaxChannelDifference(result.pages.first().image.copy(0, 0, 24, 32), source.copy(0, 0, 24, 32)),
            0);

  // One tile cut in half: the low resolutions come first, so the whole
  // picture is there, only blurred.
  for (int percent : {50, 70, 90}) {
    result = ImageIO::Read(
        TruncatedCopy(plain, QFileInfo(plain).size() * percent / 100, WorkPath(QStringLiteral("cut.j2k"))));
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_FALSE(result.warning.isEmpty());
    EXPECT_LT(MeanChannelDifference(result.pages.first().image, source), 20.0) << percent;
  }

  // Cut within the header: nothing to show.
  for (qint64 keep : {qint64(0), qint64(10), qint64(40), qint64(90), qint64(130)}) {
    SCOPED_TRACE(keep);
    result = ImageIO::Read(TruncatedCopy(tiled, keep, WorkPath(QStringLiteral("head.jp2"))));
    EXPECT_FALSE(result.Ok());
    EXPECT_FALSE(result.error.isEmpty());
  }

  // Every cut and some scribbles: an error or a warning, never a crash.
  for (const QString &path : {tiled, plain}) {
    const QByteArray bytes = ReadBytes(path);
    const QString suffix = path.right(4);
    // Steps by a fortieth of the file, at least one byte, so about forty cuts are tried from an
    // empty file upward.
    for (qint64 keep = 0; keep < bytes.size(); keep += std::max<qint64>(1, bytes.size() / 40)) {
      SCOPED_TRACE(testing::Message() << suffix.toStdString() << " cut at " << keep);
      result = ImageIO::Read(TruncatedCopy(path, keep, WorkPath(QStringLiteral("cut") + suffix)));
      EXPECT_TRUE(!result.error.isEmpty() || !result.warning.isEmpty());
    }
    for (int seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(testing::Message() << suffix.toStdString() << " scribble " << seed);
      QByteArray damaged = bytes;
      // Starting at 60 + 7 × seed leaves the opening bytes intact. Every (13 + seed)th byte after
      // that is XORed with a seed-dependent mask: for seed 1, bytes 67, 81, 95 and on are XORed
      // with 0x5B.
      for (qsizetype at = 60 + seed * 7; at < damaged.size(); at += 13 + seed)
        damaged[at] = char(damaged[at] ^ (0x5A + seed));
      const QString damagedPath = WorkPath(QStringLiteral("bad") + suffix);
      WriteBytes(damagedPath, damaged);
      result = ImageIO::Read(damagedPath);
      // Damage may still leave a decodable file, and then the picture must keep the source's size.
      if (result.Ok()) {
        EXPECT_EQ(result.pages.first().image.size(), source.size());
      }
      // Probe's answer is not checked. It only has to return.
      ImageIO::Probe(damagedPath);
    }
  }
}

} // namespace
