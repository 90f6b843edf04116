/*
 * Tests file moves and copies between the folder tabs of the main window. Each test starts with
 * two sandbox folders, first holding a.png and b.png and second holding z.png, and a window that
 * opened first/a.png and then the second folder, so the tab widget holds two folder views in that
 * order. Tests act through the views, the tab bar and scripted dialogs, then check both the files
 * on disk and each view's list. TearDown requires every queued dialog script to have been used and
 * clears the clipboard, so a copy does not carry into the next test.
 */
#include "app/MainUnit.h"

#include "DialogScript.h"
#include "Sandbox.h"
#include "folders/FileClipboard.h"
#include "folders/FolderDrag.h"
#include "folders/FolderViewUnit.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

class FileOperationsWindowTest : public testing::Test {
protected:
  void SetUp() override {
    first = MakeFolder("first");
    second = MakeFolder("second");
    MakeImage(first, "a.png", Qt::red);
    MakeImage(first, "b.png", Qt::green);
    MakeImage(second, "z.png", Qt::blue);
    // Opening the image also opens its folder, which together with the second OpenLocation gives
    // the two views the assertion below expects.
    form = std::make_unique<TMainIBForm>(QStringList{first + "/a.png"});
    form->CreateDialogs();
    form->resize(900, 650);
    form->show();
    form->StartUpTimerTimer();
    form->OpenLocation(second + "/", false, false);
    ASSERT_EQ(form->OpenFolderViews().size(), 2);
    firstView = dynamic_cast<TFolderViewForm *>(form->OpenFolderViews().at(0));
    secondView = dynamic_cast<TFolderViewForm *>(form->OpenFolderViews().at(1));
    ASSERT_NE(firstView, nullptr);
    ASSERT_NE(secondView, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(DialogRunner::PendingScripts(), 0);
    DialogRunner::ClearScripts();
    QGuiApplication::clipboard()->clear();
  }

  static QString MakeFolder(const QString &name) {
    const QString path = Sandbox::Current()->Work() + "/" + name;
    QDir().mkpath(path);
    return path;
  }
  static void MakeImage(const QString &folder, const QString &name, Qt::GlobalColor colour) {
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(folder + "/" + name, "PNG"));
  }
  static QStringList FilesIn(const QString &folder) {
    // Hidden files are listed too and names are sorted, so a leftover temporary file or a
    // different order fails the comparisons.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  QString first;
  QString second;
  std::unique_ptr<TMainIBForm> form;
  TFolderViewForm *firstView = nullptr;
  TFolderViewForm *secondView = nullptr;
};

} // namespace

TEST_F(FileOperationsWindowTest, AFileDraggedOntoAnotherFoldersTabMovesThere) {
  QTabWidget *tabs = form->ThumbPageControl();
  ASSERT_EQ(tabs->count(), 2);
  tabs->setCurrentIndex(0);
  firstView->SelectOnly("a.png");

  // The drag as it leaves the first view's list and crosses the tab row.
  std::unique_ptr<QMimeData> data(FolderDrag::MakeData(first, {"a.png"}));
  // Marking the first view's list as the source lets the tab bar tell which tab belongs to the
  // folder the files came from.
  FolderDrag::SetSource(data.get(), firstView->ImageView()->viewport());
  QTabBar *bar = tabs->tabBar();
  const QPoint onFirst = bar->tabRect(0).center();
  const QPoint onSecond = bar->tabRect(1).center();
  QDragEnterEvent enter(onFirst, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &enter);
  QDragMoveEvent overOwnTab(onFirst, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &overOwnTab);
  EXPECT_FALSE(overOwnTab.isAccepted()) << "its own folder's tab refuses the files";
  QDragMoveEvent overOther(onSecond, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &overOther);
  EXPECT_TRUE(overOther.isAccepted());
  EXPECT_EQ(tabs->currentIndex(), 1) << "hovering a tab brings its folder forward";
  QDropEvent drop(QPointF(onSecond), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // Lets queued events run before the files and the lists are checked.
  QCoreApplication::processEvents();

  EXPECT_EQ(FilesIn(first), QStringList{"b.png"});
  EXPECT_EQ(FilesIn(second), (QStringList{"a.png", "z.png"}));
  EXPECT_EQ(firstView->Model().Names(), QStringList{"b.png"});
  EXPECT_TRUE(secondView->Model().Contains("a.png"));
  // A move through a drag leaves the file clipboard empty, so the second view offers no paste
  // afterwards.
  EXPECT_EQ(form->Clipboard().Mode(), FileClipboard::Empty);
  EXPECT_FALSE(secondView->Action("PasteImage2")->isEnabled());
}

// Copies b.png from the first view and pastes it into the second; the copy must stay in the first
// folder, and the first view's paste item is expected to be off afterwards.
TEST_F(FileOperationsWindowTest, CopyAndPasteBetweenTabsThroughTheWindowsClipboard) {
  firstView->SelectOnly("b.png");
  firstView->CopySelected();
  EXPECT_TRUE(secondView->Action("PasteImage2")->isEnabled());
  EXPECT_EQ(secondView->Action("PasteImage2")->text(), "Paste Image [Ctrl+V]");
  secondView->PasteFiles();
  EXPECT_EQ(FilesIn(second), (QStringList{"b.png", "z.png"}));
  EXPECT_EQ(FilesIn(first), (QStringList{"a.png", "b.png"}));
  EXPECT_TRUE(secondView->Model().Contains("b.png"));
  EXPECT_FALSE(firstView->Action("PasteImage2")->isEnabled());
}

TEST_F(FileOperationsWindowTest, RenameFolderFromTheFileMenuReRootsTheView) {
  form->ThumbPageControl()->setCurrentIndex(0);
  ASSERT_EQ(form->CurrentFolderView(), firstView);
  // The script answers the rename dialog by typing the new name into its EdtNewFileName field,
  // then pressing OK.
  DialogScript::WithDialog(
      [](QDialog &dialog) {
        auto *edit = dialog.findChild<QLineEdit *>("EdtNewFileName");
        ASSERT_NE(edit, nullptr);
        edit->setText("renamed");
      },
      "OK");
  form->RenameFolder1Click();
  const QString renamed = Sandbox::Current()->Work() + "/renamed";
  EXPECT_TRUE(QFileInfo(renamed + "/a.png").isFile());
  EXPECT_EQ(firstView->FolderPath(), renamed);
  // Both the view's root and the path of the shown image follow the folder to its new name.
  EXPECT_EQ(form->CurrentImagePath(), renamed + "/a.png");
}
