/*
 * Tests the EMF reader and writer of ImageIO against metafiles assembled in memory. Body writes
 * little-endian fields; EmfFile wraps bodies as records with a type and size, counts them, and on
 * Bytes puts an 88-byte header for a 96 dpi device in front and an end record behind, so a file is
 * built by chaining Add calls and then saving it into the sandbox. The drawing cases each start
 * from a null pen and a red brush on a white 100 x 80 page and probe chosen pixels after decoding.
 * Other tests check the size report and scaled decoding, warnings for unknown records, a missing
 * end record or too much work, errors for damaged files, the size ceiling, and an exact write and
 * read round trip.
 */
#include "imaging/ImageIO.h"

#include "MetafileTestSupport.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Record bodies, little-endian.
class Body {
public:
  // Values go in as qint64 and are cut to 32 bits, so negative numbers such as -1 are stored as
  // their two's complement and stock handles above 0x7FFFFFFF fit.
  Body &I32(qint64 v) { return Put<quint32>(quint32(v)); }
  Body &I16(int v) { return Put<quint16>(quint16(v)); }
  Body &U8(int v) {
    bytes_.append(char(v));
    return *this;
  }
  // The float's bit pattern is copied unchanged and written as a 32-bit word, matching the IEEE
  // floats in transform records.
  Body &F32(float v) {
    quint32 raw;
    std::memcpy(&raw, &v, 4);
    return I32(raw);
  }
  Body &Ints(std::initializer_list<qint64> values) {
    for (qint64 v : values)
      I32(v);
    return *this;
  }
  Body &Points16(std::initializer_list<int> xy) {
    for (int v : xy)
      I16(v);
    return *this;
  }
  Body &Bytes(const QByteArray &data) {
    bytes_.append(data);
    return *this;
  }
  const QByteArray &Data() const { return bytes_; }

private:
  // Converting to little-endian before appending keeps the bytes in file order whatever the host's
  // byte order.
  template <typename T> Body &Put(T v) {
    const T le = qToLittleEndian(v);
    bytes_.append(reinterpret_cast<const char *>(&le), sizeof le);
    return *this;
  }
  QByteArray bytes_;
};

// Record type numbers as they appear in the first field of each record; the test case names
// describe what each one draws or sets.
enum : quint32 {
  Polygon16 = 86,
  Polyline16 = 87,
  PolyPolygon16 = 91,
  SetWindowExtEx = 9,
  SetViewportExtEx = 11,
  SetViewportOrgEx = 12,
  SetMapMode = 17,
  SetBkMode = 18,
  SetPolyFillMode = 19,
  SetTextColor = 24,
  MoveToEx = 27,
  ExcludeClipRect = 29,
  IntersectClipRect = 30,
  SaveDc = 33,
  RestoreDc = 34,
  SetWorldTransform = 35,
  ModifyWorldTransform = 36,
  SelectObject = 37,
  CreatePen = 38,
  CreateBrushIndirect = 39,
  Ellipse = 42,
  Rectangle = 43,
  Pie = 47,
  LineTo = 54,
  BeginPath = 59,
  EndPath = 60,
  CloseFigure = 61,
  FillPath = 62,
  SelectClipPath = 67,
  ExtSelectClipRgn = 75,
  BitBlt = 76,
  StretchDiBits = 81,
  ExtCreateFontIndirectW = 82,
  ExtTextOutW = 84,
};

constexpr quint32 kNullPen = 0x80000008;
constexpr quint32 kBlackBrush = 0x80000004;
// Colours in records are stored with red in the low byte and blue in the high byte, the reverse of
// QRgb, so kRed is 0x0000FF here.
constexpr quint32 kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// An EMF built record by record: a header for a 96 dpi reference device
// whose frame is width x height pixels, the records, and the end record.
class EmfFile {
public:
  explicit EmfFile(int width = 100, int height = 80) : width_(width), height_(height) {}

