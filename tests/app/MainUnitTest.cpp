/*
 * Drives TMainIBForm, the main window, through startup, opening folders, command-line and browser
 * hand-off arguments, key routing and shutdown. It checks what the window stores and which folder
 * views it asks for. MakeForm installs factories so that each view the window requests is a
 * RecordingView. Its ViewLog records the location, whether the view opened while folders were
 * being restored, any web profile and every call made on it. Tests call StartUpTimerTimer by hand
 * to run the startup work, then inspect logs_ and the stored values. Where a dialog is expected,
 * DialogScript answers it.
 */
#include "app/MainUnit.h"

#include "DialogScript.h"
#include "Sandbox.h"
#include "common/Utilities.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Everything the main window asked of one view, in order.
struct ViewLog {
  // The text the factory was given: a folder, a file path or a web address.
  QString location;
  bool web = false;
  // Read from IsRestoringFolders at the moment the factory ran.
  bool openedWhileRestoring = false;
  TWWWSettings profile;
  // Each call is recorded as text, with Resync's changes shown as an int, so tests can compare
  // whole call sequences.
  QStringList calls;
};

// A folder view as the main window sees it. The real views come with the
// folder browser; here the window's own routing is under test.
class RecordingView : public FolderView {
public:
  // The widget is parented to the widget the window passes in, so Qt deletes it with that parent;
  // the view only keeps the pointer.
  RecordingView(ViewLog &log, QWidget *parent) : log_(log), widget_(new QWidget(parent)) {}
  QString Location() const override { return log_.location; }
  bool IsWebFolder() const override { return log_.web; }
  bool IsFloating() const override { return false; }
  QWidget *Widget() override { return widget_; }
  void Resync(Changes changes) override { log_.calls << QStringLiteral("Resync %1").arg(int(changes)); }
  void SelectAndShow(const QString &fileName) override { log_.calls << "SelectAndShow " + fileName; }
  void StopUpdateTimer() override { log_.calls << "StopUpdateTimer"; }
  void EndThumbUpdate() override { log_.calls << "EndThumbUpdate"; }
  void CloseWithoutPrompt() override { log_.calls << "CloseWithoutPrompt"; }
  void CutSelected() override { log_.calls << "CutSelected"; }
  void CopySelected() override { log_.calls << "CopySelected"; }
  void PasteFiles() override { log_.calls << "PasteFiles"; }
  void SelectAll() override { log_.calls << "SelectAll"; }
  void DeleteSelected() override { log_.calls << "DeleteSelected"; }
  void RenameSelected() override { log_.calls << "RenameSelected"; }

private:
  // Points into a ViewLog that logs_ holds through unique_ptr, so the reference stays valid as the
  // vector grows.
  ViewLog &log_;
  QWidget *widget_;
};

class MainWindowTest : public testing::Test {
protected:
  // CreateDialogs runs first. Both factories are installed before the test opens any view, whether
  // through StartUpTimerTimer or OpenLocation.
  std::unique_ptr<TMainIBForm> MakeForm(const QStringList &arguments = {}) {
    auto form = std::make_unique<TMainIBForm>(arguments);
    form->CreateDialogs();
    // The raw pointer lets the factory ask the form, mid-creation, whether it is still restoring
    // folders.
    TMainIBForm *raw = form.get();
    form->SetFolderViewFactory([this, raw](const QString &location, QWidget *parent) -> FolderView * {
      // The log is pushed just before its view, so logs_[i] and views_[i] always describe the same
      // view.
      logs_.push_back(std::make_unique<ViewLog>());
      logs_.back()->location = location;
      logs_.back()->openedWhileRestoring = raw->IsRestoringFolders();
      views_.push_back(std::make_unique<RecordingView>(*logs_.back(), parent));
      return views_.back().get();
    });
    form->SetWebFolderFactory(
        [this](const QString &address, const TWWWSettings &profile, QWidget *parent) -> FolderView * {
          logs_.push_back(std::make_unique<ViewLog>());
          logs_.back()->location = address;
          logs_.back()->web = true;
          logs_.back()->profile = profile;
          views_.push_back(std::make_unique<RecordingView>(*logs_.back(), parent));
          return views_.back().get();
        });
    return form;
  }

