// Saving from the main window: the save check when the user moves on from
// an edited picture, the automatic save of a turned picture, and the mends
// that keep the changes when a save is cancelled or fails.

#include "app/EditingCommands.h"
#include "app/MainUnit.h"

#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"
#include "imaging/ImageIO.h"
#include "platform/AtomicFileWriter.h"
#include "platform/DialogRunner.h"
#include "viewer/ImageEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace {

class SaveWindowTest : public testing::Test {
protected:
  void SetUp() override {
    folder = Sandbox::Current()->Work() + "/pictures";
    ASSERT_TRUE(QDir().mkpath(folder));
    first = folder + "/a.png";
    ASSERT_TRUE(ImageFixtures::TestPattern(400, 320).save(first));
    ASSERT_TRUE(ImageFixtures::TestPattern(64, 48).save(folder + "/b.png"));
    form = std::make_unique<TMainIBForm>(QStringList{first});
    form->CreateDialogs();
    form->resize(800, 600);
    form->show();
    form->StartUpTimerTimer();
    form->FinishImageLoad();
    ASSERT_EQ(form->Session().CurrentPath(), first);
  }
  void TearDown() override {
    AtomicFileWriter::SetFaultInjector({});
    DialogRunner::ClearScripts();
  }
  void Edit() {
    ASSERT_TRUE(form->Editing().Editor().RunImageOperation(QStringLiteral("negative")));
    ASSERT_TRUE(form->Document().Modified());
  }
  void Next() {
    form->Item(QStringLiteral("NextImage1"))->trigger();
    form->FinishImageLoad();
  }
  QImage OnDisk() const {
    return ImageIO::Read(first).pages.value(0).image.convertToFormat(QImage::Format_RGB32);
  }

  QString folder;
  QString first;
  std::unique_ptr<TMainIBForm> form;
};

} // namespace

// Both answers go through the same prompt: the first pass answers Save, the second answers Discard
// Changes. Each answer is queued before the move that opens the prompt, and `seen` records what
// the prompt showed.
TEST_F(SaveWindowTest, TheSaveChangesPromptSavesOrDiscardsAsAnswered) {
  const QImage original = OnDisk();
  Edit();
  const QImage edited = form->Document().Image().convertToFormat(QImage::Format_RGB32);
  DialogScript::Seen seen;
  DialogScript::ClickButton(QStringLiteral("Save"), &seen);
  Next();
  EXPECT_EQ(seen.windowTitle, QStringLiteral("Save changes before continuing?"));
  EXPECT_EQ(form->Session().CurrentName(), QStringLiteral("b.png"));
  // After Save, a.png on disk holds the negative that was in memory, and the move to b.png went
  // ahead.
  EXPECT_EQ(OnDisk(), edited) << "saved over its own file";

  // Back on a.png, which now holds the saved negative. A second negative turns it back into the
  // original pixels.
  form->Item(QStringLiteral("PreviousImage1"))->trigger();
  form->FinishImageLoad();
  Edit();
  DialogScript::ClickButton(QStringLiteral("Discard Changes"));
  Next();
  EXPECT_EQ(form->Session().CurrentName(), QStringLiteral("b.png"));
  // A discarded second edit would have written the original back. So the file still matching
  // `edited`, and not `original`, shows that nothing was written.
  EXPECT_EQ(OnDisk(), edited) << "discarded, not written";
  EXPECT_NE(OnDisk(), original);
  // Every queued answer was used, so each move that had unsaved changes opened the prompt.
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);
}

