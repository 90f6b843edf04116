#include "folders/FolderViewUnit.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "dialogs/HelpDlgUnit.h"
#include "dialogs/NotificationDlgUnit.h"
#include "folders/FolderViewHost.h"
#include "platform/BusyCursor.h"
#include "platform/DesktopApps.h"
#include "platform/DirectoryWatcher.h"
#include "platform/FileOperations.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int kFirstTickMs = 100;

// The sort menu: caption and key, in menu order.
struct SortEntry {
  const char *caption;
  int key;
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
  const QFileInfo info(path);
  if (info.isDir()) {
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
  BuildControls();
  BuildMenus();
  wasFloating_ = isWindow();

  folderUpdateTimer_ = new QTimer(this);
  folderUpdateTimer_->setObjectName(QStringLiteral("FolderUpdateTimer"));
  folderUpdateTimer_->setSingleShot(true);
  connect(folderUpdateTimer_, &QTimer::timeout, this, &TFolderViewForm::FolderUpdateTimerTimer);
  fileOpDelayTimer_ = new QTimer(this);
  fileOpDelayTimer_->setObjectName(QStringLiteral("FileOpDelayTimer"));
  fileOpDelayTimer_->setSingleShot(true);
  fileOpDelayTimer_->setInterval(1);
  connect(fileOpDelayTimer_, &QTimer::timeout, this, [this] { Resync(FolderSync::RemoveVanished, false); });

  sync_.dimensionsRead = [this](int row, QSize size) { CheckExifThumbnail(row, size); };

  connect(watcher_.get(), &DirectoryWatcher::fileAdded, this, &TFolderViewForm::StShellNotifyFileCreate);
  connect(watcher_.get(), &DirectoryWatcher::fileRemoved, this, &TFolderViewForm::StShellNotifyFileDelete);
  connect(watcher_.get(), &DirectoryWatcher::fileRenamed, this, &TFolderViewForm::StShellNotifyFileRename);
  connect(watcher_.get(), &DirectoryWatcher::fileChanged, this, &TFolderViewForm::StShellNotifyFileChange);
  connect(watcher_.get(), &DirectoryWatcher::folderDeleted, this,
          &TFolderViewForm::StShellNotifyFolderDelete);
  connect(watcher_.get(), &DirectoryWatcher::folderRenamed, this,
          &TFolderViewForm::StShellNotifyFolderRename);
  connect(watcher_.get(), &DirectoryWatcher::overflow, this, &TFolderViewForm::StShellNotifyFolderChange);
}

TFolderViewForm::~TFolderViewForm() {
  closing_ = true;
  watcher_->stop();
  RemoveDownloadFolder();
}

void TFolderViewForm::BuildControls() {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  imageView_ = new QTreeView(this);
  imageView_->setObjectName(QStringLiteral("ImageView"));
  imageView_->setModel(&model_);
  imageView_->setRootIsDecorated(false);
  imageView_->setUniformRowHeights(true);
  imageView_->setAllColumnsShowFocus(true);
  imageView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  imageView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  imageView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  imageView_->setContextMenuPolicy(Qt::CustomContextMenu);
  imageView_->header()->setSectionsClickable(true);
  imageView_->header()->setSortIndicatorShown(false);
  imageView_->installEventFilter(this);
  layout->addWidget(imageView_);
  connect(imageView_->header(), &QHeaderView::sectionClicked, this, &TFolderViewForm::SortByColumn);
  connect(imageView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFolderViewForm::ImageViewSelectionChanged);
  connect(imageView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { thumbMenu_->popup(imageView_->viewport()->mapToGlobal(pos)); });

  statusBar1_ = new QStatusBar(this);
  statusBar1_->setObjectName(QStringLiteral("StatusBar1"));
  statusBar1_->setSizeGripEnabled(false);
  for (QLabel *&panel : statusPanels_) {
    panel = new QLabel(statusBar1_);
    statusBar1_->addWidget(panel, 1);
  }
  layout->addWidget(statusBar1_);
}

QAction *TFolderViewForm::AddAction(QMenu *menu, const QString &objectName, const QString &caption) {
  QAction *action = menu->addAction(caption);
  action->setObjectName(objectName);
  actions_.insert(objectName, action);
  return action;
}

QAction *TFolderViewForm::Action(const QString &objectName) const { return actions_.value(objectName); }

void TFolderViewForm::BuildMenus() {
  thumbMenu_ = new QMenu(this);
  thumbMenu_->setObjectName(QStringLiteral("ThumbMenu"));
  AddAction(thumbMenu_, QStringLiteral("OpenReferrer2"), tr("Open Source Page in Web Browser..."));
  AddAction(thumbMenu_, QStringLiteral("OpenTarget2"), tr("Open Target Page in Web Browser..."));
  thumbMenu_->addSeparator();
  AddAction(thumbMenu_, QStringLiteral("RenameImage2"), tr("Rename Image... [Ctrl+ENTER]"));
  AddAction(thumbMenu_, QStringLiteral("DeleteImage2"), tr("Delete Image(s) [Del]"));
  AddAction(thumbMenu_, QStringLiteral("EmailImage2"), tr("Email Image(s) [Ctrl+E]"));
  AddAction(thumbMenu_, QStringLiteral("FileProperties2"), tr("File Properties..."));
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

  sortMenu_ = thumbMenu_->addMenu(tr("Sort Images"));
  sortMenu_->setObjectName(QStringLiteral("SortMenu"));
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
          &QAction::triggered, this, [this] { host_.DockFolderView(this); });
  connect(AddAction(thumbMenu_, QStringLiteral("AdvancedView2"), tr("Advanced Folder View...")),
          &QAction::triggered, this, [this] { host_.UndockFolderView(this); });
  AddAction(thumbMenu_, QStringLiteral("HideFilmstrip2"), tr("Hide Thumbnail Filmstrip"));
  AddAction(thumbMenu_, QStringLiteral("RenameFolder2"), tr("Rename Folder..."));
  AddAction(thumbMenu_, QStringLiteral("DeleteFolder2"), tr("Delete Folder"));
  connect(AddAction(thumbMenu_, QStringLiteral("CloseFolder2"), tr("Close Folder")), &QAction::triggered,
          this, &TFolderViewForm::CloseWithoutPrompt);

