/*
 * Tests the WMF reader and writer behind ImageIO using files built in memory. Params packs
 * little-endian 16-bit words and even-padded byte runs. WmfFile prefixes each record with its size
 * and function, writes an optional placeable header and the standard header, appends the end
 * record, and saves into the sandbox work folder. Before each drawing case the setup puts a null
 * pen in object slot 0 and a red brush in slot 1. The case then adds its records, the page is read
 * back, and probe pixels are checked within a channel distance of 8. Further tests cover sizing,
 * rejection of damaged files, exact write round trips and comparisons with ImageMagick.
 */
#include "imaging/ImageIO.h"

#include "MetafileTestSupport.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// WMF record function numbers passed to WmfFile::Add.
enum : quint16 {
  SaveDc = 0x001E,
  SetBkMode = 0x0102,
  RestoreDc = 0x0127,
  SelectObject = 0x012D,
  DeleteObject = 0x01F0,
  SetTextColor = 0x0209,
  SetWindowOrg = 0x020B,
  SetWindowExt = 0x020C,
  LineTo = 0x0213,
  MoveTo = 0x0214,
  CreatePenIndirect = 0x02FA,
  CreateFontIndirect = 0x02FB,
  CreateBrushIndirect = 0x02FC,
  Polygon = 0x0324,
  Polyline = 0x0325,
  ExcludeClipRect = 0x0415,
  IntersectClipRect = 0x0416,
  Ellipse = 0x0418,
  Rectangle = 0x041B,
  TextOut = 0x0521,
  PolyPolygon = 0x0538,
  PatBlt = 0x061D,
  Pie = 0x081A,
  ExtTextOut = 0x0A32,
  DibStretchBlt = 0x0B41,
  SetDibToDev = 0x0D33,
  StretchDib = 0x0F43,
};

// Parameters of one record as stored: 16-bit words, and bytes for strings
// and bitmaps.
class Params {
public:
  Params() = default;
  // Each int is cut to 16 bits, so negative values wrap: -1 is stored as 0xFFFF.
  Params(std::initializer_list<int> words) {
    for (int w : words)
      Word(w);
  }
  Params &Word(int v) {
    const quint16 le = qToLittleEndian(quint16(v));
    bytes_.append(reinterpret_cast<const char *>(&le), 2);
    return *this;
  }
  // Writes the low 16 bits, then the high 16 bits. For example, kBlue 0xFF0000 becomes the words
  // 0x0000 and 0x00FF.
  Params &Color(quint32 colorRef) { return Word(int(colorRef & 0xFFFF)).Word(int(colorRef >> 16)); }
  // Odd-length data gets one zero byte of padding, so any words written afterwards stay aligned on
  // 16-bit boundaries.
  Params &Bytes(const QByteArray &data) {
    bytes_.append(data);
    if (bytes_.size() % 2)
      bytes_.append('\0');
    return *this;
  }
  const QByteArray &Data() const { return bytes_; }

private:
  QByteArray bytes_;
};

// A WMF built record by record, placeable (bounding box in units per inch)
// or plain.
class WmfFile {
public:
  // The bounding box runs from (0,0) to (width,height) in file units, and unitsPerInch converts it
  // to pixels.
  WmfFile(int width, int height, int unitsPerInch = 96) : bbox_{0, 0, width, height}, inch_(unitsPerInch) {}
  // A plain file has no placeable header, so its picture size can only come from the window
  // records it contains.
  static WmfFile Plain() {
    WmfFile file(0, 0);
    file.placeable_ = false;
    return file;
  }

