/*
 * Tests CarryMetadata and ImageIO::Write with a WriteRequest metadataSource, checked with the
 * exiv2 library directly and with ImageMagick and libtiff tools. Files live in the current
 * Sandbox's work folder. MakeCameraJpeg builds a source with EXIF, GPS, a red thumbnail and IPTC.
 * Each test writes a new picture that carries from it, then reads the tags back through MetadataOf
 * and the small lookup helpers. The cases cover dimension and orientation updates, a fresh
 * thumbnail for JPEG and none for TIFF, a TIFF source's layout tags left behind, every page of
 * multi-page TIFFs kept, bytes left alone when nothing can be carried, errors for bytes that
 * cannot be written, and carries on parallel threads staying apart.
 */
#include "imaging/Metadata.h"
#include "imaging/ImageIO.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ImageFixtures;

namespace {

QString Work(const QString &name) { return Sandbox::Current()->Work() + QLatin1Char('/') + name; }

// Returns an empty array when the file cannot be opened, which looks the same as an empty file.
QByteArray ContentsOf(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool WriteFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Encodes in memory at quality 90. The save result is not checked, so a failure gives empty bytes.
QByteArray JpegOf(const QImage &image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

// Copies of the two blocks, so they outlive the exiv2 image that read them.
struct FileMetadata {
  Exiv2::ExifData exif;
  Exiv2::IptcData iptc;
};

// Nothing is caught here, so exiv2's exceptions for a missing or unreadable file reach the test.
// Use it only on files expected to be valid.
FileMetadata MetadataOf(const QString &path) {
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  image->readMetadata();
  return {image->exifData(), image->iptcData()};
}

// Reading first keeps the file's other metadata, such as XMP, in what writeMetadata writes back.
// Only EXIF and IPTC are replaced.
void SetMetadata(const QString &path, const Exiv2::ExifData &exif, const Exiv2::IptcData &iptc) {
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  image->readMetadata();
  image->setExifData(exif);
  image->setIptcData(iptc);
  image->writeMetadata();
}

// The tag's value as text; "(none)" when the file lacks it.
std::string ExifText(const Exiv2::ExifData &exif, const char *key) {
  // The "(none)" text lets tests assert that a tag is absent with the same comparison they use for
  // values.
  const auto found = exif.findKey(Exiv2::ExifKey(key));
  return found == exif.end() ? "(none)" : found->toString();
}

// IPTC datasets may repeat, so every value with the key is collected in file order; two keywords
// give {"alpha", "beta"}.
std::vector<std::string> IptcValues(const Exiv2::IptcData &iptc, const char *key) {
  std::vector<std::string> values;
  for (const Exiv2::Iptcdatum &datum : iptc) {
    if (datum.key() == key)
      values.push_back(datum.toString());
  }
  return values;
}

// The group name picks out a directory's tags; "Thumbnail" selects those describing the embedded
// thumbnail.
std::vector<std::string> KeysOfGroup(const Exiv2::ExifData &exif, const char *group) {
  std::vector<std::string> keys;
  for (const Exiv2::Exifdatum &datum : exif) {
    if (datum.groupName() == group)
      keys.push_back(datum.key());
  }
  return keys;
}

// What a camera leaves: make and model, a turned orientation, the capture
// time, GPS, the picture's dimensions and a thumbnail (a plain red one, so a
// stale copy shows), with IPTC keywords and caption.
QString MakeCameraJpeg() {
  const QString path = Work("camera.jpg");
  // Stored 64 x 48, with Qt's own encoder; the tags are added afterwards.
  EXPECT_TRUE(TestPattern(64, 48).save(path, "JPEG", 90));
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = std::string("OrvixCam");
  exif["Exif.Image.Model"] = std::string("OC-7");
  // Orientation 6 means the picture is shown turned right.
  exif["Exif.Image.Orientation"] = uint16_t(6);
  exif["Exif.Image.Artist"] = std::string("A. Photographer");
  exif["Exif.Photo.DateTimeOriginal"] = std::string("2021:06:15 10:20:30");
  // These match the stored size, so a test can see them rewritten for a new picture.
  exif["Exif.Photo.PixelXDimension"] = uint32_t(64);
  exif["Exif.Photo.PixelYDimension"] = uint32_t(48);
  exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
  // Three unsigned rationals for degrees, minutes and seconds, with the seconds in hundredths. The
  // tests compare this exact text form.
  Exiv2::Value::AutoPtr latitude = Exiv2::Value::create(Exiv2::unsignedRational);
  latitude->read("48/1 51/1 2980/100");
  exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), latitude.get());
  QImage red(32, 24, QImage::Format_RGB32);
  red.fill(Qt::red);
  const QByteArray thumbnail = JpegOf(red);
  // A plain red thumbnail, so a stale copy in the output would be plain to see.
  Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()),
                                          static_cast<long>(thumbnail.size()));
  Exiv2::IptcData iptc;
  // Added one by one, because assigning through operator[] twice would overwrite a single Keywords
  // entry.
  for (const char *keyword : {"alpha", "beta"}) {
    Exiv2::StringValue value(keyword);
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
  }
  iptc["Iptc.Application2.Caption"] = std::string("A caption");
  // Written into the JPEG on disk, keeping what Qt wrote.
  SetMetadata(path, exif, iptc);
  return path;
}