TEST_F(SaveWindowTest, ACancelledSaveDialogOrAFailedSaveKeepsThePictureAndItsChanges) {
  const QImage original = OnDisk();
  Edit();
  // Two answers are queued in the order the dialogs appear: Save As... on the prompt, then Cancel
  // on the file dialog that it opens.
  DialogScript::ClickButton(QStringLiteral("Save As..."));
  DialogScript::ClickButton(QStringLiteral("Cancel"));
  Next();
  // Cancelling the file dialog abandons the move, so the window stays on a.png with the edit still
  // unsaved.
  EXPECT_EQ(form->Session().CurrentPath(), first) << "the move is abandoned";
  EXPECT_TRUE(form->Document().Modified());

  // A full disk: the error, then the picture stays.
  AtomicFileWriter::SetFaultInjector([](AtomicFileWriter::Step step, const QString &, qint64) {
    // Only the Write step fails, with ENOSPC. Every other step returns 0 and proceeds, so the
    // failure happens mid-write.
    return step == AtomicFileWriter::Step::Write ? ENOSPC : 0;
  });
  // Save on the prompt, then OK on the error box that the failed write raises. `error` records
  // that box's texts.
  DialogScript::ClickButton(QStringLiteral("Save"));
  DialogScript::Seen error;
  DialogScript::ClickButton(QStringLiteral("OK"), &error);
  Next();
  EXPECT_EQ(form->Session().CurrentPath(), first);
  EXPECT_TRUE(form->Document().Modified());
  EXPECT_FALSE(error.texts.empty());
  // The failed write left a.png with its original pixels, and the picture is still shown and still
  // modified.
  EXPECT_EQ(OnDisk(), original) << "the file is as it was";
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);
}

// Ctrl+R on a.png (400 × 320) changes only its orientation. The move then saves it without a
// prompt, and it is stored as 320 × 400.
TEST_F(SaveWindowTest, ALargeTurnedPictureIsSavedWithoutAskingAndASmallOneAsks) {
  QTest::keyClick(form->EdtKeyGrab(), Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(form->Document().OrientationOnly());
  Next();
  EXPECT_EQ(form->Session().CurrentName(), QStringLiteral("b.png"));
  EXPECT_EQ(OnDisk().size(), QSize(320, 400)) << "turned on disk";
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);

  // b.png is 64 × 48: too small to be saved unasked.
  QTest::keyClick(form->EdtKeyGrab(), Qt::Key_R, Qt::ControlModifier);
  // The Discard answer is queued before the move back. A turned b.png must raise the prompt, and
  // discarding it lets the move reach a.png.
  DialogScript::Seen seen;
  DialogScript::ClickButton(QStringLiteral("Discard Changes"), &seen);
  form->Item(QStringLiteral("PreviousImage1"))->trigger();
  form->FinishImageLoad();
  EXPECT_EQ(seen.windowTitle, QStringLiteral("Save changes before continuing?"));
  EXPECT_EQ(form->Session().CurrentName(), QStringLiteral("a.png"));
}

// Ctrl+S writes over a.png, clears Modified and disables Undo1. Afterwards the file on disk equals
// the image in memory.
TEST_F(SaveWindowTest, SaveWritesTheEditAndEndsTheHistory) {
  Edit();
  QTest::keyClick(form->EdtKeyGrab(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(form->Document().Modified());
  EXPECT_FALSE(form->Item(QStringLiteral("Undo1"))->isEnabled());
  EXPECT_EQ(OnDisk(), form->Document().Image().convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);
}

// Cancelling the file dialog on the prompt stops each closing action. CloseFolder1Click leaves one
// folder view open, and close() returns false with the window still visible. Only Discard Changes
// lets close() succeed.
TEST_F(SaveWindowTest, ClosingTheFolderOrTheWindowKeepsAnEditTheUserDidNotLetGo) {
  Edit();
  DialogScript::ClickButton(QStringLiteral("Save As..."));
  DialogScript::ClickButton(QStringLiteral("Cancel"));
  form->CloseFolder1Click();
  EXPECT_EQ(form->OpenFolderViews().size(), 1) << "the folder stays open";
  EXPECT_TRUE(form->Document().Modified());

  DialogScript::ClickButton(QStringLiteral("Save As..."));
  DialogScript::ClickButton(QStringLiteral("Cancel"));
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->Document().Modified());

  DialogScript::ClickButton(QStringLiteral("Discard Changes"));
  EXPECT_TRUE(form->close());
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);
}