  QString MakeFolder(const QString &name) {
    const QString path = Sandbox::Current()->Work() + "/" + name;
    QDir().mkpath(path);
    return path;
  }

  QString MakeImage(const QString &folder, const QString &name) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = folder + "/" + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }

  // The fixture owns the views, so their logs can still be read after the form is closed or
  // destroyed.
  std::vector<std::unique_ptr<ViewLog>> logs_;
  std::vector<std::unique_ptr<RecordingView>> views_;
};

} // namespace

TEST_F(MainWindowTest, ClosingWritesEveryMainValueAndTheNextStartReadsThem) {
  {
    auto form = MakeForm();
    // Changes made through Settings() are written out on close(), as the file checks below show.
    form->StartUpTimerTimer();
    EXPECT_TRUE(form->Settings() == MainSettings()) << "a fresh user starts with the defaults";
    form->Settings().ZoomFilter = 3;
    form->Settings().ThumbsVisible = false;
    form->Settings().MagnifyViewLevel = 7;
    form->close();
  }
  // Reads the raw file so the checks see the stored text; if the file is missing, the array is
  // empty and every line check fails.
  const QByteArray onDisk = [] {
    QFile file(RegistryKey::FilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  // MenuVisible, SlideShowInterval, BackGroundColor and WebProxyPort were left at their defaults
  // but must be written too.
  for (const char *line : {"ZoomFilter=3", "ThumbsVisible=False", "MenuVisible=True", "MagnifyViewLevel=7",
                           "SlideShowInterval=5000", "BackGroundColor=-2147483633", "WebProxyPort=80"})
    EXPECT_TRUE(onDisk.contains(line)) << line << "\n" << onDisk.constData();

  // No StartUpTimerTimer call here: the new form already holds the stored values after
  // construction.
  auto again = MakeForm();
  EXPECT_EQ(again->Settings().ZoomFilter, 3);
  EXPECT_FALSE(again->Settings().ThumbsVisible);
  EXPECT_EQ(again->Settings().MagnifyViewLevel, 7);
}

TEST_F(MainWindowTest, RemembersOpenFoldersInOrderAndOnlyTheLastShowsItsImage) {
  // The middle name contains ';' to exercise the escaping of LastOpenFolders.
  const QStringList folders = {MakeFolder("A"), MakeFolder("B;with semicolon"), MakeFolder("C")};
  WriteRegBool("RememberFolders", true);
  {
    auto form = MakeForm();
    form->StartUpTimerTimer();
    for (const QString &folder : folders)
      form->OpenLocation(folder, false, true);
    ASSERT_EQ(form->OpenFolderViews().size(), 3);
    form->close();
  }
  for (int i = 0; i < 3; ++i) {
    // On close, each view gets exactly one StopUpdateTimer, and CloseWithoutPrompt is its last
    // call.
    EXPECT_EQ(logs_[i]->calls.filter("StopUpdateTimer").size(), 1);
    EXPECT_EQ(logs_[i]->calls.last(), "CloseWithoutPrompt") << logs_[i]->calls.join(",").toStdString();
  }
  EXPECT_EQ(DecodeLastOpenFolders(ReadRegString("LastOpenFolders")), folders);

  // A folder that has gone since is skipped without a word.
  QDir(folders[1]).removeRecursively();
  logs_.clear();
  views_.clear();
  auto form = MakeForm();
  form->StartUpTimerTimer();
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_TRUE(SamePath(logs_[0]->location, folders[0]));
  EXPECT_TRUE(SamePath(logs_[1]->location, folders[2]));
  // The first restored folder opens while restoring and the last one after it, which is what lets
  // only the last show its image.
  EXPECT_TRUE(logs_[0]->openedWhileRestoring);
  EXPECT_FALSE(logs_[1]->openedWhileRestoring);
  EXPECT_FALSE(form->IsRestoringFolders());
  for (const auto &log : logs_)
    EXPECT_TRUE(log->calls.contains("EndThumbUpdate"));
}

TEST_F(MainWindowTest, ACommandLineFileIsShownAfterTheRememberedFolders) {
  const QString remembered = MakeFolder("Remembered");
  const QString photos = MakeFolder("Photos.2019");
  const QString image = MakeImage(photos, "beach.png");
  WriteRegBool("RememberFolders", true);
  WriteRegString("LastOpenFolders", EncodeLastOpenFolders({remembered}));

  // A folder whose name has a dot is no unsupported file; ".exe" and
  // ".locked" arguments and names without an extension pass silently.
  // A relative picture whose name starts like a browser hand-off ("IE") is
  // still a picture, and must not turn the file after it into a hand-off.
  MakeImage(photos, "IEEE.png");
  const QString savedFolder = QDir::currentPath();
  QDir::setCurrent(photos);
  // The guard puts the working directory back even if an ASSERT below returns early.
  const auto restore = qScopeGuard([&] { QDir::setCurrent(savedFolder); });
  // Only two views result: the remembered folder, and one whose location is the image path. No
  // other argument yields a view, including the relative IEEE.png.
  auto form = MakeForm({photos, "setup.exe", "file.locked", "README", "IEEE.png", image});
  form->StartUpTimerTimer();
  ASSERT_EQ(logs_.size(), 2u);
  // The remembered folder opens while restoring, so the command-line image, opened after it, is
  // the one shown.
  EXPECT_TRUE(logs_[0]->openedWhileRestoring) << "the command-line file's image is the one to show";
  // The view opens on the file: it lists the folder and selects the file.
  EXPECT_EQ(logs_[1]->location, image);
  EXPECT_FALSE(logs_[1]->openedWhileRestoring);
}

TEST_F(MainWindowTest, AnUnsupportedArgumentIsReportedAndNotOpened) {
  const QString notes = MakeFolder("docs") + "/notes.txt";
  // An empty file is enough; it must be rejected before any view is made.
  QFile(notes).open(QIODevice::WriteOnly);
  DialogScript::Seen seen;
  // Set up before the form starts, so the message box is answered with OK when it appears; seen
  // keeps its title and texts.
  DialogScript::ClickButton("OK", &seen);
  auto form = MakeForm({notes});
  form->StartUpTimerTimer();
  EXPECT_EQ(seen.windowTitle, "Unsupported File Format");
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), notes + " is not in a supported image format."),
            seen.texts.end());
  EXPECT_TRUE(logs_.empty());
}

