/*
 * Drives a real TFolderViewForm against folders in a sandbox and checks what it shows, selects and
 * asks of its host. Each test writes files with the FolderFixtures helpers, opens a view through
 * the fixture, then acts on it through keys, clicks, direct calls or changes made on disk.
 * TestHost logs every host request in calls, and the tests assert on that log and on the view's
 * model, captions and status texts. Disk changes reach the view through DirectoryWatcher, so those
 * tests poll with a bounded wait. Dialogs the view raises are answered by DialogScript answers
 * queued before the action that shows them.
 */
#include "folders/FolderViewUnit.h"

#include "DialogScript.h"
#include "FolderTestSupport.h"
#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "dialogs/HelpDlgUnit.h"
#include "dialogs/NotificationDlgUnit.h"
#include "folders/FolderViewHost.h"
#include "platform/DirectoryWatcher.h"
#include "platform/FileOperations.h"
#include "platform/RegistryStore.h"

#include "imaging/ExifThumbnail.h"

#include <QAction>
#include <QBuffer>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <exiv2/exiv2.hpp>

#include <memory>

using namespace FolderFixtures;

namespace {

// Upper bound for every poll in this file; watcher events and child processes arrive
// asynchronously, so a test waits up to five seconds before it fails.
constexpr int kWaitMs = 5000;

// Returns the non-empty lines of a UTF-8 file, or an empty list if it cannot be opened, so a log a
// child process has not created yet counts as zero lines.
QStringList ReadLines(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The main window as a folder view sees it, recording what it is asked.
class TestHost : public RecordingHost {
public:
  // Calls the base first so its recorded state, such as imageName and imagePath, stays current,
  // then logs the request for tests that check which requests came and in what order.
  void LoadImageIntoView(FolderView *view, const QString &name) override {
    RecordingHost::LoadImageIntoView(view, name);
    calls << "Load " + name;
  }
  void ClearImageView() override {
    RecordingHost::ClearImageView();
    calls << "Clear";
  }
  // Only logs; nothing is saved. The deleted-folder test uses this entry to check that its "Save
  // Image" answer reached the host.
  void SaveImageAs() override { calls << "SaveImageAs"; }
  // "Remove" is the entry the close tests poll for and check.
  void RemoveFolderView(FolderView *view) override {
    calls << "Remove";
    RecordingHost::RemoveFolderView(view);
  }
  // Undocking only turns the widget into a top-level window, which is how the close-prompt tests
  // make a view floating.
  void UndockFolderView(FolderView *view) override { view->Widget()->setWindowFlags(Qt::Window); }
  void DockFolderView(FolderView *view) override { view->Widget()->setWindowFlags(Qt::Widget); }
};

// Each test gets a fresh host and a fresh "pictures" folder; views opened through Open all report
// to the same host.
class FolderViewTest : public testing::Test {
protected:
  void SetUp() override {
    // Fixes the locale so captions, dimensions and FormatFileSize output match the English strings
    // in the expectations.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Short bursts keep the tests quick; the order of events is the same.
    DirectoryWatcher::SetDelays(20, 100);
    // The folder name becomes the view's ShortCaption, which the first test checks as "pictures".
    folder = MakeFolder(QStringLiteral("pictures"));
  }
  // Puts the watcher delays back to 150 and 500 so code run after this fixture does not keep the
  // shortened bursts.
  void TearDown() override { DirectoryWatcher::SetDelays(150, 500); }

  // host.current is set before OpenFolder so requests made while opening, such as loading the
  // selected image or clearing the view, come from the current view. The resize gives the list a
  // real page size, and the caller owns the returned view.
  std::unique_ptr<TFolderViewForm> Open(const QString &location) {
    auto view = std::make_unique<TFolderViewForm>(host);
    host.current = view.get();
    view->OpenFolder(location);
    view->resize(400, 300);
    view->show();
    return view;
  }

  // Polls ImageCount until it equals count, returning false after kWaitMs; callers ASSERT on it
  // because later steps depend on the watcher having caught up.
  bool WaitForCount(TFolderViewForm &view, int count) {
    return QTest::qWaitFor([&] { return view.ImageCount() == count; }, kWaitMs);
  }

  QStringList NamesOf(const TFolderViewForm &view) const { return view.Model().Names(); }

  // Shared by every view opened in a test; tests read its calls, imageName, imagePath, status and
  // current, and set modified and current.
  TestHost host;
  QString folder;
};

} // namespace

TEST_F(FolderViewTest, OpeningAFileSelectsItAndShowsIt) {
  WriteImage(folder, "b.png");
  WriteImage(folder, "a.png");
  // Opening a file path lists the whole folder but selects and loads only that file.
  auto view = Open(folder + "/b.png");
  EXPECT_EQ(view->ImageCount(), 2);
  EXPECT_EQ(view->SelectedNames(), QStringList{"b.png"});
  EXPECT_EQ(host.imageName, "b.png");
  EXPECT_EQ(view->ShortCaption(), "pictures");
  // A view without a main window around it is a floating window.
  EXPECT_EQ(view->windowTitle(), QDir::toNativeSeparators(folder));
  EXPECT_EQ(view->StatusText(1),
            "Type: Portable Network Graphics (" + FormatFileSize(QFileInfo(folder + "/b.png").size()) + ")");
  EXPECT_EQ(view->ItemSourceByName("a.png"), folder + "/a.png");
  // A name that is not listed still yields folder plus name, so the source path is built rather
  // than looked up.
  EXPECT_EQ(view->ItemSourceByName("zz.png"), folder + "/zz.png");
  EXPECT_EQ(view->DisplayNameByName("a.png"), "a.png");
}

TEST_F(FolderViewTest, AnEmptyFolderSaysSoAndClearsTheImage) {
  auto view = Open(folder);
  // With no files the total shows FormatFileSize(0), and the host is asked to clear the image.
  EXPECT_EQ(view->StatusText(0), "0 Images File(s) (" + FormatFileSize(0) + ")");
  EXPECT_EQ(view->StatusText(1), "0 Images File(s) Selected");
  EXPECT_TRUE(host.calls.contains("Clear"));
}

TEST_F(FolderViewTest, CaptionsFollowTheSelection) {
  for (const char *name : {"1.png", "2.png", "3.png"})
    WriteImage(folder, name);
  auto view = Open(folder + "/1.png");
  // Captions end with their shortcut in brackets, and "Image" becomes "Images" once more than one
  // item is selected.
  EXPECT_EQ(view->Action("DeleteImage2")->text(), "Delete Image [Del]");
  EXPECT_EQ(view->Action("CopyImage2")->text(), "Copy Image [Ctrl+C]");
  EXPECT_EQ(view->Action("RenameImage2")->text(), "Rename Image [Ctrl+Enter]");
  view->AddToSelection("2.png");
  EXPECT_EQ(view->Action("DeleteImage2")->text(), "Delete Images [Del]");
  EXPECT_EQ(view->Action("EmailImage2")->text(), "Email Images [Ctrl+E]");
  EXPECT_EQ(view->Action("CutImage2")->text(), "Cut Images [Ctrl+X]");
  EXPECT_EQ(view->StatusText(1), "2 Images File(s) Selected");
  // The web-address sort is meant only for web folders, so it stays hidden for a local one.
  EXPECT_FALSE(view->Action("SortByWebAddress")->isVisible()) << "local folders sort by no web address";
}

TEST_F(FolderViewTest, NavigationWrapsAndPagesStopAtTheEnds) {
  for (const char *name : {"1.png", "2.png", "3.png", "4.png"})
    WriteImage(folder, name);
  // Starts on the last of four items: next wraps round to 1.png and previous wraps back to 4.png.
  auto view = Open(folder + "/4.png");
  view->SelectNext();
  EXPECT_EQ(view->SelectedNames(), QStringList{"1.png"});
  EXPECT_EQ(host.imageName, "1.png");
  view->SelectPrevious();
  EXPECT_EQ(view->SelectedNames(), QStringList{"4.png"});
  // A list squeezed to nothing still pages by one.
  view->ImageView()->resize(0, 0);
  view->SelectPageForward();
  EXPECT_EQ(view->SelectedNames(), QStringList{"4.png"});
  view->SelectPageBack();
  EXPECT_EQ(view->SelectedNames(), QStringList{"3.png"});
  view->SelectFirst();
  view->SelectPageBack();
  EXPECT_EQ(view->SelectedNames(), QStringList{"1.png"});
}

TEST_F(FolderViewTest, KeysActOnlyWithExactlyTheirModifiers) {
  for (const char *name : {"1.png", "2.png", "3.png"})
    WriteImage(folder, name);
  auto view = Open(folder + "/1.png");
  // Ctrl+Alt+A leaves the one selected item alone, while Ctrl+A alone selects all three.
  QTest::keyClick(view->ImageView(), Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(view->SelectedCount(), 1);
  QTest::keyClick(view->ImageView(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->SelectedCount(), 3);

  WriteImage(folder, "0.png");
  view->Sync().SuspendWatching(); // only the reload may see the new file
  view->Sync().ResumeWatching();
  // Shift+F5 reloads: 0.png sorts in first and the three selected items stay selected.
  QTest::keyClick(view->ImageView(), Qt::Key_F5, Qt::ShiftModifier);
  EXPECT_EQ(NamesOf(*view), (QStringList{"0.png", "1.png", "2.png", "3.png"}));
  EXPECT_EQ(view->SelectedCount(), 3) << "a reload keeps the selection";
}

TEST_F(FolderViewTest, ClickingTheListSelectsInRowOrder) {
  for (const char *name : {"1.png", "2.png", "3.png"})
    WriteImage(folder, name);
  auto view = Open(folder + "/2.png");
  QTreeView *list = view->ImageView();
  // Ctrl-clicking the third row adds 3.png to 2.png, and SelectedNames reports them in row order.
  // A plain click on row 0 then replaces the selection and loads 1.png.
  const QRect third = list->visualRect(view->Model().index(2, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, third.center());
  EXPECT_EQ(view->SelectedNames(), (QStringList{"2.png", "3.png"}));
  const QRect first = list->visualRect(view->Model().index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
  EXPECT_EQ(view->SelectedNames(), QStringList{"1.png"});
  EXPECT_EQ(host.imageName, "1.png");
}

TEST_F(FolderViewTest, FollowsChangesMadeByOthers) {
  WriteImage(folder, "a.png");
  WriteImage(folder, "b.png");
  const QString elsewhere = MakeFolder(QStringLiteral("elsewhere"));
  WriteImage(elsewhere, "in.png");
  auto view = Open(folder + "/a.png");

  // Each step waits on the count before the next change, so every event is seen on its own.
  WriteImage(folder, "c.png");
  ASSERT_TRUE(WaitForCount(*view, 3));
  ASSERT_TRUE(QFile::remove(folder + "/b.png"));
  ASSERT_TRUE(WaitForCount(*view, 2));

  // Renamed in place: same item, still selected.
  ASSERT_TRUE(QFile::rename(folder + "/a.png", folder + "/renamed.png"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->IndexOfName("renamed.png") >= 0; }, kWaitMs));
  EXPECT_EQ(view->SelectedNames(), QStringList{"renamed.png"});
  EXPECT_EQ(host.imageName, "renamed.png");

  // Renamed onto a listed name: that item is replaced, not doubled.
  ASSERT_TRUE(::rename(QFile::encodeName(folder + "/renamed.png").constData(),
                       QFile::encodeName(folder + "/c.png").constData()) == 0);
  ASSERT_TRUE(WaitForCount(*view, 1));
  EXPECT_EQ(NamesOf(*view), QStringList{"c.png"});
  // The total is the surviving c.png alone, so the replaced entry's bytes are not counted twice.
  EXPECT_EQ(view->TotalBytes(), QFileInfo(folder + "/c.png").size());

  // Moved in and out.
  ASSERT_TRUE(QFile::rename(elsewhere + "/in.png", folder + "/in.png"));
  ASSERT_TRUE(WaitForCount(*view, 2));
  ASSERT_TRUE(QFile::rename(folder + "/in.png", elsewhere + "/in.png"));
  ASSERT_TRUE(WaitForCount(*view, 1));

  // Renamed to a type that is not shown: gone from the list at once.
  ASSERT_TRUE(QFile::rename(folder + "/c.png", folder + "/c.txt"));
  ASSERT_TRUE(WaitForCount(*view, 0));
  EXPECT_EQ(view->TotalBytes(), 0);

  // A burst of a thousand files.
  for (int i = 0; i < 1000; ++i)
    WriteBytes(folder, QStringLiteral("burst%1.jpg").arg(i), "x");
  ASSERT_TRUE(WaitForCount(*view, 1000));
  // Each burst file holds the one byte "x", so 1000 files total 1000 bytes.
  EXPECT_EQ(view->TotalBytes(), 1000);
}

// The selected file of a view in the background leaves (moved away by a
// paste or a drop into the current view): the main view is not cleared and
// the background view does not make itself current.
TEST_F(FolderViewTest, ASelectedFileLeavingABackgroundViewLeavesTheMainViewAlone) {
  WriteImage(folder, "a.png");
  WriteImage(folder, "b.png");
  auto view = Open(folder + "/a.png");
  // The second view becomes current, which leaves the first one in the background.
  TFolderViewForm other(host);
  host.current = &other;
  host.calls.clear();

  // The watcher is paused around the removal, so only the ResyncMode call below picks it up.
  view->SuspendWatching();
  ASSERT_TRUE(QFile::remove(folder + "/a.png"));
  view->ResumeWatching();
  view->ResyncMode(7);

  EXPECT_EQ(NamesOf(*view), QStringList{"b.png"});
  EXPECT_EQ(host.current, &other);
  EXPECT_FALSE(host.calls.contains("Clear")) << host.calls.join(", ").toStdString();
}

TEST_F(FolderViewTest, ARenamedFolderReRootsTheView) {
  WriteImage(folder, "a.png");
  auto view = Open(folder + "/a.png");
  const QString renamed = Sandbox::Current()->Work() + "/holiday";
  ASSERT_TRUE(QFile::rename(folder, renamed));
  // FolderPath follows the folder to its new name, and the later write into the renamed folder
  // shows the watcher now follows the new path.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->FolderPath() == renamed; }, kWaitMs));
  EXPECT_EQ(view->ShortCaption(), "holiday");
  EXPECT_EQ(view->ItemSourceByName("a.png"), renamed + "/a.png");
  EXPECT_EQ(host.imagePath, renamed + "/a.png");
  WriteImage(renamed, "b.png");
  ASSERT_TRUE(WaitForCount(*view, 2));
}

TEST_F(FolderViewTest, ADeletedFolderIsReportedAndClosesTheView) {
  WriteImage(folder, "a.png");
  auto view = Open(folder + "/a.png");
  // An unsaved image makes closing the view offer to save; the queued answer "Save Image" is
  // clicked, and every text shown is collected in seen.
  host.modified = true;
  DialogScript::Seen seen;
  DialogScript::ClickButton("Save Image", &seen);
  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.calls.contains("Remove"); }, kWaitMs));
  EXPECT_TRUE(std::find(seen.texts.begin(), seen.texts.end(),
                        "The Image Folder you have open has been deleted.") != seen.texts.end());
  EXPECT_TRUE(std::find(seen.texts.begin(), seen.texts.end(), "Close Folder") != seen.texts.end());
  EXPECT_TRUE(host.calls.contains("SaveImageAs"));
  // After the folder is removed, the view reports it, asks the host to save and remove, and hides
  // itself.
  EXPECT_FALSE(view->isVisible());
}

TEST_F(FolderViewTest, OnlyAFloatingWindowsCloseBoxAsks) {
  WriteImage(folder, "a.png");
  auto view = Open(folder);
  // Undocking turns the view into a top-level window; show is called again so it appears as one.
  host.UndockFolderView(view.get());
  view->show();
  ASSERT_TRUE(view->IsFloating());
  DialogScript::Seen seen;
  DialogScript::ClickButton("No", &seen);
  // Answering "No" to the prompt cancels the close, so the host is not asked to remove the view.
  EXPECT_FALSE(view->close());
  EXPECT_EQ(seen.windowTitle, "Close Folder?");
  EXPECT_FALSE(host.calls.contains("Remove"));

  // "Close Folder" never asks.
  view->CloseWithoutPrompt();
  // No queued answer is left over and the host is asked to remove the view.
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);
  EXPECT_TRUE(host.calls.contains("Remove"));
}

