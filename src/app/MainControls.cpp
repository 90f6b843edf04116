// The main window's face: its layout, the tool bars, which controls are
// shown in each mode, the command states, the filmstrip area's height and
// the Help menu's commands.

#include "app/MainUnit.h"

#include "app/HelpCommands.h"
#include "app/ToolBarPanel.h"
#include "ui_MainUnit.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "dialogs/HelpDlgUnit.h"
#include "dialogs/NotificationDlgUnit.h"
#include "imaging/ImageEnView.h"
#include "platform/BusyCursor.h"
#include "platform/FileProperties.h"
#include "platform/WidgetUtils.h"
#include "viewer/Magnifier.h"
#include "viewer/MagnifierView.h"
#include "viewer/ZoomBox.h"
#include "viewer/ZoomControl.h"
#include "viewer/ZoomPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kToolBarHeight = 30;
constexpr int kStripHeight = 28;
constexpr int kCursorBarWidth = 25;

QFrame *MakeSeparator(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedSize(6, 22);
  return line;
}

} // namespace

void TMainIBForm::BuildLayout() {
  ui->ViewLayout->addWidget(imageEnView1_, 1);
  ui->CursorToolBar->setFixedWidth(kCursorBarWidth);
  ui->CursorToolBar->setMaximumWidth(qRound(115 * logicalDpiX() / 96.0) + 2);
  for (QWidget *splitter : {ui->CursorSplitter, ui->FilmstripSplitter}) {
    splitter->setAutoFillBackground(true);
    splitter->setBackgroundRole(QPalette::Mid);
    splitter->installEventFilter(this);
  }
  connect(ui->CursorToolBar, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { cursorBarPopupMenu_->popup(ui->CursorToolBar->mapToGlobal(pos)); });

  BuildCursorTools();

  bigControlPanel_ = new ToolBarPanel(ui->ContentArea);
  bigControlPanel_->setObjectName(QStringLiteral("BigControlPanel"));
  bigControlPanel_->setFixedHeight(kToolBarHeight);
  bigControlPanel_->setContextMenuPolicy(Qt::CustomContextMenu);
  ui->ContentLayout->addWidget(bigControlPanel_);
  connect(bigControlPanel_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { toolBarPopupMenu_->popup(bigControlPanel_->mapToGlobal(pos)); });
  connect(bigControlPanel_, &GradientPanel::Clicked, this, &TMainIBForm::SetKeyFocus);
  BuildToolBar();

  ui->ThumbPageControl->setMinimumHeight(0);
  ui->ThumbPageControl->setFixedHeight(0);
  ui->ThumbPageControl->setVisible(false);
  ui->FilmstripSplitter->setVisible(false);
  ui->FilmstripSplitter->setEnabled(false);
}