  // The size field counts the 8-byte type and size prefix plus the body, and each added record
  // raises the count that goes into the header.
  EmfFile &Add(quint32 type, const Body &body) {
    Body record;
    record.I32(type).I32(8 + body.Data().size()).Bytes(body.Data());
    records_.append(record.Data());
    ++count_;
    return *this;
  }
  EmfFile &Add(quint32 type, std::initializer_list<qint64> values) { return Add(type, Body().Ints(values)); }
  // A record as stored, size field and all, for damaged ones.
  EmfFile &AddRaw(const QByteArray &record) {
    // The bytes are taken exactly as given, so a broken size field reaches the reader unchecked,
    // yet the record count still rises by one.
    records_.append(record);
    ++count_;
    return *this;
  }
  // Creates a solid brush with the colour in the given handle slot and selects it at once.
  EmfFile &SolidBrush(int slot, quint32 color) {
    Add(CreateBrushIndirect, {slot, 0, color, 0});
    return Add(SelectObject, {slot});
  }

  QByteArray Bytes(bool withEnd = true) const {
    // The byte total covers the 88-byte header, the records and, when present, the 20-byte end
    // record.
    const qint64 total = 88 + records_.size() + (withEnd ? 20 : 0);
    Body h;
    // Type 1, size 88, then the bounds in device pixels, inclusive, so a 100-wide frame ends at
    // 99.
    h.Ints({1, 88, 0, 0, width_ - 1, height_ - 1});
    // The frame is in hundredths of a millimetre: at 96 dpi one pixel is 2540 / 96, so 100 pixels
    // give 2646.
    h.Ints({0, 0, std::lround(width_ * 2540.0 / 96), std::lround(height_ * 2540.0 / 96)});
    // The record count adds two for the header and the end record to those added through Add and
    // AddRaw.
    h.Ints({0x464D4520, 0x10000, total, count_ + 2});
    h.I16(16).I16(0);
    // The reference device is 1920 x 1440 pixels on 508 x 381 mm, which is exactly 96 dpi: 1920 /
    // 96 x 25.4 = 508.
    h.Ints({0, 0, 0, 1920, 1440, 508, 381});
    QByteArray out = h.Data() + records_;
    if (withEnd)
      out += Body().Ints({14, 20, 0, 16, 20}).Data();
    return out;
  }
  QString Save(const QString &name, bool withEnd = true) const { return SaveBytes(name, Bytes(withEnd)); }

  static QString SaveBytes(const QString &name, const QByteArray &data) {
    const QString path = Sandbox::Current()->Work() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
  }

private:
  int width_;
  int height_;
  QByteArray records_;
  int count_ = 0;
};

// A 2 x 2 bottom-up 24-bit DIB: header then rows. Seen upright: blue,
// yellow over red, green.
QByteArray Dib2x2() {
  // Forty-byte header, 2 x 2, one plane, 24 bits, no compression and 16 bytes of pixels: each row
  // is 6 bytes padded to 8.
  Body b;
  b.Ints({40, 2, 2}).I16(1).I16(24).Ints({0, 16, 0, 0, 0, 0});
  // Rows are stored bottom first and each pixel as blue, green, red bytes, so 0, 0, 255 is red.
  b.U8(0).U8(0).U8(255).U8(0).U8(255).U8(0).U8(0).U8(0);   // bottom row: red, green, padding
  b.U8(255).U8(0).U8(0).U8(0).U8(255).U8(255).U8(0).U8(0); // top row: blue, yellow, padding
  return b.Data();
}

// The fixed part of the record is 80 bytes and the bitmap header 40, so by default the pixels
// start at byte 120, right after the header that follows the fixed part.
Body StretchDiBitsBody(QRect dest, const QByteArray &dib, qint64 bitsOffset = 120) {
  Body b;
  b.Ints({dest.left(), dest.top(), dest.right(), dest.bottom()});
  // The destination origin, then a source origin of zero and a source size of 2 x 2 matching
  // Dib2x2.
  b.Ints({dest.x(), dest.y(), 0, 0, 2, 2});
  b.Ints({80, 40, bitsOffset, dib.size() - 40, 0, 0x00CC0020, dest.width(), dest.height()});
  return b.Bytes(dib);
}

