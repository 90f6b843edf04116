#include "viewer/MagnifierView.h"

#include <QPaintEvent>
#include <QPainter>

MagnifierView::MagnifierView(QWidget *parent) : QFrame(parent) {
  // Pointer moves without a button reach a widget only when it tracks them;
  // it does, and passes them on to the view.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  SetFramed(false);
  SetCursorHidden(true);
}

MagnifierView::~MagnifierView() = default;

void MagnifierView::SetPicture(const QImage &picture, const QColor &background) {
  picture_ = picture;
  background_ = background;
  update(contentsRect());
}

void MagnifierView::SetFramed(bool framed) {
  setFrameShape(framed ? QFrame::Box : QFrame::NoFrame);
  setFrameShadow(QFrame::Plain);
  setLineWidth(1);
}

void MagnifierView::SetCursorHidden(bool hidden) {
  cursorHidden_ = hidden;
  setCursor(hidden ? Qt::BlankCursor : Qt::CrossCursor);
}

void MagnifierView::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  const QRect client = contentsRect();
  // Whatever the picture does not cover, and what shows through it.
  if (picture_.isNull() || picture_.hasAlphaChannel() || picture_.size() != client.size())
    painter.fillRect(client & event->rect(), background_.isValid() ? background_ : QColor(Qt::black));
  if (!picture_.isNull())
    painter.drawImage(client.topLeft(), picture_);
  painter.end();
  QFrame::paintEvent(event); // the border
}
