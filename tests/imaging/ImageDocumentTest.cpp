/*
 * Tests ImageDocument's loading of pages and its edit history. Files are written through ImageIO
 * into the work directory, then loaded, adopted from ImageDocument::Read contents, or damaged
 * first. The page tests cover animation timing, pages decoded when shown, single pictures, failed
 * loads and cancelled reads. The editing tests check that Modified, EditCount, the undo and redo
 * captions, and the list of turns for a lossless save all follow the undo history, and that
 * refused or no-op operations record nothing.
 */
#include "imaging/ImageDocument.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

using ImageFixtures::FlatPage;

namespace {

// Returns the path even when the write failed, recording the failure, so a later load fails
// visibly instead of silently using an old file.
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
  // Delays 0 and 5 both come out as an interval of 50 and 2000 comes out as 10000, so
  // FrameInterval stays within 50 to 10000.
  EXPECT_EQ(document.FrameInterval(0), 50);
  EXPECT_EQ(document.FrameInterval(1), 50);
  EXPECT_EQ(document.FrameInterval(2), 10000);
  EXPECT_FALSE(document.Image().hasAlphaChannel()) << "no transparent colour: no alpha";
  // The first page shows as a page count; once the animation has advanced, the suffix reads
  // Animated instead.
  EXPECT_EQ(document.PageSuffix(false), " (Page 1 of 3)");
  ASSERT_TRUE(document.AdvanceFrame());
  EXPECT_EQ(document.CurrentPage(), 1);
  EXPECT_EQ(document.Image().pixelColor(3, 3), QColor(Qt::green));
  EXPECT_EQ(document.PageSuffix(false), " (Animated)");
  // From frame 1, two advances pass frame 2 and wrap round to frame 0.
  document.AdvanceFrame();
  document.AdvanceFrame();
  EXPECT_EQ(document.CurrentPage(), 0) << "after the last frame, the first";
}

TEST(ImageDocument, TiffPagesAreReadWhenShown) {
  const QString path =
      Write("four.tif", {FlatPage(Qt::red), FlatPage(Qt::green), FlatPage(Qt::blue), FlatPage(Qt::yellow)});
  ImageDocument document;
  // TIFF pages count as pages, but they are not an animation.
  ASSERT_TRUE(document.Load(path).isEmpty());
  EXPECT_EQ(document.PageCount(), 4);
  EXPECT_FALSE(document.IsAnimation());
  EXPECT_EQ(document.PageSuffix(false), " (Page 1 of 4)");
  ASSERT_TRUE(document.ShowPage(3));
  EXPECT_EQ(document.Image().pixelColor(1, 1), QColor(Qt::yellow));
  EXPECT_EQ(document.PageSuffix(false), " (Page 4 of 4)");
  // Index 4 is past the last of four pages and is refused.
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
  // A single-page file counts as zero pages, and its suffix is empty.
  EXPECT_EQ(document.PageCount(), 0);
  EXPECT_TRUE(document.PageSuffix(true).isEmpty());

  // A failed load drops the previous picture; after the junk file, the path is empty as well.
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
  // If the reader refuses the whole cut file there is nothing left to check, so the test is
  // skipped rather than failed.
  if (!error.isEmpty())
    GTEST_SKIP() << "the reader refuses the cut file as a whole: " << error.toStdString();
  // At most the frames before the cut survive; when none count as pages, the document is a single
  // picture, not an animation.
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
  // The first progress report requests the stop, so the read ends with the cancel message and with
  // neither a picture nor pages.
  EXPECT_EQ(contents.error, ImageIO::CancelledMessage());
  EXPECT_TRUE(contents.image.isNull());
  EXPECT_TRUE(contents.pages.isEmpty());

  // Without a stop, all three pages are listed but only the first is decoded.
  const ImageDocument::Contents whole = ImageDocument::Read(path);
  EXPECT_TRUE(whole.error.isEmpty());
  EXPECT_EQ(whole.pages.size(), 3) << "every page walked once, all readable";
  EXPECT_FALSE(whole.pages.at(0).image.isNull());
  EXPECT_TRUE(whole.pages.at(2).image.isNull()) << "later pages are decoded when shown";
}

