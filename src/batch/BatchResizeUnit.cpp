/*
 * Collects the resize options over five wizard pages, checks each page when Next is pressed, then
 * runs BatchResizer on a separate thread while a local event loop keeps the dialog responsive.
 * Options() takes its ResizeOptions from the controls on the GUI thread and hands a copy to the
 * run. The worker and the GUI share running_ and the atomic cancel_. Each file's result is posted
 * back through a queued call as it arrives, and when the run ends the list is rebuilt from the
 * run's own result. Settings are read in the constructor and written in the destructor.
 */
#include "batch/BatchResizeUnit.h"

#include "batch/BatchHost.h"
#include "batch/WizardSupport.h"
#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "platform/BusyCursor.h"
#include "platform/RegistryStore.h"
#include "platform/WidgetUtils.h"
#include "ui_BatchResizeUnit.h"

#include <QButtonGroup>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

#include <cmath>

namespace {

// These values are used directly as OptionPageControl indexes, and BtnBackClick steps back by
// subtracting one, so the order must follow the page order.
enum Page { MainPage, OptionsPage, MoreOptionsPage, ConfirmationPage, ResultsPage };

} // namespace

TBatchResizeDlg::TBatchResizeDlg(BatchHost *host, QWidget *parent)
    : WizardDialog(host, true, parent), ui_(std::make_unique<Ui::TBatchResizeDlg>()) {
  ui_->setupUi(this);
  SetUpWizard({ui_->OptionPageControl, ui_->FileListBox, ui_->ResultsListBox, ui_->BtnNext, ui_->BtnBack,
               ui_->BtnCancel, ui_->BtnMoreFiles});

  // Each radio button's id is the integer value of its ResizeMethod; RgResizeMethodClick ignores
  // the id and asks Method() which button is checked.
  auto *methods = new QButtonGroup(this);
  methods->addButton(ui_->RbPercentage, int(ResizeMethod::Percentage));
  methods->addButton(ui_->RbWidth, int(ResizeMethod::Width));
  methods->addButton(ui_->RbHeight, int(ResizeMethod::Height));
  methods->addButton(ui_->RbLargestSide, int(ResizeMethod::LargestSide));
  methods->addButton(ui_->RbSmallestSide, int(ResizeMethod::SmallestSide));
  // The combos are filled before LoadSettings sets their stored indexes, so those indexes land on
  // real items.
  ui_->CmbFilter->addItems(ResampleFilterItems());
  ui_->CmbExcludeImages->addItems(ResizeExclusionItems());

  connect(ui_->FileListBox, &QListWidget::currentRowChanged, this, &TBatchResizeDlg::PreviewSource);
  connect(ui_->ResultsListBox, &QListWidget::currentRowChanged, this, &TBatchResizeDlg::PreviewResult);
  connect(methods, &QButtonGroup::idClicked, this, &TBatchResizeDlg::RgResizeMethodClick);
  connect(ui_->EdtPrefix, &QLineEdit::textChanged, this, &TBatchResizeDlg::RefreshSampleName);
  connect(ui_->EdtSuffix, &QLineEdit::textChanged, this, &TBatchResizeDlg::RefreshSampleName);
  connect(ui_->BtnNext, &QPushButton::clicked, this, &TBatchResizeDlg::BtnNextClick);
  connect(ui_->BtnBack, &QPushButton::clicked, this, &TBatchResizeDlg::BtnBackClick);
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &TBatchResizeDlg::BtnCancelClick);
  connect(ui_->BtnBrowse, &QPushButton::clicked, this, &TBatchResizeDlg::BtnBrowseClick);

  // LoadSettings runs first so that ResetWizard's buttons and caption are built over the restored
  // controls.
  LoadSettings();
  ResetWizard();
}

TBatchResizeDlg::~TBatchResizeDlg() {
  cancel_ = true;
  SaveSettings();
}

