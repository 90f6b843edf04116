#include "imaging/ExifThumbnail.h"
#include "imaging/ImageIO.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace ImageFixtures;

namespace {

QByteArray JpegOf(const QImage &image, int quality = 90) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", quality);
  return bytes;
}

// A plain magenta thumbnail of the given size, so that a stale one shows.
QByteArray StaleThumbnail(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  return JpegOf(image);
}

// A JPEG of the picture with a camera's tags and, when thumbnail is not
// empty, an EXIF thumbnail of that size; orientation 0 writes no tag.
QString MakeJpeg(const QString &name, const QImage &picture, QSize thumbnail, int orientation = 0) {
  const QString path = WorkPath(name);
  EXPECT_TRUE(WriteBytes(path, JpegOf(picture)));
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = std::string("OrvixCam");
  if (orientation > 0)
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
  if (!thumbnail.isEmpty()) {
    const QByteArray bytes = StaleThumbnail(thumbnail);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(bytes.constData()),
                                            long(bytes.size()));
  }
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  image->readMetadata();
  image->setExifData(exif);
  image->writeMetadata();
  return path;
}

QImage ThumbnailOf(const QString &path) {
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  image->readMetadata();
  const Exiv2::DataBuf data = Exiv2::ExifThumbC(image->exifData()).copy();
  return QImage::fromData(QByteArrayView(data.pData_, data.size_), "JPEG");
}

std::string MakeOf(const QString &path) {
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  image->readMetadata();
  const auto found = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"));
  return found == image->exifData().end() ? "(none)" : found->toString();
}

// The compressed picture: everything from the end of the first scan
// header on, found by walking the segments (a plain search could stop in
// the thumbnail, which is a JPEG of its own).
QByteArray ScanData(const QByteArray &jpeg) {
  qsizetype pos = 2;
  while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF) {
    const uchar marker = uchar(jpeg[pos + 1]);
    const qsizetype length = (qsizetype(uchar(jpeg[pos + 2])) << 8) | uchar(jpeg[pos + 3]);
    if (marker == 0xDA)
      return jpeg.mid(pos + 2 + length);
    pos += 2 + length;
  }
  ADD_FAILURE() << "no scan found";
  return {};
}

// The names of every file in the work folder, sorted, in one line.
std::string FilesInWork() {
  return QDir(Sandbox::Current()->Work())
      .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)
      .join(QLatin1Char(' '))
      .toStdString();
}

// Four flat quarters, so that a thumbnail shows which way it is turned.
QImage Quarters(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
  painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
  painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
  painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::white);
  return image;
}

// The colours at the centres of the four quarters.
std::vector<QRgb> QuarterColours(const QImage &image) {
  std::vector<QRgb> colours;
  for (const auto &[x, y] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
    const QRgb c = image.pixel(image.width() * x / 4, image.height() * y / 4);
    // Flat areas survive JPEG within a few levels; snap them.
    colours.push_back(qRgb(qRed(c) > 128 ? 255 : 0, qGreen(c) > 128 ? 255 : 0, qBlue(c) > 128 ? 255 : 0));
  }
  return colours;
}

TEST(ExifThumbnail, RatioMismatchAllowsOnePixelOfRounding) {
  const struct {
    QSize picture;
    QSize thumbnail;
    bool mismatch;
  } cases[] = {
      {{3000, 2000}, {160, 107}, false},                                 // within 0.005 as it stands
      {{3000, 2000}, {160, 106}, false},                                 // 1.509; 160 x 107 matches
      {{4000, 3000}, {160, 121}, false},                                 // 1.322; 160 x 120 matches
      {{4000, 3000}, {159, 120}, false},                                 // 1.325; 160 x 120 matches
      {{2000, 3000}, {107, 160}, false},                                 // upright
      {{3000, 2000}, {160, 120}, true},                                  // a letterboxed 4:3 thumbnail
      {{3000, 2000}, {160, 109}, true},                                  // two pixels off
      {{2000, 3000}, {160, 107}, true},                                  // turned the other way
      {{3000, 2000}, {1, 1}, true},      {{0, 2000}, {160, 120}, false}, // empty sizes never mismatch
      {{3000, 0}, {160, 120}, false},    {{3000, 2000}, {0, 0}, false},
      {{3000, 2000}, {160, 0}, false},   {{-5, 2000}, {160, 120}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height() << " with "
                                    << c.thumbnail.width() << "x" << c.thumbnail.height());
    EXPECT_EQ(ExifThumbnailRatioMismatch(c.picture, c.thumbnail), c.mismatch);
  }
}