TEST_F(MainWindowTest, OpenLocationReusesTheOpenViewOfAFolder) {
  const QString folder = MakeFolder("Pics");
  const QString image = MakeImage(folder, "one.png");
  auto form = MakeForm();
  form->StartUpTimerTimer();
  form->OpenLocation(folder, false, true);
  form->OpenLocation(image, true, true);
  form->OpenLocation(folder + "/", false, true);
  form->OpenLocation(folder + "/missing.png", false, true);
  ASSERT_EQ(logs_.size(), 1u);
  // Only the image call reaches the view, as a Resync and then SelectAndShow. Reopening with a
  // trailing slash and naming a missing file in the folder add nothing, and still no second view
  // is made.
  EXPECT_EQ(logs_[0]->calls, QStringList({"Resync 7", "SelectAndShow one.png"}));
  EXPECT_EQ(form->CurrentFolderView(), views_[0].get());
}

TEST_F(MainWindowTest, BrowserHandOffOpensAWebFolderWithItsCookies) {
  auto form = MakeForm();
  form->StartUpTimerTimer();
  // Three forms of hand-off are tried: one tab-separated string, three separate arguments, and
  // copy-data text that ends at the first NUL, so what follows it is ignored. Cookies are split at
  // ';' and trimmed, so "a=1; b=2" gives "a=1" and "b=2". Text without the IE prefix and a lone
  // "IE" open nothing.
  form->Zeph_MainExecuteMacro({"IE\thttp://127.0.0.1:8080/gallery/index.html\ta=1; b=2"});
  form->Zeph_MainExecuteMacro({"IE", "http://127.0.0.1/three-lines/", "c=3;d=4"});
  form->WMCopyData(QStringLiteral("IE\thttp://127.0.0.1/copy-data/") + QChar(0) + "\tjunk=after-the-end");
  form->WMCopyData("http://127.0.0.1/not-a-hand-off/");
  form->Zeph_MainExecuteMacro({"IE"}); // too short to open anything
  ASSERT_EQ(logs_.size(), 3u);
  EXPECT_EQ(logs_[0]->location, "http://127.0.0.1:8080/gallery/index.html");
  EXPECT_EQ(logs_[0]->profile.Cookies, QStringList({"a=1", "b=2"}));
  // Without MaskStartPage the page mask is "*".
  EXPECT_EQ(logs_[0]->profile.PageMask, "*");
  EXPECT_EQ(logs_[1]->profile.Cookies, QStringList({"c=3", "d=4"}));
  EXPECT_EQ(logs_[2]->location, "http://127.0.0.1/copy-data/");
  EXPECT_TRUE(logs_[2]->profile.Cookies.isEmpty());
}

