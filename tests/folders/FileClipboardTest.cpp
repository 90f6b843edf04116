/*
 * Tests copy, cut and paste of picture files through FileClipboard and the folder views that
 * FileOpsHost opens. The checks cover the paste action's caption and enabled state in every view,
 * answers to the conflict dialog, failures injected with FaultGuard, the desktop clipboard's
 * formats, cancelling the progress window, and exceptions thrown during a paste. Each test starts
 * with empty source and target folders from SetUp. Dialogs are answered by DialogScript scripts
 * queued before the call that shows them. A FaultGuard callback gets the step, path and byte
 * position and returns an error number (0 for none), or throws.
 */
#include "FileOpsTestSupport.h"

#include "folders/FileOperationDialogs.h"
#include "folders/FolderFileCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>

#include <stdexcept>

using namespace FolderFixtures;
using namespace FileOpsFixtures;

namespace {

class FileClipboardTest : public FileOpsTestBase {
protected:
  // The base SetUp runs first, then the two working folders are made.
  void SetUp() override {
    FileOpsTestBase::SetUp();
    source = MakeFolder(QStringLiteral("source"));
    target = MakeFolder(QStringLiteral("target"));
  }

  // The caption and enabled state of the view's "PasteImage2" action, which the tests read back.
  static QString PasteCaption(TFolderViewForm *view) { return view->Action("PasteImage2")->text(); }
  static bool PasteEnabled(TFolderViewForm *view) { return view->Action("PasteImage2")->isEnabled(); }
  // No temporary file of the service is left anywhere in the folder.
  static bool NoLeftovers(const QString &folder) {
    for (const QString &name : FilesIn(folder))
      if (name.startsWith('.'))
        return false;
    return true;
  }

  // Every view opened through host shares host.clipboard.
  FileOpsHost host;
  QString source;
  QString target;
};

} // namespace

TEST_F(FileClipboardTest, CopyPastesOnceAndEveryViewFollowsTheClipboard) {
  WriteImage(source, "a.png");
  WriteImage(source, "b.png");
  TFolderViewForm *from = host.Open(source + "/a.png");
  TFolderViewForm *to = host.Open(target);
  TFolderViewForm *web = host.Open("http://127.0.0.1:9/gallery/");
  // Before anything is copied, paste is disabled.
  EXPECT_FALSE(PasteEnabled(to));

  // The view was opened on a.png, so a.png is the selection that gets copied.
  from->CopySelected();
  EXPECT_EQ(host.clipboard.Mode(), FileClipboard::Copy);
  EXPECT_EQ(host.clipboard.Paths(), QStringList{source + "/a.png"});
  EXPECT_TRUE(PasteEnabled(to));
  EXPECT_TRUE(PasteEnabled(from));
  // The web view never enables paste, even with files on the clipboard.
  EXPECT_FALSE(PasteEnabled(web)) << "nothing is pasted into a web folder";
  EXPECT_EQ(PasteCaption(to), "Paste Image [Ctrl+V]");
  EXPECT_FALSE(from->FileCommands().IsCutMarked(source + "/a.png")) << "a copy marks nothing";
  // A view opened now learns the clipboard too.
  TFolderViewForm *late = host.Open(target);
  EXPECT_TRUE(PasteEnabled(late));

  from->SelectAll();
  from->CopySelected();
  // The caption turns plural once two files are on the clipboard.
  EXPECT_EQ(PasteCaption(to), "Paste Images [Ctrl+V]");

  // Pasting into the web view writes nothing and leaves the clipboard full.
  web->PasteFiles();
  EXPECT_TRUE(FilesIn(web->FolderPath()).isEmpty());
  EXPECT_EQ(host.clipboard.Mode(), FileClipboard::Copy);

  // A real paste copies both files and leaves the sources. Every view of the target lists them,
  // the clipboard is emptied, and each view disables paste.
  to->PasteFiles();
  EXPECT_EQ(FilesIn(target), (QStringList{"a.png", "b.png"}));
  EXPECT_EQ(Checksums(target), Checksums(source));
  EXPECT_EQ(FilesIn(source), (QStringList{"a.png", "b.png"}));
  EXPECT_EQ(to->Model().Names().size(), 2);
  EXPECT_EQ(late->Model().Names().size(), 2);
  EXPECT_EQ(host.clipboard.Mode(), FileClipboard::Empty);
  for (TFolderViewForm *view : {from, to, late})
    EXPECT_FALSE(PasteEnabled(view));

  // The clipboard was emptied: a second paste does nothing.
  EXPECT_TRUE(host.clipboard.PasteFilesInto(from));
  EXPECT_EQ(FilesIn(source), (QStringList{"a.png", "b.png"}));
}

