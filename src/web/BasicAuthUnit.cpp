/*
 * A login dialog built from a generated form. Its setters fill the server label and the two edits
 * before it runs, and its getters read the edits back after it is accepted. OK accepts only when
 * both edits hold text, and Cancel rejects.
 */
#include "web/BasicAuthUnit.h"

#include "platform/WidgetUtils.h"
#include "ui_BasicAuthUnit.h"

TBasicAuthDlg::TBasicAuthDlg(QWidget *parent) : QDialog(parent), ui_(std::make_unique<Ui::TBasicAuthDlg>()) {
  ui_->setupUi(this);
  connect(ui_->OKBtn, &QPushButton::clicked, this, &TBasicAuthDlg::OKBtnClick);
  connect(ui_->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TBasicAuthDlg::~TBasicAuthDlg() = default;

void TBasicAuthDlg::SetServer(const QString &server) { ui_->ServerLabel->setText(server); }
void TBasicAuthDlg::SetUserName(const QString &userName) { ui_->UserNameEdit->setText(userName); }
void TBasicAuthDlg::SetPassword(const QString &password) { ui_->PasswordEdit->setText(password); }
QString TBasicAuthDlg::UserName() const { return ui_->UserNameEdit->text(); }
QString TBasicAuthDlg::Password() const { return ui_->PasswordEdit->text(); }

void TBasicAuthDlg::OKBtnClick() {
  if (!UserName().isEmpty() && !Password().isEmpty()) {
    accept();
    return;
  }
  ShowMessageDlg(tr("Username and Password are both required"), MsgDlgType::Error, QMessageBox::Ok);
  // Example: with a user name filled in but no password, the message appears and focus moves to
  // the password edit.
  if (UserName().isEmpty())
    ui_->UserNameEdit->setFocus();
  else
    ui_->PasswordEdit->setFocus();
}

void TBasicAuthDlg::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Focus is set after the base showEvent, so each showing starts in the user name field even when
  // it is prefilled.
  ui_->UserNameEdit->setFocus();
}
