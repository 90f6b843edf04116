#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about box: a borderless window on top of the others, centred on the
// screen, with the program's picture, name and version, a link to its web
// page and one that starts an e-mail to its support.
class TAboutDlg : public QDialog {
  Q_OBJECT
public:
  explicit TAboutDlg(QWidget *parent = nullptr);

  static QString WebPageAddress();
  static QString SupportAddress();

  QPushButton *BtnClose() const { return btnClose_; }
  QLabel *LblWebPage() const { return lblWebPage_; }
  QLabel *LblSupport() const { return lblSupport_; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  QPushButton *btnClose_ = nullptr;
  QLabel *lblWebPage_ = nullptr;
  QLabel *lblSupport_ = nullptr;
};
