// The main window's side of the folder browser's file operations: the file
// clipboard, the watchers around file operations, the folder commands of the
// File menu and drops on the folder tabs.

#include "app/MainUnit.h"
#include "folders/FileClipboard.h"
#include "ui_MainUnit.h"

#include <QDir>
#include <QTabWidget>

void TMainIBForm::InstallFileOperations() {
  fileClipboard_ = new FileClipboard([this] { return openFolderViews_; }, this);
  fileClipboard_->SetDialogParent(this);
}

void TMainIBForm::CopyFiles(const QString &folder, const QStringList &names) {
  fileClipboard_->CopyFiles(folder, names);
}

void TMainIBForm::CutFiles(const QString &folder, const QStringList &names) {
  fileClipboard_->CutFiles(folder, names);
}

bool TMainIBForm::PasteFilesInto(FolderView *view) { return fileClipboard_->PasteFilesInto(view); }

bool TMainIBForm::FileClipboardContents(QStringList &paths, bool &isCut) const {
  return fileClipboard_->Contents(paths, isCut);
}

void TMainIBForm::SuspendFolderWatchers(const QString &pathA, const QString &pathB) {
  fileClipboard_->SuspendFolderWatchers(pathA, pathB);
}

void TMainIBForm::ResumeFolderWatchers(const QString &pathA, const QString &pathB) {
  fileClipboard_->ResumeFolderWatchers(pathA, pathB);
}

void TMainIBForm::FolderRenamed(const QString &oldPath, const QString &newPath) {
  fileClipboard_->FolderRenamed(oldPath, newPath);
}

namespace {

// The folder commands leave a root folder alone: renaming or trashing it
// is never what was meant.
bool IsRootFolder(const QString &path) { return path.isEmpty() || QDir(path).isRoot(); }

} // namespace

void TMainIBForm::RenameFolder1Click() {
  FolderView *view = currentFolderView_;
  if (!view || IsSlideShowActive() || view->IsWebFolder() || IsNewImage() ||
      CheckSaveBeforeLeaving() == LeaveDecision::Abandon || IsRootFolder(view->FolderPath()))
    return;
  view->RenameFolder();
}

void TMainIBForm::DeleteFolder1Click() {
  FolderView *view = currentFolderView_;
  if (!view || IsSlideShowActive() || view->IsWebFolder() || IsNewImage() ||
      CheckSaveBeforeLeaving() == LeaveDecision::Abandon || IsRootFolder(view->FolderPath()))
    return;
  // The view may be gone afterwards.
  view->DeleteFolder();
  setFocus();
}