// Builds a three-page TIFF with red, green and blue flat pages. It moves to the second page,
// inverts it and saves with Ctrl+S. The file must still hold all three pages in their order.
TEST_F(SaveWindowTest, AnEditedPageOfAMultiPageTiffIsSavedWithEveryOtherPage) {
  const QString tiff = folder + "/pages.tif";
  using ImageFixtures::FlatPage;
  ASSERT_TRUE(ImageIO::Write(tiff, {FlatPage(Qt::red), FlatPage(Qt::green), FlatPage(Qt::blue)}).Ok());
  form->OpenLocation(tiff, true, false);
  form->FinishImageLoad();
  ASSERT_EQ(form->Session().CurrentPath(), tiff);
  form->SBtnNextPageClick();
  Edit();
  QTest::keyClick(form->EdtKeyGrab(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(form->Document().Modified());

  // The request is built by an immediately invoked lambda so that it can ask for AllPages in one
  // expression.
  const ReadResult read = ImageIO::Read(tiff, [] {
    ReadRequest request;
    request.pages = ReadRequest::AllPages;
    return request;
  }());
  ASSERT_EQ(read.pages.size(), 3);
  EXPECT_EQ(QColor(read.pages[0].image.pixel(0, 0)), QColor(Qt::red));
  // Green (0,255,0) inverted per channel gives (255,0,255). The pages on either side keep their
  // colours.
  EXPECT_EQ(QColor(read.pages[1].image.pixel(0, 0)), QColor(255, 0, 255)) << "the negative of green";
  EXPECT_EQ(QColor(read.pages[2].image.pixel(0, 0)), QColor(Qt::blue));
}

TEST_F(SaveWindowTest, SaveAsElsewhereShowsTheSavedFileOrKeepsThePictureAsTheBoxSays) {
  // Queues a script that fills the save dialog before it appears: it sets the CBOpenSavedImage
  // box, types the file name into CmbFileName and presses Save. It must run before SaveAs1 is
  // triggered.
  const auto saveAs = [](const QString &name, bool openSaved) {
    DialogScript::WithDialog(
        [=](QDialog &dialog) {
          dialog.findChild<QCheckBox *>(QStringLiteral("CBOpenSavedImage"))->setChecked(openSaved);
          dialog.findChild<QComboBox *>(QStringLiteral("CmbFileName"))->setEditText(name);
        },
        QStringLiteral("Save"));
  };
  Edit();
  saveAs(QStringLiteral("kept.png"), false);
  form->Item(QStringLiteral("SaveAs1"))->trigger();
  // With the box cleared, kept.png is written into the picture's folder. The window stays on a.png
  // with its edit still unsaved.
  EXPECT_TRUE(QFileInfo::exists(folder + "/kept.png"));
  EXPECT_EQ(form->Session().CurrentPath(), first) << "the picture stays, with its changes";
  EXPECT_TRUE(form->Document().Modified());

  // With the box ticked, the saved copy becomes the shown picture, unmodified. The move away from
  // the edited a.png raises no prompt, since no script is left over.
  saveAs(QStringLiteral("shown.png"), true);
  form->Item(QStringLiteral("SaveAs1"))->trigger();
  form->FinishImageLoad();
  EXPECT_EQ(form->Session().CurrentPath(), folder + "/shown.png");
  EXPECT_FALSE(form->Document().Modified());
  EXPECT_EQ(DialogRunner::PendingScripts(), 0) << "no prompt on the way";
  // The edit went only into the two copies: a.png still matches a freshly drawn 400 × 320 pattern.
  EXPECT_EQ(OnDisk(), ImageFixtures::TestPattern(400, 320).convertToFormat(QImage::Format_RGB32))
      << "the original file is untouched";
}
