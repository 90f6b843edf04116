/*
 * Tests FolderFileCommands through folder views opened by FileOpsHost. The checks cover the rename
 * dialog (how it keeps extensions and what it refuses), batch rename, renaming in place in the
 * list, moving files to the trash, removing downloads in web folders, moving files by dropping
 * thumbnails, and renaming or deleting whole folders. Dialogs are answered by DialogScript scripts
 * queued in the order the dialogs will appear. FaultGuard callbacks make chosen FileOperations
 * steps fail, throw, or race with another writer. Host fields such as current, abandonSave and
 * slideShow change how the host answers the views, and host.calls records what the views asked of
 * it.
 */
#include "FileOpsTestSupport.h"

#include "folders/FolderDrag.h"
#include "folders/FolderFileCommands.h"
#include "folders/RenameDlgUnit.h"
#include "platform/DirectoryListing.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include <stdexcept>
#include <utility>

using namespace FolderFixtures;
using namespace FileOpsFixtures;

namespace {

class FileCommandsTest : public FileOpsTestBase {
protected:
  void SetUp() override {
    FileOpsTestBase::SetUp();
    folder = MakeFolder(QStringLiteral("pictures"));
    other = MakeFolder(QStringLiteral("other"));
  }

  // Renaming the selected file to "b" ends with the name-taken message, and
  // the dialog shown again is cancelled.
  static void ExpectRenameToBRefusedAsTaken(TFolderViewForm &view) {
    // Three dialogs are scripted in order: the rename dialog with "b", the error, then the rename
    // dialog shown again, which is cancelled.
    TypeIntoRenameDialog("b");
    DialogScript::Seen error;
    DialogScript::ClickButton("OK", &error);
    DialogScript::ClickButton("Cancel");
    view.RenameSelected();
    EXPECT_NE(std::find(error.texts.begin(), error.texts.end(),
                        "A file by this name already exists. Please choose a different name."),
              error.texts.end());
  }

  // Answers the rename dialog with text and OK; seen records it.
  static void TypeIntoRenameDialog(const QString &text, DialogScript::Seen *seen = nullptr,
                                   QString *shownText = nullptr) {
    // The lambda copies the pointers, so the objects they point to must live until the dialog has
    // been shown.
    DialogScript::WithDialog(
        [=](QDialog &dialog) {
          auto &rename = static_cast<TRenameDlg &>(dialog);
          if (seen)
            *seen = DialogScript::Describe(dialog);
          if (shownText)
            *shownText = rename.EdtNewFileName()->text();
          rename.EdtNewFileName()->setText(text);
        },
        "OK");
  }

  // The files folder of the freedesktop trash under the generic data location.
  QString TrashFiles() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
  }

  FileOpsHost host;
  QString folder;
  QString other;
};

} // namespace

TEST_F(FileCommandsTest, RenameDialogKeepsTheExtensionAndRefusesWhatItMust) {
  struct Case {
    const char *typed;
    const char *expectedFile; // the file afterwards ("a.jpg" = not renamed)
    const char *error;        // the message shown, then the dialog again (cancelled)
  };
  const std::string longName(300, 'x');
  // A typed base name gets the old extension added, so "b.png" becomes b.png.jpg. A name that
  // already ends in .jpg in another case is kept as typed, so b.JPG stays b.JPG. "a" and an empty
  // entry leave the file as it is, with no error.
  const Case cases[] = {
      {"b", "b.jpg", nullptr},
      {"b.png", "b.png.jpg", nullptr},
      {"b.JPG", "b.JPG", nullptr},
      {"A.JPG", "a.jpg", nullptr},
      {"a", "a.jpg", nullptr},
      {"", "a.jpg", nullptr},
      {"taken", "a.jpg", "A file by this name already exists. Please choose a different name."},
      {"sub/b", "a.jpg", "Unable to rename file."},
      {"   ", "a.jpg", "Unable to rename file."},
      {longName.c_str(), "a.jpg", "Unable to rename file."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    WriteImage(folder, "a.jpg");
    const QByteArray takenBytes = "taken";
    WriteBytes(folder, "taken.jpg", takenBytes);
    // The views are reset so each case opens a fresh view with a.jpg selected.
    host.views.clear();
    host.open.clear();
    host.current = nullptr;
    TFolderViewForm *view = host.Open(folder + "/a.jpg");
    ASSERT_EQ(view->SelectedNames(), QStringList{"a.jpg"});

    DialogScript::Seen seen;
    QString shown;
    TypeIntoRenameDialog(QString::fromUtf8(c.typed), &seen, &shown);
    DialogScript::Seen error;
    QString shownAgain;
    // In error cases two more dialogs are scripted: the error message, then the rename dialog
    // shown again, which is cancelled.
    if (c.error) {
      DialogScript::ClickButton("OK", &error);
      DialogScript::WithDialog(
          [&](QDialog &dialog) { shownAgain = static_cast<TRenameDlg &>(dialog).EdtNewFileName()->text(); },
          "Cancel");
    }
    view->RenameSelected();

    EXPECT_EQ(seen.windowTitle, "Rename Image File");
    // The dialog offers the name without its extension and shows the file type.
    EXPECT_EQ(shown, "a");
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), "JPEG Bitmap"), seen.texts.end());
    EXPECT_TRUE(QFileInfo::exists(folder + "/" + c.expectedFile));
    EXPECT_EQ(view->Model().Contains(c.expectedFile), true);
    EXPECT_EQ(FilesIn(folder).size(), 2) << FilesIn(folder).join(",").toStdString();
    EXPECT_EQ(ReadBytesOf(folder + "/taken.jpg"), takenBytes) << "an existing file is never replaced";
    if (c.error) {
      EXPECT_EQ(error.windowTitle, "Error");
      EXPECT_NE(std::find(error.texts.begin(), error.texts.end(), c.error), error.texts.end());
      EXPECT_EQ(shownAgain, QString::fromUtf8(c.typed)) << "the dialog comes back with what was typed";
    }
  }
}

