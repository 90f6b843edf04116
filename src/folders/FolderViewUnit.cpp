/*
 * Runs one open image folder, local or web (its downloads land in a temporary folder), shown as
 * the main window's filmstrip tab or as a floating advanced window with its own menus, list styles
 * and status bar. The model holds the rows, selection_ the chosen names, and sync_ reads the disk
 * into the model; watcher signals and a self-rescheduling update timer keep it in step. Changes
 * end in ListChanged, ReselectAfterRemoval, UpdateCommandStates and ApplySelection, which pushes
 * selection_ into the Qt selection model, the filmstrip and, through host_, the main image.
 * Buttons and menu-bar items follow the pop-up menu's actions.
 */
#include "folders/FolderViewUnit.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "dialogs/HelpDlgUnit.h"
#include "dialogs/NotificationDlgUnit.h"
#include "folders/Filmstrip.h"
#include "folders/FolderDrag.h"
#include "folders/FolderViewHost.h"
#include "folders/FolderViewParts.h"
#include "platform/BusyCursor.h"
#include "platform/DesktopApps.h"
#include "platform/DirectoryListing.h"
#include "platform/DirectoryWatcher.h"
#include "platform/FileOperations.h"
#include "platform/FileProperties.h"
#include "platform/WidgetUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace {

// The first update tick comes 100 ms after opening; later ticks use the interval FolderSync
// returns, or 15000 ms after a tick that threw.
constexpr int kFirstTickMs = 100;

// "short|long": the tool tip, then the status bar's text; one part is both.
void SetHint(QWidget *widget, const QString &hint) {
  // Only the first bar splits: "Email [Ctrl+E]|Email Selected Image(s) [Ctrl+E]" gives the tool
  // tip "Email [Ctrl+E]" and the status text after the bar; a hint without a bar serves as both.
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  widget->setToolTip(bar < 0 ? hint : hint.left(bar));
  widget->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

// The sort menu: caption and key, in menu order.
struct SortEntry {
  // Marked for translation under the TFolderViewForm context and translated by tr() when
  // BuildMenus makes the action.
  const char *caption;
  // A FolderSort value, kept in the action's data so ApplySortChecks can match it against the
  // model's key.
  int key;
  // The action's object name, under which Action() finds it; OpenFolder hides "SortByWebAddress"
  // for a local folder.
  const char *objectName;
};
constexpr SortEntry kSortEntries[] = {
    {QT_TRANSLATE_NOOP("TFolderViewForm", "Name"), FolderSort::Name, "SortByName"},
    {QT_TRANSLATE_NOOP("TFolderViewForm", "Web Address"), FolderSort::WebAddress, "SortByWebAddress"},
    {QT_TRANSLATE_NOOP("TFolderViewForm", "Size"), FolderSort::Size, "SortBySize"},
    {QT_TRANSLATE_NOOP("TFolderViewForm", "Type"), FolderSort::Type, "SortByType"},
    {QT_TRANSLATE_NOOP("TFolderViewForm", "Modified Date"), FolderSort::Modified, "SortByModified"},
    {QT_TRANSLATE_NOOP("TFolderViewForm", "Dimensions"), FolderSort::Dimensions, "SortByDimensions"},
    {QT_TRANSLATE_NOOP("TFolderViewForm", "Creation Date"), FolderSort::Created, "SortByCreated"},
    {QT_TRANSLATE_NOOP("TFolderViewForm", "Random"), FolderSort::Random, "SortRandom"},
};

// The folder part of what was opened; a trailing separator means a folder
// with nothing to select but its first file.
void SplitOpenedPath(const QString &path, QString &folder, QString &name) {
  // A directory yields no name to select, so LoadFolder gets an empty nameToSelect; any other
  // path, even one that does not exist, is split into its absolute folder and its file name.
  const QFileInfo info(path);
  if (info.isDir()) {
    // cleanPath drops a trailing separator and resolves "." and "..", so "/pics/trip/" and
    // "/pics/trip" give the same folder path.
    folder = QDir::cleanPath(info.absoluteFilePath());
    name.clear();
    return;
  }
  folder = QDir::cleanPath(info.absolutePath());
  name = info.fileName();
}

} // namespace

TFolderViewForm::TFolderViewForm(FolderViewHost &host, QWidget *parent)
    : QWidget(parent), host_(host), sync_(model_, selection_),
      watcher_(std::make_unique<DirectoryWatcher>()) {
  // The random order differs from view to view and from run to run.
  model_.SeedRandom(QRandomGenerator::global()->generate());
  // While rows come and go the lists drop selected rows on their own; that
  // is not the user choosing, and the view reselects after removals itself.
  const auto beginChange = [this] { ++modelChanging_; };
  // modelChanging_ is a depth counter, not a flag: each about-to signal raises it and its matching
  // done signal lowers it, so nested changes keep ImageViewSelectionChanged silent until the
  // outermost one ends.
  const auto endChange = [this] { --modelChanging_; };
  connect(&model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, beginChange);
  connect(&model_, &QAbstractItemModel::rowsRemoved, this, endChange);
  connect(&model_, &QAbstractItemModel::rowsAboutToBeInserted, this, beginChange);
  connect(&model_, &QAbstractItemModel::rowsInserted, this, endChange);
  connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, beginChange);
  connect(&model_, &QAbstractItemModel::modelReset, this, endChange);
  connect(&model_, &QAbstractItemModel::layoutAboutToBeChanged, this, beginChange);
  connect(&model_, &QAbstractItemModel::layoutChanged, this, endChange);
  // BuildControls must come first: BuildMenus hands menus to buttons found by name and
  // ApplyPresentation reaches buttons and actions, while Button() and Action() return null for
  // anything not made yet.
  BuildControls();
  BuildMenus();
  // The starting presentation, so that ApplyDockState can tell a real dock or float from a mere
  // reapply.
  wasFloating_ = isWindow();
  ApplyPresentation(wasFloating_);

  // Single-shot and restarted at the end of each tick with the interval that tick chose, so ticks
  // never overlap and a slow tick pushes the next one back.
  folderUpdateTimer_ = new QTimer(this);
  folderUpdateTimer_->setObjectName(QStringLiteral("FolderUpdateTimer"));
  folderUpdateTimer_->setSingleShot(true);
  connect(folderUpdateTimer_, &QTimer::timeout, this, &TFolderViewForm::FolderUpdateTimerTimer);
  // A 1 ms single-shot: ScheduleRemovalCheck restarts it, so several requests before control
  // returns to the event loop end in one RemoveVanished resync.
  fileOpDelayTimer_ = new QTimer(this);
  fileOpDelayTimer_->setObjectName(QStringLiteral("FileOpDelayTimer"));
  fileOpDelayTimer_->setSingleShot(true);
  fileOpDelayTimer_->setInterval(1);
  connect(fileOpDelayTimer_, &QTimer::timeout, this, [this] { Resync(FolderSync::RemoveVanished, false); });

  // Only a picture with an EXIF thumbnail can have one of the wrong shape;
  // the header was just read, so the others cost nothing more.
  sync_.dimensionsRead = [this](int row, const ProbeResult &probe) {
    if (probe.hasExifThumbnail)
      CheckExifThumbnail(row, probe.size);
  };

  // Each watcher signal maps onto one handler; an Overflow, when the system dropped events, falls
  // back to a full rescan through StShellNotifyFolderChange.
  connect(watcher_.get(), &DirectoryWatcher::FileAdded, this, &TFolderViewForm::StShellNotifyFileCreate);
  connect(watcher_.get(), &DirectoryWatcher::FileRemoved, this, &TFolderViewForm::StShellNotifyFileDelete);
  connect(watcher_.get(), &DirectoryWatcher::FileRenamed, this, &TFolderViewForm::StShellNotifyFileRename);
  connect(watcher_.get(), &DirectoryWatcher::FileChanged, this, &TFolderViewForm::StShellNotifyFileChange);
  connect(watcher_.get(), &DirectoryWatcher::FolderDeleted, this,
          &TFolderViewForm::StShellNotifyFolderDelete);
  connect(watcher_.get(), &DirectoryWatcher::FolderRenamed, this,
          &TFolderViewForm::StShellNotifyFolderRename);
  connect(watcher_.get(), &DirectoryWatcher::Overflow, this, &TFolderViewForm::StShellNotifyFolderChange);
}

TFolderViewForm::~TFolderViewForm() {
  // Set first, so that notifications or timer slots reached during teardown return at once.
  closing_ = true;
  watcher_->Stop();
  // The downloads end (or are let go) before their folder goes.
  if (webFeed_)
    webFeed_->Stop();
  webFeed_.reset();
  // Does nothing for a local folder, whose createdDownloadFolder_ stays empty.
  RemoveDownloadFolder();
}

void TFolderViewForm::BuildControls() {
  // Menu bar, control panel, the page stack with stretch 1 so it takes the spare height, then the
  // status bar.
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  menuBar_ = new QMenuBar(this);
  menuBar_->setObjectName(QStringLiteral("MainMenu"));
  layout->setMenuBar(menuBar_);

  BuildControlPanel();
  layout->addWidget(folderControlPanel_);

  // Three pages: the filmstrip shown while docked, and the details tree and the icon list, of
  // which the floating window shows the one chosen by listStyle_.
  clientStack_ = new QStackedWidget(this);
  layout->addWidget(clientStack_, 1);

  largeFilmPanel_ = new TFilmstrip(model_, clientStack_);
  largeFilmPanel_->setObjectName(QStringLiteral("LargeFilmPanel"));
  // The strip reads selection_ itself, which is why ApplySelection only has to tell it that the
  // selection changed.
  largeFilmPanel_->SetSelection(&selection_);
  largeFilmPanel_->SetShowCaptions(host_.ShowThumbNames());
  clientStack_->addWidget(largeFilmPanel_);
  connect(largeFilmPanel_, &TFilmstrip::RowMousePressed, this, &TFolderViewForm::ThumbnailMouseDown);
  connect(largeFilmPanel_, &TFilmstrip::RowMouseReleased, this, &TFolderViewForm::ThumbnailMouseUp);
  connect(largeFilmPanel_, &TFilmstrip::RowMouseMoved, this, &TFolderViewForm::ThumbnailMouseMove);
  connect(largeFilmPanel_, &TFilmstrip::RowMouseLeft, this, &TFolderViewForm::ClearThumbnailHint);
  connect(largeFilmPanel_, &TFilmstrip::RowKeyPressed, this, &TFolderViewForm::ThumbViewKeyDown);
  connect(largeFilmPanel_, &TFilmstrip::RowContextMenu, this, &TFolderViewForm::ThumbContextMenu);
  connect(largeFilmPanel_, &TFilmstrip::StripClicked, this, &TFolderViewForm::ShowAnchorInMain);
  // Moving over the strip outside the items forgets the last x, so returning to the same x over an
  // item is not skipped by ThumbnailMouseMove's same-x test.
  connect(largeFilmPanel_, &TFilmstrip::StripMouseMoved, this, [this] {
    lastMouseX_ = -1;
    largeFilmPanel_->PaintPerforations(-1, false, 3);
  });

  imageView_ = new FolderDetailsView(clientStack_);
  imageView_->setObjectName(QStringLiteral("ImageView"));
  imageView_->setModel(&model_);
  imageView_->setItemDelegate(new FileTypeIconDelegate(imageView_));
  imageView_->setRootIsDecorated(false);
  imageView_->setUniformRowHeights(true);
  imageView_->setAllColumnsShowFocus(true);
  imageView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  imageView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  imageView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The custom menu request is connected below to pop up thumbMenu_, the same menu the filmstrip
  // uses.
  imageView_->setContextMenuPolicy(Qt::CustomContextMenu);
  imageView_->setIconSize(QSize(16, 16));
  QHeaderView *header = imageView_->header();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setStretchLastSection(false);
  // Six widths in column order; the array is sized by ColumnCount, so an extra width would not
  // compile and a missing one would be 0.
  constexpr int kColumnWidths[FolderModel::ColumnCount] = {180, 80, 120, 150, 80, 150};
  for (int column = 0; column < FolderModel::ColumnCount; ++column)
    header->resizeSection(column, kColumnWidths[column]);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Key presses reach eventFilter first, so the form's shortcuts win over the list's own keys.
  imageView_->installEventFilter(this);
  clientStack_->addWidget(imageView_);
  // A header click re-sorts through the model; the sort state is shown by the menu's checks, not
  // by a header indicator.
  connect(header, &QHeaderView::sectionClicked, this, &TFolderViewForm::SortByColumn);
  // Only changes spanning the dimensions column refit it, and FitDimensionsColumn only widens, so
  // the column never jumps narrower while dimensions arrive.
  connect(&model_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            if (topLeft.column() <= FolderModel::DimensionsColumn &&
                bottomRight.column() >= FolderModel::DimensionsColumn)
              FitDimensionsColumn(topLeft.row(), bottomRight.row());
          });

  // One selection for both list controls: what is picked in one style is
  // what the other shows.
  iconListView_ = new FolderIconListView(clientStack_);
  iconListView_->setObjectName(QStringLiteral("ImageIconView"));
  iconListView_->setModel(&model_);
  // Sharing the selection model keeps both styles in step and lets the one selectionChanged
  // connection below serve both lists.
  iconListView_->setSelectionModel(imageView_->selectionModel());
  iconListView_->setItemDelegate(new FileTypeIconDelegate(iconListView_));
  // The list shows one column of the model: the name with its type icon.
  iconListView_->setModelColumn(FolderModel::NameColumn);
  iconListView_->setViewMode(QListView::ListMode);
  iconListView_->setResizeMode(QListView::Adjust);
  iconListView_->setWrapping(true);
  // Names of any length are shown whole; a large folder is laid out in
  // batches, so it opens without a pause.
  iconListView_->setLayoutMode(QListView::Batched);
  iconListView_->setBatchSize(500);
  iconListView_->setIconSize(QSize(16, 16));
  iconListView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  iconListView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  iconListView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  iconListView_->setContextMenuPolicy(Qt::CustomContextMenu);
  iconListView_->installEventFilter(this);
  clientStack_->addWidget(iconListView_);
  connect(imageView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFolderViewForm::ImageViewSelectionChanged);
  for (QAbstractItemView *list :
       {static_cast<QAbstractItemView *>(imageView_), static_cast<QAbstractItemView *>(iconListView_)}) {
    // The list is captured to map its viewport position to the screen; both lists open thumbMenu_,
    // as the filmstrip does.
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint &pos) { thumbMenu_->popup(list->viewport()->mapToGlobal(pos)); });
  }
  // The callback gets the accumulated typed text; FindDisplayName looks for a whole display name
  // equal to it, ignoring case.
  imageView_->findRequested = [this](const QString &text) { FindDisplayName(text); };
  iconListView_->findRequested = [this](const QString &text) { FindDisplayName(text); };

  statusBar1_ = new QStatusBar(this);
  statusBar1_->setObjectName(QStringLiteral("StatusBar1"));
  statusBar1_->setSizeGripEnabled(false);
  // Panel 0 shows the file count and total size, panel 1 the selection or an error; the stretch
  // equals the panel index, so panel 1 takes the spare width.
  constexpr int kPanelWidths[2] = {300, 50};
  for (int panel = 0; panel < 2; ++panel) {
    statusPanels_[panel] = new ElidedLabel(statusBar1_);
    statusPanels_[panel]->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
    statusPanels_[panel]->setMinimumWidth(kPanelWidths[panel]);
    statusBar1_->addWidget(statusPanels_[panel], panel);
  }
  layout->addWidget(statusBar1_);
}

