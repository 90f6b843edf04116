#pragma once

#include "batch/BatchRename.h"
#include "batch/WizardSupport.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class BatchHost;
class QCheckBox;
class QLineEdit;

namespace Ui {
class TBatchRenameDlg;
}

// The batch rename wizard: four pages over the widget-free BatchRenamer.
// Created once; its options are read from the settings when it is created
// and written when it is destroyed.
class TBatchRenameDlg : public WizardDialog {
  Q_OBJECT
public:
  explicit TBatchRenameDlg(BatchHost *host, QWidget *parent = nullptr);
  ~TBatchRenameDlg() override;

  RenameOptions Options() const;
  QString MakeNewName(const QString &fileName, int index) const;
  bool RenameAll();
  void SaveSettings() const;

  QCheckBox *CBUseGroupName() const;
  QCheckBox *CBNumberFirst() const;
  QCheckBox *CBForceDigits() const;
  QCheckBox *CBShowResults() const;
  QLineEdit *EdtGroupName() const;
  QLineEdit *EdtSeparator() const;
  QString SampleNameText() const;
  QString SummaryText() const;

protected:
  void PrepareFirstPage() override;
  void reject() override;

private:
  void LoadSettings();
  void RefreshFileList() override;
  void RefreshSample();
  void UpdateCaption();
  void PreviewFocused();
  void FillSummary();
  void ClearAll();
  void MoveSelected(int step);
  void GroupNameToggled(bool checked);
  void BtnNextClick();
  void BtnBackClick();
  void BtnCancelClick();
  void ResultsListBoxClick();
  void UpdateButtons();

  std::unique_ptr<Ui::TBatchRenameDlg> ui_;
  QStringList resultPaths_;
};
