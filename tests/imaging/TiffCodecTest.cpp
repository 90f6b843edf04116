// The TIFF codec against files that ImageMagick and libtiff's tools make at
// test time, our own multi-page writer against third-party readers, and
// damaged or hostile files.

#include "imaging/ImageIO.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace ImageFixtures;

namespace {

// A path in the sandbox's work folder.
QString Work(const QString &name) { return QDir(Sandbox::Current()->Work()).filePath(name); }

// Runs a tool and fails the test, with the tool's output, when it fails.
bool Tool(const QString &program, const QStringList &arguments, QString *output = nullptr) {
  // Runs the tool through RunTool and passes its output back when asked. A failure is recorded
  // without stopping, so callers ASSERT on the result.
  QString text;
  const bool ok = RunTool(program, arguments, &text);
  if (output)
    *output = text;
  if (!ok)
    ADD_FAILURE() << qPrintable(program) << ' ' << qPrintable(arguments.join(' ')) << ":\n"
                  << qPrintable(text);
  return ok;
}

// Saves TestPattern as PNG, the source that the tools convert.
QString SavePattern(const QString &name, int width, int height, bool alpha) {
  const QString path = Work(name);
  EXPECT_TRUE(TestPattern(width, height, alpha).save(path, "PNG"));
  return path;
}

// Whether two pictures are the same once both are premultiplied, where
// associated alpha and libtiff's RGBA reader lose the colour of nearly
// transparent pixels.
int PremultipliedDifference(const QImage &a, const QImage &b) {
  // 256 exceeds any difference of 0 to 255 channel values, so a size mismatch fails every
  // tolerance.
  if (a.size() != b.size())
    return 256;
  // Both sides are premultiplied, then all four bytes of each pixel are compared (shifts 0, 8, 16
  // and 24), alpha included.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int worst = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
    const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col)
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((p[col] >> shift) & 0xFF) - int((q[col] >> shift) & 0xFF)));
  }
  return worst;
}

// ImageMagick's own reading of a TIFF page, as an independent reference.
QImage MagickReading(const QString &tiff, int page = 0) {
  // One PNG per page, removed first so a failed convert cannot leave an earlier reading for QImage
  // to load. -auto-orient applies the Orientation tag, matching an upright reading. On failure the
  // null result differs from anything by 256.
  const QString png = Work(QStringLiteral("reference-%1.png").arg(page));
  QFile::remove(png);
  if (!Tool(QStringLiteral("convert"),
            {QStringLiteral("tiff:%1[%2]").arg(tiff).arg(page), QStringLiteral("-auto-orient"), png}))
    return {};
  return QImage(png);
}

// The rows of picture that equal the same rows of reference, counted from the
// top.
int MatchingTopRows(const QImage &picture, const QImage &reference) {
  // Counts rows from the top until the first that differs. Unequal widths give 0. For a picture
  // correct in its first 20 rows and white below, the result is 20, unless row 20 of the reference
  // is itself white.
  const QImage a = picture.convertToFormat(QImage::Format_ARGB32);
  const QImage b = reference.convertToFormat(QImage::Format_ARGB32);
  int rows = 0;
  while (rows < std::min(a.height(), b.height()) && a.width() == b.width() &&
         std::equal(reinterpret_cast<const QRgb *>(a.constScanLine(rows)),
                    reinterpret_cast<const QRgb *>(a.constScanLine(rows)) + a.width(),
                    reinterpret_cast<const QRgb *>(b.constScanLine(rows))))
    ++rows;
  return rows;
}

