/*
 * A framed panel, hidden until opened, that holds a horizontal slider, a percentage label and a
 * clickable "x" label. ShowZoom shows a zoom set elsewhere in both the label and the slider, and
 * sets showing_ while it does so, so PositionChosen reports only moves the user makes. Open shows
 * the panel and focuses the slider. The event filter closes the panel when the "x" is released or
 * when the slider loses focus while the panel is visible, and emits Closed each time.
 */
#include "viewer/ZoomPanel.h"

#include "viewer/ZoomControl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QSlider>

#include <cmath>

ZoomPanel::ZoomPanel(QWidget *parent) : QFrame(parent) {
  setObjectName(QStringLiteral("ZoomPanel"));
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Raised);
  setAutoFillBackground(true);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 4, 4, 4);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("ZoomTrackBar"));
  slider_->setRange(ZoomControl::kSliderMinimum, ZoomControl::kSliderMaximum);
  slider_->setSingleStep(10);
  slider_->setPageStep(100);
  slider_->setTickInterval(100);
  slider_->setTickPosition(QSlider::TicksBelow);
  slider_->setMinimumWidth(220);
  slider_->installEventFilter(this);
  value_ = new QLabel(this);
  // Reserves room for the text "1000.0%" so the slider does not resize as the shown number gets
  // shorter or longer.
  value_->setMinimumWidth(value_->fontMetrics().horizontalAdvance(QStringLiteral("1000.0%")));
  close_ = new QLabel(QStringLiteral("x"), this);
  close_->setObjectName(QStringLiteral("LblCloseZoom"));
  close_->setToolTip(tr("Close"));
  close_->setAttribute(Qt::WA_Hover);
  close_->installEventFilter(this);
  layout->addWidget(slider_, 1);
  layout->addWidget(value_);
  layout->addWidget(close_, 0, Qt::AlignTop);
  connect(slider_, &QSlider::valueChanged, this, [this](int position) {
    // valueChanged also fires for setValue calls from code, so showing_ keeps ShowZoom's own
    // update from being reported as the user's choice.
    if (!showing_)
      Q_EMIT PositionChosen(position);
  });
  adjustSize();
  hide();
}

void ZoomPanel::ShowZoom(double percent) {
  showing_ = true;
  QLocale locale;
  // Without this option, locales that group digits would show "1,000.0%" instead of "1000.0%".
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  value_->setText(locale.toString(percent, 'f', 1) + QLatin1Char('%'));
  // Example: 12.46 shows "12.5%" and moves the slider to 12, while 12.5 moves it to 13 because
  // lround rounds halves away from zero.
  slider_->setValue(int(std::lround(percent)));
  showing_ = false;
}

void ZoomPanel::Open() {
  show();
  raise();
  slider_->setFocus();
}

void ZoomPanel::CloseWithFocusBack() {
  hide();
  Q_EMIT Closed();
}

bool ZoomPanel::eventFilter(QObject *watched, QEvent *event) {
  if (watched == close_) {
    QFont font = close_->font();
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
      font.setBold(event->type() == QEvent::HoverEnter);
      close_->setFont(font);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      CloseWithFocusBack();
      // Returning true consumes the release, so the label does nothing further with it.
      return true;
    }
  } else if (watched == slider_ && event->type() == QEvent::FocusOut && isVisible()) {
    CloseWithFocusBack();
  }
  return QFrame::eventFilter(watched, event);
}
