#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class TRenameDlg;
}

// Asks for the new name of an image file (without its extension) or of a
// folder. The same dialog serves both, with other captions.
class TRenameDlg : public QDialog {
  Q_OBJECT
public:
  explicit TRenameDlg(QWidget *parent = nullptr);
  ~TRenameDlg() override;

  // For a file: the name without its extension and the type's description.
  void SetForFile(const QString &baseName, const QString &typeDescription);
  // For a folder: its last path component.
  void SetForFolder(const QString &folderName);
  // What the user typed.
  QString NewName() const;
  void SetNewName(const QString &text);
  // Shows the dialog modally; true on OK.
  bool Execute();

  QLabel *LblNewName() const;
  QLineEdit *EdtNewFileName() const;
  QLabel *LblFile() const;
  QLabel *LblFileType() const;
  QPushButton *BtnOkay() const;
  QPushButton *BtnCancel() const;

protected:
  void showEvent(QShowEvent *event) override;
  bool event(QEvent *event) override;

private:
  void FormActivate();

  std::unique_ptr<Ui::TRenameDlg> ui_;
};