bool RowsAreWhite(const QImage &picture, int from) {
  // The mask ignores the alpha byte. A start at or beyond the height checks nothing and returns
  // true.
  const QImage a = picture.convertToFormat(QImage::Format_RGB32);
  for (int y = from; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
        return false;
  return true;
}

// A black-and-white page with shapes down to its last rows.
QImage FaxPage(int width, int height) {
  // Bars 5 rows tall every 9 rows from row 2, shifted by (y * 7) % (width / 2), plus an ellipse
  // over the middle third. For 96 x 40 the bars start at rows 2, 11, 20 and 29. Threshold
  // dithering keeps only pure black and white.
  QImage page(width, height, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (int y = 2; y < height - 4; y += 9)
    painter.drawRect((y * 7) % (width / 2), y, width / 3, 5);
  painter.drawEllipse(QRect(width / 2, height / 3, width / 3, height / 3));
  painter.end();
  return page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
}

// --- hand-made files -----------------------------------------------------------

struct Entry {
  // One directory entry: the TIFF tag number, its field type and its values.
  quint16 tag;
  quint16 type; // 3 SHORT, 4 LONG
  QList<quint32> values;
};

// A little-endian TIFF whose single directory comes right after the header,
// before the strips, as many scanners write it: a cut-off copy keeps its
// tags and loses rows.
QByteArray DirectoryFirstTiff(QList<Entry> entries, const QList<QByteArray> &strips) {
  // StripOffsets (273) and StripByteCounts (279) are added here. The offsets start as zeros and
  // are filled in once the layout is known.
  QList<quint32> counts;
  for (const QByteArray &strip : strips)
    counts << quint32(strip.size());
  entries << Entry{273, 4, QList<quint32>(strips.size(), 0)} << Entry{279, 4, counts};
  // TIFF directory entries must be in ascending tag order.
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
  // Bytes a value list occupies: 2 per SHORT, 4 per LONG. Lists longer than 4 bytes are stored
  // outside the entry, padded to a multiple of 4; three SHORTs take 6 bytes, padded to 8.
  const auto valueBytes = [](const Entry &entry) {
    return quint32(entry.values.size()) * (entry.type == 3 ? 2 : 4);
  };
  const auto paddedBytes = [&](const Entry &entry) { return (valueBytes(entry) + 3) / 4 * 4; };

  // Where the out-of-line arrays begin: an 8-byte header, the 2-byte entry count, 12 bytes per
  // entry and the 4-byte next-directory offset. Ten entries give 8 + 2 + 120 + 4 = 134.
  const quint32 arrays = 8 + 2 + 12 * quint32(entries.size()) + 4;
  // The strip data starts after all padded arrays, the same amount the loop below writes into
  // external.
  quint32 position = arrays;
  for (const Entry &entry : entries)
    if (valueBytes(entry) > 4)
      position += paddedBytes(entry);
  // Strips follow each other with no gaps, in the order given.
  for (Entry &entry : entries)
    if (entry.tag == 273)
      for (qsizetype i = 0; i < strips.size(); ++i) {
        entry.values[i] = position;
        position += quint32(strips[i].size());
      }

  QByteArray file;
  QDataStream out(&file, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  // "II" and 42 mark a little-endian TIFF. Its only directory starts at offset 8, right after the
  // header.
  out.writeRawData("II", 2);
  out << quint16(42) << quint32(8) << quint16(entries.size());
  QByteArray external;
  QDataStream array(&external, QIODevice::WriteOnly);
  array.setByteOrder(QDataStream::LittleEndian);
  for (const Entry &entry : entries) {
    out << entry.tag << entry.type << quint32(entry.values.size());
    // A long list goes into external, and the entry holds its offset, arrays plus what external
    // already holds. A short list is written inline.
    QDataStream &target = valueBytes(entry) > 4 ? array : out;
    if (valueBytes(entry) > 4)
      out << quint32(arrays + external.size());
    for (quint32 value : entry.values)
      entry.type == 3 ? target << quint16(value) : target << value;
    // Inline values are padded to the 4-byte value field. External lists are padded to
    // paddedBytes, matching the sum taken at 720.
    for (quint32 pad = valueBytes(entry); pad < (valueBytes(entry) > 4 ? paddedBytes(entry) : 4); ++pad)
      target << quint8(0);
  }
  // A next-directory offset of 0 ends the chain after one page. The arrays follow, then the
  // strips.
  out << quint32(0);
  out.writeRawData(external.constData(), int(external.size()));
  for (const QByteArray &strip : strips)
    out.writeRawData(strip.constData(), int(strip.size()));
  return file;
}

// Lets unique_ptr close a libtiff handle.
struct TiffCloser {
  void operator()(TIFF *tif) const { TIFFClose(tif); }
};

// The tags and raw (still compressed) strips of a single-page TIFF, for
// laying them out again.
struct RawTiff {
  QList<Entry> entries;
  QList<QByteArray> strips;
};

// Reads one page's layout tags and compressed strips so DirectoryFirstTiff can lay them out again.
// The "c" mode flag stops libtiff from splitting strips, so the strips are the file's own. If the
// file does not open, the test fails and the result is empty.
RawTiff RawStrips(const QString &path) {
  RawTiff raw;
  const std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(QFile::encodeName(path).constData(), "rc"));
  if (!tif) {
    ADD_FAILURE() << "libtiff cannot open " << qPrintable(path);
    return raw;
  }
  // TIFFGetFieldDefaulted supplies the tag's default when the file leaves it out. 16-bit tags need
  // a 16-bit target, hence the two readers.
  const auto field32 = [&](quint16 tag) {
    quint32 value = 0;
    TIFFGetFieldDefaulted(tif.get(), tag, &value);
    return value;
  };
  const auto field16 = [&](quint16 tag) {
    quint16 value = 0;
    TIFFGetFieldDefaulted(tif.get(), tag, &value);
    return quint32(value);
  };
  // FillOrder is kept so that last-bit-first fax data still decodes the same way once laid out
  // again.
  raw.entries = {{256, 4, {field32(TIFFTAG_IMAGEWIDTH)}},      {257, 4, {field32(TIFFTAG_IMAGELENGTH)}},
                 {258, 3, {field16(TIFFTAG_BITSPERSAMPLE)}},   {259, 3, {field16(TIFFTAG_COMPRESSION)}},
                 {262, 3, {field16(TIFFTAG_PHOTOMETRIC)}},     {266, 3, {field16(TIFFTAG_FILLORDER)}},
                 {277, 3, {field16(TIFFTAG_SAMPLESPERPIXEL)}}, {278, 4, {field32(TIFFTAG_ROWSPERSTRIP)}}};
  const quint32 compression = field16(TIFFTAG_COMPRESSION);
  // The predictor applies only to LZW and Deflate, so it is copied just for those.
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
    raw.entries << Entry{317, 3, {field16(TIFFTAG_PREDICTOR)}};
  // TIFFReadRawStrip copies bytes without decoding them. The buffer is sized from the strip's byte
  // count.
  for (tstrile_t strip = 0; strip < TIFFNumberOfStrips(tif.get()); ++strip) {
    QByteArray bytes(qsizetype(TIFFGetStrileByteCount(tif.get(), strip)), '\0');
    TIFFReadRawStrip(tif.get(), strip, bytes.data(), bytes.size());
    raw.strips << bytes;
  }
  return raw;
}

// True only if the file opened and every byte was written.
bool WriteFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// --- files from ImageMagick --------------------------------------------------------

struct ConvertCase {
  // The arguments are placed between source and output for convert. alphaSource selects the
  // translucent pattern. bitsPerPixel and compression are what the page's params must report,
  // compression as libtiff's constants.
  const char *label;
  QStringList arguments;
  bool alphaSource;
  int bitsPerPixel;
  int compression;
  bool hasAlpha;
  QImage::Format format;
  int tolerance; // against ImageMagick's reading, premultiplied
  bool lossless; // also equal to the source pattern
};

TEST(TiffCodecRead, LayoutsAndCompressionsFromImageMagick) {
  using F = QImage::Format;
  // lossless cases must also equal the 8-bit pattern exactly, including the 16-bit ones. Grey and
  // palette cases cannot, since the pattern is in colour.
  const ConvertCase cases[] = {
      {"uncompressed",
       {"-depth", "8", "-compress", "none"},
       false,
       24,
       COMPRESSION_NONE,
       false,
       F::Format_RGB32,
       0,
       true},
      {"LZW",
       {"-depth", "8", "-compress", "lzw"},
       false,
       24,
       COMPRESSION_LZW,
       false,
       F::Format_RGB32,
       0,
       true},
      {"LZW with predictor",
       {"-depth", "8", "-compress", "lzw", "-define", "tiff:predictor=2", "-define", "tiff:rows-per-strip=5"},
       false,
       24,
       COMPRESSION_LZW,
       false,
       F::Format_RGB32,
       0,
       true},
      {"Deflate",
       {"-depth", "8", "-compress", "zip"},
       false,
       24,
       COMPRESSION_ADOBE_DEFLATE,
       false,
       F::Format_RGB32,
       0,
       true},
      {"JPEG",
       {"-depth", "8", "-compress", "jpeg", "-quality", "90"},
       false,
       24,
       COMPRESSION_JPEG,
       false,
       F::Format_RGB32,
       3,
       false},
      {"16 bits big-endian",
       {"-depth", "16", "-endian", "MSB", "-compress", "zip"},
       false,
       48,
       COMPRESSION_ADOBE_DEFLATE,
       false,
       F::Format_RGB32,
       0,
       true},
      {"32-bit float",
       {"-define", "quantum:format=floating-point", "-depth", "32", "-compress", "zip"},
       false,
       96,
       COMPRESSION_ADOBE_DEFLATE,
       false,
       F::Format_RGB32,
       1,
       false},
      {"16-bit float",
       {"-define", "quantum:format=floating-point", "-depth", "16", "-compress", "lzw"},
       false,
       48,
       COMPRESSION_LZW,
       false,
       F::Format_RGB32,
       1,
       false},
      {"palette",
       {"-colors", "200", "-type", "palette", "-compress", "lzw"},
       false,
       8,
       COMPRESSION_LZW,
       false,
       F::Format_RGB32,
       1,
       false},
      {"4-bit palette",
       {"-colors", "16", "-type", "palette", "-compress", "none"},
       false,
       4,
       COMPRESSION_NONE,
       false,
       F::Format_RGB32,
       1,
       false},
      {"grey",
       {"-colorspace", "gray", "-depth", "8", "-compress", "lzw"},
       false,
       8,
       COMPRESSION_LZW,
       false,
       F::Format_Grayscale8,
       0,
       false},
      {"4-bit grey",
       {"-colorspace", "gray", "-depth", "4", "-compress", "none"},
       false,
       4,
       COMPRESSION_NONE,
       false,
       F::Format_Grayscale8,
       0,
       false},
      {"16-bit grey",
       {"-colorspace", "gray", "-depth", "16", "-compress", "zip"},
       false,
       16,
       COMPRESSION_ADOBE_DEFLATE,
       false,
       F::Format_Grayscale8,
       0,
       false},
      {"min-is-white grey",
       {"-colorspace", "gray", "-depth", "8", "-define", "quantum:polarity=min-is-white", "-compress", "lzw"},
       false,
       8,
       COMPRESSION_LZW,
       false,
       F::Format_Grayscale8,
       0,
       false},
      {"bilevel",
       {"-type", "bilevel", "-depth", "1", "-compress", "none"},
       false,
       1,
       COMPRESSION_NONE,
       false,
       F::Format_Mono,
       0,
       false},
      {"CMYK",
       {"-colorspace", "cmyk", "-depth", "8", "-compress", "lzw"},
       false,
       32,
       COMPRESSION_LZW,
       false,
       F::Format_RGB32,
       2,
       false},
      {"unassociated alpha",
       {"-depth", "8", "-compress", "lzw"},
       true,
       32,
       COMPRESSION_LZW,
       true,
       F::Format_ARGB32,
       0,
       true},
      {"associated alpha",
       {"-depth", "8", "-define", "tiff:alpha=associated", "-compress", "zip"},
       true,
       32,
       COMPRESSION_ADOBE_DEFLATE,
       true,
       F::Format_ARGB32,
       1,
       false},
      {"16-bit alpha",
       {"-depth", "16", "-compress", "zip"},
       true,
       64,
       COMPRESSION_ADOBE_DEFLATE,
       true,
       F::Format_ARGB32,
       0,
       true},
      {"grey with alpha",
       {"-colorspace", "gray", "-depth", "8", "-compress", "zip"},
       true,
       16,
       COMPRESSION_ADOBE_DEFLATE,
       true,
       F::Format_ARGB32,
       0,
       false},
      {"tiles",
       {"-depth", "8", "-define", "tiff:tile-geometry=16x16", "-compress", "lzw"},
       false,
       24,
       COMPRESSION_LZW,
       false,
       F::Format_RGB32,
       0,
       true},
      {"tiles with alpha",
       {"-depth", "8", "-define", "tiff:tile-geometry=16x16", "-compress", "lzw"},
       true,
       32,
       COMPRESSION_LZW,
       true,
       F::Format_ARGB32,
       1,
       false},
      {"grey tiles with alpha",
       {"-colorspace", "gray", "-depth", "8", "-define", "tiff:tile-geometry=16x16", "-compress", "zip"},
       true,
       16,
       COMPRESSION_ADOBE_DEFLATE,
       true,
       F::Format_ARGB32,
       1,
       false},
      {"separate planes",
       {"-depth", "8", "-interlace", "plane", "-compress", "lzw"},
       false,
       24,
       COMPRESSION_LZW,
       false,
       F::Format_RGB32,
       0,
       true},
      {"turned a quarter",
       {"-depth", "8", "-orient", "RightTop", "-compress", "none"},
       false,
       24,
       COMPRESSION_NONE,
       false,
       F::Format_RGB32,
       0,
       false},
  };
  const QString opaque = SavePattern(QStringLiteral("opaque.png"), 48, 33, false);
  const QString translucent = SavePattern(QStringLiteral("translucent.png"), 48, 33, true);
  for (const ConvertCase &c : cases) {
    SCOPED_TRACE(c.label);
    // Every case reuses case.tif. It is removed first so a failed convert cannot leave the
    // previous case's file.
    const QString tiff = Work(QStringLiteral("case.tif"));
    QFile::remove(tiff);
    ASSERT_TRUE(Tool(QStringLiteral("convert"),
                     QStringList{c.alphaSource ? translucent : opaque} << c.arguments << tiff));
    const ReadResult result = ImageIO::Read(tiff);
    ASSERT_TRUE(result.Ok()) << qPrintable(result.error);
    EXPECT_TRUE(result.warning.isEmpty()) << qPrintable(result.warning);
    ASSERT_EQ(result.pages.size(), 1);
    const ImagePage &page = result.pages.first();
    EXPECT_EQ(page.params.fileType, ImageFileType::Tiff);
    EXPECT_EQ(page.params.pageCount, 1);
    EXPECT_EQ(page.params.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(page.params.compression, c.compression);
    EXPECT_EQ(page.params.hasAlpha, c.hasAlpha);
    EXPECT_EQ(page.image.format(), c.format);
    // TIFF pages are read at full size, so originalSize matches the image.
    EXPECT_EQ(page.params.originalSize, page.image.size());

    // ImageMagick's own reading serves as the reference for every layout, within the case's
    // tolerance.
    const QImage reference = MagickReading(tiff);
    EXPECT_LE(PremultipliedDifference(page.image, reference), c.tolerance);
    if (c.lossless) {
      EXPECT_EQ(MaxChannelDifference(page.image, TestPattern(48, 33, c.alphaSource)), 0);
    }
  }
}

// Each case writes an Orientation tag. Reading must turn and mirror the picture upright, and Probe
// must report the turned size.
TEST(TiffCodecRead, OrientationTurnsThePicture) {
  struct Case {
    const char *label;
    QImage picture;
    QStringList arguments;
    int degrees;
    bool mirrored;
  };
  const Case cases[] = {
      {"colour, bottom left", TestPattern(30, 20), {"-depth", "8", "-orient", "LeftBottom"}, 270, false},
      {"black and white, right top",
       FaxPage(40, 24),
       {"-type", "bilevel", "-depth", "1", "-orient", "RightTop"},
       90,
       false},
      {"grey, left top",
       TestPattern(30, 20).convertToFormat(QImage::Format_Grayscale8),
       {"-depth", "8", "-orient", "LeftTop"},
       90,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const QString source = Work(QStringLiteral("source.png"));
    ASSERT_TRUE(c.picture.save(source));
    const QString tiff = Work(QStringLiteral("turned.tif"));
    QFile::remove(tiff);
    ASSERT_TRUE(Tool(QStringLiteral("convert"), QStringList{source} << c.arguments << tiff));
    const ReadResult result = ImageIO::Read(tiff);
    ASSERT_TRUE(result.Ok()) << qPrintable(result.error);
    // Turned by degrees, then mirrored left to right when mirrored is set; a 30 x 20 picture
    // turned 90 or 270 degrees expects 20 x 30.
    const QImage expected = c.picture.transformed(QTransform().rotate(c.degrees)).mirrored(c.mirrored, false);
    EXPECT_EQ(result.pages[0].image.size(), expected.size());
    EXPECT_EQ(result.pages[0].params.originalSize, expected.size());
    EXPECT_EQ(MaxChannelDifference(result.pages[0].image, expected), 0);
    EXPECT_EQ(ImageIO::Probe(tiff).size, expected.size());
  }
}

// tiffset edits the tags that convert wrote: -s sets a tag and -u removes it.
TEST(TiffCodecRead, ResolutionInInchesOrCentimetres) {
  struct Case {
    const char *label;
    QStringList density;
    QStringList tiffset;
    int dpiX;
    int dpiY;
  };
  const QStringList inches = {"-units", "PixelsPerInch", "-density", "300x150"};
  // 40 pixels per centimetre is 101.6 per inch, reported as 102. A unit of 1, meaning none, gives
  // 0 for both directions. So does a missing XResolution, even though YResolution remains.
  const Case cases[] = {
      {"inches", inches, {}, 300, 150},
      {"centimetres", {"-units", "PixelsPerCentimeter", "-density", "40"}, {}, 102, 102},
      {"no unit", inches, {"-s", "ResolutionUnit", "1"}, 0, 0},
      // The unit defaults to inches.
      {"unit left out", inches, {"-u", "ResolutionUnit"}, 300, 150},
      {"resolution left out", inches, {"-u", "XResolution"}, 0, 0},
  };
  const QString source = SavePattern(QStringLiteral("source.png"), 8, 8, false);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const QString tiff = Work(QStringLiteral("dpi.tif"));
    QFile::remove(tiff);
    ASSERT_TRUE(Tool(QStringLiteral("convert"), QStringList{source} << c.density << tiff));
    if (!c.tiffset.isEmpty()) {
      ASSERT_TRUE(Tool(QStringLiteral("tiffset"), c.tiffset + QStringList{tiff}));
    }
    const ReadResult result = ImageIO::Read(tiff);
    ASSERT_TRUE(result.Ok()) << qPrintable(result.error);
    EXPECT_EQ(result.pages[0].params.dpiX, c.dpiX);
    EXPECT_EQ(result.pages[0].params.dpiY, c.dpiY);
  }
}

// --- pages ---------------------------------------------------------------------------

class TiffCodecPages : public ::testing::Test {
protected:
  // Three single-page files differing in size, colour and compression are joined by tiffcp into
  // one three-page file at path. The pages are 48 x 32 uncompressed RGB, 40 x 24 LZW grey and 32 x
  // 16 JPEG.
  void SetUp() override {
    const QString first = SavePattern(QStringLiteral("first.png"), 48, 32, false);
    const QString second = SavePattern(QStringLiteral("second.png"), 40, 24, false);
    const QString third = SavePattern(QStringLiteral("third.png"), 32, 16, false);
    ASSERT_TRUE(Tool(QStringLiteral("convert"),
                     {first, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("-compress"),
                      QStringLiteral("none"), Work(QStringLiteral("1.tif"))}));
    ASSERT_TRUE(Tool(QStringLiteral("convert"),
                     {second, QStringLiteral("-colorspace"), QStringLiteral("gray"), QStringLiteral("-depth"),
                      QStringLiteral("8"), QStringLiteral("-compress"), QStringLiteral("lzw"),
                      Work(QStringLiteral("2.tif"))}));
    ASSERT_TRUE(Tool(QStringLiteral("convert"),
                     {third, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("-compress"),
                      QStringLiteral("none"), Work(QStringLiteral("3rgb.tif"))}));
    // tiffcp stores RGB as subsampled YCbCr JPEG.
    ASSERT_TRUE(
        Tool(QStringLiteral("tiffcp"), {QStringLiteral("-c"), QStringLiteral("jpeg"),
                                        Work(QStringLiteral("3rgb.tif")), Work(QStringLiteral("3.tif"))}));
    ASSERT_TRUE(Tool(QStringLiteral("tiffcp"), {Work(QStringLiteral("1.tif")), Work(QStringLiteral("2.tif")),
                                                Work(QStringLiteral("3.tif")), path}));
  }

  // Initialised when the fixture is constructed, before SetUp uses it.
  const QString path = Work(QStringLiteral("pages.tif"));
};

// Reads every page and checks each one keeps its own size and compression. The progress callback
// is checked too.
TEST_F(TiffCodecPages, AllPagesWithTheirOwnCompression) {
  ReadRequest request;
  request.pages = ReadRequest::AllPages;
  QList<int> percents;
  request.progress = [&percents](int percent) { percents << percent; };
  const ReadResult result = ImageIO::Read(path, request);
  ASSERT_TRUE(result.Ok()) << qPrintable(result.error);
  EXPECT_TRUE(result.warning.isEmpty()) << qPrintable(result.warning);
  ASSERT_EQ(result.pages.size(), 3);
  const QSize sizes[] = {{48, 32}, {40, 24}, {32, 16}};
  const int compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_JPEG};
  // Only the JPEG page may differ from ImageMagick's reading, by up to 4.
  const int tolerances[] = {0, 0, 4};
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const ImagePage &page = result.pages[index];
    EXPECT_EQ(page.params.pageIndex, index);
    EXPECT_EQ(page.params.pageCount, 3);
    EXPECT_EQ(page.image.size(), sizes[index]);
    EXPECT_EQ(page.params.compression, compressions[index]);
    EXPECT_LE(MaxChannelDifference(page.image, MagickReading(path, index)), tolerances[index]);
  }
  EXPECT_EQ(MaxChannelDifference(result.pages[0].image, TestPattern(48, 32)), 0);
  EXPECT_LT(MeanChannelDifference(result.pages[2].image, TestPattern(32, 16)), 12.0);
  // Progress rises, ends at 100 and is reported at least three times for three pages.
  ASSERT_GE(percents.size(), 3);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.last(), 100);
}

