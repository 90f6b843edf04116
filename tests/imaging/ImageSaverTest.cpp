/*
 * Drives ImageSaver::SaveImageFile end to end in the work folder and checks what lands on disk by
 * reading it back through ImageIO. RequestFor builds each request from a path and the shown
 * picture, and each case then adds pages, progress, quality, edit state or a flag. LoadedState
 * records a file's size and modification time so the saver can tell whether the file still matches
 * what was loaded. Disk failures are simulated through AtomicFileWriter's fault injector, which
 * the fixture clears after every test.
 */
#include "imaging/ImageSaver.h"
#include "platform/AtomicFileWriter.h"

#include "ImageFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

using namespace ImageFixtures;
using R = Reorientation;

namespace {

// Hidden and system entries are listed too, so a temporary file left by a failed save cannot slip
// past the check that only the original remains.
QStringList FilesIn(const QString &folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Asks for every page, not just the first, so multi-page results can be counted. A failed read is
// recorded as a test failure, but the result is still returned.
ReadResult ReadAll(const QString &path) {
  ReadRequest request;
  request.pages = ReadRequest::AllPages;
  const ReadResult read = ImageIO::Read(path, request);
  EXPECT_TRUE(read.Ok()) << read.error.toStdString();
  return read;
}

SaveImageRequest RequestFor(const QString &path, const QImage &picture) {
  SaveImageRequest request;
  request.path = path;
  request.current = picture;
  return request;
}

// A JPEG loaded from disk, as the document knows it.
SaveEditState LoadedState(const QString &path) {
  // The saver compares this size and modification time with the file on disk. The turned-JPEG test
  // adds one to the size to make them disagree.
  const QFileInfo file(path);
  SaveEditState edits;
  edits.loadedFrom = path;
  edits.loadedSize = file.size();
  edits.loadedModified = file.lastModified();
  return edits;
}

class ImageSaverTest : public testing::Test {
protected:
  // Clearing the injector here as well means a test that stops at a failed assertion cannot leave
  // faults switched on for the next test.
  void TearDown() override { AtomicFileWriter::SetFaultInjector({}); }
};

TEST_F(ImageSaverTest, ReadOnlyTypesAreNeverWritten) {
  // Each of these extensions, and a name with none, must be refused with the same message and
  // without any file being created.
  for (const char *name : {"photo.ico", "arrow.cur", "scan.psd", "disc.pcd", "noextension"}) {
    SCOPED_TRACE(name);
    const QString path = WorkPath(QString::fromLatin1(name));
    const SaveImageResult result = ImageSaver::SaveImageFile(RequestFor(path, TestPattern(16, 16)));
    EXPECT_EQ(result.error, path + " is not a supported save format!");
    EXPECT_FALSE(result.conversionError);
    EXPECT_FALSE(QFileInfo::exists(path));
  }
}

TEST_F(ImageSaverTest, MultiPageFilesKeepEveryPageUnlessTheCurrentOneIsAsked) {
  const QList<ImagePage> pages{FlatPage(Qt::red, 10), FlatPage(Qt::green, 20), FlatPage(Qt::blue, 30),
                               FlatPage(Qt::yellow, 40)};
  const QString tiff = WorkPath("four.tif");
  SaveImageRequest request = RequestFor(tiff, pages[1].image);
  request.pages = pages;
  QList<int> reported;
  // Four pages give four reports, 100 / 4 = 25 apart, starting at 0, with no final 100.
  request.progress = [&](int percent) { reported.append(percent); };
  ASSERT_TRUE(ImageSaver::SaveImageFile(request).Ok());
  EXPECT_EQ(reported, (QList<int>{0, 25, 50, 75}));
  const ReadResult four = ReadAll(tiff);
  ASSERT_EQ(four.pages.size(), 4);
  EXPECT_EQ(four.pages[3].image.pixel(0, 0), QColor(Qt::yellow).rgb());

  // The same request now saves only the current picture, pages[1], so the rewritten TIFF holds one
  // green page.
  request.currentPageOnly = true;
  ASSERT_TRUE(ImageSaver::SaveImageFile(request).Ok());
  const ReadResult one = ReadAll(tiff);
  ASSERT_EQ(one.pages.size(), 1);
  EXPECT_EQ(one.pages[0].image.pixel(0, 0), QColor(Qt::green).rgb());

  // Saved under a one-page type, the shown page only.
  request.currentPageOnly = false;
  request.path = WorkPath("four.png");
  ASSERT_TRUE(ImageSaver::SaveImageFile(request).Ok());
  EXPECT_EQ(ReadAll(request.path).pages.size(), 1);

  // An animation keeps its frames and their delays and loops for ever.
  request.path = WorkPath("four.gif");
  ASSERT_TRUE(ImageSaver::SaveImageFile(request).Ok());
  const ReadResult gif = ReadAll(request.path);
  ASSERT_EQ(gif.pages.size(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(gif.pages[i].params.frameDelay, (i + 1) * 10);
  EXPECT_EQ(gif.pages[0].params.loopCount, 0);
}

TEST_F(ImageSaverTest, JpegQualityIsTheDefaultUnlessTheUserChangedIt) {
  const QImage photo = TestPattern(96, 64);
  SaveImageRequest request = RequestFor(WorkPath("q.jpg"), photo);
  request.currentParams.jpegQuality = 95; // as loaded: not used
  // The quality the file was loaded with is ignored. With no user change, the default of 80 is
  // used.
  request.defaultJpegQuality = 80;
  ASSERT_TRUE(ImageSaver::SaveImageFile(request).Ok());
  // The quality is read back from the encoded file, so one either way is allowed.
  EXPECT_NEAR(ReadAll(request.path).pages[0].params.jpegQuality, 80, 1);
  request.changedJpegQuality = 40;
  ASSERT_TRUE(ImageSaver::SaveImageFile(request).Ok());
  EXPECT_NEAR(ReadAll(request.path).pages[0].params.jpegQuality, 40, 1);
}

TEST_F(ImageSaverTest, TurnedJpegIsNotReencodedWhenItCanBeTurnedExactly) {
  const QString original = WorkPath("turn.jpg");
  WriteRequest quality;
  quality.jpegQuality = 92;
  // 64 x 48 is a whole number of blocks in each direction, which is what lets the stored blocks be
  // turned without encoding again.
  ASSERT_TRUE(ImageIO::Write(original, {ImagePage{TestPattern(64, 48), {}}}, quality).Ok());
  const QImage loaded = ReadAll(original).pages[0].image;
  const QImage turned = loaded.transformed(QTransform().rotate(90));

  SaveImageRequest request = RequestFor(original, turned);
  request.edits = LoadedState(original);
  request.edits.orientationOnly = true;
  request.edits.turns = {R::RotateRight};
  const QString copy = WorkPath("turn-copy.jpg");
  // The untouched original is copied before the lossless save rewrites it, for the changed-on-disk
  // case below.
  QFile::copy(original, copy);
  const SaveImageResult result = ImageSaver::SaveImageFile(request);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  EXPECT_TRUE(result.lossless);
  // The decoded picture turned, up to the decoder's rounding, which runs
  // over rows and columns in another order once the blocks are turned.
  EXPECT_LT(MeanChannelDifference(ReadAll(original).pages[0].image, turned), 0.5);

  // A file changed on disk since it was loaded is not what is on screen:
  // the picture on screen is encoded instead.
  request.path = copy;
  request.edits = LoadedState(copy);
  request.edits.orientationOnly = true;
  request.edits.turns = {R::RotateRight};
  // One byte more than the real size is enough for the saver to treat the file as changed since
  // loading.
  request.edits.loadedSize += 1;
  const SaveImageResult changed = ImageSaver::SaveImageFile(request);
  ASSERT_TRUE(changed.Ok());
  EXPECT_FALSE(changed.lossless);

  // Partial edge blocks: encoded afresh, every pixel kept in place.
  const QString odd = WorkPath("odd.jpg");
  ASSERT_TRUE(ImageIO::Write(odd, {ImagePage{TestPattern(65, 49), {}}}, quality).Ok());
  const QImage oddTurned = ReadAll(odd).pages[0].image.transformed(QTransform().rotate(90));
  request = RequestFor(odd, oddTurned);
  request.edits = LoadedState(odd);
  request.edits.orientationOnly = true;
  request.edits.turns = {R::RotateRight};
  const SaveImageResult reencoded = ImageSaver::SaveImageFile(request);
  ASSERT_TRUE(reencoded.Ok());
  EXPECT_FALSE(reencoded.lossless);
  // A right turn swaps the sides, so 65 x 49 becomes 49 x 65 with no edge pixels cropped.
  EXPECT_EQ(ReadAll(odd).pages[0].image.size(), QSize(49, 65));
}

TEST_F(ImageSaverTest, FailuresKeepTheOriginalAndSayWhy) {
  const QString path = WorkPath("kept.png");
  ASSERT_TRUE(ImageIO::Write(path, {FlatPage(Qt::red)}).Ok());
  const QByteArray before = ReadBytes(path);
  // ENOSPC is injected at the write step and EACCES at temporary-file creation, covering a late
  // and an early failure.
  for (const int error : {ENOSPC, EACCES}) {
    // The injector returns the errno to make that step fail, and 0 to let every other step
    // proceed.
    AtomicFileWriter::SetFaultInjector([=](AtomicFileWriter::Step step, const QString &, qint64) {
      return step == (error == ENOSPC ? AtomicFileWriter::Step::Write : AtomicFileWriter::Step::CreateTemp)
                 ? error
                 : 0;
    });
    const SaveImageResult result = ImageSaver::SaveImageFile(RequestFor(path, TestPattern(40, 40)));
    EXPECT_FALSE(result.conversionError);
    EXPECT_EQ(ImageSaver::SaveErrorText(result, ImageSaver::Action::Save),
              QStringLiteral("\u201ckept.png\u201d cannot be saved: %1.").arg(qt_error_string(error)));
    // The original's bytes are unchanged and the folder holds only kept.png, so no partial or
    // temporary file is left behind.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FilesIn(QFileInfo(path).path()), QStringList{"kept.png"});
  }
  AtomicFileWriter::SetFaultInjector({});

  // An encoder that gives up is a conversion error, with the action's text.
  const SaveImageResult wide =
      ImageSaver::SaveImageFile(RequestFor(WorkPath("wide.gif"), QImage(70000, 1, QImage::Format_RGB32)));
  EXPECT_TRUE(wide.conversionError);
  EXPECT_EQ(ImageSaver::SaveErrorText(wide, ImageSaver::Action::Save), "Error saving modified file!");
  // The same result is worded by the action: Save and Save As give different texts.
  EXPECT_EQ(ImageSaver::SaveErrorText(wide, ImageSaver::Action::SaveAs),
            "Error converting to selected file format!");
  EXPECT_FALSE(QFileInfo::exists(WorkPath("wide.gif")));
}

TEST_F(ImageSaverTest, MetafilesHoldTheShownPageAndReadBack) {
  const QList<ImagePage> pages{FlatPage(Qt::red), FlatPage(Qt::blue)};
  for (const char *name : {"drawing.emf", "drawing.wmf"}) {
    SCOPED_TRACE(name);
    SaveImageRequest request = RequestFor(WorkPath(QString::fromLatin1(name)), pages[1].image);
    request.pages = pages;
    // Two pages are offered, but the metafile holds one picture: the shown page, pages[1], which
    // must come back at the same size and blue.
    ASSERT_TRUE(ImageSaver::SaveImageFile(request).Ok());
    const ReadResult back = ReadAll(request.path);
    ASSERT_EQ(back.pages.size(), 1);
    EXPECT_EQ(back.pages[0].image.size(), pages[1].image.size());
    EXPECT_EQ(back.pages[0].image.pixel(5, 5), QColor(Qt::blue).rgb());
  }
}

} // namespace