TEST_F(FolderViewTest, ASilencedPromptClosesAtOnce) {
  // With the stored setting off, a floating view closes without a prompt, and no answer is queued
  // for one.
  WriteRegBool("ShowCloseFolderPrompt", false);
  auto view = Open(folder);
  host.UndockFolderView(view.get());
  view->show();
  EXPECT_TRUE(view->close());
  EXPECT_TRUE(host.calls.contains("Remove"));
}

TEST_F(FolderViewTest, TimerTicksFillDimensionsThenResyncEveryFifteenSeconds) {
  // The five images are 10 to 14 pixels wide and 20 high, so item 4 reads "14 x 20".
  for (int i = 0; i < 5; ++i)
    WriteImage(folder, QStringLiteral("%1.png").arg(i), 10 + i, 20);
  auto view = Open(folder);
  EXPECT_EQ(view->FolderUpdateTimer()->interval(), 100);
  // Ticks are called directly rather than waited for. The first tick, at 100 ms, fills the
  // dimensions and keeps the timer running. The second tick moves the timer to 15000 ms, the
  // resync period.
  view->FolderUpdateTimerTimer();
  EXPECT_EQ(view->Model().Item(4).InfoText, "14 x 20");
  EXPECT_TRUE(view->FolderUpdateTimer()->isActive());
  view->FolderUpdateTimerTimer();
  EXPECT_EQ(view->FolderUpdateTimer()->interval(), 15000);
}