TEST_F(TiffCodecPages, OnePageFirstPageAndProbe) {
  ReadRequest one;
  one.pages = ReadRequest::OnePage;
  // Page indexes count from 0, so 2 is the JPEG page.
  one.pageIndex = 2;
  ReadResult result = ImageIO::Read(path, one);
  ASSERT_TRUE(result.Ok()) << qPrintable(result.error);
  ASSERT_EQ(result.pages.size(), 1);
  EXPECT_EQ(result.pages[0].params.pageIndex, 2);
  EXPECT_EQ(result.pages[0].params.compression, COMPRESSION_JPEG);
  EXPECT_EQ(result.pages[0].image.size(), QSize(32, 16));

  // A default request reads the first page only, yet still reports the page count.
  result = ImageIO::Read(path);
  ASSERT_EQ(result.pages.size(), 1);
  EXPECT_EQ(result.pages[0].params.pageIndex, 0);
  EXPECT_EQ(result.pages[0].params.pageCount, 3);

  // Index 3 does not exist. The message counts pages from 1: "no page 4; it has 3 pages".
  one.pageIndex = 3;
  result = ImageIO::Read(path, one);
  EXPECT_FALSE(result.Ok());
  EXPECT_TRUE(result.error.contains(QLatin1String("no page 4; it has 3 pages"))) << qPrintable(result.error);

  const ProbeResult probe = ImageIO::Probe(path);
  ASSERT_TRUE(probe.Ok()) << qPrintable(probe.error);
  EXPECT_EQ(probe.fileType, ImageFileType::Tiff);
  // Probe reports the first page's size together with the total page count.
  EXPECT_EQ(probe.size, QSize(48, 32));
  EXPECT_EQ(probe.pageCount, 3);
}

