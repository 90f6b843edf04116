/*
 * Checks that ImageSaver::SaveImageFile carries the loaded file's metadata into each output
 * format, as far as that format can hold it, when an edited picture is encoded afresh. A
 * camera-like JPEG is written with Qt and tagged by exiv2. The test inverts its pixels, drops the
 * colour space and saves to JPEG, TIFF, PNG and JPEG 2000. It then reads XMP, EXIF, IPTC and the
 * ICC profile back. The source's orientation 6 must end up baked into the pixels, with every
 * orientation tag reset to 1.
 */
#include "imaging/ImageSaver.h"
#include "imaging/Metadata.h"

#include "ImageFixtures.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace ImageFixtures;

namespace {

QString ExivValue(const QString &path, const QString &key) {
  QString output;
  RunTool("exiv2", {"-q", "-Pv", "-g", key, path}, &output);
  return output.trimmed();
}

// Decodes through Qt and reports the image's colour space, which is a default QColorSpace if the
// file cannot be read.
QColorSpace ColourSpaceOf(const QString &path) {
  QImageReader reader(path);
  return reader.read().colorSpace();
}

// A camera picture: stored 64 x 48, shown turned right by its orientation,
// with EXIF, IPTC, XMP and a Display P3 profile.
QString MakeCameraJpeg() {
  const QString path = WorkPath("camera.jpg");
  QImage picture = TestPattern(64, 48);
  // QImageWriter embeds this profile, and exiv2 then adds the tags without removing it.
  picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
  QImageWriter writer(path, "jpeg");
  EXPECT_TRUE(writer.write(picture));
  EXPECT_TRUE(RunTool(
      "exiv2",
      {"-q", "-M", "set Exif.Image.Orientation Short 6", "-M", "set Exif.Image.Artist Ascii Mira Holm", "-M",
       "set Exif.Photo.PixelXDimension Long 64", "-M", "set Iptc.Application2.Caption String Harbour at dawn",
       "-M", "set Xmp.dc.title lang=x-default Harbour", "-M", "set Xmp.tiff.Orientation 6", path}));
  EXPECT_EQ(ExifOrientationOf(path), 6);
  EXPECT_EQ(ColourSpaceOf(path), QColorSpace(QColorSpace::DisplayP3));
  return path;
}

TEST(MetadataCarryTest, EachFormatGetsWhatItCanHold) {
  const QString source = MakeCameraJpeg();
  const ReadResult loaded = ImageIO::Read(source);
  ASSERT_TRUE(loaded.Ok());
  // An edit that is not a turn: the picture is encoded afresh.
  QImage edited = loaded.pages[0].image;
  edited.invertPixels();
  // With the colour space cleared, the saved profile can only come from the source file.
  edited.setColorSpace(QColorSpace()); // what our readers hand over

  // PNG and JPEG 2000 are expected to keep XMP but not EXIF or IPTC, and Qt cannot read the JPEG
  // 2000 profile, so that one is checked through exiv2.
  const struct {
    const char *name;
    bool exifAndIptc;
    bool profileReadableByQt;
  } cases[] = {
      {"out.jpg", true, true},
      {"out.tif", true, true},
      {"out.png", false, true},
      {"out.jp2", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SaveImageRequest request;
    request.path = WorkPath(QString::fromLatin1(c.name));
    request.current = edited;
    // Naming the source is what makes the saver carry its metadata.
    request.edits.loadedFrom = source;
    const SaveImageResult result = ImageSaver::SaveImageFile(request);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();

    EXPECT_EQ(ExivValue(request.path, "Xmp.dc.title"), "lang=\"x-default\" Harbour");
    // The pixels are upright now; no tag may turn them again.
    EXPECT_EQ(ExivValue(request.path, "Xmp.tiff.Orientation"), "1");
    if (c.exifAndIptc) {
      EXPECT_EQ(ExifOrientationOf(request.path), 1);
      EXPECT_EQ(ExivValue(request.path, "Exif.Image.Artist"), "Mira Holm");
      // 48 is the width of the upright picture, not the stored 64.
      EXPECT_EQ(ExivValue(request.path, "Exif.Photo.PixelXDimension"), "48");
      EXPECT_EQ(ExivValue(request.path, "Iptc.Application2.Caption"), "Harbour at dawn");
    }
    if (c.profileReadableByQt) {
      EXPECT_EQ(ColourSpaceOf(request.path), QColorSpace(QColorSpace::DisplayP3));
    } else {
      QString profile;
      EXPECT_TRUE(RunTool("exiv2", {"-q", "-pC", request.path}, &profile));
      // Only requires exiv2 to print a profile of some substance, not that it is Display P3.
      EXPECT_GT(profile.size(), 100);
    }
    // The pixels themselves are unharmed by the metadata.
    const ReadResult back = ImageIO::Read(request.path);
    ASSERT_TRUE(back.Ok());
    EXPECT_EQ(back.pages[0].image.size(), QSize(48, 64));
  }
}

} // namespace
