/*
 * Runs the main window: one picture view with its zoom, slide show and magnifier, plus any number
 * of folder views, docked as tabs or floating, one of them current. FormCreate reads the settings
 * first because the view parts are configured from them, then arms a one-shot timer whose tick
 * reopens remembered folders and the start arguments. Pictures arrive through ImageSession, whose
 * signals refresh the caption, status and controls. Keys and wheel turns anywhere in the window
 * pass eventFilter first. Closing sets closing_ before the folder views go, then saves the
 * placement and settings.
 */
#include "app/MainUnit.h"

#include "app/BatchWiring.h"
#include "app/MainKeyMap.h"
#include "app/MainStatusBar.h"
#include "app/OptionsMenu.h"
#include "app/SaveCommands.h"
#include "app/StartupArguments.h"
#include "app/ToolBarPanel.h"
#include "app/ToolCommands.h"
#include "app/WebFolders.h"
#include "resources/Resources.h"
#include "ui_MainUnit.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "dialogs/AboutDlgUnit.h"
#include "dialogs/HelpDlgUnit.h"
#include "dialogs/NotificationDlgUnit.h"
#include "folders/FolderViewUnit.h"
#include "folders/OpenFolderDlgUnit.h"
#include "imaging/ImageEnView.h"
#include "imaging/Resampler.h"
#include "platform/BusyCursor.h"
#include "platform/DialogRunner.h"
#include "platform/RegistryStore.h"
#include "platform/WidgetUtils.h"
#include "platform/WindowPlacement.h"
#include "viewer/CursorPanel.h"
#include "viewer/Magnifier.h"
#include "viewer/PictureDisplay.h"
#include "viewer/TransitionPlayer.h"
#include "viewer/ViewerTexts.h"
#include "viewer/ZoomBox.h"
#include "viewer/ZoomControl.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// One name is shared by RestoreWindowPlacement in FormCreate and SaveWindowPlacement in FormClose,
// so the window comes back where it was left.
const QString kMainFormPlacement = QStringLiteral("MainForm");

} // namespace

// The zoom rules' view of the image view widget.
class ViewZoomAdapter : public ZoomableView {
public:
  // Forwards ZoomControl's requests to the view. The view is held by reference, so it must outlive
  // the adapter.
  explicit ViewZoomAdapter(ImageEnView &view) : view_(view) {}
  double Zoom() const override { return view_.Zoom(); }
  bool SetZoom(double percent) override { return view_.SetZoom(percent); }
  bool AutoShrink() const override { return view_.AutoShrink(); }
  void SetAutoShrink(bool on) override { view_.SetAutoShrink(on); }
  void Fit() override { view_.Fit(); }
  void FitToWidth() override { view_.FitToWidth(); }
  void FitToHeight() override { view_.FitToHeight(); }
  // True only when the whole image rectangle lies inside the viewport: a 100x100 image at (10,10)
  // in an 800x600 viewport fits, while one 900 pixels wide does not.
  bool ImageFitsInView() const override {
    const QRect image = view_.ImageRect();
    return view_.viewport()->rect().contains(image);
  }

private:
  ImageEnView &view_;
};

// FormCreate runs after setupUi because it uses the generated widgets, such as ThumbPageControl
// and ContentArea.
TMainIBForm::TMainIBForm(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainIBForm>()), arguments_(arguments) {
  InitResources();
  ui->setupUi(this);
  FormCreate();
}

TMainIBForm::~TMainIBForm() {
  // The folder views call back into the window while they close.
  closing_ = true;
  // This run's temporary folder goes with the window; nobody else's.
  DeleteTempFolder();
}