// --- fax -----------------------------------------------------------------------------------

TEST(TiffCodecFax, Group3And4FromFax2tiff) {
  struct Case {
    const char *label;
    QStringList options;
    int compression;
    int dpiY;
  };
  // Each case passes fax2tiff its coding options and a vertical resolution. The reading must
  // report that resolution and the matching compression constant.
  const Case cases[] = {
      {"G3 1D low resolution", {"-5", "-R", "98"}, COMPRESSION_CCITTFAX3, 98},
      {"G3 2D", {"-6", "-R", "98"}, COMPRESSION_CCITTFAX3, 98},
      {"G4 fine", {"-8", "-R", "196"}, COMPRESSION_CCITTFAX4, 196},
      {"G3 2D most significant bit first", {"-6", "-m", "-R", "196"}, COMPRESSION_CCITTFAX3, 196},
  };
  const QImage page = FaxPage(96, 40);
  const QString pbm = Work(QStringLiteral("page.pbm"));
  ASSERT_TRUE(page.save(pbm, "PBM"));
  const QString raw = Work(QStringLiteral("page.g3"));
  // ImageMagick writes 1D G3 data at the picture's width, first bit first.
  ASSERT_TRUE(Tool(QStringLiteral("convert"), {pbm, QStringLiteral("fax:") + raw}));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const QString fax = Work(QStringLiteral("page.fax"));
    QFile::remove(fax);
    // The same raw data, 96 pixels wide, is turned into a TIFF by each case's options.
    ASSERT_TRUE(Tool(QStringLiteral("fax2tiff"),
                     QStringList{QStringLiteral("-M"), QStringLiteral("-X"), QStringLiteral("96")}
                         << c.options << QStringLiteral("-o") << fax << raw));
    const ReadResult result = ImageIO::Read(fax);
    ASSERT_TRUE(result.Ok()) << qPrintable(result.error);
    EXPECT_TRUE(result.warning.isEmpty()) << qPrintable(result.warning);
    const ImagePage &decoded = result.pages[0];
    EXPECT_EQ(decoded.params.compression, c.compression);
    EXPECT_EQ(decoded.params.bitsPerPixel, 1);
    // 204 horizontally in every case, while the vertical resolution follows -R.
    EXPECT_EQ(decoded.params.dpiX, 204);
    EXPECT_EQ(decoded.params.dpiY, c.dpiY);
    EXPECT_EQ(decoded.image.format(), QImage::Format_Mono);
    // Not stretched: one file row is one picture row. ImageMagick ends the
    // data with blank rows, which fax2tiff keeps.
    EXPECT_EQ(decoded.image.width(), 96);
    ASSERT_GE(decoded.image.height(), 40);
    // The first 40 rows equal the drawn page, and everything below is blank.
    EXPECT_EQ(MatchingTopRows(decoded.image, page), 40);
    EXPECT_TRUE(RowsAreWhite(decoded.image, 40));
  }
}