QToolButton *TFolderViewForm::AddButton(const QString &objectName, const QString &iconName,
                                        const QString &hint) {
  // Each button is registered in buttons_ under its object name, which is how Button() and
  // OpenFolder find it later; NoFocus keeps the keyboard in the list or strip.
  auto *button = new QToolButton(folderControlPanel_);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  button->setFixedSize(20, 20);
  button->setIconSize(QSize(16, 16));
  button->setFocusPolicy(Qt::NoFocus);
  button->setIcon(ThemedIcon(iconName));
  SetHint(button, hint);
  folderControlPanel_->layout()->addWidget(button);
  buttons_.insert(objectName, button);
  return button;
}

// Returns null for a name AddButton never saw; callers dereference the result directly, so names
// must match those given to AddButton.
QToolButton *TFolderViewForm::Button(const QString &objectName) const { return buttons_.value(objectName); }

void TFolderViewForm::BuildControlPanel() {
  folderControlPanel_ = new QWidget(this);
  folderControlPanel_->setObjectName(QStringLiteral("FolderControlPanel"));
  // 22 pixels: the 20-pixel buttons plus the 1-pixel margin above and below.
  folderControlPanel_->setFixedHeight(22);
  auto *row = new QHBoxLayout(folderControlPanel_);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(0);
  // Separators go into the same row; OpenFolder finds the "BvlDownload" one with findChild to show
  // it only for web folders.
  auto separator = [this](const QString &objectName) {
    auto *line = new QFrame(folderControlPanel_);
    line->setObjectName(objectName);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedWidth(8);
    folderControlPanel_->layout()->addWidget(line);
    return line;
  };

  // Closing from the button skips the close-folder prompt, but closeEvent still asks to save a
  // modified image.
  connect(AddButton(QStringLiteral("BtnClose"), QStringLiteral("window-close"), tr("Close Folder")),
          &QToolButton::clicked, this, &TFolderViewForm::CloseWithoutPrompt);
  // One button works both ways; ApplyPresentation swaps its icon and hint to match the present
  // mode.
  connect(AddButton(QStringLiteral("BtnViewMode"), QStringLiteral("orvix-dock"), tr("Return to Filmstrip")),
          &QToolButton::clicked, this, [this] {
            if (isWindow())
              Dock();
            else
              Undock();
          });
  QToolButton *sort =
      AddButton(QStringLiteral("BtnSort"), QStringLiteral("view-sort-ascending"), tr("Sort Images"));
  // InstantPopup opens the menu from any click on the button; BuildMenus gives it sortMenu_ once
  // that exists.
  sort->setPopupMode(QToolButton::InstantPopup);
  // The arrow would not fit a 20-pixel button; the menu opens on a click.
  sort->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  connect(
      AddButton(QStringLiteral("BtnRefresh"), QStringLiteral("view-refresh"), tr("Refresh View [Shift+F5]")),
      &QToolButton::clicked, this, [this] { ReloadFolder(false); });
  separator(QStringLiteral("BvlFileCommands"));
  // Copy, cut, paste and delete are wired in BuildMenus through FollowAction, which also keeps
  // their enabled state and hint.
  AddButton(QStringLiteral("BtnCopy"), QStringLiteral("edit-copy"), tr("Copy Image(s) [Ctrl+C]"));
  AddButton(QStringLiteral("BtnCut"), QStringLiteral("edit-cut"), tr("Cut Image(s) [Ctrl+X]"));
  AddButton(QStringLiteral("BtnPaste"), QStringLiteral("edit-paste"), tr("Paste Image(s) [Ctrl+V]"));
  AddButton(QStringLiteral("BtnDelete"), QStringLiteral("edit-delete"), tr("Delete Image(s) [Del]"));
  AddButton(QStringLiteral("BtnEmail"), QStringLiteral("mail-send"),
            tr("Email [Ctrl+E]|Email Selected Image(s) [Ctrl+E]"));
  // The wizards take this view's selection, so only the current view
  // starts them.
  connect(AddButton(QStringLiteral("BtnBatchRename"), QStringLiteral("edit-rename"),
                    tr("Batch Rename Wizard... [Shift+Ctrl+Enter]")),
          &QToolButton::clicked, this, [this] {
            if (IsCurrentView())
              host_.StartBatchRename();
          });
  connect(AddButton(QStringLiteral("BtnBatchResize"), QStringLiteral("transform-scale"),
                    tr("Batch Resize Wizard...")),
          &QToolButton::clicked, this, [this] {
            if (IsCurrentView())
              host_.StartBatchResize();
          });
  QToolButton *shell = AddButton(QStringLiteral("BtnShellExecute"), QStringLiteral("system-run"),
                                 tr("Open in Another Program|Open Selected Images in Another Program"));
  shell->setFixedWidth(26);
  shell->setPopupMode(QToolButton::InstantPopup);
  separator(QStringLiteral("BvlDownload"));
  AddButton(QStringLiteral("BtnReferrerLink"), QStringLiteral("web-browser"),
            tr("Open Source Page in Web Browser..."));
  AddButton(QStringLiteral("BtnTargetLink"), QStringLiteral("web-browser"),
            tr("Open Target Page in Web Browser..."));
  QToolButton *download =
      AddButton(QStringLiteral("BtnDownload"), QStringLiteral("media-playback-pause"), tr("Pause Download"));
  // Checked means paused; the handler below keeps hint, icon and feed in step with that state.
  download->setCheckable(true);
  // Pausing comes with the downloads (AttachWebFeed).
  download->setEnabled(false);
  connect(download, &QToolButton::toggled, this, [this, download](bool down) {
    SetHint(download, down ? tr("Continue Download") : tr("Pause Download"));
    // Pressed with the mouse, the button is still under it: the status bar
    // takes the new hint at once, not at the next hover.
    if (download->underMouse()) {
      QStatusTipEvent tip(download->statusTip());
      QCoreApplication::sendEvent(download, &tip);
    }
    download->setIcon(
        ThemedIcon(down ? QStringLiteral("media-playback-start") : QStringLiteral("media-playback-pause")));
    // Without a feed the state stays on the button, and AttachWebFeed hands it to the next feed.
    if (webFeed_)
      webFeed_->SetPaused(down);
  });
  row->addStretch(1);
  aniDownload_ = new DownloadAnimation(folderControlPanel_);
  aniDownload_->setObjectName(QStringLiteral("AniDownload"));
  aniDownload_->setFixedSize(20, 20);
  row->addWidget(aniDownload_);
  // The animation stops only at the end of a cycle with no transfer active, so the arrow never
  // halts midway; SetActiveTransfers only starts it.
  connect(aniDownload_, &DownloadAnimation::CycleFinished, this, [this] {
    if (activeTransfers_ <= 0)
      aniDownload_->Stop();
  });

  // The pop-up to hide the toolbar opens only while docked: ApplyPresentation turns the panel's
  // context menu off while floating.
  folderToolBarPopupMenu_ = new QMenu(this);
  folderToolBarPopupMenu_->setObjectName(QStringLiteral("FolderToolBarPopupMenu"));
  connect(AddAction(folderToolBarPopupMenu_, QStringLiteral("HideFilmstripToolbar1"),
                    tr("Hide Filmstrip Toolbar")),
          &QAction::triggered, this, [this] { host_.HideFolderToolBars(); });
  connect(folderControlPanel_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    folderToolBarPopupMenu_->popup(folderControlPanel_->mapToGlobal(pos));
  });
}

// Every action is kept in actions_ by object name; Action() finds it there and returns null for an
// unknown name.
QAction *TFolderViewForm::AddAction(QMenu *menu, const QString &objectName, const QString &caption) {
  QAction *action = menu->addAction(caption);
  action->setObjectName(objectName);
  actions_.insert(objectName, action);
  return action;
}

QAction *TFolderViewForm::Action(const QString &objectName) const { return actions_.value(objectName); }

