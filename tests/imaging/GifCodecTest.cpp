/*
 * Tests the GIF reader and writer through ImageIO, using fixtures built by ImageMagick's convert,
 * by giflib's gifbuild, or by patching bytes of a good file. Helpers write pictures into the work
 * directory, run the tools, and find byte offsets in a GIF (the first record after the global
 * colour table, the first image descriptor), so a test can damage exactly one field. The reading
 * tests check how frames are composited under each disposal mode, interlacing, canvas growth,
 * truncation and corruption. The writing tests round-trip pictures and check the bytes and what
 * identify reports. AsGifKeepsIt gives the expected picture after GIF's one-bit transparency.
 */
#include "imaging/ImageIO.h"
#include "imaging/codecs/ImageCodec.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace ImageFixtures;

namespace {

// "aarrggbb", so that a failing pixel check reads as a colour.
std::string ColourAt(const QImage &image, int x, int y) {
  // Padding to eight digits keeps leading zeros, so transparent black reads "00000000" and opaque
  // red reads "ffff0000" rather than a shorter string.
  return QString::number(image.pixel(x, y), 16).rightJustified(8, QLatin1Char('0')).toStdString();
}

// Returns whether the save worked, so callers can wrap it in ASSERT_TRUE and stop early; the
// EXPECT here names the file in the failure.
bool SaveFixture(const QImage &image, const QString &name) {
  const bool saved = image.save(WorkPath(name));
  EXPECT_TRUE(saved) << name.toStdString();
  return saved;
}

// A failed run is recorded as a test failure together with the tool's output, but the output is
// still returned so the caller carries on.
QString ToolOutput(const QString &program, const QStringList &arguments) {
  QString output;
  const bool ran = RunTool(program, arguments, &output);
  EXPECT_TRUE(ran) << program.toStdString() << ": " << output.toStdString();
  return output;
}

// giflib's gifbuild compiles a text description into a GIF on its standard
// output; it lets a test place frames where no image editor would.
QString Gifbuild(const QString &description, const QString &name) {
  // The description goes to a .txt file beside the target, and the tool's standard output is sent
  // straight into the target file, so the returned path names the built GIF.
  const QString source = WorkPath(name + QStringLiteral(".txt"));
  QFile text(source);
  EXPECT_TRUE(text.open(QIODevice::WriteOnly));
  text.write(description.toUtf8());
  text.close();
  QProcess process;
  process.setStandardOutputFile(WorkPath(name));
  process.start(QStringLiteral("gifbuild"), {source});
  // Allows thirty seconds; a timeout or a non-zero exit code fails the test and prints what the
  // tool wrote on standard error.
  EXPECT_TRUE(process.waitForFinished(30000) && process.exitCode() == 0)
      << process.readAllStandardError().toStdString();
  return WorkPath(name);
}

ReadResult ReadAll(const QString &path) {
  ReadRequest request;
  request.pages = ReadRequest::AllPages;
  return ImageIO::Read(path, request);
}

// Where the first record after the screen descriptor and its colour table
// starts.
qsizetype FirstRecordOffset(const QByteArray &gif) {
  // Byte 10 is the packed field of the logical screen descriptor: bit 0x80 says a global colour
  // table follows, and its low three bits n give 2^(n+1) entries of three bytes. For n = 7 that is
  // 2 << 7 = 256 entries, or 768 bytes, so the first record starts at 13 + 768 = 781; 13 is the
  // six-byte signature plus the seven-byte descriptor.
  const auto flags = uchar(gif.at(10));
  return 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
}

qsizetype FirstImageDescriptor(const QByteArray &gif) {
  qsizetype at = FirstRecordOffset(gif);
  // Skips every extension record, each starting with '!'. It passes two bytes of introducer and
  // label, then data sub-blocks each led by its length byte, up to a zero-length block that the
  // final increment passes. The loop stops at the first other record, which in a good file is the
  // image descriptor; the size checks keep a cut file from reading past the end.
  while (at < gif.size() && gif.at(at) == '!') {
    at += 2;
    while (at < gif.size() && gif.at(at) != 0)
      at += uchar(gif.at(at)) + 1;
    ++at;
  }
  return at;
}

// What a GIF keeps of a picture: alpha below 128 is transparent (and reads
// back as transparent black), anything else opaque.
QImage AsGifKeepsIt(const QImage &image) {
  // Converting to ARGB32 first makes every pixel a plain non-premultiplied QRgb. With the rule
  // below, alpha 127 becomes 0x00000000, while alpha 128 keeps its RGB and gets alpha 0xff.
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x)
      line[x] = qAlpha(line[x]) < 128 ? 0 : (line[x] | 0xff000000u);
  }
  return result;
}