struct Probe {
  QPoint at;
  QRgb expected;
};

struct DrawCase {
  const char *name;
  std::function<void(EmfFile &)> build;
  std::vector<Probe> probes;
};

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRedPixel = qRgb(255, 0, 0);
const QRgb kBluePixel = qRgb(0, 0, 255);

TEST(EmfCodecDraw, RecordsDrawWhereTheyShould) {
  const std::vector<DrawCase> cases = {
      {"rectangle",
       [](EmfFile &f) {
         // With the null pen only the red fill draws, so the inside is red and points off the
         // rectangle stay white.
         f.Add(Rectangle, {10, 10, 50, 40});
       },
       {{{30, 25}, kRedPixel}, {{5, 5}, kWhite}, {{60, 50}, kWhite}}},
      {"ellipse",
       [](EmfFile &f) {
         f.Add(Ellipse, {10, 10, 90, 70});
       },
       {{{50, 40}, kRedPixel}, {{13, 13}, kWhite}}},
      {"polygon",
       [](EmfFile &f) {
         // Bounds, a count of three, then three 16-bit points forming a triangle.
         f.Add(Polygon16, Body().Ints({0, 0, 0, 0, 3}).Points16({10, 70, 50, 10, 90, 70}));
       },
       {{{50, 50}, kRedPixel}, {{15, 15}, kWhite}}},
      {"polypolygon alternate leaves the hole",
       [](EmfFile &f) {
         // Two polygons with eight points in all, four each: an outer rectangle and an inner one
         // that the default alternate filling leaves empty.
         f.Add(PolyPolygon16,
               Body()
                   .Ints({0, 0, 0, 0, 2, 8, 4, 4})
                   .Points16({10, 10, 90, 10, 90, 70, 10, 70, 30, 25, 70, 25, 70, 55, 30, 55}));
       },
       {{{50, 40}, kWhite}, {{20, 20}, kRedPixel}}},
      {"polypolygon winding fills the hole",
       [](EmfFile &f) {
         // Switching to winding filling makes the inner rectangle part of the fill, as the case
         // name says.
         f.Add(SetPolyFillMode, {2});
         f.Add(PolyPolygon16,
               Body()
                   .Ints({0, 0, 0, 0, 2, 8, 4, 4})
                   .Points16({10, 10, 90, 10, 90, 70, 10, 70, 30, 25, 70, 25, 70, 55, 30, 55}));
       },
       {{{50, 40}, kRedPixel}}},
      {"polyline with a wide pen",
       [](EmfFile &f) {
         // Handle 2, a pen 9 pixels wide in blue; the horizontal line at y 40 then covers (50, 40)
         // but not (50, 20).
         f.Add(CreatePen, {2, 0, 9, 0, kBlue});
         f.Add(SelectObject, {2});
         f.Add(Polyline16, Body().Ints({0, 0, 0, 0, 2}).Points16({10, 40, 90, 40}));
       },
       {{{50, 40}, kBluePixel}, {{50, 20}, kWhite}}},
      {"line to from the current position",
       [](EmfFile &f) {
         f.Add(CreatePen, {2, 0, 5, 0, kBlue});
         f.Add(SelectObject, {2});
         f.Add(MoveToEx, {50, 5});
         f.Add(LineTo, {50, 75});
       },
       {{{50, 40}, kBluePixel}, {{30, 40}, kWhite}}},
      {"filled path",
       [](EmfFile &f) {
         f.Add(BeginPath, {});
         f.Add(MoveToEx, {20, 20});
         f.Add(LineTo, {80, 20});
         f.Add(LineTo, {80, 60});
         f.Add(LineTo, {20, 60});
         f.Add(CloseFigure, {});
         f.Add(EndPath, {});
         f.Add(FillPath, {0, 0, 0, 0});
       },
       {{{50, 40}, kRedPixel}, {{10, 10}, kWhite}}},
      {"pie takes the quarter between its radials",
       [](EmfFile &f) {
         // The ellipse centre is (50, 40); the radials point right to (90, 40) and up to (50, 10),
         // and the pie runs counter-clockwise between them, so only the upper-right quarter is
         // filled.
         f.Add(Pie, {10, 10, 90, 70, 90, 40, 50, 10});
       },
       {{{65, 28}, kRedPixel}, {{35, 52}, kWhite}, {{35, 28}, kWhite}}},
      {"intersected clip",
       [](EmfFile &f) {
         f.Add(IntersectClipRect, {0, 0, 50, 80});
         f.Add(Rectangle, {0, 0, 100, 80});
       },
       {{{25, 40}, kRedPixel}, {{75, 40}, kWhite}}},
      {"excluded clip",
       [](EmfFile &f) {
         f.Add(ExcludeClipRect, {40, 30, 60, 50});
         f.Add(Rectangle, {0, 0, 100, 80});
       },
       {{{50, 40}, kWhite}, {{20, 20}, kRedPixel}}},
      {"clip region, then reset",
       [](EmfFile &f) {
         // A 48-byte region: a 32-byte header with one rectangle and bounds of 0, 0, 50, 80,
         // followed by that 16-byte rectangle.
         f.Add(ExtSelectClipRgn, Body().Ints({48, 5, 32, 1, 1, 16, 0, 0, 50, 80, 0, 0, 50, 80}));
         f.Add(Rectangle, {0, 0, 100, 80});
         // This record carries no region data, and the blue rectangle drawn after it must appear
         // at x 60 to 90 outside the old clip.
         f.Add(ExtSelectClipRgn, {0, 5});
         f.SolidBrush(3, kBlue);
         f.Add(Rectangle, {60, 0, 90, 80});
       },
       {{{25, 40}, kRedPixel}, {{55, 40}, kWhite}, {{75, 40}, kBluePixel}}},
      {"clip path",
       [](EmfFile &f) {
         f.Add(BeginPath, {});
         f.Add(Rectangle, {0, 0, 50, 80});
         f.Add(EndPath, {});
         f.Add(SelectClipPath, {5});
         f.Add(Rectangle, {0, 0, 100, 80});
       },
       {{{25, 40}, kRedPixel}, {{75, 40}, kWhite}}},
      {"world transform",
       [](EmfFile &f) {
         // A pure translation by (50, 20), so the 20-pixel square lands from (50, 20) to (70, 40).
         f.Add(SetWorldTransform, Body().F32(1).F32(0).F32(0).F32(1).F32(50).F32(20));
         f.Add(Rectangle, {0, 0, 20, 20});
       },
       {{{60, 30}, kRedPixel}, {{10, 10}, kWhite}}},
      {"left-multiplied world transform scales first",
       [](EmfFile &f) {
         f.Add(SetWorldTransform, Body().F32(1).F32(0).F32(0).F32(1).F32(10).F32(10));
         // Scaling by two multiplied on the left applies before the translation, so the square
         // from 0 to 10 ends up from 10 to 30: (25, 25) is inside, (35, 35) is not.
         f.Add(ModifyWorldTransform, Body().F32(2).F32(0).F32(0).F32(2).F32(0).F32(0).I32(2));
         f.Add(Rectangle, {0, 0, 10, 10});
       },
       {{{25, 25}, kRedPixel}, {{35, 35}, kWhite}}},
      {"anisotropic mapping",
       [](EmfFile &f) {
         // Window 1000 x 1000 onto viewport 100 x 80 scales x by 0.1 and y by 0.08, so the
         // 500-unit square becomes 50 x 40 pixels.
         f.Add(SetMapMode, {8});
         f.Add(SetWindowExtEx, {1000, 1000});
         f.Add(SetViewportExtEx, {100, 80});
         f.Add(Rectangle, {0, 0, 500, 500});
       },
       {{{25, 20}, kRedPixel}, {{75, 20}, kWhite}, {{25, 60}, kWhite}}},
      {"isotropic mapping keeps the aspect",
       [](EmfFile &f) {
         // Keeping the aspect takes the smaller scale, 0.08 on both axes, so 1000 x 500 units
         // become 80 x 40 pixels.
         f.Add(SetMapMode, {7});
         f.Add(SetWindowExtEx, {1000, 1000});
         f.Add(SetViewportExtEx, {100, 80});
         f.Add(Rectangle, {0, 0, 1000, 500});
       },
       {{{70, 35}, kRedPixel}, {{90, 20}, kWhite}}},
      {"metric mapping points y up",
       [](EmfFile &f) {
         f.Add(SetMapMode, {2}); // tenths of a millimetre
         // The origin is moved to the bottom edge; with y pointing up the 37.8-pixel square covers
         // y from 42 to 80.
         f.Add(SetViewportOrgEx, {0, 80});
         f.Add(Rectangle, {0, 0, 100, 100}); // 10 mm: 37.8 pixels at 96 dpi
       },
       {{{18, 60}, kRedPixel}, {{18, 30}, kWhite}, {{50, 60}, kWhite}}},
      {"restored state brings the brush back",
       [](EmfFile &f) {
         // The blue brush selected after SaveDc must be undone by RestoreDc, so the rectangle
         // comes out in the red brush chosen before.
         f.Add(CreateBrushIndirect, {3, 0, kBlue, 0});
         f.Add(SaveDc, {});
         f.Add(SelectObject, {3});
         f.Add(RestoreDc, {-1});
         f.Add(Rectangle, {10, 10, 90, 70});
       },
       {{{50, 40}, kRedPixel}}},
      {"stock brush",
       [](EmfFile &f) {
         f.Add(SelectObject, {kBlackBrush});
         f.Add(Rectangle, {10, 10, 90, 70});
       },
       {{{50, 40}, qRgb(0, 0, 0)}}},
      {"stretched bitmap",
       [](EmfFile &f) { f.Add(StretchDiBits, StretchDiBitsBody(QRect(0, 0, 100, 80), Dib2x2())); },
       {{{25, 20}, kBluePixel},
        {{75, 20}, qRgb(255, 255, 0)},
        {{25, 60}, kRedPixel},
        {{75, 60}, qRgb(0, 255, 0)}}},
      {"block transfer without a bitmap fills with the brush",
       [](EmfFile &f) {
         Body b;
         // Destination (10, 10) with size 30 x 30, then the raster operation and source origin;
         // the transform and all bitmap fields that follow are zero.
         b.Ints({0, 0, 0, 0, 10, 10, 30, 30, 0x00F00021, 0, 0});
         b.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0);
         b.Ints({0, 0, 0, 0, 0, 0});
         f.Add(BitBlt, b);
       },
       {{{20, 20}, kRedPixel}, {{50, 50}, kWhite}}},
  };
  for (const DrawCase &c : cases) {
    SCOPED_TRACE(c.name);
    EmfFile file;
    // Every case starts with no outline and a red fill in slot 1, so probes can expect red fills
    // without the case setting them.
    file.Add(SelectObject, {kNullPen});
    file.SolidBrush(1, kRed);
    c.build(file);
    const QImage image = ReadPage(file.Save("case.emf"));
    ASSERT_EQ(image.size(), QSize(100, 80));
    for (const Probe &probe : c.probes) {
      SCOPED_TRACE(testing::Message() << "at " << probe.at.x() << "," << probe.at.y());
      // A distance of up to 8 per channel leaves room for antialiased edges.
      EXPECT_LE(ChannelDistance(image.pixel(probe.at), probe.expected), 8)
          << std::hex << image.pixel(probe.at);
    }
  }
}