void TFolderViewForm::BuildMenus() {
  // One pop-up for the filmstrip and both lists; its actions, named with a trailing 2, are the
  // primaries that buttons and menu-bar twins follow.
  thumbMenu_ = new QMenu(this);
  thumbMenu_->setObjectName(QStringLiteral("ThumbMenu"));
  AddAction(thumbMenu_, QStringLiteral("OpenReferrer2"), tr("Open Source Page in Web Browser..."));
  AddAction(thumbMenu_, QStringLiteral("OpenTarget2"), tr("Open Target Page in Web Browser..."));
  thumbMenu_->addSeparator();
  AddAction(thumbMenu_, QStringLiteral("RenameImage2"), tr("Rename Image... [Ctrl+ENTER]"));
  AddAction(thumbMenu_, QStringLiteral("DeleteImage2"), tr("Delete Image(s) [Del]"));
  AddAction(thumbMenu_, QStringLiteral("EmailImage2"), tr("Email Image(s) [Ctrl+E]"));
  AddAction(thumbMenu_, QStringLiteral("FileProperties2"), tr("File Properties..."));
  // Emptied and filled again each time it opens, by BuildOpenWithMenu.
  shellPopupMenu_ = thumbMenu_->addMenu(tr("Open in Another Program"));
  shellPopupMenu_->setObjectName(QStringLiteral("ShellPopupMenu"));
  // Built when it opens: asking the desktop for its programs on every
  // selection change would slow down stepping through a folder.
  connect(shellPopupMenu_, &QMenu::aboutToShow, this, &TFolderViewForm::BuildOpenWithMenu);
  thumbMenu_->addSeparator();
  AddAction(thumbMenu_, QStringLiteral("CopyImage2"), tr("Copy Image(s) [Ctrl+C]"));
  AddAction(thumbMenu_, QStringLiteral("CutImage2"), tr("Cut Image(s) [Ctrl+X]"));
  AddAction(thumbMenu_, QStringLiteral("PasteImage2"), tr("Paste Image(s) [Ctrl+V]"));
  connect(AddAction(thumbMenu_, QStringLiteral("SelectAll2"), tr("Select All [Ctrl+A]")), &QAction::triggered,
          this, &TFolderViewForm::SelectAll);
  thumbMenu_->addSeparator();

  // One QMenu shown in three places: here, in the View menu built by BuildMenuBar, and on the sort
  // button.
  sortMenu_ = thumbMenu_->addMenu(tr("Sort Images"));
  sortMenu_->setObjectName(QStringLiteral("SortMenu"));
  // An action group is exclusive by default, so one key is checked at a time; each key's
  // FolderSort value rides in the action's data.
  sortKeyGroup_ = new QActionGroup(this);
  for (const SortEntry &entry : kSortEntries) {
    QAction *action = AddAction(sortMenu_, QString::fromLatin1(entry.objectName), tr(entry.caption));
    action->setCheckable(true);
    action->setData(entry.key);
    sortKeyGroup_->addAction(action);
    const int key = entry.key;
    connect(action, &QAction::triggered, this, [this, key] { SetSortKey(key); });
  }
  sortMenu_->addSeparator();
  sortDirectionGroup_ = new QActionGroup(this);
  // The two directions form their own exclusive group; ApplySortChecks sets both from the model.
  for (const bool ascending : {true, false}) {
    QAction *action =
        AddAction(sortMenu_, ascending ? QStringLiteral("SortAscending") : QStringLiteral("SortDescending"),
                  ascending ? tr("Ascending") : tr("Descending"));
    action->setCheckable(true);
    sortDirectionGroup_->addAction(action);
    connect(action, &QAction::triggered, this, [this, ascending] { SetSortAscending(ascending); });
  }
  connect(AddAction(thumbMenu_, QStringLiteral("RefreshView2"), tr("Refresh View [Shift+F5]")),
          &QAction::triggered, this, [this] { ReloadFolder(false); });
  thumbMenu_->addSeparator();
  connect(AddAction(thumbMenu_, QStringLiteral("ReturnToFilmstrip2"), tr("Return to Filmstrip")),
          &QAction::triggered, this, &TFolderViewForm::Dock);
  connect(AddAction(thumbMenu_, QStringLiteral("AdvancedView2"), tr("Advanced Folder View...")),
          &QAction::triggered, this, &TFolderViewForm::Undock);
  connect(AddAction(thumbMenu_, QStringLiteral("HideFilmstrip2"), tr("Hide Thumbnail Filmstrip")),
          &QAction::triggered, this, [this] { host_.HideFilmstrip(); });
  AddAction(thumbMenu_, QStringLiteral("RenameFolder2"), tr("Rename Folder..."));
  AddAction(thumbMenu_, QStringLiteral("DeleteFolder2"), tr("Delete Folder"));
  connect(AddAction(thumbMenu_, QStringLiteral("CloseFolder2"), tr("Close Folder")), &QAction::triggered,
          this, &TFolderViewForm::CloseWithoutPrompt);

  // The handlers are attached after every pop-up action exists and before buttons and twins are
  // tied to them.
  connect(Action(QStringLiteral("OpenReferrer2")), &QAction::triggered, this,
          [this] { OpenSelectedWebPage(false); });
  connect(Action(QStringLiteral("OpenTarget2")), &QAction::triggered, this,
          [this] { OpenSelectedWebPage(true); });
  connect(Action(QStringLiteral("FileProperties2")), &QAction::triggered, this,
          &TFolderViewForm::ShowSelectedFileProperties);
  // As with the batch wizards, only the current view starts the email wizard, since it takes the
  // current view's selection.
  connect(Action(QStringLiteral("EmailImage2")), &QAction::triggered, this, [this] {
    if (IsCurrentView())
      host_.StartEmailWizard();
  });
  connect(Action(QStringLiteral("RenameImage2")), &QAction::triggered, this,
          &TFolderViewForm::RenameSelected);
  connect(Action(QStringLiteral("DeleteImage2")), &QAction::triggered, this,
          &TFolderViewForm::DeleteSelected);
  connect(Action(QStringLiteral("CopyImage2")), &QAction::triggered, this, &TFolderViewForm::CopySelected);
  connect(Action(QStringLiteral("CutImage2")), &QAction::triggered, this, &TFolderViewForm::CutSelected);
  connect(Action(QStringLiteral("PasteImage2")), &QAction::triggered, this, &TFolderViewForm::PasteFiles);
  connect(Action(QStringLiteral("RenameFolder2")), &QAction::triggered, this, &TFolderViewForm::RenameFolder);
  connect(Action(QStringLiteral("DeleteFolder2")), &QAction::triggered, this, &TFolderViewForm::DeleteFolder);
  // FolderFileCommands is made here, after the actions it works with; CanAcceptDrop, which cannot
  // create it, answers false before this.
  FileCommands().Install();

  // These lookups rely on BuildControlPanel having made the buttons.
  Button(QStringLiteral("BtnSort"))->setMenu(sortMenu_);
  Button(QStringLiteral("BtnShellExecute"))->setMenu(shellPopupMenu_);
  // With true the button's hint follows the action's text, which UpdateCommandStates switches
  // between singular and plural; the email and link buttons keep their own hints.
  FollowAction(Button(QStringLiteral("BtnCopy")), QStringLiteral("CopyImage2"), true);
  FollowAction(Button(QStringLiteral("BtnCut")), QStringLiteral("CutImage2"), true);
  FollowAction(Button(QStringLiteral("BtnPaste")), QStringLiteral("PasteImage2"), true);
  FollowAction(Button(QStringLiteral("BtnDelete")), QStringLiteral("DeleteImage2"), true);
  FollowAction(Button(QStringLiteral("BtnEmail")), QStringLiteral("EmailImage2"), false);
  FollowAction(Button(QStringLiteral("BtnReferrerLink")), QStringLiteral("OpenReferrer2"), false);
  FollowAction(Button(QStringLiteral("BtnTargetLink")), QStringLiteral("OpenTarget2"), false);
  // The menu-bar twins need the primaries above; ApplySortChecks then sets the initial checks, and
  // its sort returns at once on the still empty model.
  BuildMenuBar();
  ApplySortChecks();
}

// A click triggers the primary; each change of the action copies its enabled state, and with
// hintFollowsText its text as hint, to the button. The enabled state is copied once at once too,
// since changed fires only on later changes; the button is the connection's context, so the link
// ends with the button.
void TFolderViewForm::FollowAction(QToolButton *button, const QString &primary, bool hintFollowsText) {
  QAction *action = Action(primary);
  connect(button, &QToolButton::clicked, action, &QAction::trigger);
  auto follow = [button, action, hintFollowsText] {
    button->setEnabled(action->isEnabled());
    if (hintFollowsText)
      SetHint(button, action->text());
  };
  connect(action, &QAction::changed, button, follow);
  button->setEnabled(action->isEnabled());
}

QAction *TFolderViewForm::AddTwin(QMenu *menu, const QString &objectName, const QString &caption,
                                  const QString &primary, bool followText) {
  // Like FollowAction for a menu item: a click triggers the primary, and each change of it copies
  // enabled state, visibility and, with followText, its text.
  QAction *twin = AddAction(menu, objectName, caption);
  QAction *action = Action(primary);
  connect(twin, &QAction::triggered, action, &QAction::trigger);
  auto follow = [twin, action, followText] {
    twin->setEnabled(action->isEnabled());
    twin->setVisible(action->isVisible());
    if (followText)
      twin->setText(action->text());
  };
  connect(action, &QAction::changed, twin, follow);
  // Only the enabled state is copied at once; visibility and text follow from the primary's next
  // change on.
  twin->setEnabled(action->isEnabled());
  return twin;
}

void TFolderViewForm::BuildMenuBar() {
  QMenu *file = menuBar_->addMenu(tr("File"));
  file->setObjectName(QStringLiteral("File1"));
  AddTwin(file, QStringLiteral("OpenReferrer1"), tr("Open Source Page in Web Browser..."),
          QStringLiteral("OpenReferrer2"), false);
  AddTwin(file, QStringLiteral("OpenTarget1"), tr("Open Target Page in Web Browser..."),
          QStringLiteral("OpenTarget2"), false);
  file->addSeparator();
  AddTwin(file, QStringLiteral("RenameImage1"), tr("Rename Image... [Ctrl+Enter]"),
          QStringLiteral("RenameImage2"), true);
  AddTwin(file, QStringLiteral("DeleteImage1"), tr("Delete Image(s) [Del]"), QStringLiteral("DeleteImage2"),
          true);
  AddTwin(file, QStringLiteral("EmailImage1"), tr("Email Image(s) [Ctrl+E]"), QStringLiteral("EmailImage2"),
          true);
  AddTwin(file, QStringLiteral("FileProperties1"), tr("File Properties..."),
          QStringLiteral("FileProperties2"), false);
  file->addSeparator();
  // Forced visible, then cut from the primary's changed signal; its click still triggers
  // ReturnToFilmstrip2, only the hiding no longer follows.
  AddTwin(file, QStringLiteral("ReturnToFilmstrip1"), tr("Return to Filmstrip"),
          QStringLiteral("ReturnToFilmstrip2"), false)
      ->setVisible(true);
  // Only the advanced window has this menu, so its item stays visible
  // while the pop-up's copy comes and goes with the mode.
  disconnect(Action(QStringLiteral("ReturnToFilmstrip2")), &QAction::changed,
             Action(QStringLiteral("ReturnToFilmstrip1")), nullptr);
  AddTwin(file, QStringLiteral("RenameFolder1"), tr("Rename Folder..."), QStringLiteral("RenameFolder2"),
          false);
  AddTwin(file, QStringLiteral("DeleteFolder1"), tr("Delete Folder"), QStringLiteral("DeleteFolder2"), false);
  file->addSeparator();
  AddTwin(file, QStringLiteral("CloseFolder1"), tr("Close Folder"), QStringLiteral("CloseFolder2"), false);

  QMenu *edit = menuBar_->addMenu(tr("Edit"));
  edit->setObjectName(QStringLiteral("Edit1"));
  AddTwin(edit, QStringLiteral("CopyImage1"), tr("Copy Image(s) [Ctrl+C]"), QStringLiteral("CopyImage2"),
          true);
  AddTwin(edit, QStringLiteral("CutImage1"), tr("Cut Image(s) [Ctrl+X]"), QStringLiteral("CutImage2"), true);
  AddTwin(edit, QStringLiteral("PasteImage1"), tr("Paste Image(s) [Ctrl+V]"), QStringLiteral("PasteImage2"),
          true);
  edit->addSeparator();
  AddTwin(edit, QStringLiteral("SelectAll1"), tr("Select All [Ctrl+A]"), QStringLiteral("SelectAll2"), false);

  QMenu *view = menuBar_->addMenu(tr("View"));
  view->setObjectName(QStringLiteral("View1"));
  // Exclusive like the sort groups; the initial check follows listStyle_.
  listStyleGroup_ = new QActionGroup(this);
  const std::pair<ListStyle, QString> styles[] = {{ListStyle::SmallIcons, tr("Small Icons")},
                                                  {ListStyle::List, tr("List")},
                                                  {ListStyle::Details, tr("Details")}};
  const QString styleNames[] = {QStringLiteral("SmallIcons1"), QStringLiteral("List1"),
                                QStringLiteral("Details1")};
  // styles and styleNames are matched by index, three entries each.
  for (int index = 0; index < 3; ++index) {
    const ListStyle style = styles[index].first;
    QAction *item = AddAction(view, styleNames[index], styles[index].second);
    item->setCheckable(true);
    item->setChecked(style == listStyle_);
    listStyleGroup_->addAction(item);
    connect(item, &QAction::triggered, this, [this, style] { SetListStyle(style); });
  }
  view->addSeparator();
  // The same sortMenu_ as in the pop-up and on the sort button.
  view->addMenu(sortMenu_);
  AddTwin(view, QStringLiteral("RefreshView1"), tr("Refresh [Shift+F5]"), QStringLiteral("RefreshView2"),
          false);
}

