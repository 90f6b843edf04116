/*
 * Drives the e-mail wizard dialog, which shows the files with their total size and a size light.
 * Next and Back move through the option, method, web-mail, confirmation, results and instructions
 * pages, whose stack indices are the Page values. On the confirmation page,
 * EmailOptimizer::OptimizeFiles prepares copies into either the chosen web-mail folder or a fresh
 * run folder in the e-mail cache, and fills results_, which stays index-aligned with the results
 * list. The copies then go to xdg-email through SendWithMailProgram or, for web mail, stay in the
 * folder while the browser opens the mail address. Settings are read in the constructor and
 * written back in the destructor.
 */
#include "batch/EmailSizeFormUnit.h"

#include "batch/BatchHost.h"
#include "batch/BatchResize.h"
#include "batch/WizardSupport.h"
#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "platform/BusyCursor.h"
#include "platform/FileOperations.h"
#include "platform/RegistryStore.h"
#include "platform/WidgetUtils.h"
#include "ui_EmailSizeFormUnit.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <exception>

namespace {

// The enumerators are used directly as OptionPageControl indices, so their order must match the
// order of its pages.
enum Page {
  MainPage,
  OptimizePage,
  MethodPage,
  WebMailPage,
  ConfirmationPage,
  ResultsPage,
  InstructionsPage
};

// The folder the web-mail copies go to when the user has not chosen one.
QString DefaultTempImageFolder() {
  // Prefers a To Email folder inside My Pictures when My Pictures exists, else one in the
  // documents folder. Returns empty when no documents folder is known or it is missing. The To
  // Email folder is not created here; LeaveWebMailPage passes it through CreateMissingFolder.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty())
    return {};
  const QString pictures = JoinPath(documents, QStringLiteral("My Pictures"));
  if (QFileInfo(pictures).isDir())
    return JoinPath(pictures, QStringLiteral("To Email"));
  if (QFileInfo(documents).isDir())
    return JoinPath(documents, QStringLiteral("To Email"));
  return {};
}

} // namespace

TEmailSizeDlg::TEmailSizeDlg(BatchHost *host, QWidget *parent)
    : WizardDialog(host, false, parent), ui_(std::make_unique<Ui::TEmailSizeDlg>()) {
  ui_->setupUi(this);
  SetUpWizard({ui_->OptionPageControl, ui_->FileListBox, ui_->ResultsListBox, ui_->BtnNext, ui_->BtnBack,
               ui_->BtnCancel, ui_->BtnMoreFiles});
  // The message body is built once and reused for every send.
  messageBody_ = EmailMessageBody();
  // Copies handed to the mail program in earlier runs are kept for a day.
  CleanEmailCache();
  // The handler's name is looked up once. An empty name shows NONE and stops the mail-program
  // route on the method page.
  mailClientName_ = DefaultMailClientName();
  ui_->RbDefaultApplication->setText(
      tr("Default Application (%1)")
          .arg(mailClientName_.isEmpty() ? QStringLiteral("NONE") : mailClientName_));

  connect(ui_->FileListBox, &QListWidget::currentRowChanged, this, &TEmailSizeDlg::PreviewSource);
  connect(ui_->ResultsListBox, &QListWidget::currentRowChanged, this, &TEmailSizeDlg::PreviewResult);
  connect(ui_->CBDontOptimize, &QCheckBox::toggled, this, &TEmailSizeDlg::DontOptimizeToggled);
  connect(ui_->RbWebBrowser, &QRadioButton::toggled, this, &TEmailSizeDlg::UpdateWebMailWarning);
  connect(ui_->BtnNext, &QPushButton::clicked, this, &TEmailSizeDlg::BtnNextClick);
  connect(ui_->BtnBack, &QPushButton::clicked, this, &TEmailSizeDlg::BtnBackClick);
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &TEmailSizeDlg::BtnCancelClick);
  connect(ui_->BtnBrowse, &QPushButton::clicked, this, &TEmailSizeDlg::BtnBrowseClick);
  connect(ui_->BtnEmptyFolder, &QPushButton::clicked, this, &TEmailSizeDlg::BtnEmptyFolderClick);
  connect(ui_->BtnExploreFolder, &QPushButton::clicked, this, &TEmailSizeDlg::BtnExploreFolderClick);

  // Settings load before RefreshFileList, which then sets the Don't optimize box from the files'
  // total, replacing the stored value.
  LoadSettings();
  ui_->OptionPageControl->setCurrentIndex(MainPage);
  RefreshFileList();
}