// --- writing -------------------------------------------------------------------------------

TEST(TiffCodecWrite, MultiPageLzwRoundTrip) {
  // Four pages of different kinds: RGB with a resolution, ARGB flagged with alpha, a mono fax page
  // at fax resolution, and greyscale. They read back as 24, 32, 1 and 8 bits. Pages left without a
  // resolution read back unset.
  QList<ImagePage> pages(4);
  pages[0].image = TestPattern(40, 30);
  pages[0].params.dpiX = 150;
  pages[0].params.dpiY = 75;
  pages[1].image = TestPattern(24, 20, true);
  pages[1].params.hasAlpha = true;
  pages[2].image = FaxPage(64, 20);
  pages[2].params.dpiX = 204;
  pages[2].params.dpiY = 98;
  pages[3].image = TestPattern(16, 16).convertToFormat(QImage::Format_Grayscale8);
  const QString path = Work(QStringLiteral("written.tif"));
  const WriteResult written = ImageIO::Write(path, pages);
  ASSERT_TRUE(written.Ok()) << qPrintable(written.error);

  ReadRequest request;
  request.pages = ReadRequest::AllPages;
  const ReadResult result = ImageIO::Read(path, request);
  ASSERT_TRUE(result.Ok()) << qPrintable(result.error);
  ASSERT_EQ(result.pages.size(), 4);
  const int bits[] = {24, 32, 1, 8};
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    const ImagePage &page = result.pages[index];
    EXPECT_EQ(MaxChannelDifference(page.image, pages[index].image), 0);
    EXPECT_EQ(page.params.pageCount, 4);
    // The writer uses LZW for every page here.
    EXPECT_EQ(page.params.compression, COMPRESSION_LZW);
    EXPECT_EQ(page.params.bitsPerPixel, bits[index]);
    EXPECT_EQ(page.params.dpiX, pages[index].params.dpiX);
    EXPECT_EQ(page.params.dpiY, pages[index].params.dpiY);
    EXPECT_EQ(page.params.hasAlpha, index == 1);
    // ImageMagick reads what we wrote the same way.
    EXPECT_EQ(MaxChannelDifference(MagickReading(path, index), pages[index].image), 0);
  }

  QString info;
  ASSERT_TRUE(Tool(QStringLiteral("tiffinfo"), {path}, &info));
  // Four directories, all LZW, three of them with the horizontal predictor. The last page carries
  // page number 3 of 4 total, counted from 0.
  EXPECT_EQ(info.count(QLatin1String("TIFF Directory at offset")), 4);
  EXPECT_EQ(info.count(QLatin1String("Compression Scheme: LZW")), 4);
  EXPECT_EQ(info.count(QLatin1String("horizontal differencing")), 3);
  EXPECT_TRUE(info.contains(QLatin1String("unassoc-alpha")));
  EXPECT_TRUE(info.contains(QLatin1String("Page Number: 3-4")));
  QString identify;
  ASSERT_TRUE(Tool(QStringLiteral("identify"), {path}, &identify));
  // identify prints one line per page.
  EXPECT_EQ(identify.trimmed().split(QLatin1Char('\n')).size(), 4) << qPrintable(identify);
}

