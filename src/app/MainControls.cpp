// The main window's face: its layout, the tool bars, which controls are
// shown in each mode, the command states, the filmstrip area's height and
// the Help menu's commands.

#include "app/MainUnit.h"

#include "app/FilmstripArea.h"
#include "app/EditingCommands.h"
#include "app/HelpCommands.h"
#include "app/ToolBarPanel.h"
#include "app/ToolCommands.h"
#include "app/ToolStrip.h"
#include "ui_MainUnit.h"

#include "dialogs/HelpDlgUnit.h"
#include "dialogs/NotificationDlgUnit.h"
#include "imaging/ImageEnView.h"
#include "platform/FileProperties.h"
#include "platform/WidgetUtils.h"
#include "viewer/Magnifier.h"
#include "viewer/ZoomBox.h"
#include "viewer/ZoomControl.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Pixel sizes; ApplyControl hides the tool bar by setting both heights to 0 rather than hiding the
// widgets.
constexpr int kToolBarHeight = 30;
constexpr int kStripHeight = 28;
constexpr int kCursorBarWidth = 25;

} // namespace

void TMainIBForm::BuildLayout() {
  ui->ViewLayout->addWidget(imageEnView1_, 1);
  ui->CursorToolBar->setFixedWidth(kCursorBarWidth);
  // The widest the cursor bar may be scales from 115 at 96 dpi; at 144 dpi: 115 × 1.5 = 172.5,
  // rounded to 173, plus 2 = 175.
  ui->CursorToolBar->setMaximumWidth(qRound(115 * logicalDpiX() / 96.0) + 2);
  // The callbacks capture this and read controls_ and closing_ each time they are called, not once
  // here.
  filmstrip_ =
      new FilmstripArea(*ui->ThumbPageControl, *ui->FilmstripSplitter, *folderTabs_, settings_, this);
  filmstrip_->filmstripShown = [this] { return controls_.Applied(VisibleControl::Filmstrip); };
  filmstrip_->windowClosing = [this] { return closing_; };
  filmstrip_->applyFilmstripControl = [this] {
    ApplyControl(VisibleControl::Filmstrip, controls_.Applied(VisibleControl::Filmstrip));
  };
  filmstrip_->setPictureUpdatesEnabled = [this](bool on) { imageEnView1_->setUpdatesEnabled(on); };
  // Sign -1 on a vertical bar: dragging it up makes the filmstrip taller.
  new SplitterHandle(
      *ui->FilmstripSplitter, Qt::Vertical, -1, [this] { return filmstrip_->Height(); },
      [this](int height) {
        // Example: content area 600 high, tool bar panel 30: room = 600 - 30 - 40 = 530, so a drag
        // asking for 700 gives 530; a negative room gives 0.
        const int room = ui->ContentArea->height() - bigControlPanel_->height() - 40;
        filmstrip_->SetHeight(qBound(0, height, qMax(0, room)));
      });
  new SplitterHandle(
      *ui->CursorSplitter, Qt::Horizontal, 1, [this] { return ui->CursorToolBar->width(); },
      [this](int width) {
        // The width is kept between 15 and the same scaled maximum as above.
        ui->CursorToolBar->setFixedWidth(qBound(15, width, qRound(115 * logicalDpiX() / 96.0) + 2));
      });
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

  // The filmstrip starts hidden, 0 high and with its bar disabled, until a view docks and
  // Recompute gives it a height.
  ui->ThumbPageControl->setMinimumHeight(0);
  ui->ThumbPageControl->setFixedHeight(0);
  ui->ThumbPageControl->setVisible(false);
  ui->FilmstripSplitter->setVisible(false);
  ui->FilmstripSplitter->setEnabled(false);
}

void TMainIBForm::BuildToolBar() {
  toolStrip_ = new ToolStrip(*commands_, *zoom_, *imageEnView1_, this, bigControlPanel_);
  connect(toolStrip_, &GradientPanel::Clicked, this, &TMainIBForm::SetKeyFocus);
  connect(toolStrip_, &ToolStrip::KeysReturned, this, &TMainIBForm::SetKeyFocus);
  zoomBox_ = toolStrip_->Zoom();
  // Refused zooms are reported only while the help dialog exists.
  connect(zoomBox_, &ZoomBox::ZoomRefused, this, [this](const QString &message) {
    if (helpDlg_)
      helpDlg_->ShowError(message);
  });
  edtKeyGrab_ = toolStrip_->KeyGrab();
  connect(edtKeyGrab_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { mainPopupMenu_->popup(edtKeyGrab_->mapToGlobal(pos)); });
  bigControlPanel_->SetStrip(toolStrip_);
}

