/*
 * Tests batch resizing. ShouldResize and ResizedSize decide, for each method and exclusion,
 * whether a picture is scaled and to what size, while other helpers give the warning and label
 * texts and the filter list. BatchResizer::Run processes a file list with worker threads into a
 * target folder and reports results in input order through an optional callback. Names are made
 * unique with "(n)" instead of overwriting, files of a read-only type are written as another type,
 * excluded files are copied unchanged, and an atomic flag can cancel. The fixture creates a fresh
 * Resized folder per test and clears the write fault injector afterwards.
 */
#include "batch/BatchResize.h"
#include "batch/BatchFiles.h"

#include "ImageFixtures.h"
#include "Sandbox.h"
#include "imaging/ImageIO.h"
#include "imaging/Metadata.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

using namespace ImageFixtures;

namespace {

QStringList Entries(const QString &folder) {
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}

// Writes a test pattern of the given size as a JPEG at the given quality and returns its path. The
// write is only EXPECTed, so a failure is reported but the test carries on.
QString MakeJpeg(const QString &name, QSize size, int quality = 90) {
  const QString path = WorkPath(name);
  ImagePage page;
  page.image = TestPattern(size.width(), size.height());
  WriteRequest request;
  request.jpegQuality = quality;
  EXPECT_TRUE(ImageIO::Write(path, {page}, request).Ok());
  return path;
}

// Builds a side×side .ico with Qt's own "ico" writer rather than ImageIO, giving the resizer an
// input type it does not write back.
QString MakeIcon(const QString &name, int side) {
  const QString path = WorkPath(name);
  QImageWriter writer(path, "ico");
  EXPECT_TRUE(writer.write(TestPattern(side, side, true))) << writer.errorString().toStdString();
  return path;
}

// Compares sizes by probing the file, without decoding or checking pixels.
QSize SizeOf(const QString &path) { return ImageIO::Probe(path).size; }

class BatchResizeRun : public testing::Test {
protected:
  void SetUp() override {
    target_ = WorkPath(QStringLiteral("Resized"));
    ASSERT_TRUE(QDir().mkpath(target_));
  }
  void TearDown() override { SetBatchWriteFaultInjector({}); }
  // Shared base options for the run tests. Two workers make the ordering and cancellation tests
  // actually run files concurrently.
  ResizeOptions Options(ResizeMethod method, double value) const {
    ResizeOptions o;
    o.method = method;
    o.value = value;
    o.targetFolder = target_;
    o.filterIndex = 7; // Lanczos3
    o.workers = 2;
    return o;
  }
  QString target_;
};

} // namespace

TEST(BatchResize, TheExclusionTableMeasuresTheMethodsSide) {
  struct Case {
    ResizeMethod method;
    ResizeExclusion exclusion;
    QSize size;
    double value;
    bool resized;
    QSize expected;
  };
  using M = ResizeMethod;
  using E = ResizeExclusion;
  // Percentage sizes round halves to the even neighbour: 1001×0.5=500.5 gives 500, 667×0.5=333.5
  // gives 334. For Width, SmallerThanNewSize excludes widths up to and including 800, and
  // LargerThanNewSize excludes 1024 > 800. MatchNewSize excludes when the measured side equals the
  // value: height 3000, or a largest side of 1000 in both 1000×400 and 999×1000. The other side
  // scales proportionally: 1024×768 at width 800 gives 768×800/1024=600.
  const Case cases[] = {
      {M::Percentage, E::LargerThanNewSize, {1001, 667}, 50, true, {500, 334}},
      {M::Percentage, E::MatchNewSize, {3, 5}, 150, true, {4, 8}}, // 4.5 -> 4, 7.5 -> 8
      {M::Width, E::SmallerThanNewSize, {640, 480}, 800, false, {}},
      {M::Width, E::SmallerThanNewSize, {800, 480}, 800, false, {}},
      {M::Width, E::SmallerThanNewSize, {1024, 768}, 800, true, {800, 600}},
      {M::Width, E::LargerThanNewSize, {1024, 768}, 800, false, {}},
      {M::Width, E::LargerThanNewSize, {640, 480}, 800, true, {800, 600}},
      {M::Height, E::MatchNewSize, {4000, 3000}, 3000, false, {}},
      {M::Height, E::MatchNewSize, {4000, 3000}, 600, true, {800, 600}},
      {M::LargestSide, E::MatchNewSize, {1000, 400}, 1000, false, {}},
      {M::LargestSide, E::MatchNewSize, {999, 1000}, 1000, false, {}},
      {M::LargestSide, E::MatchNewSize, {400, 1600}, 1000, true, {250, 1000}},
      {M::SmallestSide, E::SmallerThanNewSize, {3000, 2000}, 500, true, {750, 500}},
      {M::SmallestSide, E::SmallerThanNewSize, {300, 2000}, 500, false, {}},
      {M::LargestSide, E::MatchNewSize, {1, 3000}, 100, true, {1, 100}}, // never below one pixel
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ShouldResize(c.method, c.exclusion, c.size, c.value), c.resized)
        << int(c.method) << " " << c.size.width() << "x" << c.size.height();
    // The size is checked only for rows that are resized, since excluded rows have no expected
    // size.
    if (c.resized) {
      EXPECT_EQ(ResizedSize(c.method, c.size, c.value), c.expected)
          << int(c.method) << " " << c.size.width() << "x" << c.size.height();
    }
  }
}