// The fax extensions store a page as Group 4 when it is black and white, whatever its format. The
// colour pattern page falls back to LZW: two Group 4 pages and one LZW.
TEST(TiffCodecWrite, FaxExtensionsStoreBlackAndWhiteAsGroup4) {
  QList<ImagePage> pages(3);
  pages[0].image = FaxPage(80, 30);
  // An edited fax page comes back in a colour format.
  pages[1].image = FaxPage(80, 30).mirrored(true, false).convertToFormat(QImage::Format_RGB32);
  pages[2].image = TestPattern(20, 10);
  for (const char *extension : {".fax", ".g3n", ".g3f"}) {
    SCOPED_TRACE(extension);
    const QString path = Work(QStringLiteral("written") + QLatin1String(extension));
    const WriteResult written = ImageIO::Write(path, pages);
    ASSERT_TRUE(written.Ok()) << qPrintable(written.error);
    QString info;
    ASSERT_TRUE(Tool(QStringLiteral("tiffinfo"), {path}, &info));
    EXPECT_EQ(info.count(QLatin1String("CCITT Group 4")), 2);
    EXPECT_EQ(info.count(QLatin1String("Compression Scheme: LZW")), 1);

    ReadRequest request;
    request.pages = ReadRequest::AllPages;
    const ReadResult result = ImageIO::Read(path, request);
    ASSERT_TRUE(result.Ok()) << qPrintable(result.error);
    ASSERT_EQ(result.pages.size(), 3);
    for (int index = 0; index < 3; ++index)
      EXPECT_EQ(MaxChannelDifference(result.pages[index].image, pages[index].image), 0) << index;
    // The RGB32 page stored as Group 4 reads back equal in ImageMagick as well.
    EXPECT_EQ(MaxChannelDifference(MagickReading(path, 1), pages[1].image), 0);
  }
}

// --- damaged and hostile files -----------------------------------------------------------------