// Order matters here. The settings are read before BuildImageView configures the view from them.
// BuildImageView creates optionsMenu_ before its colour is set. The control set is applied only
// after the layout and menus are built.
void TMainIBForm::FormCreate() {
  // The instance marker: a second start recognises this installation by it.
  ibDdeHelper_ = new QLineEdit(this);
  ibDdeHelper_->setObjectName(QStringLiteral("IBDDEHelper"));
  ibDdeHelper_->setGeometry(-200, -200, 100, 20);
  // The helper never takes the focus and stays hidden, so it has no part in the window's keys.
  ibDdeHelper_->setFocusPolicy(Qt::NoFocus);
  ibDdeHelper_->setText(GetAppExeName());
  ibDdeHelper_->hide();

  helpDlg_ = new THelpDlg(this);

  settings_ = MainSettings::Read();
  // The maximum comes from the settings before the list is loaded, and OpenFolderView applies it
  // again each time a folder opens.
  recentFolders_.SetMaxItems(settings_.FileMruMaxItems);
  recentFolders_.Load();
  commands_ = new Commands(this);
  // The lambda reads openFolderViews_ when it is called, so the tabs see the list as it is at that
  // moment, not as it was at construction.
  folderTabs_ = new FolderTabs(
      *ui->ThumbPageControl, [this] { return openFolderViews_; }, this);
  BuildImageView();
  BindCommands();
  BuildLayout();
  optionsMenu_->SetBackgroundColor(settings_.BackGroundColor);
  BuildMenus();
  // The normal set; floating views are always shown at start.
  ApplyControlSet(VisibleControls::NormalOrder());

  connect(folderTabs_, &FolderTabs::ViewActivated, this, &TMainIBForm::ActivateFolderView);
  connect(folderTabs_, &FolderTabs::ContextMenuRequested, this, [this](QPoint globalPos) {
    if (currentFolderView_)
      tabPopupMenu_->popup(globalPos);
  });
  InstallFileOperations();
  // The dialog is fetched through a lambda at each use, because openWebDialog_ may still be null
  // at this point.
  webFolders_ = new WebFolders(
      *this, settings_, [this] { return openWebDialog_; }, this);
  // OpenWebAddress goes through this factory, and it reports web folders as unavailable when the
  // factory is empty.
  webFolderFactory_ = [this](const QString &address, const TWWWSettings &profile, QWidget *parent) {
    return webFolders_->OpenWebFolder(address, profile, parent);
  };

  // The window is centred on the primary screen first, so it has a sensible place if
  // RestoreWindowPlacement leaves its position alone.
  if (QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  RestoreWindowPlacement(*this, kMainFormPlacement);

  // A 1 ms timer defers the start-up work to the event loop, after the constructor has returned.
  // StartUpTimerTimer stops the timer on its first tick, so the work runs once.
  startUpTimer_ = new QTimer(this);
  startUpTimer_->setObjectName(QStringLiteral("StartUpTimer"));
  startUpTimer_->setInterval(1);
  connect(startUpTimer_, &QTimer::timeout, this, &TMainIBForm::StartUpTimerTimer);
  startUpTimer_->start();
  UpdateCaptionAndStatus();
  UpdateControlStates();
}

// Creates each dialog only if it does not exist yet, so calling this again is harmless. Until it
// runs, the slide-show confirmation lets a show start and the auto-fit prompt answers no.
void TMainIBForm::CreateDialogs() {
  if (!notificationDlg_)
    notificationDlg_ = new TNotificationDlg(this);
  if (!aboutDlg_)
    aboutDlg_ = new TAboutDlg(this);
  toolCommands_->CreateDialogs();
  batchWizards_->CreateDialogs();
}

// Builds the image view and everything that watches it. The callbacks handed to zoom_, session_,
// slideShow_ and magnifier_ read members at call time, so they still work with dialogs created
// later.
void TMainIBForm::BuildImageView() {
  imageEnView1_ = new ImageEnView(ui->ContentArea);
  imageEnView1_->setObjectName(QStringLiteral("ImageEnView1"));
  imageEnView1_->SetBackgroundStyle(settings_.BackGroundStyle);
  imageEnView1_->SetShowAlpha(settings_.AlphaChannel);
  // A stored number that is not a resample filter falls back to FastLinear instead of being cast.
  imageEnView1_->SetZoomFilter(IsResampleFilter(settings_.ZoomFilter) ? ResampleFilter(settings_.ZoomFilter)
                                                                      : ResampleFilter::FastLinear);
  zoomAdapter_ = std::make_unique<ViewZoomAdapter>(*imageEnView1_);
  zoom_ = std::make_unique<ZoomControl>(*zoomAdapter_);
  zoom_->shouldPrompt = [] {
    return TNotificationDlg::ShouldShowPrompt(TNotificationDlg::SettingName(TNotificationDlg::AutoFit));
  };
  zoom_->askDisableAutoFit = [this] {
    return notificationDlg_ && notificationDlg_->PromptAutoFit() == TNotificationDlg::FirstAnswer;
  };

  session_ = new ImageSession(this);
  session_->SetAnimationEnabled(settings_.AnimateGif);
  session_->checkSaveBeforeLeaving = [this] { return CheckSaveBeforeLeaving(); };
  session_->slideShowRunning = [this] { return slideShow_ && slideShow_->IsRunning(); };
  // Load progress is always reported in percent, so the maximum is fixed at 100.
  connect(session_, &ImageSession::Progress, this, [this](int percent) { SetMainProgress(100, percent); });
  connect(session_, &ImageSession::PictureShown, this,
          [this](bool replaced) { display_->ShowNewPicture(replaced); });
  connect(session_, &ImageSession::FrameChanged, this, [this] { display_->ShowDocumentImage(); });
  connect(session_, &ImageSession::LoadFailed, this, &TMainIBForm::ReportLoadFailure);
  // Ignored while closing_ is set, so views being removed during close do not redraw the captions
  // and controls of a window that is going away.
  connect(session_, &ImageSession::Changed, this, [this] {
    if (closing_)
      return;
    UpdateCaptionAndStatus();
    UpdateControlStates();
  });
  display_ = new PictureDisplay(*imageEnView1_, *session_, settings_, this);
  optionsMenu_ = new OptionsMenu(*imageEnView1_, *display_, settings_, this);
  connect(display_, &PictureDisplay::PictureChanged, this, [this] {
    if (magnifier_)
      magnifier_->Refresh();
  });
  // The viewport filter brings the picture's mouse moves, context menus and button releases to
  // eventFilter.
  imageEnView1_->viewport()->installEventFilter(this);
  // Key preview: the window sees its keys before its controls do.
  qApp->installEventFilter(this);
  setFocusPolicy(Qt::StrongFocus);

  status_ = new MainStatusBar(*statusBar());
  // The pointer panel follows the mouse over the image and empties when the mouse leaves it.
  connect(imageEnView1_, &ImageEnView::MouseMovedOverImage, status_, &MainStatusBar::ShowPointer);
  connect(imageEnView1_, &ImageEnView::MouseLeftImage, status_, &MainStatusBar::ClearPointer);

  slideShow_ = std::make_unique<SlideShow>(*this);
  slideShow_->SetInterval(settings_.SlideShowInterval);
  slideShow_->SetStartAtBeginning(settings_.StartAtBeginning);
  slideShow_->SetStopAtStart(settings_.StopAtStart);
  slideShow_->SetPlayInReverse(settings_.PlayInReverse);
  slideShow_->shouldPrompt = [] {
    return TNotificationDlg::ShouldShowPrompt(TNotificationDlg::SettingName(TNotificationDlg::SlideShow));
  };
  slideShow_->confirmStart = [this] {
    return !notificationDlg_ || notificationDlg_->PromptSlideShow() == TNotificationDlg::FirstAnswer;
  };
  slideShow_->checkSaveBeforeLeaving = [this] { return CheckSaveBeforeLeaving(); };
  connect(slideShow_.get(), &SlideShow::StateChanged, this, &TMainIBForm::UpdateControlStates);

  magnifier_ = new Magnifier(*imageEnView1_, this);
  magnifier_->SetSize(QSize(settings_.MagnifyViewWidth, settings_.MagnifyViewHeight));
  magnifier_->SetLevel(settings_.MagnifyViewLevel);
  magnifier_->SetFramed(settings_.MagnifyViewFrame);
  magnifier_->SetHideCursor(settings_.MagnifyHideCursor);
  magnifier_->slideShowRunning = [this] { return slideShow_->IsRunning(); };

  // The view starts in its empty state until LoadImageIntoView turns that off.
  display_->ShowEmptyState(true);
}

// Ignored while a slide show runs. The dialog is built once, under a busy cursor, from the recent
// folders; removing an entry there also removes it from the saved list and from the menu.
void TMainIBForm::OpenFolder1Click() {
  if (slideShow_->IsRunning())
    return;
  if (!openFolderDlg_) {
    BusyCursor busy;
    openFolderDlg_ = new TOpenFolderForm(recentFolders_.Entries(), this);
    connect(openFolderDlg_, &TOpenFolderForm::RecentFolderRemoved, this, [this](const QString &location) {
      recentFolders_.Remove(location);
      recentFolders_.Save();
      RebuildRecentMenu();
    });
  }
  // An accepted dialog opens its path with the save check on, because nothing above has asked yet.
  if (DialogRunner::RunModal(*openFolderDlg_) == QDialog::Accepted)
    OpenLocation(openFolderDlg_->SelectedOpenPath(), false, true);
}

// Describes what has the focus and what state the window is in, then lets ResolveMainKey turn the
// key into commands. It returns whether any command acted, and eventFilter uses that to swallow
// the key.
bool TMainIBForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  QWidget *focus = QApplication::focusWidget();
  MainKeyContext context;
  context.zoomControlFocused = zoomBox_->Contains(focus);
  context.hasFolderView = currentFolderView_ != nullptr;
  context.folderListFocused = currentFolderView_ && focus && currentFolderView_->Widget() &&
                              currentFolderView_->Widget()->isAncestorOf(focus);
  context.slideShowRunning = slideShow_->IsRunning();
  context.slideShowActive = slideShow_->IsActive();
  context.folderTabs = ui->ThumbPageControl->count();
  bool acted = false;
  // A key of a command that is not built yet is left to the control that
  // has the focus.
  for (const MainCommand command : ResolveMainKey(key, modifiers, context))
    acted = commands_->Trigger(command) || acted;
  // The zoom box is refreshed after any command that acted, since a command may have changed the
  // zoom.
  if (acted)
    zoomBox_->ShowZoom();
  return acted;
}