  // Commands whose machinery comes with the file operations and the
  // wizards stay visible but cannot be chosen yet.
  for (const char *pending :
       {"OpenReferrer2", "OpenTarget2", "RenameImage2", "DeleteImage2", "EmailImage2", "FileProperties2",
        "CopyImage2", "CutImage2", "PasteImage2", "HideFilmstrip2", "RenameFolder2", "DeleteFolder2"})
    actions_.value(QString::fromLatin1(pending))->setProperty("pending", true);
  ApplySortChecks();
}

bool TFolderViewForm::IsCurrentView() const { return host_.CurrentFolderView() == this; }

// Opening --------------------------------------------------------------------

void TFolderViewForm::OpenFolder(const QString &pathOrAddress) {
  isWebFolder_ = IsURL(pathOrAddress);
  for (const char *webOnly : {"OpenReferrer2", "OpenTarget2", "SortByWebAddress"})
    actions_.value(QString::fromLatin1(webOnly))->setVisible(isWebFolder_);
  if (isWebFolder_) {
    webAddress_ = pathOrAddress;
    QString folder;
    try {
      downloadRoot_ = GetTempFolder();
      folder = MakeWebFolderNameIn(downloadRoot_, pathOrAddress, true);
      createdDownloadFolder_ = QDir::cleanPath(folder);
    } catch (const std::exception &error) {
      statusPanels_[1]->setText(QString::fromLocal8Bit(error.what()));
    }
    sync_.SetWebFolder(true);
    SetFolderPath(QDir::cleanPath(folder));
    for (const char *localOnly : {"RenameFolder2", "DeleteFolder2", "RefreshView2"})
      actions_.value(QString::fromLatin1(localOnly))->setVisible(false);
  } else {
    QString folder;
    QString name;
    SplitOpenedPath(pathOrAddress, folder, name);
    SetFolderPath(folder);
    // Watched before it is read, so that nothing written meanwhile is missed.
    StartWatching();
    LoadFolder(name);
  }
  UpdateCommandStates();
  ApplySelection(Open | Scroll);
  folderUpdateTimer_->start(kFirstTickMs);
}