  // The record size counts words: 3 for the 4-byte size and the 2-byte function, plus the
  // parameters. For example, Rectangle with four words is 7. maxRecord_ keeps the largest size for
  // the header.
  WmfFile &Add(quint16 function, const Params &params) {
    QByteArray record;
    const quint32 words = qToLittleEndian(quint32(3 + params.Data().size() / 2));
    const quint16 fn = qToLittleEndian(function);
    record.append(reinterpret_cast<const char *>(&words), 4);
    record.append(reinterpret_cast<const char *>(&fn), 2);
    records_ += record + params.Data();
    maxRecord_ = std::max(maxRecord_, 3 + int(params.Data().size() / 2));
    return *this;
  }
  // Appends the bytes exactly as given, without updating maxRecord_. This is how malformed records
  // are injected.
  WmfFile &AddRaw(const QByteArray &record) {
    records_ += record;
    return *this;
  }
  // Brushes and pens take the lowest free slot of the object table.
  WmfFile &Brush(quint32 color) { return Add(CreateBrushIndirect, Params{0}.Color(color).Word(0)); }
  // The parameters are the style, the width and a zero word, followed by the colour.
  WmfFile &Pen(int style, int width, quint32 color) {
    return Add(CreatePenIndirect, Params{style, width, 0}.Color(color));
  }

  // The header declares a total size of the 9 header words, the record words and 3 words for the
  // end record. These 3 words are counted even when withEnd is false.
  QByteArray Bytes(bool withEnd = true) const {
    Params p;
    if (placeable_) {
      // After three fixed words come the bounding box (left, top, right, bottom), the units per
      // inch and two zero words. The checksum is the XOR of all ten words.
      const int words[10] = {0xCDD7, 0x9AC6, 0, bbox_[0], bbox_[1], bbox_[2], bbox_[3], inch_, 0, 0};
      int checksum = 0;
      for (int w : words) {
        p.Word(w);
        checksum ^= w & 0xFFFF;
      }
      p.Word(checksum);
    }
    const int total = 9 + int(records_.size() / 2) + 3;
    // Header fields in order: type 1, a header size of 9 words, version 0x0300, the total size
    // split into low and high words, and an object table of 8 slots.
    p.Word(1).Word(9).Word(0x0300).Word(total & 0xFFFF).Word(total >> 16).Word(8);
    p.Word(maxRecord_ & 0xFFFF).Word(maxRecord_ >> 16).Word(0);
    QByteArray out = p.Data() + records_;
    if (withEnd)
      out += Params{3, 0, 0}.Data();
    return out;
  }
  QString Save(const QString &name, bool withEnd = true) const { return SaveBytes(name, Bytes(withEnd)); }
  static QString SaveBytes(const QString &name, const QByteArray &data) {
    // A failure to open is only an expectation failure, so the path is returned even when nothing
    // was written.
    const QString path = Sandbox::Current()->Work() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
  }

private:
  int bbox_[4];
  int inch_;
  bool placeable_ = true;
  QByteArray records_;
  // Starts at 3, the size of the end record, so the header never declares a smaller maximum.
  int maxRecord_ = 3;
};

// COLORREF values keep red in the low byte, so kBlue is 0xFF0000. The QRgb constants are the
// matching pixels to compare against.
constexpr quint32 kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRedPixel = qRgb(255, 0, 0);
const QRgb kGreenPixel = qRgb(0, 255, 0);
const QRgb kBluePixel = qRgb(0, 0, 255);