void TBatchResizeDlg::LoadSettings() {
  const int method = ReadRegInt(QStringLiteral("ResizeMethod"), 0, 0, 4);
  MethodButton(ResizeMethod(method))->setChecked(true);
  // The range first, so that the stored value is not cut to the old one.
  RgResizeMethodClick();
  // A stored value that fits the range but is not valid for the method is replaced by the second
  // call below: for example, a stored 0 under Percentage is accepted by the 0..1000 range and then
  // turned into 50.
  ui_->EdtNewValue->setValue(ReadRegFloat(QStringLiteral("ResizeNewValue"), 50));
  RgResizeMethodClick();
  ui_->CmbFilter->setCurrentIndex(ReadRegInt(QStringLiteral("ResizeFilter"), 0, 0, 11));
  // Under Percentage, RgResizeMethodClick has already forced the exclusion to its first entry and
  // disabled it, so a stored exclusion is applied only to the other methods.
  if (Method() != ResizeMethod::Percentage)
    ui_->CmbExcludeImages->setCurrentIndex(ReadRegInt(QStringLiteral("ResizeExclude"), 0, 0, 2));
  ui_->EdtPrefix->setText(ReadRegString(QStringLiteral("ResizePrefix")));
  ui_->EdtSuffix->setText(ReadRegString(QStringLiteral("ResizeSuffix")));
  ui_->CBOpenFolder->setChecked(ReadRegBool(QStringLiteral("ResizeOpenFolder"), true));
  ui_->CBShowResults->setChecked(ReadRegBool(QStringLiteral("ResizeShowResults"), false));
}

// Every value is written as text under one key and committed together, so LoadSettings reads back
// either the whole new set or the whole old one.
void TBatchResizeDlg::SaveSettings() const {
  try {
    RegistryKey key;
    key.SetValue(QStringLiteral("ResizeMethod"), QString::number(int(Method())));
    key.SetValue(QStringLiteral("ResizeNewValue"), RegFloatText(ui_->EdtNewValue->value()));
    key.SetValue(QStringLiteral("ResizeFilter"), QString::number(ui_->CmbFilter->currentIndex()));
    key.SetValue(QStringLiteral("ResizeExclude"), QString::number(ui_->CmbExcludeImages->currentIndex()));
    key.SetValue(QStringLiteral("ResizePrefix"), ui_->EdtPrefix->text());
    key.SetValue(QStringLiteral("ResizeSuffix"), ui_->EdtSuffix->text());
    key.SetValue(QStringLiteral("ResizeOpenFolder"), RegBoolText(ui_->CBOpenFolder->isChecked()));
    key.SetValue(QStringLiteral("ResizeShowResults"), RegBoolText(ui_->CBShowResults->isChecked()));
    key.Commit();
  } catch (const RegistryError &) {
    // The previous values stay.
  }
}

// Walks the buttons in enum order and returns the first checked one, falling back to Percentage
// when none is checked.
ResizeMethod TBatchResizeDlg::Method() const {
  for (const ResizeMethod method : {ResizeMethod::Percentage, ResizeMethod::Width, ResizeMethod::Height,
                                    ResizeMethod::LargestSide, ResizeMethod::SmallestSide})
    if (MethodButton(method)->isChecked())
      return method;
  return ResizeMethod::Percentage;
}

// Any value other than the four named methods maps to the percentage button.
QRadioButton *TBatchResizeDlg::MethodButton(ResizeMethod method) const {
  switch (method) {
  case ResizeMethod::Width:
    return ui_->RbWidth;
  case ResizeMethod::Height:
    return ui_->RbHeight;
  case ResizeMethod::LargestSide:
    return ui_->RbLargestSide;
  case ResizeMethod::SmallestSide:
    return ui_->RbSmallestSide;
  default:
    return ui_->RbPercentage;
  }
}