void TFolderViewForm::StartWatching() {
  // Without a watch (the system's limit reached) the periodic resync still
  // keeps the list in step, only later.
  watcher_->watch(folderPath_);
}

void TFolderViewForm::SetFolderPath(const QString &path) {
  const QString oldPath = folderPath_;
  folderPath_ = path;
  sync_.SetFolder(path);
  shortCaption_ = FolderDisplayName(isWebFolder_ ? webAddress_ : folderPath_);
  SetWindowCaption();
  if (oldPath.isEmpty())
    return;
  model_.RewriteFolder(path);
  if (oldPath != path && IsCurrentView()) {
    const QString current = host_.CurrentImageName();
    if (!selection_.IsEmpty() && current == selection_.Anchor())
      host_.SetCurrentImage(JoinPath(path, current), current);
    else
      host_.SetCurrentImage(path, current);
    host_.UpdateCaptionAndStatus();
  }
  if (!isWebFolder_ && !watcher_->isWatching())
    StartWatching();
}

void TFolderViewForm::SetWindowCaption() {
  setWindowTitle(isWindow() ? QDir::toNativeSeparators(DisplayPath()) : shortCaption_);
}

void TFolderViewForm::LoadFolder(const QString &nameToSelect) {
  sync_.LoadFolder(
      nameToSelect, [this](int done, int total) { host_.SetMainProgress(total, done); },
      [this] {
        // The first files of a large folder are shown while the rest is
        // still being read.
        if (imageView_->isVisible())
          imageView_->viewport()->repaint();
      });
  ApplySelection(Scroll);
  host_.UpdateCaptionAndStatus();
}

void TFolderViewForm::ReloadFolder(bool noOpen) {
  if (isWebFolder_)
    return;
  BusyCursor busy;
  QScrollBar *bar = imageView_->verticalScrollBar();
  const int offset = bar->value();
  const int maximum = bar->maximum();
  // A name no file has: only the kept selection is shown again.
  LoadFolder(QStringLiteral("/NONE/"));
  UpdateCommandStates();
  ApplySelection((noOpen ? 0 : Open) | Scroll);
  if (bar->maximum() == maximum)
    bar->setValue(offset);
}

void TFolderViewForm::EndThumbUpdate() {
  thumbUpdateBatch_ = false;
  imageView_->viewport()->update();
}

// Items ----------------------------------------------------------------------

QString TFolderViewForm::ItemSourceByName(const QString &name) const {
  const int row = model_.IndexOfName(name);
  if (row < 0)
    return JoinPath(folderPath_, name);
  const FolderItem &item = model_.Item(row);
  return isWebFolder_ && !item.WebAddress.isEmpty() ? item.WebAddress : item.FileName;
}

QString TFolderViewForm::DisplayNameByName(const QString &name) const {
  const int row = model_.IndexOfName(name);
  if (row < 0)
    return name;
  const FolderItem &item = model_.Item(row);
  return isWebFolder_ && !item.WebAddress.isEmpty() ? URLFileName(item.WebAddress) : name;
}

bool TFolderViewForm::FileExists(const QString &name) const {
  return QFileInfo(JoinPath(folderPath_, name)).isFile();
}

int TFolderViewForm::AddFileItem(const QString &name, bool select) {
  const bool hadSelection = !selection_.IsEmpty();
  const int row = sync_.AddFileItem(name);
  if (row < 0)
    return row;
  if (select) {
    if (!hadSelection)
      ReselectAfterRemoval(row);
    ApplySelection(Open);
  }
  UpdateCommandStates();
  return row;
}