// Does nothing until the menu exists. Each item's lambda holds its own copy of the location, so it
// opens that folder whatever later happens to recentFolders_.
void TMainIBForm::RebuildRecentMenu() {
  if (!openRecentMenu_)
    return;
  openRecentMenu_->clear();
  for (const QString &location : recentFolders_.Entries()) {
    // The location exactly: an "&" in a folder name is no accelerator.
    QAction *item =
        openRecentMenu_->addAction(QString(location).replace(QLatin1Char('&'), QLatin1String("&&")));
    connect(item, &QAction::triggered, this, [this, location] { OpenRecentFolder(location); });
  }
  // An empty list still shows one disabled item, so the submenu is never blank.
  if (recentFolders_.Entries().isEmpty())
    openRecentMenu_->addAction(tr("[Empty]"))->setEnabled(false);
}

// Refused while a slide show is active. After telling the user, a location that is no longer valid
// is taken out of the saved list, the open-folder dialog and the menu. A valid one is opened after
// the save check; a web address opens with no cookie text.
void TMainIBForm::OpenRecentFolder(const QString &location) {
  if (slideShow_->IsActive())
    return;
  if (!TOpenFolderForm::IsValidFolderLocation(location)) {
    ShowMessageDlg(tr("Please choose a valid Folder"), MsgDlgType::Error, QMessageBox::Ok);
    recentFolders_.Remove(location);
    recentFolders_.Save();
    if (openFolderDlg_)
      openFolderDlg_->RemoveRecentFolder(location);
    RebuildRecentMenu();
    return;
  }
  if (CheckSaveBeforeLeaving() == LeaveDecision::Abandon)
    return;
  BusyCursor busy;
  // OpenLocation is called with checkSave false because the check was already made above.
  if (IsURL(location))
    OpenWebFromBrowser(location, QString());
  else
    OpenLocation(JoinPath(location, QString()), false, false);
}

void TMainIBForm::CmbZoomPercentApply() { zoomBox_->Apply(); }

void TMainIBForm::SBtnZoomWindowClick() {
  zoomBox_->TogglePanel(findChild<QToolButton *>(QStringLiteral("SBtnZoomWindow")));
}

void TMainIBForm::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  // zoomBox_ is tested because a resize event may arrive before the zoom box is built.
  if (zoomBox_)
    zoomBox_->KeepPanelPlaced();
}

// True only when the path's folder is the current view's folder and that view lists the file name;
// false when there is no current view.
bool TMainIBForm::FolderListsImage(const QString &path) const {
  if (!currentFolderView_)
    return false;
  const QFileInfo info(path);
  return SamePath(info.absolutePath(), currentFolderView_->FolderPath()) &&
         currentFolderView_->IndexOfName(info.fileName()) >= 0;
}