void TMainIBForm::BuildToolBar() {
  smallControlPanel_ = new GradientPanel(bigControlPanel_);
  smallControlPanel_->setObjectName(QStringLiteral("SmallControlPanel"));
  smallControlPanel_->setFixedHeight(kStripHeight);
  connect(smallControlPanel_, &GradientPanel::Clicked, this, &TMainIBForm::SetKeyFocus);
  smallControlPanel_->setStyleSheet(QStringLiteral(
      "QToolButton { border: 1px solid transparent; border-radius: 4px; background: transparent; }"
      "QToolButton:hover { border-color: #8c8c8c; background: #d4d4d4; }"
      "QToolButton:pressed, QToolButton:checked { border-color: #7a7a7a; background: #c4c4c4; }"
      "QToolButton:disabled { background: transparent; }"));
  auto *strip = new QHBoxLayout(smallControlPanel_);
  strip->setContentsMargins(2, 1, 2, 1);
  strip->setSpacing(1);

  const auto button = [this](const char *name) {
    QToolButton *made = commands_->MakeButton(smallControlPanel_, name);
    // The keys go back to the window after a click, unless the zoom box
    // had them.
    connect(made, &QToolButton::clicked, this, [this] {
      QWidget *focus = QApplication::focusWidget();
      if (focus && zoomBox_->Box()->isAncestorOf(focus))
        SetKeyFocus();
    });
    return made;
  };
  const auto place = [&](std::initializer_list<const char *> names) {
    for (const char *name : names) {
      if (name)
        strip->addWidget(button(name));
      else
        strip->addWidget(MakeSeparator(smallControlPanel_));
    }
  };
  place({"SBtnOpen", "SBtnOpenWeb", "SBtnSave", "SBtnPrint", nullptr, "SBtnPrevious", "SBtnNext",
         "SBtnSlideShow", nullptr});
  sBtnPrevious_ = findChild<QToolButton *>(QStringLiteral("SBtnPrevious"));
  sBtnNext_ = findChild<QToolButton *>(QStringLiteral("SBtnNext"));
  sBtnSlideShow_ = findChild<QToolButton *>(QStringLiteral("SBtnSlideShow"));
  connect(sBtnSlideShow_, &QToolButton::clicked, this, &TMainIBForm::SetKeyFocus);

  zoomBox_ = new ZoomBox(*zoom_, *imageEnView1_, smallControlPanel_, this);
  connect(zoomBox_, &ZoomBox::KeysReturned, this, &TMainIBForm::SetKeyFocus);
  connect(zoomBox_, &ZoomBox::ZoomRefused, this, [this](const QString &message) {
    if (helpDlg_)
      helpDlg_->ShowError(message);
  });
  strip->addWidget(zoomBox_->Box());
  place({"SBtnZoomWindow", nullptr, "SBtnRotateCCW", "SBtnRotateCW"});
  // The two page buttons share one place, one above the other.
  auto *pages = new QVBoxLayout;
  pages->setContentsMargins(0, 0, 0, 0);
  pages->setSpacing(0);
  for (const char *name : {"SBtnPrevPage", "SBtnNextPage"}) {
    QToolButton *page = commands_->MakeButton(smallControlPanel_, name);
    page->setIconSize(QSize(11, 9));
    pages->addWidget(page);
  }
  strip->addLayout(pages);
  sBtnAutoFit_ = button("SBtnAutoFit");
  strip->addWidget(sBtnAutoFit_);
  sBtnAutoFit_->setCheckable(true);
  sBtnAutoFit_->setChecked(zoom_->AutoFit());
  // A declined prompt leaves auto-fit as it was; so is the button.
  connect(sBtnAutoFit_, &QToolButton::clicked, this, [this] { sBtnAutoFit_->setChecked(zoom_->AutoFit()); });
  place({"SBtnHide"});

  edtKeyGrab_ = new KeyGrabEdit(smallControlPanel_);
  edtKeyGrab_->setObjectName(QStringLiteral("EdtKeyGrab"));
  strip->addWidget(edtKeyGrab_);
  connect(edtKeyGrab_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { mainPopupMenu_->popup(edtKeyGrab_->mapToGlobal(pos)); });
  smallControlPanel_->adjustSize();
  bigControlPanel_->SetStrip(smallControlPanel_);
}

QLineEdit *TMainIBForm::EdtKeyGrab() const { return edtKeyGrab_; }
QWidget *TMainIBForm::BigControlPanel() const { return bigControlPanel_; }
QWidget *TMainIBForm::SmallControlPanel() const { return smallControlPanel_; }
QFrame *TMainIBForm::CursorToolBar() const { return ui->CursorToolBar; }

void TMainIBForm::SetKeyFocus() {
  if (isVisible() && edtKeyGrab_)
    edtKeyGrab_->setFocus(Qt::OtherFocusReason);
}

void TMainIBForm::ApplyControl(VisibleControl control, bool shown) {
  switch (control) {
  case VisibleControl::MainMenu:
    menuBar()->setVisible(shown);
    break;
  case VisibleControl::CursorBar:
    ui->CursorToolBar->setVisible(shown);
    ui->CursorSplitter->setVisible(shown);
    break;
  case VisibleControl::Filmstrip: {
    const bool any = ui->ThumbPageControl->count() > 0;
    ui->ThumbPageControl->setVisible(shown && any);
    ui->FilmstripSplitter->setVisible(shown && any);
    ui->FilmstripSplitter->setEnabled(FilmstripSplitterEnabled());
    if (shown && currentFolderView_)
      folderTabs_->Select(currentFolderView_);
    break;
  }
  case VisibleControl::ToolBar:
    bigControlPanel_->setFixedHeight(shown ? kToolBarHeight : 0);
    smallControlPanel_->setFixedHeight(shown ? kStripHeight : 0);
    bigControlPanel_->PlaceStrip();
    break;
  case VisibleControl::StatusBar:
    statusBar()->setVisible(shown);
    break;
  case VisibleControl::FloatingViews:
    for (FolderView *view : openFolderViews_) {
      if (view->IsFloating() && view->Widget())
        view->Widget()->setVisible(shown);
    }
    break;
  case VisibleControl::FolderToolBars:
    ApplyFolderToolBars();
    break;
  }
}

void TMainIBForm::ApplyFolderToolBars() {
  // Each docked view asks FolderToolBarsVisible() when it lays itself out.
  for (FolderView *view : openFolderViews_) {
    if (!view->IsFloating())
      view->ApplyDockState(false);
  }
}

void TMainIBForm::SetControlVisible(VisibleControl control, bool shown) {
  const bool ticks = controls_.Set(control, shown);
  ApplyControl(control, shown);
  if (ticks) {
    if (QAction *item = controlActions_[static_cast<int>(control)])
      item->setChecked(shown);
  }
  UpdateControlMenus();
  UpdateViewBorder();
}