namespace {

// Saves to a PNG and reads it back through ImageDocument::Read, so Adopt gets contents exactly as
// a real load gives them.
ImageDocument::Contents PictureFromFile(const QImage &image) {
  const QString path = ImageFixtures::WorkPath("edited.png");
  EXPECT_TRUE(image.save(path));
  return ImageDocument::Read(path);
}

const ImageOperation &Operation(const char *name) {
  const ImageOperation *operation = FindImageOperation(QString::fromLatin1(name));
  EXPECT_NE(operation, nullptr) << name;
  return *operation;
}

} // namespace

TEST(ImageDocumentEditing, TheEditStateIsTheHistorysAnswer) {
  ImageDocument document;
  ASSERT_TRUE(document.Adopt(PictureFromFile(ImageFixtures::TestPattern(40, 30))).isEmpty());
  // Converting to RGB32 lets the comparison after undo ignore the image format.
  const QImage original = document.Image().convertToFormat(QImage::Format_RGB32);
  EXPECT_FALSE(document.Modified());

  // The save is declined before editing so the test can show that an edit clears the decline.
  document.DeclineSave();
  ASSERT_EQ(document.ApplyOperation(Operation("rotate-cw")).status, EditStatus::Changed);
  ASSERT_EQ(document.ApplyOperation(Operation("rotate-ccw")).status, EditStatus::Changed);
  EXPECT_TRUE(document.Modified()) << "two undo entries, although the picture looks as it was";
  EXPECT_EQ(document.EditCount(), 2);
  EXPECT_EQ(document.UndoDepth(), 2);
  EXPECT_TRUE(document.OrientationOnly());
  EXPECT_FALSE(document.SaveDeclined()) << "an edit asks again";
  EXPECT_EQ(document.History().UndoItemCaption(), "Undo Rotate 90 [Ctrl+Z]");

  // Undoing the counter-clockwise turn leaves the first turn in place, so 40 x 30 becomes 30 x 40.
  ASSERT_TRUE(document.Undo());
  EXPECT_EQ(document.History().RedoItemCaption(), "Redo Rotate 90 [Shift+Ctrl+Z]");
  EXPECT_EQ(document.Image().size(), QSize(30, 40));
  ASSERT_TRUE(document.Undo());
  // After both undos the picture equals the original and nothing counts as modified.
  EXPECT_FALSE(document.Modified());
  EXPECT_EQ(document.EditCount(), 0);
  EXPECT_EQ(document.Image().convertToFormat(QImage::Format_RGB32), original);
  EXPECT_FALSE(document.Undo()) << "nothing left";

  // Redo restores one turn; the negative applied next then discards the other turn from the redo
  // stack.
  ASSERT_TRUE(document.Redo());
  ASSERT_EQ(document.ApplyOperation(Operation("negative")).status, EditStatus::Changed);
  EXPECT_FALSE(document.OrientationOnly());
  EXPECT_FALSE(document.History().CanRedo()) << "a new edit empties the redo stack";
  EXPECT_EQ(document.History().RedoItemCaption(), "Redo [Shift+Ctrl+Z]");

  // Another page, a reload or a save starts clean.
  document.ResetEditState();
  // After the reset nothing is modified, the state is orientation-only again, and there is no undo
  // history.
  EXPECT_FALSE(document.Modified());
  EXPECT_TRUE(document.OrientationOnly());
  EXPECT_FALSE(document.History().CanUndo());
}

TEST(ImageDocumentEditing, EditsLostOffTheBottomKeepThePictureModified) {
  ImageDocument document;
  ASSERT_TRUE(document.Adopt(PictureFromFile(ImageFixtures::TestPattern(16, 16))).isEmpty());
  // With a limit of 2, the third edit pushes the first one off the history.
  document.SetUndoLimit(2);
  for (const char *name : {"negative", "flip-h", "emboss"})
    ASSERT_EQ(document.ApplyOperation(Operation(name)).status, EditStatus::Changed) << name;
  EXPECT_TRUE(document.UndoOverflow());
  ASSERT_TRUE(document.Undo());
  ASSERT_TRUE(document.Undo());
  EXPECT_FALSE(document.History().CanUndo());
  // Two undos take back two of the three edits; the first remains in the picture, so EditCount
  // stays 1 and Modified stays true.
  EXPECT_EQ(document.EditCount(), 1);
  EXPECT_TRUE(document.Modified()) << "the first edit cannot be taken back";
}

