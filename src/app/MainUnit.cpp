#include "app/MainUnit.h"

#include "ui_MainUnit.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "dialogs/HelpDlgUnit.h"
#include "dialogs/NotificationDlgUnit.h"
#include "folders/FolderViewUnit.h"
#include "imaging/ImageIO.h"
#include "platform/BusyCursor.h"
#include "platform/RegistryStore.h"
#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace {

const QString kMainFormPlacement = QStringLiteral("MainForm");

// Colours are stored as 0x00BBGGRR or as a system colour index with the top
// bit set; the only system colour the program offers is the button face.
QColor ColorFromStored(int stored, const QPalette &palette) {
  if (stored < 0)
    return palette.color(QPalette::Button);
  return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

bool HasExtension(const QString &argument) {
  const QString name = QFileInfo(argument).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && dot < name.size() - 1;
}

} // namespace

TMainIBForm::TMainIBForm(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainIBForm>()), arguments_(arguments) {
  ui->setupUi(this);
  FormCreate();
}

TMainIBForm::~TMainIBForm() {
  // This run's temporary folder goes with the window; nobody else's.
  try {
    DeleteTempFolder();
  } catch (...) {
  }
}

void TMainIBForm::FormCreate() {
  // The instance marker: a second start recognises this installation by it.
  ibDdeHelper_ = new QLineEdit(this);
  ibDdeHelper_->setObjectName(QStringLiteral("IBDDEHelper"));
  ibDdeHelper_->setGeometry(-200, -200, 100, 20);
  ibDdeHelper_->setFocusPolicy(Qt::NoFocus);
  ibDdeHelper_->setText(GetAppExeName());
  ibDdeHelper_->hide();

  helpDlg_ = new THelpDlg(this);

  settings_ = MainSettings::Read();
  ApplyBackground();
  recentFolders_.SetMaxItems(settings_.FileMruMaxItems);
  recentFolders_.Load();

  ui->ThumbPageControl->setMinimumHeight(0);
  ui->ThumbPageControl->setFixedHeight(qMax(11, settings_.FilmstripHeight));
  ui->ThumbPageControl->setVisible(false);
  connect(ui->ThumbPageControl, &QTabWidget::currentChanged, this, &TMainIBForm::ThumbPageControlChange);
  tabPopupMenu_ = new QMenu(this);
  tabPopupMenu_->setObjectName(QStringLiteral("TabPopupMenu"));
  connect(tabPopupMenu_->addAction(tr("Advanced Folder View...")), &QAction::triggered, this,
          &TMainIBForm::OpenAdvancedWindow1Click);
  connect(tabPopupMenu_->addAction(tr("Close Folder")), &QAction::triggered, this,
          &TMainIBForm::CloseFolder1Click);
  connect(ui->ThumbPageControl, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    // The menu is for the tab under the pointer, which becomes the active one.
    const int tab = ui->ThumbPageControl->tabBar()->tabAt(
        ui->ThumbPageControl->tabBar()->mapFrom(ui->ThumbPageControl, pos));
    if (tab >= 0 && tab != ui->ThumbPageControl->currentIndex())
      ui->ThumbPageControl->setCurrentIndex(tab);
    if (currentFolderView_)
      tabPopupMenu_->popup(ui->ThumbPageControl->mapToGlobal(pos));
  });

  if (QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  RestoreWindowPlacement(*this, kMainFormPlacement);

  startUpTimer_ = new QTimer(this);
  startUpTimer_->setObjectName(QStringLiteral("StartUpTimer"));
  startUpTimer_->setInterval(1);
  connect(startUpTimer_, &QTimer::timeout, this, &TMainIBForm::StartUpTimerTimer);
  startUpTimer_->start();
}

void TMainIBForm::CreateDialogs() {
  if (!notificationDlg_)
    notificationDlg_ = new TNotificationDlg(this);
}

