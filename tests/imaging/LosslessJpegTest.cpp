/*
 * Checks lossless JPEG reorientation through ImageIO::TransformJpegLosslessly. Each test builds a
 * source JPEG with MakeJpeg in the work folder and runs the transform. It judges the result by
 * decoded pixels, by tags read back with exiv2 and by the folder's file listing. The turns are
 * compared with jpegtran's own lossless transforms. Partial edge blocks and non-JPEG targets must
 * give NotPossible and write nothing, orientation, dimension tags and the EXIF thumbnail must
 * follow the turn, and a write fault injected into AtomicFileWriter must leave the original as it
 * was.
 */
#include "imaging/ExifThumbnail.h"
#include "imaging/ImageIO.h"
#include "imaging/Metadata.h"
#include "platform/AtomicFileWriter.h"

#include "ImageFixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

using namespace ImageFixtures;
using R = Reorientation;

namespace {

// Encodes a test pattern of the given size at quality 90. A failed write is only a non-fatal
// expectation, and the path is still returned, so the caller's later reads fail as well.
QString MakeJpeg(const QString &name, QSize size) {
  const QString path = WorkPath(name);
  WriteRequest request;
  request.jpegQuality = 90;
  EXPECT_TRUE(ImageIO::Write(path, {ImagePage{TestPattern(size.width(), size.height()), {}}}, request).Ok());
  return path;
}

// Decodes the first page. On failure it logs the path and the error and returns a null QImage, so
// a pixel comparison against it fails instead of crashing.
QImage Picture(const QString &path) {
  const ReadResult read = ImageIO::Read(path);
  EXPECT_TRUE(read.Ok()) << path.toStdString() << ": " << read.error.toStdString();
  return read.Ok() ? read.pages.first().image : QImage();
}

// Reads one tag's printed value with exiv2. The tool's result is not checked, so a missing tag
// gives an empty string after trimming.
QString ExivValue(const QString &path, const QString &key) {
  QString output;
  RunTool("exiv2", {"-q", "-Pv", "-g", key, path}, &output);
  return output.trimmed();
}

TEST(LosslessJpegTest, TurnsMatchJpegtranPixelForPixel) {
  const QString source = MakeJpeg("source.jpg", QSize(64, 48));
  // Each case pairs our turns with jpegtran options for the same geometry. For example, a right
  // turn then a horizontal flip equals -transpose, and four right turns are the identity, so
  // jpegtran gets no transform option.
  const struct {
    QList<R> turns;
    QStringList jpegtran;
  } cases[] = {
      {{R::RotateRight}, {"-rotate", "90"}},
      {{R::RotateLeft}, {"-rotate", "270"}},
      {{R::Rotate180}, {"-rotate", "180"}},
      {{R::FlipHorizontal}, {"-flip", "horizontal"}},
      {{R::FlipVertical}, {"-flip", "vertical"}},
      {{R::RotateRight, R::FlipHorizontal}, {"-transpose"}},
      {{R::RotateLeft, R::FlipHorizontal}, {"-transverse"}},
      {{R::RotateRight, R::RotateRight, R::RotateRight, R::RotateRight}, {}},
  };
  int index = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.jpegtran.join(' ').toStdString());
    // The index gives every case its own pair of output files; it is advanced once, in the second
    // name.
    const QString ours = WorkPath(QStringLiteral("ours%1.jpg").arg(index));
    const QString theirs = WorkPath(QStringLiteral("theirs%1.jpg").arg(index++));
    const LosslessResult result = ImageIO::TransformJpegLosslessly(source, ours, c.turns);
    ASSERT_EQ(result.outcome, LosslessResult::Done) << result.error.toStdString();
    // With -perfect, jpegtran fails rather than trimming partial edge blocks, so it must handle
    // the whole-block 64 x 48 source exactly, and -copy all keeps every marker.
    ASSERT_TRUE(RunTool("jpegtran", QStringList{"-perfect", "-copy", "all"} + c.jpegtran +
                                        QStringList{"-outfile", theirs, source}));
    const QImage expected = Picture(theirs);
    // A lossless transform moves DCT coefficients without requantising them, so both outputs must
    // decode to identical pixels.
    EXPECT_EQ(MaxChannelDifference(Picture(ours), expected), 0);
  }
}