// Settings are saved whenever the dialog is destroyed, whatever page it was left on.
TEmailSizeDlg::~TEmailSizeDlg() { SaveSettings(); }

void TEmailSizeDlg::LoadSettings() {
  // A stored speed outside 0..2 falls back to 1, Medium.
  int speed = ReadRegInt(QStringLiteral("InetSpeed"), 1);
  if (speed < 0 || speed > 2)
    speed = 1;
  SpeedButton(speed)->setChecked(true);
  ui_->CBShowResults->setChecked(ReadRegBool(QStringLiteral("ShowOptResults"), false));
  ui_->CBDontOptimize->setChecked(ReadRegBool(QStringLiteral("DontOptimize"), false));
  MethodButton(ReadRegInt(QStringLiteral("EmailMethod"), 0, 0, 1))->setChecked(true);
  // The user's own choice of folder is kept; the documents folder only
  // stands in for a missing one.
  QString folder = ReadRegString(QStringLiteral("WebMailTempFolder"));
  if (folder.isEmpty())
    folder = DefaultTempImageFolder();
  ui_->EdtTempFolder->setText(folder);
  ui_->EdtWebMailURL->setText(ReadRegStringDef(QStringLiteral("WebMailURL"), DefaultWebMailURL()));
}

void TEmailSizeDlg::SaveSettings() const {
  try {
    RegistryKey key;
    // The speed is saved as the 0, 1 or 2 index that LoadSettings feeds back into SpeedButton.
    key.SetValue(QStringLiteral("InetSpeed"), QString::number(Speed()));
    key.SetValue(QStringLiteral("ShowOptResults"), RegBoolText(ui_->CBShowResults->isChecked()));
    key.SetValue(QStringLiteral("DontOptimize"), RegBoolText(ui_->CBDontOptimize->isChecked()));
    key.SetValue(QStringLiteral("EmailMethod"), QString::number(IsWebMethod() ? 1 : 0));
    key.SetValue(QStringLiteral("WebMailTempFolder"), ui_->EdtTempFolder->text());
    key.SetValue(QStringLiteral("WebMailURL"), ui_->EdtWebMailURL->text());
    key.Commit();
  } catch (const RegistryError &) {
    // The previous values stay.
  }
}

// 0 for Large, 2 for Small, and 1 whenever neither is checked, matching SpeedButton and
// EmailTargetSize.
int TEmailSizeDlg::Speed() const { return ui_->RbLarge->isChecked() ? 0 : ui_->RbSmall->isChecked() ? 2 : 1; }

bool TEmailSizeDlg::IsWebMethod() const { return ui_->RbWebBrowser->isChecked(); }

QRadioButton *TEmailSizeDlg::SpeedButton(int index) const {
  return index == 0 ? ui_->RbLarge : index == 2 ? ui_->RbSmall : ui_->RbMedium;
}

QRadioButton *TEmailSizeDlg::MethodButton(int index) const {
  // Any index but 1 selects the default application.
  return index == 1 ? ui_->RbWebBrowser : ui_->RbDefaultApplication;
}

void TEmailSizeDlg::PrepareFirstPage() {
  // Returning to the main page also shows the More Files button again, which the instructions page
  // hides.
  if (ui_->OptionPageControl->currentIndex() != MainPage) {
    ui_->OptionPageControl->setCurrentIndex(MainPage);
    ui_->BtnMoreFiles->setVisible(true);
  }
  UpdateButtons();
}