// The picture moves on only when the user did not abandon leaving an edited one.
void TMainIBForm::NextImage() {
  if (currentFolderView_ && CheckSaveBeforeLeaving() == LeaveDecision::GoOn)
    currentFolderView_->SelectNext();
}

void TMainIBForm::PreviousImage() {
  if (currentFolderView_ && CheckSaveBeforeLeaving() == LeaveDecision::GoOn)
    currentFolderView_->SelectPrevious();
}

void TMainIBForm::SelectFirst() {
  if (currentFolderView_)
    currentFolderView_->SelectFirst();
}

void TMainIBForm::SelectLast() {
  if (currentFolderView_)
    currentFolderView_->SelectLast();
}

// The early return keeps override cursors balanced: each hide pushes one blank cursor and the
// matching show pops exactly that one, so repeated calls with the same value change nothing.
void TMainIBForm::SetPointerHidden(bool hidden) {
  if (hidden == pointerHidden_)
    return;
  pointerHidden_ = hidden;
  if (hidden)
    QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  else
    QApplication::restoreOverrideCursor();
}

// Only floating views that have a widget are touched; docked ones are left as they are.
void TMainIBForm::SetFloatingFolderViewsEnabled(bool enabled) {
  for (FolderView *view : openFolderViews_) {
    if (view->IsFloating() && view->Widget())
      view->Widget()->setEnabled(enabled);
  }
}

bool TMainIBForm::IsTransitionPlaying() const { return display_ && display_->Transitions().IsRunning(); }

// The toggle takes effect at once in the session, and it is saved with the other settings when the
// window closes.
void TMainIBForm::AnimateGif1Click() {
  settings_.AnimateGif = !settings_.AnimateGif;
  session_->SetAnimationEnabled(settings_.AnimateGif);
}

// The wheel never zooms: not over the picture, nor over the zoom box or its
// slider, which would otherwise take it. It scrolls the current view's
// filmstrip, from anywhere in the window while the filmstrip has the keys,
// and over the filmstrip itself.
bool TMainIBForm::MainWindowWheel(QWidget *target, QWheelEvent *event) {
  FolderView *view = currentFolderView_;
  // Over the filmstrip, the event goes on to the filmstrip, which scrolls itself.
  if (view && view->FilmstripContains(target))
    return false;
  if (view && view->FilmstripHasFocus()) {
    const QPoint delta = event->angleDelta();
    // A vertical turn is used when there is one, otherwise the horizontal one: an angle delta of
    // (120, 0) scrolls by 120, and (0, -120) by -120.
    view->FilmstripWheel(delta.y() != 0 ? delta.y() : delta.x());
  }
  // The event is accepted and consumed even when there is no filmstrip to scroll, which is what
  // keeps the picture and the zoom controls from zooming.
  event->accept();
  return true;
}