void TBatchResizeDlg::RgResizeMethodClick() {
  const ResizeMethod method = Method();
  QDoubleSpinBox *field = ui_->EdtNewValue;
  // The value is read before setRange, so the range change cannot clamp it before it is tested:
  // 1500 px switched to Percentage becomes 50, not 1000, while 50 % switched to Width stays 50 px.
  const double value = field->value();
  if (method == ResizeMethod::Percentage) {
    field->setDecimals(4);
    field->setRange(0, 1000);
    field->setValue(value <= 0 || value > 1000 ? 50 : value);
    // The exclusion rule measures no side for a percentage, so it is reset to its first entry and
    // locked.
    ui_->CmbExcludeImages->setCurrentIndex(0);
    ui_->CmbExcludeImages->setEnabled(false);
  } else {
    field->setDecimals(0);
    field->setRange(1, 20000);
    field->setValue(value <= 0 || value > 20000 ? 800 : value);
    ui_->CmbExcludeImages->setEnabled(true);
  }
  ui_->LblNewValue->setText(NewValueLabel(method));
  ui_->LblNewValueUnit->setText(NewValueUnit(method));
}

ResizeOptions TBatchResizeDlg::Options() const {
  ResizeOptions options;
  options.method = Method();
  options.value = ui_->EdtNewValue->value();
  options.filterIndex = ui_->CmbFilter->currentIndex();
  options.exclusion = ResizeExclusion(ui_->CmbExcludeImages->currentIndex());
  options.targetFolder = ui_->EdtFolder->text();
  options.prefix = ui_->EdtPrefix->text();
  options.suffix = ui_->EdtSuffix->text();
  // With a host, its default quality is used; otherwise the stored default is read, with 80 as the
  // fallback.
  options.jpegQuality =
      host_ ? host_->DefaultJpegQuality() : ReadRegInt(QStringLiteral("DefaultJpegQuality"), 80, 1, 100);
  return options;
}

void TBatchResizeDlg::PrepareFirstPage() {
  ui_->OptionPageControl->setCurrentIndex(MainPage);
  ui_->BtnMoreFiles->setVisible(true);
  UpdateButtons();
  RefreshSampleName();
}

// Selecting the first row when nothing is selected gives the preview and the sample name a file to
// show.
void TBatchResizeDlg::RefreshFileList() {
  ReloadFileListBox(false);
  UpdateButtons();
  UpdateTotals(files_, false);
  if (!files_.isEmpty() && ui_->FileListBox->selectedItems().isEmpty())
    ui_->FileListBox->setCurrentRow(0);
  PreviewSource();
  // The target folder is reset to a Resized folder beside the first file each time the list
  // changes, replacing any folder typed earlier.
  if (!files_.isEmpty())
    ui_->EdtFolder->setText(JoinPath(QFileInfo(files_.first()).path(), QStringLiteral("Resized")));
  UpdateCaption();
}

void TBatchResizeDlg::ResetWizard() {
  files_.clear();
  resultPaths_.clear();
  ui_->ResultsListBox->clear();
  ui_->FileListBox->clear();
  ui_->OptionPageControl->setCurrentIndex(MainPage);
  UpdateButtons();
  UpdateTotals(files_, false);
  // The caches are cleared so that both previews are refreshed; an empty path always passes
  // through PreviewSource and PreviewResult, so they are cleared too.
  previewedSource_.clear();
  previewedResult_.clear();
  PreviewSource();
  PreviewResult();
  UpdateCaption();
}

void TBatchResizeDlg::UpdateCaption() {
  if (files_.isEmpty())
    setWindowTitle(tr("No Files to Resize"));
  else if (files_.size() == 1)
    setWindowTitle(tr("Resize %1").arg(QFileInfo(files_.first()).fileName()));
  else
    setWindowTitle(tr("Resize %1 Image Files").arg(files_.size()));
}

// While a run is going, Next, Back and More Files are disabled but Cancel stays enabled, so the
// run can still be stopped.
void TBatchResizeDlg::UpdateButtons() {
  const int page = ui_->OptionPageControl->currentIndex();
  ui_->BtnBack->setVisible(page != MainPage && page != ResultsPage);
  ui_->BtnNext->setVisible(page != ResultsPage);
  ui_->BtnNext->setText(page == ConfirmationPage ? tr("Finish") : tr("Next >"));
  ui_->BtnNext->setEnabled(!files_.isEmpty() && !running_);
  ui_->BtnBack->setEnabled(!running_);
  ui_->BtnMoreFiles->setEnabled(!running_);
  // On the results page Cancel keeps the Close text that ShowResultsPage gives it.
  if (page != ResultsPage)
    ui_->BtnCancel->setText(files_.isEmpty() ? tr("Close") : tr("Cancel"));
}