TEST_F(FileCommandsTest, SeveralSelectedStartTheBatchRenameOnlyInTheCurrentView) {
  WriteImage(folder, "a.png");
  WriteImage(folder, "b.png");
  TFolderViewForm *view = host.Open(folder);
  view->SelectAll();
  ASSERT_EQ(view->SelectedCount(), 2);
  view->RenameSelected();
  // Several selected files make the host start the batch rename. With no current view (below),
  // nothing is started.
  EXPECT_EQ(host.calls.count("BatchRename"), 1);
  host.current = nullptr;
  view->RenameSelected();
  EXPECT_EQ(host.calls.count("BatchRename"), 1);
}

TEST_F(FileCommandsTest, RenamingTheShownImageStopsWhenItsChangesAreKept) {
  WriteImage(folder, "a.png");
  TFolderViewForm *view = host.Open(folder + "/a.png");
  ASSERT_EQ(host.imageName, "a.png");
  // With abandonSave set, the host answers the keep-changes check so that the rename stops before
  // any dialog appears.
  host.abandonSave = true;
  view->RenameSelected(); // no dialog may come
  EXPECT_TRUE(QFileInfo::exists(folder + "/a.png"));
}

TEST_F(FileCommandsTest, InPlaceRenameInTheListKeepsTheExtension) {
  WriteImage(folder, "a.png");
  WriteImage(folder, "c.png");
  TFolderViewForm *view = host.Open(folder + "/a.png");
  FolderFileCommands &commands = view->FileCommands();

  DialogScript::Seen error;
  DialogScript::ClickButton("OK", &error);
  // In-place edits must keep the extension, so changing .png to .jpg is refused with a message.
  EXPECT_FALSE(commands.ImageViewEdited("a.png", "b.jpg"));
  EXPECT_EQ(error.windowTitle, "Error");
  EXPECT_NE(std::find(error.texts.begin(), error.texts.end(),
                      "The file extension must match previous file extension."),
            error.texts.end());
  EXPECT_TRUE(view->Model().Contains("a.png"));

  // Taken names are never replaced.
  DialogScript::ClickButton("OK", &error);
  // c.png already exists, so the rename is refused and both files stay.
  EXPECT_FALSE(commands.ImageViewEdited("a.png", "c.png"));
  EXPECT_NE(std::find(error.texts.begin(), error.texts.end(), "Unable to rename file."), error.texts.end());
  EXPECT_EQ(FilesIn(folder), (QStringList{"a.png", "c.png"}));

  // F2 opens the editor on the current row; Enter renames.
  QTreeView *list = view->ImageView();
  list->setFocus();
  QTest::keyClick(list, Qt::Key_F2);
  QLineEdit *editor = commands.InPlaceEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "a.png");
  EXPECT_EQ(editor->selectedText(), "a") << "the name without its extension is selected";
  // Only the extension's case changes here, and that is accepted.
  editor->setText("b.PNG");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(FilesIn(folder), (QStringList{"b.PNG", "c.png"}));
  EXPECT_TRUE(view->Model().Contains("b.PNG"));
  EXPECT_EQ(view->SelectedNames(), QStringList{"b.PNG"});
  EXPECT_EQ(host.imageName, "b.PNG") << "the main window follows the shown image";

  // A click on the only selected row edits it once no double click came.
  view->SetListStyle(TFolderViewForm::ListStyle::Details);
  // Clicks go to the centre of the current row in the details layout.
  const QPoint row = list->visualRect(list->currentIndex()).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
  // A single click on the only selected row starts the slow-click timer. A double click stops it,
  // and a Ctrl-click does not start it.
  EXPECT_TRUE(commands.SlowClickTimer()->isActive());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
  EXPECT_FALSE(commands.SlowClickTimer()->isActive()) << "a double click opens, it does not rename";
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row);
  EXPECT_FALSE(commands.SlowClickTimer()->isActive());
}

