/*
 * The interactive side of a copy or move: a modal dialog asks what to do when an incoming file
 * meets one of the same name, and a progress window appears after a delay and offers Cancel.
 * InteractiveTransferHandlers wraps both in FileOperations::Handlers, so the service calls
 * SetConflict and then Ask for each conflict and Report at each progress step. One conflict dialog
 * serves a whole operation, because SetConflict refills its texts and clears its checkbox each
 * time. A Cancel, or a dialog closed by other means, becomes ConflictAnswer::Cancel, and a false
 * from Report tells the service to stop.
 */
#include "folders/FileOperationDialogs.h"

#include "common/Utilities.h"
#include "platform/DialogRunner.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Results of the conflict dialog's buttons (0 is a window closed by other
// means, which cancels).
enum ConflictResult { ReplaceResult = 10, SkipResult, KeepBothResult, CancelResult };

// Progress works in thousandths, so that sizes above 2 GB fit an int.
constexpr int kProgressSteps = 1000;
// Repainting the window for every chunk would slow a copy of small files.
constexpr int kUpdateEveryMs = 50;

// Size and modification time in the user's locale. A negative size is clamped to 0 before the cast
// to unsigned, so it cannot wrap to a huge number.
QString DescribeFile(const QString &path) {
  const QFileInfo info(path);
  return QCoreApplication::translate("FileConflictDlg", "%1, modified %2")
      .arg(FormatFileSize(static_cast<quint64>(qMax<qint64>(0, info.size()))),
           QLocale().toString(info.lastModified(), QLocale::ShortFormat));
}

// canonicalFilePath is empty for a path that does not exist. The emptiness test keeps two missing
// files from matching as two equal empty strings.
bool IsSameFile(const QString &a, const QString &b) {
  const QString canonicalA = QFileInfo(a).canonicalFilePath();
  return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

} // namespace

FileConflictDlg::FileConflictDlg(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FileConflictDlg"));
  setWindowTitle(tr("Confirm File Replace"));
  auto *layout = new QVBoxLayout(this);
  lblQuestion_ = new QLabel(this);
  lblQuestion_->setObjectName(QStringLiteral("LblQuestion"));
  lblQuestion_->setTextFormat(Qt::PlainText);
  lblQuestion_->setWordWrap(true);
  lblQuestion_->setMinimumWidth(360);
  lblExisting_ = new QLabel(this);
  lblExisting_->setObjectName(QStringLiteral("LblExisting"));
  lblExisting_->setTextFormat(Qt::PlainText);
  lblIncoming_ = new QLabel(this);
  lblIncoming_->setObjectName(QStringLiteral("LblIncoming"));
  lblIncoming_->setTextFormat(Qt::PlainText);
  chkApplyToAll_ = new QCheckBox(tr("Do the same for the other files of this operation"), this);
  chkApplyToAll_->setObjectName(QStringLiteral("ChkApplyToAll"));
  layout->addWidget(lblQuestion_);
  layout->addWidget(lblExisting_);
  layout->addWidget(lblIncoming_);
  layout->addSpacing(6);
  layout->addWidget(chkApplyToAll_);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // Each button ends the dialog with its own result code, which Ask maps to an answer.
  // Auto-default is off so that Enter goes to the one default button rather than to whichever
  // button has focus.
  auto addButton = [this, buttons](const QString &caption, const char *name, int result) {
    auto *button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    buttons->addWidget(button);
    return button;
  };
  btnReplace_ = addButton(tr("Replace"), "BtnReplace", ReplaceResult);
  btnSkip_ = addButton(tr("Skip"), "BtnSkip", SkipResult);
  btnKeepBoth_ = addButton(tr("Keep Both"), "BtnKeepBoth", KeepBothResult);
  btnCancel_ = addButton(tr("Cancel"), "BtnCancel", CancelResult);
  // Enter keeps both: the answer that can lose nothing.
  btnKeepBoth_->setDefault(true);
  layout->addLayout(buttons);
}

// Replace is disabled when both names resolve to one file, since replacing it with itself would
// destroy it. The apply-to-all box is cleared so that the last conflict's choice does not carry
// over to this one.
void FileConflictDlg::SetConflict(const FileOperations::Conflict &conflict) {
  const QString name = QFileInfo(conflict.target).fileName();
  const QString folder = QDir::toNativeSeparators(QFileInfo(conflict.target).absolutePath());
  lblQuestion_->setText(
      tr("The folder \u201c%1\u201d already holds a file named \u201c%2\u201d.").arg(folder, name));
  lblExisting_->setText(tr("In the folder: %1").arg(DescribeFile(conflict.target)));
  lblIncoming_->setText(tr("Being pasted: %1").arg(DescribeFile(conflict.source)));
  btnReplace_->setEnabled(!IsSameFile(conflict.source, conflict.target));
  chkApplyToAll_->setChecked(false);
}