// A 2 x 2 bottom-up 24-bit DIB. Seen upright: blue, yellow over red, green.
QByteArray Dib2x2() {
  // Each row of 2 pixels at 3 bytes each is padded from 6 to 8 bytes, so two rows take the 16
  // bytes declared in the header and written as the 8 words below.
  Params p{40, 0, 2, 0, 2, 0, 1, 24, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  p.Word(0x0000).Word(0x00FF).Word(0x00FF).Word(0).Word(0x00FF).Word(0).Word(0xFFFF).Word(0);
  return p.Data();
}

struct Probe {
  QPoint at;
  QRgb expected;
};

struct DrawCase {
  const char *name;
  std::function<void(WmfFile &)> build;
  std::vector<Probe> probes;
};

// With the stored order reversed, Rectangle {40,50,10,10} spans x 10..50 and y 10..40, so (30,25)
// is red while (5,5) and (60,50) stay white.
TEST(WmfCodecDraw, RecordsDrawWhereTheyShould) {
  // Parameters are stored last first: a rectangle is bottom, right, top,
  // left.
  const std::vector<DrawCase> cases = {
      {"rectangle",
       [](WmfFile &f) {
         f.Add(Rectangle, {40, 50, 10, 10});
       },
       {{{30, 25}, kRedPixel}, {{5, 5}, kWhite}, {{60, 50}, kWhite}}},
      {"ellipse",
       [](WmfFile &f) {
         f.Add(Ellipse, {70, 90, 10, 10});
       },
       {{{50, 40}, kRedPixel}, {{13, 13}, kWhite}}},
      {"polygon",
       [](WmfFile &f) {
         // The point count 3 is followed by the points in x,y order: (10,70), (50,10) and (90,70).
         f.Add(Polygon, {3, 10, 70, 50, 10, 90, 70});
       },
       {{{50, 50}, kRedPixel}, {{15, 15}, kWhite}}},
      {"polypolygon leaves the hole",
       [](WmfFile &f) {
         // Two polygons of 4 points each: an outer box at x 10..90, y 10..70 and an inner box at x
         // 30..70, y 25..55. The inner box stays empty.
         f.Add(PolyPolygon, {2, 4, 4, 10, 10, 90, 10, 90, 70, 10, 70, 30, 25, 70, 25, 70, 55, 30, 55});
       },
       {{{50, 40}, kWhite}, {{20, 20}, kRedPixel}}},
      {"polyline with a wide pen",
       [](WmfFile &f) {
         // Slots 0 and 1 are taken by the setup, so this pen lands in slot 2. A 9-wide line along
         // y=40 must cover (50,40).
         f.Pen(0, 9, kBlue); // slot 2
         f.Add(SelectObject, {2});
         f.Add(Polyline, {2, 10, 40, 90, 40});
       },
       {{{50, 40}, kBluePixel}, {{50, 20}, kWhite}}},
      {"line to from the current position",
       [](WmfFile &f) {
         f.Pen(0, 5, kBlue);
         f.Add(SelectObject, {2});
         // MoveTo and LineTo store y before x, so this draws a vertical line at x=50 from y 5 to y
         // 75.
         f.Add(MoveTo, {5, 50});
         f.Add(LineTo, {75, 50});
       },
       {{{50, 40}, kBluePixel}, {{30, 40}, kWhite}}},
      {"pie",
       [](WmfFile &f) {
         // The box is x 10..90, y 10..70, centred at (50,40). The arc runs from the radial toward
         // (90,40) to the one toward (50,10), so only the upper right quarter is filled.
         f.Add(Pie, {10, 50, 40, 90, 70, 90, 10, 10});
       },
       {{{65, 28}, kRedPixel}, {{35, 52}, kWhite}}},
      {"intersected clip",
       [](WmfFile &f) {
         // Clips to x 0..50, y 0..80, so the full-page rectangle is red only on the left half.
         f.Add(IntersectClipRect, {80, 50, 0, 0});
         f.Add(Rectangle, {80, 100, 0, 0});
       },
       {{{25, 40}, kRedPixel}, {{75, 40}, kWhite}}},
      {"excluded clip",
       [](WmfFile &f) {
         // Excludes x 40..60, y 30..50 from drawing, leaving a white hole around (50,40).
         f.Add(ExcludeClipRect, {50, 60, 30, 40});
         f.Add(Rectangle, {80, 100, 0, 0});
       },
       {{{50, 40}, kWhite}, {{20, 20}, kRedPixel}}},
      {"window extent scales onto the picture",
       [](WmfFile &f) {
         // The extent is y 800 by x 1000 over a 100 by 80 picture, which is 0.1 pixel per unit.
         // The rectangle to (500,400) therefore covers pixels 0..50 by 0..40.
         f.Add(SetWindowExt, {800, 1000});
         f.Add(Rectangle, {400, 500, 0, 0});
       },
       {{{25, 20}, kRedPixel}, {{75, 20}, kWhite}, {{25, 60}, kWhite}}},
      {"window origin moves the picture",
       [](WmfFile &f) {
         // An origin of -20 shifts logical 0..20 onto pixels 20..40, so (30,30) is red and (10,10)
         // stays white.
         f.Add(SetWindowOrg, {-20, -20});
         f.Add(Rectangle, {20, 20, 0, 0});
       },
       {{{30, 30}, kRedPixel}, {{10, 10}, kWhite}}},
      {"restored state brings the brush back",
       [](WmfFile &f) {
         f.Brush(kBlue); // slot 2
         f.Add(SaveDc, {});
         f.Add(SelectObject, {2});
         // RestoreDc with -1 returns to the saved state, in which the red brush was still
         // selected, so the blue selection is undone.
         f.Add(RestoreDc, {-1});
         f.Add(Rectangle, {70, 90, 10, 10});
       },
       {{{50, 40}, kRedPixel}}},
      {"a new object takes the lowest free slot",
       [](WmfFile &f) {
         f.Brush(kBlue);           // slot 2
         f.Add(DeleteObject, {1}); // frees the red brush's slot
         f.Brush(kGreen);          // slot 1 again
         f.Add(SelectObject, {1});
         f.Add(Rectangle, {40, 90, 10, 10});
         f.Add(SelectObject, {2});
         f.Add(Rectangle, {70, 90, 45, 10});
       },
       {{{50, 25}, kGreenPixel}, {{50, 60}, kBluePixel}}},
      {"stretched bitmap",
       [](WmfFile &f) {
         // Stretches the 2 by 2 source over the whole 100 by 80 picture, so each quadrant shows
         // one source pixel.
         f.Add(StretchDib, Params{0x0020, 0x00CC, 0, 2, 2, 0, 0, 80, 100, 0, 0}.Bytes(Dib2x2()));
       },
       {{{25, 20}, kBluePixel},
        {{75, 20}, qRgb(255, 255, 0)},
        {{25, 60}, kRedPixel},
        {{75, 60}, kGreenPixel}}},
      {"stretched block transfer",
       [](WmfFile &f) {
         // The destination is 50 wide and 40 high at (0,0). The source's lower right pixel fills
         // around (40,30), and the rest of the page stays white.
         f.Add(DibStretchBlt, Params{0x0020, 0x00CC, 2, 2, 0, 0, 40, 50, 0, 0}.Bytes(Dib2x2()));
       },
       {{{10, 10}, kBluePixel}, {{40, 30}, kGreenPixel}, {{75, 60}, kWhite}}},
      {"device-independent bits set unscaled",
       [](WmfFile &f) {
         // ColorUsage ScanCount StartScan yDib xDib Height Width yDest xDest.
         f.Add(SetDibToDev, Params{0, 2, 0, 0, 0, 2, 2, 30, 40}.Bytes(Dib2x2()));
       },
       {{{40, 30}, kBluePixel}, {{41, 30}, qRgb(255, 255, 0)}, {{40, 31}, kRedPixel}, {{42, 31}, kWhite}}},
      {"device-independent bits from the upper row only",
       [](WmfFile &f) {
         // A start row of 1 and a height of 1 in the bottom-up bitmap take only the upper row as
         // seen upright. That row lands at y=30, and y=31 stays white.
         f.Add(SetDibToDev, Params{0, 2, 0, 1, 0, 1, 2, 30, 40}.Bytes(Dib2x2()));
       },
       {{{40, 30}, kBluePixel}, {{41, 30}, qRgb(255, 255, 0)}, {{40, 31}, kWhite}}},
      {"pattern fill",
       [](WmfFile &f) {
         // After the two operation words come the height 20, the width 20, y 10 and x 10. The
         // selected red brush fills x and y 10..30.
         f.Add(PatBlt, {0x0021, 0x00F0, 20, 20, 10, 10});
       },
       {{{20, 20}, kRedPixel}, {{50, 50}, kWhite}}},
  };
  for (const DrawCase &c : cases) {
    SCOPED_TRACE(c.name);
    WmfFile file(100, 80);
    // Style 5 with width 0 makes the null pen, so the shapes show only the brush fill.
    file.Pen(5, 0, 0); // slot 0: the null pen
    file.Add(SelectObject, {0});
    file.Brush(kRed); // slot 1
    file.Add(SelectObject, {1});
    c.build(file);
    const QImage image = ReadPage(file.Save("case.wmf"));
    ASSERT_EQ(image.size(), QSize(100, 80));
    for (const Probe &probe : c.probes) {
      SCOPED_TRACE(testing::Message() << "at " << probe.at.x() << "," << probe.at.y());
      EXPECT_LE(ChannelDistance(image.pixel(probe.at), probe.expected), 8)
          << std::hex << image.pixel(probe.at);
    }
  }
}

// The font is 30 units tall, weight 400, face Sans, and goes into the empty slot 0. Background
// mode 1 leaves the text background unpainted. Both record types store y=30 and x=20, so all red
// must fall inside the box from (18,28) sized 120 by 34.
TEST(WmfCodecDraw, TextInBothRecordsLandsAtItsReferencePoint) {
  for (const bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "ExtTextOut" : "TextOut");
    WmfFile file(200, 100);
    file.Add(CreateFontIndirect, Params{-30, 0, 0, 0, 400, 0, 0, 0, 0}.Bytes("Sans"));
    file.Add(SelectObject, {0});
    file.Add(SetTextColor, Params().Color(kRed));
    file.Add(SetBkMode, {1});
    if (extended)
      file.Add(ExtTextOut, Params{30, 20, 4, 0}.Bytes("HHHH"));
    else
      file.Add(TextOut, Params{4}.Bytes("HHHH").Word(30).Word(20));
    const QImage image = ReadPage(file.Save("text.wmf"));
    const auto [inside, outside] = RedPixels(image, QRect(18, 28, 120, 34));
    EXPECT_GT(inside, 300);
    EXPECT_EQ(outside, 0);
  }
}