// Percentages must lie in (0, 1000] and must not be exactly 100, so 0.0001 and 1000 pass while 0,
// 100 and 1500 fail. Pixel dimensions must lie in (0, 20000].
TEST(BatchResize, ValuesOutsideTheRangesAreRefused) {
  const QString percent =
      "The percent change must be greater than 0% and less than or equal to 1000%, but not 100%.";
  const QString dimension = "The new file dimension must be greater than 0 and less than or equal to 20000.";
  EXPECT_EQ(ResizeValueWarning(ResizeMethod::Percentage, 100), percent);
  EXPECT_EQ(ResizeValueWarning(ResizeMethod::Percentage, 0), percent);
  EXPECT_EQ(ResizeValueWarning(ResizeMethod::Percentage, 1500), percent);
  EXPECT_EQ(ResizeValueWarning(ResizeMethod::Percentage, 1000), "");
  EXPECT_EQ(ResizeValueWarning(ResizeMethod::Percentage, 0.0001), "");
  EXPECT_EQ(ResizeValueWarning(ResizeMethod::Width, 0), dimension);
  EXPECT_EQ(ResizeValueWarning(ResizeMethod::Width, 20001), dimension);
  EXPECT_EQ(ResizeValueWarning(ResizeMethod::SmallestSide, 20000), "");
}

TEST(BatchResize, TheFilterListKeepsItsTwelveNamesInOrder) {
  EXPECT_EQ(ResampleFilterItems(),
            QStringList({"None", "Bell", "Bicubic", "Bilinear", "BSpline", "Fast Linear", "Hermite",
                         "Lanczos3", "Linear", "Mitchell", "Nearest Neighbor", "Triangle"}));
  // Position 7 is the Lanczos3 used by the fixture's filterIndex, and position 10 maps to Nearest.
  EXPECT_EQ(ResampleFilterAt(7), ResampleFilter::Lanczos3);
  EXPECT_EQ(ResampleFilterAt(10), ResampleFilter::Nearest);
}

TEST(BatchResize, FolderMessages) {
  EXPECT_EQ(ResizeFolderImagesWarning("/x", "small_", "_web"),
            "'/x' contains image files. Duplicate files may be renamed (i.e. small_sample_web.jpg -> "
            "small_sample(2)_web.jpg)!");
  // The sample joins prefix, the original base name, suffix and the original extension.
  EXPECT_EQ(SampleNameText("small_", "_web", "/pics/photo.jpg"), "Sample Name: small_photo_web.jpg");
  EXPECT_EQ(NotValidFolderMessage("Q:"), "'Q:' is not a valid folder.");
}

