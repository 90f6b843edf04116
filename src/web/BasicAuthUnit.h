#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TBasicAuthDlg;
}

// The prompt for a site's basic-authentication login: the server it is for,
// a user name and a masked password. OK closes only with both filled in.
class TBasicAuthDlg : public QDialog {
  Q_OBJECT
public:
  explicit TBasicAuthDlg(QWidget *parent = nullptr);
  ~TBasicAuthDlg() override;

  void SetServer(const QString &server);
  void SetUserName(const QString &userName);
  void SetPassword(const QString &password);
  QString UserName() const;
  QString Password() const;

public Q_SLOTS:
  void OKBtnClick();

protected:
  void showEvent(QShowEvent *event) override;

private:
  std::unique_ptr<Ui::TBasicAuthDlg> ui_;
};