// A floating window that is not the host's current view starts no wizard and leaves the host's
// caption alone.
bool TFolderViewForm::IsCurrentView() const { return host_.CurrentFolderView() == this; }

// Opening --------------------------------------------------------------------

void TFolderViewForm::OpenFolder(const QString &pathOrAddress) {
  // An address makes a web folder: web-only actions and buttons are shown only for it, and
  // local-only ones are hidden below.
  isWebFolder_ = IsURL(pathOrAddress);
  for (const char *webOnly : {"OpenReferrer2", "OpenTarget2", "SortByWebAddress"})
    actions_.value(QString::fromLatin1(webOnly))->setVisible(isWebFolder_);
  for (const char *webOnly : {"BtnReferrerLink", "BtnTargetLink", "BtnDownload"})
    Button(QString::fromLatin1(webOnly))->setVisible(isWebFolder_);
  folderControlPanel_->findChild<QFrame *>(QStringLiteral("BvlDownload"))->setVisible(isWebFolder_);
  aniDownload_->setVisible(isWebFolder_);
  // Downloads come and go with the run: no reloading from disk, no resizing
  // in place, and no thumbnails kept for them.
  Button(QStringLiteral("BtnRefresh"))->setEnabled(!isWebFolder_);
  Button(QStringLiteral("BtnBatchResize"))->setEnabled(!isWebFolder_);
  largeFilmPanel_->SetDiskCacheEnabled(!isWebFolder_);
  // On a failure the folder stays empty: the view gets an empty folder path, the error sits in
  // status panel 1, and createdDownloadFolder_ stays empty so RemoveDownloadFolder deletes
  // nothing.
  if (isWebFolder_) {
    webAddress_ = pathOrAddress;
    QString folder;
    try {
      downloadRoot_ = GetTempFolder();
      folder = MakeWebFolderNameIn(downloadRoot_, pathOrAddress, true);
      createdDownloadFolder_ = QDir::cleanPath(folder);
    } catch (const std::exception &error) {
      downloadFolderError_ = QString::fromLocal8Bit(error.what());
      statusPanels_[1]->SetText(downloadFolderError_);
    }
    // Nothing is watched or read from disk here; items arrive one by one through AddWebImage.
    sync_.SetWebFolder(true);
    SetFolderPath(QDir::cleanPath(folder));
    for (const char *localOnly : {"RenameFolder2", "DeleteFolder2", "RefreshView2"})
      actions_.value(QString::fromLatin1(localOnly))->setVisible(false);
  } else {
    QString folder;
    QString name;
    // A path to a file opens its folder with that file selected; a folder path opens with no name.
    SplitOpenedPath(pathOrAddress, folder, name);
    SetFolderPath(folder);
    // Watched before it is read, so that nothing written meanwhile is missed.
    StartWatching();
    LoadFolder(name);
  }
  // Open shows the selected file in the main view; the first update tick follows 100 ms later.
  UpdateCommandStates();
  ApplySelection(Open | Scroll);
  folderUpdateTimer_->start(kFirstTickMs);
}

void TFolderViewForm::StartWatching() {
  // Without a watch (the system's limit reached) the periodic resync still
  // keeps the list in step, only later.
  watcher_->Watch(folderPath_);
}

void TFolderViewForm::SetFolderPath(const QString &path) {
  // The first call only records path, caption and the sync's folder: with no old path there is no
  // list to rewrite and no shown image to follow.
  const QString oldPath = folderPath_;
  folderPath_ = path;
  sync_.SetFolder(path);
  shortCaption_ = FolderDisplayName(isWebFolder_ ? webAddress_ : folderPath_);
  SetWindowCaption();
  if (oldPath.isEmpty())
    return;
  // Later calls, as on a rename of the folder, move every item's path into the new folder.
  model_.RewriteFolder(path);
  if (oldPath != path && IsCurrentView()) {
    const QString current = host_.CurrentImageName();
    // If the shown image is the anchor, the main view gets its full new path; otherwise it gets
    // the new folder path with the current name.
    if (!selection_.IsEmpty() && current == selection_.Anchor())
      host_.SetCurrentImage(JoinPath(path, current), current);
    else
      host_.SetCurrentImage(path, current);
  }
  // The tab's caption and hint follow at once, in the background too.
  if (oldPath != path)
    host_.UpdateCaptionAndStatus();
  // After a move the folder is watched again at its new path when the watcher no longer watches; a
  // web folder is never watched.
  if (!isWebFolder_ && !watcher_->IsWatching())
    StartWatching();
}

void TFolderViewForm::SetWindowCaption() {
  // Floating: the whole native path as the window title; docked: the short caption, which is the
  // tab text.
  setWindowTitle(isWindow() ? QDir::toNativeSeparators(DisplayPath()) : shortCaption_);
}

void TFolderViewForm::LoadFolder(const QString &nameToSelect) {
  // The callback gets (done, total) while the host takes (maximum, value), hence the swapped
  // order.
  sync_.LoadFolder(
      nameToSelect, [this](int done, int total) { host_.SetMainProgress(total, done); },
      [this] {
        // The first files of a large folder are shown while the rest is
        // still being read.
        if (imageView_->isVisible())
          imageView_->viewport()->repaint();
      });
  ListChanged();
  // Scroll only: ApplySelection still opens the anchor when this is the current view.
  ApplySelection(Scroll);
  host_.UpdateCaptionAndStatus();
}

void TFolderViewForm::ReloadFolder(bool noOpen) {
  // Downloads are not read from disk, so a web folder is never reloaded.
  if (isWebFolder_)
    return;
  BusyCursor busy;
  // The user's place in the strip (and in the list) stays where it was when
  // the folder still fills the same width.
  const int stripOffset = largeFilmPanel_->ScrollOffset();
  // The offsets are put back only when the largest offset, or the list's maximum, came out the
  // same: 40 files before and after give the same maximum and the old place returns, while one
  // file more changes it and the reload's own scroll stands.
  const int largestOffset = largeFilmPanel_->LargestOffset();
  QScrollBar *bar = imageView_->verticalScrollBar();
  const int listOffset = bar->value();
  const int listMaximum = bar->maximum();
  // A name no file has: only the kept selection is shown again.
  LoadFolder(QStringLiteral("/NONE/"));
  UpdateCommandStates();
  // noOpen comes from Resync's reload: the list is rebuilt without loading the anchor into the
  // main view.
  ApplySelection((noOpen ? 0 : Open) | Scroll);
  if (largeFilmPanel_->LargestOffset() == largestOffset)
    largeFilmPanel_->SetScrollOffset(stripOffset);
  if (bar->maximum() == listMaximum)
    bar->setValue(listOffset);
}

void TFolderViewForm::EndThumbUpdate() {
  // Ends a batch of thumbnail updates; EndUpdate runs only while the strip is in one, then the
  // scroll bar is recomputed and synced and the list repainted.
  thumbUpdateBatch_ = false;
  if (largeFilmPanel_->IsUpdating())
    largeFilmPanel_->EndUpdate();
  largeFilmPanel_->SetupScrollBar();
  largeFilmPanel_->SyncScrollBar();
  imageView_->viewport()->update();
}

// Items ----------------------------------------------------------------------

QString TFolderViewForm::ItemSourceByName(const QString &name) const {
  // An unlisted name still gets a path in the folder; a listed web item with an address gives the
  // address, any other item its FileName, the full path kept in the model.
  const int row = model_.IndexOfName(name);
  if (row < 0)
    return JoinPath(folderPath_, name);
  const FolderItem &item = model_.Item(row);
  return isWebFolder_ && !item.WebAddress.isEmpty() ? item.WebAddress : item.FileName;
}

QString TFolderViewForm::DisplayNameByName(const QString &name) const {
  // A web item shows the file-name part of its address; a local item, or an unlisted name, shows
  // the name itself.
  const int row = model_.IndexOfName(name);
  if (row < 0)
    return name;
  const FolderItem &item = model_.Item(row);
  return isWebFolder_ && !item.WebAddress.isEmpty() ? URLFileName(item.WebAddress) : name;
}

bool TFolderViewForm::FileExists(const QString &name) const {
  // A regular file only: a folder of that name counts as missing.
  return QFileInfo(JoinPath(folderPath_, name)).isFile();
}

int TFolderViewForm::AddFileItem(const QString &name, bool select) {
  // Read before the add: only a view with nothing selected picks around the new row.
  const bool hadSelection = !selection_.IsEmpty();
  const int row = sync_.AddFileItem(name);
  // A negative row means nothing was added, and the caller gets it back unchanged.
  if (row < 0)
    return row;
  ListChanged();
  if (select) {
    // The selection's reselection around the new row picks an item when nothing was selected, and
    // Open then shows it.
    if (!hadSelection)
      ReselectAfterRemoval(row);
    ApplySelection(Open);
  }
  UpdateCommandStates();
  return row;
}

QString TFolderViewForm::RemoveItem(const QString &name, bool deleteFile, bool openNext) {
  const int row = model_.IndexOfName(name);
  // "-" for an unlisted name, and below for a file the delete could not remove, whose item then
  // stays listed.
  if (row < 0)
    return QStringLiteral("-");
  if (deleteFile) {
    // Downloads of a web folder are the program's own copies; the user's
    // files go to the trash.
    const QStringList paths{model_.Item(row).FileName};
    const FileOperations::Result result =
        isWebFolder_ ? FileOperations::DeletePermanently(paths) : FileOperations::MoveToTrash(paths);
    if (!result.Succeeded())
      return QStringLiteral("-");
  }
  // The name leaves the selection before its row goes, then ReselectAfterRemoval picks around the
  // old index; the new anchor is returned for the caller to show.
  selection_.Remove(name);
  model_.RemoveAt(row);
  ListChanged();
  ReselectAfterRemoval(row);
  UpdateCommandStates();
  ApplySelection((openNext ? Open : 0) | Scroll);
  return selection_.Anchor();
}

void TFolderViewForm::ReselectAfterRemoval(int index) {
  // FileExists is the test handed to the selection for candidate names, checked against the disk
  // rather than the model.
  selection_.ReselectAfterRemoval(model_, index, [this](const QString &name) { return FileExists(name); });
}

void TFolderViewForm::RenameItem(const QString &oldName, const QString &newName) {
  const int row = model_.IndexOfName(oldName);
  // An unlisted old name, or one renamed to itself, changes nothing.
  if (row < 0 || oldName == newName)
    return;
  // A file renamed onto a listed name replaces that item.
  const int replaced = model_.IndexOfName(newName);
  if (replaced >= 0) {
    selection_.Remove(newName);
    model_.RemoveAt(replaced);
  }
  // The main view follows before the selection does, while the old name still names the shown
  // image.
  if (IsCurrentView() && host_.CurrentImageName() == oldName)
    host_.SetCurrentImage(JoinPath(folderPath_, newName), newName);
  selection_.Rename(oldName, newName);
  // Looked up again because RemoveAt(replaced) may have shifted rows: the old name at row 5 and
  // the replaced one at row 2 leave the old name at row 4.
  model_.SetPath(model_.IndexOfName(oldName), JoinPath(folderPath_, newName));
  UpdateCommandStates();
}

void TFolderViewForm::UpdateItemFromDisk(const QString &name) { sync_.UpdateItemFromDisk(name); }

void TFolderViewForm::FitDimensionsColumn(int firstRow, int lastRow) {
  QHeaderView *header = imageView_->header();
  const QFontMetrics metrics = imageView_->fontMetrics();
  // The item's own text margins, as the style draws them, on both sides.
  const int margins =
      2 * (imageView_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, imageView_) + 1) + 2;
  // The column starts from its present width and only grows. Were the focus-frame margin 1, the
  // margins above would come to 2 × (1 + 1) + 2 = 6 pixels.
  int widest = header->sectionSize(FolderModel::DimensionsColumn);
  // The row range is clamped to the model: a range past the last row stops at Count() - 1, and a
  // negative first row starts at 0.
  const int last = qMin(lastRow, model_.Count() - 1);
  for (int row = qMax(0, firstRow); row <= last; ++row) {
    const QString &text = model_.Item(row).InfoText;
    if (!text.isEmpty())
      widest = qMax(widest, metrics.horizontalAdvance(text) + margins);
  }
  if (widest > header->sectionSize(FolderModel::DimensionsColumn))
    header->resizeSection(FolderModel::DimensionsColumn, widest);
}