QString TFolderViewForm::RemoveItem(const QString &name, bool deleteFile, bool openNext) {
  const int row = model_.IndexOfName(name);
  if (row < 0)
    return QStringLiteral("-");
  if (deleteFile) {
    // Downloads of a web folder are the program's own copies; the user's
    // files go to the trash.
    const QStringList paths{model_.Item(row).FileName};
    const FileOperations::Result result =
        isWebFolder_ ? FileOperations::DeletePermanently(paths) : FileOperations::MoveToTrash(paths);
    if (!result.succeeded())
      return QStringLiteral("-");
  }
  selection_.Remove(name);
  model_.RemoveAt(row);
  ReselectAfterRemoval(row);
  UpdateCommandStates();
  ApplySelection((openNext ? Open : 0) | Scroll);
  return selection_.Anchor();
}

void TFolderViewForm::ReselectAfterRemoval(int index) {
  selection_.ReselectAfterRemoval(model_, index, [this](const QString &name) { return FileExists(name); });
}

void TFolderViewForm::RenameItem(const QString &oldName, const QString &newName) {
  const int row = model_.IndexOfName(oldName);
  if (row < 0 || oldName == newName)
    return;
  // A file renamed onto a listed name replaces that item.
  const int replaced = model_.IndexOfName(newName);
  if (replaced >= 0) {
    selection_.Remove(newName);
    model_.RemoveAt(replaced);
  }
  if (IsCurrentView() && host_.CurrentImageName() == oldName)
    host_.SetCurrentImage(JoinPath(folderPath_, newName), newName);
  selection_.Rename(oldName, newName);
  model_.SetPath(model_.IndexOfName(oldName), JoinPath(folderPath_, newName));
  UpdateCommandStates();
}

void TFolderViewForm::UpdateItemFromDisk(const QString &name) { sync_.UpdateItemFromDisk(name); }

void TFolderViewForm::CheckExifThumbnail(int row, QSize size) {
  const QString path = model_.Item(row).FileName;
  // At most once per file and run; never for a read-only file.
  if (!exifChecker_.ShouldRewrite(path, size))
    return;
  const QString saved = host_.MainStatusText();
  host_.SetMainStatusText(tr("Updating EXIF Thumbnail for %1...").arg(DisplayNameByName(model_.NameAt(row))));
  exifChecker_.Rewrite(path, size);
  host_.SetMainStatusText(saved);
}

// Disk sync ------------------------------------------------------------------

void TFolderViewForm::Resync(Changes changes) { Resync(int(changes), false); }

void TFolderViewForm::Resync(int mode, bool incremental) {
  const int anchorIndex = model_.IndexOfName(selection_.Anchor());
  const FolderSync::Result result = sync_.Resync(mode, incremental);
  if (result.reloadInstead) {
    ReloadFolder(true);
    if (anchorIndex >= 0) {
      ReselectAfterRemoval(anchorIndex);
      UpdateCommandStates();
      ApplySelection(Scroll);
    }
    return;
  }
  if (result.changedList())
    AfterListChanged(anchorIndex);
  else if (result.updated > 0)
    UpdateCommandStates();
}

void TFolderViewForm::AfterListChanged(int anchorIndex) {
  ReselectAfterRemoval(anchorIndex);
  UpdateCommandStates();
  ApplySelection(NoOpen);
}

void TFolderViewForm::ScheduleRemovalCheck() { fileOpDelayTimer_->start(); }

void TFolderViewForm::SuspendWatching() {
  sync_.SuspendWatching();
  watcher_->suspend();
}

void TFolderViewForm::ResumeWatching() {
  sync_.ResumeWatching();
  watcher_->resume();
}

void TFolderViewForm::StopUpdateTimer() { folderUpdateTimer_->stop(); }