TEST_F(FolderViewTest, ClosingAWebFolderRemovesOnlyItsOwnDownloadFolder) {
  std::unique_ptr<TFolderViewForm> view = Open(QStringLiteral("http://example.invalid/gallery/"));
  ASSERT_TRUE(view->IsWebFolder());
  // An http location is not a folder on disk, so the view downloads into a new folder under
  // GetTempFolder. Destroying the view deletes that folder with its contents.
  const QString downloads = view->FolderPath();
  ASSERT_TRUE(QFileInfo(downloads).isDir());
  EXPECT_TRUE(downloads.startsWith(GetTempFolder()));
  WriteImage(downloads, "kept-until-close.png");
  view.reset();
  EXPECT_FALSE(QFileInfo::exists(downloads));

  // Moved out of the temporary folder meanwhile: no longer ours to delete.
  view = Open(QStringLiteral("http://example.invalid/other/"));
  const QString moved = Sandbox::Current()->Work() + "/saved-downloads";
  // Once the download folder is moved out of the temporary folder, destroying the view leaves it
  // and its files in place.
  ASSERT_TRUE(QFile::rename(view->FolderPath(), moved));
  WriteImage(moved, "mine.png");
  view.reset();
  EXPECT_TRUE(QFileInfo::exists(moved + "/mine.png"));
}