// The same photo is listed twice and small_photo_web.jpg already exists. The counter goes after
// the suffix and before the extension and starts at (2), and the existing file keeps its bytes.
// 50% of 200×100 gives 100×50.
TEST_F(BatchResizeRun, PrefixSuffixAndUniqueNamesNeverOverwrite) {
  const QString photo = MakeJpeg(QStringLiteral("photo.jpg"), {200, 100});
  ASSERT_TRUE(WriteBytes(target_ + "/small_photo_web.jpg", "already here"));
  ResizeOptions o = Options(ResizeMethod::Percentage, 50);
  o.prefix = QStringLiteral("small_");
  o.suffix = QStringLiteral("_web");
  const ResizeRunResult run = BatchResizer::Run({photo, photo}, o);
  ASSERT_TRUE(run.Succeeded());
  ASSERT_EQ(run.files.size(), 2);
  EXPECT_EQ(run.files[0].resultPath, target_ + "/small_photo_web(2).jpg");
  EXPECT_EQ(run.files[1].resultPath, target_ + "/small_photo_web(3).jpg");
  EXPECT_EQ(run.files[0].line, "photo.jpg - Resized from 200x100 to 100x50");
  EXPECT_EQ(ReadBytes(target_ + "/small_photo_web.jpg"), "already here");
  EXPECT_EQ(SizeOf(run.files[1].resultPath), QSize(100, 50));
  EXPECT_EQ(Entries(target_),
            QStringList({"small_photo_web(2).jpg", "small_photo_web(3).jpg", "small_photo_web.jpg"}));
}

TEST_F(BatchResizeRun, ReadOnlyTypesAreConvertedAndExcludedFilesCopiedAsTheyAre) {
  // icon.bmp is taken in advance, so the converted 32×32 icon, shrunk to width 16, lands at
  // icon(2).bmp. Its line names the converted file and marks it "[renamed]".
  const QString icon = MakeIcon(QStringLiteral("icon.ico"), 32);
  ASSERT_TRUE(WriteBytes(target_ + "/icon.bmp", "taken"));
  ResizeRunResult run = BatchResizer::Run({icon}, Options(ResizeMethod::Width, 16));
  ASSERT_TRUE(run.Succeeded()) << run.files.value(0).line.toStdString();
  EXPECT_EQ(run.files[0].line, "icon.bmp [renamed] - Resized from 32x32 to 16x16");
  EXPECT_EQ(run.files[0].resultPath, target_ + "/icon(2).bmp");
  EXPECT_EQ(SizeOf(target_ + "/icon(2).bmp"), QSize(16, 16));

  ResizeOptions o = Options(ResizeMethod::Width, 64);
  // At width 64 the 32×32 icon is smaller than the new size and therefore excluded, so it is
  // copied byte for byte under its own name and type.
  o.exclusion = ResizeExclusion::SmallerThanNewSize;
  run = BatchResizer::Run({icon}, o);
  ASSERT_TRUE(run.Succeeded());
  EXPECT_EQ(run.files[0].line, "icon.ico - Unchanged");
  EXPECT_EQ(ReadBytes(target_ + "/icon.ico"), ReadBytes(icon));
}

TEST_F(BatchResizeRun, ResultsComeInListOrderWhateverFinishesFirst) {
  QStringList files;
  QStringList expected;
  // Sizes alternate between 1200×900 and 40×30, so the two workers finish out of list order. At
  // 50% they give 600×450 and 20×15.
  for (int i = 0; i < 7; ++i) {
    // Large and small pictures mixed, so that workers finish out of order.
    const QSize size = i % 2 ? QSize(40, 30) : QSize(1200, 900);
    files << MakeJpeg(QStringLiteral("p%1.jpg").arg(i), size);
    expected << QStringLiteral("p%1.jpg - Resized from %2x%3 to %4x%5")
                    .arg(i)
                    .arg(size.width())
                    .arg(size.height())
                    .arg(size.width() / 2)
                    .arg(size.height() / 2);
  }
  // A missing file at index 3 makes eight entries, and its error must still arrive in its own
  // slot.
  files.insert(3, WorkPath(QStringLiteral("missing.jpg")));
  QStringList reported;
  const ResizeRunResult run = BatchResizer::Run(files, Options(ResizeMethod::Percentage, 50),
                                                [&](int index, const ResizeFileResult &result) {
                                                  // Each callback's index must equal the number
                                                  // already reported, so results arrive strictly in
                                                  // list order.
                                                  EXPECT_EQ(index, reported.size());
                                                  reported << result.line;
                                                });
  EXPECT_FALSE(run.Succeeded());
  ASSERT_EQ(reported.size(), 8);
  EXPECT_TRUE(reported[3].startsWith("missing.jpg - ERROR: ")) << reported[3].toStdString();
  reported.removeAt(3);
  EXPECT_EQ(reported, expected);
}