TEST(ExifThumbnail, SizeComesFromTheHeaders) {
  EXPECT_EQ(ExifThumbnailSize(MakeJpeg("camera.jpg", TestPattern(300, 200), {160, 120})), QSize(160, 120));
  EXPECT_EQ(ExifThumbnailSize(MakeJpeg("plain.jpg", TestPattern(30, 20), {})), std::nullopt);
  // Only the header is read: a file cut off in its picture still tells.
  const QString whole = MakeJpeg("whole.jpg", TestPattern(300, 200), {120, 90});
  EXPECT_EQ(ExifThumbnailSize(TruncatedCopy(whole, QFileInfo(whole).size() * 2 / 3, WorkPath("cut.jpg"))),
            QSize(120, 90));

  ASSERT_TRUE(TestPattern(30, 20).save(WorkPath("picture.png")));
  EXPECT_EQ(ExifThumbnailSize(WorkPath("picture.png")), std::nullopt);
  ASSERT_TRUE(QFile::copy(WorkPath("picture.png"), WorkPath("png-inside.jpg")));
  EXPECT_EQ(ExifThumbnailSize(WorkPath("png-inside.jpg")), std::nullopt);
  EXPECT_EQ(ExifThumbnailSize(WorkPath("missing.jpg")), std::nullopt);
}

// A thumbnail of the picture's shape is never touched, also when it is one
// pixel off.
TEST(ExifThumbnail, MatchingThumbnailsAreLeftAlone) {
  const QString wide = MakeJpeg("wide.jpg", TestPattern(300, 200), {160, 106});
  const QString square = MakeJpeg("square.jpg", TestPattern(120, 120), {120, 121});
  const QString bare = MakeJpeg("bare.jpg", TestPattern(300, 200), {});
  ExifThumbnailChecker checker;
  for (const QString &path : {wide, square, bare}) {
    SCOPED_TRACE(path.toStdString());
    const QByteArray before = ReadBytes(path);
    EXPECT_FALSE(checker.ShouldRewrite(path, ImageIO::Probe(path).size));
    EXPECT_EQ(ReadBytes(path), before);
  }
}

// Rewritten once: the picture's compressed bytes, its other tags and the
// file's permissions stay; the new thumbnail shows the picture, also when
// the old one was large and near enough in shape for ImageIO to offer it
// in place of the picture.
TEST(ExifThumbnail, MismatchingThumbnailIsRewrittenOnce) {
  const struct {
    const char *name;
    QSize picture;
    QSize thumbnail;
  } cases[] = {
      {"letterboxed.jpg", {300, 200}, {160, 120}},
      {"large.jpg", {600, 400}, {320, 216}},
  };
  QStringList made;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QImage picture = TestPattern(c.picture.width(), c.picture.height());
    const QString path = MakeJpeg(c.name, picture, c.thumbnail);
    made.append(c.name);
    made.sort();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions permissions = QFile::permissions(path);
    const QByteArray before = ReadBytes(path);
    const QImage pixelsBefore = ImageIO::Read(path).pages.value(0).image;
    const QSize size = ImageIO::Probe(path).size;
    ASSERT_EQ(size, c.picture);

    ExifThumbnailChecker checker;
    EXPECT_FALSE(checker.ShouldRewrite(path, QSize(640, 480))) << "a size read before the file changed";
    ASSERT_TRUE(checker.ShouldRewrite(path, size));
    EXPECT_EQ(checker.Rewrite(path, size).toStdString(), "");

    EXPECT_EQ(ExifThumbnailSize(path), QSize(160, 106));
    EXPECT_FALSE(checker.ShouldRewrite(path, size));
    EXPECT_FALSE(ExifThumbnailChecker().ShouldRewrite(path, size)) << "the new thumbnail must match";
    const QByteArray after = ReadBytes(path);
    EXPECT_EQ(ScanData(after), ScanData(before));
    EXPECT_EQ(MaxChannelDifference(ImageIO::Read(path).pages.value(0).image, pixelsBefore), 0);
    EXPECT_EQ(MakeOf(path), "OrvixCam");
    EXPECT_EQ(QFile::permissions(path), permissions);
    const QImage thumbnail = ThumbnailOf(path);
    ASSERT_EQ(thumbnail.size(), QSize(160, 106));
    EXPECT_LT(MeanChannelDifference(thumbnail, picture.scaled(thumbnail.size(), Qt::IgnoreAspectRatio,
                                                              Qt::SmoothTransformation)),
              16);
    EXPECT_EQ(FilesInWork(), made.join(QLatin1Char(' ')).toStdString());

    // The checker does not run a second rewrite even when asked to.
    EXPECT_EQ(checker.Rewrite(path, size).toStdString(), "");
    EXPECT_EQ(ReadBytes(path), after);
  }
}