TEST(EmfCodecDraw, TextLandsAtItsReferencePointInItsFontHeight) {
  auto build = [](int escapement) {
    EmfFile file(200, 100);
    Body font;
    // Handle 1; a height of -30 asks for 30-pixel characters, with the escapement in tenths of a
    // degree and weight 400, followed by eight one-byte fields.
    font.Ints({1, -30, 0, escapement, 0, 400}).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
    // The face name fills 32 UTF-16 units, "Sans" then zeros.
    for (int i = 0; i < 32; ++i)
      font.I16(i < 4 ? QStringLiteral("Sans")[i].unicode() : 0);
    file.Add(ExtCreateFontIndirectW, font);
    file.Add(SelectObject, {1});
    file.Add(SetTextColor, {kRed});
    file.Add(SetBkMode, {1});
    const QString text = QStringLiteral("HHHH");
    Body out;
    // Bounds, graphics mode 1 and two zero scale factors.
    out.Ints({0, 0, 0, 0, 1}).F32(0).F32(0);
    // Reference point (20, 30) and the string offset 76: 36 bytes of record prefix, bounds, mode
    // and scales plus the 40-byte text block before the characters.
    out.Ints({20, 30, text.size(), 76, 0, 0, 0, 0, 0, 0});
    for (QChar c : text)
      out.I16(c.unicode());
    file.Add(ExtTextOutW, out);
    return file;
  };
  const QImage upright = ReadPage(build(0).Save("text.emf"));
  // Top-aligned at (20, 30), 30 pixels high: the capitals fill most of it.
  const auto [inside, outside] = RedPixels(upright, QRect(18, 28, 120, 34));
  EXPECT_GT(inside, 300);
  EXPECT_EQ(outside, 0);
  // Turned a quarter counter-clockwise, the line runs upwards from (20, 30).
  const QImage turned = ReadPage(build(900).Save("turned.emf"));
  const auto [up, elsewhere] = RedPixels(turned, QRect(18, 0, 34, 32));
  EXPECT_GT(up, 100);
  EXPECT_EQ(elsewhere, 0);
}

