#pragma once

#include "batch/EmailOptimizer.h"
#include "batch/WizardSupport.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class BatchHost;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace Ui {
class TEmailSizeDlg;
}

// The e-mail wizard: seven pages that prepare copies of the pictures for
// sending and hand them to the desktop's mail program or a web-mail page.
// It never changes the user's files. Created once; its settings are read
// when it is created and written when it is destroyed.
class TEmailSizeDlg : public WizardDialog {
  Q_OBJECT
public:
  explicit TEmailSizeDlg(BatchHost *host, QWidget *parent = nullptr);
  ~TEmailSizeDlg() override;

  QStringList Results() const { return results_; }
  bool OptimizeFiles();
  void SendFiles();

  void SaveSettings() const;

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
  void PrepareFirstPage() override;
  void reject() override;

private:
  void LoadSettings();
  int Speed() const;
  bool IsWebMethod() const;
  void RefreshFileList() override;
  void UpdateButtons();
  void UpdateCaption();
  void UpdateWebMailWarning();
  void DontOptimizeToggled();
  void PreviewSource();
  void PreviewResult();
  bool LeaveWebMailPage();
  void FillSummary();
  void ClearAll();
  void BtnNextClick();
  void BtnBackClick();
  void BtnCancelClick();
  void BtnBrowseClick();
  void BtnEmptyFolderClick();
  void BtnExploreFolderClick();

  std::unique_ptr<Ui::TEmailSizeDlg> ui_;
  QStringList results_;
  QString messageBody_;
  QString mailClientName_;
  bool runHadErrors_ = false;
};