// Filters both the application's events and the viewport's. Only widgets of this window are
// handled, and none while closing_ is set.
bool TMainIBForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget *>(watched)->window() == this && !closing_) {
    const auto *key = static_cast<QKeyEvent *>(event);
    // Keys with Ctrl, Alt or Meta, the function keys and Escape count as commands and are offered
    // to FormKeyDown even inside a text field. Other keys are offered only when the focused widget
    // does not keep its input. A key that no command takes goes on to its widget.
    const bool commandKey = (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
                            (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35) ||
                            key->key() == Qt::Key_Escape;
    if ((commandKey || !KeepsItsInput(QApplication::focusWidget())) &&
        FormKeyDown(key->key(), key->modifiers()))
      return true;
  }
  if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
      static_cast<QWidget *>(watched)->window() == this && !closing_) {
    QWidget *target = static_cast<QWidget *>(watched);
    QWidget *focus = QApplication::focusWidget();
    // A text field, spin box, slider or list that has the focus keeps the wheel when it is turned
    // over that widget or inside it.
    if (KeepsItsInput(focus) && (focus == target || focus->isAncestorOf(target)))
      return QMainWindow::eventFilter(watched, event);
    return MainWindowWheel(target, static_cast<QWheelEvent *>(event));
  }
  // Hints are off in full screen.
  if (event->type() == QEvent::ToolTip && fullScreen_ && watched->isWidgetType() &&
      static_cast<QWidget *>(watched)->window() == this)
    return true;
  if (imageEnView1_ && watched == imageEnView1_->viewport()) {
    // A real move brings back the pointer a slide show hid.
    if (event->type() == QEvent::MouseMove && slideShow_->IsActive())
      slideShow_->PointerMoved(static_cast<QMouseEvent *>(event)->position().toPoint());
    // The window's menu replaces the default one, and the event is consumed in both branches.
    if (event->type() == QEvent::ContextMenu && mainPopupMenu_) {
      // The zoom tool's right click zooms out instead.
      if (CursorTool() == ToolZoom && controls_.Applied(VisibleControl::CursorBar))
        return true;
      mainPopupMenu_->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && !closing_) {
      // A click on the empty view opens a folder.
      if (!session_->Document().HasImage() && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Queued instead of called directly, so the dialog opens after this release has been
        // handled; the release itself is consumed.
        QTimer::singleShot(0, this, &TMainIBForm::OpenFolder1Click);
        return true;
      }
      SetKeyFocus();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Decides whether a widget's keys and wheel stay with it instead of going to the window's rules.
// Null, the key grab field, the zoom box, the tab control and anything inside a folder view answer
// false. An editable combo box answers true, and a fixed one false.
bool TMainIBForm::KeepsItsInput(QWidget *widget) const {
  // The window's own controls take part in its keys and its wheel rules;
  // a text field, spin box, slider or list of any other part keeps what
  // the user types and turns.
  if (!widget || widget == edtKeyGrab_ || zoomBox_->Contains(widget) ||
      ui->ThumbPageControl->isAncestorOf(widget))
    return false;
  for (FolderView *view : openFolderViews_) {
    if (QWidget *own = view->Widget(); own && (own == widget || own->isAncestorOf(widget)))
      return false;
  }
  if (const auto *combo = qobject_cast<QComboBox *>(widget))
    return combo->isEditable();
  return qobject_cast<QLineEdit *>(widget) || qobject_cast<QTextEdit *>(widget) ||
         qobject_cast<QPlainTextEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget) ||
         qobject_cast<QAbstractSlider *>(widget) || qobject_cast<QAbstractItemView *>(widget);
}

void TMainIBForm::showEvent(QShowEvent *event) {
  // A window that would come up minimised is shown normally instead.
  if (windowState() & Qt::WindowMinimized)
    setWindowState(windowState() & ~Qt::WindowMinimized);
  QMainWindow::showEvent(event);
  // The focus goes to the key grab field once the window is shown; KeepsItsInput excludes that
  // field, so the first keys reach the window's handling.
  if (edtKeyGrab_)
    edtKeyGrab_->setFocus(Qt::OtherFocusReason);
}

void TMainIBForm::ShowStatus(const QString &text) { statusBar()->showMessage(text); }

// A minimised state is cleared before the window is shown, raised and activated, so a request from
// outside brings it up.
void TMainIBForm::BringToFront() {
  if (isMinimized())
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void TMainIBForm::StopSlideShow() {
  if (slideShow_ && slideShow_->IsActive())
    slideShow_->StopSlideShow();
}

LeaveDecision TMainIBForm::CheckSaveBeforeLeaving() {
  // Before saveCommands_ exists there is nothing to save, so leaving may go on.
  return saveCommands_ ? saveCommands_->CheckSaveBeforeLeaving() : LeaveDecision::GoOn;
}

void TMainIBForm::SaveImageAs() {
  if (saveCommands_)
    saveCommands_->SaveImageAs(false);
}

void TMainIBForm::Zeph_MainExecuteMacro(const QStringList &lines) {
  const MacroRequest request = ParseMacro(lines);
  // Exit closes without bringing the window forward. An unsupported path brings it forward first,
  // so the help dialog shows over it. Every other action ends with BringToFront.
  switch (request.action) {
  case MacroRequest::Action::Exit:
    close();
    return;
  case MacroRequest::Action::OpenWeb:
    OpenWebFromBrowser(request.address, request.cookieText);
    break;
  case MacroRequest::Action::Unsupported:
    BringToFront();
    ReportUnsupportedArgument(request.path);
    return;
  case MacroRequest::Action::OpenLocation:
    OpenLocation(request.path, false, true);
    break;
  case MacroRequest::Action::Nothing:
    break;
  }
  BringToFront();
}

void TMainIBForm::ReportUnsupportedArgument(const QString &argument) {
  // The program itself and a locked file are no pictures the user meant.
  const QString extension = ImageExtensionOf(argument);
  // Nothing is shown when there is no help dialog.
  if (!helpDlg_ || extension == QLatin1String(".exe") || extension == QLatin1String(".locked"))
    return;
  helpDlg_->ShowUnsupportedFormat(argument);
  helpDlg_->Execute();
}

void TMainIBForm::WMCopyData(const QString &text) {
  BringToFront();
  // The sender's buffer is a C string: whatever follows its end is not text.
  const qsizetype end = text.indexOf(QChar(0));
  // The text is cut at the first NUL, so "address\0junk" is parsed as "address"; text with no NUL
  // is parsed whole. A message that is not a browser hand-off still brings the window forward.
  if (const auto handOff = ParseBrowserHandOff(end < 0 ? text : text.left(end)))
    OpenWebFromBrowser(handOff->Address, handOff->CookieText);
}

// Opens a file or folder path. The slide show stops first, the save check runs only when asked
// for, and a path that does not exist is dropped without a message.
void TMainIBForm::OpenLocation(const QString &path, bool refreshIfOpen, bool checkSave) {
  StopSlideShow();
  if (checkSave && CheckSaveBeforeLeaving() == LeaveDecision::Abandon)
    return;
  const QFileInfo info(path);
  if (!info.exists())
    return;
  // A folder named without a trailing separator is still the folder itself,
  // not a file of that name in its parent.
  QString folder;
  QString fileName;
  if (info.isDir()) {
    folder = path;
  } else {
    folder = info.absolutePath();
    fileName = info.fileName();
  }
  // A folder that is already open is reused: it is resynced if asked, the file is selected in it,
  // and the view is brought forward. Only when no view shows the folder is a new one opened.
  for (FolderView *view : openFolderViews_) {
    if (!SamePath(view->Location(), folder))
      continue;
    if (refreshIfOpen)
      view->Resync(FolderView::Added | FolderView::Removed | FolderView::Updated);
    if (!fileName.isEmpty())
      view->SelectAndShow(fileName);
    BringViewForward(view);
    return;
  }
  // The path goes on as it was given, file or folder.
  OpenFolderView(path);
}

// A floating view is raised and focused as a window of its own; a docked one is selected as a tab
// and the window takes the keys.
void TMainIBForm::BringViewForward(FolderView *view) {
  currentFolderView_ = view;
  if (QWidget *widget = view->Widget()) {
    if (view->IsFloating()) {
      widget->raise();
      widget->setFocus();
    } else {
      folderTabs_->Select(view);
      view->ApplyDockState(true);
      SetKeyFocus();
    }
  }
}

FolderView *TMainIBForm::MakeFolderView(const QString &location) {
  // With folderViewFactory_ set, the factory's view is docked when there is one and returned as it
  // is, possibly null. Otherwise a TFolderViewForm is made that deletes itself on close.
  if (folderViewFactory_) {
    FolderView *view = folderViewFactory_(location, this);
    if (view)
      DockAsLastTab(view);
    return view;
  }
  auto *view = new TFolderViewForm(*this, this);
  view->setAttribute(Qt::WA_DeleteOnClose);
  // Docked and shown before it reads the folder, so that the first files of
  // a large folder appear while the rest is read.
  DockAsLastTab(view);
  folderTabs_->SelectLast();
  view->OpenFolder(location);
  return view;
}

QTabWidget *TMainIBForm::ThumbPageControl() const { return ui->ThumbPageControl; }

// Views without a widget are not docked. Applying the filmstrip control again with its current
// state brings the new tab's filmstrip in line with the others.
void TMainIBForm::DockAsLastTab(FolderView *view) {
  if (!view->Widget())
    return;
  folderTabs_->AddLast(view);
  ApplyControl(VisibleControl::Filmstrip, controls_.Applied(VisibleControl::Filmstrip));
  view->Widget()->show();
}

// Appends the view and makes it current. The recent list records the view's own location, and only
// while its maximum is above 0.
FolderView *TMainIBForm::OpenFolderView(const QString &location) {
  // Only what can be opened: a web address, a folder or a file.
  if (!IsURL(location) && !QFileInfo::exists(location))
    return nullptr;
  FolderView *view = MakeFolderView(location);
  if (!view)
    return nullptr;
  openFolderViews_.append(view);
  currentFolderView_ = view;
  RecomputeFilmstripHeight(nullptr);
  view->ApplyDockState(true);
  folderTabs_->SelectLast();
  // The maximum is applied again here, so a changed setting takes effect with the next folder
  // opened.
  recentFolders_.SetMaxItems(settings_.FileMruMaxItems);
  if (settings_.FileMruMaxItems > 0) {
    recentFolders_.Add(view->Location());
    recentFolders_.Save();
    RebuildRecentMenu();
  }
  UpdateCaptionAndStatus();
  UpdateControlStates();
  return view;
}

// Works like OpenFolderView for a web address, except that with no web factory the status bar says
// so and nothing opens.
FolderView *TMainIBForm::OpenWebAddress(const QString &address, const TWWWSettings &profile) {
  if (!webFolderFactory_) {
    ShowStatus(tr("Cannot open %1: web folders are not available in this version.").arg(address));
    return nullptr;
  }
  FolderView *view = webFolderFactory_(address, webFolders_->PrepareProfile(address, profile), this);
  if (!view)
    return nullptr;
  DockAsLastTab(view);
  openFolderViews_.append(view);
  currentFolderView_ = view;
  RecomputeFilmstripHeight(nullptr);
  view->ApplyDockState(true);
  folderTabs_->SelectLast();
  if (settings_.FileMruMaxItems > 0) {
    recentFolders_.Add(view->Location());
    recentFolders_.Save();
    RebuildRecentMenu();
  }
  UpdateControlStates();
  return view;
}

void TMainIBForm::RemoveFolderView(FolderView *view) {
  // Removing a view that is not in the list does nothing.
  const qsizetype index = openFolderViews_.indexOf(view);
  if (index < 0)
    return;
  session_->ForgetSource(view);
  if (currentFolderView_ == view)
    currentFolderView_ = nullptr;
  // Read before folderTabs_ drops the tab, since afterwards the view has none.
  const bool wasDocked = folderTabs_->TabOfView(view) >= 0;
  folderTabs_->Remove(view);
  openFolderViews_.removeAt(index);
  if (!currentFolderView_ && !openFolderViews_.isEmpty())
    currentFolderView_ = openFolderViews_.value(qMin(index, openFolderViews_.size() - 1));
  if (currentFolderView_) {
    // Only when the removed view had no tab is the new current view's tab selected here.
    if (!wasDocked)
      folderTabs_->Select(currentFolderView_);
    currentFolderView_->ApplyDockState(true);
  } else if (!closing_) {
    CheckSaveBeforeLeaving(); // the view goes whatever the answer
    ClearImageView();
  }
  RecomputeFilmstripHeight(view);
  UpdateControlStates();
}

void TMainIBForm::ActivateFolderView(FolderView *view) {
  currentFolderView_ = view;
  view->ApplyDockState(true);
  UpdateControlStates();
  SetKeyFocus();
}

void TMainIBForm::SelectAdjacentFolderTab(int step) { folderTabs_->SelectAdjacent(step); }

// Only a docked view with a widget is undocked, and it stays the current view.
void TMainIBForm::UndockFolderView(FolderView *view) {
  QWidget *widget = view ? view->Widget() : nullptr;
  if (!widget || view->IsFloating())
    return;
  folderTabs_->Remove(view);
  // The view places, sizes and shows its window itself (NextFloatingPosition,
  // AdvancedWindowsVisible).
  widget->setParent(this, Qt::Window);
  currentFolderView_ = view;
  RecomputeFilmstripHeight(nullptr);
  view->ApplyDockState(true);
  UpdateControlStates();
}

// Only a floating view is docked; it becomes the last tab and the window takes the keys.
void TMainIBForm::DockFolderView(FolderView *view) {
  if (!view || !view->IsFloating())
    return;
  DockAsLastTab(view);
  folderTabs_->Select(view);
  currentFolderView_ = view;
  RecomputeFilmstripHeight(nullptr);
  view->ApplyDockState(true);
  UpdateControlStates();
  SetKeyFocus();
}

void TMainIBForm::OpenAdvancedWindow1Click() {
  if (!currentFolderView_)
    return;
  // A floating current view is shown and raised again; a docked one is undocked.
  if (currentFolderView_->IsFloating()) {
    currentFolderView_->Widget()->show();
    currentFolderView_->Widget()->raise();
  } else {
    UndockFolderView(currentFolderView_);
  }
}

void TMainIBForm::CloseFolder1Click() {
  if (currentFolderView_)
    currentFolderView_->CloseWithoutPrompt();
}

void TMainIBForm::CloseAll1Click() {
  BusyCursor busy;
  // Works on a copy because openFolderViews_ may change while views close. All views are hidden
  // first, then closed from last to first.
  const QList<FolderView *> views = openFolderViews_;
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if (QWidget *widget = (*it)->Widget())
      widget->hide();
  }
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    (*it)->CloseWithoutPrompt();
  }
}

