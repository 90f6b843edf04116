/*
 * Carries out one folder view's file commands through the host, which holds the file clipboard,
 * the progress bar and the folder watchers, and through FileOperations, which does the disk work.
 * Install() makes this object the event filter of the view's lists, their viewports and the film
 * strip widgets. eventFilter() then sends F2 and the in-place editor's keys to renaming, drag
 * events to CanAcceptFrom() and a deferred DropData(), and list viewport mouse events to
 * ListDragFilter(), which starts drags and the slow-click rename timer. The clipboard state is
 * pushed in by UpdatePasteState() or fetched once by PasteEnabled(), and CutMarkDelegate reads
 * cutPaths_ to dim rows.
 */
#include "folders/FolderFileCommands.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "dialogs/HelpDlgUnit.h"
#include "folders/Filmstrip.h"
#include "folders/FolderDrag.h"
#include "folders/FolderModel.h"
#include "folders/FolderViewHost.h"
#include "folders/FolderViewUnit.h"
#include "folders/RenameDlgUnit.h"
#include "platform/BusyCursor.h"
#include "platform/FileOperations.h"
#include "platform/WidgetUtils.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include <exception>
#include <memory>

namespace {

// The list behind a guarded widget, or nullptr once it is gone or is being
// destroyed (then it is no longer a list).
QAbstractItemView *AsList(const QPointer<QWidget> &widget) {
  // qobject_cast gives nullptr both for a cleared pointer and for a widget whose list destructor
  // has already run, so callers need only one check.
  return qobject_cast<QAbstractItemView *>(widget.data());
}

} // namespace

namespace {

// The extension with its dot ("" without one); a leading dot alone does
// not make a name into an extension.
QString ExtensionOf(const QString &name) {
  // "photo.jpg" gives ".jpg", "a.b.c" gives ".c", ".hidden" (dot at 0) and "readme" (dot at -1)
  // both give "".
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.mid(dot) : QString();
}

// The counterpart of ExtensionOf: "photo.jpg" gives "photo", while ".hidden" and "readme" stay
// whole.
QString BaseNameOf(const QString &name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.left(dot) : name;
}

// A link whose target is gone still takes its name.
bool NameTaken(const QString &path) {
  // exists() follows links and reports false for a dangling one, so isSymLink() is needed to see
  // that the name is still in use.
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// The list shows files that wait to be moved by a paste dimmed. It wraps
// the list's own delegate, which keeps drawing the rows.
class CutMarkDelegate : public QStyledItemDelegate {
public:
  // inner is the list's previous delegate; it is held in a QPointer so painting falls back to the
  // base class once it is deleted.
  CutMarkDelegate(const FolderFileCommands &commands, QAbstractItemDelegate *inner, QObject *parent)
      : QStyledItemDelegate(parent), commands_(commands), inner_(inner) {}

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // A copy, so only this row's drawing is changed.
    QStyleOptionViewItem marked(option);
    // PathRole holds the full path, which is what the clipboard's paths in cutPaths_ are compared
    // with.
    if (commands_.IsCutMarked(index.data(FolderModel::PathRole).toString())) {
      marked.state &= ~QStyle::State_Enabled;
      marked.palette.setCurrentColorGroup(QPalette::Disabled);
    }
    if (inner_)
      inner_->paint(painter, marked, index);
    else
      QStyledItemDelegate::paint(painter, marked, index);
  }
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // The size is always forwarded unchanged, so dimming a row never moves the layout.
    return inner_ ? inner_->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
  }

private:
  const FolderFileCommands &commands_;
  QPointer<QAbstractItemDelegate> inner_;
};

} // namespace

// Parented to the view, so it is destroyed with it; the timer is single-shot and fires once per
// slow click.
FolderFileCommands::FolderFileCommands(TFolderViewForm &view, FolderViewHost &host)
    : QObject(&view), view_(view), host_(host) {
  slowClickTimer_ = new QTimer(this);
  slowClickTimer_->setObjectName(QStringLiteral("SlowClickTimer"));
  slowClickTimer_->setSingleShot(true);
  connect(slowClickTimer_, &QTimer::timeout, this, [this] {
    // The list may have been destroyed between the click and the timeout; AsList() turns that into
    // nullptr and nothing is edited.
    if (auto *list = AsList(slowClickList_))
      BeginInPlaceRename(list);
  });
}

