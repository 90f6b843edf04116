#include "viewer/ZoomBox.h"

#include "imaging/ImageEnView.h"
#include "platform/WidgetUtils.h"
#include "viewer/ZoomControl.h"
#include "viewer/ZoomPanel.h"

#include <QComboBox>
#include <QLineEdit>

ZoomBox::ZoomBox(ZoomControl &zoom, ImageEnView &view, QWidget *strip, QWidget *window)
    : QObject(window), zoom_(zoom), view_(view), window_(window) {
  box_ = new QComboBox(strip);
  box_->setObjectName(QStringLiteral("CmbZoomPercent"));
  box_->setEditable(true);
  box_->setInsertPolicy(QComboBox::NoInsert);
  box_->addItems(ZoomControl::ZoomBoxItems());
  box_->setEditText(QStringLiteral("100%"));
  box_->setToolTip(tr("Zoom Percentage"));
  box_->setStatusTip(tr("Adjust the Zoom Percentage."));
  box_->setMinimumContentsLength(17); // "57.2916666666667%"
  box_->setFixedHeight(22);
  // Typing goes to the window's keys unless the user clicks into the box.
  box_->setFocusPolicy(Qt::ClickFocus);
  // A chosen item, or Enter on typed text (which the box reports only when
  // the text is one of its items).
  connect(box_, &QComboBox::textActivated, this, &ZoomBox::Apply);
  connect(box_->lineEdit(), &QLineEdit::returnPressed, this, &ZoomBox::Apply);

  panel_ = new ZoomPanel(window);
  connect(panel_, &ZoomPanel::PositionChosen, this, [this](int position) {
    if (showing_)
      return;
    zoom_.SliderMoved(position);
    ShowZoom(); // back to the current zoom when auto-fit stayed on
  });
  connect(&view_, &ImageEnView::ZoomChanged, this, &ZoomBox::ShowZoom);
  ShowZoom();
}

bool ZoomBox::Contains(const QWidget *widget) const {
  return widget && (widget == box_ || box_->isAncestorOf(widget) || panel_->isAncestorOf(widget));
}

void ZoomBox::ShowZoom() {
  showing_ = true;
  const double zoom = view_.Zoom();
  const QString text = ZoomControl::ZoomText(zoom);
  // The box's current item follows the text, so that losing the focus
  // reports nothing: only a choice or Enter is a command.
  const int item = box_->findText(text);
  if (item >= 0)
    box_->setCurrentIndex(item);
  box_->setEditText(text);
  box_->lineEdit()->setCursorPosition(0);
  panel_->ShowZoom(zoom);
  showing_ = false;
}

void ZoomBox::Apply() {
  if (box_->hasFocus() || box_->lineEdit()->hasFocus())
    Q_EMIT KeysReturned();
  if (closing_)
    return;
  const QString error = zoom_.ApplyZoomText(box_->currentText());
  ShowZoom();
  if (!error.isEmpty())
    Q_EMIT ZoomRefused(error);
}

void ZoomBox::TogglePanel(QWidget *button) {
  if (panel_->isVisible()) {
    panel_->hide();
    return;
  }
  button_ = button;
  PlacePanel();
  panel_->Open();
}

void ZoomBox::KeepPanelPlaced() {
  if (panel_->isVisible())
    PlacePanel();
}

void ZoomBox::PlacePanel() {
  if (!button_)
    return;
  // Its bottom on the button's top, its centre at the button's left edge
  // plus twice the button's width, inside the window.
  const QPoint button = button_->mapTo(window_, QPoint(0, 0));
  panel_->adjustSize();
  const QSize size = panel_->size();
  int left = button.x() + 2 * button_->width() - size.width() / 2;
  int top = button.y() - size.height();
  left = qBound(0, left, qMax(0, window_->width() - size.width()));
  if (top < 0)
    top = button.y() + button_->height();
  panel_->move(left, top);
}