void TFolderViewForm::CheckExifThumbnail(int row, QSize size) {
  const QString path = model_.Item(row).FileName;
  // At most once per file and run; never for a read-only file.
  if (!exifChecker_.ShouldRewrite(path, size))
    return;
  // The status text is replaced while Rewrite runs and put back as soon as it returns.
  const QString saved = host_.MainStatusText();
  host_.SetMainStatusText(tr("Updating EXIF Thumbnail for %1...").arg(DisplayNameByName(model_.NameAt(row))));
  exifChecker_.Rewrite(path, size);
  host_.SetMainStatusText(saved);
}

// Disk sync ------------------------------------------------------------------

void TFolderViewForm::Resync(Changes changes) { Resync(int(changes), false); }

void TFolderViewForm::Resync(int mode, bool incremental) {
  // Taken before the sync, so a vanished anchor can still be replaced by a neighbour of its old
  // row.
  const int anchorIndex = model_.IndexOfName(selection_.Anchor());
  const FolderSync::Result result = sync_.Resync(mode, incremental);
  // When the sync asks for a full reload, the list is read again without opening, and only a view
  // that had a listed anchor reselects around its old index.
  if (result.reloadInstead) {
    ReloadFolder(true);
    if (anchorIndex >= 0) {
      ReselectAfterRemoval(anchorIndex);
      UpdateCommandStates();
      ApplySelection(Scroll);
    }
    return;
  }
  // A changed list takes the full after-change path; updates alone only refresh commands and
  // status panels, since sizes may have changed.
  if (result.ChangedList())
    AfterListChanged(anchorIndex);
  else if (result.updated > 0)
    UpdateCommandStates();
}

void TFolderViewForm::AfterListChanged(int anchorIndex) {
  ListChanged();
  ReselectAfterRemoval(anchorIndex);
  UpdateCommandStates();
  // A picture still on screen after its file went would let the next
  // command act on another file than the one the user sees.
  ApplySelection(ShownImageRemoved() ? Scroll : NoOpen);
}

bool TFolderViewForm::ShownImageRemoved() const {
  // Another view's image, or a new image not yet saved, never counts as removed from this folder.
  if (!IsCurrentView() || host_.IsNewImage())
    return false;
  const QString name = host_.CurrentImageName();
  // True only when the shown path is this folder's file of that name and the model no longer lists
  // it.
  return !name.isEmpty() && host_.CurrentImagePath() == JoinPath(folderPath_, name) && !model_.Contains(name);
}

// Restarting the 1 ms timer folds several requests into one resync.
void TFolderViewForm::ScheduleRemovalCheck() { fileOpDelayTimer_->start(); }

void TFolderViewForm::SuspendWatching() {
  // The sync and the watcher are paused and resumed together; each SuspendWatching needs its
  // ResumeWatching.
  sync_.SuspendWatching();
  watcher_->Suspend();
}

void TFolderViewForm::ResumeWatching() {
  sync_.ResumeWatching();
  watcher_->Resume();
}

// In the shown code only OpenFolder and the tick itself start the timer again.
void TFolderViewForm::StopUpdateTimer() { folderUpdateTimer_->stop(); }

void TFolderViewForm::FolderUpdateTimerTimer() {
  // A closing view stops here without restarting the timer, so the ticks end.
  if (closing_)
    return;
  const int anchorIndex = model_.IndexOfName(selection_.Anchor());
  int interval = 15000;
  try {
    // The sync may fill in more only while this view is visible and no transition plays in the
    // main view.
    const bool mayFill = isVisible() && !host_.IsTransitionPlaying();
    const FolderSync::TickResult tick = sync_.UpdateTimerTick(IsCurrentView(), mayFill);
    interval = tick.nextIntervalMs;
    if (tick.resync.ChangedList())
      AfterListChanged(anchorIndex);
    else if (tick.resync.updated > 0)
      UpdateCommandStates();
  } catch (const std::exception &error) {
    // Out of memory in a tick: the next tick tries again.
    qWarning("The folder update of %s failed: %s", qUtf8Printable(folderPath_), error.what());
  }
  // Restarted in every case that gets here, after a failed tick with 15000 ms.
  folderUpdateTimer_->start(interval);
}

// Change notifications -------------------------------------------------------

void TFolderViewForm::StShellNotifyFileCreate(const QString &name) {
  // Files of unsupported types are ignored; a listed name means the file was replaced and is
  // handled as a change.
  if (closing_ || !IsSupportedImageFile(name))
    return;
  // A name already listed was replaced by another file of that name.
  if (model_.Contains(name)) {
    StShellNotifyFileChange(name);
    return;
  }
  const int anchorIndex = model_.IndexOfName(selection_.Anchor());
  // A negative row means the sync did not add the file, and nothing else changes.
  if (sync_.AddFileItem(name) >= 0)
    AfterListChanged(anchorIndex);
}

void TFolderViewForm::StShellNotifyFileDelete(const QString &name) {
  // Unlisted names are ignored; the item goes without touching the file and without opening the
  // next image.
  if (closing_ || !model_.Contains(name))
    return;
  RemoveItem(name, false, false);
}

void TFolderViewForm::StShellNotifyFileRename(const QString &oldName, const QString &newName) {
  if (closing_)
    return;
  if (!IsSupportedImageFile(newName)) {
    // Renamed to a type we do not show: the file is gone from the list's
    // point of view, and keeping the item would point at nothing.
    StShellNotifyFileDelete(oldName);
    return;
  }
  // A rename from an unlisted name, such as from a type the list does not show, is a new file for
  // this view.
  if (!model_.Contains(oldName)) {
    StShellNotifyFileCreate(newName);
    return;
  }
  // A listed file renamed to another shown type keeps its item under the new name.
  RenameItem(oldName, newName);
}

void TFolderViewForm::StShellNotifyFileChange(const QString &name) {
  if (closing_)
    return;
  // A change to an unlisted file adds it, through the create handler's type check.
  if (!model_.Contains(name)) {
    StShellNotifyFileCreate(name);
    return;
  }
  // The item's details are read again; the command states follow, as its size may have changed.
  sync_.UpdateItemFromDisk(name);
  UpdateCommandStates();
}

void TFolderViewForm::StShellNotifyFolderChange() {
  if (closing_)
    return;
  try {
    // A change the watcher could not describe: all changes are rescanned.
    Resync(FolderSync::AllChanges, false);
  } catch (const std::exception &error) {
    // The update timer's next rescan catches up.
    qWarning("Rescanning %s failed: %s", qUtf8Printable(folderPath_), error.what());
  }
}

void TFolderViewForm::StShellNotifyFolderRename(const QString &newPath) {
  if (closing_)
    return;
  if (newPath.isEmpty()) {
    // Moved where we cannot follow (another folder, the trash): for this
    // view the folder is gone.
    StShellNotifyFolderDelete();
    return;
  }
  // The view follows the folder to its new path.
  SetFolderPath(QDir::cleanPath(newPath));
}

void TFolderViewForm::StShellNotifyFolderDelete() {
  if (closing_)
    return;
  // Without the dialog the view closes with no message.
  THelpDlg *dialog = host_.HelpDlg();
  if (dialog) {
    // Saving is offered only when this view is current and the shown image has changes.
    const bool offerSave = IsCurrentView() && host_.ImageModified();
    dialog->SetButtons(offerSave ? QStringList{tr("Close Folder"), tr("Save Image")}
                                 : QStringList{tr("Close Folder")});
    if (dialog->ShowError(tr("The Image Folder you have open has been deleted.")) == THelpDlg::SecondButton &&
        offerSave)
      host_.SaveImageAs();
  }
  // The folder is gone either way; CloseWithoutPrompt skips the close-folder prompt.
  CloseWithoutPrompt();
}

// Selection ------------------------------------------------------------------

void TFolderViewForm::SelectOnly(const QString &name) {
  // Unlisted names are ignored; these helpers change selection_ and the commands only, and their
  // callers apply the selection.
  if (!model_.Contains(name))
    return;
  selection_.SelectOnly(name);
  UpdateCommandStates();
}

void TFolderViewForm::AddToSelection(const QString &name) {
  if (!model_.Contains(name))
    return;
  selection_.Add(name);
  UpdateCommandStates();
}

void TFolderViewForm::RemoveFromSelection(const QString &name) {
  selection_.Remove(name);
  UpdateCommandStates();
}

void TFolderViewForm::SelectRange(const QString &name) {
  // The busy cursor covers a range that may span thousands of rows.
  BusyCursor busy;
  selection_.SelectRange(model_, name);
  UpdateCommandStates();
}

void TFolderViewForm::AddRange(const QString &name) {
  BusyCursor busy;
  selection_.AddRange(model_, name);
  UpdateCommandStates();
}

void TFolderViewForm::SelectAll() {
  BusyCursor busy;
  selection_.SelectAll(model_);
  UpdateCommandStates();
  ApplySelection(Open | Scroll);
}

void TFolderViewForm::SelectAndShow(const QString &name) {
  // An unlisted name leaves the present selection, which is then shown.
  if (model_.Contains(name))
    selection_.SelectOnly(name);
  UpdateCommandStates();
  if (selection_.IsEmpty())
    return;
  // FileName is the full path, compared with the host's: an image already shown is not reloaded,
  // and while folders are restored no save prompt appears.
  const QString anchorPath = model_.Item(model_.IndexOfName(selection_.Anchor())).FileName;
  if (host_.CurrentImagePath() != anchorPath &&
      (host_.IsRestoringFolders() || host_.CheckSaveBeforeLeaving() == LeaveDecision::GoOn))
    ApplySelection(Open | Scroll);
}

void TFolderViewForm::SelectFirst() {
  if (model_.Count() == 0)
    return;
  selection_.SelectOnly(model_.NameAt(0));
  ApplySelection(Open | Scroll);
}

void TFolderViewForm::SelectLast() {
  if (model_.Count() == 0)
    return;
  selection_.SelectOnly(model_.NameAt(model_.Count() - 1));
  ApplySelection(Open | Scroll);
}

void TFolderViewForm::SelectNext() {
  const int count = model_.Count();
  if (count == 0)
    return;
  const int anchor = model_.IndexOfName(selection_.Anchor());
  // Wraps: with 5 items an anchor at row 4 steps to 0, and no anchor starts at 0.
  const int next = anchor < 0 || anchor >= count - 1 ? 0 : anchor + 1;
  selection_.SelectOnly(model_.NameAt(next));
  ApplySelection(Open | Scroll);
}

void TFolderViewForm::SelectPrevious() {
  const int count = model_.Count();
  if (count == 0)
    return;
  const int anchor = model_.IndexOfName(selection_.Anchor());
  // Wraps backward: an anchor at row 0, or none, goes to the last row.
  const int previous = anchor <= 0 ? count - 1 : anchor - 1;
  selection_.SelectOnly(model_.NameAt(previous));
  ApplySelection(Open | Scroll);
}

// For the list, a 400-pixel viewport with 20-pixel rows pages by 400 / 20 - 1 = 19 rows; a strip
// whose thumbnail size is still 0 pages by 1.
int TFolderViewForm::PageStep() const {
  // As many items as are in sight, less one, and never less than one: the
  // thumbnails of the row, or the rows of the advanced window's list.
  if (!isWindow()) {
    const int thumbSize = largeFilmPanel_->ThumbSize();
    if (thumbSize <= 0)
      return 1;
    return qMax(1, largeFilmPanel_->ThumbView()->width() / (thumbSize + FilmstripGeometry::kVertBorder) - 1);
  }
  const int rowHeight = qMax(1, imageView_->sizeHintForRow(0));
  return qMax(1, imageView_->viewport()->height() / rowHeight - 1);
}

