#pragma once

#include "batch/BatchResize.h"

#include <QDialog>
#include <QStringList>

#include <atomic>
#include <memory>

class BatchHost;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace Ui {
class TBatchResizeDlg;
}

// The batch resize wizard: five pages over the widget-free BatchResizer,
// which resizes on every core while the wizard stays responsive. Created
// once; its settings are read when it is created and written when it is
// destroyed.
class TBatchResizeDlg : public QDialog {
  Q_OBJECT
public:
  explicit TBatchResizeDlg(BatchHost *host, QWidget *parent = nullptr);
  ~TBatchResizeDlg() override;

  void AddFile(const QString &path);
  void AddFiles(const QString &folder, const QStringList &names);
  QStringList Files() const { return files_; }
  void RefreshFileList();
  void ResetWizard();
  // The run; true when no file failed and it was not stopped.
  bool ResizeFiles();
  ResizeOptions Options() const;
  bool IsRunning() const { return running_; }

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
  void showEvent(QShowEvent *event) override;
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
  void RemoveSelected();
  void BtnNextClick();
  void BtnBackClick();
  void BtnCancelClick();
  void BtnMoreFilesClick();
  void BtnBrowseClick();

  std::unique_ptr<Ui::TBatchResizeDlg> ui_;
  BatchHost *host_;
  QStringList files_;
  QStringList resultPaths_;
  QString previewedSource_;
  QString previewedResult_;
  bool running_ = false;
  std::atomic<bool> cancel_{false};
};