TEST_F(MainWindowTest, MaskStartPageLimitsTheHarvestToTheStartFolder) {
  WriteRegBool("MaskStartPage", true);
  auto form = MakeForm({"IE\thttp://127.0.0.1//gallery//index.html"});
  form->StartUpTimerTimer();
  ASSERT_EQ(logs_.size(), 1u);
  // With MaskStartPage the mask is the start page's folder plus "*", and the doubled slashes of
  // the address do not appear in it.
  EXPECT_EQ(logs_[0]->profile.PageMask, "http://127.0.0.1/gallery/*");
}

TEST_F(MainWindowTest, TheExitMacroClosesTheWindowNormally) {
  auto form = MakeForm();
  form->StartUpTimerTimer();
  form->show();
  form->Settings().NavVisible = false;
  // EXIT closes the window as any close does, so the changed setting is written.
  form->Zeph_MainExecuteMacro({"EXIT"});
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(ReadRegString("NavVisible"), "False");
}

TEST_F(MainWindowTest, ShutDownDeletesOnlyThisRunsTemporaryFolder) {
  const QString other = MakeFolder("other-run");
  auto form = MakeForm();
  // This run's temporary folder; closing and destroying the form must remove it with the file
  // inside, clear TempFolderWasCreated and leave the sibling folder alone.
  const QString temp = GetTempFolder();
  QFile(temp + "/download.jpg").open(QIODevice::WriteOnly);
  form->close();
  form.reset();
  EXPECT_FALSE(QFileInfo::exists(temp));
  EXPECT_TRUE(QFileInfo::exists(other));
  EXPECT_FALSE(TempFolderWasCreated());
}

