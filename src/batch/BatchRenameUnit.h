#pragma once

#include "batch/BatchRename.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class BatchHost;
class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace Ui {
class TBatchRenameDlg;
}

// The batch rename wizard: four pages over the widget-free BatchRenamer.
// Created once; its options are read from the settings when it is created
// and written when it is destroyed.
class TBatchRenameDlg : public QDialog {
  Q_OBJECT
public:
  explicit TBatchRenameDlg(BatchHost *host, QWidget *parent = nullptr);
  ~TBatchRenameDlg() override;

  void AddFile(const QString &path);
  void AddFiles(const QString &folder, const QStringList &names);
  QStringList Files() const { return files_; }
  RenameOptions Options() const;
  QString MakeNewName(const QString &fileName, int index) const;
  bool RenameAll();

  // The entry from the main window: the selection or the shown picture,
  // then the wizard, modally. Nothing when the entry rule refuses.
  void OpenFromHost();
  // Shows the wizard modally with whatever the list holds.
  int Execute();
  void SaveSettings() const;

  QStackedWidget *OptionPageControl() const;
  QListWidget *FileListBox() const;
  QListWidget *ResultsListBox() const;
  QPushButton *BtnNext() const;
  QPushButton *BtnBack() const;
  QPushButton *BtnCancel() const;
  QPushButton *BtnMoreFiles() const;
  QCheckBox *CBUseGroupName() const;
  QCheckBox *CBNumberFirst() const;
  QCheckBox *CBForceDigits() const;
  QCheckBox *CBShowResults() const;
  QLineEdit *EdtGroupName() const;
  QLineEdit *EdtSeparator() const;
  QString SampleNameText() const;
  QString SummaryText() const;

protected:
  void showEvent(QShowEvent *event) override;
  void reject() override;

private:
  void LoadSettings();
  void RefreshFileList();
  void RefreshSample();
  void UpdateCaption();
  void PreviewFocused();
  void FillSummary();
  void ClearAll();
  void MoveSelected(int step);
  void RemoveSelected();
  void GroupNameToggled(bool checked);
  void BtnNextClick();
  void BtnBackClick();
  void BtnCancelClick();
  void BtnMoreFilesClick();
  void ResultsListBoxClick();
  void UpdateButtons();

  std::unique_ptr<Ui::TBatchRenameDlg> ui_;
  BatchHost *host_;
  QStringList files_;
  QStringList resultPaths_;
};