void TMainIBForm::ApplyBackground() {
  QPalette palette = ui->ImageEnView1->palette();
  const QColor background = ColorFromStored(settings_.BackGroundColor, QApplication::palette());
  palette.setColor(QPalette::Window, background);
  ui->ImageEnView1->setPalette(palette);
  QPalette labelPalette = ui->LblEmptyView->palette();
  labelPalette.setColor(QPalette::WindowText, background == Qt::black ? Qt::white : Qt::black);
  ui->LblEmptyView->setPalette(labelPalette);
}

void TMainIBForm::showEvent(QShowEvent *event) {
  // A window that would come up minimised is shown normally instead.
  if (windowState() & Qt::WindowMinimized)
    setWindowState(windowState() & ~Qt::WindowMinimized);
  QMainWindow::showEvent(event);
}

void TMainIBForm::ShowStatus(const QString &text) { statusBar()->showMessage(text); }

void TMainIBForm::BringToFront() {
  if (isMinimized())
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void TMainIBForm::StopSlideShow() { slideShowActive_ = false; }

bool TMainIBForm::CheckSaveBeforeLeaving() {
  // Nothing can be edited yet, so there is never anything to save.
  return !imageModified_;
}

void TMainIBForm::Zeph_MainExecuteMacro(const QStringList &lines) {
  if (lines.size() == 1 && lines.at(0) == QLatin1String("EXIT")) {
    close();
    return;
  }
  if (!lines.isEmpty()) {
    const QString &first = lines.at(0);
    if (first == QLatin1String("IE")) {
      // A short macro has nothing to open; treat missing lines as empty.
      if (lines.size() >= 2)
        OpenWebFromBrowser(lines.at(1), lines.value(2));
    } else if (first.startsWith(QLatin1String("IE"))) {
      if (const auto handOff = ParseBrowserHandOff(first))
        OpenWebFromBrowser(handOff->Address, handOff->CookieText);
    } else {
      OpenLocation(first, false, true);
    }
  }
  BringToFront();
}

void TMainIBForm::WMCopyData(const QString &text) {
  BringToFront();
  // The sender's buffer is a C string: whatever follows its end is not text.
  const qsizetype end = text.indexOf(QChar(0));
  if (const auto handOff = ParseBrowserHandOff(end < 0 ? text : text.left(end)))
    OpenWebFromBrowser(handOff->Address, handOff->CookieText);
}

void TMainIBForm::OpenLocation(const QString &path, bool refreshIfOpen, bool checkSave) {
  if (slideShowActive_)
    StopSlideShow();
  if (checkSave)
    CheckSaveBeforeLeaving(); // the location opens whatever the answer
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
  OpenFolderView(path);
}

void TMainIBForm::BringViewForward(FolderView *view) {
  currentFolderView_ = view;
  if (QWidget *widget = view->Widget()) {
    if (view->IsFloating()) {
      widget->raise();
      widget->setFocus();
    } else {
      setFocus();
    }
  }
}

FolderView *TMainIBForm::MakeFolderView(const QString &location) {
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
  {
    const QSignalBlocker blocker(ui->ThumbPageControl);
    ui->ThumbPageControl->setCurrentIndex(ui->ThumbPageControl->count() - 1);
  }
  view->OpenFolder(location);
  return view;
}

QTabWidget *TMainIBForm::ThumbPageControl() const { return ui->ThumbPageControl; }

FolderView *TMainIBForm::ViewOfTab(int index) const {
  QWidget *page = ui->ThumbPageControl->widget(index);
  for (FolderView *view : openFolderViews_) {
    if (page && view->Widget() == page)
      return view;
  }
  return nullptr;
}

int TMainIBForm::TabOfView(FolderView *view) const {
  return view && view->Widget() ? ui->ThumbPageControl->indexOf(view->Widget()) : -1;
}

void TMainIBForm::DockAsLastTab(FolderView *view) {
  QWidget *widget = view->Widget();
  if (!widget)
    return;
  const QSignalBlocker blocker(ui->ThumbPageControl);
  widget->setWindowFlags(Qt::Widget);
  const int tab = ui->ThumbPageControl->addTab(widget, view->ShortCaption());
  ui->ThumbPageControl->setTabToolTip(tab, QDir::toNativeSeparators(view->Location()));
  ui->ThumbPageControl->setVisible(true);
  widget->show();
}

FolderView *TMainIBForm::OpenFolderView(const QString &location) {
  // Only what can be opened: a web address, a folder or a file.
  if (!IsURL(location) && !QFileInfo::exists(location))
    return nullptr;
  FolderView *view = MakeFolderView(location);
  if (!view)
    return nullptr;
  openFolderViews_.append(view);
  currentFolderView_ = view;
  view->ApplyDockState(true);
  {
    const QSignalBlocker blocker(ui->ThumbPageControl);
    ui->ThumbPageControl->setCurrentIndex(ui->ThumbPageControl->count() - 1);
  }
  recentFolders_.SetMaxItems(settings_.FileMruMaxItems);
  if (settings_.FileMruMaxItems > 0) {
    recentFolders_.Add(view->Location());
    recentFolders_.Save();
  }
  UpdateCaptionAndStatus();
  return view;
}

FolderView *TMainIBForm::OpenWebAddress(const QString &address, const TWWWSettings &profile) {
  if (!webFolderFactory_) {
    ShowStatus(tr("Cannot open %1: web folders are not available in this version.").arg(address));
    return nullptr;
  }
  FolderView *view = webFolderFactory_(address, profile, this);
  if (!view)
    return nullptr;
  DockAsLastTab(view);
  openFolderViews_.append(view);
  currentFolderView_ = view;
  view->ApplyDockState(true);
  if (settings_.FileMruMaxItems > 0) {
    recentFolders_.Add(view->Location());
    recentFolders_.Save();
  }
  return view;
}

void TMainIBForm::RemoveFolderView(FolderView *view) {
  const qsizetype index = openFolderViews_.indexOf(view);
  if (index < 0)
    return;
  if (currentFolderView_ == view)
    currentFolderView_ = nullptr;
  const bool wasDocked = TabOfView(view) >= 0;
  openFolderViews_.removeAt(index);
  {
    const QSignalBlocker blocker(ui->ThumbPageControl);
    if (wasDocked)
      ui->ThumbPageControl->removeTab(TabOfView(view));
  }
  if (!currentFolderView_ && !openFolderViews_.isEmpty())
    currentFolderView_ = openFolderViews_.value(qMin(index, openFolderViews_.size() - 1));
  if (currentFolderView_) {
    if (!wasDocked && TabOfView(currentFolderView_) >= 0) {
      const QSignalBlocker blocker(ui->ThumbPageControl);
      ui->ThumbPageControl->setCurrentIndex(TabOfView(currentFolderView_));
    }
    currentFolderView_->ApplyDockState(true);
  } else if (!closing_) {
    CheckSaveBeforeLeaving(); // the view goes whatever the answer
    ClearImageView();
  }
  ui->ThumbPageControl->setVisible(ui->ThumbPageControl->count() > 0);
}

void TMainIBForm::ThumbPageControlChange(int index) {
  FolderView *view = ViewOfTab(index);
  if (!view)
    return;
  currentFolderView_ = view;
  view->ApplyDockState(true);
  setFocus();
}

void TMainIBForm::SelectAdjacentFolderTab(int step) {
  const int count = ui->ThumbPageControl->count();
  if (count > 1)
    ui->ThumbPageControl->setCurrentIndex((ui->ThumbPageControl->currentIndex() + step + count) % count);
}

void TMainIBForm::UndockFolderView(FolderView *view) {
  QWidget *widget = view ? view->Widget() : nullptr;
  if (!widget || view->IsFloating())
    return;
  const QPoint place = mapToGlobal(QPoint(40, 40));
  {
    const QSignalBlocker blocker(ui->ThumbPageControl);
    ui->ThumbPageControl->removeTab(TabOfView(view));
  }
  widget->setParent(this, Qt::Window);
  widget->resize(qMax(widget->width(), 560), qMax(widget->height(), 380));
  widget->move(place);
  widget->show();
  currentFolderView_ = view;
  view->ApplyDockState(true);
  ui->ThumbPageControl->setVisible(ui->ThumbPageControl->count() > 0);
}

void TMainIBForm::DockFolderView(FolderView *view) {
  if (!view || !view->IsFloating())
    return;
  DockAsLastTab(view);
  {
    const QSignalBlocker blocker(ui->ThumbPageControl);
    ui->ThumbPageControl->setCurrentIndex(TabOfView(view));
  }
  currentFolderView_ = view;
  view->ApplyDockState(true);
}

void TMainIBForm::OpenAdvancedWindow1Click() {
  if (!currentFolderView_)
    return;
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
  const QList<FolderView *> views = openFolderViews_;
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if (QWidget *widget = (*it)->Widget())
      widget->hide();
  }
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    try {
      (*it)->CloseWithoutPrompt();
    } catch (...) {
    }
  }
}