void TFolderViewForm::FolderUpdateTimerTimer() {
  if (closing_)
    return;
  const int anchorIndex = model_.IndexOfName(selection_.Anchor());
  int interval = 15000;
  try {
    const bool mayFill = isVisible() && !host_.IsTransitionPlaying();
    const FolderSync::TickResult tick = sync_.UpdateTimerTick(IsCurrentView(), mayFill);
    interval = tick.nextIntervalMs;
    if (tick.resync.changedList())
      AfterListChanged(anchorIndex);
    else if (tick.resync.updated > 0)
      UpdateCommandStates();
  } catch (...) {
  }
  folderUpdateTimer_->start(interval);
}

// Change notifications -------------------------------------------------------

void TFolderViewForm::StShellNotifyFileCreate(const QString &name) {
  if (closing_ || !IsSupportedImageFile(name))
    return;
  // A name already listed was replaced by another file of that name.
  if (model_.Contains(name)) {
    StShellNotifyFileChange(name);
    return;
  }
  const int anchorIndex = model_.IndexOfName(selection_.Anchor());
  if (sync_.AddFileItem(name) >= 0)
    AfterListChanged(anchorIndex);
}

void TFolderViewForm::StShellNotifyFileDelete(const QString &name) {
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
  if (!model_.Contains(oldName)) {
    StShellNotifyFileCreate(newName);
    return;
  }
  RenameItem(oldName, newName);
}

void TFolderViewForm::StShellNotifyFileChange(const QString &name) {
  if (closing_)
    return;
  if (!model_.Contains(name)) {
    StShellNotifyFileCreate(name);
    return;
  }
  sync_.UpdateItemFromDisk(name);
  UpdateCommandStates();
}