// The default of false says the pixels were not turned, so the source's orientation is expected to
// stay.
WriteRequest CarryFrom(const QString &source, bool pixelsReoriented = false) {
  WriteRequest request;
  request.metadataSource = source;
  request.pixelsReoriented = pixelsReoriented;
  return request;
}

ImagePage PageOf(const QImage &image) {
  ImagePage page;
  page.image = image;
  return page;
}

// The camera's tags arrive in a new JPEG and TIFF; the dimensions follow the
// new picture and the orientation is reset only when the pixels were turned.
TEST(MetadataCarry, CameraTagsAndIptcArriveInJpegAndTiff) {
  const QString source = MakeCameraJpeg();
  // A size different from the source's, so the dimension tags must follow the new picture.
  const QImage picture = TestPattern(200, 150);
  for (const char *name : {"out.jpg", "out.tif"}) {
    for (const bool reoriented : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (reoriented ? " reoriented" : ""));
      const QString target = Work(name);
      const WriteResult result = ImageIO::Write(target, {PageOf(picture)}, CarryFrom(source, reoriented));
      ASSERT_TRUE(result.Ok()) << result.error.toStdString();

      const FileMetadata carried = MetadataOf(target);
      EXPECT_EQ(ExifText(carried.exif, "Exif.Image.Make"), "OrvixCam");
      EXPECT_EQ(ExifText(carried.exif, "Exif.Image.Model"), "OC-7");
      EXPECT_EQ(ExifText(carried.exif, "Exif.Image.Artist"), "A. Photographer");
      EXPECT_EQ(ExifText(carried.exif, "Exif.Photo.DateTimeOriginal"), "2021:06:15 10:20:30");
      EXPECT_EQ(ExifText(carried.exif, "Exif.GPSInfo.GPSLatitudeRef"), "N");
      EXPECT_EQ(ExifText(carried.exif, "Exif.GPSInfo.GPSLatitude"), "48/1 51/1 2980/100");
      EXPECT_EQ(ExifText(carried.exif, "Exif.Photo.PixelXDimension"), "200");
      EXPECT_EQ(ExifText(carried.exif, "Exif.Photo.PixelYDimension"), "150");
      // Only a reoriented write resets the tag; otherwise the source's 6 is kept.
      EXPECT_EQ(ExifOrientationOf(target), reoriented ? 1 : 6);
      EXPECT_EQ(IptcValues(carried.iptc, "Iptc.Application2.Keywords"),
                (std::vector<std::string>{"alpha", "beta"}));
      EXPECT_EQ(IptcValues(carried.iptc, "Iptc.Application2.Caption"), std::vector<std::string>{"A caption"});

      const QImage back(target);
      EXPECT_EQ(back.size(), picture.size()) << "the carried metadata must leave the picture readable";
      // An empty buffer when there is no thumbnail; only the JPEG branch decodes it.
      const Exiv2::DataBuf thumbnail = Exiv2::ExifThumbC(carried.exif).copy();
      if (QString(name).endsWith(".tif")) {
        // In TIFF the second directory is the next page: a thumbnail there
        // would read as one.
        EXPECT_TRUE(KeysOfGroup(carried.exif, "Thumbnail").empty());
        // Qt must still see a single page.
        EXPECT_EQ(QImageReader(target).imageCount(), 1);
        // The TIFF's own width tag describes the new picture.
        EXPECT_EQ(ExifText(carried.exif, "Exif.Image.ImageWidth"), "200");
      } else {
        // Made afresh from the new picture, not the red one of the source.
        QImage small;
        ASSERT_TRUE(small.loadFromData(thumbnail.pData_, thumbnail.size_, "JPEG"));
        // 200 x 150 scaled to 160 x 120 keeps the picture's 4:3 shape.
        EXPECT_EQ(small.size(), QSize(160, 120));
        // A mean difference under 12 shows the thumbnail depicts the new picture rather than the
        // red square.
        EXPECT_LT(MeanChannelDifference(
                      small, picture.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                  12);
      }
    }
  }
}