TEST_F(FileCommandsTest, DeletingLocalFilesTrashesThemInOneGoAndTheListFollows) {
  for (const char *name : {"a.png", "b.png", "c.png", "d.png"})
    WriteImage(folder, name);
  TFolderViewForm *view = host.Open(folder + "/a.png");
  view->AddToSelection("b.png");
  view->AddToSelection("c.png");
  DialogScript::Seen question;
  // Answering No keeps all four files and the three-file selection.
  DialogScript::ClickButton("No", &question);
  view->DeleteSelected();
  EXPECT_NE(std::find(question.texts.begin(), question.texts.end(),
                      "Are you sure you want to move these 3 files to the trash?"),
            question.texts.end());
  EXPECT_EQ(FilesIn(folder).size(), 4);
  EXPECT_EQ(view->SelectedCount(), 3);

  DialogScript::ClickButton("Yes");
  // One question for the three files, then all three go to the trash together.
  view->DeleteSelected(); // asked once for the three
  EXPECT_EQ(FilesIn(folder), QStringList{"d.png"});
  EXPECT_EQ(view->Model().Names(), QStringList{"d.png"});
  EXPECT_EQ(FilesIn(TrashFiles()), (QStringList{"a.png", "b.png", "c.png"}));
}

TEST_F(FileCommandsTest, DeletingTheShownPictureShowsTheNextAndTheNextDeleteTakesThatOne) {
  for (const char *name : {"a.png", "b.png", "c.png"})
    WriteImage(folder, name);
  TFolderViewForm *view = host.Open(folder + "/a.png");
  ASSERT_EQ(host.imageName, "a.png");
  const struct {
    const char *asked;
    const char *shownAfter; // "" = the view is cleared
  } steps[] = {{"a.png", "b.png"}, {"b.png", "c.png"}, {"c.png", ""}};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.asked);
    DialogScript::Seen question;
    DialogScript::ClickButton("Yes", &question);
    view->DeleteSelected();
    // The question names the picture on screen, and that is what goes.
    EXPECT_NE(std::find(question.texts.begin(), question.texts.end(),
                        QStringLiteral("Are you sure you want to move '%1' to the trash?").arg(step.asked)),
              question.texts.end());
    EXPECT_TRUE(FilesIn(TrashFiles()).contains(step.asked));
    EXPECT_EQ(host.imageName, step.shownAfter);
    // An empty shownAfter means the host's image path is empty too.
    EXPECT_EQ(host.imagePath, *step.shownAfter ? JoinPath(folder, step.shownAfter) : QString());
    EXPECT_EQ(view->SelectedNames(), *step.shownAfter ? QStringList{step.shownAfter} : QStringList());
  }
}