TEST_F(FolderViewTest, AMismatchingExifThumbnailIsRewrittenOnceWhenTheDimensionsAreRead) {
  // Builds a 300x200 JPEG, then a separate 100x100 JPEG in memory that Exiv2 embeds as its EXIF
  // thumbnail. The square thumbnail does not match the 3:2 picture.
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  const QString path = folder + "/camera.jpg";
  ASSERT_TRUE(picture.save(path, "JPEG"));
  {
    QImage square(100, 100, QImage::Format_RGB32);
    square.fill(Qt::magenta);
    QByteArray thumbnail;
    QBuffer buffer(&thumbnail);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "JPEG");
    Exiv2::ExifData exif;
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()),
                                            long(thumbnail.size()));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    image->setExifData(exif);
    image->writeMetadata();
  }
  // Checks the setup first, so a failure below cannot come from a thumbnail that was never
  // written.
  ASSERT_EQ(ExifThumbnailSize(path), QSize(100, 100));
  host.status = "Ready";
  auto view = Open(folder);
  // One timer tick reads the dimensions and, while doing so, rewrites the thumbnail to the
  // picture's ratio. The status text it showed meanwhile is handed back as "Ready".
  view->FolderUpdateTimerTimer();
  EXPECT_EQ(view->Model().Item(0).InfoText, "300 x 200");
  const std::optional<QSize> rewritten = ExifThumbnailSize(path);
  ASSERT_TRUE(rewritten.has_value());
  EXPECT_FALSE(ExifThumbnailRatioMismatch(QSize(300, 200), *rewritten));
  EXPECT_EQ(host.status, "Ready") << "the status text is given back";

  // Once per run: a later read of the same file leaves it alone.
  const QDateTime stamp = QFileInfo(path).lastModified();
  view->UpdateItemFromDisk("camera.jpg");
  EXPECT_EQ(QFileInfo(path).lastModified(), stamp);
}