void TFolderViewForm::SelectPageBack() {
  const int count = model_.Count();
  if (count == 0)
    return;
  // With no selection the anchor counts as -1, so paging back lands on row 0; anchor 3 with a step
  // of 5 gives -2, clamped to 0.
  const int anchor = selection_.IsEmpty() ? -1 : model_.IndexOfName(selection_.Anchor());
  selection_.SelectOnly(model_.NameAt(qBound(0, anchor - PageStep(), count - 1)));
  ApplySelection(Open | Scroll);
}

void TFolderViewForm::SelectPageForward() {
  const int count = model_.Count();
  if (count == 0)
    return;
  // With no selection, or an unlisted anchor, paging forward counts from row 0; the result is
  // clamped to the last row.
  const int anchor = selection_.IsEmpty() ? 0 : qMax(0, model_.IndexOfName(selection_.Anchor()));
  selection_.SelectOnly(model_.NameAt(qBound(0, anchor + PageStep(), count - 1)));
  ApplySelection(Open | Scroll);
}

void TFolderViewForm::ApplySelection(int flags) {
  // FromList: the selection came from the Qt lists, so it is not pushed back into them.
  if (!(flags & FromList)) {
    // applyingSelection_ keeps ImageViewSelectionChanged from reading back the rows while they are
    // being set.
    applyingSelection_ = true;
    QItemSelection rows;
    for (const QString &name : selection_.Names()) {
      const int row = model_.IndexOfName(name);
      if (row >= 0)
        rows.select(model_.index(row, 0), model_.index(row, FolderModel::ColumnCount - 1));
    }
    QItemSelectionModel *selectionModel = imageView_->selectionModel();
    // Whole rows, every column, replace whatever the lists held.
    selectionModel->select(rows, QItemSelectionModel::ClearAndSelect);
    const int current = model_.IndexOfName(selection_.Current());
    // The current row moves with NoUpdate, so the selection just set stays as it is.
    if (current >= 0)
      selectionModel->setCurrentIndex(model_.index(current, 0), QItemSelectionModel::NoUpdate);
    applyingSelection_ = false;
  }
  // The row paints the selection it is given; it only needs telling.
  largeFilmPanel_->SelectionChanged();
  if ((flags & Scroll) && !selection_.IsEmpty())
    ScrollCurrentIntoView();
  // The anchor is shown when Open asks or this is the current view, and never under NoOpen.
  if (((flags & Open) || IsCurrentView()) && !(flags & NoOpen))
    ShowAnchorInMain();
  UpdateCommandStates();
  largeFilmPanel_->SyncScrollBar();
}

void TFolderViewForm::ScrollCurrentIntoView() {
  const QString current = selection_.Current();
  const int row = model_.IndexOfName(current);
  if (row < 0)
    return;
  // Floating, the visible list scrolls; docked, the strip does.
  if (isWindow())
    CurrentList()->scrollTo(model_.index(row, 0));
  else
    largeFilmPanel_->ScrollIntoView(current, false);
}

void TFolderViewForm::ListChanged() {
  // After rows come or go the strip's scroll bar is recomputed and the strip repainted.
  largeFilmPanel_->SetupScrollBar();
  largeFilmPanel_->PaintPerforations(-1, true, 3);
}

void TFolderViewForm::ShowAnchorInMain() {
  // With nothing selected this view becomes current, and the picture is cleared unless the save
  // check decides Abandon, which keeps it.
  if (selection_.IsEmpty()) {
    host_.SetCurrentFolderView(this);
    // Nothing selected: the picture goes, unless its changes are kept.
    if (host_.CheckSaveBeforeLeaving() == LeaveDecision::Abandon)
      return;
    host_.ClearImageView();
    return;
  }
  // The host's setting may keep selections from opening images.
  if (!host_.SelectionOpensImages())
    return;
  const QString anchor = selection_.Anchor();
  const QString path = JoinPath(folderPath_, anchor);
  // Already shown: nothing is reloaded.
  if (path == host_.CurrentImagePath())
    return;
  // While folders are restored there is no save prompt and no existence check; otherwise a
  // decision of Abandon, or a file that is gone, leaves the main view as it is.
  if (!host_.IsRestoringFolders() &&
      (host_.CheckSaveBeforeLeaving() == LeaveDecision::Abandon || !QFileInfo(path).isFile()))
    return;
  host_.LoadImageIntoView(this, anchor);
}

void TFolderViewForm::ImageViewSelectionChanged() {
  // Ignored while ApplySelection sets the rows itself or while the model adds, removes or reorders
  // rows.
  if (applyingSelection_ || modelChanging_ > 0)
    return;
  // Rows in display order; names that stay keep their place in the order.
  QStringList collected;
  const QModelIndexList rows = imageView_->selectionModel()->selectedRows();
  QList<int> sortedRows;
  for (const QModelIndex &index : rows)
    sortedRows.append(index.row());
  // Sorted so that names are added in display order.
  std::sort(sortedRows.begin(), sortedRows.end());
  for (int row : sortedRows)
    collected.append(model_.NameAt(row));
  const QSet<QString> kept(collected.cbegin(), collected.cend());
  // Iterates a copy, since Remove changes the list being read.
  for (const QString &name : QStringList(selection_.Names())) {
    if (!kept.contains(name))
      selection_.Remove(name);
  }
  for (const QString &name : collected)
    selection_.Add(name);
  UpdateCommandStates();
  // FromList leaves the lists as the user set them; Open and Scroll show the anchor and bring the
  // current item into sight.
  ApplySelection(FromList | Open | Scroll);
}

// Sorting --------------------------------------------------------------------

void TFolderViewForm::SetSortKey(int key) {
  // All three sort changes end in ApplySortChecks, which syncs the checks and re-sorts.
  model_.SetSortKey(key);
  ApplySortChecks();
}

void TFolderViewForm::SetSortAscending(bool ascending) {
  model_.SetSortAscending(ascending);
  ApplySortChecks();
}

void TFolderViewForm::SortByColumn(int column) {
  model_.SortByColumn(column);
  ApplySortChecks();
}

void TFolderViewForm::ApplySortChecks() {
  for (QAction *action : sortKeyGroup_->actions())
    action->setChecked(action->data().toInt() == model_.SortKey());
  Action(QStringLiteral("SortAscending"))->setChecked(model_.SortAscending());
  Action(QStringLiteral("SortDescending"))->setChecked(!model_.SortAscending());
  SortItems();
}

void TFolderViewForm::SortItems() {
  // An empty model has nothing to sort or reselect.
  if (model_.Count() == 0)
    return;
  model_.SortItems();
  // Rows moved, so the list rows are selected again by name and the current one is scrolled into
  // view.
  ApplySelection(Scroll);
  imageView_->viewport()->update();
}

// Open with -------------------------------------------------------------------

void TFolderViewForm::BuildOpenWithMenu() {
  // The items and openWithApps_ are rebuilt together, so each item's index points at its own
  // program.
  shellPopupMenu_->clear();
  openWithApps_.clear();
  if (selection_.IsEmpty())
    return;
  // The catalogue is made on first use and kept.
  if (!desktopApps_)
    desktopApps_ = std::make_unique<DesktopAppCatalog>();
  QStringList paths;
  for (const QString &name : selection_.Names())
    paths.append(JoinPath(folderPath_, name));
  // On an exception openWithApps_ stays as cleared above, and the menu shows "[Empty]".
  try {
    openWithApps_ = desktopApps_->AppsForFiles(paths);
  } catch (...) {
    // The menu is built from what could be read.
  }
  for (int index = 0; index < openWithApps_.size(); ++index) {
    const OpenWithApp &app = openWithApps_.at(index);
    QAction *item = shellPopupMenu_->addAction(AppIcon(app), app.name);
    connect(item, &QAction::triggered, this, [this, index] { ExecuteShellClick(index); });
  }
  if (openWithApps_.isEmpty())
    shellPopupMenu_->addAction(tr("[Empty]"))->setEnabled(false);
}

bool TFolderViewForm::HasOpenWithPrograms() {
  // The programs depend on the files' types only: one file of each
  // extension stands for the rest, and the answer is kept while the
  // selection holds the same extensions, so stepping through a folder asks
  // the desktop once.
  QMap<QString, QString> byExtension;
  // Keyed by lowercase extension: for "a.jpg", "b.JPG" and "c.png" the keys are ["jpg", "png"],
  // with b.JPG standing for jpg as the later name wins. QMap keeps keys sorted, so the comparison
  // does not depend on selection order.
  for (const QString &name : selection_.Names())
    byExtension.insert(QFileInfo(name).suffix().toLower(), name);
  const QStringList extensions = byExtension.keys();
  if (openWithKnown_ && extensions == openWithExtensions_)
    return openWithAvailable_;
  if (!desktopApps_)
    desktopApps_ = std::make_unique<DesktopAppCatalog>();
  QStringList paths;
  for (const QString &name : std::as_const(byExtension))
    paths.append(JoinPath(folderPath_, name));
  // A failure counts as no programs, and that answer is cached like any other.
  bool available = false;
  try {
    available = !desktopApps_->AppsForFiles(paths).isEmpty();
  } catch (...) {
  }
  openWithKnown_ = true;
  openWithExtensions_ = extensions;
  openWithAvailable_ = available;
  return available;
}

void TFolderViewForm::ShowSelectedFileProperties() {
  // Properties are shown for exactly one file.
  if (selection_.Count() != 1)
    return;
  ShowFileProperties(JoinPath(folderPath_, selection_.Anchor()), this);
}

void TFolderViewForm::ExecuteShellClick(int index) {
  // An index outside the present list is ignored.
  if (index < 0 || index >= openWithApps_.size())
    return;
  QStringList paths;
  for (const QString &name : selection_.Names())
    paths.append(JoinPath(folderPath_, name));
  // One start per file; a file that cannot be started is passed by.
  LaunchApp(openWithApps_.at(index), paths, folderPath_);
}

// Commands and status --------------------------------------------------------

void TFolderViewForm::UpdateCommandStates() {
  // Refreshes every command's enabled state and caption, the open-with entries and both status
  // panels; when this view is current the host's caption follows, and CommandStatesChanged is
  // emitted last.
  const int selected = selection_.Count();
  const bool one = selected == 1;
  const bool any = selected >= 1;
  // An empty caption leaves the action's text as it is.
  auto set = [this](const char *name, bool enabled, const QString &caption = {}) {
    QAction *action = actions_.value(QString::fromLatin1(name));
    if (!caption.isEmpty())
      action->setText(caption);
    action->setEnabled(enabled);
  };
  // single is set only for exactly one selected name that the model still lists.
  const FolderItem *single = one && model_.Contains(selection_.Anchor())
                                 ? &model_.Item(model_.IndexOfName(selection_.Anchor()))
                                 : nullptr;
  set("OpenReferrer2", one && isWebFolder_);
  set("OpenTarget2", one && isWebFolder_ && single && !single->TargetLink.isEmpty());
  set("FileProperties2", one);
  set("RenameImage2", any, one ? tr("Rename Image [Ctrl+Enter]") : tr("Rename Images [Shift+Ctrl+Enter]"));
  set("DeleteImage2", any, one ? tr("Delete Image [Del]") : tr("Delete Images [Del]"));
  set("EmailImage2", any, one ? tr("Email Image [Ctrl+E]") : tr("Email Images [Ctrl+E]"));
  set("CopyImage2", any, one ? tr("Copy Image [Ctrl+C]") : tr("Copy Images [Ctrl+C]"));
  set("CutImage2", any, one ? tr("Cut Image [Ctrl+X]") : tr("Cut Images [Ctrl+X]"));
  set("PasteImage2", FileCommands().PasteEnabled(), FileCommands().PasteCaption());
  // Asked only with a selection; the cache in HasOpenWithPrograms keeps this cheap while stepping
  // through files.
  const bool openWith = any && HasOpenWithPrograms();
  shellPopupMenu_->setEnabled(openWith);
  Button(QStringLiteral("BtnShellExecute"))->setEnabled(openWith);

  // TotalBytes is clamped at 0 before the cast to unsigned, so a negative total shows as 0 bytes.
  statusPanels_[0]->SetText(tr("%1 Images File(s) (").arg(model_.Count()) +
                            FormatFileSize(static_cast<quint64>(qMax<qint64>(0, model_.TotalBytes()))) +
                            QStringLiteral(")"));
  // One file: its type and size; otherwise the number selected.
  if (single)
    statusPanels_[1]->SetText(tr("Type: %1 (%2)")
                                  .arg(GetImageTypeDescription(single->FileName),
                                       FormatFileSize(static_cast<quint64>(single->SizeBytes))));
  else
    statusPanels_[1]->SetText(tr("%1 Images File(s) Selected").arg(selected));
  if (IsCurrentView())
    host_.UpdateCaptionAndStatus();
  Q_EMIT CommandStatesChanged();
}