// Any other result ends in Cancel: the Cancel button's code, or 0 from a window closed otherwise.
// That case returns before the checkbox is read, so a cancel never carries applyToAll.
FileOperations::ConflictDecision FileConflictDlg::Ask() {
  FileOperations::ConflictDecision decision;
  switch (DialogRunner::RunModal(*this)) {
  case ReplaceResult:
    decision.answer = FileOperations::ConflictAnswer::Replace;
    break;
  case SkipResult:
    decision.answer = FileOperations::ConflictAnswer::Skip;
    break;
  case KeepBothResult:
    decision.answer = FileOperations::ConflictAnswer::KeepBoth;
    break;
  default:
    decision.answer = FileOperations::ConflictAnswer::Cancel;
    return decision;
  }
  decision.applyToAll = chkApplyToAll_->isChecked();
  return decision;
}

// The clock starts at construction, so the showAfterMs delay counts from when the object is made,
// not from the first Report.
FileTransferProgress::FileTransferProgress(QWidget *parent, bool move, int showAfterMs)
    : parent_(parent), move_(move), showAfterMs_(showAfterMs) {
  sinceStart_.start();
}

FileTransferProgress::~FileTransferProgress() = default;

// Until showAfterMs has passed, every call returns true and shows nothing. After that, a call
// within 50 ms of the last update is skipped, but a cancel is still noticed. The bar uses bytes
// when their total is known, else files: 1.5 GB of 3 GB gives 500 of 1000, and 3 of 4 files gives
// 750. The label counts the file in progress, so 2 files done of 5 shows "3 of 5", and 5 done
// stays "5 of 5".
bool FileTransferProgress::Report(const FileOperations::Progress &progress) {
  if (cancelled_)
    return false;
  if (!dialog_) {
    if (sinceStart_.elapsed() < showAfterMs_)
      return true;
    // parent_ is a QPointer, so a parent widget that is already gone leaves the dialog without an
    // owner window.
    dialog_ = std::make_unique<QProgressDialog>(parent_ ? parent_->window() : nullptr);
    dialog_->setObjectName(QStringLiteral("FileTransferProgress"));
    dialog_->setWindowTitle(move_ ? QCoreApplication::translate("FileTransferProgress", "Moving Files")
                                  : QCoreApplication::translate("FileTransferProgress", "Copying Files"));
    // Every window waits: a folder view closed while its files are being
    // moved would be pulled from under the operation.
    dialog_->setWindowModality(Qt::ApplicationModal);
    // The delay is handled above, so Qt's own minimum duration is zeroed and the window shows at
    // once.
    dialog_->setMinimumDuration(0);
    // Reaching the maximum must neither hide nor reset the window while the service may still
    // report.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setRange(0, kProgressSteps);
    dialog_->show();
  } else if (dialog_->wasCanceled()) {
    cancelled_ = true;
    return false;
  } else if (sinceUpdate_.isValid() && sinceUpdate_.elapsed() < kUpdateEveryMs) {
    return true;
  }
  sinceUpdate_.start();
  dialog_->setLabelText(QCoreApplication::translate("FileTransferProgress", "%1 \u201c%2\u201d (%3 of %4)")
                            .arg(move_ ? QCoreApplication::translate("FileTransferProgress", "Moving")
                                       : QCoreApplication::translate("FileTransferProgress", "Copying"),
                                 progress.currentName)
                            .arg(qMin(progress.filesDone + 1, progress.filesTotal))
                            .arg(progress.filesTotal));
  const double fraction = progress.bytesTotal > 0   ? double(progress.bytesDone) / double(progress.bytesTotal)
                          : progress.filesTotal > 0 ? double(progress.filesDone) / double(progress.filesTotal)
                                                    : 0.0;
  // setValue lets the window repaint and its Cancel button be pressed.
  dialog_->setValue(qBound(0, int(fraction * kProgressSteps), kProgressSteps));
  // Checked again because setValue processes events on a modal dialog, and Cancel may be pressed
  // during that call.
  if (dialog_->wasCanceled())
    cancelled_ = true;
  return !cancelled_;
}

// The lambdas capture both objects by reference, which is why they must outlive the operation.
FileOperations::Handlers InteractiveTransferHandlers(FileConflictDlg &conflicts,
                                                     FileTransferProgress &progress) {
  FileOperations::Handlers handlers;
  handlers.conflict = [&conflicts](const FileOperations::Conflict &conflict) {
    conflicts.SetConflict(conflict);
    return conflicts.Ask();
  };
  handlers.progress = [&progress](const FileOperations::Progress &state) { return progress.Report(state); };
  return handlers;
}