// ImageMagick and libtiff, not exiv2, read what was carried.
TEST(MetadataCarry, ThirdPartyToolsSeeTheCarriedTags) {
  const QString source = MakeCameraJpeg();
  const QImage picture = TestPattern(40, 30);
  ASSERT_TRUE(ImageIO::Write(Work("out.jpg"), {PageOf(picture)}, CarryFrom(source)).Ok());
  ASSERT_TRUE(ImageIO::Write(Work("out.tif"), {PageOf(picture)}, CarryFrom(source)).Ok());

  QString output;
  ASSERT_TRUE(RunTool(
      "identify",
      {"-format", "%[EXIF:Make]|%[EXIF:Orientation]|%[EXIF:PixelXDimension]|%[IPTC:2:25]", Work("out.jpg")},
      &output))
      << output.toStdString();
  // The IPTC keywords dataset is printed joined by ';'. The orientation stays 6 because the
  // request does not mark the pixels as turned.
  EXPECT_EQ(output.trimmed().toStdString(), "OrvixCam|6|40|alpha;beta");

  ASSERT_TRUE(RunTool("tiffinfo", {Work("out.tif")}, &output)) << output.toStdString();
  EXPECT_FALSE(output.contains("Warning") || output.contains("Error")) << output.toStdString();
  // "row 0 rhs, col 0 top" is how tiffinfo prints orientation 6, and RichTIFFIPTC is the tag
  // holding the IPTC block.
  for (const char *line :
       {"Make: OrvixCam", "Image Width: 40 Image Length: 30", "Orientation: row 0 rhs, col 0 top",
        "DateTimeOriginal: 2021:06:15 10:20:30", "RichTIFFIPTC Data: <present>"})
    EXPECT_TRUE(output.contains(QLatin1String(line))) << line << "\n" << output.toStdString();
}

// A scanner's TIFF describes its own strips and sizes; only its descriptive
// tags may follow a picture into another file.
TEST(MetadataCarry, LayoutTagsOfATiffSourceStayBehind) {
  const QString source = Work("scan.tif");
  // A real LZW TIFF with its own strip and compression tags, which must not travel.
  ASSERT_TRUE(RunTool("convert", {"-size", "50x20", "gradient:white-black", "-compress", "lzw", source}));
  Exiv2::ExifData exif = MetadataOf(source).exif;
  exif["Exif.Image.Make"] = std::string("ScanCo");
  exif["Exif.Image.Software"] = std::string("ScanWare 2");
  exif["Exif.Photo.DateTimeOriginal"] = std::string("2019:01:02 03:04:05");
  // Empty IPTC, so only the EXIF fields matter here.
  SetMetadata(source, exif, {});

  const QImage picture = TestPattern(40, 30);
  for (const char *name : {"out.jpg", "out.tif"}) {
    SCOPED_TRACE(name);
    const WriteResult result = ImageIO::Write(Work(name), {PageOf(picture)}, CarryFrom(source));
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    const Exiv2::ExifData carried = MetadataOf(Work(name)).exif;
    EXPECT_EQ(ExifText(carried, "Exif.Image.Make"), "ScanCo");
    EXPECT_EQ(ExifText(carried, "Exif.Image.Software"), "ScanWare 2");
    EXPECT_EQ(ExifText(carried, "Exif.Photo.DateTimeOriginal"), "2019:01:02 03:04:05");
    const bool tiff = QString(name).endsWith(".tif");
    // The TIFF's own layout describes the new picture, the JPEG has none.
    EXPECT_EQ(ExifText(carried, "Exif.Image.ImageWidth"), tiff ? "40" : "(none)");
    EXPECT_EQ(ExifText(carried, "Exif.Image.ImageLength"), tiff ? "30" : "(none)");
    if (!tiff) {
      // None of the source's strip layout may reach the JPEG.
      for (const char *key :
           {"Exif.Image.StripOffsets", "Exif.Image.Compression", "Exif.Image.BitsPerSample"})
        EXPECT_EQ(ExifText(carried, key), "(none)") << key;
    }
    EXPECT_EQ(QImage(Work(name)).size(), picture.size());
  }
}

