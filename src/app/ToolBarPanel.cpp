/*
 * Provides the tool bar's widgets. GradientPanel paints the gradient and reports left clicks on
 * its bare surface. ToolBarPanel re-places its button strip on every resize. KeyGrabEdit is a
 * zero-width, read-only line edit that swallows every key except Tab and Shift+Tab. ApplyHint
 * splits "short|long" hints into tool tip and status text, and MakeToolButton uses it when
 * building each button.
 */
#include "app/ToolBarPanel.h"

#include "app/VisibleControls.h"
#include "platform/WidgetUtils.h"

#include <QAction>
#include <QIcon>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

// Opaque painting fits paintEvent, which fills the whole rectangle on each paint.
GradientPanel::GradientPanel(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void GradientPanel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // The gradient runs from the top edge to the bottom edge, so it stretches with the panel's
  // height.
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, QColor(192, 192, 192));
  gradient.setColorAt(1, Qt::white);
  painter.fillRect(rect(), gradient);
}

void GradientPanel::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton)
    Q_EMIT Clicked();
  // The event still reaches the base class after the signal.
  QWidget::mouseReleaseEvent(event);
}

ToolBarPanel::ToolBarPanel(QWidget *parent) : GradientPanel(parent) {}

void ToolBarPanel::SetStrip(QWidget *strip) {
  strip_ = strip;
  // The strip is placed at once; later resizes place it again through resizeEvent.
  PlaceStrip();
}

void ToolBarPanel::PlaceStrip() {
  if (!strip_)
    return;
  const int stripWidth = strip_->sizeHint().width();
  // Vertical centring uses the strip's current height. For example, a 40-pixel panel and a
  // 26-pixel strip give y = 7.
  strip_->setGeometry(ButtonStripLeft(width(), stripWidth), (height() - strip_->height()) / 2, stripWidth,
                      strip_->height());
}

void ToolBarPanel::resizeEvent(QResizeEvent *event) {
  GradientPanel::resizeEvent(event);
  PlaceStrip();
}

KeyGrabEdit::KeyGrabEdit(QWidget *parent) : QLineEdit(parent) {
  setFrame(false);
  // With zero width the control takes no space but can still hold focus.
  setFixedWidth(0);
  setContextMenuPolicy(Qt::CustomContextMenu);
  // Read-only: nothing is ever typed here, and an editable line keeps a
  // cursor blinking twice a second in a control nobody can see.
  setReadOnly(true);
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

void KeyGrabEdit::keyPressEvent(QKeyEvent *event) {
  // Tab and Shift+Tab still move between controls; nothing else is text.
  if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // Accepting without passing the key to QLineEdit discards it.
  event->accept();
}

void KeyGrabEdit::inputMethodEvent(QInputMethodEvent *event) { event->accept(); }

namespace {

std::pair<QString, QString> SplitHint(const QString &hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  if (bar < 0)
    return {hint, hint};
  // Splits at the first bar, so "Open|Opens a picture" gives "Open" and "Opens a picture". Any
  // later bars stay in the long part.
  return {hint.left(bar), hint.mid(bar + 1)};
}

} // namespace

void ApplyHint(QWidget *widget, const QString &hint) {
  const auto [shortHint, longHint] = SplitHint(hint);
  widget->setToolTip(shortHint);
  widget->setStatusTip(longHint);
}

void ApplyHint(QAction *action, const QString &hint) {
  const auto [shortHint, longHint] = SplitHint(hint);
  action->setToolTip(shortHint);
  action->setStatusTip(longHint);
}

QToolButton *MakeToolButton(QWidget *parent, const QString &objectName, const QString &iconName,
                            const QString &hint, QSize size) {
  auto *button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  // Clicking the button does not move keyboard focus to it.
  button->setFocusPolicy(Qt::NoFocus);
  button->setIcon(ThemedIcon(iconName));
  const int side = qMin(size.width(), size.height());
  // The icon is 6 pixels smaller than the button's shorter side; the default 26×26 gives a 20×20
  // icon.
  button->setIconSize(QSize(side - 6, side - 6));
  button->setFixedSize(size);
  ApplyHint(button, hint);
  return button;
}