void TEmailSizeDlg::RefreshFileList() {
  ReloadFileListBox(false);
  quint64 total = 0;
  // Negative sizes count as 0. Example: three files of 100,000 bytes total 300,000, which is above
  // 262,144, so Don't optimize is cleared.
  for (const QString &path : std::as_const(files_))
    total += quint64(std::max<qint64>(0, FileSizeOf(path)));
  ui_->LblTotalSizeValue->setText(FormatFileSize(total));
  ui_->LblTotalCountValue->setText(QString::number(files_.size()));
  ShowSizeLight(ui_->ShpSizeLight, total);
  ui_->CBDontOptimize->setChecked(total <= kEmailSafeTotal);
  // Called directly because setChecked emits toggled only when the state changes, yet the enabled
  // states must still follow the box.
  DontOptimizeToggled();
  // The first row is selected when none is, so the preview shows a file.
  if (!files_.isEmpty() && ui_->FileListBox->selectedItems().isEmpty())
    ui_->FileListBox->setCurrentRow(0);
  PreviewSource();
  UpdateButtons();
  UpdateCaption();
}

// With no files, Show results keeps its state. Otherwise ticking Don't optimize disables and
// clears it, since PlanEmailFile then leaves every file unchanged.
void TEmailSizeDlg::DontOptimizeToggled() {
  const bool dontOptimize = ui_->CBDontOptimize->isChecked();
  ui_->RgInetSpeed->setEnabled(!dontOptimize);
  if (!files_.isEmpty()) {
    ui_->CBShowResults->setEnabled(!dontOptimize);
    if (dontOptimize)
      ui_->CBShowResults->setChecked(false);
  }
}

void TEmailSizeDlg::UpdateCaption() {
  if (files_.isEmpty())
    setWindowTitle(tr("No Files to Email"));
  else if (files_.size() == 1)
    setWindowTitle(tr("Email %1").arg(QFileInfo(files_.first()).fileName()));
  else
    setWindowTitle(tr("Email %1 Images").arg(files_.size()));
}

// Next reads Finish on the confirmation page and Send Email on the results page. It is disabled
// with no files, and on the results page after a run with errors, which leaves Back to change
// options and run again.
void TEmailSizeDlg::UpdateButtons() {
  const int page = ui_->OptionPageControl->currentIndex();
  ui_->BtnBack->setVisible(page != MainPage && page != InstructionsPage);
  ui_->BtnNext->setVisible(page != InstructionsPage);
  ui_->BtnNext->setText(page == ConfirmationPage ? tr("Finish")
                        : page == ResultsPage    ? tr("Send Email")
                                                 : tr("Next >"));
  ui_->BtnNext->setEnabled(!files_.isEmpty() && !(page == ResultsPage && runHadErrors_));
  if (page == InstructionsPage)
    ui_->BtnCancel->setText(tr("Close"));
  else
    ui_->BtnCancel->setText(files_.isEmpty() ? tr("Close") : tr("Cancel"));
}

void TEmailSizeDlg::UpdateWebMailWarning() {
  // The warning appears only for web mail with four or more files.
  if (IsWebMethod() && files_.size() >= 4)
    ui_->LblWebMailWarning->setText(tr("WARNING: Some Web Browser-based e-mail services limit the number of "
                                       "file attachments to 3. You have "
                                       "selected %1.")
                                        .arg(files_.size()));
  else
    ui_->LblWebMailWarning->clear();
}

void TEmailSizeDlg::PreviewSource() {
  const int row = ui_->FileListBox->currentRow();
  // An out-of-range row, including -1 for no selection, previews an empty path.
  const QString path = row >= 0 && row < files_.size() ? files_[row] : QString();
  ShowFileDetails(path, ui_->ImgPreview, ui_->LblSelectedSizeValue, ui_->LblSelectedDimensionsValue);
}