TEST_F(FolderViewTest, RemovingWithDeletionTrashesTheFileOrKeepsTheItem) {
  for (const char *name : {"1.png", "2.png", "3.png"})
    WriteImage(folder, name);
  auto view = Open(folder + "/3.png");
  // The last item goes: the new last one is selected and named.
  EXPECT_EQ(view->RemoveItem("3.png", true, true), "2.png");
  EXPECT_FALSE(QFile::exists(folder + "/3.png"));
  EXPECT_TRUE(QFile::exists(Sandbox::Current()->DataHome() + "/Trash/files/3.png"));
  EXPECT_EQ(view->ImageCount(), 2);

  // A deletion that fails leaves the item and says "-".
  FileOperations::SetFaultInjector([](FileOperations::Step step, const QString &, qint64) {
    return step == FileOperations::Step::Trash ? EACCES : 0;
  });
  const QString answer = view->RemoveItem("1.png", true, true);
  FileOperations::SetFaultInjector({});
  EXPECT_EQ(answer, "-");
  EXPECT_TRUE(QFile::exists(folder + "/1.png"));
  EXPECT_EQ(view->ImageCount(), 2);
  // A name that is not listed also returns "-".
  EXPECT_EQ(view->RemoveItem("missing.png", false, false), "-");
}

