/*
 * Builds the tool bar's strip from left to right: command-table buttons with separators between
 * groups, the zoom box, two stacked page buttons, the checkable auto-fit button and, last, the
 * key-grab edit. A click on any button made through the button helper hands the keys back to the
 * window through KeysReturned while the focus sits inside the zoom box.
 */
#include "app/ToolStrip.h"

#include "app/Commands.h"
#include "viewer/ZoomBox.h"
#include "viewer/ZoomControl.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kStripHeight = 28;

QFrame *MakeSeparator(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedSize(6, 22);
  return line;
}

} // namespace

ToolStrip::ToolStrip(Commands &commands, ZoomControl &zoom, ImageEnView &view, QWidget *window,
                     QWidget *parent)
    : GradientPanel(parent) {
  setObjectName(QStringLiteral("SmallControlPanel"));
  setFixedHeight(kStripHeight);
  setStyleSheet(QStringLiteral(
      "QToolButton { border: 1px solid transparent; border-radius: 4px; background: transparent; }"
      "QToolButton:hover { border-color: #8c8c8c; background: #d4d4d4; }"
      "QToolButton:pressed, QToolButton:checked { border-color: #7a7a7a; background: #c4c4c4; }"
      "QToolButton:disabled { background: transparent; }"));
  auto *strip = new QHBoxLayout(this);
  strip->setContentsMargins(2, 1, 2, 1);
  strip->setSpacing(1);

  const auto button = [this, &commands](const char *name) {
    QToolButton *made = commands.MakeButton(this, name);
    // zoomBox_ is created only after the first buttons, but this handler runs only on a click, and
    // by then the constructor has set it.
    connect(made, &QToolButton::clicked, this, [this] {
      QWidget *focus = QApplication::focusWidget();
      if (focus && zoomBox_->Box()->isAncestorOf(focus))
        Q_EMIT KeysReturned();
    });
    return made;
  };
  const auto place = [&](std::initializer_list<const char *> names) {
    for (const char *name : names) {
      // A nullptr stands for a separator, so {"A", nullptr, "B"} yields a button, a line, then a
      // button.
      if (name)
        strip->addWidget(button(name));
      else
        strip->addWidget(MakeSeparator(this));
    }
  };
  place({"SBtnOpen", "SBtnOpenWeb", "SBtnSave", "SBtnPrint", nullptr, "SBtnPrevious", "SBtnNext",
         "SBtnSlideShow", nullptr});
  // Found by object name among the strip's children; its click returns the keys even when the zoom
  // box did not hold the focus.
  connect(Button(QStringLiteral("SBtnSlideShow")), &QToolButton::clicked, this, &ToolStrip::KeysReturned);

  zoomBox_ = new ZoomBox(zoom, view, this, window);
  connect(zoomBox_, &ZoomBox::KeysReturned, this, &ToolStrip::KeysReturned);
  strip->addWidget(zoomBox_->Box());
  place({"SBtnZoomWindow", nullptr, "SBtnRotateCCW", "SBtnRotateCW"});
  auto *pages = new QVBoxLayout;
  pages->setContentsMargins(0, 0, 0, 0);
  pages->setSpacing(0);
  for (const char *name : {"SBtnPrevPage", "SBtnNextPage"}) {
    // Made directly rather than through the button helper, so their clicks do not return the keys;
    // one vertical layout stacks both in a single place.
    QToolButton *page = commands.MakeButton(this, name);
    page->setIconSize(QSize(11, 9));
    pages->addWidget(page);
  }
  strip->addLayout(pages);
  autoFit_ = button("SBtnAutoFit");
  strip->addWidget(autoFit_);
  // Checkable so that it can show the mode, starting from what zoom reports.
  autoFit_->setCheckable(true);
  autoFit_->setChecked(zoom.AutoFit());
  // A declined prompt leaves auto-fit as it was; so is the button.
  connect(autoFit_, &QToolButton::clicked, this, [this, &zoom] { autoFit_->setChecked(zoom.AutoFit()); });
  place({"SBtnHide"});

  keyGrab_ = new KeyGrabEdit(this);
  keyGrab_->setObjectName(QStringLiteral("EdtKeyGrab"));
  strip->addWidget(keyGrab_);
  adjustSize();
}

QToolButton *ToolStrip::Button(const QString &objectName) const {
  return findChild<QToolButton *>(objectName);
}

void ToolStrip::ShowAutoFit(bool on) { autoFit_->setChecked(on); }