void TEmailSizeDlg::PreviewResult() {
  const int row = ui_->ResultsListBox->currentRow();
  // Failed files have empty entries in results_, so their rows preview an empty path too.
  const QString path = row >= 0 && row < results_.size() ? results_[row] : QString();
  ShowFileDetails(path, ui_->ImgResultPreview, ui_->LblResultSizeValue, ui_->LblResultDimensionsValue);
}

bool TEmailSizeDlg::LeaveWebMailPage() {
  // The folder text is read before CreateMissingFolder, which may create the folder; returning
  // false keeps the user on the page.
  const QString folder = ui_->EdtTempFolder->text();
  if (!CreateMissingFolder(ui_->EdtTempFolder))
    return false;
  const QString address = ui_->EdtWebMailURL->text();
  if (!(address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"))) ||
      !address.contains(QLatin1Char('.')) || address.endsWith(QLatin1Char('.'))) {
    ui_->EdtWebMailURL->setFocus();
    ShowMessageDlg(tr("'%1' is not valid URL.").arg(address), MsgDlgType::Error, QMessageBox::Ok);
    return false;
  }
  // Existing images in the folder only draw a warning, since copies get unique names; Cancel keeps
  // the user on the page.
  if (FolderHoldsImageFiles(folder) &&
      ShowMessageDlg(tr("'%1' contains image files. Duplicate files may be renamed (i.e. my_friend.jpg -> "
                        "my_friend(2).jpg)!")
                         .arg(folder),
                     MsgDlgType::Warning, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return false;
  return true;
}

QString TEmailSizeDlg::SummaryText() const { return ui_->MemoSummary->toPlainText(); }

// Lists the count, then either the Don't optimize text or the chosen size, then the method, with
// folder and address for web mail.
void TEmailSizeDlg::FillSummary() {
  QStringList lines;
  lines << tr("Image File Count: %1").arg(files_.size());
  if (ui_->CBDontOptimize->isChecked())
    lines << ui_->CBDontOptimize->text();
  else
    lines << tr("Image Size: %1").arg(SpeedButton(Speed())->text());
  if (IsWebMethod()) {
    lines << tr("Email Method: Web Browser");
    lines << tr("Temp Image Folder: %1").arg(ui_->EdtTempFolder->text());
    if (!ui_->EdtWebMailURL->text().isEmpty())
      lines << tr("Web Mail URL: %1").arg(ui_->EdtWebMailURL->text());
  } else {
    lines << tr("Email Method: %1").arg(ui_->RbDefaultApplication->text());
  }
  ui_->MemoSummary->setPlainText(lines.join(QLatin1Char('\n')));
}

bool TEmailSizeDlg::OptimizeFiles() {
  // BusyCursor holds the wait cursor until the method returns.
  const BusyCursor busy;
  results_.clear();
  ui_->ResultsListBox->clear();
  EmailOptimizer::Options options;
  options.speedIndex = Speed();
  options.dontOptimize = ui_->CBDontOptimize->isChecked();
  // Web mail copies unchanged files too, so every attachment sits in the one folder; the
  // mail-program route sends unchanged files from where they are.
  options.copyUnchanged = IsWebMethod();
  options.jpegQuality = host_ ? host_->DefaultJpegQuality() : 80;
  EmailRunResult run;
  try {
    // NewEmailRunFolder can throw; any exception here is shown and false is returned, with the
    // results list left empty.
    options.outputFolder = IsWebMethod() ? ui_->EdtTempFolder->text() : NewEmailRunFolder();
    // A range of 3 per file matches the steps OptimizeFiles reports.
    ui_->ProgressBar->setRange(0, 3 * int(files_.size()));
    run = EmailOptimizer::OptimizeFiles(files_, options,
                                        [this](int value, int) { ui_->ProgressBar->setValue(value); });
  } catch (const std::exception &error) {
    ShowMessageDlg(QString::fromStdString(error.what()), MsgDlgType::Error, QMessageBox::Ok);
    return false;
  }
  results_ = run.results;
  ui_->ResultsListBox->addItems(run.lines);
  ui_->ProgressBar->setValue(0);
  // runHadErrors_ disables Send on the results page through UpdateButtons.
  runHadErrors_ = !run.succeeded;
  return run.succeeded;
}

void TEmailSizeDlg::SendFiles() {
  QStringList attachments;
  // Attachments are gathered from the last result to the first, skipping the empty entries of
  // failed files; with none left, nothing is sent.
  for (auto it = results_.crbegin(); it != results_.crend(); ++it)
    if (!it->isEmpty())
      attachments << *it;
  if (attachments.isEmpty()) {
    ShowMessageDlg(tr("There are no valid files to send"), MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  if (IsWebMethod()) {
    // For web mail the browser only opens the address; the user attaches the files from the folder
    // shown on the instructions page.
    QDesktopServices::openUrl(QUrl(ui_->EdtWebMailURL->text()));
    ui_->EdtInstructionsFolder->setText(ui_->EdtTempFolder->text());
    ui_->OptionPageControl->setCurrentIndex(InstructionsPage);
    ui_->BtnMoreFiles->setVisible(false);
    results_.clear();
    ui_->ResultsListBox->clear();
    UpdateButtons();
    return;
  }
  QStringList names;
  for (const QString &path : std::as_const(attachments))
    names << QFileInfo(path).fileName();
  // The dialog is disabled while SendWithMailProgram waits up to 10 seconds in its own event loop,
  // so no button can start a second send. activateWindow then brings the dialog back to the front.
  setEnabled(false);
  const QString error = SendWithMailProgram(EmailSubject(names), messageBody_, attachments);
  setEnabled(true);
  activateWindow();
  if (!error.isEmpty()) {
    ShowMessageDlg(error, MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  // Only a successful hand-over clears the wizard and closes it.
  ClearAll();
  accept();
}

void TEmailSizeDlg::BtnNextClick() {
  switch (ui_->OptionPageControl->currentIndex()) {
  case MainPage:
    if (files_.isEmpty())
      return;
    ui_->OptionPageControl->setCurrentIndex(OptimizePage);
    break;
  case OptimizePage:
    UpdateWebMailWarning();
    ui_->OptionPageControl->setCurrentIndex(MethodPage);
    break;
  case MethodPage:
    if (IsWebMethod()) {
      ui_->OptionPageControl->setCurrentIndex(WebMailPage);
    } else if (mailClientName_.isEmpty()) {
      ShowMessageDlg(tr("There is no default Mail Application installed!"), MsgDlgType::Error,
                     QMessageBox::Ok);
      return;
    } else {
      FillSummary();
      ui_->OptionPageControl->setCurrentIndex(ConfirmationPage);
    }
    break;
  case WebMailPage:
    if (!LeaveWebMailPage())
      return;
    FillSummary();
    ui_->OptionPageControl->setCurrentIndex(ConfirmationPage);
    break;
  case ConfirmationPage: {
    // A clean run with Show results unticked sends at once. A run with errors, or one the user
    // wants to inspect, stops on the results page.
    const bool succeeded = OptimizeFiles();
    if (succeeded && !ui_->CBShowResults->isChecked()) {
      SendFiles();
      return;
    }
    ui_->OptionPageControl->setCurrentIndex(ResultsPage);
    UpdateButtons();
    if (ui_->ResultsListBox->count() > 0)
      ui_->ResultsListBox->setCurrentRow(0);
    // The result totals cover only produced files, skipping failed entries.
    quint64 total = 0;
    int count = 0;
    for (const QString &path : std::as_const(results_)) {
      if (path.isEmpty())
        continue;
      ++count;
      total += quint64(std::max<qint64>(0, FileSizeOf(path)));
    }
    ui_->LblResultTotalSizeValue->setText(FormatFileSize(total));
    ui_->LblResultTotalCountValue->setText(QString::number(count));
    ShowSizeLight(ui_->ShpResultSizeLight, total);
    PreviewResult();
    // Returns here because UpdateButtons has already run for the results page.
    return;
  }
  case ResultsPage:
    // SendFiles updates or closes the dialog itself, so the common UpdateButtons is skipped.
    SendFiles();
    return;
  default:
    break;
  }
  UpdateButtons();
}

void TEmailSizeDlg::BtnBackClick() {
  switch (ui_->OptionPageControl->currentIndex()) {
  case OptimizePage:
    ui_->OptionPageControl->setCurrentIndex(MainPage);
    break;
  case MethodPage:
    ui_->OptionPageControl->setCurrentIndex(OptimizePage);
    break;
  case WebMailPage:
    ui_->OptionPageControl->setCurrentIndex(MethodPage);
    break;
  case ConfirmationPage:
    // Back from confirmation mirrors Next: web mail returns to its folder page, and the mail
    // program to the method page.
    ui_->OptionPageControl->setCurrentIndex(IsWebMethod() ? WebMailPage : MethodPage);
    break;
  case ResultsPage:
    ui_->OptionPageControl->setCurrentIndex(ConfirmationPage);
    break;
  default:
    break;
  }
  UpdateButtons();
}

// Empties files_ and results_ and returns to the main page; RefreshFileList then rebuilds the list
// box and totals from the cleared state.
void TEmailSizeDlg::ClearAll() {
  files_.clear();
  results_.clear();
  runHadErrors_ = false;
  ui_->ResultsListBox->clear();
  ClearPreview(ui_->ImgPreview);
  ClearPreview(ui_->ImgResultPreview);
  ui_->OptionPageControl->setCurrentIndex(MainPage);
  ui_->BtnMoreFiles->setVisible(true);
  RefreshFileList();
}

void TEmailSizeDlg::BtnCancelClick() {
  ClearAll();
  // Calls QDialog::reject directly; calling reject() would loop back into BtnCancelClick through
  // the override without end.
  QDialog::reject();
}

// Escape and the window's close button reach reject, so they clear the wizard just as Cancel does.
void TEmailSizeDlg::reject() { BtnCancelClick(); }

void TEmailSizeDlg::BtnBrowseClick() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, tr("Temporary Image Folder:"), ui_->EdtTempFolder->text());
  // A cancelled folder dialog returns an empty string, which leaves the field as it is.
  if (!folder.isEmpty())
    ui_->EdtTempFolder->setText(folder);
}

void TEmailSizeDlg::BtnEmptyFolderClick() {
  // The instructions page shows the web-mail folder. Only supported image files directly inside it
  // are offered for the trash, and nothing happens when there are none.
  const QString folder = ui_->EdtInstructionsFolder->text();
  QStringList images;
  for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
    if (IsSupportedImageFile(entry.fileName()))
      images << entry.absoluteFilePath();
  if (images.isEmpty())
    return;
  if (ShowMessageDlg(
          tr("Are you sure you want to move these %1 image files to the trash?").arg(images.size()),
          MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const FileOperations::Result result = FileOperations::MoveToTrash(images);
  // Files that could not be moved are reported one per line.
  if (!result.errors.isEmpty())
    ShowMessageDlg(result.errors.join(QLatin1Char('\n')), MsgDlgType::Error, QMessageBox::Ok);
}

void TEmailSizeDlg::BtnExploreFolderClick() {
  // Opens the folder in the desktop's file manager through a local file URL.
  QDesktopServices::openUrl(QUrl::fromLocalFile(ui_->EdtInstructionsFolder->text()));
}

// Give code outside the dialog access to these widgets.
QCheckBox *TEmailSizeDlg::CBDontOptimize() const { return ui_->CBDontOptimize; }
QCheckBox *TEmailSizeDlg::CBShowResults() const { return ui_->CBShowResults; }
QLineEdit *TEmailSizeDlg::EdtWebMailURL() const { return ui_->EdtWebMailURL; }
QLineEdit *TEmailSizeDlg::EdtTempFolder() const { return ui_->EdtTempFolder; }
QLabel *TEmailSizeDlg::SizeLightShape() const { return ui_->ShpSizeLight; }
QLabel *TEmailSizeDlg::WebMailWarning() const { return ui_->LblWebMailWarning; }
