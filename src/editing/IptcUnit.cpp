/*
 * Shows the IPTC fields of one picture file in a two-column grid, a label and a value per field,
 * and can write edited values back into the file. The constructor builds the rows once from
 * IptcFields(). LoadFile, Values and saving all assume that row n holds field n of that list, so
 * the values read from a file must come in the same order. LoadFile sets the path and whether
 * saving is allowed, so it has to run before the dialog is used; ShowFor does both steps for
 * callers.
 */
#include "editing/IptcUnit.h"

#include "imaging/IptcData.h"
#include "platform/BusyCursor.h"
#include "platform/DialogRunner.h"
#include "platform/WidgetUtils.h"
#include "ui_IptcUnit.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableWidgetItem>

namespace {

// Column widths and row height in pixels. The constructor sizes the window from these same numbers
// so that every row fits.
constexpr int kLabelColumnWidth = 225;
constexpr int kValueColumnWidth = 296;
constexpr int kRowHeight = 18;
// Each button keeps this far from the middle of its panel.
constexpr int kButtonGap = 10;

} // namespace

// All five conditions must hold. The file check comes last, so it runs only when every flag allows
// it.
bool IptcInfoEnabled(bool slideShowActive, bool hasImage, bool isNewImage, bool fromWebFolder,
                     const QString &path) {
  return !slideShowActive && hasImage && !isNewImage && !fromWebFolder && IsIptcReadable(path);
}

TIptcForm::TIptcForm(QWidget *parent) : QDialog(parent), ui_(std::make_unique<Ui::TIptcForm>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QTableWidget *grid = ui_->StringGrid1;
  const QList<IptcField> &fields = IptcFields();
  // One row per field; row n holds field n of IptcFields() from here on.
  grid->setRowCount(int(fields.size()));
  grid->setColumnWidth(0, kLabelColumnWidth);
  grid->setColumnWidth(1, kValueColumnWidth);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  grid->verticalHeader()->setMinimumSectionSize(kRowHeight);
  for (int row = 0; row < grid->rowCount(); ++row) {
    auto label = std::make_unique<QTableWidgetItem>(IptcFieldLabel(fields.at(row)));
    // The label column cannot be selected, so the keys move over values only.
    label->setFlags(Qt::ItemIsEnabled);
    grid->setItem(row, 0, label.release());
    // Value cells start empty; LoadFile fills in their text and decides whether they can be
    // edited.
    grid->setItem(row, 1, std::make_unique<QTableWidgetItem>().release());
  }
  grid->setCurrentCell(0, 1);
  // Room for the grid without a scroll bar where the screen allows.
  resize(kLabelColumnWidth + kValueColumnWidth + 2 * grid->frameWidth() + 4,
         grid->horizontalHeader()->sizeHint().height() + kRowHeight * grid->rowCount() +
             2 * grid->frameWidth() + ui_->Panel1->maximumHeight());
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->BtnSave, &QPushButton::clicked, this, &TIptcForm::accept);
  // The buttons are centred again each time the panel is resized (see eventFilter).
  ui_->Panel1->installEventFilter(this);
  PlaceButtons();
}

TIptcForm::~TIptcForm() = default;

QString TIptcForm::LoadFile(const QString &path) {
  const IptcReadResult read = ReadIptcFields(path);
  // A failed read changes nothing: the path, editability and grid keep the previous file's state.
  if (!read.Ok())
    return read.error;
  path_ = path;
  // Reading and writing are checked separately, so a file whose fields could be read may still be
  // shown read-only.
  editable_ = IsIptcWritable(path);
  QTableWidget *grid = ui_->StringGrid1;
  const Qt::ItemFlags valueFlags = editable_ ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                             : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // read.values needs one entry per row, in field order, because it is indexed by row.
  for (int row = 0; row < grid->rowCount(); ++row) {
    QTableWidgetItem *item = grid->item(row, 1);
    item->setText(read.values.at(row));
    item->setFlags(valueFlags);
  }
  ui_->BtnSave->setEnabled(editable_);
  // Enter presses Save for an editable file and Close for a read-only one.
  ui_->BtnSave->setDefault(editable_);
  ui_->BtnCancel->setText(editable_ ? tr("Cancel") : tr("Close"));
  ui_->BtnCancel->setDefault(!editable_);
  grid->setCurrentCell(0, 1);
  // The buttons are placed again after the text change, because placement depends on each button's
  // width.
  PlaceButtons();
  return {};
}

bool TIptcForm::ShowFor(const QString &path) {
  const QString error = LoadFile(path);
  if (!error.isEmpty()) {
    ShowMessageDlg(error, MsgDlgType::Error, QMessageBox::Ok);
    return false;
  }
  ui_->StringGrid1->setFocus();
  return DialogRunner::RunModal(*this) == QDialog::Accepted;
}

QStringList TIptcForm::Values() const {
  QStringList values;
  for (int row = 0; row < ui_->StringGrid1->rowCount(); ++row)
    values.append(ui_->StringGrid1->item(row, 1)->text());
  return values;
}

QTableWidget *TIptcForm::StringGrid1() const { return ui_->StringGrid1; }
QPushButton *TIptcForm::BtnSave() const { return ui_->BtnSave; }
QPushButton *TIptcForm::BtnCancel() const { return ui_->BtnCancel; }

void TIptcForm::accept() {
  // A read-only file is never written, and the dialog stays open.
  if (!editable_)
    return;
  // A cell still being typed in counts: moving the current cell commits it.
  QTableWidget *grid = ui_->StringGrid1;
  // The row is kept so the current cell returns to the same value after the commit.
  const int row = grid->currentRow();
  grid->setCurrentItem(nullptr);
  grid->setCurrentCell(row, 1);
  QString error;
  {
    const BusyCursor busy;
    // WriteIptcFields returns an empty string on success; faults_ is passed through for tests.
    error = WriteIptcFields(path_, Values(), faults_);
  }
  if (!error.isEmpty()) {
    ShowMessageDlg(error, MsgDlgType::Error, QMessageBox::Ok);
    // Returning without QDialog::accept keeps the window open with everything typed in it.
    return;
  }
  // The signal is sent before the dialog closes.
  Q_EMIT IptcSaved(path_);
  QDialog::accept();
}

bool TIptcForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ui_->Panel1 && event->type() == QEvent::Resize)
    PlaceButtons();
  return QDialog::eventFilter(watched, event);
}

void TIptcForm::PlaceButtons() {
  // For a 400-pixel panel the middle is 200, so Save's right edge lands at 190 and Cancel's left
  // edge at 210. Each button keeps its vertical position.
  const int middle = ui_->Panel1->width() / 2;
  QPushButton *save = ui_->BtnSave;
  QPushButton *cancel = ui_->BtnCancel;
  save->move(middle - kButtonGap - save->width(), save->y());
  cancel->move(middle + kButtonGap, cancel->y());
}