TEST(LosslessJpegTest, PartialEdgeBlocksAreReportedAndNothingIsWritten) {
  // 4:2:0 blocks are 16 pixels square; 65 x 49 leaves partial blocks on both
  // edges, which only a transpose leaves in place.
  const QString source = MakeJpeg("odd.jpg", QSize(65, 49));
  // Snapshot of the source, so any partial write can be detected.
  const QByteArray before = ReadBytes(source);
  for (const R turn : {R::RotateRight, R::RotateLeft, R::Rotate180, R::FlipHorizontal, R::FlipVertical}) {
    SCOPED_TRACE(int(turn));
    // Source and target are the same path, so a write of any kind would change the bytes compared
    // below.
    EXPECT_EQ(ImageIO::TransformJpegLosslessly(source, source, {turn}).outcome, LosslessResult::NotPossible);
  }
  EXPECT_EQ(ReadBytes(source), before);
  // Counting hidden files too, only the source may remain, so no temporary file is left behind.
  EXPECT_EQ(QDir(QFileInfo(source).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  // Not a JPEG target: the caller re-encodes.
  const QString even = MakeJpeg("even.jpg", QSize(64, 48));
  // Whole blocks do not help: a PNG target is still refused.
  EXPECT_EQ(ImageIO::TransformJpegLosslessly(even, WorkPath("even.png"), {R::RotateRight}).outcome,
            LosslessResult::NotPossible);
}

TEST(LosslessJpegTest, OrientationAndMetadataFollowTheTurn) {
  // Stored 64 x 48 and shown turned right by its orientation tag; the user
  // turns it back left, so the stored pixels come out as they were.
  const QString source = MakeJpeg("tagged.jpg", QSize(64, 48));
  // Read before the orientation tag is set, so these are the pixels as stored.
  const QImage stored = Picture(source);
  ASSERT_TRUE(RunTool("exiv2", {"-q", "-M", "set Exif.Image.Orientation Short 6", "-M",
                                "set Exif.Photo.PixelXDimension Long 64", "-M",
                                "set Exif.Photo.PixelYDimension Long 48", "-M",
                                "set Iptc.Application2.Caption String Harbour at dawn", source}));
  // The thumbnail is made in the shown, portrait shape; an empty error string means success.
  ASSERT_EQ(RewriteExifThumbnail(source, QSize(48, 64)), QString());
  ASSERT_TRUE(ExifThumbnailSize(source).has_value());
  ASSERT_EQ(ExifOrientationOf(source), 6);
  ASSERT_EQ(Picture(source).size(), QSize(48, 64));

  const QString target = WorkPath("back.jpg");
  // The tag's right turn and the user's left turn cancel out, so the stored pixels must be
  // unchanged and the orientation reset to 1.
  ASSERT_EQ(ImageIO::TransformJpegLosslessly(source, target, {R::RotateLeft}).outcome, LosslessResult::Done);
  EXPECT_EQ(ExifOrientationOf(target), 1);
  EXPECT_EQ(MaxChannelDifference(Picture(target), stored), 0);
  EXPECT_EQ(ExivValue(target, "Iptc.Application2.Caption"), "Harbour at dawn");

  // Turned once more, right: the dimension tags and thumbnail follow.
  const QString turned = WorkPath("turned.jpg");
  // The upright 64 x 48 picture turned right becomes 48 x 64, so the dimension tags swap and the
  // thumbnail becomes portrait.
  ASSERT_EQ(ImageIO::TransformJpegLosslessly(target, turned, {R::RotateRight}).outcome, LosslessResult::Done);
  EXPECT_EQ(ExivValue(turned, "Exif.Photo.PixelXDimension"), "48");
  EXPECT_EQ(ExivValue(turned, "Exif.Photo.PixelYDimension"), "64");
  const std::optional<QSize> thumbnail = ExifThumbnailSize(turned);
  ASSERT_TRUE(thumbnail.has_value());
  EXPECT_LT(thumbnail->width(), thumbnail->height());
}

TEST(LosslessJpegTest, AFailedWriteLeavesTheOriginal) {
  const QString source = MakeJpeg("full.jpg", QSize(64, 48));
  const QByteArray before = ReadBytes(source);
  // Only the data write step fails, with ENOSPC; the other steps return 0 and proceed.
  AtomicFileWriter::SetFaultInjector([](AtomicFileWriter::Step step, const QString &, qint64) {
    return step == AtomicFileWriter::Step::Write ? ENOSPC : 0;
  });
  const LosslessResult result = ImageIO::TransformJpegLosslessly(source, source, {R::RotateRight});
  // Cleared straight after the call, before any check can end the test, so later tests write
  // normally.
  AtomicFileWriter::SetFaultInjector({});
  EXPECT_EQ(result.outcome, LosslessResult::Failed);
  // The error must carry the system's text for the failure.
  EXPECT_TRUE(result.error.contains(qt_error_string(ENOSPC)));
  EXPECT_EQ(ReadBytes(source), before);
  // The folder must hold exactly the original, with no temporary file.
  EXPECT_EQ(QDir(QFileInfo(source).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"full.jpg"});
}

} // namespace
