#pragma once

#include "imaging/LeaveDecision.h"

#include <QString>
#include <QStringList>

// What the three wizards need of the main window and its folder views. The
// main window implements it; every call is made on the GUI thread.
class BatchHost {
public:
  virtual ~BatchHost() = default;

  // The current folder view: whether there is one, whether it shows a web
  // site, its folder and the names selected in it (GetSelectedNames).
  virtual bool HasCurrentFolderView() const = 0;
  virtual bool IsCurrentFolderWeb() const = 0;
  virtual QString CurrentFolderPath() const = 0;
  virtual QStringList SelectedNames() const = 0;
  // The picture shown in the main view when it is a file on disk that is not
  // a new image; empty otherwise.
  virtual QString ShownImageFile() const = 0;

  // Offers to save a modified image before the wizard opens.
  [[nodiscard]] virtual LeaveDecision CheckSaveBeforeLeaving() = 0;
  virtual bool IsSlideShowRunning() const = 0;
  // The JPEG quality every batch-written JPEG gets.
  virtual int DefaultJpegQuality() const { return 80; }

  // SuspendWatching / ResumeWatching on every open folder view.
  virtual void SuspendFolderViews() = 0;
  virtual void ResumeFolderViews() = 0;
  // RenameItem(oldName, newName) on every open view whose FolderPath is
  // folder (SamePath).
  virtual void RenameItemInViews(const QString &folder, const QString &oldName, const QString &newName) = 0;
  // Shows the folder in the browser: the view showing it is activated, or a
  // new one is opened on it (OpenLocation without a rescan).
  virtual void OpenFolder(const QString &folder) = 0;
};

// Keeps every folder view suspended for its lifetime, so that the views are
// resumed on every way out of a run, failures included.
class SuspendedFolderViews {
public:
  explicit SuspendedFolderViews(BatchHost *host) : host_(host) {
    if (host_)
      host_->SuspendFolderViews();
  }
  ~SuspendedFolderViews() {
    if (host_)
      host_->ResumeFolderViews();
  }
  SuspendedFolderViews(const SuspendedFolderViews &) = delete;
  SuspendedFolderViews &operator=(const SuspendedFolderViews &) = delete;

private:
  BatchHost *host_;
};

// What a wizard is opened with: the folder and selected names of the current
// view, or else the shown picture.
struct WizardEntry {
  QString folder;
  QStringList names; // with folder
  QString file;      // the shown picture, when no view is current
};

// The entry rule shared by the wizards: nothing (false) while a slide show
// runs, when the current view is a web folder and refuseWebFolders is set,
// or when the user abandons a modified image; otherwise the files to add
// (possibly none).
bool CollectWizardEntry(BatchHost &host, bool refuseWebFolders, WizardEntry &entry);
