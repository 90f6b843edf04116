/*
 * Supports file-command tests with real folder views and a real file clipboard. FileOpsHost stands
 * in for the main window: Open creates views it owns, and the clipboard reads the views still open
 * through OpenViews, while the other host calls are appended to calls. FileOpsTestBase fixes the
 * locale and shortens the directory-watcher delays. It also rejects and records any dialog no test
 * scripted, and it fails in TearDown if one appeared or a scripted dialog never came. Checksums,
 * ReadBytesOf and FilesIn read folders back for comparison, and FaultGuard keeps a FileOperations
 * fault injector set for one scope.
 */
#pragma once

#include "DialogScript.h"
#include "FolderTestSupport.h"
#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "dialogs/HelpDlgUnit.h"
#include "dialogs/NotificationDlgUnit.h"
#include "folders/FileClipboard.h"
#include "folders/FolderViewHost.h"
#include "folders/FolderViewUnit.h"
#include "platform/DialogRunner.h"
#include "platform/DirectoryWatcher.h"
#include "platform/FileOperations.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLocale>

#include <memory>
#include <vector>

// The main window as the file commands see it: real folder views and the
// real file clipboard, with the rest of the window recorded.
class FileOpsHost : public RecordingHost {
public:
  // The clipboard asks this lambda for the views each time it needs them, so it sees the current
  // contents of open, including views opened after construction.
  FileOpsHost() : clipboard([this] { return OpenViews(); }) {
    // The desktop's clipboard is a test of its own.
    clipboard.SetSystemClipboardEnabled(false);
  }
  ~FileOpsHost() override {
    // closing is set before the views are destroyed, so any host call a view makes while it is
    // torn down already sees it. views is cleared here so the views go before the clipboard and
    // the rest of the host.
    closing = true;
    views.clear();
  }

  TFolderViewForm *Open(const QString &location) {
    // The host keeps ownership in views and lists the view in open, and the first view opened
    // becomes current. The folder is opened before the fixed 420 by 300 size is applied and the
    // view is shown.
    views.push_back(std::make_unique<TFolderViewForm>(*this));
    TFolderViewForm *view = views.back().get();
    open.append(view);
    if (!current)
      current = view;
    view->OpenFolder(location);
    view->resize(420, 300);
    view->show();
    return view;
  }
  QList<FolderView *> OpenViews() const {
    // Upcasts each open form to a FolderView; this is the list the clipboard's lambda returns.
    QList<FolderView *> list;
    for (TFolderViewForm *view : open)
      list.append(view);
    return list;
  }

  LeaveDecision CheckSaveBeforeLeaving() override {
    calls << "CheckSave";
    return abandonSave ? LeaveDecision::Abandon : LeaveDecision::GoOn;
  }
  void SetMainProgress(int maximum, int value) override {
    // The value comes before the maximum: value 3 of maximum 10 records "Progress 3/10".
    calls << QStringLiteral("Progress %1/%2").arg(value).arg(maximum);
  }
  void RemoveFolderView(FolderView *view) override {
    // The view leaves open, and with it the clipboard's view list, but its unique_ptr in views
    // keeps it alive until the host itself is destroyed.
    calls << "Remove";
    open.removeAll(static_cast<TFolderViewForm *>(view));
    RecordingHost::RemoveFolderView(view);
  }

  void CopyFiles(const QString &folder, const QStringList &names) override {
    // Clipboard requests go to the real FileClipboard, so copy, cut, paste, watcher suspension and
    // folder renames run their real code over the views in open.
    clipboard.CopyFiles(folder, names);
  }
  void CutFiles(const QString &folder, const QStringList &names) override {
    clipboard.CutFiles(folder, names);
  }
  bool PasteFilesInto(FolderView *view) override { return clipboard.PasteFilesInto(view); }
  bool FileClipboardContents(QStringList &paths, bool &isCut) const override {
    return clipboard.Contents(paths, isCut);
  }
  void SuspendFolderWatchers(const QString &a, const QString &b) override {
    clipboard.SuspendFolderWatchers(a, b);
  }
  void ResumeFolderWatchers(const QString &a, const QString &b) override {
    clipboard.ResumeFolderWatchers(a, b);
  }
  void FolderRenamed(const QString &oldPath, const QString &newPath) override {
    clipboard.FolderRenamed(oldPath, newPath);
  }
  bool IsSlideShowActive() const override { return slideShow; }
  void StartBatchRename() override { calls << "BatchRename"; }

  FileClipboard clipboard;
  bool abandonSave = false;
  bool slideShow = false;
  // Views still open, in opening order; removing one from here does not free it.
  QList<TFolderViewForm *> open;
  // Last, so the views go before what they use.
  std::vector<std::unique_ptr<TFolderViewForm>> views;
};

namespace FileOpsFixtures {

// Short notification delays, and every dialog accounted for: a dialog no
// test scripted would block the run, so it is recorded and closed instead.
class FileOpsTestBase : public testing::Test {
protected:
  void SetUp() override {
    // A fixed English (US) locale keeps locale-formatted text the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // TearDown puts these back to 150 and 500.
    DirectoryWatcher::SetDelays(20, 100);
    // Each unscripted dialog is logged as its title, a colon and its texts joined by " | ", then
    // rejected so the code that opened it carries on.
    DialogRunner::SetUnscriptedHandler([this](QDialog &dialog) {
      const DialogScript::Seen seen = DialogScript::Describe(dialog);
      unexpected << seen.windowTitle + ": " + QStringList(seen.texts.begin(), seen.texts.end()).join(" | ");
      dialog.reject();
    });
  }
  void TearDown() override {
    // The handler captures this fixture, so it is removed before anything else.
    DialogRunner::SetUnscriptedHandler({});
    // A pending script means a dialog the test expected never opened; the scripts are cleared
    // either way so none carry into the next test.
    EXPECT_EQ(DialogRunner::PendingScripts(), 0) << "a scripted dialog never came";
    DialogRunner::ClearScripts();
    // Every unexpected dialog is reported, one per line.
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join("\n").toStdString();
    DirectoryWatcher::SetDelays(150, 500);
  }

  QStringList unexpected;
};

// Every file of a folder (hidden ones included) with the SHA-1 of its bytes.
inline QMap<QString, QByteArray> Checksums(const QString &folder) {
  // Keys are bare file names. Without a subdirectory flag the iterator stays in the folder itself,
  // and a file that cannot be opened is left out rather than failing the call.
  QMap<QString, QByteArray> sums;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
      sums.insert(QFileInfo(path).fileName(),
                  QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
  }
  return sums;
}

inline QByteArray ReadBytesOf(const QString &path) {
  // A file that cannot be opened reads as an empty array, the same as an empty file.
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QStringList FilesIn(const QString &folder) {
  // Names only, hidden and system files included, folders excluded, sorted by name.
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  return names;
}

// Clears the service's fault injector when the test ends, however it ends.
struct FaultGuard {
  explicit FaultGuard(FileOperations::FaultInjector injector) {
    // The injector is installed at construction; copying is deleted so only one guard ever clears
    // it.
    FileOperations::SetFaultInjector(std::move(injector));
  }
  ~FaultGuard() { FileOperations::SetFaultInjector({}); }
  FaultGuard(const FaultGuard &) = delete;
  FaultGuard &operator=(const FaultGuard &) = delete;
};

} // namespace FileOpsFixtures