TEST_F(FolderViewTest, RenameNotificationsForNamesNotListedCountAsCreations) {
  WriteImage(folder, "a.png");
  auto view = Open(folder + "/a.png");
  WriteImage(folder, "b.png");
  // The old name was never listed, so the rename is added as the new item b.png at row 1.
  view->StShellNotifyFileRename("was-never-listed.png", "b.png");
  EXPECT_EQ(view->IndexOfName("b.png"), 1);
  // Names differing only in case are two files.
  WriteImage(folder, "A.png");
  view->StShellNotifyFileRename("gone.png", "A.png");
  EXPECT_EQ(view->ImageCount(), 3);
  EXPECT_EQ(view->SelectedNames(), QStringList{"a.png"});
}

TEST_F(FolderViewTest, OpenInAnotherProgramStartsTheChosenProgramOncePerFile) {
  // Builds a private XDG data folder holding a link to the system MIME database, so image/png is
  // still recognised, and one desktop entry. Its script appends "$PWD|$1" to a log.
  const QString mime =
      QStandardPaths::locate(QStandardPaths::GenericDataLocation, "mime", QStandardPaths::LocateDirectory);
  ASSERT_FALSE(mime.isEmpty());
  const QString data = Sandbox::Current()->Work() + "/xdg-data";
  ASSERT_TRUE(QDir().mkpath(data + "/applications"));
  ASSERT_TRUE(QFile::link(mime, data + "/mime"));
  const QString log = Sandbox::Current()->Work() + "/started.txt";
  const QString script = Sandbox::Current()->Work() + "/record.sh";
  WriteBytes(Sandbox::Current()->Work(), "record.sh",
             "#!/bin/sh\necho \"$PWD|$1\" >> '" + log.toUtf8() + "'\n");
  ASSERT_TRUE(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner));
  WriteBytes(data + "/applications", "recorder.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.toUtf8() +
                 " %f\nMimeType=image/png;\n");
  const QByteArray saved = qgetenv("XDG_DATA_DIRS");
  qputenv("XDG_DATA_DIRS", QFile::encodeName(data));
  // Restores XDG_DATA_DIRS when the test ends, even if an ASSERT returns early.
  const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_DIRS", saved); });

  // The space in "a b.png" checks that each path reaches the program as one argument.
  WriteImage(folder, "a b.png");
  WriteImage(folder, "c.png");
  auto view = Open(folder + "/a b.png");
  view->AddToSelection("c.png");
  view->BuildOpenWithMenu();
  const QList<QAction *> items = view->ShellPopupMenu()->actions();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items.first()->text(), "Recorder");
  // The entry's %f takes one file, so two selected files start the program twice. The lines are
  // sorted because the order of the two processes is not fixed, and $PWD shows that each ran in
  // the folder.
  items.first()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadLines(log).size() == 2; }, kWaitMs));
  QStringList lines = ReadLines(log);
  lines.sort();
  EXPECT_EQ(lines, (QStringList{folder + "|" + folder + "/a b.png", folder + "|" + folder + "/c.png"}));
}