TEST_F(FileCommandsTest, ATrashThatCannotTakeTheFilesLeavesThemAndSaysWhy) {
  struct Case {
    const char *what;
    bool throws;
    const char *message;
  };
  const Case cases[] = {
      // The trash lies on another file system.
      {"refused", false, "\u201ca.png\u201d cannot be moved to the trash"},
      {"an exception on the way", true, "the trash went away"},
  };
  WriteImage(folder, "a.png");
  WriteImage(folder, "b.png");
  TFolderViewForm *view = host.Open(folder + "/a.png");
  const QMap<QString, QByteArray> before = Checksums(folder);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const bool throws = c.throws;
    FaultGuard fault([throws](FileOperations::Step step, const QString &, qint64) -> int {
      if (step != FileOperations::Step::Trash)
        return 0;
      if (throws)
        throw std::runtime_error("the trash went away");
      return EXDEV;
    });
    DialogScript::ClickButton("Yes");
    DialogScript::Seen error;
    DialogScript::ClickButton("OK", &error);
    view->DeleteSelected();
    EXPECT_EQ(error.windowTitle, "Error");
    ASSERT_FALSE(error.texts.empty());
    EXPECT_TRUE(error.texts.front().contains(c.message)) << error.texts.front().toStdString();
    // Either way the files and the list are unchanged and the view is no longer suspended.
    EXPECT_EQ(Checksums(folder), before);
    EXPECT_EQ(view->Model().Names(), (QStringList{"a.png", "b.png"}));
    EXPECT_FALSE(view->IsSuspended()) << "the view watches its folder again";
  }
}

TEST_F(FileCommandsTest, DeletingInAWebFolderAsksWithTheNameOrTheCount) {
  TFolderViewForm *view = host.Open("http://127.0.0.1:9/gallery/");
  ASSERT_TRUE(view->IsWebFolder());
  // A web view lists files from a local download folder.
  const QString downloads = view->FolderPath();
  for (const char *name : {"a.png", "b.png", "c.png"}) {
    WriteImage(downloads, name);
    // As the downloader lists what it fetched.
    view->Sync().AddItem(*StatDirectoryEntry(downloads, name), "http://127.0.0.1:9/gallery/" + QString(name));
  }
  ASSERT_EQ(view->ImageCount(), 3) << downloads.toStdString() << " "
                                   << FilesIn(downloads).join(",").toStdString();
  view->SelectOnly("b.png");
  ASSERT_EQ(view->SelectedNames(), QStringList{"b.png"});
  DialogScript::Seen question;
  DialogScript::ClickButton("No", &question);
  view->DeleteSelected();
  // One selected file is named in the question, several are counted.
  EXPECT_NE(std::find(question.texts.begin(), question.texts.end(),
                      "Are you sure you want to permanently remove 'b.png' from your Computer?"),
            question.texts.end());
  EXPECT_EQ(FilesIn(downloads).size(), 3);

  view->SelectAll();
  host.calls.clear();
  DialogScript::ClickButton("Yes", &question);
  view->DeleteSelected();
  EXPECT_NE(std::find(question.texts.begin(), question.texts.end(),
                      "Are you sure you want to permanently remove these 3 files from your Computer?"),
            question.texts.end());
  EXPECT_TRUE(FilesIn(downloads).isEmpty());
  EXPECT_EQ(view->ImageCount(), 0);
  // Progress runs from 3/3 down to 0/3 while the removal goes on.
  EXPECT_TRUE(FilesIn(TrashFiles()).isEmpty()) << "downloads are removed, not trashed";
  ASSERT_FALSE(host.calls.filter("Progress").isEmpty());
  EXPECT_EQ(host.calls.filter("Progress").first(), "Progress 3/3");
  EXPECT_EQ(host.calls.filter("Progress").last(), "Progress 0/3");
}

namespace {

// Sends a drag's enter, move and drop to target as the window system would.
bool DropOn(QWidget *target, QMimeData *data) {
  const QPoint at(5, 5);
  // The enter event offers move or copy. If the target rejects it, no drop is sent.
  QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted())
    return false;
  QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  // Only a drop accepted as a move counts as a success.
  const bool accepted = drop.isAccepted() && drop.dropAction() == Qt::MoveAction;
  // The move runs once the drag is over.
  QCoreApplication::processEvents();
  return accepted;
}

} // namespace

