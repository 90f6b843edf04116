/*
 * Keeps a program-wide file clipboard of full paths with a copy or cut mode and mirrors it to the
 * system clipboard in formats other file managers read. Copy and cut store the paths, schedule a
 * publish through a zero-interval timer, and tell every view what a paste would take. When the own
 * clipboard is empty, Contents falls back to image files another program copied. PasteFilesInto
 * copies or moves with the affected views' watchers suspended, then empties the clipboard and
 * brings the views back in step with the disk.
 */
#include "folders/FileClipboard.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "folders/FileOperationDialogs.h"
#include "folders/FolderView.h"
#include "platform/BusyCursor.h"
#include "platform/FileOperations.h"
#include "platform/WidgetUtils.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>
#include <QWidget>

#include <exception>

namespace {

// This payload is "copy" or "cut" followed by one encoded URL per line.
const char kGnomeCopiedFiles[] = "x-special/gnome-copied-files";
// Holds "1" for a cut and "0" for a copy.
const char kKdeCutSelection[] = "application/x-kde-cutselection";

// Every view's resync of a resumed folder: add, remove and update.
constexpr int kFullResync = 7;
// The paste target picks up what arrived: add and update.
constexpr int kAddAndUpdate = 5;

QString DirectoryOf(const QString &path) { return QFileInfo(path).path(); }

// An empty folder path never matches, so views without a folder are never suspended or renamed.
bool SameFolderAs(const QString &folderPath, const QString &path) {
  return !path.isEmpty() && SamePath(folderPath, path);
}

} // namespace

FileClipboard::FileClipboard(ViewList views, QObject *parent) : QObject(parent), views_(std::move(views)) {
  // Single-shot with zero interval: publishing waits for the event loop, and several SetFiles
  // calls in one pass restart the timer and publish once.
  publishTimer_.setSingleShot(true);
  publishTimer_.setInterval(0);
  connect(&publishTimer_, &QTimer::timeout, this, &FileClipboard::PublishToSystem);
  // Without an application clipboard, changes made by other programs are not followed.
  if (QClipboard *clipboard = QGuiApplication::clipboard())
    connect(clipboard, &QClipboard::dataChanged, this, &FileClipboard::SystemClipboardChanged);
}

FileClipboard::~FileClipboard() = default;

// Marks entries this class wrote, so they are never read back as another program's files.
QString FileClipboard::OwnMarkerType() { return QStringLiteral("application/x-orvix-file-clipboard"); }

// Only later calls follow the flag; an entry already published stays on the system clipboard.
void FileClipboard::SetSystemClipboardEnabled(bool enabled) { useSystemClipboard_ = enabled; }

void FileClipboard::CopyFiles(const QString &folder, const QStringList &names) {
  SetFiles(folder, names, Copy);
}

void FileClipboard::CutFiles(const QString &folder, const QStringList &names) {
  SetFiles(folder, names, Cut);
}

void FileClipboard::SetFiles(const QString &folder, const QStringList &names, ClipboardMode mode) {
  BusyCursor busy;
  mode_ = mode;
  paths_.clear();
  for (const QString &name : names)
    paths_.append(JoinPath(folder, name));
  // An empty selection empties the clipboard, and the publish then withdraws the entry written
  // earlier.
  if (paths_.isEmpty())
    mode_ = Empty;
  if (useSystemClipboard_)
    publishTimer_.start();
  NotifyViews();
}

bool FileClipboard::Contents(QStringList &paths, bool &isCut) const {
  // The own paths take precedence; the system clipboard is read only when they are empty, and the
  // outputs are cleared first.
  if (mode_ != Empty && !paths_.isEmpty()) {
    paths = paths_;
    isCut = mode_ == Cut;
    return true;
  }
  paths.clear();
  isCut = false;
  return ReadSystemClipboard(paths, isCut);
}

void FileClipboard::NotifyViews() {
  QStringList paths;
  bool isCut = false;
  const bool hasFiles = Contents(paths, isCut);
  for (FolderView *view : views_())
    view->UpdatePasteState(hasFiles, paths, isCut);
}