namespace {

// A desktop whose only program opens PNG pictures, for as long as it lives.
class PngOnlyDesktop {
public:
  // Keeps the old XDG_DATA_DIRS to restore in the destructor. EXPECT is used here because fatal
  // ASSERT macros only work in void functions, not in a constructor.
  PngOnlyDesktop() : saved_(qgetenv("XDG_DATA_DIRS")) {
    const QString mime =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, "mime", QStandardPaths::LocateDirectory);
    EXPECT_FALSE(mime.isEmpty());
    const QString data = Sandbox::Current()->Work() + "/png-desktop";
    EXPECT_TRUE(QDir().mkpath(data + "/applications"));
    EXPECT_TRUE(QFile::link(mime, data + "/mime"));
    // /bin/true does nothing, so the program can be offered without anything running.
    WriteBytes(
        data + "/applications", "pngviewer.desktop",
        "[Desktop Entry]\nType=Application\nName=PNG Viewer\nExec=/bin/true %f\nMimeType=image/png;\n");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data));
  }
  ~PngOnlyDesktop() { qputenv("XDG_DATA_DIRS", saved_); }
  // Not copyable, so the environment is restored exactly once.
  PngOnlyDesktop(const PngOnlyDesktop &) = delete;
  PngOnlyDesktop &operator=(const PngOnlyDesktop &) = delete;

private:
  QByteArray saved_;
};

} // namespace