QLineEdit *TMainIBForm::EdtKeyGrab() const { return edtKeyGrab_; }
QWidget *TMainIBForm::BigControlPanel() const { return bigControlPanel_; }
QWidget *TMainIBForm::SmallControlPanel() const { return toolStrip_; }
QFrame *TMainIBForm::CursorToolBar() const { return ui->CursorToolBar; }

// Keys are collected by edtKeyGrab_, so focus goes back to it after clicks on the panels; a hidden
// window is left alone.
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
    // The pages and their bar show only when wanted and at least one view is docked; the bar's
    // enabled state comes from SplitterEnabled, which also needs a positive height.
    const bool any = ui->ThumbPageControl->count() > 0;
    ui->ThumbPageControl->setVisible(shown && any);
    ui->FilmstripSplitter->setVisible(shown && any);
    ui->FilmstripSplitter->setEnabled(filmstrip_->SplitterEnabled());
    // Brings the current folder view's tab forward without emitting ViewActivated.
    if (shown && currentFolderView_)
      folderTabs_->Select(currentFolderView_);
    break;
  }
  case VisibleControl::ToolBar:
    bigControlPanel_->setFixedHeight(shown ? kToolBarHeight : 0);
    toolStrip_->setFixedHeight(shown ? kStripHeight : 0);
    // The strip is placed again after the heights change.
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
  // Set returns whether the menu item should be ticked; only then does its check mark follow.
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
  // The popup offers the items that bring back the main menu and the cursor bar only while those
  // are hidden, and the separator while either is.
  Item(QStringLiteral("ViewMainMenu1"))->setVisible(menuHidden);
  Item(QStringLiteral("ViewCursorToolBar1"))->setVisible(cursorHidden);
  Item(QStringLiteral("ViewSeparator1"))->setVisible(menuHidden || cursorHidden);
  // The floating views item appears only in full screen.
  controlActions_[static_cast<int>(VisibleControl::FloatingViews)]->setVisible(fullScreen_);
}