void FileClipboard::PublishToSystem() {
  publishTimer_.stop();
  if (!useSystemClipboard_)
    return;
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard)
    return;
  // So SystemClipboardChanged ignores any dataChanged that this write raises.
  publishing_ = true;
  if (mode_ == Empty) {
    ForgetSystemCopy();
  } else {
    auto *data = new QMimeData;
    QList<QUrl> urls;
    QByteArray copied = mode_ == Cut ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
    for (const QString &path : std::as_const(paths_)) {
      const QUrl url = QUrl::fromLocalFile(path);
      urls.append(url);
      copied += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setText(paths_.join(QLatin1Char('\n')));
    data->setData(QString::fromLatin1(kGnomeCopiedFiles), copied);
    data->setData(QString::fromLatin1(kKdeCutSelection), mode_ == Cut ? "1" : "0");
    data->setData(OwnMarkerType(), QByteArrayLiteral("1"));
    // The clipboard takes ownership of the data object.
    clipboard->setMimeData(data);
  }
  publishing_ = false;
}

void FileClipboard::ForgetSystemCopy() {
  // Only our own entry is taken back; whatever another program put there
  // since is the user's.
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard)
    return;
  const QMimeData *data = clipboard->mimeData();
  if (data && data->hasFormat(OwnMarkerType()))
    clipboard->clear();
}

bool FileClipboard::ReadSystemClipboard(QStringList &paths, bool &isCut) const {
  // After a paste from another program's entry, that entry is ignored until the system clipboard
  // changes again, so one external cut is not pasted twice.
  if (!useSystemClipboard_ || externalConsumed_)
    return false;
  QClipboard *clipboard = QGuiApplication::clipboard();
  const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
  // Our own entry only mirrors this clipboard, which is empty.
  if (!data || data->hasFormat(OwnMarkerType()) || !data->hasUrls())
    return false;
  for (const QUrl &url : data->urls()) {
    // A single non-local URL rejects the whole entry.
    if (!url.isLocalFile())
      return false;
    const QString path = url.toLocalFile();
    // "file:name" is relative to nothing the user can see.
    if (!QDir::isAbsolutePath(path))
      return false;
    // Folders cannot be pasted, and other files do not belong in an image
    // folder.
    if (IsSupportedImageFile(path) && !QFileInfo(path).isDir())
      paths.append(path);
  }
  if (paths.isEmpty())
    return false;
  const QByteArray copied = data->data(QString::fromLatin1(kGnomeCopiedFiles));
  // Either convention marks a cut; anything else counts as a copy.
  isCut = copied.startsWith("cut\n") || copied == "cut" ||
          data->data(QString::fromLatin1(kKdeCutSelection)).startsWith('1');
  return true;
}

void FileClipboard::SystemClipboardChanged() {
  if (publishing_)
    return;
  // A change from another program makes its content available again.
  externalConsumed_ = false;
  // Another program's copy or cut changes what a paste would take.
  if (mode_ == Empty)
    NotifyViews();
}

