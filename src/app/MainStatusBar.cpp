#include "app/MainStatusBar.h"

#include "platform/WidgetUtils.h"
#include "viewer/ViewerTexts.h"

#include <QProgressBar>
#include <QStatusBar>

MainStatusBar::MainStatusBar(QStatusBar &bar) : QObject(&bar) {
  pointer_ = new ElidedLabel(&bar);
  pointer_->setFixedWidth(330);
  picture_ = new ElidedLabel(&bar);
  progress_ = new QProgressBar(&bar);
  progress_->setObjectName(QStringLiteral("MainProgressBar"));
  progress_->setFixedWidth(130);
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  bar.addWidget(pointer_);
  bar.addWidget(picture_, 1);
  bar.addPermanentWidget(progress_);
}

void MainStatusBar::ShowPointer(QPoint pixel) {
  pointer_->SetText(PointerPositionText(pixel.x(), pixel.y()));
}

void MainStatusBar::ClearPointer() { pointer_->Clear(); }

void MainStatusBar::SetPictureText(const QString &text) { picture_->SetText(text); }

QString MainStatusBar::PanelText(int panel) const {
  if (panel == 0)
    return pointer_->Text();
  if (panel == 1)
    return picture_->Text();
  return {};
}

void MainStatusBar::SetProgress(int maximum, int value) {
  const bool wasBusy = progress_->maximum() == 0;
  if (progress_->maximum() != maximum)
    progress_->setMaximum(qMax(0, maximum));
  if (wasBusy && maximum > 0) {
    // The style animates a busy bar until it has painted a full one; an idle
    // window must not repaint it sixty times a second for ever after.
    progress_->setValue(maximum);
    progress_->repaint();
  }
  progress_->setValue(qMax(0, value));
}