// The thumbnail is stored the way the picture is: its shape is compared
// with the stored frame, and a new one is made unturned, whatever the
// orientation tag says.
TEST(ExifThumbnail, OrientationAppliesToPictureAndThumbnailAlike) {
  const QImage stored = Quarters(240, 160);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(testing::Message() << "orientation " << orientation);
    const QString prefix = QString::number(orientation);
    ExifThumbnailChecker checker;

    const QString fine = MakeJpeg(prefix + "-fine.jpg", stored, {160, 107}, orientation);
    const QSize shown = ImageIO::Probe(fine).size;
    ASSERT_EQ(shown, orientation >= 5 ? QSize(160, 240) : QSize(240, 160));
    EXPECT_FALSE(checker.ShouldRewrite(fine, shown));

    const QString stale = MakeJpeg(prefix + "-stale.jpg", stored, {120, 120}, orientation);
    ASSERT_TRUE(checker.ShouldRewrite(stale, shown));
    EXPECT_EQ(checker.Rewrite(stale, shown).toStdString(), "");
    const QImage thumbnail = ThumbnailOf(stale);
    EXPECT_EQ(thumbnail.size(), QSize(160, 106));
    EXPECT_EQ(QuarterColours(thumbnail), QuarterColours(stored));
  }
}

// For a picture too wide for the thumbnail's height to match in whole
// pixels, a thumbnail of the size a rewrite gives is as good as it gets;
// rewriting it would repeat on every visit.
TEST(ExifThumbnail, PanoramaIsRewrittenOnlyWhenThatHelps) {
  const QImage picture = TestPattern(1000, 30);
  ASSERT_TRUE(ExifThumbnailRatioMismatch({1000, 30}, {160, 4}));
  const QString best = MakeJpeg("best.jpg", picture, {160, 4});
  EXPECT_FALSE(ExifThumbnailChecker().ShouldRewrite(best, {1000, 30}));

  const QString boxed = MakeJpeg("boxed.jpg", picture, {160, 120});
  ASSERT_TRUE(ExifThumbnailChecker().ShouldRewrite(boxed, {1000, 30}));
  EXPECT_EQ(RewriteExifThumbnail(boxed, {1000, 30}).toStdString(), "");
  EXPECT_EQ(ExifThumbnailSize(boxed), QSize(160, 4));
  EXPECT_FALSE(ExifThumbnailChecker().ShouldRewrite(boxed, {1000, 30}));
}

// Refused files are left byte for byte as they were, with nothing left
// beside them; the checker counts a failed rewrite as its one try.
TEST(ExifThumbnail, RefusedFilesStayUntouched) {
  const struct {
    const char *what;
    const char *name;
    std::function<void(const QString &)> spoil;
    const char *reason; // in the message
  } cases[] = {
      {"read-only", "locked.jpg",
       [](const QString &path) {
         // Root may write it anyway; the owner's missing write bit is what
         // marks it read-only.
         ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
       },
       "read-only"},
      {"cut off in the picture", "cut.jpg",
       [](const QString &path) {
         const QByteArray bytes = ReadBytes(path);
         ASSERT_TRUE(WriteBytes(path, bytes.left(bytes.size() * 2 / 3)));
       },
       "incomplete"},
      {"PNG named .jpg", "png.jpg",
       [](const QString &path) { ASSERT_TRUE(QFile::remove(path) && TestPattern(30, 20).save(path, "PNG")); },
       "not a JPEG"},
      {"PNG", "picture.png", [](const QString &) {}, "not a JPEG"},
      {"vanished", "gone.jpg", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); },
       "Does Not Exist"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = WorkPath(c.name);
    if (QString(c.name).endsWith(".png"))
      ASSERT_TRUE(TestPattern(300, 200).save(path, "PNG"));
    else
      MakeJpeg(c.name, TestPattern(300, 200), {160, 120});
    c.spoil(path);
    const std::string files = FilesInWork();
    const QByteArray before = ReadBytes(path);

    ExifThumbnailChecker checker;
    const bool jpegWithHeader = QString(c.name) == "locked.jpg" || QString(c.name) == "cut.jpg";
    EXPECT_EQ(checker.ShouldRewrite(path, {300, 200}), jpegWithHeader);
    const QString error = checker.Rewrite(path, {300, 200});
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    EXPECT_FALSE(checker.ShouldRewrite(path, {300, 200}));
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FilesInWork(), files);
  }
}

} // namespace
