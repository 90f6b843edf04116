/*
 * Edits a PrintLayout through form controls. SetLayout copies each field into a control, Layout
 * builds a new PrintLayout back from the controls, and UpdateEnabled greys out the controls that
 * the chosen size mode does not use. PageLayoutDlg wraps this same widget with OK and Cancel
 * buttons, so the print dialog tab and the stand-alone dialog behave alike.
 */
#include "editing/PageLayoutUnit.h"

#include "ui_PageLayoutUnit.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

PageLayoutWidget::PageLayoutWidget(QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::PageLayoutWidget>()) {
  ui_->setupUi(this);
  for (QRadioButton *button : {ui_->RbFitToPage, ui_->RbPictureSize, ui_->RbCustom})
    connect(button, &QRadioButton::toggled, this, &PageLayoutWidget::UpdateEnabled);
  // The controls start with the default layout's values.
  SetLayout(PrintLayout());
}

PageLayoutWidget::~PageLayoutWidget() = default;

void PageLayoutWidget::SetLayout(const PrintLayout &layout) {
  ui_->RbFitToPage->setChecked(layout.size == PrintLayout::Size::FitToPage);
  ui_->RbPictureSize->setChecked(layout.size == PrintLayout::Size::PictureSize);
  ui_->RbCustom->setChecked(layout.size == PrintLayout::Size::Custom);
  ui_->CbEnlarge->setChecked(layout.enlargeSmallPictures);
  ui_->EditCustomWidth->setValue(layout.customWidth);
  ui_->EditCustomHeight->setValue(layout.customHeight);
  ui_->CbKeepProportions->setChecked(layout.keepProportions);
  // The combo's items must be in the same order as the Position enum, because its index is used as
  // the enum value.
  ui_->CmbPosition->setCurrentIndex(int(layout.position));
  ui_->EditMarginLeft->setValue(layout.margins.left());
  ui_->EditMarginTop->setValue(layout.margins.top());
  ui_->EditMarginRight->setValue(layout.margins.right());
  ui_->EditMarginBottom->setValue(layout.margins.bottom());
  // Called directly because setChecked on a button that is already checked emits no toggled
  // signal.
  UpdateEnabled();
}

PrintLayout PageLayoutWidget::Layout() const {
  PrintLayout layout;
  // When no size button is checked, the size falls back to FitToPage.
  layout.size = ui_->RbCustom->isChecked()        ? PrintLayout::Size::Custom
                : ui_->RbPictureSize->isChecked() ? PrintLayout::Size::PictureSize
                                                  : PrintLayout::Size::FitToPage;
  layout.enlargeSmallPictures = ui_->CbEnlarge->isChecked();
  layout.customWidth = ui_->EditCustomWidth->value();
  layout.customHeight = ui_->EditCustomHeight->value();
  layout.keepProportions = ui_->CbKeepProportions->isChecked();
  // currentIndex is -1 for an empty combo; clamping it to 0 gives the Center position.
  layout.position = PrintLayout::Position(std::max(0, ui_->CmbPosition->currentIndex()));
  layout.margins = QMarginsF(ui_->EditMarginLeft->value(), ui_->EditMarginTop->value(),
                             ui_->EditMarginRight->value(), ui_->EditMarginBottom->value());
  return layout;
}

void PageLayoutWidget::UpdateEnabled() {
  // Enlarging applies only to Fit to Page; the custom width, height and proportions apply only to
  // Custom.
  ui_->CbEnlarge->setEnabled(ui_->RbFitToPage->isChecked());
  const bool custom = ui_->RbCustom->isChecked();
  ui_->EditCustomWidth->setEnabled(custom);
  ui_->EditCustomHeight->setEnabled(custom);
  ui_->CbKeepProportions->setEnabled(custom);
}

PageLayoutDlg::PageLayoutDlg(QWidget *parent) : QDialog(parent), body_(new PageLayoutWidget(this)) {
  setWindowTitle(tr("Page Layout"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(body_);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