TEST_F(BatchResizeRun, AFailedWriteLeavesNothingAndTheRunGoesOn) {
  const QStringList files = {MakeJpeg(QStringLiteral("a.jpg"), {64, 48}),
                             MakeJpeg(QStringLiteral("b.jpg"), {64, 48}),
                             MakeJpeg(QStringLiteral("c.jpg"), {64, 48})};
  // Only the write to b.jpg fails, with ENOSPC. Its line carries that error's system text, its
  // result path is empty and no partial b.jpg remains.
  SetBatchWriteFaultInjector(
      [&](const QString &target, qint64) { return target.endsWith("/b.jpg") ? ENOSPC : 0; });
  ResizeRunResult run = BatchResizer::Run(files, Options(ResizeMethod::Percentage, 50));
  ASSERT_EQ(run.files.size(), 3);
  EXPECT_FALSE(run.Succeeded());
  EXPECT_EQ(run.files[1].line, "b.jpg - ERROR: " + QString::fromLocal8Bit(strerror(ENOSPC)));
  EXPECT_TRUE(run.files[1].resultPath.isEmpty());
  EXPECT_EQ(Entries(target_), QStringList({"a.jpg", "c.jpg"}));

  // The same for a copy that fails part way through its bytes.
  ResizeOptions o = Options(ResizeMethod::Width, 64);
  // The copy to a(2).jpg fails with EIO and must leave nothing behind, while b.jpg and c(2).jpg
  // are written.
  SetBatchWriteFaultInjector(
      [&](const QString &target, qint64) { return target.endsWith("/a(2).jpg") ? EIO : 0; });
  run = BatchResizer::Run(files, o);
  EXPECT_TRUE(run.files[0].line.startsWith("a.jpg - ERROR: Could not copy file to "))
      << run.files[0].line.toStdString();
  EXPECT_EQ(run.files[1].line, "b.jpg - Unchanged");
  EXPECT_EQ(Entries(target_), QStringList({"a.jpg", "b.jpg", "c(2).jpg", "c.jpg"}));
}

TEST_F(BatchResizeRun, AnotherProgramWritingTheNameMeanwhileKeepsItsFile) {
  // Another program, not caring for our claim, writes the target name while
  // the picture is being made: its file stays, and ours is not put there.
  const QStringList files = {MakeJpeg(QStringLiteral("a.jpg"), {64, 48}),
                             MakeJpeg(QStringLiteral("b.jpg"), {64, 48})};
  // For a, another file is written at the target name during the write. For b, whatever is at the
  // target is removed and replaced, which happens only if remove finds a file there. Both runs
  // must report an error and leave the other program's file in place.
  SetBatchWriteFaultInjector([&](const QString &target, qint64) {
    if (target.endsWith("/a.jpg"))
      WriteBytes(target, "theirs");
    if (target.endsWith("/b.jpg") && QFile::remove(target))
      WriteBytes(target, "replaced");
    return 0;
  });
  const ResizeRunResult run = BatchResizer::Run(files, Options(ResizeMethod::Percentage, 50));
  ASSERT_EQ(run.files.size(), 2);
  EXPECT_TRUE(run.files[0].line.startsWith("a.jpg - ERROR: ")) << run.files[0].line.toStdString();
  EXPECT_TRUE(run.files[1].line.startsWith("b.jpg - ERROR: ")) << run.files[1].line.toStdString();
  EXPECT_EQ(ReadBytes(target_ + "/a.jpg"), "theirs");
  EXPECT_EQ(ReadBytes(target_ + "/b.jpg"), "replaced");
  // Exactly two entries means no temporary file of ours survives either failure.
  EXPECT_EQ(Entries(target_), QStringList({"a.jpg", "b.jpg"})) << "no temporary files are left";
}