TEST_F(FileCommandsTest, DroppingThumbnailsOfAnotherFolderMovesThem) {
  WriteImage(folder, "a.png");
  WriteImage(folder, "b.png");
  WriteImage(other, "z.png");
  TFolderViewForm *source = host.Open(folder + "/a.png");
  TFolderViewForm *target = host.Open(other);
  TFolderViewForm *sameFolder = host.Open(folder);
  TFolderViewForm *web = host.Open("http://127.0.0.1:9/gallery/");

  // The drag data comes from the source folder and names, and SetSource marks which viewport it
  // came from.
  std::unique_ptr<QMimeData> data(FolderDrag::MakeData(folder, {"a.png"}));
  FolderDrag::SetSource(data.get(), source->ImageView()->viewport());
  EXPECT_TRUE(data->hasUrls());
  EXPECT_FALSE(DropOn(sameFolder->ImageView()->viewport(), data.get())) << "same folder";
  EXPECT_FALSE(DropOn(web->ImageView()->viewport(), data.get())) << "web folders take no files";
  EXPECT_FALSE(DropOn(source->ImageView()->viewport(), data.get())) << "onto itself";
  std::unique_ptr<QMimeData> foreign(new QMimeData);
  foreign->setUrls({QUrl::fromLocalFile(folder + "/a.png")});
  // A plain URL list from outside any view is refused.
  EXPECT_FALSE(DropOn(target->ImageView()->viewport(), foreign.get())) << "only thumbnails of a view";
  // A name that leads out of the dragged folder moves nothing.
  const QString third = MakeFolder("third");
  WriteImage(third, "t.png");
  // A name containing "../" is refused as a whole, so not even b.png moves.
  std::unique_ptr<QMimeData> escaping(FolderDrag::MakeData(folder, {"b.png", "../third/t.png"}));
  FolderDrag::SetSource(escaping.get(), source->ImageView()->viewport());
  EXPECT_FALSE(DropOn(target->ImageView()->viewport(), escaping.get())) << "not a plain name";
  EXPECT_EQ(FilesIn(third), QStringList{"t.png"});
  EXPECT_EQ(FilesIn(folder), (QStringList{"a.png", "b.png"}));

  // The real move updates every view of the source folder and fills the target view. It goes
  // through the clipboard and leaves it empty.
  EXPECT_TRUE(DropOn(target->ImageView()->viewport(), data.get()));
  EXPECT_EQ(FilesIn(folder), QStringList{"b.png"});
  EXPECT_EQ(FilesIn(other), (QStringList{"a.png", "z.png"}));
  EXPECT_EQ(source->Model().Names(), QStringList{"b.png"});
  EXPECT_EQ(sameFolder->Model().Names(), QStringList{"b.png"});
  EXPECT_TRUE(target->Model().Contains("a.png"));
  EXPECT_EQ(host.clipboard.Mode(), FileClipboard::Empty) << "the move used the clipboard once";
}

TEST_F(FileCommandsTest, RenamingAFolderReRootsEveryViewOfItKeepingSelections) {
  WriteImage(folder, "a.png");
  WriteImage(folder, "b.png");
  MakeFolder("taken");
  TFolderViewForm *first = host.Open(folder + "/b.png");
  TFolderViewForm *second = host.Open(folder + "/a.png");
  host.LoadImageIntoView(first, "b.png");

  // An error raised on the way is shown like any other, and the dialog
  // comes back with what was typed.
  bool raise = true;
  // Only the first Rename step throws. std::exchange clears the flag as it reads it.
  FaultGuard fault([&raise](FileOperations::Step step, const QString &, qint64) -> int {
    if (step == FileOperations::Step::Rename && std::exchange(raise, false))
      throw std::runtime_error("the disk went away");
    return 0;
  });
  DialogScript::Seen seen;
  QString shown;
  // Scripts run in order. "elsewhere" raises the error; the dialog comes back and gets "taken";
  // the name-taken error follows; the dialog comes back a third time and gets "renamed".
  TypeIntoRenameDialog("elsewhere", &seen, &shown);
  DialogScript::Seen raised;
  DialogScript::ClickButton("OK", &raised);
  QString shownAfterRaise;
  TypeIntoRenameDialog("taken", nullptr, &shownAfterRaise);
  DialogScript::Seen error;
  DialogScript::ClickButton("OK", &error);
  QString shownAgain;
  DialogScript::WithDialog(
      [&](QDialog &dialog) {
        auto &rename = static_cast<TRenameDlg &>(dialog);
        shownAgain = rename.EdtNewFileName()->text();
        rename.EdtNewFileName()->setText("renamed");
      },
      "OK");
  first->RenameFolder();

  EXPECT_EQ(seen.windowTitle, "Rename Folder");
  EXPECT_EQ(shown, "pictures");
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), "New Folder Name:"), seen.texts.end());
  // The folder dialog shows no file type line.
  EXPECT_EQ(std::find(seen.texts.begin(), seen.texts.end(), "File Type:"), seen.texts.end());
  EXPECT_EQ(error.windowTitle, "Error");
  EXPECT_EQ(shownAgain, "taken");
  EXPECT_EQ(raised.windowTitle, "Error");
  EXPECT_NE(std::find(raised.texts.begin(), raised.texts.end(), "the disk went away"), raised.texts.end());
  EXPECT_EQ(shownAfterRaise, "elsewhere");
  // The failed first attempt created nothing.
  EXPECT_FALSE(QFileInfo::exists(Sandbox::Current()->Work() + "/elsewhere"));

  const QString renamed = Sandbox::Current()->Work() + "/renamed";
  EXPECT_TRUE(QFileInfo(renamed).isDir());
  EXPECT_FALSE(QFileInfo::exists(folder));
  // Both views of the folder are re-rooted at the new path, keeping their selections.
  for (TFolderViewForm *view : {first, second}) {
    EXPECT_EQ(view->FolderPath(), renamed);
    EXPECT_EQ(view->Model().Item(0).FileName, renamed + "/a.png");
  }
  EXPECT_EQ(first->SelectedNames(), QStringList{"b.png"});
  EXPECT_EQ(second->SelectedNames(), QStringList{"a.png"});
  EXPECT_TRUE(host.imagePath.startsWith(renamed + "/"))
      << "the shown image follows: " << host.imagePath.toStdString();
}