QString TFolderViewForm::StatusText(int panel) const {
  return panel >= 0 && panel < 2 ? statusPanels_[panel]->Text() : QString();
}

bool TFolderViewForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // Only these four modifiers count, so keypad Enter, which also carries the keypad modifier,
  // matches as Enter.
  const Qt::KeyboardModifiers mods =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (mods == Qt::ControlModifier && key == Qt::Key_A) {
    SelectAll();
    return true;
  }
  if (mods == Qt::ShiftModifier && key == Qt::Key_F5) {
    ReloadFolder(false);
    return true;
  }
  // Handled keys return true and are consumed, Ctrl+E too when no wizard starts.
  if (mods == Qt::ControlModifier) {
    switch (key) {
    case Qt::Key_X:
      CutSelected();
      return true;
    case Qt::Key_C:
      CopySelected();
      return true;
    case Qt::Key_V:
      PasteFiles();
      return true;
    case Qt::Key_E:
      if (IsCurrentView() && selection_.Count() > 0)
        host_.StartEmailWizard();
      return true;
    default:
      break;
    }
  }
  // The modifiers are compared exactly: Shift+Ctrl+Enter starts the batch rename, Ctrl+Enter alone
  // renames.
  if (enter && mods == (Qt::ShiftModifier | Qt::ControlModifier)) {
    if (IsCurrentView())
      host_.StartBatchRename();
    return true;
  }
  if (enter && mods == Qt::ControlModifier) {
    RenameSelected();
    return true;
  }
  // Delete acts whatever modifiers are held.
  if (key == Qt::Key_Delete) {
    DeleteSelected();
    return true;
  }
  return false;
}