// The metadata is appended to a TIFF without moving its pages: a long
// multi-page file keeps every page, in either byte order.
TEST(MetadataCarry, EveryPageOfAMultiPageTiffSurvives) {
  const QString source = MakeCameraJpeg();
  struct Case {
    const char *what;
    int pages;
    const char *byteOrder; // tiffcp's option
  };
  const Case cases[] = {{"six pages, little-endian", 6, "-L"}, {"one page, big-endian", 1, "-B"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QStringList arguments = {c.byteOrder};
    for (int page = 0; page < c.pages; ++page) {
      const QString pagePath = Work(QStringLiteral("page%1.tif").arg(page));
      // Every page has its own size, from 30 x 20 upwards, and compression alternates, so pages
      // cannot be confused.
      const QString size = QStringLiteral("%1x%2").arg(30 + page * 5).arg(20 + page);
      ASSERT_TRUE(RunTool("convert", {"-size", size, "plasma:fractal", "-seed", QString::number(page),
                                      "-compress", page % 2 ? "lzw" : "none", pagePath}));
      arguments << pagePath;
    }
    const QString plain = Work("plain.tif");
    arguments << plain;
    // tiffcp starts from no output file in each case.
    QFile::remove(plain);
    ASSERT_TRUE(RunTool("tiffcp", arguments));

    QByteArray encoded = ContentsOf(plain);
    // Works on the encoded bytes in place and returns an empty string on success.
    const QString error = CarryMetadata(encoded, ImageFileType::Tiff, CarryFrom(source));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString carried = Work("carried.tif");
    ASSERT_TRUE(WriteFile(carried, encoded));

    QImageReader before(plain);
    QImageReader after(carried);
    ASSERT_EQ(after.imageCount(), c.pages);
    for (int page = 0; page < c.pages; ++page) {
      SCOPED_TRACE(page);
      ASSERT_TRUE(before.jumpToImage(page) && after.jumpToImage(page));
      EXPECT_EQ(MaxChannelDifference(after.read(), before.read()), 0);
    }
    const FileMetadata metadata = MetadataOf(carried);
    EXPECT_EQ(ExifText(metadata.exif, "Exif.Image.Make"), "OrvixCam");
    // 30 is the width of the first page, the one the tags describe.
    EXPECT_EQ(ExifText(metadata.exif, "Exif.Photo.PixelXDimension"), "30");
    EXPECT_EQ(ExifText(metadata.exif, "Exif.GPSInfo.GPSLatitude"), "48/1 51/1 2980/100");
    EXPECT_EQ(IptcValues(metadata.iptc, "Iptc.Application2.Keywords").size(), 2u);
    QString output;
    EXPECT_TRUE(RunTool("tiffinfo", {carried}, &output)) << output.toStdString();
    EXPECT_FALSE(output.contains("Warning") || output.contains("Error")) << output.toStdString();
    // tiffinfo prints one width line for each directory, so an extra thumbnail directory would
    // show here.
    EXPECT_EQ(output.count("Image Width:"), c.pages);
  }
}

TEST(MetadataCarry, OurMultiPageTiffKeepsItsPages) {
  const QString source = MakeCameraJpeg();
  QList<ImagePage> pages;
  for (int page = 0; page < 5; ++page)
    pages.append(PageOf(TestPattern(20 + page, 10 + page)));
  const QString target = Work("pages.tif");
  const WriteResult result = ImageIO::Write(target, pages, CarryFrom(source));
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  QImageReader reader(target);
  ASSERT_EQ(reader.imageCount(), 5);
  for (int page = 0; page < 5; ++page) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(reader.jumpToImage(page));
    EXPECT_EQ(MaxChannelDifference(reader.read(), pages[page].image), 0);
  }
  EXPECT_EQ(ExifText(MetadataOf(target).exif, "Exif.Image.Make"), "OrvixCam");
}