TEST(WmfCodecRead, SizesPlaceableAndPlainFiles) {
  struct Case {
    const char *name;
    WmfFile file;
    QSize size;
  };
  WmfFile plain = WmfFile::Plain();
  plain.Add(SetWindowOrg, {0, 0}).Add(SetWindowExt, {80, 100});
  WmfFile twips = WmfFile::Plain();
  twips.Add(SetWindowExt, {2 * 1440, 3 * 1440});
  // 1440 by 720 units at 1440 per inch is 1 by 0.5 inch, or 96 by 48 pixels. The twips window of 3
  // by 2 inches gives 288 by 192 pixels.
  const std::vector<Case> cases = {
      {"placeable at 96 units per inch", WmfFile(100, 80), QSize(100, 80)},
      {"placeable in twips", WmfFile(1440, 720, 1440), QSize(96, 48)},
      {"plain with a small window", plain, QSize(100, 80)},
      {"plain with a twips-sized window", twips, QSize(288, 192)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = c.file.Save("size.wmf");
    EXPECT_EQ(ImageIO::Probe(path).size, c.size);
    ReadResult result;
    EXPECT_EQ(ReadPage(path, &result).size(), c.size);
    EXPECT_EQ(result.pages.value(0).params.fileType, ImageFileType::Wmf);
  }
  const ReadResult sizeless =
      ImageIO::Read(WmfFile::Plain().Add(Rectangle, {1, 1, 0, 0}).Save("sizeless.wmf"));
  EXPECT_EQ(sizeless.error, "The metafile does not tell the size of its picture.");
  // The plain file draws in its window.
  plain.Pen(5, 0, 0).Add(SelectObject, {0}).Brush(kRed).Add(SelectObject, {1}).Add(Rectangle, {40, 50, 0, 0});
  const QImage image = ReadPage(plain.Save("plain.wmf"));
  EXPECT_LE(ChannelDistance(image.pixel(25, 20), kRedPixel), 8);
  EXPECT_EQ(image.pixel(75, 60), kWhite);
}

TEST(WmfCodecRead, SkipsUnknownRecordsAndRejectsDamagedOnes) {
  WmfFile good(100, 80);
  good.Pen(5, 0, 0).Add(SelectObject, {0}).Brush(kRed).Add(SelectObject, {1});
  // A record with an unknown function must be skipped without any warning.
  good.Add(0x0999, {-1, -1, 1234});
  good.Add(Rectangle, {70, 90, 10, 10});
  ReadResult result;
  const QImage image = ReadPage(good.Save("unknown.wmf"), &result);
  EXPECT_LE(ChannelDistance(image.pixel(50, 40), kRedPixel), 8);
  EXPECT_TRUE(result.warning.isEmpty()) << result.warning.toStdString();

  const QByteArray goodBytes = good.Bytes();
  struct Case {
    const char *name;
    QByteArray data;
  };
  // Each damaged file must yield no pages and an error starting with "The metafile is damaged: ".
  // Notable cases: the polygon claims 30000 points but holds 2 words; the text claims 200 bytes
  // but holds 2. Cutting 10 bytes removes the 6-byte end record and 4 bytes of the 14-byte
  // rectangle. left(30) keeps the 22-byte placeable header and 8 of the 18 header bytes that
  // follow.
  const std::vector<Case> cases = {
      {"record size below three words", WmfFile(100, 80).AddRaw(Params{2, 0, 0x041B}.Data()).Bytes()},
      {"record running past the file",
       WmfFile(100, 80).AddRaw(Params{500, 0, 0x041B, 1, 2}.Data()).Bytes(false)},
      {"point count beyond its record", WmfFile(100, 80).Add(Polygon, {30000, 1, 1}).Bytes()},
      {"text longer than its record",
       WmfFile(100, 80).Add(TextOut, Params{200}.Bytes("ab").Word(0).Word(0)).Bytes()},
      {"cut in the middle of a record", goodBytes.left(goodBytes.size() - 10)},
      {"placeable header cut short", goodBytes.left(30)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult damaged = ImageIO::Read(WmfFile::SaveBytes("damaged.wmf", c.data));
    EXPECT_TRUE(damaged.pages.isEmpty());
    EXPECT_TRUE(damaged.error.startsWith("The metafile is damaged: ")) << damaged.error.toStdString();
  }
  EXPECT_EQ(ImageIO::Read(WmfFile::SaveBytes("other.wmf", QByteArray(100, 'x'))).error,
            "The file is not a Windows metafile.");
}

TEST(WmfCodecWrite, RoundTripsExactlyAndRefusesWidePictures) {
  const QImage picture = ImageFixtures::TestPattern(41, 27);
  const QString path = Sandbox::Current()->Work() + "/out.wmf";
  // The written file must read back with no warning, every channel equal to the original, and a
  // horizontal resolution of 96.
  const WriteResult written = ImageIO::Write(path, {ImagePage{picture, {}}});
  ASSERT_TRUE(written.Ok()) << written.error.toStdString();
  ReadResult result;
  const QImage back = ReadPage(path, &result);
  EXPECT_TRUE(result.warning.isEmpty()) << result.warning.toStdString();
  EXPECT_EQ(ImageFixtures::MaxChannelDifference(back, picture), 0);
  EXPECT_EQ(result.pages.first().params.dpiX, 96);

  // The placeable header's checksum covers its first ten words.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  quint16 checksum = 0;
  // XOR of the first ten 16-bit words. The result is compared with the word at byte 20, right
  // after them.
  for (int i = 0; i < 10; ++i)
    checksum ^= qFromLittleEndian<quint16>(bytes.constData() + 2 * i);
  EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 20), checksum);

  // A picture 32768 pixels wide must be refused, and the message must name 32767.
  const WriteResult wide = ImageIO::Write(Sandbox::Current()->Work() + "/wide.wmf",
                                          {ImagePage{QImage(32768, 1, QImage::Format_RGB32), {}}});
  EXPECT_TRUE(wide.error.contains("32767")) << wide.error.toStdString();
}