bool TFolderViewForm::eventFilter(QObject *watched, QEvent *event) {
  // Only key presses on the two lists go through FormKeyDown; all other events pass on unchanged.
  if ((watched == imageView_ || watched == iconListView_) && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    if (FormKeyDown(key->key(), key->modifiers()))
      return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Docking and closing --------------------------------------------------------

QTreeView *TFolderViewForm::ImageView() const { return imageView_; }

QListView *TFolderViewForm::IconListView() const { return iconListView_; }

QAbstractItemView *TFolderViewForm::CurrentList() const {
  // Details uses the tree; both other styles use the icon list.
  if (listStyle_ == ListStyle::Details)
    return imageView_;
  return iconListView_;
}

void TFolderViewForm::SetListStyle(ListStyle style) {
  listStyle_ = style;
  // Small icons flow left to right, the list top to bottom; the details tree needs no setting.
  if (style != ListStyle::Details) {
    // Small icons run in rows across, the list in columns down.
    iconListView_->setFlow(style == ListStyle::SmallIcons ? QListView::LeftToRight : QListView::TopToBottom);
    iconListView_->setWrapping(true);
  }
  const QString checked = style == ListStyle::SmallIcons ? QStringLiteral("SmallIcons1")
                          : style == ListStyle::List     ? QStringLiteral("List1")
                                                         : QStringLiteral("Details1");
  Action(checked)->setChecked(true);
  // Focus moves to the new page only when the old page had it.
  const bool hadFocus = clientStack_->currentWidget() && clientStack_->currentWidget()->hasFocus();
  // Docked, the strip stays shown; the style is kept, and ApplyPresentation shows it on floating.
  if (isWindow()) {
    clientStack_->setCurrentWidget(CurrentList());
    if (hadFocus)
      CurrentList()->setFocus();
  }
  ScrollCurrentIntoView();
}

bool TFolderViewForm::FindDisplayName(const QString &text) {
  // The first row in display order whose display name equals the text whole, ignoring case, is
  // selected and opened; with no match the selection stays.
  for (int row = 0; row < model_.Count(); ++row) {
    if (DisplayNameByName(model_.NameAt(row)).compare(text, Qt::CaseInsensitive) != 0)
      continue;
    selection_.SelectOnly(model_.NameAt(row));
    UpdateCommandStates();
    ApplySelection(Open | Scroll);
    return true;
  }
  return false;
}

void TFolderViewForm::RefreshThumbCaptions() {
  // The caption setting is read again, the strip laid out anew, and the current item brought back
  // into sight.
  largeFilmPanel_->SetShowCaptions(host_.ShowThumbNames());
  largeFilmPanel_->LayoutFilmstrip();
  ScrollCurrentIntoView();
}

void TFolderViewForm::ThumbScrollBarScroll(int position) { largeFilmPanel_->ThumbScrollBarScroll(position); }

// The window's own focus: the wheel also reaches a window that is not the
// active one.
bool TFolderViewForm::FilmstripHasFocus() const {
  const QWidget *row = largeFilmPanel_->ThumbView();
  return row->isVisible() && row->window()->focusWidget() == row;
}

bool TFolderViewForm::FilmstripContains(const QWidget *widget) const {
  // Null is false; the strip itself or any widget inside it counts.
  return widget && (widget == largeFilmPanel_ || largeFilmPanel_->isAncestorOf(widget));
}

void TFolderViewForm::FilmstripWheel(int angleDelta) { largeFilmPanel_->RowWheel(angleDelta); }

void TFolderViewForm::TransferStarted() { SetActiveTransfers(activeTransfers_ + 1); }

void TFolderViewForm::TransferEnded() { SetActiveTransfers(activeTransfers_ - 1); }

void TFolderViewForm::SetActiveTransfers(int count) {
  // Clamped to 0..2: starts count 1, 2, 2, 2, ends count down from there, and an end at 0 stays 0.
  activeTransfers_ = std::clamp(count, 0, 2);
  // The animation runs out its cycle when the last transfer ends.
  if (activeTransfers_ > 0 && !closing_ && !aniDownload_->IsRunning())
    aniDownload_->Start();
}

void TFolderViewForm::AttachWebFeed(std::unique_ptr<WebFolderFeed> feed) {
  webFeed_ = std::move(feed);
  QToolButton *download = Button(QStringLiteral("BtnDownload"));
  // A null feed disables the pause button; a new feed gets the button's present pause state.
  download->setEnabled(webFeed_ != nullptr);
  if (webFeed_) {
    webFeed_->SetPaused(download->isChecked());
    // Started here; it stops at a cycle's end once activeTransfers_ is 0.
    aniDownload_->Start();
  }
}

void TFolderViewForm::AddWebImage(const QString &name, const QString &webAddress, const QString &targetLink,
                                  const QString &referrer) {
  if (closing_)
    return;
  // The file is looked up in the download folder; a missing file, or an item the sync refuses,
  // adds nothing.
  const std::optional<DirectoryEntry> entry = StatDirectoryEntry(folderPath_, name);
  if (!entry || sync_.AddItem(*entry, webAddress, targetLink, referrer) < 0)
    return;
  ListChanged();
  // The very first download is selected and opened; later ones only refresh the rows without
  // opening.
  if (selection_.IsEmpty() && model_.Count() == 1)
    SelectFirst();
  ApplySelection(NoOpen);
}

void TFolderViewForm::OpenSelectedWebPage(bool target) {
  // Only one selected, listed item of a web folder has pages to open; anything else does nothing.
  const int row = selection_.Count() == 1 ? model_.IndexOfName(selection_.Anchor()) : -1;
  if (!isWebFolder_ || row < 0)
    return;
  const FolderItem &item = model_.Item(row);
  const QString address = target ? item.TargetLink : item.Referrer;
  // A harvested page chose these links: only web addresses are handed on,
  // never a local file or another kind of link that would start a program.
  if (!IsURL(address) || !QDesktopServices::openUrl(QUrl(address)))
    statusPanels_[1]->SetText(tr("Cannot open %1 in a web browser.").arg(address));
}

// With the run over, pausing no longer applies.
void TFolderViewForm::DownloadFinished() { Button(QStringLiteral("BtnDownload"))->setEnabled(false); }

// The thumbnail row -------------------------------------------------------------

void TFolderViewForm::ThumbnailMouseDown(QMouseEvent *event) {
  const int row = largeFilmPanel_->ItemAt(event->position().toPoint());
  // Only a left press on an item arms a drag; any other press disarms it, so moves cannot start
  // one.
  if (event->button() != Qt::LeftButton || row < 0) {
    mouseDownOnItem_ = false;
    return;
  }
  mouseDownOnItem_ = true;
  // Position, modifiers and name are kept for the release and for the drag threshold.
  mouseDownPos_ = event->position().toPoint();
  mouseDownModifiers_ = event->modifiers();
  mouseDownName_ = model_.NameAt(row);
}

void TFolderViewForm::ApplyRowClick(const QString &name, Qt::KeyboardModifiers modifiers, bool dragging) {
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool control = modifiers & Qt::ControlModifier;
  // Ctrl+Shift adds a range; Ctrl toggles, except while dragging, when it only adds; Shift selects
  // a range; no modifier selects the name alone.
  if (control && shift)
    AddRange(name);
  else if (control && !dragging && selection_.Contains(name))
    RemoveFromSelection(name);
  else if (control)
    AddToSelection(name);
  else if (shift)
    SelectRange(name);
  else
    SelectOnly(name);
}

void TFolderViewForm::ThumbnailMouseUp(QMouseEvent *event) {
  mouseDownOnItem_ = false;
  const QPoint pos = event->position().toPoint();
  const bool onRow = largeFilmPanel_->ThumbView()->rect().contains(pos);
  // plainPress is about the modifiers of the last press, not of this release.
  const bool plainPress = !(mouseDownModifiers_ & (Qt::ShiftModifier | Qt::ControlModifier));
  // Releases off the row, during a drag, or of a non-left button after a press with Shift or Ctrl,
  // do nothing.
  if (!onRow || dragging_ || (event->button() != Qt::LeftButton && !plainPress))
    return;
  const int row = largeFilmPanel_->ItemAt(pos);
  if (row < 0)
    return;
  const QString name = model_.NameAt(row);
  if (event->button() == Qt::RightButton) {
    // A right-click inside a multi-selection keeps it for the menu.
    if (!selection_.Contains(name))
      SelectOnly(name);
  } else {
    ApplyRowClick(name, mouseDownModifiers_, false);
  }
  // Every accepted release shows and scrolls to the result.
  ApplySelection(Open | Scroll);
}

void TFolderViewForm::ThumbContextMenu(QPoint globalPos) {
  // The menu may open at the press, before any release: the item under the
  // mouse is chosen here as the release would choose it.
  QWidget *row = largeFilmPanel_->ThumbView();
  const int item = largeFilmPanel_->ItemAt(row->mapFromGlobal(globalPos));
  const bool plainPress = !(mouseDownModifiers_ & (Qt::ShiftModifier | Qt::ControlModifier));
  // Only a plain press outside a drag reselects: a right-click on an unselected item selects just
  // that item, as the release would.
  if (item >= 0 && plainPress && !dragging_ && !selection_.Contains(model_.NameAt(item))) {
    SelectOnly(model_.NameAt(item));
    ApplySelection(Open | Scroll);
  }
  thumbMenu_->popup(globalPos);
}

void TFolderViewForm::ThumbnailMouseMove(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  // A move that keeps the same x, straight up or down, is skipped, hints included.
  if (pos.x() == lastMouseX_)
    return;
  lastMouseX_ = pos.x();
  if (!host_.IsTransitionPlaying())
    ShowThumbnailHint(event);

  // Without an armed press a move only clears the drag state.
  if (!mouseDownOnItem_) {
    dragging_ = false;
    return;
  }
  const int row = largeFilmPanel_->ItemAt(pos);
  if (dragging_ || row < 0)
    return;
  const QString name = model_.NameAt(row);
  const QPoint moved = pos - mouseDownPos_;
  // The drag starts past 3 pixels in either axis, or as soon as the mouse is over another item.
  if (qAbs(moved.x()) <= 3 && qAbs(moved.y()) <= 3 && name == mouseDownName_)
    return;
  // What is dragged is what is selected: an unselected item under the
  // mouse joins by the modifiers of the press, Ctrl adding, never removing.
  if (!selection_.Contains(name)) {
    ApplyRowClick(name, mouseDownModifiers_, true);
    ApplySelection(Open | Scroll);
  }
  StartThumbnailDrag();
}

void TFolderViewForm::StartThumbnailDrag() {
  // While FolderDrag::Start runs, dragging_ keeps moves from starting a second drag and releases
  // from selecting.
  dragging_ = true;
  // Runs until the drop or the cancel; the view may be closed meanwhile.
  const QPointer<TFolderViewForm> self(this);
  FolderDrag::Start(largeFilmPanel_->ThumbView(), FolderPath(), SelectedNames());
  // The view may have been deleted during the drag; then no member is touched.
  if (!self)
    return;
  dragging_ = false;
  mouseDownOnItem_ = false;
  // The pointer left the row during the drag without a leave to clear it.
  host_.ShowLongHint(QString());
}

void TFolderViewForm::ShowThumbnailHint(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  largeFilmPanel_->PaintPerforations(pos.x(), false, 3);
  const int row = largeFilmPanel_->ItemAt(pos);
  const QString hint = row < 0 ? QString()
                               : FilmstripGeometry::BuildThumbnailHint(model_.Item(row), row + 1,
                                                                       model_.Count(), isWebFolder_);
  // The same hint as last time leaves tool tip and status bar as they are.
  if (hint == thumbHint_)
    return;
  thumbHint_ = hint;
  QWidget *thumbView = largeFilmPanel_->ThumbView();
  // The tool tip ends with the position "(n of N)"; a "|" inside a file
  // name must not split the hint.
  const QString position = QStringLiteral("(%1 of %2)|").arg(row + 1).arg(model_.Count());
  const qsizetype end = hint.indexOf(position);
  const qsizetype bar = end < 0 ? -1 : end + position.size() - 1;
  QString tip = bar < 0 ? hint : hint.left(bar);
  // Line breaks are made plain before PlainToolTip formats the text.
  tip.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  tip = PlainToolTip(tip);
  thumbView->setToolTip(tip);
  host_.ShowLongHint(bar < 0 ? hint : hint.mid(bar + 1));
  if (tip.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(event->globalPosition().toPoint(), tip, thumbView);
}

void TFolderViewForm::ClearThumbnailHint() {
  // Off the row the status bar shows the window's own panels again, and
  // coming back onto the same spot shows the hint anew.
  lastMouseX_ = -1;
  // With no hint shown there is nothing more to clear.
  if (thumbHint_.isEmpty())
    return;
  thumbHint_.clear();
  largeFilmPanel_->ThumbView()->setToolTip(QString());
  QToolTip::hideText();
  host_.ShowLongHint(QString());
}

void TFolderViewForm::ThumbViewKeyDown(QKeyEvent *event) {
  // Form shortcuts come first; other keys move within the strip or between folder tabs.
  if (FormKeyDown(event->key(), event->modifiers()))
    return;
  const int count = model_.Count();
  const int current = model_.IndexOfName(selection_.Current());
  // Steps are clamped, not wrapped as in SelectNext: Left at row 0 stays at 0.
  auto step = [&](int to) {
    if (count == 0)
      return;
    selection_.SelectOnly(model_.NameAt(qBound(0, to, count - 1)));
    UpdateCommandStates();
    ApplySelection(Open | Scroll | FromThumbs);
  };
  switch (event->key()) {
  case Qt::Key_Up:
    host_.SelectAdjacentFolderTab(-1);
    break;
  case Qt::Key_Down:
    host_.SelectAdjacentFolderTab(1);
    break;
  case Qt::Key_Left:
    // With no current item, Left and Right both start at row 0.
    step(current < 0 ? 0 : current - 1);
    break;
  case Qt::Key_Right:
    step(current < 0 ? 0 : current + 1);
    break;
  case Qt::Key_Home:
    step(0);
    break;
  case Qt::Key_End:
    step(count - 1);
    break;
  default:
    break;
  }
}

// Docking and closing --------------------------------------------------------

void TFolderViewForm::ApplyPresentation(bool floating) {
  // Floating shows menu bar, status bar and the chosen list; docked shows only the strip.
  statusBar1_->setVisible(floating);
  menuBar_->setVisible(floating);
  clientStack_->setCurrentWidget(floating ? static_cast<QWidget *>(CurrentList()) : largeFilmPanel_);
  SetWindowCaption();
  Action(QStringLiteral("ReturnToFilmstrip2"))->setVisible(floating);
  Action(QStringLiteral("AdvancedView2"))->setVisible(!floating);
  Action(QStringLiteral("HideFilmstrip2"))->setVisible(!floating);
  QToolButton *viewMode = Button(QStringLiteral("BtnViewMode"));
  const QString glyph = floating ? QStringLiteral("orvix-dock") : QStringLiteral("orvix-undock");
  viewMode->setIcon(ThemedIcon(glyph));
  SetHint(viewMode, floating ? tr("Return to Filmstrip") : tr("Advanced Folder View..."));
  // Floating, the toolbar always shows; docked, it follows the host's setting.
  folderControlPanel_->setVisible(floating || host_.FolderToolBarsVisible());
  // Docked, a right-click on the panel offers to hide the toolbars; floating, the panel shows no
  // menu.
  folderControlPanel_->setContextMenuPolicy(floating ? Qt::PreventContextMenu : Qt::CustomContextMenu);
}

void TFolderViewForm::ApplyDockState(bool reselect) {
  const bool floating = isWindow();
  const bool changed = floating != wasFloating_;
  ApplyPresentation(floating);
  // Only a real change to floating gives the window its remembered size and a place from the host.
  if (changed && floating) {
    resize(undockedSize_);
    move(host_.NextFloatingPosition(undockedSize_));
  }
  // The filmstrip area's height follows the docked views, so only a change of mode relayouts it.
  if (changed)
    host_.RelayoutFilmstrip();
  if (floating) {
    // A floating window is shown only if the host's setting allows advanced windows.
    setVisible(host_.AdvancedWindowsVisible());
    // Its own entry in the task bar, not a dialog of the main window.
    if (QWindow *handle = windowHandle())
      handle->setTransientParent(nullptr);
  } else if (!qobject_cast<QStackedWidget *>(parentWidget())) {
    // In a tab the page control shows the page of the active tab only.
    show();
  }
  // Updated last: while it is still false, resizeEvent does not store the sizes set during the
  // change.
  wasFloating_ = floating;
  if (reselect)
    ApplySelection(Open | Scroll);
  else if (!selection_.IsEmpty())
    ScrollCurrentIntoView();
}

void TFolderViewForm::Undock() {
  if (isWindow())
    return;
  // The host floats the view and may apply the presentation itself.
  host_.UndockFolderView(this);
  // A host that only floated the window leaves the presentation to us.
  if (isWindow() && !wasFloating_)
    ApplyDockState(true);
  // Only a window that ended up floating and visible is activated and given focus.
  if (isWindow() && isVisible()) {
    activateWindow();
    CurrentList()->setFocus();
  }
}

void TFolderViewForm::Dock() {
  if (!isWindow())
    return;
  // Mirrors Undock: the host docks, and if it did not apply the presentation, it is applied here.
  host_.DockFolderView(this);
  if (!isWindow() && wasFloating_)
    ApplyDockState(true);
}

bool TFolderViewForm::event(QEvent *event) {
  // Long hints of the controls go to the main window's status bar, in both
  // presentations.
  if (event->type() == QEvent::StatusTip) {
    // Status tips from the controls go to the main window's status bar and are consumed here.
    host_.ShowLongHint(static_cast<QStatusTipEvent *>(event)->tip());
    return true;
  }
  // Turning to an advanced window makes it the view the main window works on.
  if (event->type() == QEvent::WindowActivate && isWindow() && !closing_ && !IsCurrentView()) {
    // Activating a floating window that is not current makes it the current view and reapplies the
    // presentation with reselection.
    host_.SetCurrentFolderView(this);
    ApplyDockState(true);
  }
  return QWidget::event(event);
}

void TFolderViewForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Only sizes of a window that was already floating are kept, not those during a change of mode
  // or a close.
  if (isWindow() && wasFloating_ && !closing_)
    undockedSize_ = size();
}

void TFolderViewForm::CloseWithoutPrompt() {
  // The flag skips only the close-folder prompt; closeEvent clears it again when the save check
  // keeps the view open.
  closeConfirmed_ = true;
  close();
}

void TFolderViewForm::closeEvent(QCloseEvent *event) {
  // Only a floating window asks, only when that prompt's setting is on and the close did not come
  // through CloseWithoutPrompt; any answer but the first keeps the window open.
  if (isWindow() && !closeConfirmed_ &&
      TNotificationDlg::ShouldShowPrompt(TNotificationDlg::SettingName(TNotificationDlg::CloseFolder))) {
    TNotificationDlg *prompt = host_.NotificationDlg();
    if (prompt && prompt->PromptCloseFolder() != TNotificationDlg::FirstAnswer) {
      event->ignore();
      return;
    }
  }
  // The edited picture this view shows keeps its changes unless the user
  // lets them go; the window asked already when it is the one closing.
  if (!host_.IsClosing() && host_.CurrentFolderView() == this && host_.ImageModified() &&
      host_.CheckSaveBeforeLeaving() == LeaveDecision::Abandon) {
    // The view stays open, and a later close asks again.
    closeConfirmed_ = false;
    event->ignore();
    return;
  }
  // From here the view is closing: timers, watcher and feed stop, and the handlers return early on
  // closing_.
  closing_ = true;
  folderUpdateTimer_->stop();
  fileOpDelayTimer_->stop();
  watcher_->Stop();
  if (webFeed_)
    webFeed_->Stop();
  activeTransfers_ = 0;
  aniDownload_->Stop();
  event->accept();
  // Not called while the main window itself closes.
  if (!host_.IsClosing()) {
    host_.RemoveFolderView(this);
  }
}

void TFolderViewForm::RemoveDownloadFolder() {
  if (createdDownloadFolder_.isEmpty())
    return;
  // Only the folder this view made, and only while it still lies inside
  // this run's temporary folder: a folder moved or replaced meanwhile is
  // the user's.
  const QString folder = QFileInfo(createdDownloadFolder_).canonicalFilePath();
  // canonicalFilePath resolves links and is empty for a path that no longer exists, which stops
  // the removal.
  const QString temp = QFileInfo(downloadRoot_).canonicalFilePath();
  // The folder must lie strictly below the root: with root "/tmp", "/tmp/x" passes, while "/tmp"
  // itself and "/tmpx" fail the "/tmp/" prefix.
  if (folder.isEmpty() || temp.isEmpty() || !folder.startsWith(temp + QLatin1Char('/')))
    return;
  QDir(folder).removeRecursively();
}

// File commands ---------------------------------------------------------------

FolderFileCommands &TFolderViewForm::FileCommands() {
  // Made on first use; the constructor's Install call in BuildMenus makes it.
  if (!fileCommands_)
    fileCommands_ = new FolderFileCommands(*this, host_);
  return *fileCommands_;
}

void TFolderViewForm::CopySelected() { FileCommands().CopySelected(); }
void TFolderViewForm::CutSelected() { FileCommands().CutSelected(); }
void TFolderViewForm::PasteFiles() { FileCommands().PasteFiles(); }
void TFolderViewForm::DeleteSelected() { FileCommands().DeleteSelected(); }
void TFolderViewForm::RenameSelected() { FileCommands().RenameSelected(); }
void TFolderViewForm::RenameFolder() { FileCommands().RenameFolder(); }
void TFolderViewForm::DeleteFolder() { FileCommands().DeleteFolder(); }
void TFolderViewForm::UpdatePasteState(bool hasFiles, const QStringList &paths, bool isCut) {
  FileCommands().UpdatePasteState(hasFiles, paths, isCut);
}
// Being const, this cannot create the commands, so without them it answers false.
bool TFolderViewForm::CanAcceptDrop(const QMimeData *data) const {
  return fileCommands_ && fileCommands_->CanAcceptDrop(data);
}
bool TFolderViewForm::DropData(const QMimeData *data) { return FileCommands().DropData(data); }
// Lets the host ask for a resync in a FolderSync mode, never incremental.
void TFolderViewForm::ResyncMode(int mode) { Resync(mode, false); }