// Whatever the source, a save never fails for its sake, and with nothing to
// carry the encoded bytes stay exactly as the encoder made them.
TEST(MetadataCarry, NothingToCarryLeavesTheBytesAlone) {
  const QString camera = MakeCameraJpeg();
  ASSERT_TRUE(TestPattern(16, 16).save(Work("bare.jpg"), "JPEG"));
  // Bytes that form no image at all.
  ASSERT_TRUE(WriteFile(Work("garbage.jpg"), QByteArray(2000, '\x42')));
  // The first 300 bytes of a tagged file, cut off partway through its metadata.
  ASSERT_TRUE(WriteFile(Work("cut.jpg"), ContentsOf(camera).left(300)));
  ASSERT_TRUE(WriteFile(Work("empty.jpg"), {}));
  const QByteArray jpeg = JpegOf(TestPattern(20, 10));

  struct Case {
    const char *what;
    QString source;
    ImageFileType type;
  };
  const Case cases[] = {
      {"no source", {}, ImageFileType::Jpeg},
      {"missing source", Work("gone.jpg"), ImageFileType::Jpeg},
      {"source is a folder", Sandbox::Current()->Work(), ImageFileType::Jpeg},
      {"source without metadata", Work("bare.jpg"), ImageFileType::Jpeg},
      {"source exiv2 cannot read", Work("garbage.jpg"), ImageFileType::Jpeg},
      {"source cut short", Work("cut.jpg"), ImageFileType::Jpeg},
      {"empty source", Work("empty.jpg"), ImageFileType::Jpeg},
      {"target type without metadata", camera, ImageFileType::Png},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray encoded = jpeg;
    EXPECT_TRUE(CarryMetadata(encoded, c.type, CarryFrom(c.source)).isEmpty());
    // Nothing carried means the encoder's bytes come back exactly as they went in.
    EXPECT_EQ(encoded, jpeg);
  }
  // The sources are only read. ExifOrientationOf gives 0 when there is no tag, no readable file or
  // no file at all.
  EXPECT_EQ(ExifOrientationOf(camera), 6);
  EXPECT_EQ(ExifOrientationOf(Work("bare.jpg")), 0);
  EXPECT_EQ(ExifOrientationOf(Work("garbage.jpg")), 0);
  EXPECT_EQ(ExifOrientationOf(Work("gone.jpg")), 0);
}

TEST(MetadataCarry, UnwritableTargetIsAnError) {
  const QString source = MakeCameraJpeg();
  for (const ImageFileType type : {ImageFileType::Jpeg, ImageFileType::Tiff}) {
    SCOPED_TRACE(ImageIO::FileTypeName(type).toStdString());
    // The same truncated bytes are handed over as JPEG and as TIFF, and for both a non-empty error
    // is required.
    QByteArray encoded = QByteArray("II*\0", 4) + QByteArray(3, '\xff'); // a header cut short
    EXPECT_FALSE(CarryMetadata(encoded, type, CarryFrom(source)).isEmpty());
  }
}

// exiv2 keeps no shared state between separate images: saves on several
// threads each get their own source's tags.
TEST(MetadataCarry, ConcurrentCarriesStayApart) {
  constexpr int kThreads = 4;
  const QString camera = MakeCameraJpeg();
  std::vector<QString> sources;
  for (int i = 0; i < kThreads; ++i) {
    const QString path = Work(QStringLiteral("source-%1.jpg").arg(i));
    // Each thread's source gets a distinct Model, so a mix-up between threads would show.
    EXPECT_TRUE(QFile::copy(camera, path));
    Exiv2::ExifData exif = MetadataOf(path).exif;
    exif["Exif.Image.Model"] = "Model " + std::to_string(i);
    // The IPTC is read and written back, so only the Model changes.
    SetMetadata(path, exif, MetadataOf(path).iptc);
    sources.push_back(path);
  }
  const QByteArray jpeg = JpegOf(TestPattern(32, 24));
  std::vector<QString> errors(kThreads);
  std::vector<QByteArray> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Up to five rounds, stopping at the first error so it is kept. Each thread touches only its
      // own slot of results and errors.
      for (int round = 0; round < 5 && errors[i].isEmpty(); ++round) {
        results[i] = jpeg;
        errors[i] = CarryMetadata(results[i], ImageFileType::Jpeg, CarryFrom(sources[i]));
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(errors[i].isEmpty()) << errors[i].toStdString();
    const QString path = Work(QStringLiteral("result-%1.jpg").arg(i));
    ASSERT_TRUE(WriteFile(path, results[i]));
    EXPECT_EQ(ExifText(MetadataOf(path).exif, "Exif.Image.Model"), "Model " + std::to_string(i));
  }
}

} // namespace