TEST_F(BatchResizeRun, ACancelledRunStopsAfterThePicturesInFlight) {
  QStringList files;
  for (int i = 0; i < 12; ++i)
    files << MakeJpeg(QStringLiteral("p%1.jpg").arg(i), {300, 200});
  // The first reported result sets the flag, so only the pictures already being processed finish.
  std::atomic<bool> cancel{false};
  const ResizeRunResult run = BatchResizer::Run(
      files, Options(ResizeMethod::Percentage, 50), [&](int, const ResizeFileResult &) { cancel = true; },
      &cancel);
  EXPECT_TRUE(run.cancelled);
  EXPECT_FALSE(run.Succeeded());
  EXPECT_GE(run.files.size(), 1);
  // At least one and fewer than all twelve results come back.
  EXPECT_LT(run.files.size(), 12);
  QStringList written;
  for (const ResizeFileResult &file : run.files)
    written << QFileInfo(file.resultPath).fileName();
  written.sort();
  // Every file in the target belongs to a reported result, so cancelled work leaves no claims or
  // temporaries.
  EXPECT_EQ(Entries(target_), written) << "no claims or temporary files are left behind";
}

TEST_F(BatchResizeRun, PhotosStayUprightKeepTheirTagsAndShrinkOnLoad) {
  // Stored 400 x 300 with "rotate 90" in its tags: shown as 300 x 400.
  const QString photo = MakeJpeg(QStringLiteral("camera.jpg"), {400, 300}, 95);
  // Sets the orientation in both Exif and XMP, plus a maker string and an XMP title, so the output
  // can be checked for kept and dropped tags.
  ASSERT_TRUE(RunTool("exiv2",
                      {"-M", "set Exif.Image.Orientation Short 6", "-M", "set Exif.Image.Make Ascii OrvixCam",
                       "-M", "set Xmp.dc.title Holiday", "-M", "set Xmp.tiff.Orientation 6", photo}));
  const ResizeRunResult run = BatchResizer::Run({photo}, Options(ResizeMethod::LargestSide, 100));
  ASSERT_TRUE(run.Succeeded()) << run.files.value(0).line.toStdString();
  // The size is measured upright: the largest side 400 becomes 100, so 300 becomes 75.
  EXPECT_EQ(run.files[0].line, "camera.jpg - Resized from 300x400 to 75x100");
  const QString out = run.files[0].resultPath;
  EXPECT_EQ(SizeOf(out), QSize(75, 100));
  // The pixels are turned upright, so the output's orientation is 1 or absent.
  EXPECT_LE(ExifOrientationOf(out), 1);
  QString make;
  ASSERT_TRUE(RunTool("exiv2", {"-K", "Exif.Image.Make", "-Pv", out}, &make));
  EXPECT_EQ(make.trimmed(), "OrvixCam");
  QString xmp;
  ASSERT_TRUE(RunTool("exiv2", {"-px", out}, &xmp));
  EXPECT_TRUE(xmp.contains("Holiday")) << xmp.toStdString();
  EXPECT_FALSE(xmp.contains("Xmp.tiff.Orientation")) << "the pixels are upright already";

  // Decoded at a quarter (100 x 75 covers 75 x 100 turned), the result is
  // still the full-size picture, resampled.
  const ReadResult full = ImageIO::Read(photo);
  ASSERT_TRUE(full.Ok());
  // The reference goes through the same JPEG writer, whose chroma
  // subsampling greys the pattern's fine checks.
  ImagePage reference;
  // The reference resamples the full-size decode with the same filter. A mean channel difference
  // below 3 shows that shrinking on load gives the same picture as resampling from full size.
  reference.image = Resample(full.pages[0].image, {75, 100}, ResampleFilter::Lanczos3);
  ASSERT_TRUE(ImageIO::Write(WorkPath("reference.jpg"), {reference}, {}).Ok());
  const ReadResult ours = ImageIO::Read(out);
  const ReadResult theirs = ImageIO::Read(WorkPath("reference.jpg"));
  ASSERT_TRUE(ours.Ok() && theirs.Ok());
  EXPECT_LT(MeanChannelDifference(ours.pages[0].image, theirs.pages[0].image), 3.0);
}
