#pragma once

#include "batch/BatchResize.h"
#include "batch/WizardSupport.h"

#include <QDialog>
#include <QStringList>

#include <atomic>
#include <memory>

class BatchHost;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QRadioButton;

namespace Ui {
class TBatchResizeDlg;
}

// The batch resize wizard: five pages over the widget-free BatchResizer,
// which resizes on every core while the wizard stays responsive. Created
// once; its settings are read when it is created and written when it is
// destroyed.
class TBatchResizeDlg : public WizardDialog {
  Q_OBJECT
public:
  explicit TBatchResizeDlg(BatchHost *host, QWidget *parent = nullptr);
  ~TBatchResizeDlg() override;

  void RefreshFileList() override;
  void ResetWizard();
  // The run; true when no file failed and it was not stopped.
  bool ResizeFiles();
  ResizeOptions Options() const;
  bool IsRunning() const { return running_; }

  void SaveSettings() const;

  QRadioButton *MethodButton(ResizeMethod method) const;
  QDoubleSpinBox *EdtNewValue() const;
  QComboBox *CmbFilter() const;
  QComboBox *CmbExcludeImages() const;
  QLineEdit *EdtFolder() const;
  QLineEdit *EdtPrefix() const;
  QLineEdit *EdtSuffix() const;
  QCheckBox *CBOpenFolder() const;
  QCheckBox *CBShowResults() const;
  QString SampleNameText() const;
  QString SummaryText() const;
  QString LabelText(const char *objectName) const;

protected:
  void PrepareFirstPage() override;
  void reject() override;

private:
  void LoadSettings();
  ResizeMethod Method() const;
  void RgResizeMethodClick();
  void UpdateCaption();
  void UpdateButtons();
  void UpdateTotals(const QStringList &paths, bool results);
  void PreviewSource();
  void PreviewResult();
  void RefreshSampleName();
  bool LeaveOptions();
  bool LeaveMoreOptions();
  void FillSummary();
  void ShowResultsPage();
  void OpenResultFolder();
  void BtnNextClick();
  void BtnBackClick();
  void BtnCancelClick();
  void BtnBrowseClick();

  std::unique_ptr<Ui::TBatchResizeDlg> ui_;
  QStringList resultPaths_;
  QString previewedSource_;
  QString previewedResult_;
  bool running_ = false;
  std::atomic<bool> cancel_{false};
};