void TMainIBForm::UpdateViewBorder() {
  const bool border = controls_.ImageViewHasBorder();
  imageEnView1_->setFrameStyle(border ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
  imageEnView1_->setLineWidth(1);
}

bool TMainIBForm::SelectionOpensImages() const {
  // isVisibleTo asks whether the pages would show if the window did, so the answer does not depend
  // on the window being on screen.
  return !ui->ThumbPageControl->isVisibleTo(const_cast<TMainIBForm *>(this)) ||
         controls_.Flag(VisibleControl::Filmstrip);
}

bool TMainIBForm::IsSlideShowActive() const { return slideShow_ && slideShow_->IsActive(); }

void TMainIBForm::ShowLongHint(const QString &text) { statusBar()->showMessage(text); }

QPoint TMainIBForm::NextFloatingPosition(QSize windowSize) {
  QSize desktop(1024, 768);
  // Falls back to 1024×768 when there is no screen.
  if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    desktop = screen->availableGeometry().size();
  return ::NextFloatingPosition(floatingPosition_, desktop, windowSize);
}

void TMainIBForm::RecomputeFilmstripHeight(FolderView *leaving) {
  filmstrip_->Recompute(leaving, !openFolderViews_.isEmpty());
}

CommandContext TMainIBForm::CurrentCommandContext() const {
  const ImageDocument &document = session_->Document();
  CommandContext context;
  context.slideShowActive = slideShow_->IsActive();
  context.slideShowRunning = slideShow_->IsRunning();
  context.animating = session_->IsAnimating();
  context.hasImage = document.HasImage();
  // imageFromFile needs an image, a nonempty path and a regular file at that path.
  context.imageFromFile =
      context.hasImage && !session_->CurrentPath().isEmpty() && QFileInfo(session_->CurrentPath()).isFile();
  context.modified = document.Modified();
  context.webFolder = currentFolderView_ && currentFolderView_->IsWebFolder();
  context.hasFolderView = currentFolderView_ != nullptr;
  context.folderImageCount = currentFolderView_ ? currentFolderView_->ImageCount() : 0;
  context.openFolderViews = int(openFolderViews_.size());
  context.canPreviousPage = session_->CanShowPreviousPage();
  context.canNextPage = session_->CanShowNextPage();
  context.clipboardHasImage = toolCommands_ && toolCommands_->ClipboardHasImage();
  context.iptcFile = toolCommands_ && toolCommands_->IptcApplies();
  if (editing_)
    editing_->FillContext(context);
  // Set after FillContext, so the view's selection is the value kept.
  context.hasSelection = imageEnView1_->HasSelection();
  return context;
}

void TMainIBForm::UpdateControlStates() {
  // Does nothing until the slide show actions exist.
  if (!startSlideShowAction_)
    return;
  const bool active = slideShow_->IsActive();
  if (controls_.SlideShowActive() != active) {
    controls_.SetSlideShowActive(active);
    // A show that starts or ends in full screen changes what is shown.
    if (fullScreen_)
      ApplyControlSet(VisibleControls::FullScreenOrder());
  }
  // Updated before the context is read, so animating is current.
  session_->UpdateAnimation();
  const CommandContext context = CurrentCommandContext();
  commands_->Apply(context);
  if (editing_)
    editing_->StatesApplied(context);

  // The cursor tools are locked while animating or while a show runs, and the normal cursor tool
  // is forced back.
  ui->CursorToolBar->setEnabled(!context.animating && !context.slideShowRunning);
  if (context.animating || context.slideShowRunning)
    ForceNormalCursorTool();
  // Holding the arrows repeats only while nothing would be lost.
  toolStrip_->Button(QStringLiteral("SBtnPrevious"))->setAutoRepeat(!context.modified);
  toolStrip_->Button(QStringLiteral("SBtnNext"))->setAutoRepeat(!context.modified);
  startSlideShowAction_->setText(slideShow_->StartItemCaption());
  // Once a show has been active, the pause item keeps true in its data and takes its caption from
  // the slide show from then on; before that its caption is left alone.
  if (active)
    pauseSlideShowAction_->setData(true);
  if (pauseSlideShowAction_->data().toBool())
    pauseSlideShowAction_->setText(slideShow_->PauseItemCaption());
  pauseSlideShowAction_->setChecked(slideShow_->PauseItemChecked());
  const QIcon glyph = ThemedIcon(slideShow_->ShowsStopGlyph() ? QStringLiteral("media-playback-stop")
                                                              : QStringLiteral("view-presentation"));
  toolStrip_->Button(QStringLiteral("SBtnSlideShow"))->setIcon(glyph);
  startSlideShowAction_->setIcon(glyph);
  ApplyHint(this, slideShow_->Hint());
  ui->ThumbPageControl->setEnabled(!context.slideShowRunning);
}

void TMainIBForm::SetFullScreen(bool on, bool ask) {
  if (on) {
    // The prompt appears only when asked for, with no show active, when the setting allows it and
    // the dialog exists; any answer but the first cancels, leaving the window as it was except for
    // the border.
    if (ask && !slideShow_->IsActive() &&
        TNotificationDlg::ShouldShowPrompt(TNotificationDlg::SettingName(TNotificationDlg::FullScreen)) &&
        notificationDlg_ && notificationDlg_->PromptFullScreen() != TNotificationDlg::FirstAnswer) {
      UpdateViewBorder();
      return;
    }
    // The state is saved only on entering, so a second call does not save full screen as the state
    // to return to.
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
    // Restores the saved state with the full screen bit cleared.
    setWindowState(stateBeforeFullScreen_ & ~Qt::WindowFullScreen);
    // Leaving applies these six controls in this order.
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
  // The updater starts only when CheckSaveBeforeLeaving allows going on.
  if (CheckSaveBeforeLeaving() == LeaveDecision::GoOn)
    StartUpdater();
}

void TMainIBForm::HelpContents1Click() { ShowHelpContents(); }

void TMainIBForm::FileProperties1Click() {
  const QString path = session_->CurrentPath();
  // Nothing opens while a show runs or when the path is not an existing file.
  if (!slideShow_->IsRunning() && QFileInfo(path).isFile())
    ShowFileProperties(path, this);
}