void TMainIBForm::LoadImageIntoView(FolderView *view, const QString &name) {
  auto *folderView = dynamic_cast<TFolderViewForm *>(view);
  const QString path =
      folderView ? JoinPath(folderView->FolderPath(), name) : JoinPath(view->Location(), name);
  currentFolderView_ = view;
  currentImagePath_ = path;
  currentImageName_ = name;
  ReadRequest request;
  request.scaledSize = ui->ImageEnView1->size();
  const ReadResult result = ImageIO::Read(path, request);
  if (result.ok() && !result.pages.isEmpty()) {
    QImage image = result.pages.first().image;
    const QSize area = ui->ImageEnView1->contentsRect().size();
    if (image.width() > area.width() || image.height() > area.height())
      image = image.scaled(area.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ui->ImageLabel->setPixmap(QPixmap::fromImage(image));
    ui->ImageLabel->setVisible(true);
    ui->LblEmptyView->setVisible(false);
  } else {
    ui->ImageLabel->clear();
    ui->ImageLabel->setVisible(false);
    ui->LblEmptyView->setVisible(true);
    ShowStatus(result.error);
  }
  UpdateCaptionAndStatus();
}

void TMainIBForm::ClearImageView() {
  currentImagePath_.clear();
  currentImageName_.clear();
  ui->ImageLabel->clear();
  ui->ImageLabel->setVisible(false);
  ui->LblEmptyView->setVisible(true);
  UpdateCaptionAndStatus();
}

void TMainIBForm::SetCurrentImage(const QString &path, const QString &name) {
  currentImagePath_ = path;
  currentImageName_ = name;
}

void TMainIBForm::UpdateCaptionAndStatus() {
  const QString product = QStringLiteral("Orvix Image Browser 4");
  setWindowTitle(currentImageName_.isEmpty() ? product : currentImageName_ + QStringLiteral(" - ") + product);
  for (int tab = 0; tab < ui->ThumbPageControl->count(); ++tab) {
    if (FolderView *view = ViewOfTab(tab))
      ui->ThumbPageControl->setTabText(tab, view->ShortCaption());
  }
}

QString TMainIBForm::MainStatusText() const { return statusBar()->currentMessage(); }

void TMainIBForm::SetMainStatusText(const QString &text) { ShowStatus(text); }

void TMainIBForm::SetMainProgress(int maximum, int value) {
  (void)maximum;
  (void)value;
}

void TMainIBForm::OpenWebFromBrowser(const QString &address, const QString &cookieText) {
  BusyCursor busy;
  TWWWSettings profile = MakeBrowserProfile(address, cookieText, settings_.MaskStartPage);
  if (settings_.ShowOpenFromIE && openWebDialog_) {
    openWebDialog_->ShowProfile(profile);
    openWebDialog_->SetHandOffOptions(settings_.ShowOpenFromIE, settings_.MaskStartPage);
    const bool accepted = openWebDialog_->Execute();
    if (accepted) {
      TWWWSettings chosen = openWebDialog_->ReadProfile();
      chosen.StartAddress = CollapseURL(openWebDialog_->StartAddressText());
      OpenWebAddress(chosen.StartAddress, chosen);
    }
    settings_.ShowOpenFromIE = openWebDialog_->ShowFromBrowserChecked();
    settings_.MaskStartPage = openWebDialog_->MaskStartPageChecked();
    return;
  }
  OpenWebAddress(address, profile);
}

void TMainIBForm::StartUpTimerTimer() {
  if (!startUpTimer_->isActive())
    return;
  startUpTimer_->stop();
  QCoreApplication::processEvents();
  {
    BusyCursor busy;
    QString remembered;
    bool handOff = false;
    for (const QString &argument : arguments_) {
      // A picture whose name starts with "IE" is still a picture.
      if (argument.startsWith(QLatin1String("IE")) && !QFileInfo::exists(argument)) {
        remembered = argument;
        handOff = true;
      } else if (IsSupportedImageFile(argument) || QFileInfo(argument).isDir()) {
        // A folder, whatever dots its name has, is opened like an image.
        remembered = argument;
      } else if (HasExtension(argument)) {
        const QString extension = ImageExtensionOf(argument);
        if (extension != QLatin1String(".exe") && extension != QLatin1String(".locked")) {
          helpDlg_->ShowUnsupportedFormat(argument);
          helpDlg_->Execute();
        }
      }
    }

    restoringFolders_ = true;
    if (settings_.RememberFolders) {
      const bool commandLineFileExists = !remembered.isEmpty() && !handOff && QFileInfo::exists(remembered);
      const QStringList entries = settings_.LastOpenFolders;
      for (int i = 0; i < entries.size(); ++i) {
        if (i == entries.size() - 1 && !commandLineFileExists)
          restoringFolders_ = false;
        OpenLocation(JoinPath(entries.at(i), QString()), false, true);
      }
    }
    restoringFolders_ = false;

    if (!remembered.isEmpty()) {
      if (handOff) {
        if (const auto pieces = ParseBrowserHandOff(remembered))
          OpenWebFromBrowser(pieces->Address, pieces->CookieText);
      } else {
        OpenLocation(QFileInfo(remembered).absoluteFilePath(), false, true);
      }
    }
    for (FolderView *view : openFolderViews_) {
      try {
        view->EndThumbUpdate();
      } catch (...) {
      }
    }
  }
  Q_EMIT StartUpFinished();
}

void TMainIBForm::closeEvent(QCloseEvent *event) {
  if (!closed_)
    FormClose();
  event->accept();
}

void TMainIBForm::FormClose() {
  CheckSaveBeforeLeaving(); // closing goes on whatever the answer
  BusyCursor busy;
  hide();
  closing_ = true;
  startUpTimer_->stop();

  for (auto it = openFolderViews_.rbegin(); it != openFolderViews_.rend(); ++it) {
    try {
      (*it)->StopUpdateTimer();
    } catch (...) {
    }
  }
  QStringList locations;
  const QList<FolderView *> views = openFolderViews_;
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    FolderView *view = *it;
    try {
      if (settings_.RememberFolders)
        locations.prepend(view->Location());
      view->CloseWithoutPrompt();
    } catch (...) {
    }
    RemoveFolderView(view);
  }
  settings_.LastOpenFolders = locations;

  try {
    RegistryKey key;
    SaveWindowPlacement(*this, kMainFormPlacement, key);
    key.commit();
  } catch (const RegistryError &) {
  }
  settings_.Write();
  closed_ = true;
}