FolderFileCommands::~FolderFileCommands() = default;

void FolderFileCommands::Install() {
  // The film strip widgets below get only drop handling, not the list features (delegate, F2,
  // drags).
  InstallList(view_.ImageView());
  InstallList(view_.IconListView());
  if (TFilmstrip *strip = view_.LargeFilmPanel())
    for (QWidget *target : {strip->ThumbView(), strip->TopFilmImage(), strip->BotFilmImage()})
      InstallDropTarget(target);
}

void FolderFileCommands::InstallList(QAbstractItemView *list) {
  if (!list)
    return;
  // A second install of the same list would wrap the CutMarkDelegate in another one and filter
  // each event twice.
  for (const QPointer<QWidget> &known : std::as_const(lists_))
    if (known == list)
      return;
  lists_.append(list);
  // setItemDelegate() does not delete the old delegate, so it lives on as the inner one; the
  // wrapper is parented to the list.
  list->setItemDelegate(new CutMarkDelegate(*this, list->itemDelegate(), list));
  list->installEventFilter(this);
  // Mouse and drop events arrive at the viewport, while key events such as F2 arrive at the list
  // itself, which is why both are filtered.
  InstallDropTarget(list->viewport());
}

// Maps a viewport back to its list; destroyed lists are skipped.
QAbstractItemView *FolderFileCommands::ListOfViewport(QObject *watched) const {
  for (const QPointer<QWidget> &widget : lists_)
    if (QAbstractItemView *list = AsList(widget); list && list->viewport() == watched)
      return list;
  return nullptr;
}

QAbstractItemView *FolderFileCommands::ActiveList() const {
  for (const QPointer<QWidget> &widget : lists_)
    if (QAbstractItemView *list = AsList(widget); list && list->isVisible())
      return list;
  // With no visible list, the first registered one, which may be nullptr if it has been destroyed.
  return lists_.isEmpty() ? nullptr : AsList(lists_.first());
}

