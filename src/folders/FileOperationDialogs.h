#pragma once

#include "platform/FileOperations.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QProgressDialog;
class QPushButton;

// Asked when a pasted or dropped file meets a file of the same name in the
// target folder. Nothing is ever replaced without this answer.
class FileConflictDlg : public QDialog {
  Q_OBJECT
public:
  explicit FileConflictDlg(QWidget *parent = nullptr);

  // Fills the texts for one conflict; Replace is offered only when the two
  // names are two different files.
  void SetConflict(const FileOperations::Conflict &conflict);
  // Shows the dialog modally; closing it without a button cancels.
  FileOperations::ConflictDecision Ask();

  QPushButton *BtnReplace() const { return btnReplace_; }
  QPushButton *BtnSkip() const { return btnSkip_; }
  QPushButton *BtnKeepBoth() const { return btnKeepBoth_; }
  QPushButton *BtnCancel() const { return btnCancel_; }
  QCheckBox *ChkApplyToAll() const { return chkApplyToAll_; }

private:
  QLabel *lblQuestion_ = nullptr;
  QLabel *lblExisting_ = nullptr;
  QLabel *lblIncoming_ = nullptr;
  QCheckBox *chkApplyToAll_ = nullptr;
  QPushButton *btnReplace_ = nullptr;
  QPushButton *btnSkip_ = nullptr;
  QPushButton *btnKeepBoth_ = nullptr;
  QPushButton *btnCancel_ = nullptr;
};

// The progress window of a copy or move. It appears only when the run
// takes long enough to be noticed, and its Cancel stops the run after the
// file in progress (which is abandoned, never left half written).
class FileTransferProgress {
public:
  // A run that ends within showAfterMs never shows the window.
  FileTransferProgress(QWidget *parent, bool move, int showAfterMs = 400);
  ~FileTransferProgress();
  FileTransferProgress(const FileTransferProgress &) = delete;
  FileTransferProgress &operator=(const FileTransferProgress &) = delete;

  // The service's progress handler: false once the user cancelled.
  bool Report(const FileOperations::Progress &progress);
  bool Cancelled() const { return cancelled_; }
  // The window, once it is shown.
  QProgressDialog *Dialog() const { return dialog_.get(); }

private:
  QPointer<QWidget> parent_;
  bool move_ = false;
  bool cancelled_ = false;
  int showAfterMs_ = 0;
  std::unique_ptr<QProgressDialog> dialog_;
  QElapsedTimer sinceStart_;
  QElapsedTimer sinceUpdate_;
};

// The handlers of an interactive copy or move: the conflict dialog (with
// its "apply to all" remembered by the service) and the progress window.
// Both objects must outlive the operation they serve.
FileOperations::Handlers InteractiveTransferHandlers(FileConflictDlg &conflicts,
                                                     FileTransferProgress &progress);