TEST(TiffCodecDamaged, CutOffStripsGiveTheRowsBeforeTheCut) {
  struct Case {
    const char *label;
    QStringList arguments; // ImageMagick's, or fax2tiff's with "fax2tiff" first
    // keep is the share of strip data left after the cut. The uncompressed case holds 48 x 40 RGB,
    // 144 bytes a row and 5760 in all. Half keeps 2880 bytes, exactly 20 rows, hence 20 to 20.
    double keep;           // of the strip data
    int fewestRows;        // that must survive the cut
    int mostRows;
  };
  const Case cases[] = {
      {"LZW with predictor in strips of 5 rows",
       {"-depth", "8", "-compress", "lzw", "-define", "tiff:predictor=2", "-define", "tiff:rows-per-strip=5"},
       0.6,
       10,
       39},
      // The first rows take most of the compressed bytes.
      {"Deflate in one strip",
       {"-depth", "8", "-compress", "zip", "-define", "tiff:rows-per-strip=1000"},
       0.5,
       1,
       39},
      {"uncompressed in one strip",
       {"-depth", "8", "-compress", "none", "-define", "tiff:rows-per-strip=1000"},
       0.5,
       20,
       20},
      {"G4 fax in one strip, last bit first", {"fax2tiff", "-8"}, 0.5, 5, 39},
  };
  const QImage pattern = TestPattern(48, 40);
  const QString source = SavePattern(QStringLiteral("source.png"), 48, 40, false);
  const QImage fax = FaxPage(96, 40);
  const QString pbm = Work(QStringLiteral("page.pbm"));
  ASSERT_TRUE(fax.save(pbm, "PBM"));
  const QString raw = Work(QStringLiteral("page.g3"));
  ASSERT_TRUE(Tool(QStringLiteral("convert"), {pbm, QStringLiteral("fax:") + raw}));

  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // A first argument of "fax2tiff" selects that tool; the remaining arguments are its options.
    const bool isFax = c.arguments.first() == QLatin1String("fax2tiff");
    const QString made = Work(QStringLiteral("made.tif"));
    QFile::remove(made);
    const bool converted =
        isFax ? Tool(QStringLiteral("fax2tiff"),
                     QStringList{QStringLiteral("-M"), QStringLiteral("-X"), QStringLiteral("96")}
                         << c.arguments.mid(1) << QStringLiteral("-o") << made << raw)
              : Tool(QStringLiteral("convert"), QStringList{source} << c.arguments << made);
    ASSERT_TRUE(converted);
    // Laid out again with the directory first, cutting the end removes only strip data and never
    // the tags.
    const RawTiff parts = RawStrips(made);
    ASSERT_FALSE(parts.strips.isEmpty());
    const QByteArray whole = DirectoryFirstTiff(parts.entries, parts.strips);
    qint64 data = 0;
    for (const QByteArray &strip : parts.strips)
      data += strip.size();
    const QString path = Work(QStringLiteral("cut.tif"));
    // The file's size less its strip data is the header, directory and arrays. The cut keeps those
    // plus data * keep bytes of strips.
    ASSERT_TRUE(WriteFile(path, whole.left(whole.size() - data + qint64(data * c.keep))));

    const ReadResult result = ImageIO::Read(path);
    ASSERT_TRUE(result.Ok()) << qPrintable(result.error);
    // A cut file still reads, but with a warning.
    EXPECT_FALSE(result.warning.isEmpty());
    const QImage &picture = result.pages[0].image;
    const QImage &original = isFax ? fax : pattern;
    // fax2tiff keeps the blank rows that end ImageMagick's fax data.
    ASSERT_EQ(picture.width(), original.width());
    // The fax reading may be taller than the drawn page.
    ASSERT_GE(picture.height(), original.height());
    const int rows = MatchingTopRows(picture, original);
    EXPECT_GE(rows, c.fewestRows);
    EXPECT_LE(rows, c.mostRows);
    // A G4 decoder may finish the row it was in when the data ran out.
    EXPECT_TRUE(RowsAreWhite(picture, rows + 1));

    // The whole file, laid out the same way, reads completely.
    ASSERT_TRUE(WriteFile(path, whole));
    const ReadResult complete = ImageIO::Read(path);
    ASSERT_TRUE(complete.Ok()) << qPrintable(complete.error);
    EXPECT_TRUE(complete.warning.isEmpty()) << qPrintable(complete.warning);
    EXPECT_EQ(MatchingTopRows(complete.pages[0].image, original), original.height());
  }
}

// Three equal 64 x 48 pages are written, then the last sixth of the file is cut off.
TEST(TiffCodecDamaged, CutOffMultiPageFileKeepsTheWholePages) {
  QList<ImagePage> pages(3);
  for (ImagePage &page : pages)
    page.image = TestPattern(64, 48);
  const QString path = Work(QStringLiteral("pages.tif"));
  ASSERT_TRUE(ImageIO::Write(path, pages).Ok());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  file.close();
  // libtiff puts each directory after its page: cutting into the last page's
  // data loses that page only.
  const QString cut = Work(QStringLiteral("cut.tif"));
  // The first two pages read whole, and the damaged one is dropped with a warning.
  ASSERT_TRUE(WriteFile(cut, bytes.left(bytes.size() * 5 / 6)));
  ReadRequest request;
  request.pages = ReadRequest::AllPages;
  const ReadResult result = ImageIO::Read(cut, request);
  ASSERT_TRUE(result.Ok()) << qPrintable(result.error);
  EXPECT_EQ(result.pages.size(), 2);
  EXPECT_FALSE(result.warning.isEmpty());
  for (const ImagePage &page : result.pages)
    EXPECT_EQ(MaxChannelDifference(page.image, pages[0].image), 0);
}