void FolderFileCommands::InstallDropTarget(QWidget *target) {
  if (!target)
    return;
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

bool FolderFileCommands::IsCurrentView() const { return host_.CurrentFolderView() == &view_; }

// Copy, cut and paste ----------------------------------------------------------

void FolderFileCommands::CopySelected() {
  // Nothing happens with an empty selection.
  if (view_.SelectedCount() > 0)
    host_.CopyFiles(view_.FolderPath(), view_.SelectedNames());
}

void FolderFileCommands::CutSelected() {
  if (view_.SelectedCount() > 0)
    host_.CutFiles(view_.FolderPath(), view_.SelectedNames());
}

void FolderFileCommands::PasteFiles() {
  // Web folders never take a paste.
  if (!view_.IsWebFolder())
    host_.PasteFilesInto(&view_);
}

// For isCut true and paths {a, b}: cutPaths_ becomes {a, b}, clipboardCount_ 2 and the caption
// plural; a copy or an empty clipboard clears the marks.
void FolderFileCommands::UpdatePasteState(bool hasFiles, const QStringList &paths, bool isCut) {
  pasteStateKnown_ = true;
  hasFiles_ = hasFiles;
  clipboardCount_ = int(paths.size());
  QSet<QString> marked;
  if (isCut && hasFiles)
    marked = QSet<QString>(paths.cbegin(), paths.cend());
  // Compared before the move, so viewports are repainted only when the dimmed set really changed.
  const bool marksChanged = marked != cutPaths_;
  cutPaths_ = std::move(marked);
  ApplyPasteItems();
  if (marksChanged)
    for (const QPointer<QWidget> &widget : std::as_const(lists_))
      if (QAbstractItemView *list = AsList(widget))
        list->viewport()->update();
}

bool FolderFileCommands::PasteEnabled() const {
  if (!pasteStateKnown_) {
    // A view opened after the last clipboard change learns it here once.
    auto *self = const_cast<FolderFileCommands *>(this);
    QStringList paths;
    bool isCut = false;
    const bool hasFiles = host_.FileClipboardContents(paths, isCut);
    self->pasteStateKnown_ = true;
    self->hasFiles_ = hasFiles;
    self->clipboardCount_ = int(paths.size());
    if (isCut && hasFiles)
      self->cutPaths_ = QSet<QString>(paths.cbegin(), paths.cend());
  }
  // hasFiles_ is cached, but the web folder check is made on each call.
  return hasFiles_ && !view_.IsWebFolder();
}

QString FolderFileCommands::PasteCaption() const {
  // Only a count of exactly 1 gets the singular caption; 0 and 2 or more get the plural.
  return clipboardCount_ == 1 ? tr("Paste Image [Ctrl+V]") : tr("Paste Images [Ctrl+V]");
}

void FolderFileCommands::ApplyPasteItems() {
  // May fetch the clipboard state from the host on first use.
  const bool enabled = PasteEnabled();
  const QString caption = PasteCaption();
  for (const char *name : {"PasteImage1", "PasteImage2"}) {
    // Items and the button are found by object name; any that the view lacks are skipped.
    if (QAction *item = view_.Action(QString::fromLatin1(name))) {
      item->setText(caption);
      item->setEnabled(enabled);
    }
  }
  if (auto *button = view_.findChild<QAbstractButton *>(QStringLiteral("BtnPaste"))) {
    button->setEnabled(enabled);
    button->setToolTip(caption);
  }
}

// Deleting -------------------------------------------------------------------

void FolderFileCommands::DeleteSelected() {
  const QStringList names = view_.SelectedNames();
  if (names.isEmpty())
    return;
  // Web folder files are removed through the view rather than trashed, after a question worded by
  // count.
  if (view_.IsWebFolder()) {
    const QString question =
        names.size() == 1
            ? tr("Are you sure you want to permanently remove '%1' from your Computer?")
                  .arg(view_.DisplayNameByName(names.first()))
            : tr("Are you sure you want to permanently remove these %1 files from your Computer?")
                  .arg(names.size());
    if (ShowMessageDlg(question, MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
      return;
    const int total = int(names.size());
    try {
      // Progress starts full and counts down; for 3 files it reads 3, then 2, 1 and 0.
      host_.SetMainProgress(total, total);
      // From the last to the first, so that the reselection after each
      // removal never lands on a file about to go.
      for (int index = total - 1; index >= 0; --index) {
        view_.RemoveItem(names.at(index), true, true);
        host_.SetMainProgress(total, index);
      }
    } catch (const std::exception &error) {
      // An exception stops the loop; files removed before it stay removed, and the bar is reset
      // before the error is shown.
      host_.SetMainProgress(total, 0);
      ShowMessageDlg(QString::fromLocal8Bit(error.what()), MsgDlgType::Error, QMessageBox::Ok);
      return;
    }
    host_.SetMainProgress(total, 0);
    return;
  }
  // Local files go to the trash (or are deleted) through ShellDeleteFiles; its result is not used
  // here.
  ShellDeleteFiles(names);
}

bool FolderFileCommands::ShellDeleteFiles(const QStringList &names) {
  QStringList paths;
  for (const QString &name : names)
    paths.append(JoinPath(view_.FolderPath(), name));
  // Only reached with no names, and nothing is done.
  if (paths.isEmpty())
    return true;
  // The desktop's own file operation would ask this once for the lot.
  const QString trashQuestion =
      paths.size() == 1 ? tr("Are you sure you want to move '%1' to the trash?").arg(names.first())
                        : tr("Are you sure you want to move these %1 files to the trash?").arg(paths.size());
  // Both questions are built up front, because which one applies is decided inside DeletePaths
  // after it checks for a trash.
  const QString permanentQuestion =
      paths.size() == 1
          ? tr("\u201c%1\u201d cannot be moved to the trash: its drive has no trash. Do you want to "
               "delete it permanently?")
                .arg(names.first())
          : tr("These %1 files cannot be moved to the trash: their drive has no trash. Do you want "
               "to delete them permanently?")
                .arg(paths.size());
  return DeletePaths(paths, view_.FolderPath(), trashQuestion, permanentQuestion);
}

bool FolderFileCommands::ShellDeleteFile(const QString &path) {
  // The empty trash question trashes without asking, because DeleteFolder has already asked; the
  // permanent question is still asked where there is no trash.
  return DeletePaths({path}, view_.FolderPath(), QString(),
                     tr("\u201c%1\u201d cannot be moved to the trash: its drive has no trash. Do you "
                        "want to delete it and everything in it permanently?")
                         .arg(QDir::toNativeSeparators(path)));
}

bool FolderFileCommands::DeletePaths(const QStringList &paths, const QString &folder,
                                     const QString &trashQuestion, const QString &permanentQuestion) {
  const auto ask = [](const QString &question) {
    // The override cursor is lifted while the question waits, so the dialog does not show the wait
    // cursor, and set again afterwards.
    QApplication::restoreOverrideCursor();
    const bool yes = ShowMessageDlg(question, MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No) ==
                     QMessageBox::Yes;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    return yes;
  };
  FileOperations::Result result;
  {
    // The busy cursor and the suspended watchers end with this scope, before any error dialog
    // below.
    BusyCursor busy;
    host_.SuspendFolderWatchers(folder, folder);
    // However the deletion ends, even by an exception, the views watch again
    // and read the disk.
    const auto resume = qScopeGuard([&] { host_.ResumeFolderWatchers(folder, folder); });
    try {
      // Trash availability is checked only for the first path; the callers pass paths of one
      // folder or a single path.
      if (FileOperations::TrashAvailable(paths.first())) {
        if (trashQuestion.isEmpty() || ask(trashQuestion))
          result = FileOperations::MoveToTrash(paths);
        else
          result.cancelled = true;
      } else if (ask(permanentQuestion)) {
        result = FileOperations::DeletePermanently(paths);
      } else {
        result.cancelled = true;
      }
    } catch (const std::exception &error) {
      // An exception becomes an error line, so the scope guard still resumes the watchers and the
      // message is shown after the cursor is restored.
      result.errors << QString::fromLocal8Bit(error.what());
    }
  }
  if (!result.errors.isEmpty())
    ShowMessageDlg(result.errors.join(QLatin1Char('\n')), MsgDlgType::Error, QMessageBox::Ok);
  return result.Succeeded();
}

// Renaming files -------------------------------------------------------------

QString FolderFileCommands::NewFileName(const QString &oldName, const QString &typed) {
  const QString extension = ExtensionOf(oldName);
  // With oldName "img.jpg": typed "img" gives "", "pic" gives "pic.jpg", "pic.JPG" stays
  // "pic.JPG", and "pic.png" gives "pic.png.jpg".
  if (typed.isEmpty() || typed == BaseNameOf(oldName))
    return QString();
  const QString name =
      ExtensionOf(typed).compare(extension, Qt::CaseInsensitive) == 0 ? typed : typed + extension;
  // "IMG" becomes "IMG.jpg", which equals "img.jpg" ignoring case, so a change of letter case
  // alone renames nothing.
  if (name.compare(oldName, Qt::CaseInsensitive) == 0)
    return QString();
  return name;
}

void FolderFileCommands::ShowRenameError(const QString &text) {
  if (THelpDlg *dialog = host_.HelpDlg())
    dialog->ShowError(text);
  else
    ShowMessageDlg(text, MsgDlgType::Error, QMessageBox::Ok);
}

void FolderFileCommands::RenameSelected() {
  const QStringList names = view_.SelectedNames();
  if (names.isEmpty())
    return;
  // Several names go to the batch rename, but only from the current view; otherwise nothing
  // happens.
  if (names.size() > 1) {
    if (IsCurrentView())
      host_.StartBatchRename();
    return;
  }
  const QString oldName = names.first();
  // Renaming the image open in the main window first needs its unsaved changes settled; Abandon
  // stops here.
  if (IsCurrentView() && oldName == host_.CurrentImageName() &&
      host_.CheckSaveBeforeLeaving() == LeaveDecision::Abandon)
    return;
  const QString folder = view_.FolderPath();
  TRenameDlg dialog(view_.window());
  dialog.SetForFile(BaseNameOf(oldName), GetImageTypeDescription(oldName));
  // The dialog comes back with the typed text after each error, until it is cancelled, nothing
  // changes, or the rename succeeds.
  for (;;) {
    if (!dialog.Execute())
      return;
    const QString typed = dialog.NewName();
    const QString newName = NewFileName(oldName, typed);
    if (newName.isEmpty())
      return;
    QString error;
    // Whitespace-only text is refused even though NewFileName would have added the extension to
    // it.
    if (typed.trimmed().isEmpty() || !FileOperations::CheckNewFileName(newName, folder).isEmpty()) {
      error = tr("Unable to rename file.");
    } else if (NameTaken(JoinPath(folder, newName))) {
      error = tr("A file by this name already exists. Please choose a different name.");
    } else if (!FileOperations::RenameFile(folder, oldName, newName).isEmpty()) {
      // Someone may have taken the name since we looked; it is never
      // replaced, and the user hears why.
      error = NameTaken(JoinPath(folder, newName))
                  ? tr("A file by this name already exists. Please choose a different name.")
                  : tr("Unable to rename file.");
    } else {
      view_.RenameItem(oldName, newName);
      return;
    }
    ShowRenameError(error);
    dialog.SetNewName(typed);
  }
}

bool FolderFileCommands::ImageViewEdited(const QString &oldName, const QString &newName) {
  // A no-op edit or a name the model no longer lists returns false without any message.
  if (view_.IsWebFolder() || newName == oldName || !view_.Model().Contains(oldName))
    return false;
  QString error;
  const QString folder = view_.FolderPath();
  // Unlike the dialog, the in-place edit never adds an extension: "a.jpg" to "b.png" is refused,
  // while "a.jpg" to "b.JPG" is allowed.
  if (ExtensionOf(oldName).toLower() != ExtensionOf(newName).toLower())
    error = tr("The file extension must match previous file extension.");
  else if (BaseNameOf(newName).trimmed().isEmpty() ||
           !FileOperations::CheckNewFileName(newName, folder).isEmpty() ||
           !FileOperations::RenameFile(folder, oldName, newName).isEmpty())
    error = tr("Unable to rename file.");
  if (!error.isEmpty()) {
    ShowRenameError(error);
    return false;
  }
  // The item is renamed only after the disk rename succeeded.
  view_.RenameItem(oldName, newName);
  return true;
}

void FolderFileCommands::BeginInPlaceRename(QAbstractItemView *list) {
  if (!list)
    list = ActiveList();
  // Only one editor at a time; a second F2 or slow click while one is open is ignored.
  if (!list || view_.IsWebFolder() || inPlaceEditor_)
    return;
  const QModelIndex current = list->currentIndex();
  if (!current.isValid())
    return;
  const QModelIndex nameIndex = current.siblingAtColumn(FolderModel::NameColumn);
  list->scrollTo(nameIndex);
  inPlaceOldName_ = nameIndex.data(FolderModel::NameRole).toString();
  // No name means the row is not a file, so no editor opens.
  if (inPlaceOldName_.isEmpty())
    return;
  // The editor is a child of the viewport laid over the name cell; Return commits here, while
  // Escape and focus loss are handled in eventFilter().
  auto *editor = new QLineEdit(list->viewport());
  editor->setObjectName(QStringLiteral("InPlaceEditor"));
  editor->setText(inPlaceOldName_);
  editor->setGeometry(list->visualRect(nameIndex));
  editor->installEventFilter(this);
  connect(editor, &QLineEdit::returnPressed, this, [this] { EndInPlaceRename(true); });
  inPlaceEditor_ = editor;
  editingList_ = list;
  editor->show();
  editor->setFocus();
  // The name without its extension is what one usually changes.
  editor->setSelection(0, int(BaseNameOf(inPlaceOldName_).size()));
}

void FolderFileCommands::EndInPlaceRename(bool commit) {
  // endingInPlaceRename_ stops re-entry: hiding the editor or showing an error dialog takes its
  // focus, and the FocusOut it sends would call this again.
  if (!inPlaceEditor_ || endingInPlaceRename_)
    return;
  endingInPlaceRename_ = true;
  // Held in a QPointer because the editor may be destroyed while the rename's error dialog runs.
  QPointer<QLineEdit> editor = inPlaceEditor_;
  const QString newName = editor->text();
  editor->hide();
  if (commit)
    ImageViewEdited(inPlaceOldName_, newName);
  // deleteLater(), since this may run inside the editor's own returnPressed signal or event.
  if (editor)
    editor->deleteLater();
  inPlaceEditor_.clear();
  endingInPlaceRename_ = false;
  if (editingList_)
    editingList_->setFocus();
}

// Folder commands ----------------------------------------------------------------

bool FolderFileCommands::FolderCommandsAllowed() const {
  if (host_.IsSlideShowActive() || view_.IsWebFolder())
    return false;
  const QString folder = view_.FolderPath();
  // An empty path and a drive's root are never renamed or deleted.
  if (folder.isEmpty() || QDir(folder).isRoot())
    return false;
  // Only the current view must settle the open image's unsaved changes; any other view passes
  // without asking.
  return !IsCurrentView() || host_.CheckSaveBeforeLeaving() == LeaveDecision::GoOn;
}

QString FolderFileCommands::ShellRenameFolder(const QString &oldPath, const QString &newName,
                                              QString &newPath) {
  // The busy cursor ends on return, before RenameFolder shows an error.
  BusyCursor busy;
  try {
    return FileOperations::RenameFolder(oldPath, newName, &newPath);
  } catch (const std::exception &error) {
    // Shown like any other reason, and the dialog comes back.
    return QString::fromLocal8Bit(error.what());
  }
}

void FolderFileCommands::RenameFolder() {
  if (!FolderCommandsAllowed())
    return;
  const QString oldPath = view_.FolderPath();
  const QString oldName = QFileInfo(oldPath).fileName();
  TRenameDlg dialog(view_.window());
  dialog.SetForFolder(oldName);
  for (;;) {
    if (!dialog.Execute())
      return;
    const QString typed = dialog.NewName();
    // Letter case counts here: "Photos" and "photos" are two folders.
    if (typed.isEmpty() || typed == oldName)
      return;
    QString newPath;
    const QString error = ShellRenameFolder(oldPath, typed, newPath);
    if (error.isEmpty()) {
      // The host is told the new path only after the rename succeeded.
      host_.FolderRenamed(oldPath, newPath);
      return;
    }
    ShowMessageDlg(error, MsgDlgType::Error, QMessageBox::Ok);
    dialog.SetNewName(typed);
  }
}

void FolderFileCommands::DeleteFolder() {
  if (!FolderCommandsAllowed())
    return;
  const QString folder = view_.FolderPath();
  // The folder may hold much more than the pictures the view lists.
  if (ShowMessageDlg(tr("Are you sure you want to move the folder \u201c%1\u201d and everything in it to "
                        "the trash?")
                         .arg(QDir::toNativeSeparators(folder)),
                     MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // The view closes only when the folder was really trashed or deleted; a refusal or an error
  // keeps it open.
  if (ShellDeleteFile(folder))
    view_.CloseWithoutPrompt();
}

// Drag and drop --------------------------------------------------------------

TFolderViewForm *FolderFileCommands::SourceViewOf(const QMimeData *data, QObject *eventSource) const {
  // The widget recorded in the data wins; the event's source is used only when nothing was
  // recorded.
  QObject *widget = FolderDrag::SourceWidget(data);
  if (!widget)
    widget = eventSource;
  // Walks up the parents until a folder view is found.
  for (QObject *each = widget; each; each = each->parent())
    if (auto *view = qobject_cast<TFolderViewForm *>(each))
      return view;
  return nullptr;
}

bool FolderFileCommands::CanAcceptFrom(const QMimeData *data, QObject *eventSource) const {
  if (view_.IsWebFolder())
    return false;
  QString folder;
  QStringList names;
  if (!FolderDrag::ReadData(data, folder, names) || names.isEmpty())
    return false;
  const TFolderViewForm *source = SourceViewOf(data, eventSource);
  // Files of the same folder dropped on it would only be moved onto
  // themselves.
  return source && source != &view_ && source->FolderPath() == folder &&
         source->FolderPath() != view_.FolderPath();
}

// With no event source only the widget recorded in the data can name the source view.
bool FolderFileCommands::CanAcceptDrop(const QMimeData *data) const { return CanAcceptFrom(data, nullptr); }

bool FolderFileCommands::DropData(const QMimeData *data) {
  // Checked again because DeferDrop hands over a kept copy after the drag, when the views may have
  // changed.
  if (!CanAcceptDrop(data))
    return false;
  QString folder;
  QStringList names;
  // Its result is already known to be true from CanAcceptDrop.
  FolderDrag::ReadData(data, folder, names);
  // Exactly the files that were dragged move, whatever the source view
  // has selected since.
  host_.CutFiles(folder, names);
  return host_.PasteFilesInto(&view_);
}

bool FolderFileCommands::ListDragFilter(QAbstractItemView *list, QEvent *event) {
  switch (event->type()) {
  case QEvent::MouseButtonPress: {
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QModelIndex index = list->indexAt(mouse->position().toPoint());
    // Only a left press on a row can start a drag or a slow click.
    pressedOnItem_ = mouse->button() == Qt::LeftButton && index.isValid();
    pressPosition_ = mouse->position().toPoint();
    // A click on the row that already is the only selected one names it
    // for editing, as in the desktop's file lists.
    pressedOnSoleSelection_ = pressedOnItem_ && mouse->modifiers() == Qt::NoModifier &&
                              view_.SelectedCount() == 1 &&
                              view_.SelectedNames().first() == index.data(FolderModel::NameRole).toString();
    // A new press cancels any pending slow-click rename.
    slowClickTimer_->stop();
    return false;
  }
  case QEvent::MouseButtonRelease:
    // The rename waits one double-click interval, so a double click (which stops the timer) opens
    // the file instead.
    if (pressedOnItem_ && pressedOnSoleSelection_ && !view_.IsWebFolder()) {
      slowClickList_ = list;
      slowClickTimer_->start(QApplication::doubleClickInterval());
    }
    pressedOnItem_ = false;
    pressedOnSoleSelection_ = false;
    return false;
  case QEvent::MouseButtonDblClick:
    slowClickTimer_->stop();
    pressedOnSoleSelection_ = false;
    return false;
  case QEvent::MouseMove: {
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (!pressedOnItem_ || !(mouse->buttons() & Qt::LeftButton))
      return false;
    // Small moves are swallowed so the list does not begin its own selection drag; with a start
    // distance of 10, a move of 4 across and 3 down (7) is held.
    if ((mouse->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance())
      return true;
    // Cleared before Start(), which runs the whole drag and returns after it, so the matching
    // release may never arrive here.
    pressedOnItem_ = false;
    pressedOnSoleSelection_ = false;
    const QStringList names = view_.SelectedNames();
    // The whole selection is dragged, not just the pressed row.
    if (!names.isEmpty())
      FolderDrag::Start(list, view_.FolderPath(), names);
    return true;
  }
  default:
    return false;
  }
}

bool FolderFileCommands::eventFilter(QObject *watched, QEvent *event) {
  // The editor's events come first: Escape cancels, losing focus commits, and other keys reach the
  // editor.
  if (inPlaceEditor_ && watched == inPlaceEditor_.data()) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
      EndInPlaceRename(false);
      return true;
    }
    if (event->type() == QEvent::FocusOut)
      EndInPlaceRename(true);
    return false;
  }
  if (event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    auto *list = qobject_cast<QAbstractItemView *>(watched);
    // Only F2 without modifiers on a list is taken; key presses on viewports and drop targets fall
    // through unhandled.
    if (list && key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier) {
      BeginInPlaceRename(list);
      return true;
    }
    return false;
  }
  switch (event->type()) {
  // Drag events are consumed on every installed target, so the widgets' own drop handling never
  // sees them.
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *drag = static_cast<QDragMoveEvent *>(event);
    if (CanAcceptFrom(drag->mimeData(), drag->source())) {
      drag->setDropAction(Qt::MoveAction);
      drag->accept();
    } else {
      drag->ignore();
    }
    return true;
  }
  case QEvent::DragLeave:
    return true;
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    if (!CanAcceptFrom(drop->mimeData(), drop->source())) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::MoveAction);
    drop->accept();
    // The drop is accepted at once as a move, while the paste waits until the drag has ended; the
    // event's source stands in when the data names none.
    FolderDrag::DeferDrop(drop->mimeData(), qobject_cast<QWidget *>(drop->source()), this,
                          [this](const QMimeData *data) { DropData(data); });
    return true;
  }
  default:
    break;
  }
  // What is left are mouse events, handled only for list viewports.
  if (QAbstractItemView *list = ListOfViewport(watched))
    return ListDragFilter(list, event);
  return false;
}