void TFolderViewForm::StShellNotifyFolderChange() {
  if (closing_)
    return;
  try {
    Resync(FolderSync::AllChanges, false);
  } catch (...) {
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
  SetFolderPath(QDir::cleanPath(newPath));
}

void TFolderViewForm::StShellNotifyFolderDelete() {
  if (closing_)
    return;
  THelpDlg *dialog = host_.HelpDlg();
  if (dialog) {
    const bool offerSave = IsCurrentView() && host_.ImageModified();
    dialog->SetButtons(offerSave ? QStringList{tr("Close Folder"), tr("Save Image")}
                                 : QStringList{tr("Close Folder")});
    if (dialog->ShowError(tr("The Image Folder you have open has been deleted.")) == THelpDlg::SecondButton &&
        offerSave)
      host_.SaveImageAs();
  }
  CloseWithoutPrompt();
}

// Selection ------------------------------------------------------------------

void TFolderViewForm::SelectOnly(const QString &name) {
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
  if (model_.Contains(name))
    selection_.SelectOnly(name);
  UpdateCommandStates();
  if (selection_.IsEmpty())
    return;
  const QString anchorPath = model_.Item(model_.IndexOfName(selection_.Anchor())).FileName;
  if (host_.CurrentImagePath() != anchorPath &&
      (host_.IsRestoringFolders() || host_.CheckSaveBeforeLeaving()))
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
  const int next = anchor < 0 || anchor >= count - 1 ? 0 : anchor + 1;
  selection_.SelectOnly(model_.NameAt(next));
  ApplySelection(Open | Scroll);
}

void TFolderViewForm::SelectPrevious() {
  const int count = model_.Count();
  if (count == 0)
    return;
  const int anchor = model_.IndexOfName(selection_.Anchor());
  const int previous = anchor <= 0 ? count - 1 : anchor - 1;
  selection_.SelectOnly(model_.NameAt(previous));
  ApplySelection(Open | Scroll);
}

int TFolderViewForm::PageStep() const {
  // As many rows as the list shows, less one, and never less than one.
  const int rowHeight = qMax(1, imageView_->sizeHintForRow(0));
  return qMax(1, imageView_->viewport()->height() / rowHeight - 1);
}

void TFolderViewForm::SelectPageBack() {
  const int count = model_.Count();
  if (count == 0)
    return;
  const int anchor = selection_.IsEmpty() ? -1 : model_.IndexOfName(selection_.Anchor());
  selection_.SelectOnly(model_.NameAt(qBound(0, anchor - PageStep(), count - 1)));
  ApplySelection(Open | Scroll);
}

void TFolderViewForm::SelectPageForward() {
  const int count = model_.Count();
  if (count == 0)
    return;
  const int anchor = selection_.IsEmpty() ? 0 : qMax(0, model_.IndexOfName(selection_.Anchor()));
  selection_.SelectOnly(model_.NameAt(qBound(0, anchor + PageStep(), count - 1)));
  ApplySelection(Open | Scroll);
}

void TFolderViewForm::ApplySelection(int flags) {
  if (!(flags & FromList)) {
    applyingSelection_ = true;
    QItemSelection rows;
    for (const QString &name : selection_.Names()) {
      const int row = model_.IndexOfName(name);
      if (row >= 0)
        rows.select(model_.index(row, 0), model_.index(row, FolderModel::ColumnCount - 1));
    }
    QItemSelectionModel *selectionModel = imageView_->selectionModel();
    selectionModel->select(rows, QItemSelectionModel::ClearAndSelect);
    const int current = model_.IndexOfName(selection_.Current());
    if (current >= 0)
      selectionModel->setCurrentIndex(model_.index(current, 0), QItemSelectionModel::NoUpdate);
    applyingSelection_ = false;
  }
  if ((flags & Scroll) && !selection_.IsEmpty()) {
    const int current = model_.IndexOfName(selection_.Current());
    if (current >= 0)
      imageView_->scrollTo(model_.index(current, 0));
  }
  if (((flags & Open) || IsCurrentView()) && !(flags & NoOpen))
    ShowAnchorInMain();
  UpdateCommandStates();
}

void TFolderViewForm::ShowAnchorInMain() {
  if (selection_.IsEmpty()) {
    host_.SetCurrentFolderView(this);
    host_.CheckSaveBeforeLeaving();
    host_.ClearImageView();
    return;
  }
  if (!host_.SelectionOpensImages())
    return;
  const QString anchor = selection_.Anchor();
  const QString path = JoinPath(folderPath_, anchor);
  if (path == host_.CurrentImagePath())
    return;
  if (!host_.IsRestoringFolders() && (!host_.CheckSaveBeforeLeaving() || !QFileInfo(path).isFile()))
    return;
  host_.LoadImageIntoView(this, anchor);
}

void TFolderViewForm::ImageViewSelectionChanged() {
  if (applyingSelection_)
    return;
  // Rows in display order; names that stay keep their place in the order.
  QStringList collected;
  const QModelIndexList rows = imageView_->selectionModel()->selectedRows();
  QList<int> sortedRows;
  for (const QModelIndex &index : rows)
    sortedRows.append(index.row());
  std::sort(sortedRows.begin(), sortedRows.end());
  for (int row : sortedRows)
    collected.append(model_.NameAt(row));
  const QSet<QString> kept(collected.cbegin(), collected.cend());
  for (const QString &name : QStringList(selection_.Names())) {
    if (!kept.contains(name))
      selection_.Remove(name);
  }
  for (const QString &name : collected)
    selection_.Add(name);
  UpdateCommandStates();
  ApplySelection(FromList | Open | Scroll);
}

// Sorting --------------------------------------------------------------------

void TFolderViewForm::SetSortKey(int key) {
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
  if (model_.Count() == 0)
    return;
  model_.SortItems();
  ApplySelection(Scroll);
  imageView_->viewport()->update();
}

// Open with -------------------------------------------------------------------

void TFolderViewForm::BuildOpenWithMenu() {
  shellPopupMenu_->clear();
  openWithApps_.clear();
  if (selection_.IsEmpty())
    return;
  if (!desktopApps_)
    desktopApps_ = std::make_unique<DesktopAppCatalog>();
  QStringList paths;
  for (const QString &name : selection_.Names())
    paths.append(JoinPath(folderPath_, name));
  try {
    openWithApps_ = desktopApps_->appsForFiles(paths);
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

void TFolderViewForm::ExecuteShellClick(int index) {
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
  const int selected = selection_.Count();
  const bool one = selected == 1;
  const bool any = selected >= 1;
  auto set = [this](const char *name, bool enabled, const QString &caption = {}) {
    QAction *action = actions_.value(QString::fromLatin1(name));
    if (!caption.isEmpty())
      action->setText(caption);
    action->setEnabled(enabled && !action->property("pending").toBool());
  };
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
  set("PasteImage2", false);
  shellPopupMenu_->setEnabled(any);
  const bool floating = isWindow();
  Action(QStringLiteral("ReturnToFilmstrip2"))->setVisible(floating);
  Action(QStringLiteral("AdvancedView2"))->setVisible(!floating);

  statusPanels_[0]->setText(tr("%1 Images File(s) (").arg(model_.Count()) +
                            FormatFileSize(static_cast<quint64>(qMax<qint64>(0, model_.TotalBytes()))) +
                            QStringLiteral(")"));
  if (single)
    statusPanels_[1]->setText(tr("Type: %1 (%2)")
                                  .arg(GetImageTypeDescription(single->FileName),
                                       FormatFileSize(static_cast<quint64>(single->SizeBytes))));
  else
    statusPanels_[1]->setText(tr("%1 Images File(s) Selected").arg(selected));
  if (IsCurrentView())
    host_.UpdateCaptionAndStatus();
  Q_EMIT commandStatesChanged();
}

QString TFolderViewForm::StatusText(int panel) const {
  return panel >= 0 && panel < 2 ? statusPanels_[panel]->text() : QString();
}

bool TFolderViewForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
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
  // Cut, copy, paste, e-mail, rename, batch rename and delete belong to
  // commands that are not available yet; their keys are taken so that the
  // list does not act on them in its own way.
  if (mods == Qt::ControlModifier &&
      (key == Qt::Key_X || key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_E))
    return true;
  if (enter && (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier)))
    return true;
  return key == Qt::Key_Delete;
}

bool TFolderViewForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == imageView_ && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    if (FormKeyDown(key->key(), key->modifiers()))
      return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Docking and closing --------------------------------------------------------

void TFolderViewForm::ApplyDockState(bool reselect) {
  wasFloating_ = isWindow();
  SetWindowCaption();
  UpdateCommandStates();
  if (reselect)
    ApplySelection(Scroll);
}

void TFolderViewForm::CloseWithoutPrompt() {
  closeConfirmed_ = true;
  close();
}

void TFolderViewForm::closeEvent(QCloseEvent *event) {
  if (isWindow() && !closeConfirmed_ &&
      TNotificationDlg::ShouldShowPrompt(TNotificationDlg::SettingName(TNotificationDlg::CloseFolder))) {
    TNotificationDlg *prompt = host_.NotificationDlg();
    if (prompt && prompt->PromptCloseFolder() != TNotificationDlg::FirstAnswer) {
      event->ignore();
      return;
    }
  }
  closing_ = true;
  folderUpdateTimer_->stop();
  fileOpDelayTimer_->stop();
  watcher_->stop();
  event->accept();
  if (!host_.IsClosing()) {
    try {
      host_.RemoveFolderView(this);
    } catch (...) {
    }
  }
}

void TFolderViewForm::RemoveDownloadFolder() {
  if (createdDownloadFolder_.isEmpty())
    return;
  // Only the folder this view made, and only while it still lies inside
  // this run's temporary folder: a folder moved or replaced meanwhile is
  // the user's.
  const QString folder = QFileInfo(createdDownloadFolder_).canonicalFilePath();
  const QString temp = QFileInfo(downloadRoot_).canonicalFilePath();
  if (folder.isEmpty() || temp.isEmpty() || !folder.startsWith(temp + QLatin1Char('/')))
    return;
  QDir(folder).removeRecursively();
}