TEST_F(FileClipboardTest, PastingIntoTheSameFolderCopiesUnderAFreeNameAndACutStays) {
  WriteImage(source, "a.png");
  TFolderViewForm *view = host.Open(source + "/a.png");
  view->CopySelected();
  view->PasteFiles();
  // Pasting a copy into its own folder lands under the next free name, a(2).png.
  EXPECT_EQ(FilesIn(source), (QStringList{"a(2).png", "a.png"}));
  EXPECT_TRUE(view->Model().Contains("a(2).png"));

  view->SelectOnly("a.png");
  view->CutSelected();
  // A cut pasted into its own folder leaves the files where they are, yet the clipboard is still
  // emptied.
  view->PasteFiles();
  EXPECT_EQ(FilesIn(source), (QStringList{"a(2).png", "a.png"}));
  EXPECT_EQ(host.clipboard.Mode(), FileClipboard::Empty);
}

TEST_F(FileClipboardTest, CutAndPasteMovesTheFilesAndClearsTheMarks) {
  WriteImage(source, "a.png");
  WriteImage(source, "b.png");
  const QMap<QString, QByteArray> before = Checksums(source);
  TFolderViewForm *from = host.Open(source + "/a.png");
  TFolderViewForm *to = host.Open(target);
  // The details layout draws rows, so the dimmed cut row shows up in the viewport snapshot.
  from->SetListStyle(TFolderViewForm::ListStyle::Details);
  QWidget *rows = from->ImageView()->viewport();
  const QImage unmarked = rows->grab().toImage();
  from->CutSelected();
  EXPECT_EQ(host.clipboard.Mode(), FileClipboard::Cut);
  EXPECT_NE(rows->grab().toImage(), unmarked) << "the cut row is drawn dimmed";
  EXPECT_TRUE(from->FileCommands().IsCutMarked(source + "/a.png"));
  EXPECT_FALSE(from->FileCommands().IsCutMarked(source + "/b.png"));

  // After the move, the bytes are unchanged, the cut mark is gone, paste is off, and neither view
  // is left suspended.
  to->PasteFiles();
  EXPECT_EQ(FilesIn(source), QStringList{"b.png"});
  EXPECT_EQ(FilesIn(target), QStringList{"a.png"});
  EXPECT_EQ(Checksums(target).value("a.png"), before.value("a.png"));
  EXPECT_EQ(from->Model().Names(), QStringList{"b.png"});
  EXPECT_EQ(to->Model().Names(), QStringList{"a.png"});
  EXPECT_FALSE(from->FileCommands().IsCutMarked(source + "/a.png"));
  EXPECT_FALSE(PasteEnabled(from));
  EXPECT_FALSE(from->IsSuspended());
  EXPECT_FALSE(to->IsSuspended());
}

TEST_F(FileClipboardTest, ConflictsAreAnsweredByTheUserAndNeverOverwriteSilently) {
  struct Case {
    const char *button;
    bool sameFile;
    QStringList files;         // the target folder afterwards
    const char *aPngHoldsWhat; // "old" or "new"
  };
  const Case cases[] = {
      {"Skip", false, {"a.png"}, "old"},
      {"Replace", false, {"a.png"}, "new"},
      {"Keep Both", false, {"a(2).png", "a.png"}, "old"},
      {"Cancel", false, {"a.png"}, "old"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.button);
    // Each case rebuilds the target so answers from earlier cases do not carry over.
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    WriteBytes(source, "a.png", "new bytes");
    WriteBytes(target, "a.png", "old bytes");
    // The clipboard is filled directly with a folder and names, without a view selection.
    host.clipboard.CopyFiles(source, {"a.png"});
    TFolderViewForm *to = host.Open(target);
    DialogScript::Seen seen;
    // The script is queued before the paste so it answers the conflict dialog and records its
    // title.
    DialogScript::ClickButton(c.button, &seen);
    to->PasteFiles();
    EXPECT_EQ(seen.windowTitle, "Confirm File Replace");
    EXPECT_EQ(FilesIn(target), c.files);
    EXPECT_EQ(ReadBytesOf(target + "/a.png"), QByteArray(c.aPngHoldsWhat) + " bytes");
    // The source is a copy, so it never changes whatever the answer.
    EXPECT_EQ(ReadBytesOf(source + "/a.png"), "new bytes");
  }
}