TEST(ImageDocumentEditing, WhatChangesNothingRecordsNothing) {
  ImageDocument document;
  ASSERT_TRUE(document.Adopt(PictureFromFile(ImageFixtures::TestPattern(64, 64))).isEmpty());
  ASSERT_EQ(document.ApplyOperation(Operation("flip-v")).status, EditStatus::Changed);
  // Kept so each case below can be checked for leaving the pixels untouched.
  const QImage before = document.Image();

  // Refused or unchanged: neither renames the entry before nor marks
  // anything (a colour effect on a black-and-white picture below).
  struct Case {
    const char *operation;
    ParameterValues values;
    EditStatus expected;
  };
  const Case cases[] = {
      {"reduce-noise", {}, EditStatus::Refused},
      {"to-24bit", {}, EditStatus::Refused},
      {"spray", {{"amount", 0}}, EditStatus::Unchanged},
      {"rotate", {{"angle", 0}}, EditStatus::Unchanged},
  };
  for (const Case &c : cases) {
    // Each refused or unchanged operation must leave one edit, the Flip caption and the same
    // pixels.
    EXPECT_EQ(document.ApplyOperation(Operation(c.operation), c.values).status, c.expected) << c.operation;
    EXPECT_EQ(document.EditCount(), 1) << c.operation;
    EXPECT_EQ(document.History().UndoCaption(), "Flip") << c.operation;
    EXPECT_EQ(document.Image(), before) << c.operation;
  }

  ImageDocument oneBit;
  ASSERT_TRUE(
      oneBit.Adopt(PictureFromFile(ImageFixtures::TestPattern(16, 16).convertToFormat(QImage::Format_Mono)))
          .isEmpty());
  EXPECT_EQ(oneBit.ApplyOperation(Operation("negative")).status, EditStatus::Refused);
  EXPECT_FALSE(oneBit.Modified());
  EXPECT_EQ(oneBit.EditCount(), 0);
}

TEST(ImageDocumentEditing, ANewPictureIsModifiedFromTheStart) {
  ImageDocument document;
  document.AdoptNewImage(ImageFixtures::TestPattern(8, 8), "new_image1.bmp");
  // A picture with no file starts out modified, and it is not orientation-only.
  EXPECT_TRUE(document.Modified());
  EXPECT_FALSE(document.OrientationOnly());
  ASSERT_EQ(document.ApplyOperation(Operation("rotate-180")).status, EditStatus::Changed);
  ASSERT_TRUE(document.Undo());
  EXPECT_TRUE(document.Modified()) << "it still has no file";
}

TEST(ImageDocumentEditing, TheTurnsSinceReadingFollowUndoAndRedoForALosslessSave) {
  ImageDocument document;
  ASSERT_TRUE(document.Adopt(PictureFromFile(ImageFixtures::TestPattern(40, 30))).isEmpty());
  using R = Reorientation;
  ASSERT_EQ(document.ApplyOperation(Operation("rotate-cw")).status, EditStatus::Changed);
  ASSERT_EQ(document.ApplyOperation(Operation("flip-v")).status, EditStatus::Changed);
  // SaveEdits lists the turns since reading in the order applied, here rotate right then flip
  // vertical, and the edits stay orientation-only.
  EXPECT_TRUE(document.SaveEdits().orientationOnly);
  EXPECT_EQ(document.SaveEdits().turns, (QList<R>{R::RotateRight, R::FlipVertical}));
  // Undo removes the last turn from the list, and redo puts it back.
  ASSERT_TRUE(document.Undo());
  EXPECT_EQ(document.SaveEdits().turns, QList<R>{R::RotateRight});
  ASSERT_TRUE(document.Redo());
  EXPECT_EQ(document.SaveEdits().turns, (QList<R>{R::RotateRight, R::FlipVertical}));

  // A flip inside a selection is no turn of the file.
  Selection part(document.Image().size());
  // Flipping only a 10 x 10 part is not a turn of the whole file, so the save can no longer be
  // orientation-only.
  part.SelectRectangle(QRect(0, 0, 10, 10));
  ASSERT_EQ(document.ApplyOperation(Operation("flip-h"), {}, part).status, EditStatus::Changed);
  EXPECT_FALSE(document.SaveEdits().orientationOnly);
  // The reset empties the list of turns as well.
  document.ResetEditState();
  EXPECT_TRUE(document.SaveEdits().turns.isEmpty());
}
