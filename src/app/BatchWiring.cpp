/*
 * Adapts the main window to the BatchHost interface the batch dialogs work through, and keeps the
 * window's three batch dialogs. BindBatchCommands makes one BatchWizards, a QObject child of the
 * window, and binds the rename, resize and e-mail commands to it; the window's Start methods call
 * the same entries. Each entry first makes any dialog that is missing, handing it the host held
 * inside BatchWizards, then opens the one asked for with OpenFromHost. The host keeps no state of
 * its own: every call reads from or forwards to the window.
 */
#include "app/BatchWiring.h"

#include "app/MainUnit.h"
#include "batch/BatchRenameUnit.h"
#include "batch/BatchResizeUnit.h"
#include "batch/EmailSizeFormUnit.h"
#include "common/Utilities.h"

#include <QFileInfo>

bool WindowBatchHost::HasCurrentFolderView() const { return window_.CurrentFolderView() != nullptr; }

bool WindowBatchHost::IsCurrentFolderWeb() const {
  const FolderView *view = window_.CurrentFolderView();
  return view && view->IsWebFolder();
}

// Empty when there is no current folder view.
QString WindowBatchHost::CurrentFolderPath() const {
  const FolderView *view = window_.CurrentFolderView();
  return view ? view->FolderPath() : QString();
}

QStringList WindowBatchHost::SelectedNames() const {
  QStringList names;
  if (const FolderView *view = window_.CurrentFolderView())
    view->GetSelectedNames(names);
  return names;
}

// Empty when there is no picture, a new unsaved one, no path, or a path that is no longer a
// regular file.
QString WindowBatchHost::ShownImageFile() const {
  const ImageDocument &document = window_.Document();
  const QString path = window_.CurrentImagePath();
  if (!document.HasImage() || document.IsNewImage() || path.isEmpty() || !QFileInfo(path).isFile())
    return {};
  return path;
}

LeaveDecision WindowBatchHost::CheckSaveBeforeLeaving() { return window_.CheckSaveBeforeLeaving(); }

bool WindowBatchHost::IsSlideShowRunning() const { return window_.Show().IsRunning(); }

void WindowBatchHost::SuspendFolderViews() {
  for (FolderView *view : window_.OpenFolderViews())
    view->SuspendWatching();
}

void WindowBatchHost::ResumeFolderViews() {
  // Resuming rescans each view, which finds the files the run made.
  for (FolderView *view : window_.OpenFolderViews())
    view->ResumeWatching();
}

void WindowBatchHost::RenameItemInViews(const QString &folder, const QString &oldName,
                                        const QString &newName) {
  for (FolderView *view : window_.OpenFolderViews()) {
    // Web folders are skipped and paths are compared with SamePath, so every local view of that
    // folder renames its item.
    if (!view->IsWebFolder() && SamePath(view->FolderPath(), folder))
      view->RenameItem(oldName, newName);
  }
}

void WindowBatchHost::OpenFolder(const QString &folder) { window_.OpenLocation(folder, false, true); }

// The window is the QObject parent, so BatchWizards is destroyed with it.
BatchWizards::BatchWizards(TMainIBForm &window) : QObject(&window), window_(window), host_(window) {}

BatchWizards::~BatchWizards() {
  // The wizards store their settings as they go, and must not outlive the
  // host they were given.
  delete renameDlg_;
  delete resizeDlg_;
  delete emailDlg_;
}

// Each dialog is made only if its pointer is null; being QPointers, they turn null when a dialog
// is destroyed elsewhere, so it is made again on the next call.
void BatchWizards::CreateDialogs() {
  if (!renameDlg_)
    renameDlg_ = new TBatchRenameDlg(&host_, &window_);
  if (!resizeDlg_)
    resizeDlg_ = new TBatchResizeDlg(&host_, &window_);
  if (!emailDlg_)
    emailDlg_ = new TEmailSizeDlg(&host_, &window_);
}

void BatchWizards::BatchRename() {
  CreateDialogs();
  renameDlg_->OpenFromHost();
}

void BatchWizards::BatchResize() {
  CreateDialogs();
  resizeDlg_->OpenFromHost();
}

void BatchWizards::Email() {
  CreateDialogs();
  emailDlg_->OpenFromHost();
}

// Must run before any Start method, which uses batchWizards_ without a check. The lambdas hold a
// plain pointer, valid while the window that owns the wizards lives.
void TMainIBForm::BindBatchCommands() {
  using C = MainCommand;
  batchWizards_ = new BatchWizards(*this);
  BatchWizards *wizards = batchWizards_;
  commands_->Bind(C::BatchRename, [wizards] { wizards->BatchRename(); });
  commands_->Bind(C::BatchResize, [wizards] { wizards->BatchResize(); });
  commands_->Bind(C::Email, [wizards] { wizards->Email(); });
}

void TMainIBForm::StartBatchRename() { batchWizards_->BatchRename(); }
void TMainIBForm::StartBatchResize() { batchWizards_->BatchResize(); }
void TMainIBForm::StartEmailWizard() { batchWizards_->Email(); }
