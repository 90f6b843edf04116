#pragma once

#include "batch/EmailOptimizer.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class BatchHost;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace Ui {
class TEmailSizeDlg;
}

// The e-mail wizard: seven pages that prepare copies of the pictures for
// sending and hand them to the desktop's mail program or a web-mail page.
// It never changes the user's files. Created once; its settings are read
// when it is created and written when it is destroyed.
class TEmailSizeDlg : public QDialog {
  Q_OBJECT
public:
  explicit TEmailSizeDlg(BatchHost *host, QWidget *parent = nullptr);
  ~TEmailSizeDlg() override;

  void AddFile(const QString &path);
  void AddFiles(const QString &folder, const QStringList &names);
  QStringList Files() const { return files_; }
  QStringList Results() const { return results_; }
  bool OptimizeFiles();
  void SendFiles();

  void OpenFromHost();
  int Execute();
  void SaveSettings() const;

  QStackedWidget *OptionPageControl() const;
  QListWidget *FileListBox() const;
  QListWidget *ResultsListBox() const;
  QPushButton *BtnNext() const;
  QPushButton *BtnBack() const;
  QPushButton *BtnCancel() const;
  QPushButton *BtnMoreFiles() const;
  QRadioButton *SpeedButton(int index) const;
  QRadioButton *MethodButton(int index) const;
  QCheckBox *CBDontOptimize() const;
  QCheckBox *CBShowResults() const;
  QLineEdit *EdtWebMailURL() const;
  QLineEdit *EdtTempFolder() const;
  QLabel *SizeLightShape() const;
  QLabel *WebMailWarning() const;
  QString SummaryText() const;

protected:
  void showEvent(QShowEvent *event) override;
  void reject() override;

private:
  void LoadSettings();
  int Speed() const;
  bool IsWebMethod() const;
  void RefreshFileList();
  void UpdateButtons();
  void UpdateCaption();
  void UpdateWebMailWarning();
  void DontOptimizeToggled();
  void PreviewSource();
  void PreviewResult();
  bool LeaveWebMailPage();
  void FillSummary();
  void ClearAll();
  void RemoveSelected();
  void BtnNextClick();
  void BtnBackClick();
  void BtnCancelClick();
  void BtnMoreFilesClick();
  void BtnBrowseClick();
  void BtnEmptyFolderClick();
  void BtnExploreFolderClick();

  std::unique_ptr<Ui::TEmailSizeDlg> ui_;
  BatchHost *host_;
  QStringList files_;
  QStringList results_;
  QString messageBody_;
  QString mailClientName_;
  bool runHadErrors_ = false;
};
