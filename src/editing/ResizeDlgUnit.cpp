/*
 * Lets the user pick a new pixel size for a picture, either directly or through a print size and
 * resolution, and choose a resample filter. The five edit fields are bound to a ResizeFieldLink
 * holding a ResizeSizing model. Combo box and check box changes go straight into that model, and
 * the link reports whether the size is new, which enables OK. Showing the dialog runs
 * InitialiseDialog on the model, so it starts from the picture given earlier through SetImage.
 * Enter anywhere in the dialog is caught, and the size is checked before the dialog accepts.
 */
#include "editing/ResizeDlgUnit.h"

#include "editing/ResizeFieldLink.h"
#include "platform/DialogRunner.h"
#include "platform/WidgetUtils.h"
#include "ui_ResizeDlgUnit.h"

#include <QKeyEvent>

using Field = ResizeSizing::Field;

TResizeDlg::TResizeDlg(QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TResizeDlg>()), link_(new ResizeFieldLink(*this, true)) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // Fields are bound only after setupUi has created them.
  link_->Bind(Field::Width, ui_->EditWidth);
  link_->Bind(Field::Height, ui_->EditHeight);
  link_->Bind(Field::PrintWidth, ui_->EditPrintWidth);
  link_->Bind(Field::PrintHeight, ui_->EditPrintHeight);
  link_->Bind(Field::Resolution, ui_->EditPrintResolution);
  // OK is enabled only while the link reports a new size.
  link_->SetSizeChangedHandler([this](bool isNewSize) { ui_->BtnOkay->setEnabled(isNewSize); });
  // The resolution field starts at 96 before any picture is set.
  link_->WriteField(Field::Resolution, 96, 4);

  // The combo indexes are cast straight to the unit enums, so each combo's item order must match
  // its enum.
  ResizeSizing &sizing = link_->Sizing();
  connect(ui_->CmbWidthType, &QComboBox::currentIndexChanged, this,
          [&sizing](int index) { sizing.SetSizeUnit(Field::Width, ResizeSizing::SizeUnit(index)); });
  connect(ui_->CmbHeightType, &QComboBox::currentIndexChanged, this,
          [&sizing](int index) { sizing.SetSizeUnit(Field::Height, ResizeSizing::SizeUnit(index)); });
  connect(ui_->CmbPrintWidthType, &QComboBox::currentIndexChanged, this,
          [&sizing](int index) { sizing.SetPrintUnit(Field::PrintWidth, ResizeSizing::PrintUnit(index)); });
  connect(ui_->CmbPrintHeightType, &QComboBox::currentIndexChanged, this,
          [&sizing](int index) { sizing.SetPrintUnit(Field::PrintHeight, ResizeSizing::PrintUnit(index)); });
  connect(ui_->CmbPrintResolutionType, &QComboBox::currentIndexChanged, this,
          [&sizing](int index) { sizing.SetResolutionUnit(ResizeSizing::ResolutionUnit(index)); });
  connect(ui_->CbProportional, &QCheckBox::toggled, this, [&sizing](bool on) { sizing.SetProportional(on); });

  // Each filter's number is stored as item data; callers see that number, not the row.
  for (const ResampleFilter filter : ResampleFilterList())
    ui_->CmbFilter->addItem(ResampleFilterCaption(filter), int(filter));
  // None is the starting filter until SetFilterNumber picks another.
  ui_->CmbFilter->setCurrentIndex(ui_->CmbFilter->findData(int(ResampleFilter::None)));

  connect(ui_->BtnOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Key preview: Enter is seen before the control that has the focus.
  installEventFilter(this);
  // Only the children that exist at this point get the filter.
  for (QWidget *child : findChildren<QWidget *>())
    child->installEventFilter(this);
}

TResizeDlg::~TResizeDlg() = default;

void TResizeDlg::SetImage(QSize size, double dotsPerInch) { link_->Sizing().SetImage(size, dotsPerInch); }

void TResizeDlg::SetFilterNumber(int number) {
  const int index = ui_->CmbFilter->findData(number);
  // A number with no matching item leaves the current filter unchanged.
  if (index >= 0)
    ui_->CmbFilter->setCurrentIndex(index);
}

int TResizeDlg::FilterNumber() const { return ui_->CmbFilter->currentData().toInt(); }

bool TResizeDlg::Execute() { return DialogRunner::RunModal(*this) == QDialog::Accepted; }

int TResizeDlg::PixelWidth() const { return link_->Sizing().PixelWidth(); }
int TResizeDlg::PixelHeight() const { return link_->Sizing().PixelHeight(); }
const ResizeSizing &TResizeDlg::Sizing() const { return link_->Sizing(); }

QLineEdit *TResizeDlg::EditWidth() const { return ui_->EditWidth; }
QLineEdit *TResizeDlg::EditHeight() const { return ui_->EditHeight; }
QLineEdit *TResizeDlg::EditPrintWidth() const { return ui_->EditPrintWidth; }
QLineEdit *TResizeDlg::EditPrintHeight() const { return ui_->EditPrintHeight; }
QLineEdit *TResizeDlg::EditPrintResolution() const { return ui_->EditPrintResolution; }
QComboBox *TResizeDlg::CmbWidthType() const { return ui_->CmbWidthType; }
QComboBox *TResizeDlg::CmbHeightType() const { return ui_->CmbHeightType; }
QComboBox *TResizeDlg::CmbPrintWidthType() const { return ui_->CmbPrintWidthType; }
QComboBox *TResizeDlg::CmbPrintHeightType() const { return ui_->CmbPrintHeightType; }
QComboBox *TResizeDlg::CmbPrintResolutionType() const { return ui_->CmbPrintResolutionType; }
QCheckBox *TResizeDlg::CbProportional() const { return ui_->CbProportional; }
QComboBox *TResizeDlg::CmbFilter() const { return ui_->CmbFilter; }
QPushButton *TResizeDlg::BtnOkay() const { return ui_->BtnOkay; }
QPushButton *TResizeDlg::BtnCancel() const { return ui_->BtnCancel; }

void TResizeDlg::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system; only the dialog's own show resets the
  // focus and the model.
  if (!event->spontaneous())
    FormShow();
}

void TResizeDlg::FormShow() {
  ui_->EditWidth->setFocus(Qt::OtherFocusReason);
  ui_->EditWidth->selectAll();
  // The model is initialised after the width field has taken the focus and selected its text.
  link_->Sizing().InitialiseDialog();
}

bool TResizeDlg::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Enter is consumed here, so no button or field receives it; nothing happens while the dialog
    // is hidden.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && isVisible()) {
      EnterPressed();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TResizeDlg::EnterPressed() {
  // An empty string means the size is acceptable. Otherwise the message is shown and the dialog
  // stays open.
  const QString problem = link_->Sizing().CheckSize();
  if (!problem.isEmpty()) {
    ShowMessageDlg(problem, MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  accept();
}
