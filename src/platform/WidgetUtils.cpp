#include "platform/WidgetUtils.h"

#include "platform/DialogRunner.h"
#include "resources/Resources.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

bool IsStayOnTopWindow(const QWidget *widget) {
  if (!widget->isWindow() || !widget->isVisible())
    return false;
  // Menus and tool tips float above everything by nature and close on their
  // own; only real windows are lowered.
  const Qt::WindowType type = widget->windowType();
  if (type == Qt::Popup || type == Qt::ToolTip)
    return false;
  return widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// Changes the flag in place. QWidget::setWindowFlags() would hide the window
// to recreate it, and hiding a dialog ends its modal loop: a stay-on-top
// dialog that is itself waiting for an answer would be closed by the box.
void SetStaysOnTop(QWidget *window, bool on) {
  Qt::WindowFlags flags = window->windowFlags();
  flags.setFlag(Qt::WindowStaysOnTopHint, on);
  window->overrideWindowFlags(flags);
  if (QWindow *handle = window->windowHandle())
    handle->setFlag(Qt::WindowStaysOnTopHint, on);
}

// Lowers the stay-on-top windows for its lifetime. Windows closed or deleted
// meanwhile are skipped when the flag is given back.
class StayOnTopSuspension {
public:
  StayOnTopSuspension() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
      if (!IsStayOnTopWindow(widget))
        continue;
      SetStaysOnTop(widget, false);
      lowered_.emplace_back(widget);
    }
  }
  ~StayOnTopSuspension() {
    for (const QPointer<QWidget> &widget : lowered_) {
      if (!widget)
        continue;
      SetStaysOnTop(widget, true);
      // A window hidden while the box ran stays hidden; the others come
      // back in front.
      if (widget->isVisible())
        widget->raise();
    }
  }
  StayOnTopSuspension(const StayOnTopSuspension &) = delete;
  StayOnTopSuspension &operator=(const StayOnTopSuspension &) = delete;

private:
  std::vector<QPointer<QWidget>> lowered_;
};

QMessageBox::Icon IconFor(MsgDlgType type) {
  switch (type) {
  case MsgDlgType::Warning:
    return QMessageBox::Warning;
  case MsgDlgType::Error:
    return QMessageBox::Critical;
  case MsgDlgType::Information:
    return QMessageBox::Information;
  case MsgDlgType::Confirmation:
    return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QString CaptionFor(MsgDlgType type) {
  switch (type) {
  case MsgDlgType::Warning:
    return QApplication::translate("WidgetUtils", "Warning");
  case MsgDlgType::Error:
    return QApplication::translate("WidgetUtils", "Error");
  case MsgDlgType::Information:
    return QApplication::translate("WidgetUtils", "Information");
  case MsgDlgType::Confirmation:
    return QApplication::translate("WidgetUtils", "Confirm");
  }
  return QString();
}

} // namespace

QMessageBox::StandardButton ShowMessageDlg(const QString &message, MsgDlgType type,
                                           QMessageBox::StandardButtons buttons, int helpContext) {
  Q_UNUSED(helpContext);
  QWidget *owner = QApplication::activeModalWidget();
  if (!owner)
    owner = QApplication::activeWindow();

  const StayOnTopSuspension suspension;
  // The owner may be closed and deleted while the box runs, taking the box
  // with it; the guard then finds nothing left to delete.
  QPointer<QMessageBox> box = new QMessageBox(IconFor(type), CaptionFor(type), message, buttons, owner);
  const auto cleanup = qScopeGuard([&box] { delete box.data(); });
  box->setTextFormat(Qt::PlainText);

  DialogRunner::RunModal(*box);
  if (!box)
    return QMessageBox::NoButton;
  return box->standardButton(box->clickedButton());
}

int ScaleForPixelsPerInch(int value, int pixelsPerInch) {
  // Multiplying first keeps the product exact, so a true half stays a half
  // and rounds to the even neighbour.
  const double scaled = std::nearbyint(static_cast<double>(value) * pixelsPerInch / 96.0);
  return static_cast<int>(std::clamp(scaled, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

int ScaleForDPI(const QWidget *form, int value) {
  int pixelsPerInch = 96;
  if (form)
    pixelsPerInch = form->logicalDpiX();
  else if (const QScreen *screen = QGuiApplication::primaryScreen())
    pixelsPerInch = static_cast<int>(std::lround(screen->logicalDotsPerInchX()));
  return ScaleForPixelsPerInch(value, pixelsPerInch);
}

void SetControlsEnabled(QWidget *control, bool enabled, const QList<QWidget *> &except) {
  if (!control)
    return;
  if (!except.contains(control))
    control->setEnabled(enabled);
  for (QObject *child : control->children()) {
    auto *widget = qobject_cast<QWidget *>(child);
    if (widget && !widget->isWindow())
      SetControlsEnabled(widget, enabled, except);
  }
}

QString PlainToolTip(const QString &text) {
  return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

QIcon ThemedIcon(const QString &name) {
  InitResources();
  const QString own = QStringLiteral(":/icons/%1.svg").arg(name);
  return QIcon::fromTheme(name, QFile::exists(own) ? QIcon(own) : QIcon());
}

ElidedLabel::ElidedLabel(QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::SetText(const QString &text) {
  if (text == text_)
    return;
  text_ = text;
  UpdateToolTip();
  updateGeometry();
  update();
}

QString ElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text_, Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return {metrics.horizontalAdvance(text_) + 4, metrics.height() + 2};
}

// As narrow as the layout likes: the text gives way, not the window.
QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height() + 2}; }

void ElidedLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  UpdateToolTip();
}

void ElidedLabel::UpdateToolTip() {
  const bool cut = !text_.isEmpty() && ShownText() != text_;
  setToolTip(cut ? PlainToolTip(text_) : QString());
}