TEST(EmfCodecRead, ReportsSizeParamsAndScaledDecode) {
  EmfFile file(300, 150);
  // The rectangle covers the left 150 of 300 pixels, which the scaled checks below rely on.
  file.Add(SelectObject, {kNullPen}).SolidBrush(1, kRed).Add(Rectangle, {0, 0, 150, 150});
  const QString path = file.Save("size.emf");
  const ProbeResult probe = ImageIO::Probe(path);
  ASSERT_TRUE(probe.Ok()) << probe.error.toStdString();
  EXPECT_EQ(probe.size, QSize(300, 150));
  EXPECT_EQ(probe.fileType, ImageFileType::Emf);

  ReadResult result;
  const QImage image = ReadPage(path, &result);
  EXPECT_EQ(image.size(), QSize(300, 150));
  EXPECT_TRUE(result.warning.isEmpty()) << result.warning.toStdString();
  const ImageParams &params = result.pages.first().params;
  EXPECT_EQ(params.fileType, ImageFileType::Emf);
  EXPECT_EQ(params.pageCount, 1);
  EXPECT_EQ(params.bitsPerPixel, 24);
  EXPECT_FALSE(params.hasAlpha);
  EXPECT_EQ(params.dpiX, 96);
  EXPECT_EQ(params.originalSize, QSize(300, 150));

  ReadRequest request;
  request.scaledSize = QSize(60, 60);
  const ReadResult scaled = ImageIO::Read(path, request);
  ASSERT_TRUE(scaled.Ok());
  // A 60 x 60 request keeps the 2:1 aspect, giving 60 x 30; the red half ends at x 30, so (15, 15)
  // is red and (45, 15) white.
  EXPECT_EQ(scaled.pages.first().image.size(), QSize(60, 30));
  EXPECT_EQ(scaled.pages.first().params.originalSize, QSize(300, 150));
  EXPECT_LE(ChannelDistance(scaled.pages.first().image.pixel(15, 15), kRedPixel), 8);
  EXPECT_EQ(scaled.pages.first().image.pixel(45, 15), kWhite);
}