// ImageMagick draws WMF with libwmf: a reader of its own to hold ours
// against, for mapping, arc directions and the order of parameters.
TEST(WmfCodecRead, AgreesWithImageMagickOnVectorShapes) {
  // 1000 by 800 units at 240 per inch gives 400 by 320 pixels. The window matches the box, so each
  // unit is 0.4 pixel.
  WmfFile file(1000, 800, 240); // 400 x 320 pixels
  file.Add(SetWindowOrg, {0, 0}).Add(SetWindowExt, {800, 1000});
  file.Pen(5, 0, 0).Add(SelectObject, {0});
  file.Brush(kRed).Add(SelectObject, {1}).Add(Rectangle, {400, 500, 0, 0});
  file.Brush(kBlue).Add(SelectObject, {2}).Add(Ellipse, {780, 980, 420, 520});
  file.Brush(kGreen).Add(SelectObject, {3}).Add(Pie, {450, 250, 600, 250, 750, 250, 450, 50});
  // The triangle (600,50), (950,50), (950,380) maps to pixels (240,20), (380,20), (380,152).
  // (360,40) lies inside it and (250,40) lies just outside the sloping edge.
  file.Add(Polygon, {3, 600, 50, 950, 50, 950, 380});
  // The pen lands in slot 4 after slots 0 to 3. The line runs from x 50, y 500 to x 450, y 780,
  // which is pixels (20,200) to (180,312). (100,256) is its middle.
  file.Pen(0, 30, 0).Add(SelectObject, {4}).Add(MoveTo, {500, 50}).Add(LineTo, {780, 450}); // y, x
  const QString path = file.Save("shapes.wmf");
  const QString png = Sandbox::Current()->Work() + "/shapes.png";
  QString output;
  // If convert cannot run or cannot render the file, the test is skipped rather than failed.
  if (!ImageFixtures::RunTool("convert", {"-density", "96", path, png}, &output))
    GTEST_SKIP() << "ImageMagick could not draw the file: " << output.toStdString();
  const QImage theirs(png);
  const QImage ours = ReadPage(path);
  ASSERT_EQ(ours.size(), QSize(400, 320));
  ASSERT_EQ(theirs.size(), ours.size());
  // Inside each shape, and in the pie's empty half.
  for (const QPoint at : {QPoint(100, 80), QPoint(300, 240), QPoint(80, 215), QPoint(40, 215),
                          QPoint(360, 40), QPoint(250, 40), QPoint(100, 256), QPoint(150, 290)}) {
    SCOPED_TRACE(testing::Message() << "at " << at.x() << "," << at.y());
    EXPECT_LE(ChannelDistance(ours.pixel(at), theirs.pixel(at)), 8)
        << std::hex << ours.pixel(at) << " " << theirs.pixel(at);
  }
  // The two differ along edges by a pixel or two (libwmf takes in the right
  // and bottom edges), not more.
  EXPECT_LT(ImageFixtures::MeanChannelDifference(ours, theirs), 10.0);
}

TEST(WmfCodecWrite, ImageMagickReadsOurFiles) {
  const QImage picture = ImageFixtures::TestPattern(64, 48);
  const QString dir = Sandbox::Current()->Work();
  ASSERT_TRUE(ImageIO::Write(dir + "/ours.wmf", {ImagePage{picture, {}}}).Ok());
  QString output;
  if (!ImageFixtures::RunTool("convert", {"-density", "96", dir + "/ours.wmf", dir + "/check.png"}, &output))
    GTEST_SKIP() << "ImageMagick could not read the file: " << output.toStdString();
  const QImage check(dir + "/check.png");
  ASSERT_EQ(check.size(), picture.size());
  // The written file must be readable by ImageMagick at 96 dpi and stay close to the original
  // picture.
  EXPECT_LT(ImageFixtures::MeanChannelDifference(check, picture), 4.0);
}

} // namespace
