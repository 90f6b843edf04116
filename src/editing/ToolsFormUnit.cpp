/*
 * Implements the Quick Tools window. A ResizeFieldLink ties the width and height fields to a
 * ResizeSizing, and its size-changed callback keeps the Resize and Reset buttons in step with
 * whether the fields differ from the picture. Each other button only emits a request signal; the
 * main window does the work and reports the new size through SetImage. SetQuickToolsEnabled
 * combines the main window's command state with that callback through sizeButtonsAllowed_.
 */
#include "editing/ToolsFormUnit.h"

#include "editing/ResizeFieldLink.h"
#include "platform/WidgetUtils.h"
#include "ui_ToolsFormUnit.h"

#include <QShowEvent>

using Field = ResizeSizing::Field;

TToolBox::TToolBox(QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TToolBox>()), link_(new ResizeFieldLink(*this, false)) {
  ui_->setupUi(this);
  // A tool window kept above the main window, and non-modal, so the main window stays usable while
  // it is open.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);
  // The window takes its layout's size and the user cannot resize it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  link_->Bind(Field::Width, ui_->EditWidth, true);
  link_->Bind(Field::Height, ui_->EditHeight, true);
  // The handler fires whenever the fields' size starts or stops differing from the picture's.
  link_->SetSizeChangedHandler([this](bool isNewSize) { EnableSizeButtons(isNewSize); });
  ResizeSizing &sizing = link_->Sizing();
  // The combo index is cast straight to SizeUnit, so the order of the combo's items must match the
  // enum's order.
  connect(ui_->CmbWidthType, &QComboBox::currentIndexChanged, this,
          [&sizing](int index) { sizing.SetSizeUnit(Field::Width, ResizeSizing::SizeUnit(index)); });
  connect(ui_->CmbHeightType, &QComboBox::currentIndexChanged, this,
          [&sizing](int index) { sizing.SetSizeUnit(Field::Height, ResizeSizing::SizeUnit(index)); });
  connect(ui_->CbProportional, &QCheckBox::toggled, this, [&sizing](bool on) { sizing.SetProportional(on); });

  connect(ui_->BtnResize, &QPushButton::clicked, this, &TToolBox::BtnResizeClick);
  connect(ui_->BtnResetSizes, &QPushButton::clicked, this, &TToolBox::ResetSizes);
  // Clockwise is -90, matching the convention in the header.
  connect(ui_->BtnRotateCW, &QPushButton::clicked, this, [this] { Q_EMIT RotateRequested(-90); });
  connect(ui_->BtnRotateFull, &QPushButton::clicked, this, [this] { Q_EMIT RotateRequested(180); });
  connect(ui_->BtnRotateCCW, &QPushButton::clicked, this, [this] { Q_EMIT RotateRequested(90); });
  connect(ui_->BtnFlipHorz, &QPushButton::clicked, this, [this] { Q_EMIT FlipRequested(Qt::Horizontal); });
  connect(ui_->BtnFlipVert, &QPushButton::clicked, this, [this] { Q_EMIT FlipRequested(Qt::Vertical); });
  // Reload, save and cancel pass straight through; Cancel only closes the window.
  connect(ui_->BtnReload, &QPushButton::clicked, this, &TToolBox::ReloadRequested);
  connect(ui_->BtnSave, &QPushButton::clicked, this, &TToolBox::SaveRequested);
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // No size has been typed yet, so both size buttons start disabled.
  EnableSizeButtons(false);
}

TToolBox::~TToolBox() = default;

void TToolBox::SetImage(QSize size) { link_->Sizing().SetImage(size); }

void TToolBox::ResetSizes() { link_->Sizing().ResetSizes(); }

int TToolBox::PixelWidth() const { return link_->Sizing().PixelWidth(); }
int TToolBox::PixelHeight() const { return link_->Sizing().PixelHeight(); }
const ResizeSizing &TToolBox::Sizing() const { return link_->Sizing(); }

