/*
 * Wraps a Designer form in a rename dialog that serves both files and folders. SetForFile or
 * SetForFolder sets the captions and the starting name, Execute runs the dialog modally, and
 * NewName reads the answer afterwards. Each time the dialog is shown or its window is activated,
 * FormActivate selects the whole name and gives the edit box the focus.
 */
#include "folders/RenameDlgUnit.h"

#include "platform/DialogRunner.h"
#include "ui_RenameDlgUnit.h"

#include <QShowEvent>

TRenameDlg::TRenameDlg(QWidget *parent) : QDialog(parent), ui_(std::make_unique<Ui::TRenameDlg>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // With a fixed-size layout the dialog takes the size its contents ask for, so hiding the
  // file-type labels for a folder shrinks it rather than leaving blank space.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TRenameDlg::~TRenameDlg() = default;

void TRenameDlg::SetForFile(const QString &baseName, const QString &typeDescription) {
  setWindowTitle(tr("Rename Image File"));
  ui_->LblNewName->setText(tr("New File Name:"));
  ui_->LblFile->setVisible(true);
  ui_->LblFileType->setVisible(true);
  ui_->LblFileType->setText(typeDescription);
  ui_->EdtNewFileName->setText(baseName);
}

void TRenameDlg::SetForFolder(const QString &folderName) {
  setWindowTitle(tr("Rename Folder"));
  ui_->LblNewName->setText(tr("New Folder Name:"));
  ui_->LblFile->setVisible(false);
  ui_->LblFileType->setVisible(false);
  ui_->EdtNewFileName->setText(folderName);
}

QString TRenameDlg::NewName() const { return ui_->EdtNewFileName->text(); }

void TRenameDlg::SetNewName(const QString &text) { ui_->EdtNewFileName->setText(text); }

// Anything but Accepted counts as no, including Cancel and closing the window.
bool TRenameDlg::Execute() { return DialogRunner::RunModal(*this) == QDialog::Accepted; }

QLabel *TRenameDlg::LblNewName() const { return ui_->LblNewName; }
QLineEdit *TRenameDlg::EdtNewFileName() const { return ui_->EdtNewFileName; }
QLabel *TRenameDlg::LblFile() const { return ui_->LblFile; }
QLabel *TRenameDlg::LblFileType() const { return ui_->LblFileType; }
QPushButton *TRenameDlg::BtnOkay() const { return ui_->BtnOkay; }
QPushButton *TRenameDlg::BtnCancel() const { return ui_->BtnCancel; }

void TRenameDlg::FormActivate() {
  // Typing replaces the old name at once; an arrow key keeps it for editing.
  ui_->EdtNewFileName->selectAll();
  ui_->EdtNewFileName->setFocus(Qt::ActiveWindowFocusReason);
}

void TRenameDlg::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormActivate();
}

// Activation also re-selects the name, so returning to the dialog from another window selects it
// again, just as the first showing did.
bool TRenameDlg::event(QEvent *event) {
  if (event->type() == QEvent::WindowActivate)
    FormActivate();
  return QDialog::event(event);
}