TEST_F(FileCommandsTest, FolderCommandsLeaveRootsWebFoldersAndSlideShowsAlone) {
  TFolderViewForm *root = host.Open("/");
  root->RenameFolder();
  root->DeleteFolder();
  TFolderViewForm *web = host.Open("http://127.0.0.1:9/gallery/");
  web->RenameFolder();
  web->DeleteFolder();
  WriteImage(folder, "a.png");
  TFolderViewForm *view = host.Open(folder);
  host.slideShow = true;
  view->RenameFolder();
  view->DeleteFolder();
  EXPECT_TRUE(QFileInfo(folder + "/a.png").exists());
  // The root, web and slide-show views all stay open.
  EXPECT_EQ(host.open.size(), 3);
  // Everything refused: no dialog was shown (TearDown checks).
}

TEST_F(FileCommandsTest, DeletingAFolderTrashesItAndClosesItsView) {
  WriteImage(folder, "a.png");
  WriteBytes(folder, "notes.txt", "kept with the folder");
  TFolderViewForm *view = host.Open(folder);
  DialogScript::Seen question;
  // No keeps the folder and its view.
  DialogScript::ClickButton("No", &question);
  view->DeleteFolder();
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(host.open.size(), 1);

  DialogScript::ClickButton("Yes");
  view->DeleteFolder();
  EXPECT_FALSE(QFileInfo::exists(folder));
  // The folder goes to the trash whole, non-picture files included, and its view closes.
  EXPECT_TRUE(QFileInfo(TrashFiles() + "/pictures/notes.txt").isFile());
  EXPECT_TRUE(host.open.isEmpty()) << "the view closed";
}

TEST_F(FileCommandsTest, ANameTakenWhileRenamingIsNeverReplaced) {
  WriteImage(folder, "a.jpg");
  TFolderViewForm *view = host.Open(folder + "/a.jpg");
  // Another program writes b.jpg after our check, just before the rename.
  FaultGuard fault([this](FileOperations::Step step, const QString &, qint64) {
    if (step == FileOperations::Step::Rename && !QFileInfo::exists(folder + "/b.jpg"))
      WriteBytes(folder, "b.jpg", "theirs");
    return 0;
  });
  ExpectRenameToBRefusedAsTaken(*view);
  // Their file keeps its content and a.jpg keeps its name.
  EXPECT_EQ(ReadBytesOf(folder + "/b.jpg"), "theirs");
  EXPECT_TRUE(QFileInfo::exists(folder + "/a.jpg"));
  EXPECT_TRUE(view->Model().Contains("a.jpg"));
}

TEST_F(FileCommandsTest, ALinkWhoseTargetIsGoneStillTakesItsName) {
  WriteImage(folder, "a.jpg");
  // b.jpg is a link to a file that does not exist. QFileInfo::exists follows links and reports
  // false for it, yet the name must still count as taken.
  ASSERT_TRUE(QFile::link(folder + "/nowhere.jpg", folder + "/b.jpg"));
  TFolderViewForm *view = host.Open(folder + "/a.jpg");
  ExpectRenameToBRefusedAsTaken(*view);
  EXPECT_TRUE(QFileInfo(folder + "/b.jpg").isSymLink());
  EXPECT_TRUE(QFileInfo::exists(folder + "/a.jpg"));
}