void TMainIBForm::SetAllControlsVisible(bool shown) {
  for (const VisibleControl control : VisibleControls::AllShowable())
    SetControlVisible(control, shown);
}

void TMainIBForm::ApplyControlSet(const QList<VisibleControl> &order) {
  for (const VisibleControl control : order)
    SetControlVisible(control, controls_.IsShown(control));
}

void TMainIBForm::UpdateControlMenus() {
  if (!mainPopupMenu_)
    return;
  const bool menuHidden = !controls_.Applied(VisibleControl::MainMenu);
  const bool cursorHidden = !controls_.Applied(VisibleControl::CursorBar);
  Item(QStringLiteral("ViewMainMenu1"))->setVisible(menuHidden);
  Item(QStringLiteral("ViewCursorToolBar1"))->setVisible(cursorHidden);
  Item(QStringLiteral("ViewSeparator1"))->setVisible(menuHidden || cursorHidden);
  controlActions_[static_cast<int>(VisibleControl::FloatingViews)]->setVisible(fullScreen_);
}

void TMainIBForm::UpdateViewBorder() {
  const bool border = controls_.ImageViewHasBorder();
  imageEnView1_->setFrameStyle(border ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
  imageEnView1_->setLineWidth(1);
}

bool TMainIBForm::SelectionOpensImages() const {
  return !ui->ThumbPageControl->isVisibleTo(const_cast<TMainIBForm *>(this)) ||
         controls_.Flag(VisibleControl::Filmstrip);
}

bool TMainIBForm::IsSlideShowActive() const { return slideShow_ && slideShow_->IsActive(); }

void TMainIBForm::ShowLongHint(const QString &text) { statusBar()->showMessage(text); }

QPoint TMainIBForm::NextFloatingPosition(QSize windowSize) {
  QSize desktop(1024, 768);
  if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    desktop = screen->availableGeometry().size();
  return ::NextFloatingPosition(floatingPosition_, desktop, windowSize);
}

int TMainIBForm::FilmstripAreaHeight() const { return filmstripHeight_; }

bool TMainIBForm::FilmstripSplitterEnabled() const {
  return filmstripHeight_ > 0 && controls_.Applied(VisibleControl::Filmstrip);
}

void TMainIBForm::SetFilmstripAreaHeight(int height) {
  filmstripHeight_ = qMax(0, height);
  ui->ThumbPageControl->setFixedHeight(filmstripHeight_);
  ui->FilmstripSplitter->setEnabled(FilmstripSplitterEnabled());
  if (!closing_ && !layingOutFilmstrip_ && filmstripHeight_ > 10)
    settings_.FilmstripHeight = filmstripHeight_;
}

void TMainIBForm::RecomputeFilmstripHeight(FolderView *leaving) {
  if (closing_)
    return;
  const int pages = ui->ThumbPageControl->count();
  const bool onlyPageGone =
      pages == 1 && (!folderTabs_->ViewOfTab(0) || folderTabs_->ViewOfTab(0) == leaving);
  if (pages == 0 || onlyPageGone) {
    SetFilmstripAreaHeight(0);
  } else if (!openFolderViews_.isEmpty()) {
    SetFilmstripAreaHeight(settings_.FilmstripHeight);
  }
  ApplyControl(VisibleControl::Filmstrip, controls_.Applied(VisibleControl::Filmstrip));
  // The remaining views wait for the tab row to settle before they repaint
  // their thumbnails.
  if (settings_.HideFolderTab)
    folderTabs_->HoldRepaints(leaving, [this] { ApplyFolderTabRule(); });
  ApplyFolderTabRule();
}

void TMainIBForm::ApplyFolderTabRule() {
  layingOutFilmstrip_ = true;
  imageEnView1_->setUpdatesEnabled(false);
  const bool changed = folderTabs_->ApplyRowRule(settings_.HideFolderTab);
  imageEnView1_->setUpdatesEnabled(true);
  layingOutFilmstrip_ = false;
  if (changed && !closing_ && filmstripHeight_ > 10)
    settings_.FilmstripHeight = filmstripHeight_;
}

void TMainIBForm::DragSplitter(QWidget *splitter, QPoint globalPos) {
  if (splitter == ui->FilmstripSplitter) {
    const int room = ui->ContentArea->height() - bigControlPanel_->height() - 40;
    const int height = qBound(0, splitterDragSize_ - (globalPos.y() - splitterDragStart_.y()), qMax(0, room));
    SetFilmstripAreaHeight(height);
  } else {
    const int widest = qRound(115 * logicalDpiX() / 96.0) + 2;
    const int width = qBound(15, splitterDragSize_ + globalPos.x() - splitterDragStart_.x(), widest);
    ui->CursorToolBar->setFixedWidth(width);
  }
}

CommandContext TMainIBForm::CurrentCommandContext() const {
  const ImageDocument &document = session_->Document();
  CommandContext context;
  context.slideShowActive = slideShow_->IsActive();
  context.slideShowRunning = slideShow_->IsRunning();
  context.animating = session_->IsAnimating();
  context.hasImage = document.HasImage();
  context.imageFromFile =
      context.hasImage && !session_->CurrentPath().isEmpty() && QFileInfo(session_->CurrentPath()).isFile();
  context.modified = document.Modified();
  context.webFolder = currentFolderView_ && currentFolderView_->IsWebFolder();
  context.hasFolderView = currentFolderView_ != nullptr;
  context.folderImageCount = currentFolderView_ ? currentFolderView_->ImageCount() : 0;
  context.openFolderViews = int(openFolderViews_.size());
  context.canPreviousPage = session_->CanShowPreviousPage();
  context.canNextPage = session_->CanShowNextPage();
  context.hasSelection = imageEnView1_->HasSelection();
  return context;
}

void TMainIBForm::UpdateControlStates() {
  if (!startSlideShowAction_)
    return;
  const bool active = slideShow_->IsActive();
  if (controls_.SlideShowActive() != active) {
    controls_.SetSlideShowActive(active);
    // A show that starts or ends in full screen changes what is shown.
    if (fullScreen_)
      ApplyControlSet(VisibleControls::FullScreenOrder());
  }
  session_->UpdateAnimation();
  const CommandContext context = CurrentCommandContext();
  commands_->Apply(context);

  ui->CursorToolBar->setEnabled(!context.animating && !context.slideShowRunning);
  if (context.animating || context.slideShowRunning)
    ForceNormalCursorTool();
  // Holding the arrows repeats only while nothing would be lost.
  sBtnPrevious_->setAutoRepeat(!context.modified);
  sBtnNext_->setAutoRepeat(!context.modified);
  startSlideShowAction_->setText(slideShow_->StartItemCaption());
  if (active)
    pauseSlideShowAction_->setData(true);
  if (pauseSlideShowAction_->data().toBool())
    pauseSlideShowAction_->setText(slideShow_->PauseItemCaption());
  pauseSlideShowAction_->setChecked(slideShow_->PauseItemChecked());
  const QIcon glyph = ThemedIcon(slideShow_->ShowsStopGlyph() ? QStringLiteral("media-playback-stop")
                                                              : QStringLiteral("view-presentation"));
  sBtnSlideShow_->setIcon(glyph);
  startSlideShowAction_->setIcon(glyph);
  ApplyHint(this, slideShow_->Hint());
  ui->ThumbPageControl->setEnabled(!context.slideShowRunning);
}

void TMainIBForm::SetFullScreen(bool on, bool ask) {
  if (on) {
    if (ask && !slideShow_->IsActive() &&
        TNotificationDlg::ShouldShowPrompt(TNotificationDlg::SettingName(TNotificationDlg::FullScreen)) &&
        notificationDlg_ && notificationDlg_->PromptFullScreen() != TNotificationDlg::FirstAnswer) {
      UpdateViewBorder();
      return;
    }
    if (!fullScreen_)
      stateBeforeFullScreen_ = windowState();
    fullScreen_ = true;
    controls_.SetFullScreen(true);
    controls_.SetSlideShowActive(slideShow_->IsActive());
    ApplyControlSet(VisibleControls::FullScreenOrder());
    setWindowState(windowState() | Qt::WindowFullScreen);
  } else {
    fullScreen_ = false;
    controls_.SetFullScreen(false);
    controls_.SetSlideShowActive(slideShow_->IsActive());
    setWindowState(stateBeforeFullScreen_ & ~Qt::WindowFullScreen);
    ApplyControlSet({VisibleControl::MainMenu, VisibleControl::CursorBar, VisibleControl::ToolBar,
                     VisibleControl::StatusBar, VisibleControl::Filmstrip, VisibleControl::FloatingViews});
  }
  if (fullScreenAction_)
    fullScreenAction_->setChecked(fullScreen_);
  UpdateControlMenus();
  SetKeyFocus();
  UpdateViewBorder();
}

void TMainIBForm::ShowTips1Click() {
  settings_.ShowTipsOnStartup = !settings_.ShowTipsOnStartup;
  Item(QStringLiteral("ShowTips1"))->setChecked(settings_.ShowTipsOnStartup);
}

void TMainIBForm::CheckForUpdates1Click() {
  if (CheckSaveBeforeLeaving() == LeaveDecision::GoOn)
    StartUpdater();
}

void TMainIBForm::HelpContents1Click() { ShowHelpContents(); }

void TMainIBForm::FileProperties1Click() {
  const QString path = session_->CurrentPath();
  if (!slideShow_->IsRunning() && QFileInfo(path).isFile())
    ShowFileProperties(path, this);
}