TEST_F(FolderViewTest, OpenInAnotherProgramIsEnabledOnlyWhenAProgramOpensTheSelection) {
  const PngOnlyDesktop desktop;
  WriteImage(folder, "a.png");
  WriteImage(folder, "b.png");
  WriteBytes(folder, "c.gif", "GIF89a");
  auto view = Open(folder + "/a.png");
  QToolButton *button = view->Button("BtnShellExecute");
  const struct {
    QStringList selected;
    bool enabled;
  } cases[] = {
      {{"a.png"}, true}, {{"a.png", "b.png"}, true}, {{"c.gif"}, false}, {{"a.png", "c.gif"}, false},
      {{}, false},       {{"b.png"}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.selected.join(",").toStdString());
    // value(0) of an empty list is an empty string; the loop below then deselects anything still
    // selected, and the ASSERT confirms the selection matches the case before the checks.
    view->SelectOnly(c.selected.value(0));
    for (const QString &name : c.selected.mid(1))
      view->AddToSelection(name);
    if (c.selected.isEmpty())
      for (const QString &name : view->SelectedNames())
        view->RemoveFromSelection(name);
    ASSERT_EQ(view->SelectedNames(), c.selected);
    EXPECT_EQ(button->isEnabled(), c.enabled);
    EXPECT_EQ(view->ShellPopupMenu()->isEnabled(), c.enabled);
    if (c.enabled) {
      // What the enabled button offers is a program, never "[Empty]".
      view->BuildOpenWithMenu();
      ASSERT_FALSE(view->ShellPopupMenu()->actions().isEmpty());
      EXPECT_EQ(view->ShellPopupMenu()->actions().first()->text(), "PNG Viewer");
    }
  }
}

TEST_F(FolderViewTest, FilePropertiesAsksTheFileManagerAboutTheOneSelectedFile) {
  // The desktop's file manager is reached through dbus-send; this one
  // notes what it was asked.
  const QString bin = Sandbox::Current()->Work() + "/bin";
  // A fake dbus-send placed first on PATH writes each argument it gets on its own line. The scope
  // guard restores PATH when the test ends.
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString log = Sandbox::Current()->Work() + "/asked.txt";
  WriteBytes(bin, "dbus-send",
             "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + log.toUtf8() + "'; done\n");
  ASSERT_TRUE(QFile::setPermissions(bin + "/dbus-send", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner));
  const QByteArray savedPath = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin) + ":" + savedPath);
  const auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });

  // The comma in "a,1.png" checks the encoding asserted at the end.
  WriteImage(folder, "a,1.png");
  WriteImage(folder, "b.png");
  auto view = Open(folder + "/a,1.png");
  QAction *popupItem = view->Action("FileProperties2");
  QAction *menuItem = view->Action("FileProperties1");
  ASSERT_NE(menuItem, nullptr);
  EXPECT_TRUE(popupItem->isEnabled());
  EXPECT_TRUE(menuItem->isEnabled());
  view->AddToSelection("b.png");
  // File properties is offered only for exactly one selected file, in both the popup and the main
  // menu.
  EXPECT_FALSE(popupItem->isEnabled());
  EXPECT_FALSE(menuItem->isEnabled());
  view->SelectOnly("a,1.png");
  EXPECT_TRUE(menuItem->isEnabled());

  menuItem->trigger();
  // The window is not held up while the file manager is asked.
  EXPECT_NE(view->findChild<QProcess *>("FilePropertiesCall"), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->findChild<QProcess *>("FilePropertiesCall"); }, kWaitMs));
  const QStringList asked = ReadLines(log);
  EXPECT_TRUE(asked.contains("org.freedesktop.FileManager1.ShowItemProperties"));
  // A comma would split dbus-send's array: it travels encoded.
  EXPECT_TRUE(
      asked.contains("array:string:file://" + QString(QUrl::toPercentEncoding(folder, "/")) + "/a%2C1.png"))
      << asked.join("\n").toStdString();
}
