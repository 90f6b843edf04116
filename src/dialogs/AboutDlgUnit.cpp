/*
 * Builds the about box as a frameless, always-on-top dialog on a white background. The program
 * picture sits on the left. On the right, name, version and two link labels are stacked above a
 * right-aligned Close button. The links open in the desktop's default handlers. Each time the
 * dialog is shown it sizes itself to its contents and centres itself on the primary screen.
 */
#include "dialogs/AboutDlgUnit.h"

#include "platform/WidgetUtils.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Both address and text are HTML-escaped before they go into the anchor, so a "&" or "<" in either
// is shown as typed rather than read as markup.
QLabel *LinkLabel(const QString &address, const QString &text, QWidget *parent) {
  auto *label = new QLabel(
      QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped()), parent);
  label->setTextFormat(Qt::RichText);
  // The desktop's browser or mail program opens the address.
  label->setOpenExternalLinks(true);
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  return label;
}

} // namespace

// The frameless flag removes the title bar, so Close (made the default button, reached by Enter)
// is the visible way out; it accepts the dialog.
TAboutDlg::TAboutDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("AboutDlg"));
  setWindowTitle(tr("About Orvix Image Browser"));
  // Window and text colours are fixed to white and black whatever the desktop theme.
  // setAutoFillBackground makes the widget actually paint that window colour.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  setPalette(white);
  setAutoFillBackground(true);

  auto *splash = new QLabel(this);
  splash->setObjectName(QStringLiteral("ImgSplash"));
  splash->setPixmap(ThemedIcon(QStringLiteral("orvix")).pixmap(128, 128));
  auto *name = new QLabel(tr("Orvix Image Browser"), this);
  name->setObjectName(QStringLiteral("LblProductName"));
  QFont big = name->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  name->setFont(big);
  auto *major = new QLabel(QStringLiteral("4.8"), this);
  major->setObjectName(QStringLiteral("LblMajorVersion"));
  QFont larger = major->font();
  larger.setPointSizeF(larger.pointSizeF() * 2.4);
  larger.setBold(true);
  major->setFont(larger);
  auto *version = new QLabel(tr("Version 4.8.7"), this);
  version->setObjectName(QStringLiteral("LblVersion"));
  lblWebPage_ = LinkLabel(WebPageAddress(), QStringLiteral("www.orvix.example"), this);
  lblWebPage_->setObjectName(QStringLiteral("LblWebPage"));
  lblSupport_ = LinkLabel(QStringLiteral("mailto:") + SupportAddress(), SupportAddress(), this);
  lblSupport_->setObjectName(QStringLiteral("LblSupport"));
  btnClose_ = new QPushButton(tr("Close"), this);
  btnClose_->setObjectName(QStringLiteral("BtnClose"));
  btnClose_->setDefault(true);
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);

  auto *text = new QVBoxLayout;
  text->addWidget(name);
  text->addWidget(major);
  text->addWidget(version);
  text->addSpacing(12);
  text->addWidget(lblWebPage_);
  text->addWidget(lblSupport_);
  text->addStretch(1);
  auto *top = new QHBoxLayout;
  top->addWidget(splash, 0, Qt::AlignTop);
  top->addSpacing(16);
  top->addLayout(text, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnClose_);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 16);
  layout->addLayout(top);
  layout->addLayout(buttons);
  // Without a frame the window needs an edge of its own.
  setStyleSheet(QStringLiteral("TAboutDlg { border: 1px solid #808080; }"));
}

QString TAboutDlg::WebPageAddress() { return QStringLiteral("https://www.orvix.example/imagebrowser/"); }

QString TAboutDlg::SupportAddress() { return QStringLiteral("support@orvix.example"); }

// adjustSize runs first so that rect() already has the final size when the dialog is centred.
// Without a primary screen the dialog keeps its position.
void TAboutDlg::showEvent(QShowEvent *event) {
  adjustSize();
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}