void TBatchResizeDlg::UpdateTotals(const QStringList &paths, bool results) {
  quint64 total = 0;
  int count = 0;
  for (const QString &path : paths) {
    // Empty paths are failed files in resultPaths_ and are left out of the count; for example,
    // results a, empty and b give a count of 2.
    if (path.isEmpty())
      continue;
    ++count;
    // A file whose size comes back as zero or less is still counted but adds nothing to the total.
    if (const qint64 size = FileSizeOf(path); size > 0)
      total += quint64(size);
  }
  (results ? ui_->LblResultTotalSizeValue : ui_->LblTotalSizeValue)->setText(FormatFileSize(total));
  (results ? ui_->LblResultTotalCountValue : ui_->LblTotalCountValue)->setText(QString::number(count));
}

void TBatchResizeDlg::PreviewSource() {
  const int row = ui_->FileListBox->currentRow();
  const QString path = row >= 0 && row < files_.size() ? files_[row] : QString();
  // Loading is skipped only when the same non-empty file is already shown.
  if (path == previewedSource_ && !path.isEmpty())
    return;
  previewedSource_ = path;
  ShowFileDetails(path, ui_->ImgPreview, ui_->LblSelectedSizeValue, ui_->LblSelectedDimensionsValue);
}

void TBatchResizeDlg::PreviewResult() {
  const int row = ui_->ResultsListBox->currentRow();
  const QString path = row >= 0 && row < resultPaths_.size() ? resultPaths_[row] : QString();
  if (path == previewedResult_ && !path.isEmpty())
    return;
  previewedResult_ = path;
  ShowFileDetails(path, ui_->ImgResultPreview, ui_->LblResultSizeValue, ui_->LblResultDimensionsValue);
}

void TBatchResizeDlg::RefreshSampleName() {
  const int row = ui_->FileListBox->currentRow();
  // The current row, or row 0 when none is selected, names the sample; with no files at all the
  // fixed name sample.jpg is used.
  const QString sample = files_.isEmpty() ? QStringLiteral("sample.jpg") : files_.value(row < 0 ? 0 : row);
  ui_->LblSampleName->setText(::SampleNameText(ui_->EdtPrefix->text(), ui_->EdtSuffix->text(), sample));
}

QString TBatchResizeDlg::SampleNameText() const { return ui_->LblSampleName->text(); }
QString TBatchResizeDlg::SummaryText() const { return ui_->MemoSummary->toPlainText(); }

// Looks up a child label by object name and returns an empty string when there is none.
QString TBatchResizeDlg::LabelText(const char *objectName) const {
  const auto *label = findChild<QLabel *>(QString::fromLatin1(objectName));
  return label ? label->text() : QString();
}

bool TBatchResizeDlg::LeaveOptions() {
  const QString warning = ResizeValueWarning(Method(), ui_->EdtNewValue->value());
  if (warning.isEmpty())
    return true;
  // The page stays put and focus goes back to the value, so the user can correct it.
  ShowMessageDlg(warning, MsgDlgType::Warning, QMessageBox::Ok);
  ui_->EdtNewValue->setFocus();
  return false;
}