TEST_F(MainWindowTest, ARealFolderOpensInATabAndIsRemembered) {
  const QString folder = MakeFolder("Photos.2019");
  MakeImage(folder, "b.png");
  MakeImage(folder, "a.png");
  // No factory is installed, so the window creates its own views, and tab and image state can be
  // checked.
  auto form = std::make_unique<TMainIBForm>(QStringList{folder + "/b.png"});
  form->CreateDialogs();
  form->show();
  form->StartUpTimerTimer();
  ASSERT_EQ(form->OpenFolderViews().size(), 1);
  QTabWidget *tabs = form->ThumbPageControl();
  ASSERT_EQ(tabs->count(), 1);
  // The tab shows the folder's last path component.
  EXPECT_EQ(tabs->tabText(0), "Photos.2019");
  EXPECT_TRUE(tabs->isVisible());
  EXPECT_EQ(form->CurrentImageName(), "b.png");
  // The recent list records the folder, not the file that was opened.
  EXPECT_EQ(form->RecentFolderList().Entries(), QStringList{folder});

  // Open again: the same view, now showing the other file.
  form->OpenLocation(folder + "/a.png", false, true);
  EXPECT_EQ(form->OpenFolderViews().size(), 1);
  EXPECT_EQ(form->CurrentImageName(), "a.png");

  const QString second = MakeFolder("Second");
  MakeImage(second, "c.png");
  form->OpenLocation(second, false, true);
  ASSERT_EQ(tabs->count(), 2);
  // The newest folder comes first.
  EXPECT_EQ(form->RecentFolderList().Entries(), (QStringList{second, folder}));
  EXPECT_EQ(form->CurrentImageName(), "c.png");

  // Switching tabs makes that view current; closing it moves on.
  tabs->setCurrentIndex(0);
  EXPECT_EQ(form->CurrentFolderView(), form->OpenFolderViews().at(0));
  // Tab 0 is current, so closing removes the first folder and leaves Second.
  form->CloseFolder1Click();
  EXPECT_EQ(form->OpenFolderViews().size(), 1);
  EXPECT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->tabText(0), "Second");
  form->CloseAll1Click();
  EXPECT_TRUE(form->OpenFolderViews().isEmpty());
  EXPECT_TRUE(form->CurrentImagePath().isEmpty()) << "no views left: the image view is cleared";
  EXPECT_FALSE(tabs->isVisible());

  // The list survives the run, most recent first.
  RecentFolders stored;
  stored.Load();
  EXPECT_EQ(stored.Entries(), (QStringList{second, folder}));
}

TEST_F(MainWindowTest, RecentFoldersKeepTheNewestAndHonourTheLimit) {
  RecentFolders recent;
  // With a limit of three, five adds keep the three newest, newest first.
  recent.SetMaxItems(3);
  for (const char *location : {"/a", "/b", "http://x.example/", "/c", "/b/"})
    recent.Add(QString::fromLatin1(location));
  EXPECT_EQ(recent.Entries(), (QStringList{"/b/", "/c", "http://x.example/"}));
  recent.SetMaxItems(1);
  EXPECT_EQ(recent.Entries(), QStringList{"/b/"}) << "shrinking drops the oldest entries";
  // A limit of zero keeps nothing, not even a fresh add.
  recent.SetMaxItems(0);
  recent.Add("/d");
  EXPECT_TRUE(recent.Entries().isEmpty());
}

TEST_F(MainWindowTest, FileKeysGoToTheCurrentView) {
  auto form = MakeForm();
  form->StartUpTimerTimer();
  // With no view, FormKeyDown returns false, so the key is not treated as handled.
  EXPECT_FALSE(form->FormKeyDown(Qt::Key_C, Qt::ControlModifier)) << "no view: nothing to copy";
  form->OpenLocation(MakeFolder("one"), false, true);
  form->OpenLocation(MakeFolder("two"), false, true);
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{Qt::Key_X, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier},
              {Qt::Key_V, Qt::ControlModifier}, {Qt::Key_A, Qt::ControlModifier},
              {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_Return, Qt::ControlModifier}};
  for (const auto &k : keys)
    EXPECT_TRUE(form->FormKeyDown(k.key, k.modifiers));
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_EQ(logs_[1]->calls, QStringList({"CutSelected", "CopySelected", "PasteFiles", "SelectAll",
                                          "DeleteSelected", "RenameSelected"}));
  EXPECT_TRUE(logs_[0]->calls.isEmpty()) << "only the current view acts";
}