TEST_F(FileClipboardTest, ReplacingAFileByItselfIsNotOffered) {
  WriteBytes(source, "a.png", "bytes");
  // The target's a.png is a link to the source file, so both names reach the same file.
  ASSERT_TRUE(QFile::link(source + "/a.png", target + "/a.png"));
  FileConflictDlg dialog;
  dialog.SetConflict({source + "/a.png", target + "/a.png"});
  EXPECT_FALSE(dialog.BtnReplace()->isEnabled());
  // Here other.png is never created, so the two paths differ and Replace is offered.
  dialog.SetConflict({source + "/a.png", source + "/other.png"});
  EXPECT_TRUE(dialog.BtnReplace()->isEnabled());
}

TEST_F(FileClipboardTest, AThousandFilesKeptBesideTheirNamesakesLoseNothing) {
  QMap<QString, QByteArray> sourceSums;
  QStringList names;
  for (int i = 0; i < 1000; ++i) {
    // Zero-padded names run from p0000.jpg to p0999.jpg. Every tenth one (100 in all) already
    // exists in the target, so 1100 files are expected afterwards.
    const QString name = QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    names << name;
    WriteBytes(source, name, "source " + QByteArray::number(i));
    if (i % 10 == 0)
      WriteBytes(target, name, "older " + QByteArray::number(i));
  }
  const QMap<QString, QByteArray> targetBefore = Checksums(target);
  host.clipboard.CopyFiles(source, names);
  TFolderViewForm *to = host.Open(target);
  // Apply-to-all is ticked with Keep Both, so a single dialog answers all 100 conflicts.
  DialogScript::WithDialog(
      [](QDialog &dialog) { static_cast<FileConflictDlg &>(dialog).ChkApplyToAll()->setChecked(true); },
      "Keep Both");
  to->PasteFiles();

  const QMap<QString, QByteArray> after = Checksums(target);
  EXPECT_EQ(after.size(), 1100);
  for (auto it = targetBefore.cbegin(); it != targetBefore.cend(); ++it)
    EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
  const QMap<QString, QByteArray> sources = Checksums(source);
  EXPECT_EQ(sources.size(), 1000);
  int kept = 0;
  for (int i = 0; i < 1000; ++i) {
    const QString name = names.at(i);
    // Conflicting files land under a "(2)" name, for example p0010(2).jpg. A count of 1000 means
    // every source's bytes arrived somewhere.
    const QString copy = i % 10 == 0 ? QStringLiteral("p%1(2).jpg").arg(i, 4, 10, QLatin1Char('0')) : name;
    kept += after.value(copy) == sources.value(name);
  }
  EXPECT_EQ(kept, 1000);
  EXPECT_TRUE(NoLeftovers(target));
  EXPECT_EQ(to->ImageCount(), 1100);
}