// Each file must fail with a message and no pages. Probe must refuse it as well.
TEST(TiffCodecDamaged, BrokenFilesGiveAClearError) {
  const QString source = SavePattern(QStringLiteral("source.png"), 32, 32, false);
  QFile png(source);
  ASSERT_TRUE(png.open(QIODevice::ReadOnly));
  const QByteArray pngBytes = png.readAll();
  QByteArray pointsOutside("II*\0", 4);
  pointsOutside += QByteArray::fromHex("00ffff7f") + QByteArray(32, '\0');
  QByteArray loops("II*\0\x08\0\0\0", 8);
  loops += QByteArray::fromHex("0000") + QByteArray::fromHex("08000000"); // no entries, next is itself

  struct Case {
    const char *label;
    QByteArray bytes;
  };
  // These cover an empty file, a different format, a header ending early, a directory offset
  // beyond the file and a directory whose next directory is itself.
  const Case cases[] = {
      {"empty", QByteArray()},
      {"a PNG file", pngBytes},
      {"header cut short", QByteArray("II*\0\x08", 5)},
      {"directory outside the file", pointsOutside},
      {"directory without entries pointing at itself", loops},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const QString path = Work(QStringLiteral("broken.tif"));
    ASSERT_TRUE(WriteFile(path, c.bytes));
    const ReadResult result = ImageIO::Read(path);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.pages.isEmpty());
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(ImageIO::Probe(path).Ok());
  }
  const QString path = Work(QStringLiteral("broken.tif"));
  ASSERT_TRUE(WriteFile(path, pngBytes));
  // The error names the file that was read.
  EXPECT_TRUE(ImageIO::Read(path).error.contains(QLatin1String("broken.tif")));
}

// Corrupts each strip of files in four codings and relays them out. Reading may succeed or fail,
// but must not crash.
TEST(TiffCodecDamaged, ScrambledStripDataDoesNotCrash) {
  const QString source = SavePattern(QStringLiteral("source.png"), 48, 40, false);
  const QStringList compressions = {QStringLiteral("lzw"), QStringLiteral("zip"), QStringLiteral("jpeg"),
                                    QStringLiteral("group4")};
  for (const QString &compression : compressions) {
    SCOPED_TRACE(qPrintable(compression));
    const QString made = Work(QStringLiteral("made.tif"));
    QFile::remove(made);
    QStringList arguments{source};
    // Group 4 takes only black-and-white pictures, so the source is made bilevel first.
    if (compression == QLatin1String("group4"))
      arguments << QStringLiteral("-type") << QStringLiteral("bilevel");
    ASSERT_TRUE(Tool(QStringLiteral("convert"),
                     arguments << QStringLiteral("-compress") << compression << QStringLiteral("-define")
                               << QStringLiteral("tiff:rows-per-strip=8") << made));
    RawTiff parts = RawStrips(made);
    for (QByteArray &strip : parts.strips)
      for (qsizetype i = strip.size() / 3; i < strip.size(); i += 7)
        strip[i] = char(strip[i] ^ 0x5A);
    const QString path = Work(QStringLiteral("scrambled.tif"));
    ASSERT_TRUE(WriteFile(path, DirectoryFirstTiff(parts.entries, parts.strips)));
    const ReadResult result = ImageIO::Read(path);
    // A successful reading must still be full size; a failure must say why.
    if (result.Ok()) {
      EXPECT_EQ(result.pages[0].image.size(), QSize(48, 40));
    } else {
      EXPECT_FALSE(result.error.isEmpty());
    }
  }
}

// Hand-made directories claim huge pages over 64 bytes of data. Reading must refuse them, naming
// the size as "width x height".
TEST(TiffCodecDamaged, HugeSizesAreRefusedBeforeDecoding) {
  struct Case {
    quint32 width;
    quint32 height;
    const char *named;
  };
  const Case cases[] = {
      {100000, 100000, "100000 x 100000"},
      {70000, 10, "70000 x 10"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named);
    // Rows per strip equals the height, so the whole page is one strip.
    const QByteArray bytes = DirectoryFirstTiff({{256, 4, {c.width}},
                                                 {257, 4, {c.height}},
                                                 {258, 3, {8}},
                                                 {259, 3, {COMPRESSION_LZW}},
                                                 {262, 3, {PHOTOMETRIC_MINISBLACK}},
                                                 {277, 3, {1}},
                                                 {278, 4, {c.height}}},
                                                {QByteArray(64, '\x80')});
    const QString path = Work(QStringLiteral("huge.tif"));
    ASSERT_TRUE(WriteFile(path, bytes));
    const ReadResult result = ImageIO::Read(path);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.error.contains(QLatin1String(c.named))) << qPrintable(result.error);
  }
}

// libtiff's message handlers are process-wide; each read must still get
// only its own file's complaints.
TEST(TiffCodecDamaged, ParallelReadsKeepTheirOwnMessages) {
  const QString source = SavePattern(QStringLiteral("source.png"), 48, 40, false);
  const QString good = Work(QStringLiteral("good.tif"));
  ASSERT_TRUE(Tool(QStringLiteral("convert"),
                   {source, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("-compress"),
                    QStringLiteral("lzw"), QStringLiteral("-define"), QStringLiteral("tiff:rows-per-strip=4"),
                    good}));
  const RawTiff parts = RawStrips(good);
  const QByteArray whole = DirectoryFirstTiff(parts.entries, parts.strips);
  const QString cut = Work(QStringLiteral("cut.tif"));
  // The relaid-out file cut at two thirds of its bytes, for a warning about missing data.
  ASSERT_TRUE(WriteFile(cut, whole.left(whole.size() * 2 / 3)));

  const QString notTiff = Work(QStringLiteral("not.tif"));
  ASSERT_TRUE(QFile::copy(source, notTiff));
  // Reading a PNG under a .tif name gives an error mentioning the magic number.
  const QString badMagic = ImageIO::Read(notTiff).error;
  const QString cutShort = ImageIO::Read(cut).warning;
  ASSERT_TRUE(badMagic.contains(QLatin1String("magic"))) << qPrintable(badMagic);
  ASSERT_FALSE(cutShort.isEmpty());

  std::atomic<int> mixedUp{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread)
    threads.emplace_back([&, thread] {
      for (int round = 0; round < 15; ++round) {
        switch ((round + thread) % 3) {
        case 0:
          // Any message that differs from the file's own serial message counts as mixed up.
          mixedUp += !ImageIO::Read(good).warning.isEmpty();
          break;
        case 1:
          mixedUp += ImageIO::Read(cut).warning != cutShort;
          break;
        default:
          mixedUp += ImageIO::Read(notTiff).error != badMagic;
          break;
        }
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(mixedUp.load(), 0);
}

} // namespace