void TMainIBForm::LoadImageIntoView(FolderView *view, const QString &name) {
  // Does nothing while closing, or while remembered folders are being reopened at start, so that
  // only the last folder opened then loads a picture.
  if (!view || closing_ || restoringFolders_)
    return;
  currentFolderView_ = view;
  display_->ShowEmptyState(false);
  // An empty folder clears the picture instead of opening a name.
  if (view->ImageCount() == 0) {
    ClearImageView();
    return;
  }
  // The picture shown so far stays, with its caption, until this one is
  // read; PictureShown shows it.
  session_->Open(view, JoinPath(view->FolderPath(), name), name);
}

bool TMainIBForm::IsImageLoading() const { return session_->IsLoading(); }

void TMainIBForm::FinishImageLoad() { session_->FinishLoad(); }

void TMainIBForm::ReportLoadFailure(ImageSession::Source source, const QString &message) {
  // source is the view that asked for the load, passed through as an opaque pointer. It is acted
  // on only while that view is still open.
  auto *view = static_cast<FolderView *>(const_cast<void *>(source));
  display_->ShowDocumentImage();
  if (!helpDlg_ || !view || !openFolderViews_.contains(view))
    return;
  const QString name = session_->CurrentName();
  if (QFileInfo(view->FolderPath()).isDir()) {
    // A stray Space or Enter must not send a file to the trash.
    helpDlg_->SetButtons({tr("Delete"), tr("Ignore")}, 1);
    const int answer = helpDlg_->ShowErrorNotice(
        tr("File Error"), tr("The following error occured while attempting to open \"%1\":").arg(name),
        message);
    // Read before ClearImageView clears the session, whose current path this is.
    const bool fileExists = QFileInfo(session_->CurrentPath()).isFile();
    ClearImageView();
    // A file that is already gone has nothing left to delete: its item goes.
    if (answer == THelpDlg::FirstButton)
      view->RemoveItem(name, fileExists, true);
    return;
  }
  // The folder itself is gone, so the user is offered to close its view.
  helpDlg_->SetButtons({tr("Close Folder"), tr("Ignore")});
  if (helpDlg_->ShowError(tr("The Image Folder you have open has either been deleted, moved, or renamed.")) ==
      THelpDlg::FirstButton)
    view->CloseWithoutPrompt();
}