// Colour 0 gives a fully transparent black picture, which the tests use as an empty canvas.
QImage Filled(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// ---------------------------------------------------------------- reading

TEST(GifCodecRead, ImageMagickAnimationWithBackgroundDisposal) {
  // Frame 2 is transparent except for a 16 x 16 blue square at (5,5), so under background disposal
  // the pixel at (35,25) shows whether frame 1's red was cleared.
  QImage hole = Filled(40, 30, 0);
  QPainter(&hole).fillRect(5, 5, 16, 16, Qt::blue);
  ASSERT_TRUE(SaveFixture(Filled(40, 30, qRgb(255, 0, 0)), "f1.png"));
  ASSERT_TRUE(SaveFixture(hole, "f2.png"));
  ASSERT_TRUE(SaveFixture(Filled(40, 30, qRgb(0, 255, 0)), "f3.png"));
  const QString anim = WorkPath("anim.gif");
  ToolOutput("convert", {"-delay", "20", "-loop", "0", "-dispose", "Background", WorkPath("f1.png"),
                         WorkPath("f2.png"), WorkPath("f3.png"), anim});

  std::vector<int> progress;
  ReadRequest request;
  request.pages = ReadRequest::AllPages;
  // Every progress report is collected so the checks below can see that the values never go down
  // and end at 100.
  request.progress = [&](int percent) { progress.push_back(percent); };
  const ReadResult all = ImageIO::Read(anim, request);
  ASSERT_TRUE(all.Ok()) << all.error.toStdString();
  EXPECT_TRUE(all.warning.isEmpty());
  ASSERT_EQ(all.pages.size(), 3);

  struct Expected {
    bool transparent;
    const char *inside; // in the blue square of frame 2
    const char *outside;
  };
  // Frame 2 shows the cleared canvas, not frame 1's red, around its square.
  const Expected expected[] = {
      {false, "ffff0000", "ffff0000"}, {true, "ff0000ff", "00000000"}, {false, "ff00ff00", "ff00ff00"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ImagePage &page = all.pages[i];
    EXPECT_EQ(page.params.fileType, ImageFileType::Gif);
    EXPECT_EQ(page.params.pageIndex, i);
    EXPECT_EQ(page.params.pageCount, 3);
    EXPECT_EQ(page.params.frameDelay, 20);
    EXPECT_EQ(page.params.loopCount, 0);
    EXPECT_EQ(page.params.transparentColor, expected[i].transparent);
    EXPECT_EQ(page.params.hasAlpha, expected[i].transparent);
    EXPECT_EQ(page.image.format(), expected[i].transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    EXPECT_EQ(page.image.size(), QSize(40, 30));
    EXPECT_EQ(page.params.originalSize, QSize(40, 30));
    // (10,10) lies inside the square spanning 5 to 20, and (35,25) lies outside it.
    EXPECT_EQ(ColourAt(page.image, 10, 10), expected[i].inside);
    EXPECT_EQ(ColourAt(page.image, 35, 25), expected[i].outside);
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);

  // A single page still has the frames before it composited under it.
  ReadRequest one;
  // With OnePage, pageIndex picks the frame, and the result must equal the composited frame from
  // the full read pixel for pixel.
  one.pages = ReadRequest::OnePage;
  one.pageIndex = 1;
  const ReadResult second = ImageIO::Read(anim, one);
  ASSERT_EQ(second.pages.size(), 1);
  EXPECT_EQ(second.pages[0].params.pageIndex, 1);
  EXPECT_EQ(MaxChannelDifference(second.pages[0].image, all.pages[1].image), 0);
  // A read without a request gives only page 0.
  const ReadResult first = ImageIO::Read(anim);
  ASSERT_EQ(first.pages.size(), 1);
  EXPECT_EQ(first.pages[0].params.pageIndex, 0);
  // Index 3 is one past the last of three frames and must give an error.
  one.pageIndex = 3;
  EXPECT_FALSE(ImageIO::Read(anim, one).error.isEmpty());

  // Probe reports size and frame count without delivering pictures.
  const ProbeResult probe = ImageIO::Probe(anim);
  ASSERT_TRUE(probe.Ok()) << probe.error.toStdString();
  EXPECT_EQ(probe.fileType, ImageFileType::Gif);
  EXPECT_EQ(probe.size, QSize(40, 30));
  EXPECT_EQ(probe.pageCount, 3);
}

TEST(GifCodecRead, ImageMagickFramesAtOffsetsRestoringPrevious) {
  ASSERT_TRUE(SaveFixture(Filled(40, 30, qRgb(255, 0, 0)), "base.png"));
  ASSERT_TRUE(SaveFixture(Filled(10, 10, qRgb(0, 0, 255)), "s1.png"));
  ASSERT_TRUE(SaveFixture(Filled(8, 8, qRgb(0, 255, 0)), "s2.png"));
  const QString anim = WorkPath("previous.gif");
  // Frame 2 is a 10 x 10 blue square at (5,5) with dispose Previous, and frame 3 is an 8 x 8 green
  // square at (20,10); every frame is placed on a 40 x 30 page over the red base.
  ToolOutput("convert", {"-delay",
                         "10",
                         "-loop",
                         "0",
                         "-dispose",
                         "None",
                         "-page",
                         "40x30+0+0",
                         WorkPath("base.png"),
                         "-dispose",
                         "Previous",
                         "-page",
                         "40x30+5+5",
                         WorkPath("s1.png"),
                         "-dispose",
                         "None",
                         "-page",
                         "40x30+20+10",
                         WorkPath("s2.png"),
                         anim});
  const ReadResult result = ReadAll(anim);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  ASSERT_EQ(result.pages.size(), 3);
  for (const ImagePage &page : result.pages) {
    EXPECT_EQ(page.image.size(), QSize(40, 30));
    EXPECT_EQ(page.image.format(), QImage::Format_RGB32);
    EXPECT_FALSE(page.params.hasAlpha);
  }
  EXPECT_EQ(result.pages[1].params.framePosition, QPoint(5, 5));
  EXPECT_EQ(result.pages[1].params.frameSize, QSize(10, 10));
  EXPECT_EQ(result.pages[2].params.framePosition, QPoint(20, 10));
  EXPECT_EQ(result.pages[2].params.frameSize, QSize(8, 8));

  // (7,7) falls inside frame 2's square, while (30,20) lies outside both small frames and so keeps
  // the red base.
  EXPECT_EQ(ColourAt(result.pages[1].image, 7, 7), "ff0000ff");
  EXPECT_EQ(ColourAt(result.pages[1].image, 30, 20), "ffff0000");
  // Frame 2 was taken away again before frame 3 was drawn.
  EXPECT_EQ(ColourAt(result.pages[2].image, 7, 7), "ffff0000");
  // (22,12) lies inside frame 3's square, which starts at (20,10).
  EXPECT_EQ(ColourAt(result.pages[2].image, 22, 12), "ff00ff00");
  EXPECT_EQ(ColourAt(result.pages[2].image, 30, 20), "ffff0000");
}

TEST(GifCodecRead, InterlacedFrameOutsideTheScreenGrowsTheCanvas) {
  // An interlaced frame at (2,2) on a 4 x 4 screen with a transparent
  // colour "b", after a red frame; the loop count sits in an ANIMEXTS block.
  const char *rows[] = {"cddd", "dbdd", "ddcd", "dddc", "ccdd", "dccd", "ddcc", "cdcd"};
  // The first frame fills the 4 x 4 screen with colour a (red). The second frame is 4 wide and 8
  // tall at (2,2), so it reaches column 6 and row 10, past the screen; it uses index 1 (b, green)
  // as its transparent colour.
  QString description =
      QStringLiteral("screen width 4\nscreen height 4\nscreen colors 4\nscreen background 0\n"
                     "screen map\nrgb 255 0 0 is a\nrgb 0 255 0 is b\nrgb 0 0 255 is c\n"
                     "rgb 255 255 255 is d\nend\n\n"
                     "extension ff\nANIMEXTS1.0\n\\001\\003\\000\nend\n\n"
                     "image\nimage left 0\nimage top 0\nimage bits 4 by 4\naaaa\naaaa\naaaa\naaaa\n\n"
                     "graphics control\ndisposal mode 1\ndelay 7\ntransparent index 1\nend\n\n"
                     "image\nimage left 2\nimage top 2\nimage interlaced\nimage bits 4 by 8\n");
  for (const char *row : rows)
    description += QLatin1String(row) + QLatin1Char('\n');
  const QString path = Gifbuild(description, "crafted.gif");

  // The canvas grows to 6 x 10, and frame 1 leaves everything outside its 4 x 4 red square
  // transparent black.
  QImage expected1 = Filled(6, 10, 0);
  QPainter(&expected1).fillRect(0, 0, 4, 4, QColor(255, 0, 0));
  QImage expected2 = expected1.copy();
  // Frame 2 is drawn over a copy of frame 1, with row y of the list at canvas row 2 + y. Pixels of
  // colour b are skipped, so frame 1, or transparency, shows through there.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 4; ++x) {
      if (rows[y][x] != 'b')
        expected2.setPixel(2 + x, 2 + y, rows[y][x] == 'c' ? qRgb(0, 0, 255) : qRgb(255, 255, 255));
    }
  }

  const ReadResult result = ReadAll(path);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  ASSERT_EQ(result.pages.size(), 2);
  EXPECT_EQ(MaxChannelDifference(result.pages[0].image, expected1), 0);
  EXPECT_EQ(MaxChannelDifference(result.pages[1].image, expected2), 0);
  // The first frame has no transparent colour, but the grown canvas does.
  EXPECT_FALSE(result.pages[0].params.transparentColor);
  EXPECT_TRUE(result.pages[0].params.hasAlpha);
  const ImageParams &params = result.pages[1].params;
  EXPECT_TRUE(params.transparentColor);
  EXPECT_EQ(params.frameDelay, 7);
  EXPECT_EQ(params.loopCount, 3);
  // Four colours in the map need two bits per pixel.
  EXPECT_EQ(params.bitsPerPixel, 2);
  EXPECT_EQ(params.framePosition, QPoint(2, 2));
  EXPECT_EQ(params.frameSize, QSize(4, 8));
  EXPECT_EQ(params.originalSize, QSize(6, 10));
  // Probe reports the grown 6 x 10 size, not the 4 x 4 of the screen descriptor.
  EXPECT_EQ(ImageIO::Probe(path).size, QSize(6, 10));
}

TEST(GifCodecRead, InterlacedImageMagickPictureWithoutTransparencyIsOpaque) {
  // Every row its own colour, so a wrong pass order shows.
  QImage rows(9, 23, QImage::Format_RGB32);
  // Row y gets red 11y and green 255 - 11y; over 23 rows red peaks at 22 * 11 = 242, so no channel
  // goes past 255.
  for (int y = 0; y < rows.height(); ++y)
    QPainter(&rows).fillRect(0, y, rows.width(), 1, QColor(y * 11, 255 - y * 11, (y * 37) % 256));
  ASSERT_TRUE(SaveFixture(rows, "rows.png"));
  const QString path = WorkPath("rows.gif");
  // -interlace GIF makes convert store the rows in the interlace passes, so only a correct
  // reordering gives back the same rows.
  ToolOutput("convert", {WorkPath("rows.png"), "-interlace", "GIF", path});
  const ReadResult result = ImageIO::Read(path);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  const ImagePage &page = result.pages[0];
  EXPECT_EQ(page.image.format(), QImage::Format_RGB32);
  EXPECT_FALSE(page.params.hasAlpha);
  EXPECT_FALSE(page.params.transparentColor);
  EXPECT_EQ(page.params.pageCount, 1);
  // A single picture without a looping block reads as loop count -1.
  EXPECT_EQ(page.params.loopCount, -1);
  EXPECT_EQ(MaxChannelDifference(page.image, rows), 0);
}

TEST(GifCodecRead, TruncatedFileKeepsWhatWasDecoded) {
  ASSERT_TRUE(SaveFixture(TestPattern(64, 64), "p1.png"));
  ASSERT_TRUE(SaveFixture(TestPattern(64, 64).mirrored(true, false), "p2.png"));
  ASSERT_TRUE(SaveFixture(TestPattern(64, 64).mirrored(false, true), "p3.png"));
  const QString single = WorkPath("single.gif");
  const QString anim = WorkPath("anim.gif");
  ToolOutput("convert", {WorkPath("p1.png"), single});
  ToolOutput("convert", {"-delay", "5", WorkPath("p1.png"), WorkPath("p2.png"), WorkPath("p3.png"), anim});
  const ReadResult fullSingle = ImageIO::Read(single);
  const ReadResult fullAnim = ReadAll(anim);
  ASSERT_TRUE(fullSingle.Ok());
  ASSERT_EQ(fullAnim.pages.size(), 3);

  struct Case {
    const char *name;
    QString source;
    double keep; // fraction of the file
    int minPages;
  };
  const Case cases[] = {
      {"in the screen descriptor", single, 0.0, 0},
      {"in the first frame", single, 0.6, 1},
      {"in the last frame", anim, 0.9, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 size = QFileInfo(c.source).size();
    // A keep fraction of 0.0 means a cut at byte 10, inside the 13-byte header; other cases keep
    // that fraction of the file, for example 0.6 of a 2000-byte file is 1200 bytes.
    const qint64 keep = c.keep == 0.0 ? 10 : qint64(size * c.keep);
    const QString cut = TruncatedCopy(c.source, keep, WorkPath("cut.gif"));
    const ReadResult result = ReadAll(cut);
    // Cases with minPages 0 expect a failed read naming truncation; the rest expect pictures plus
    // a warning.
    if (c.minPages == 0) {
      EXPECT_FALSE(result.Ok());
      EXPECT_TRUE(result.error.contains("truncated")) << result.error.toStdString();
      continue;
    }
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(result.warning.contains("truncated")) << result.warning.toStdString();
    ASSERT_GE(result.pages.size(), c.minPages);
    // pageCount must match the frames actually delivered, not the frames the full file holds.
    EXPECT_EQ(result.pages[0].params.pageCount, result.pages.size());
    const QImage &reference = (c.source == single ? fullSingle : fullAnim).pages[0].image;
    // The rows before the cut are all there.
    EXPECT_EQ(MaxChannelDifference(result.pages[0].image.copy(0, 0, 64, 8), reference.copy(0, 0, 64, 8)), 0);
  }
}

TEST(GifCodecRead, CorruptFilesGiveAnErrorNotACrash) {
  ASSERT_TRUE(SaveFixture(TestPattern(24, 16), "p.png"));
  ASSERT_TRUE(SaveFixture(TestPattern(24, 16, true), "q.png"));
  const QString source = WorkPath("source.gif");
  ToolOutput("convert", {"-delay", "5", "-loop", "0", WorkPath("p.png"), WorkPath("q.png"), source});
  const QByteArray good = ReadBytes(source);
  ASSERT_TRUE(ReadAll(source).Ok());

  struct Case {
    const char *name;
    QByteArray bytes;
    const char *message;
  };
  // The first record after the colour table gets type byte 'X', which is neither an extension, an
  // image nor the trailer.
  QByteArray unknownRecord = good;
  unknownRecord[FirstRecordOffset(good)] = 'X';
  QByteArray hugeCodeSize = good;
  // Ten bytes past the image separator is the byte after the image descriptor, which is the LZW
  // minimum code size when the frame has no local colour table; the test expects 12 there to be
  // refused as damaged.
  hugeCodeSize[FirstImageDescriptor(good) + 10] = 12;
  const Case cases[] = {
      {"not a GIF", QByteArray("This is plain text, not a picture."), "not a GIF"},
      {"unknown record", unknownRecord, "unknown type"},
      {"LZW code size out of range", hugeCodeSize, "damaged"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString damaged = WorkPath(QStringLiteral("%1.gif").arg(c.name));
    WriteBytes(damaged, c.bytes);
    const ReadResult result = ReadAll(damaged);
    EXPECT_TRUE(result.pages.isEmpty());
    EXPECT_TRUE(result.error.contains(c.message)) << result.error.toStdString();
    // Probe must refuse each damaged file too.
    EXPECT_FALSE(ImageIO::Probe(damaged).Ok());
  }

  // The fixed seed repeats the same 300 mutations on every run, so a failing round can be
  // reproduced.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    QByteArray bytes = good;
    // Each round changes 1 to 4 random bytes of the good file, and every third round also cuts it
    // at a random length.
    const int changes = 1 + int(random() % 4);
    for (int i = 0; i < changes; ++i)
      bytes[qsizetype(random() % bytes.size())] = char(random() % 256);
    if (round % 3 == 0)
      bytes.truncate(qsizetype(random() % bytes.size()));
    // A fresh file each round: rewriting one in place costs milliseconds on ext4.
    const QString damaged = WorkPath(QStringLiteral("fuzz%1.gif").arg(round));
    WriteBytes(damaged, bytes);
    const ReadResult result = ReadAll(damaged);
    // Exactly one of these must hold: success without an error, or failure with one.
    EXPECT_NE(result.Ok(), !result.error.isEmpty()) << "round " << round;
    // Every delivered frame must have the canvas size of the first.
    for (const ImagePage &page : result.pages)
      EXPECT_EQ(page.image.size(), result.pages[0].image.size()) << "round " << round;
    // The probe's result is ignored; only a crash or a hang would fail here.
    ImageIO::Probe(damaged);
  }
}

TEST(GifCodecRead, HugeLogicalScreenIsRefusedBeforeAllocating) {
  // Only the logical screen is huge; the single frame is 1 x 1, so the whole file is 35 bytes.
  const QString path = Gifbuild("screen width 60000\nscreen height 60000\nscreen colors 2\nscreen map\n"
                                "rgb 0 0 0 is a\nrgb 255 255 255 is b\nend\n\nimage\nimage bits 1 by 1\nb\n",
                                "huge.gif");
  // The size check confirms that gifbuild wrote the file as described before the reader is judged
  // on it.
  ASSERT_EQ(QFileInfo(path).size(), 35);
  const ReadResult result = ImageIO::Read(path);
  EXPECT_TRUE(result.pages.isEmpty());
  // The read must refuse with the screen size in its message rather than allocate a 60000 x 60000
  // canvas.
  EXPECT_TRUE(result.error.contains("60000 x 60000")) << result.error.toStdString();
  // Probe does not build the canvas, so it still succeeds and reports the size and one frame.
  const ProbeResult probe = ImageIO::Probe(path);
  ASSERT_TRUE(probe.Ok()) << probe.error.toStdString();
  EXPECT_EQ(probe.size, QSize(60000, 60000));
  EXPECT_EQ(probe.pageCount, 1);
}

// ---------------------------------------------------------------- writing

QImage DistinctColours(int count, bool withTransparency) {
  // Pixel i of the 16 x 16 grid, in row order, gets red i, so all 256 colours differ. Pixels from
  // count onward then repeat pixel (0,0), which leaves exactly count distinct colours.
  QImage image(16, 16, QImage::Format_ARGB32);
  for (int i = 0; i < 256; ++i)
    image.setPixel(i % 16, i / 16, qRgb(i, (i * 7) % 256, 255 - i));
  for (int i = count; i < 256; ++i)
    image.setPixel(i % 16, i / 16, image.pixel(0, 0));
  // The last three pixels get alpha 0, 127 and 128, which fall on both sides of the 128 threshold
  // used by AsGifKeepsIt.
  if (withTransparency) {
    image.setPixel(15, 15, qRgba(10, 20, 30, 0));
    image.setPixel(14, 15, qRgba(10, 20, 30, 127));
    image.setPixel(13, 15, qRgba(200, 100, 50, 128)); // half-opaque counts as opaque
  }
  return image;
}

TEST(GifCodecWrite, PicturesWithFewColoursRoundTripExactly) {
  struct Case {
    const char *name;
    QImage image;
    bool alpha;
  };
  // Each case has at most 256 distinct colours, counting transparency, so a palette can hold them
  // all and the read-back must match exactly.
  const Case cases[] = {
      {"one colour", Filled(5, 3, qRgb(12, 34, 56)), false},
      {"256 colours", DistinctColours(256, false), false},
      {"252 colours and transparency", DistinctColours(252, true), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath("exact.gif");
    const WriteResult written = ImageIO::Write(path, {ImagePage{c.image, {}}});
    ASSERT_TRUE(written.Ok()) << written.error.toStdString();
    EXPECT_TRUE(ReadBytes(path).startsWith("GIF89a"));
    const ReadResult read = ImageIO::Read(path);
    ASSERT_TRUE(read.Ok()) << read.error.toStdString();
    // A transparent colour makes the reader give ARGB32; without one it gives RGB32.
    EXPECT_EQ(read.pages[0].image.format(), c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    EXPECT_EQ(read.pages[0].params.transparentColor, c.alpha);
    EXPECT_EQ(read.pages[0].params.loopCount, -1);
    EXPECT_EQ(MaxChannelDifference(read.pages[0].image, AsGifKeepsIt(c.image)), 0);
  }
}

TEST(GifCodecWrite, RicherPicturesAreQuantisedClosely) {
  struct Case {
    const char *name;
    QImage image;
    double meanTolerance;
  };
  // These pictures need quantising, so only the mean channel difference against AsGifKeepsIt's
  // picture is bounded, at 3.0.
  const Case cases[] = {
      {"test pattern", TestPattern(160, 120), 3.0},
      {"test pattern with alpha", TestPattern(64, 48, true), 3.0},
      {"256 colours and transparency", DistinctColours(256, true), 3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WorkPath("quantised.gif");
    const WriteResult written = ImageIO::Write(path, {ImagePage{c.image, {}}});
    ASSERT_TRUE(written.Ok()) << written.error.toStdString();
    const ReadResult read = ImageIO::Read(path);
    ASSERT_TRUE(read.Ok()) << read.error.toStdString();
    const QImage expected = AsGifKeepsIt(c.image);
    const QImage &image = read.pages[0].image;
    EXPECT_LT(MeanChannelDifference(image, expected), c.meanTolerance);
    // Quantising may move colours, never transparency.
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x)
        ASSERT_EQ(qAlpha(image.pixel(x, y)), qAlpha(expected.pixel(x, y))) << x << "," << y;
    }
  }
}

TEST(GifCodecWrite, AnimationKeepsFramesDelaysAndLoops) {
  // The three pages are 30 x 20, 40 x 25 and 20 x 30, so the screen must be 40 x 30, the widest by
  // the tallest.
  QImage stripes(30, 20, QImage::Format_RGB32);
  stripes.fill(Qt::yellow);
  QPainter(&stripes).fillRect(0, 10, 30, 10, Qt::darkCyan);
  QImage sprite = Filled(20, 30, 0);
  QPainter(&sprite).fillRect(4, 4, 12, 22, Qt::magenta);
  QList<ImagePage> pages = {{stripes, {}}, {TestPattern(40, 25), {}}, {sprite, {}}};
  const int delays[] = {10, 20, 35};
  for (int i = 0; i < 3; ++i)
    pages[i].params.frameDelay = delays[i];
  const QString path = WorkPath("out.gif");
  const WriteResult written = ImageIO::Write(path, pages);
  ASSERT_TRUE(written.Ok()) << written.error.toStdString();

  const QByteArray bytes = ReadBytes(path);
  ASSERT_TRUE(bytes.startsWith("GIF89a"));
  // Bytes 6 to 9 hold the screen width and height, low byte first.
  EXPECT_EQ(uchar(bytes[6]) | uchar(bytes[7]) << 8, 40);
  EXPECT_EQ(uchar(bytes[8]) | uchar(bytes[9]) << 8, 30);
  ASSERT_TRUE(uchar(bytes[10]) & 0x80) << "no global colour table";
  // The NETSCAPE2.0 application extension must come first after the global colour table and carry
  // loop count 0, which the read below reports as loopCount 0.
  EXPECT_EQ(bytes.mid(FirstRecordOffset(bytes), 19),
            QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19));

  // The format prints each frame's delay, the frame count, and the page width and height, one line
  // per frame, so ImageMagick must agree on the delays and the 40 x 30 screen.
  QString identified = ToolOutput("identify", {"-format", "%T %n %W %H\n", path});
  EXPECT_EQ(identified.trimmed().toStdString(), "10 3 40 30\n20 3 40 30\n35 3 40 30");

  const ReadResult read = ReadAll(path);
  ASSERT_TRUE(read.Ok()) << read.error.toStdString();
  ASSERT_EQ(read.pages.size(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.pages[i].image.size(), QSize(40, 30));
    EXPECT_EQ(read.pages[i].params.frameDelay, delays[i]);
    EXPECT_EQ(read.pages[i].params.loopCount, 0);
    // frameSize keeps each page's own size, not the canvas size.
    EXPECT_EQ(read.pages[i].params.frameSize, pages[i].image.size());
  }
  // Each original sits at the canvas origin; the striped and sprite frames have few colours and
  // must match exactly, while the test pattern is quantised.
  EXPECT_EQ(MaxChannelDifference(read.pages[0].image.copy(0, 0, 30, 20), stripes), 0);
  EXPECT_LT(MeanChannelDifference(read.pages[1].image.copy(0, 0, 40, 25), TestPattern(40, 25)), 3.0);
  // (30,5) below is past the 20-pixel-wide sprite but inside the 40 x 25 second page, so
  // transparency there shows the second page was cleared.
  EXPECT_EQ(MaxChannelDifference(read.pages[2].image.copy(0, 0, 20, 30), AsGifKeepsIt(sprite)), 0);
  // Each page is cleared away before the next: nothing of page 2 is left.
  EXPECT_EQ(ColourAt(read.pages[2].image, 30, 5), "00000000");

  // A single page is no animation.
  ASSERT_TRUE(ImageIO::Write(path, {pages[0]}).Ok());
  // Writing one page must leave out the looping block, and the reader then reports -1.
  EXPECT_FALSE(ReadBytes(path).contains("NETSCAPE"));
  EXPECT_EQ(ImageIO::Read(path).pages[0].params.loopCount, -1);
}

TEST(GifCodecWrite, ErrorsAreReported) {
  const QString path = WorkPath("wide.gif");
  // GIF stores dimensions in 16 bits, so a width of 70000 must be refused with the 65535 limit
  // named, and no file may be left behind.
  const WriteResult wide = ImageIO::Write(path, {ImagePage{QImage(70000, 1, QImage::Format_RGB32), {}}});
  EXPECT_TRUE(wide.error.contains("65535")) << wide.error.toStdString();
  EXPECT_FALSE(QFile::exists(path));

  // A disk that fills up halfway through.
  class FullDevice : public QIODevice {
  protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Every write draws on a budget of 40 bytes; the write that takes it below zero fails, and so
    // does every later one.
    qint64 writeData(const char *, qint64 length) override {
      room_ -= length;
      return room_ < 0 ? -1 : length;
    }

  private:
    qint64 room_ = 40;
  } full;
  full.open(QIODevice::WriteOnly);
  // The codec is driven directly because ImageIO::Write takes a path, while this device lives only
  // in memory.
  const std::unique_ptr<ImageCodec> codec = MakeGifCodec();
  ASSERT_TRUE(codec && codec->CanWrite());
  // The failing device must show up as an error message from Write.
  const QString error = codec->Write(full, ".gif", {ImagePage{TestPattern(16, 16), {}}}, {});
  EXPECT_TRUE(error.contains("could not be written")) << error.toStdString();
}

} // namespace