TEST_F(FileClipboardTest, FailuresEndWithAMessageTheSourceIntactAndNoHalfFile) {
  struct Case {
    const char *what;
    FileOperations::Step step;
    int error;
    qint64 afterBytes;
    const char *message; // part of the message shown
  };
  // The disk-full case fails at the Write step once the position reaches 4096. The other two cases
  // fail at CreateTemp straight away.
  const Case cases[] = {
      {"disk full in the middle", FileOperations::Step::Write, ENOSPC, 4096, "No space left on device"},
      {"read-only target", FileOperations::Step::CreateTemp, EROFS, 0, "Read-only file system"},
      {"permission denied", FileOperations::Step::CreateTemp, EACCES, 0, "cannot be created in"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    WriteImage(source, "small.png");
    // The 256 KiB file makes the copy pass the 4096-byte mark where the first case fails.
    WriteBytes(source, "big.png", QByteArray(256 * 1024, 'x'));
    const QMap<QString, QByteArray> before = Checksums(source);
    host.clipboard.CutFiles(source, {"big.png"});
    TFolderViewForm *to = host.Open(target);
    // The case is captured by value in the fault callback.
    const Case failing = c;
    FaultGuard fault([failing](FileOperations::Step step, const QString &path, qint64 position) {
      // A move to another folder of one file system is a rename; the copy
      // path is forced as for another file system.
      if (step == FileOperations::Step::Rename && path.endsWith("/big.png") && path.contains("/source/"))
        return EXDEV;
      // Any other step succeeds unless it matches the case's step and position.
      return step == failing.step && position >= failing.afterBytes ? failing.error : 0;
    });
    DialogScript::Seen error;
    DialogScript::ClickButton("OK", &error);
    to->PasteFiles();
    ASSERT_FALSE(error.texts.empty());
    EXPECT_EQ(error.windowTitle, "Error");
    EXPECT_TRUE(error.texts.front().contains(c.message)) << error.texts.front().toStdString();
    // The source files are unchanged after the failed cut, the target is empty (no half file), and
    // nothing is listed there.
    EXPECT_EQ(Checksums(source), before);
    EXPECT_TRUE(FilesIn(target).isEmpty()) << FilesIn(target).join(",").toStdString();
    EXPECT_EQ(to->ImageCount(), 0);
  }
}

TEST_F(FileClipboardTest, ASourceThatVanishedBeforeThePasteIsReported) {
  WriteImage(source, "a.png");
  WriteImage(source, "b.png");
  TFolderViewForm *from = host.Open(source);
  TFolderViewForm *to = host.Open(target);
  from->SelectAll();
  from->CopySelected();
  // a.png disappears after the copy, so the paste reports it by name in curly quotes and still
  // copies b.png.
  ASSERT_TRUE(QFile::remove(source + "/a.png"));
  DialogScript::Seen error;
  DialogScript::ClickButton("OK", &error);
  to->PasteFiles();
  ASSERT_FALSE(error.texts.empty());
  EXPECT_TRUE(error.texts.front().contains("\u201ca.png\u201d no longer exists."))
      << error.texts.front().toStdString();
  EXPECT_EQ(FilesIn(target), QStringList{"b.png"});
  EXPECT_EQ(to->Model().Names(), QStringList{"b.png"});
  // The paste also brings the source view back in step with its folder.
  EXPECT_EQ(from->Model().Names(), QStringList{"b.png"}) << "the source view is back in step";
}

TEST_F(FileClipboardTest, WatchersOfEitherFolderAreSuspendedWhateverTheTrailingSeparator) {
  TFolderViewForm *a = host.Open(source);
  TFolderViewForm *b = host.Open(target);
  TFolderViewForm *c = host.Open(MakeFolder("third"));
  // The trailing slash on the source path must not stop its view from being suspended. The third
  // folder's view must stay untouched.
  host.clipboard.SuspendFolderWatchers(source + "/", target);
  EXPECT_TRUE(a->IsSuspended());
  EXPECT_TRUE(b->IsSuspended());
  EXPECT_FALSE(c->IsSuspended());
  // This file is written while the watchers are suspended and must appear as soon as they resume.
  WriteImage(source, "new.png");
  host.clipboard.ResumeFolderWatchers(source + "/", target);
  EXPECT_FALSE(a->IsSuspended());
  EXPECT_FALSE(b->IsSuspended());
  EXPECT_EQ(a->Model().Names(), QStringList{"new.png"}) << "resuming resyncs at once";
}

TEST_F(FileClipboardTest, TheDesktopClipboardCarriesOurFilesAndAFileManagersCopyIsPasted) {
  // A second FileClipboard sees the host's open views through the callback.
  FileClipboard clipboard([this] { return host.OpenViews(); });
  WriteImage(source, "a.png");
  WriteImage(source, "b.png");
  TFolderViewForm *to = host.Open(target);
  QClipboard *system = QGuiApplication::clipboard();

  // A move by dragging cuts and pastes at once: the user's own clipboard
  // stays as it was.
  system->setText("the user's text");
  // A cut pasted at once, as a drag does, never reaches the desktop clipboard, so the user's text
  // stays.
  clipboard.CutFiles(source, {"a.png"});
  EXPECT_TRUE(clipboard.PasteFilesInto(to));
  QCoreApplication::processEvents();
  EXPECT_EQ(system->text(), "the user's text");
  EXPECT_EQ(FilesIn(target), QStringList{"a.png"});
  // a.png is moved back so the next part can cut it again.
  ASSERT_TRUE(QFile::rename(target + "/a.png", source + "/a.png"));

  clipboard.CutFiles(source, {"a.png"});
  QCoreApplication::processEvents();
  const QMimeData *data = system->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(source + "/a.png")});
  // A cut published on the desktop carries the URL list and the GNOME format, "cut" followed by
  // the file URL.
  EXPECT_EQ(data->data("x-special/gnome-copied-files"),
            "cut\n" + QUrl::fromLocalFile(source + "/a.png").toEncoded());
  clipboard.PasteFilesInto(to);
  EXPECT_EQ(FilesIn(target), QStringList{"a.png"});
  EXPECT_TRUE(!system->mimeData() || !system->mimeData()->hasUrls())
      << "a pasted cut is taken back from the desktop";

  // A file manager's copy, pasted once.
  auto *external = new QMimeData;
  external->setUrls({QUrl::fromLocalFile(source + "/b.png"), QUrl::fromLocalFile(source + "/notes.txt")});
  external->setData("x-special/gnome-copied-files",
                    "copy\n" + QUrl::fromLocalFile(source + "/b.png").toEncoded());
  system->setMimeData(external);
  QStringList paths;
  bool isCut = true;
  ASSERT_TRUE(clipboard.Contents(paths, isCut));
  // notes.txt is dropped because only pictures count.
  EXPECT_EQ(paths, QStringList{source + "/b.png"}) << "only pictures";
  EXPECT_FALSE(isCut);
  clipboard.PasteFilesInto(to);
  EXPECT_EQ(FilesIn(target), (QStringList{"a.png", "b.png"}));
  EXPECT_EQ(FilesIn(source), QStringList{"b.png"});
  // After one paste, the external copy is no longer offered.
  EXPECT_FALSE(clipboard.Contents(paths, isCut)) << "pasted once";

  // "file:" without a path from the root names no file the user can see.
  auto *relative = new QMimeData;
  relative->setUrls({QUrl("file:b.png")});
  system->setMimeData(relative);
  // A "file:" URL without an absolute path is rejected, so Contents returns false.
  EXPECT_FALSE(clipboard.Contents(paths, isCut));
  // Clearing the clipboard keeps this content from reaching later tests.
  system->clear();
}

