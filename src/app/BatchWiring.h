#pragma once

#include "batch/BatchHost.h"
#include "batch/BatchRenameUnit.h"
#include "batch/BatchResizeUnit.h"
#include "batch/EmailSizeFormUnit.h"

#include <QObject>
#include <QPointer>

class TMainIBForm;

// The main window as the wizards see it: its current folder view's
// selection, the shown picture, the save check and the slide show, and the
// open folder views, suspended for a run and told of renamed files.
class WindowBatchHost : public BatchHost {
public:
  explicit WindowBatchHost(TMainIBForm &window) : window_(window) {}

  bool HasCurrentFolderView() const override;
  bool IsCurrentFolderWeb() const override;
  QString CurrentFolderPath() const override;
  QStringList SelectedNames() const override;
  QString ShownImageFile() const override;
  [[nodiscard]] LeaveDecision CheckSaveBeforeLeaving() override;
  bool IsSlideShowRunning() const override;
  void SuspendFolderViews() override;
  void ResumeFolderViews() override;
  void RenameItemInViews(const QString &folder, const QString &oldName, const QString &newName) override;
  void OpenFolder(const QString &folder) override;

private:
  TMainIBForm &window_;
};

// The three wizards of the window, made once and kept for the run (each
// keeps its list between "Add More Files" and the next opening).
class BatchWizards : public QObject {
  Q_OBJECT
public:
  explicit BatchWizards(TMainIBForm &window);
  ~BatchWizards() override;

  void CreateDialogs();
  // The entries from the menu, the keys and the folder views' buttons.
  void BatchRename();
  void BatchResize();
  void Email();

  TBatchRenameDlg *BatchRenameDlg() const { return renameDlg_; }
  TBatchResizeDlg *BatchResizeDlg() const { return resizeDlg_; }
  TEmailSizeDlg *EmailSizeDlg() const { return emailDlg_; }
  BatchHost &Host() { return host_; }

private:
  TMainIBForm &window_;
  WindowBatchHost host_;
  QPointer<TBatchRenameDlg> renameDlg_;
  QPointer<TBatchResizeDlg> resizeDlg_;
  QPointer<TEmailSizeDlg> emailDlg_;
};