TEST(EmfCodecRead, SkipsUnknownRecordsAndWarnsWithoutEndRecord) {
  EmfFile file;
  file.Add(SelectObject, {kNullPen}).SolidBrush(1, kRed);
  // An unknown type with arbitrary contents must be skipped using its size field without a
  // warning.
  file.Add(9999, Body().Ints({-1, -1, 123456789, 0}));
  file.Add(Rectangle, {10, 10, 90, 70});
  ReadResult result;
  QImage image = ReadPage(file.Save("unknown.emf"), &result);
  EXPECT_LE(ChannelDistance(image.pixel(50, 40), kRedPixel), 8);
  EXPECT_TRUE(result.warning.isEmpty());

  // Leaving out the end record still draws everything but adds a warning.
  image = ReadPage(file.Save("noend.emf", false), &result);
  EXPECT_LE(ChannelDistance(image.pixel(50, 40), kRedPixel), 8);
  EXPECT_FALSE(result.warning.isEmpty());
}

TEST(EmfCodecRead, DamagedFilesGiveAClearError) {
  const QByteArray good = EmfFile().Add(Rectangle, {10, 10, 90, 70}).Bytes();
  const QByteArray dib = Dib2x2();
  struct Case {
    const char *name;
    QByteArray data;
  };
  // Each entry breaks one rule: a size under the 8-byte prefix, a size of 10 that is not a
  // multiple of four, a size past the end of the file, counts larger than their record holds, a
  // bitmap or string offset beyond the record, and a file cut 30 bytes early.
  const std::vector<Case> cases = {
      {"record size below eight", EmfFile().AddRaw(Body().Ints({43, 4}).Data()).Bytes()},
      {"record size not a multiple of four", EmfFile().AddRaw(Body().Ints({43, 10, 0}).Data()).Bytes()},
      {"record running past the file", EmfFile().AddRaw(Body().Ints({43, 4000, 1, 2}).Data()).Bytes(false)},
      {"point count beyond its record",
       EmfFile().Add(Polygon16, Body().Ints({0, 0, 0, 0, 0x7FFFFFFF})).Bytes()},
      {"polygon counts beyond the points",
       EmfFile().Add(PolyPolygon16, Body().Ints({0, 0, 0, 0, 1, 2, 5}).Points16({1, 1, 2, 2})).Bytes()},
      {"bitmap offset outside its record",
       EmfFile().Add(StretchDiBits, StretchDiBitsBody(QRect(0, 0, 10, 10), dib, 4000)).Bytes()},
      {"text longer than its record",
       EmfFile()
           .Add(ExtTextOutW, Body().Ints({0, 0, 0, 0, 1, 0, 0, 0, 0, 100000, 76, 0, 0, 0, 0, 0, 0}))
           .Bytes()},
      {"cut in the middle of a record", good.left(good.size() - 30)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult result = ImageIO::Read(EmfFile::SaveBytes("damaged.emf", c.data));
    EXPECT_TRUE(result.pages.isEmpty());
    EXPECT_TRUE(result.error.startsWith("The metafile is damaged: ")) << result.error.toStdString();
  }
  // 200 bytes of 'x' have no metafile header, which gets its own message instead of the
  // damaged-file one.
  const ReadResult notEmf = ImageIO::Read(EmfFile::SaveBytes("other.emf", QByteArray(200, 'x')));
  EXPECT_EQ(notEmf.error, "The file is not an enhanced metafile.");
}

TEST(EmfCodecRead, HostileFilesStopEarly) {
  // Page-sized fills far beyond what any picture needs run out of work
  // budget instead of keeping the reader busy.
  EmfFile heavy(500, 500);
  heavy.Add(SelectObject, {kNullPen}).SolidBrush(1, kRed);
  // Twenty thousand fills of the whole 500 x 500 page add up to five billion pixels.
  for (int i = 0; i < 20000; ++i)
    heavy.Add(Rectangle, {0, 0, 500, 500});
  ReadResult result;
  ReadPage(heavy.Save("heavy.emf"), &result);
  EXPECT_TRUE(result.warning.contains("too much work")) << result.warning.toStdString();

  // More records than the reader plays.
  Body many;
  // 1,000,100 SetBkMode records of 12 bytes each are passed as a single raw block, so the header
  // counts only one record while the reader finds over a million.
  for (int i = 0; i < 1'000'100; ++i)
    many.Ints({SetBkMode, 12, 1});
  EmfFile manyFile;
  manyFile.AddRaw(many.Data());
  ReadPage(manyFile.Save("many.emf"), &result);
  EXPECT_TRUE(result.warning.contains("1000000")) << result.warning.toStdString();
}

TEST(EmfCodecRead, RefusesPicturesBeyondTheCeilingButDecodesThemScaled) {
  // The full-size read is refused with the size in the message, while Probe still reports it and a
  // scaled request decodes.
  const QString path = EmfFile(70000, 70000).Add(Rectangle, {0, 0, 100, 100}).Save("huge.emf");
  const ReadResult full = ImageIO::Read(path);
  EXPECT_TRUE(full.error.contains("70000 x 70000")) << full.error.toStdString();
  EXPECT_EQ(ImageIO::Probe(path).size, QSize(70000, 70000));
  ReadRequest request;
  request.scaledSize = QSize(200, 200);
  const ReadResult scaled = ImageIO::Read(path, request);
  ASSERT_TRUE(scaled.Ok()) << scaled.error.toStdString();
  EXPECT_EQ(scaled.pages.first().image.size(), QSize(200, 200));
}

TEST(EmfCodecWrite, RoundTripsPixelsExactly) {
  QImage picture = ImageFixtures::TestPattern(37, 23).convertToFormat(QImage::Format_ARGB32);
  QImage expected = picture;
  // The writer has no alpha, so the transparent corner comes back as the white page; the expected
  // picture has white there.
  picture.setPixel(0, 0, qRgba(0, 0, 0, 0)); // transparent: stored as the white page
  expected.setPixel(0, 0, kWhite);
  const QString path = Sandbox::Current()->Work() + "/out.emf";
  const WriteResult written = ImageIO::Write(path, {ImagePage{picture, {}}});
  ASSERT_TRUE(written.Ok()) << written.error.toStdString();
  ReadResult result;
  const QImage back = ReadPage(path, &result);
  EXPECT_TRUE(result.warning.isEmpty()) << result.warning.toStdString();
  EXPECT_EQ(ImageFixtures::MaxChannelDifference(back, expected), 0);
  EXPECT_EQ(result.pages.first().params.dpiX, 96);

  // The header's counts agree with the file.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // Offset 48 of the header is the total byte count and offset 52 the record count: header, one
  // bitmap record and the end record make three.
  EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 48), quint32(bytes.size()));
  EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 52), 3u);
  // Header, one stretched bitmap at the origin at full size, end of file.
  const quint32 headerSize = qFromLittleEndian<quint32>(bytes.constData() + 4);
  ASSERT_LT(qint64(headerSize) + 40, bytes.size());
  const char *stretch = bytes.constData() + headerSize;
  // Offsets inside the bitmap record follow the field order used by StretchDiBitsBody: destination
  // origin at 24 and 28, destination size at 72 and 76.
  EXPECT_EQ(qFromLittleEndian<quint32>(stretch), 81u);    // EMR_STRETCHDIBITS
  EXPECT_EQ(qFromLittleEndian<qint32>(stretch + 24), 0);  // xDest
  EXPECT_EQ(qFromLittleEndian<qint32>(stretch + 28), 0);  // yDest
  EXPECT_EQ(qFromLittleEndian<qint32>(stretch + 72), 37); // cxDest
  EXPECT_EQ(qFromLittleEndian<qint32>(stretch + 76), 23); // cyDest
  const quint32 stretchSize = qFromLittleEndian<quint32>(stretch + 4);
  // The end record must follow the bitmap record directly, found by skipping that record's own
  // size.
  EXPECT_EQ(qFromLittleEndian<quint32>(stretch + stretchSize), 14u); // EMR_EOF
}

} // namespace
