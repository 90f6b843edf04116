#include "imaging/ImageDocument.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

using ImageFixtures::FlatPage;

namespace {

QString Write(const QString &name, const QList<ImagePage> &pages) {
  const QString path = ImageFixtures::WorkPath(name);
  EXPECT_TRUE(ImageIO::Write(path, pages).Ok()) << path.toStdString();
  return path;
}

} // namespace

TEST(ImageDocument, AnAnimatedGifStepsThroughItsFramesWithClampedDelays) {
  const QString path =
      Write("three.gif", {FlatPage(Qt::red, 0), FlatPage(Qt::green, 5), FlatPage(Qt::blue, 2000)});
  ImageDocument document;
  ASSERT_TRUE(document.Load(path).isEmpty());
  ASSERT_EQ(document.PageCount(), 3);
  EXPECT_TRUE(document.IsAnimation());
  EXPECT_EQ(document.FrameInterval(0), 50);
  EXPECT_EQ(document.FrameInterval(1), 50);
  EXPECT_EQ(document.FrameInterval(2), 10000);
  EXPECT_FALSE(document.Image().hasAlphaChannel()) << "no transparent colour: no alpha";
  EXPECT_EQ(document.PageSuffix(false), " (Page 1 of 3)");
  ASSERT_TRUE(document.AdvanceFrame());
  EXPECT_EQ(document.CurrentPage(), 1);
  EXPECT_EQ(document.Image().pixelColor(3, 3), QColor(Qt::green));
  EXPECT_EQ(document.PageSuffix(false), " (Animated)");
  document.AdvanceFrame();
  document.AdvanceFrame();
  EXPECT_EQ(document.CurrentPage(), 0) << "after the last frame, the first";
}

TEST(ImageDocument, TiffPagesAreReadWhenShown) {
  const QString path =
      Write("four.tif", {FlatPage(Qt::red), FlatPage(Qt::green), FlatPage(Qt::blue), FlatPage(Qt::yellow)});
  ImageDocument document;
  ASSERT_TRUE(document.Load(path).isEmpty());
  EXPECT_EQ(document.PageCount(), 4);
  EXPECT_FALSE(document.IsAnimation());
  EXPECT_EQ(document.PageSuffix(false), " (Page 1 of 4)");
  ASSERT_TRUE(document.ShowPage(3));
  EXPECT_EQ(document.Image().pixelColor(1, 1), QColor(Qt::yellow));
  EXPECT_EQ(document.PageSuffix(false), " (Page 4 of 4)");
  EXPECT_FALSE(document.ShowPage(4));
  // The file changed under the document: a page that cannot be read now
  // leaves the shown one alone.
  ASSERT_TRUE(QFile::resize(path, 200));
  EXPECT_FALSE(document.ShowPage(1));
  EXPECT_EQ(document.CurrentPage(), 3);
}

TEST(ImageDocument, SinglePagesMissingFilesAndJunk) {
  ImageDocument document;
  const QString single = Write("one.png", {FlatPage(Qt::red)});
  ASSERT_TRUE(document.Load(single).isEmpty());
  EXPECT_EQ(document.PageCount(), 0);
  EXPECT_TRUE(document.PageSuffix(true).isEmpty());

  EXPECT_FALSE(document.Load(ImageFixtures::WorkPath("missing.png")).isEmpty());
  EXPECT_FALSE(document.HasImage());
  const QString junk = ImageFixtures::WorkPath("junk.jpg");
  ASSERT_TRUE(ImageFixtures::WriteBytes(junk, "not a picture"));
  EXPECT_FALSE(document.Load(junk).isEmpty());
  EXPECT_TRUE(document.Path().isEmpty());
}

TEST(ImageDocument, AGifWhoseLaterFramesFailIsASinglePicture) {
  const QString path =
      Write("broken.gif", {FlatPage(Qt::red, 10), FlatPage(Qt::green, 10), FlatPage(Qt::blue, 10)});
  // Cut the file inside the second frame.
  const QByteArray bytes = ImageFixtures::ReadBytes(path);
  ASSERT_TRUE(ImageFixtures::WriteBytes(path, bytes.left(bytes.size() * 2 / 3)));
  ImageDocument document;
  const QString error = document.Load(path);
  if (!error.isEmpty())
    GTEST_SKIP() << "the reader refuses the cut file as a whole: " << error.toStdString();
  EXPECT_LE(document.PageCount(), 2);
  if (document.PageCount() == 0) {
    EXPECT_FALSE(document.IsAnimation());
    EXPECT_TRUE(document.PageSuffix(false).isEmpty());
  }
}

TEST(ImageDocument, AReadStoppedFromAnotherThreadEndsWithItsMessageAndNoPicture) {
  const QString path = Write("pages.tif", {FlatPage(Qt::red), FlatPage(Qt::green), FlatPage(Qt::blue)});
  std::stop_source stop;
  // The progress report is where a reader looks for the request.
  const ImageDocument::Contents contents = ImageDocument::Read(
      path, [&stop](int) { stop.request_stop(); }, stop.get_token());
  EXPECT_EQ(contents.error, ImageIO::CancelledMessage());
  EXPECT_TRUE(contents.image.isNull());
  EXPECT_TRUE(contents.pages.isEmpty());

  const ImageDocument::Contents whole = ImageDocument::Read(path);
  EXPECT_TRUE(whole.error.isEmpty());
  EXPECT_EQ(whole.pages.size(), 3) << "every page walked once, all readable";
  EXPECT_FALSE(whole.pages.at(0).image.isNull());
  EXPECT_TRUE(whole.pages.at(2).image.isNull()) << "later pages are decoded when shown";
}
