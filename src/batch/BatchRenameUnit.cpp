/*
 * Drives the batch rename wizard over four pages: the file list, the options, a summary to
 * confirm, and the results. Each change to an option or to the focused file goes through
 * RefreshSample. RefreshSample rebuilds the sample with the same MakeNewName the run uses and then
 * calls UpdateButtons. The inherited files_ holds the list, which MoveSelected reorders in place.
 * Finish on the confirmation page passes files_ and Options() to BatchRenamer::RenameAll and keeps
 * the returned paths in resultPaths_ for the result previews. Options are read from the settings
 * at construction and written at destruction.
 */
#include "batch/BatchRenameUnit.h"

#include "batch/BatchHost.h"
#include "batch/WizardSupport.h"
#include "common/FileTypes.h"
#include "platform/BusyCursor.h"
#include "platform/RegistryStore.h"
#include "ui_BatchRenameUnit.h"

#include <QFileInfo>

namespace {

// Indexes into OptionPageControl. BtnBackClick depends on their order, because it steps back to
// page - 1.
enum Page { MainPage, OptionsPage, ConfirmationPage, ResultsPage };

} // namespace

TBatchRenameDlg::TBatchRenameDlg(BatchHost *host, QWidget *parent)
    : WizardDialog(host, false, parent), ui_(std::make_unique<Ui::TBatchRenameDlg>()) {
  ui_->setupUi(this);
  SetUpWizard({ui_->OptionPageControl, ui_->FileListBox, ui_->ResultsListBox, ui_->BtnNext, ui_->BtnBack,
               ui_->BtnCancel, ui_->BtnMoreFiles});

  // A change of focused row updates both the preview with its new-name label and the sample line;
  // PreviewFocused must run first because RefreshSample reads the label it fills.
  connect(ui_->FileListBox, &QListWidget::currentRowChanged, this, [this] {
    PreviewFocused();
    RefreshSample();
  });
  connect(ui_->BtnUp, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(ui_->BtnDown, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  connect(ui_->CBUseGroupName, &QCheckBox::toggled, this, &TBatchRenameDlg::GroupNameToggled);
  for (QCheckBox *box : {ui_->CBNumberFirst, ui_->CBForceDigits})
    connect(box, &QCheckBox::toggled, this, &TBatchRenameDlg::RefreshSample);
  for (QLineEdit *edit : {ui_->EdtGroupName, ui_->EdtSeparator})
    connect(edit, &QLineEdit::textChanged, this, &TBatchRenameDlg::RefreshSample);
  connect(ui_->BtnNext, &QPushButton::clicked, this, &TBatchRenameDlg::BtnNextClick);
  connect(ui_->BtnBack, &QPushButton::clicked, this, &TBatchRenameDlg::BtnBackClick);
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &TBatchRenameDlg::BtnCancelClick);
  connect(ui_->ResultsListBox, &QListWidget::currentRowChanged, this, &TBatchRenameDlg::ResultsListBoxClick);

  // Settings are loaded before the first RefreshFileList so that the first sample and button
  // states already reflect the stored options.
  LoadSettings();
  ui_->OptionPageControl->setCurrentIndex(MainPage);
  RefreshFileList();
}

// Saving on destruction keeps the options even after a cancelled or failed run, because ClearAll
// empties only the lists and leaves the check boxes and edits alone.
TBatchRenameDlg::~TBatchRenameDlg() { SaveSettings(); }

void TBatchRenameDlg::LoadSettings() {
  ui_->CBUseGroupName->setChecked(ReadRegBool(QStringLiteral("RenameUseGroupName"), false));
  ui_->EdtSeparator->setText(ReadRegStringDef(QStringLiteral("RenameSeparator"), QStringLiteral("-")));
  ui_->CBNumberFirst->setChecked(ReadRegBool(QStringLiteral("RenameNumberFirst"), false));
  ui_->CBForceDigits->setChecked(ReadRegBool(QStringLiteral("RenameForceDigits"), true));
  ui_->CBShowResults->setChecked(ReadRegBool(QStringLiteral("RenameShowResults"), false));
  GroupNameToggled(ui_->CBUseGroupName->isChecked());
}

// Every value goes into one RegistryKey and is written by a single Commit at the end.
void TBatchRenameDlg::SaveSettings() const {
  try {
    RegistryKey key;
    key.SetValue(QStringLiteral("RenameUseGroupName"), RegBoolText(ui_->CBUseGroupName->isChecked()));
    key.SetValue(QStringLiteral("RenameSeparator"), ui_->EdtSeparator->text());
    key.SetValue(QStringLiteral("RenameNumberFirst"), RegBoolText(ui_->CBNumberFirst->isChecked()));
    key.SetValue(QStringLiteral("RenameForceDigits"), RegBoolText(ui_->CBForceDigits->isChecked()));
    key.SetValue(QStringLiteral("RenameShowResults"), RegBoolText(ui_->CBShowResults->isChecked()));
    key.Commit();
  } catch (const RegistryError &) {
    // The previous values stay; the wizard works with its defaults next time.
  }
}

RenameOptions TBatchRenameDlg::Options() const {
  RenameOptions options;
  options.useGroupName = ui_->CBUseGroupName->isChecked();
  options.groupName = ui_->EdtGroupName->text();
  options.separator = ui_->EdtSeparator->text();
  options.numberFirst = ui_->CBNumberFirst->isChecked();
  options.forceDigits = ui_->CBForceDigits->isChecked();
  return options;
}

// The padding width follows the current list length: with 12 files, index 0 becomes "01".
QString TBatchRenameDlg::MakeNewName(const QString &fileName, int index) const {
  return ::MakeNewName(fileName, index, int(files_.size()), Options());
}

void TBatchRenameDlg::PrepareFirstPage() {
  ui_->OptionPageControl->setCurrentIndex(MainPage);
  ui_->BtnMoreFiles->setVisible(true);
  ui_->BtnNext->setVisible(true);
  ui_->ProgressBar->setValue(0);
  UpdateButtons();
  RefreshSample();
}

// When the list has files but no selection, the first row is focused so that a preview and a
// sample appear. An empty list clears the preview and the new-name label instead.
void TBatchRenameDlg::RefreshFileList() {
  ReloadFileListBox(true);
  ui_->LblFileCountValue->setText(QString::number(files_.size()));
  if (!files_.isEmpty() && ui_->FileListBox->selectedItems().isEmpty()) {
    ui_->FileListBox->setCurrentRow(0);
  } else if (files_.isEmpty()) {
    ClearPreview(ui_->ImgPreview);
    ui_->LblNewFileNameValue->clear();
  }
  PreviewFocused();
  UpdateButtons();
  UpdateCaption();
  RefreshSample();
}

// Back shows only on the options and confirmation pages, and Next hides on the results page. Next
// is disabled for an empty list, and on the options page also when a group name is turned on but
// left blank. The results page keeps whatever Cancel text it was given.
void TBatchRenameDlg::UpdateButtons() {
  const int page = ui_->OptionPageControl->currentIndex();
  ui_->BtnBack->setVisible(page != MainPage && page != ResultsPage);
  ui_->BtnNext->setVisible(page != ResultsPage);
  ui_->BtnNext->setText(page == ConfirmationPage ? tr("Finish") : tr("Next >"));
  bool nextEnabled = !files_.isEmpty();
  if (page == OptionsPage && ui_->CBUseGroupName->isChecked() && ui_->EdtGroupName->text().isEmpty())
    nextEnabled = false;
  ui_->BtnNext->setEnabled(nextEnabled);
  if (page != ResultsPage)
    ui_->BtnCancel->setText(files_.isEmpty() ? tr("Close") : tr("Cancel"));
}

void TBatchRenameDlg::UpdateCaption() {
  if (files_.isEmpty())
    setWindowTitle(tr("No Files to Rename"));
  else if (files_.size() == 1)
    setWindowTitle(tr("Rename %1").arg(QFileInfo(files_.first()).fileName()));
  else
    setWindowTitle(tr("Rename %1 Image Files").arg(files_.size()));
}

// The new-name label is filled only when ShowPreview succeeds, so a file that cannot be previewed
// shows no new name. RefreshSample relies on that empty label to leave it empty.
void TBatchRenameDlg::PreviewFocused() {
  const int row = ui_->FileListBox->currentRow();
  if (row < 0 || row >= files_.size()) {
    ClearPreview(ui_->ImgPreview);
    ui_->LblNewFileNameValue->clear();
    return;
  }
  if (ShowPreview(ui_->ImgPreview, files_[row]))
    ui_->LblNewFileNameValue->setText(MakeNewName(QFileInfo(files_[row]).fileName(), row));
  else
    ui_->LblNewFileNameValue->clear();
}

QString TBatchRenameDlg::SampleNameText() const { return ui_->LblSampleName->text(); }

// With a focused row, the sample is that file's new name at its own position. Without one, it is
// built from "Sample", which has no extension, at index 0.
void TBatchRenameDlg::RefreshSample() {
  const int row = ui_->FileListBox->currentRow();
  const QString sample = row >= 0 && row < files_.size()
                             ? MakeNewName(QFileInfo(files_[row]).fileName(), row)
                             : ::MakeNewName(QStringLiteral("Sample"), 0, int(files_.size()), Options());
  ui_->LblSampleName->setText(tr("Sample Name: ") + sample);
  if (row >= 0 && row < files_.size() && !ui_->LblNewFileNameValue->text().isEmpty())
    ui_->LblNewFileNameValue->setText(sample);
  UpdateButtons();
}

// Also sets CBNumberFirst to the opposite of checked: a group name puts the number last, the
// file's own name puts it first. That change fires RefreshSample through CBNumberFirst's own
// connection.
void TBatchRenameDlg::GroupNameToggled(bool checked) {
  ui_->EdtGroupName->setEnabled(checked);
  ui_->LblGroupName->setEnabled(checked);
  ui_->CBNumberFirst->setChecked(!checked);
  RefreshSample();
}

// Each selected file moves one place in step's direction, but only into an unselected slot. A
// contiguous block therefore moves as a unit, and a block already at the list's end stays. Example
// for Up with rows 1 and 2 selected: row 1 swaps into 0, then row 2 into 1.
void TBatchRenameDlg::MoveSelected(int step) {
  const QList<int> rows = SelectedRows(ui_->FileListBox);
  if (rows.isEmpty())
    return;
  QList<int> moved;
  QList<bool> isSelected(files_.size(), false);
  for (const int row : rows)
    isSelected[row] = true;
  // Up works top-down, Down bottom-up; a file already at the end stays.
  const int count = int(files_.size());
  for (int k = 0; k < count; ++k) {
    const int row = step < 0 ? k : count - 1 - k;
    const int target = row + step;
    if (!isSelected[row] || target < 0 || target >= count || isSelected[target])
      continue;
    files_.swapItemsAt(row, target);
    std::swap(isSelected[row], isSelected[target]);
  }
  const int current = ui_->FileListBox->currentRow();
  {
    // Signals are blocked while the list is rebuilt, so currentRowChanged does not preview each
    // intermediate row; the preview and sample are refreshed once afterwards.
    const QSignalBlocker blocker(ui_->FileListBox);
    ui_->FileListBox->clear();
    for (const QString &path : std::as_const(files_))
      ui_->FileListBox->addItem(path);
    for (int row = 0; row < count; ++row)
      ui_->FileListBox->item(row)->setSelected(isSelected[row]);
    // Focus goes to current + step when that row is selected after the move, and otherwise stays
    // at current. NoUpdate keeps setCurrentRow from changing the restored selection. Example:
    // focus at row 3 with rows 3 and 4 moved up lands on row 2.
    const int newCurrent = std::clamp(current + step, 0, count - 1);
    if (current >= 0)
      ui_->FileListBox->setCurrentRow(isSelected[newCurrent] ? newCurrent : current,
                                      QItemSelectionModel::NoUpdate);
  }
  PreviewFocused();
  RefreshSample();
}

QString TBatchRenameDlg::SummaryText() const { return ui_->MemoSummary->toPlainText(); }

// The lines are built from the live labels and widget values, so the confirmation page shows
// exactly the options Finish will pass to the run.
void TBatchRenameDlg::FillSummary() {
  QStringList lines;
  lines << tr("Image File Count: %1").arg(files_.size());
  if (ui_->CBUseGroupName->isChecked()) {
    lines << tr("Use a group name instead of the original file name");
    lines << ui_->LblGroupName->text() + QLatin1Char(' ') + ui_->EdtGroupName->text();
  } else {
    lines << tr("Use Original File Name");
  }
  lines << ui_->LblSeparator->text() + QLatin1Char(' ') + ui_->EdtSeparator->text();
  lines << (ui_->CBNumberFirst->isChecked() ? tr("Place number at beginning of the file name")
                                            : tr("Place number at end of the file name"));
  lines << (ui_->CBForceDigits->isChecked() ? tr("Add zeros (\"0\") to pad smaller numbers")
                                            : tr("Do not add zeros (\"0\") to pad smaller numbers"));
  ui_->MemoSummary->setPlainText(lines.join(QLatin1Char('\n')));
}

// The bar's range is the file count, and the callback sets it to each 1-based position as files
// finish; it is reset to 0 afterwards. resultPaths_ and ResultsListBox are filled from the same
// run, so their rows match one to one, as ResultsListBoxClick requires.
bool TBatchRenameDlg::RenameAll() {
  const BusyCursor busy;
  ui_->ProgressBar->setRange(0, int(files_.size()));
  ui_->ProgressBar->setValue(0);
  resultPaths_.clear();
  ui_->ResultsListBox->clear();
  const RenameRunResult run = BatchRenamer::RenameAll(
      files_, Options(), host_, [this](int position) { ui_->ProgressBar->setValue(position); });
  resultPaths_ = run.resultPaths;
  ui_->ResultsListBox->addItems(run.resultLines);
  ui_->LblResultCountValue->setText(QString::number(run.successCount));
  ui_->ProgressBar->setValue(0);
  return run.succeeded;
}

void TBatchRenameDlg::BtnNextClick() {
  switch (ui_->OptionPageControl->currentIndex()) {
  case MainPage:
    // Also guards a click that arrives while the list is empty, although UpdateButtons disables
    // Next then.
    if (files_.isEmpty())
      return;
    ui_->OptionPageControl->setCurrentIndex(OptionsPage);
    RefreshSample();
    break;
  case OptionsPage:
    FillSummary();
    ui_->OptionPageControl->setCurrentIndex(ConfirmationPage);
    break;
  case ConfirmationPage: {
    // A fully successful run with results hidden clears the wizard and closes it as accepted. Any
    // failure, or a checked CBShowResults, leads to the results page instead.
    const bool succeeded = RenameAll();
    if (succeeded && !ui_->CBShowResults->isChecked()) {
      ClearAll();
      accept();
      return;
    }
    ui_->BtnMoreFiles->setVisible(false);
    ui_->OptionPageControl->setCurrentIndex(ResultsPage);
    ui_->BtnCancel->setText(tr("Close"));
    if (ui_->ResultsListBox->count() > 0)
      ui_->ResultsListBox->setCurrentRow(0);
    break;
  }
  default:
    break;
  }
  UpdateButtons();
  // Close is set again after UpdateButtons, whose Cancel text handling skips the results page.
  if (ui_->OptionPageControl->currentIndex() == ResultsPage)
    ui_->BtnCancel->setText(tr("Close"));
}

void TBatchRenameDlg::BtnBackClick() {
  const int page = ui_->OptionPageControl->currentIndex();
  if (page == OptionsPage || page == ConfirmationPage)
    ui_->OptionPageControl->setCurrentIndex(page - 1);
  UpdateButtons();
}

// Empties the list and the results and returns to the first page; RefreshFileList then updates the
// caption, buttons and sample for the empty list.
void TBatchRenameDlg::ClearAll() {
  files_.clear();
  resultPaths_.clear();
  ui_->ResultsListBox->clear();
  ClearPreview(ui_->ImgPreview);
  ClearPreview(ui_->ImgResultPreview);
  ui_->LblResultNameValue->clear();
  ui_->OptionPageControl->setCurrentIndex(MainPage);
  RefreshFileList();
}

void TBatchRenameDlg::BtnCancelClick() {
  ClearAll();
  // The base-class reject is called by name to bypass the override below, which would otherwise
  // call back into this method.
  QDialog::reject();
}

// Escape and the window's close button arrive here, so they also clear the list just as Cancel
// does.
void TBatchRenameDlg::reject() { BtnCancelClick(); }

void TBatchRenameDlg::ResultsListBoxClick() {
  const int row = ui_->ResultsListBox->currentRow();
  if (row < 0 || row >= resultPaths_.size()) {
    ClearPreview(ui_->ImgResultPreview);
    ui_->LblResultNameValue->clear();
    return;
  }
  // The result name is shown only when the file can be previewed, mirroring PreviewFocused.
  if (ShowPreview(ui_->ImgResultPreview, resultPaths_[row]))
    ui_->LblResultNameValue->setText(QFileInfo(resultPaths_[row]).fileName());
  else
    ui_->LblResultNameValue->clear();
}

QCheckBox *TBatchRenameDlg::CBUseGroupName() const { return ui_->CBUseGroupName; }
QCheckBox *TBatchRenameDlg::CBNumberFirst() const { return ui_->CBNumberFirst; }
QCheckBox *TBatchRenameDlg::CBForceDigits() const { return ui_->CBForceDigits; }
QCheckBox *TBatchRenameDlg::CBShowResults() const { return ui_->CBShowResults; }
QLineEdit *TBatchRenameDlg::EdtGroupName() const { return ui_->EdtGroupName; }
QLineEdit *TBatchRenameDlg::EdtSeparator() const { return ui_->EdtSeparator; }