void TMainIBForm::GifAniTimerTimer() { session_->AnimationTick(); }

void TMainIBForm::SBtnPrevPageClick() { session_->ShowPreviousPage(); }

void TMainIBForm::SBtnNextPageClick() { session_->ShowNextPage(); }

// With a folder view, the picture is loaded again the normal way; without one, the session rereads
// its file and any error is shown.
void TMainIBForm::ReloadImage() {
  if (currentFolderView_) {
    LoadImageIntoView(currentFolderView_, session_->CurrentName());
    return;
  }
  BusyCursor busy;
  const QString error = session_->ReloadFile();
  display_->ShowDocumentImage();
  if (!error.isEmpty() && helpDlg_)
    helpDlg_->ShowErrorNotice(
        tr("File Error"),
        tr("The following error occured while attempting to open \"%1\":").arg(session_->CurrentName()),
        error);
}

// Stops a slide show, empties the session, then redraws the view, the caption and the controls.
void TMainIBForm::ClearImageView() {
  StopSlideShow();
  session_->Clear();
  display_->ShowDocumentImage();
  UpdateCaptionAndStatus();
  UpdateControlStates();
}

void TMainIBForm::SetCurrentImage(const QString &path, const QString &name) {
  session_->SetCurrentImage(path, name);
}

// Starts from the session's text input and adds what the current folder view knows about the
// picture, looked up by name. Without a folder view, those fields stay as the session gave them.
void TMainIBForm::UpdateCaptionAndStatus() {
  ViewerTextInput input = session_->TextInput();
  const QString &name = session_->CurrentName();
  if (currentFolderView_) {
    input.hasFolderView = true;
    input.displayName = currentFolderView_->DisplayNameByName(name);
    if (!input.imagePath.isEmpty())
      input.imageSource = currentFolderView_->ItemSourceByName(name);
    input.folderDisplayPath = currentFolderView_->Location();
    input.indexInFolder = currentFolderView_->IndexOfName(name);
    input.folderImageCount = currentFolderView_->ImageCount();
    input.folderSelectedCount = currentFolderView_->SelectedCount();
  }
  setWindowTitle(ViewerCaption(input));
  if (status_)
    status_->SetPictureText(ViewerStatusText(input));
  folderTabs_->RefreshCaptions();
}

QString TMainIBForm::MainStatusText() const { return statusBar()->currentMessage(); }