bool TBatchResizeDlg::LeaveMoreOptions() {
  const QString folder = ui_->EdtFolder->text();
  if (!QFileInfo(folder).isDir()) {
    // A path that is not a directory goes through CreateMissingFolder, and Next stops there when
    // that returns false.
    if (!CreateMissingFolder(ui_->EdtFolder))
      return false;
  } else if (FolderHoldsImageFiles(folder)) {
    if (ShowMessageDlg(ResizeFolderImagesWarning(folder, ui_->EdtPrefix->text(), ui_->EdtSuffix->text()),
                       MsgDlgType::Warning, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
      return false;
  }
  return true;
}

void TBatchResizeDlg::FillSummary() {
  const QStringList lines = {
      tr("Image File Count: %1").arg(files_.size()),
      tr("Resize Method: %1").arg(MethodButton(Method())->text()),
      ui_->LblNewValue->text() + QLatin1Char(' ') + ui_->EdtNewValue->text() + QLatin1Char(' ') +
          ui_->LblNewValueUnit->text(),
      tr("Resample Filter: %1").arg(ui_->CmbFilter->currentText()),
      tr("Exclude Images: %1").arg(ui_->CmbExcludeImages->currentText()),
      tr("Resized Image Folder: %1").arg(ui_->EdtFolder->text()),
      tr("Resized Image Prefix: %1").arg(ui_->EdtPrefix->text()),
      tr("Resized Image Suffix: %1").arg(ui_->EdtSuffix->text()),
      ui_->LblSampleName->text(),
  };
  ui_->MemoSummary->setPlainText(lines.join(QLatin1Char('\n')));
}

bool TBatchResizeDlg::ResizeFiles() {
  if (files_.isEmpty())
    return false;
  const BusyCursor busy;
  const int count = int(files_.size());
  // Each result moves the bar by four steps, so it is full once every file has reported; for
  // example, 3 files give a range of 12, and after two results the value is 8.
  ui_->ProgressBar->setRange(0, 4 * count);
  ui_->ProgressBar->setValue(0);
  resultPaths_.clear();
  ui_->ResultsListBox->clear();
  running_ = true;
  cancel_ = false;
  UpdateButtons();

  ResizeRunResult run;
  {
    // Folder views stay suspended for the whole run and resume when this scope ends, before the
    // results are listed.
    const SuspendedFolderViews suspended(host_);
    // The file list and the options are copied here on the GUI thread, because Options() reads
    // widgets and the worker must touch neither the widgets nor files_.
    const QStringList files = files_;
    const ResizeOptions options = Options();
    // Results arrive in list order on the worker thread and are shown as
    // they come; the final list is taken from the run itself.
    std::unique_ptr<QThread> worker(QThread::create([&] {
      run = BatchResizer::Run(
          files, options,
          [this](int, const ResizeFileResult &result) {
            QMetaObject::invokeMethod(
                this,
                [this, line = result.line] {
                  // Queued calls that arrive after the run has ended are dropped, so they cannot
                  // add lines on top of the rebuilt final list.
                  if (!running_)
                    return;
                  ui_->ResultsListBox->addItem(line);
                  ui_->ProgressBar->setValue(4 * ui_->ResultsListBox->count());
                },
                Qt::QueuedConnection);
          },
          &cancel_);
    }));
    // The nested loop keeps handling clicks, such as Cancel setting cancel_, and the queued result
    // calls while this method waits for the worker.
    QEventLoop loop;
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // finished can end the loop while the thread is still being torn down; wait() makes sure it
    // has fully stopped before the unique_ptr destroys it.
    worker->wait();
  }
  running_ = false;
  // The list is rebuilt from run.files so that each row lines up with resultPaths_ by index,
  // including failed files with empty paths.
  ui_->ResultsListBox->clear();
  for (const ResizeFileResult &file : std::as_const(run.files)) {
    resultPaths_ << file.resultPath;
    ui_->ResultsListBox->addItem(file.line);
  }
  ui_->ProgressBar->setValue(0);
  UpdateButtons();
  return run.Succeeded();
}

void TBatchResizeDlg::ShowResultsPage() {
  ui_->OptionPageControl->setCurrentIndex(ResultsPage);
  // UpdateButtons runs first and the button changes follow it, so More Files is hidden and Cancel
  // reads Close on this page.
  UpdateButtons();
  ui_->BtnMoreFiles->setVisible(false);
  ui_->BtnCancel->setText(tr("Close"));
  // The cache is cleared so that the first result is shown even if it has the same path as the one
  // previewed before.
  previewedResult_.clear();
  if (ui_->ResultsListBox->count() > 0)
    ui_->ResultsListBox->setCurrentRow(0);
  PreviewResult();
  UpdateTotals(resultPaths_, true);
}

void TBatchResizeDlg::OpenResultFolder() {
  // The folder is opened only with a host and only when the option is checked.
  if (host_ && ui_->CBOpenFolder->isChecked())
    host_->OpenFolder(JoinPath(ui_->EdtFolder->text(), QString()));
}

void TBatchResizeDlg::BtnNextClick() {
  switch (ui_->OptionPageControl->currentIndex()) {
  case MainPage:
    if (files_.isEmpty())
      return;
    ui_->OptionPageControl->setCurrentIndex(OptionsPage);
    break;
  case OptionsPage:
    if (!LeaveOptions())
      return;
    ui_->OptionPageControl->setCurrentIndex(MoreOptionsPage);
    RefreshSampleName();
    break;
  case MoreOptionsPage:
    if (!LeaveMoreOptions())
      return;
    FillSummary();
    ui_->OptionPageControl->setCurrentIndex(ConfirmationPage);
    break;
  // A run that succeeds without a request to show results opens the folder, resets the wizard and
  // closes the dialog; a failed or stopped run, or one whose results were asked for, goes to the
  // results page.
  case ConfirmationPage: {
    const bool succeeded = ResizeFiles();
    if (succeeded && !ui_->CBShowResults->isChecked()) {
      OpenResultFolder();
      ResetWizard();
      accept();
      return;
    }
    ShowResultsPage();
    // These paths set their buttons themselves, so they return before the shared UpdateButtons
    // below.
    return;
  }
  default:
    break;
  }
  UpdateButtons();
}

void TBatchResizeDlg::BtnBackClick() {
  const int page = ui_->OptionPageControl->currentIndex();
  // Back works only from the options page up to the confirmation page; the results page has no way
  // back.
  if (page > MainPage && page < ResultsPage)
    ui_->OptionPageControl->setCurrentIndex(page - 1);
  UpdateButtons();
}

void TBatchResizeDlg::BtnCancelClick() {
  if (running_) {
    // Stops after the pictures in flight; the results so far are shown.
    cancel_ = true;
    return;
  }
  // Closing from the results page opens the result folder, just as Finish does.
  if (ui_->OptionPageControl->currentIndex() == ResultsPage)
    OpenResultFolder();
  ResetWizard();
  // QDialog::reject is called directly because this class's own reject() comes back to this
  // method.
  QDialog::reject();
}

// Escape and the window's close go through the Cancel logic, so during a run they only raise
// cancel_ and the dialog stays open.
void TBatchResizeDlg::reject() { BtnCancelClick(); }

void TBatchResizeDlg::BtnBrowseClick() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, tr("Resized Image Folder:"), ui_->EdtFolder->text());
  // An empty string means the dialog was cancelled, so the folder already typed is kept.
  if (!folder.isEmpty())
    ui_->EdtFolder->setText(folder);
}

QDoubleSpinBox *TBatchResizeDlg::EdtNewValue() const { return ui_->EdtNewValue; }
QComboBox *TBatchResizeDlg::CmbFilter() const { return ui_->CmbFilter; }
QComboBox *TBatchResizeDlg::CmbExcludeImages() const { return ui_->CmbExcludeImages; }
QLineEdit *TBatchResizeDlg::EdtFolder() const { return ui_->EdtFolder; }
QLineEdit *TBatchResizeDlg::EdtPrefix() const { return ui_->EdtPrefix; }
QLineEdit *TBatchResizeDlg::EdtSuffix() const { return ui_->EdtSuffix; }
QCheckBox *TBatchResizeDlg::CBOpenFolder() const { return ui_->CBOpenFolder; }
QCheckBox *TBatchResizeDlg::CBShowResults() const { return ui_->CBShowResults; }