bool FileClipboard::PasteFilesInto(FolderView *view) {
  QStringList paths;
  bool isCut = false;
  // Taken before Contents and before mode_ is cleared, since it decides below whether to withdraw
  // the own entry or mark the external one as used.
  const bool own = mode_ != Empty && !paths_.isEmpty();
  // No view, or nothing to paste, means nothing failed.
  if (!view || !Contents(paths, isCut))
    return true;
  // A web folder's files are the downloader's; nothing is pasted there.
  if (view->IsWebFolder())
    return false;
  BusyCursor busy;
  if (QWidget *widget = view->Widget())
    widget->setFocus();
  const QString target = view->FolderPath();
  // The first path's folder is used as the source folder for suspending watchers and updating
  // views.
  const QString sourceFolder = DirectoryOf(paths.first());

  // A file cut and pasted into its own folder stays where it is.
  QStringList sources;
  for (const QString &path : std::as_const(paths))
    if (!isCut || !SamePath(DirectoryOf(path), target))
      sources.append(path);

  FileOperations::Result result;
  {
    // Both folders' views stop watching, so they do not react to each file while the operation
    // runs.
    SuspendFolderWatchers(JoinPath(sourceFolder, QString()), target);
    // However the operation ends, even by an exception, the views watch
    // again and read the disk.
    const auto resume = qScopeGuard([&] { ResumeFolderWatchers(JoinPath(sourceFolder, QString()), target); });
    try {
      if (!sources.isEmpty()) {
        FileConflictDlg conflicts(dialogParent_ ? dialogParent_.data() : view->Widget());
        FileTransferProgress progress(dialogParent_ ? dialogParent_.data() : view->Widget(), isCut);
        FileOperations::Handlers handlers = InteractiveTransferHandlers(conflicts, progress);
        // A copy into the folder it came from cannot replace itself; it is a
        // second copy under a free name, as the user plainly wants.
        handlers.conflict = [&conflicts](const FileOperations::Conflict &conflict) {
          // Canonical paths resolve links; an empty one, for a missing file, never counts as the
          // same file.
          const QString canonicalSource = QFileInfo(conflict.source).canonicalFilePath();
          if (!canonicalSource.isEmpty() && canonicalSource == QFileInfo(conflict.target).canonicalFilePath())
            return FileOperations::ConflictDecision{FileOperations::ConflictAnswer::KeepBoth, false};
          conflicts.SetConflict(conflict);
          return conflicts.Ask();
        };
        // A cut moves and a copy copies, both with the interactive conflict and progress handlers.
        result = isCut ? FileOperations::MoveFiles(sources, target, handlers)
                       : FileOperations::CopyFiles(sources, target, handlers);
      }
    } catch (const std::exception &error) {
      // An exception becomes one more error line, so the clean-up below still runs.
      result.errors << QString::fromLocal8Bit(error.what());
    }

    // The clipboard is emptied after every paste, copy or cut, whether it succeeded or not.
    mode_ = Empty;
    paths_.clear();
    if (own)
      PublishToSystem();
    else
      externalConsumed_ = true;

    // Folder paths are compared exactly; a view whose folder is both source and target only
    // schedules the removal check.
    for (FolderView *each : views_()) {
      if (each->FolderPath() == sourceFolder)
        each->ScheduleRemovalCheck();
      else if (each->FolderPath() == target)
        each->ResyncMode(kAddAndUpdate);
    }
    // Called after the clipboard is emptied, so the views disable pasting.
    NotifyViews();
  }
  // Read after the scope ends, so the watchers have resumed before the error box blocks.
  const bool succeeded = result.Succeeded();

  if (!result.errors.isEmpty())
    ShowMessageDlg(result.errors.join(QLatin1Char('\n')), MsgDlgType::Error, QMessageBox::Ok);
  return succeeded;
}

void FileClipboard::SuspendFolderWatchers(const QString &pathA, const QString &pathB) {
  // Every view showing either folder is suspended.
  for (FolderView *view : views_()) {
    const QString folder = view->FolderPath();
    if (SameFolderAs(folder, pathA) || SameFolderAs(folder, pathB))
      view->SuspendWatching();
  }
}

void FileClipboard::ResumeFolderWatchers(const QString &pathA, const QString &pathB) {
  for (FolderView *view : views_()) {
    const QString folder = view->FolderPath();
    if (!SameFolderAs(folder, pathA) && !SameFolderAs(folder, pathB))
      continue;
    // Each view is resumed and fully resynced on its own, because a failure there is swallowed.
    try {
      view->ResumeWatching();
      view->Resync(FolderView::Changes(kFullResync));
    } catch (...) {
      // One view's trouble must not keep the others suspended.
    }
  }
}

// Views still showing the old path are moved to the new one without being reloaded here.
void FileClipboard::FolderRenamed(const QString &oldPath, const QString &newPath) {
  for (FolderView *view : views_())
    if (SameFolderAs(view->FolderPath(), oldPath))
      view->SetFolderPath(newPath);
}