void TMainIBForm::SetMainStatusText(const QString &text) { ShowStatus(text); }

void TMainIBForm::SetMainProgress(int maximum, int value) {
  // Progress is not shown while a slide show is active.
  if (status_ && !(slideShow_ && slideShow_->IsActive()))
    status_->SetProgress(maximum, value);
}

// After the save check, the address and cookie text become a browser profile. When the hand-off
// dialog is enabled and exists, the user edits the profile there, and its two check boxes are
// stored whether or not it was accepted. Otherwise the address opens directly.
void TMainIBForm::OpenWebFromBrowser(const QString &address, const QString &cookieText) {
  if (CheckSaveBeforeLeaving() == LeaveDecision::Abandon)
    return;
  BusyCursor busy;
  TWWWSettings profile = MakeBrowserProfile(address, cookieText, settings_.MaskStartPage);
  if (settings_.ShowOpenFromIE && openWebDialog_) {
    openWebDialog_->ShowProfile(profile);
    openWebDialog_->SetHandOffOptions(settings_.ShowOpenFromIE, settings_.MaskStartPage);
    const bool accepted = openWebDialog_->Execute();
    if (accepted) {
      TWWWSettings chosen = openWebDialog_->ReadProfile();
      // The start address comes from the dialog's text field, collapsed, and not from the profile
      // read back.
      chosen.StartURL = CollapseURL(openWebDialog_->StartAddressText());
      OpenWebAddress(chosen.StartURL, chosen);
    }
    settings_.ShowOpenFromIE = openWebDialog_->ShowFromBrowserChecked();
    settings_.MaskStartPage = openWebDialog_->MaskStartPageChecked();
    return;
  }
  OpenWebAddress(address, profile);
}

void TMainIBForm::StartUpTimerTimer() {
  // Because of the isActive check and the stop before processEvents, a tick delivered during
  // processEvents cannot run the start-up a second time.
  if (!startUpTimer_->isActive())
    return;
  startUpTimer_->stop();
  // Pending events are handled before the work under the busy cursor begins.
  QCoreApplication::processEvents();
  {
    BusyCursor busy;
    const StartArguments start = ClassifyStartArguments(arguments_);
    for (const QString &argument : start.unsupported)
      ReportUnsupportedArgument(argument);
    const QString &remembered = start.remembered;
    const bool handOff = start.handOff;

    // restoringFolders_ keeps LoadImageIntoView from loading a picture for each restored folder.
    restoringFolders_ = true;
    if (settings_.RememberFolders) {
      const bool commandLineFileExists = !remembered.isEmpty() && !handOff && QFileInfo::exists(remembered);
      const QStringList entries = settings_.LastOpenFolders;
      for (int i = 0; i < entries.size(); ++i) {
        // The flag is cleared just before the last remembered folder opens, unless a command-line
        // file will be opened afterwards. With three folders and no such file, only the third
        // loads its picture.
        if (i == entries.size() - 1 && !commandLineFileExists)
          restoringFolders_ = false;
        // Each remembered location goes through OpenLocation with the save check on.
        OpenLocation(JoinPath(entries.at(i), QString()), false, true);
      }
    }
    restoringFolders_ = false;

    if (!remembered.isEmpty()) {
      if (handOff) {
        if (const auto pieces = ParseBrowserHandOff(remembered))
          OpenWebFromBrowser(pieces->Address, pieces->CookieText);
      } else {
        // A command-line path is made absolute before it is opened.
        OpenLocation(QFileInfo(remembered).absoluteFilePath(), false, true);
      }
    }
    // Each view's thumbnail update is ended once all start-up opening is done.
    for (FolderView *view : openFolderViews_) {
      view->EndThumbUpdate();
    }
  }
  Q_EMIT StartUpFinished();
}

void TMainIBForm::closeEvent(QCloseEvent *event) {
  // closed_ lets a close that FormClose has already handled be accepted directly. Otherwise the
  // user can keep the window by abandoning at the save check.
  if (!closed_) {
    StopSlideShow();
    // The window stays, with the picture as it is, when the user keeps it.
    if (CheckSaveBeforeLeaving() == LeaveDecision::Abandon) {
      event->ignore();
      return;
    }
    FormClose();
  }
  event->accept();
}

// Order matters: the window is hidden and closing_ is set before any folder view goes. Because of
// that, ImageSession's Changed handler and RemoveFolderView skip the prompts and redraws they make
// in normal use.
void TMainIBForm::FormClose() {
  StopSlideShow();
  SetPointerHidden(false);
  BusyCursor busy;
  hide();
  closing_ = true;
  zoomBox_->Close();
  startUpTimer_->stop();

  // Every view's update timer stops before any view closes.
  for (auto it = openFolderViews_.rbegin(); it != openFolderViews_.rend(); ++it) {
    (*it)->StopUpdateTimer();
  }
  QStringList locations;
  const QList<FolderView *> views = openFolderViews_;
  // Walking a copy backwards while prepending keeps the saved order: views [A, B, C] are closed as
  // C, B, A and give [A, B, C]. With RememberFolders off, the list stays empty.
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    FolderView *view = *it;
    if (settings_.RememberFolders)
      locations.prepend(view->Location());
    view->CloseWithoutPrompt();
    RemoveFolderView(view);
  }
  settings_.LastOpenFolders = locations;

  // A failed placement save is ignored, so the settings are still written.
  try {
    RegistryKey key;
    SaveWindowPlacement(*this, kMainFormPlacement, key);
    key.Commit();
  } catch (const RegistryError &) {
  }
  settings_.Write();
  // Set last, so a later closeEvent accepts without running the close work again.
  closed_ = true;
}