void TToolBox::EnableSizeButtons(bool isNewSize) {
  // Both buttons need the command flag as well as a changed size; the handler alone cannot enable
  // them while commands are off.
  ui_->BtnResize->setEnabled(sizeButtonsAllowed_ && isNewSize);
  ui_->BtnResetSizes->setEnabled(sizeButtonsAllowed_ && isNewSize);
}

void TToolBox::SetQuickToolsEnabled(const QuickToolsState &state) {
  const QList<QWidget *> except = {ui_->BtnCancel, ui_->BtnSave, ui_->BtnResize, ui_->BtnResetSizes,
                                   ui_->BtnReload};
  // Only direct children are walked; the excepted buttons are left to the rules below.
  for (QWidget *control : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    SetControlsEnabled(control, state.enabled, except);
  // Stored so that later calls from the size handler still respect this state.
  sizeButtonsAllowed_ = state.enabled && state.hasImage;
  if (!state.hasImage) {
    // Without a picture there is nothing to save, reload or resize, whatever the flag says.
    ui_->BtnSave->setEnabled(false);
    ui_->BtnReload->setEnabled(false);
    EnableSizeButtons(false);
    return;
  }
  // Save needs unsaved edits, and is refused for web-folder pictures and during a slide show.
  ui_->BtnSave->setEnabled(state.enabled && state.imageModified && !state.fromWebFolder &&
                           !state.slideShowActive);
  EnableSizeButtons(link_->Sizing().IsNewSize());
  // Reload needs a file behind the picture, which clipboard and scanner pictures lack.
  ui_->BtnReload->setEnabled(state.enabled && !state.isNewImage);
}

void TToolBox::BtnResizeClick() {
  // An empty text means the typed size is acceptable; otherwise it is the reason shown to the
  // user.
  const QString problem = link_->Sizing().CheckSize();
  if (!problem.isEmpty()) {
    ShowMessageDlg(problem, MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  // The receiver resizes the picture and tells us its new size before the
  // fields go back to it.
  Q_EMIT ResizeRequested(PixelWidth(), PixelHeight(), ResampleFilter::None);
  // Runs after the emit returns; with a direct connection the receiver's SetImage has already
  // installed the new size that the fields reset to.
  ResetSizes();
}

void TToolBox::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Spontaneous show and hide events come from the window system, such as minimizing and
  // restoring, so those keep the typed sizes; only the program's own show and hide reset them.
  if (!event->spontaneous())
    ResetSizes();
}

void TToolBox::hideEvent(QHideEvent *event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous())
    ResetSizes();
}

// Accessors hand out the widgets built by the UI form; the window keeps ownership.
QLineEdit *TToolBox::EditWidth() const { return ui_->EditWidth; }
QLineEdit *TToolBox::EditHeight() const { return ui_->EditHeight; }
QComboBox *TToolBox::CmbWidthType() const { return ui_->CmbWidthType; }
QComboBox *TToolBox::CmbHeightType() const { return ui_->CmbHeightType; }
QCheckBox *TToolBox::CbProportional() const { return ui_->CbProportional; }
QPushButton *TToolBox::BtnResize() const { return ui_->BtnResize; }
QPushButton *TToolBox::BtnResetSizes() const { return ui_->BtnResetSizes; }
QPushButton *TToolBox::BtnRotateCW() const { return ui_->BtnRotateCW; }
QPushButton *TToolBox::BtnRotateFull() const { return ui_->BtnRotateFull; }
QPushButton *TToolBox::BtnRotateCCW() const { return ui_->BtnRotateCCW; }
QPushButton *TToolBox::BtnFlipHorz() const { return ui_->BtnFlipHorz; }
QPushButton *TToolBox::BtnFlipVert() const { return ui_->BtnFlipVert; }
QPushButton *TToolBox::BtnReload() const { return ui_->BtnReload; }
QPushButton *TToolBox::BtnSave() const { return ui_->BtnSave; }
QPushButton *TToolBox::BtnCancel() const { return ui_->BtnCancel; }