TEST_F(FileClipboardTest, CancellingTheProgressWindowKeepsWhatIsDoneAndLeavesNoHalfFile) {
  for (const char *name : {"a.png", "b.png", "c.png"})
    WriteBytes(source, name, QByteArray(64 * 1024, name[0]));
  FileConflictDlg conflicts;
  FileTransferProgress progress(nullptr, false, 0);
  FileOperations::Handlers handlers = InteractiveTransferHandlers(conflicts, progress);
  // The original progress handler is kept so the window still gets every report.
  const auto report = handlers.progress;
  handlers.progress = [&](const FileOperations::Progress &state) {
    // The user presses Cancel while the second file is under way.
    if (state.filesDone == 1 && state.bytesDone > state.bytesTotal / 3 && progress.Dialog())
      progress.Dialog()->cancel();
    return report(state);
  };
  const FileOperations::Result result =
      FileOperations::CopyFiles({source + "/a.png", source + "/b.png", source + "/c.png"}, target, handlers);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(progress.Cancelled());
  ASSERT_NE(progress.Dialog(), nullptr);
  EXPECT_EQ(progress.Dialog()->windowTitle(), "Copying Files");
  // Only a.png is in the target: the half-copied b.png is removed and c.png is never started.
  EXPECT_EQ(FilesIn(target), QStringList{"a.png"});
  EXPECT_EQ(ReadBytesOf(target + "/a.png"), ReadBytesOf(source + "/a.png"));
}

TEST_F(FileClipboardTest, AnExceptionInTheMiddleOfAPasteLeavesTheSourceAndNoViewSuspended) {
  WriteBytes(source, "big.png", QByteArray(256 * 1024, 'x'));
  const QMap<QString, QByteArray> before = Checksums(source);
  TFolderViewForm *from = host.Open(source);
  TFolderViewForm *to = host.Open(target);
  host.clipboard.CutFiles(source, {"big.png"});
  // The rename fails with EXDEV, so the file is copied instead, and the copy throws after its
  // first write.
  FaultGuard fault([](FileOperations::Step step, const QString &path, qint64 position) -> int {
    // Copied as to another file system, and the copy breaks off.
    if (step == FileOperations::Step::Rename && path.endsWith("/source/big.png"))
      return EXDEV;
    if (step == FileOperations::Step::Write && position > 0)
      throw std::runtime_error("the disk went away");
    return 0;
  });
  DialogScript::Seen error;
  DialogScript::ClickButton("OK", &error);
  to->PasteFiles();
  ASSERT_FALSE(error.texts.empty());
  EXPECT_TRUE(error.texts.front().contains("the disk went away")) << error.texts.front().toStdString();
  EXPECT_EQ(Checksums(source), before);
  EXPECT_TRUE(FilesIn(target).isEmpty()) << FilesIn(target).join(",").toStdString();
  // Even after the exception, both views watch their folders again.
  EXPECT_FALSE(from->IsSuspended());
  EXPECT_FALSE(to->IsSuspended());
  EXPECT_EQ(host.clipboard.Mode(), FileClipboard::Empty) << "a paste spends the clipboard";
  EXPECT_EQ(from->Model().Names(), QStringList{"big.png"});
}
