/*
 * A save-as dialog that browses folders through SaveFolderModel, takes a file name and a save
 * type, and returns the choice from Execute. Execute points parameters_ at the caller's
 * SaveParameters for the Advanced button, fills in the name and folder from the proposal, runs
 * modally and then points parameters_ back at ownParameters_. Each folder change goes through
 * SetFolder, which clears the preview, sets the model's folder and rebuilds the folder box; the
 * model's Reloaded signal refills the name list. A selected file in a save format is previewed
 * through ThumbnailLoader, and previewSerial_ discards results of earlier requests. Save runs
 * SaveNaming's checks before the dialog accepts.
 */
#include "editing/SaveAsUnit.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "editing/FormatOptionsDlg.h"
#include "editing/SaveFolderModel.h"
#include "editing/SaveNaming.h"
#include "imaging/ThumbnailLoader.h"
#include "platform/BusyCursor.h"
#include "platform/DialogRunner.h"
#include "platform/FileOperations.h"
#include "platform/WidgetUtils.h"
#include "ui_SaveAsUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

constexpr int kPreviewSide = 180;
constexpr int kThumbnailSide = 96;

// A path with no last name, or the root, is shown in full with native separators; any other path
// shows only its last name.
QString FolderCaption(const QString &path) {
  const QString name = QDir(path).dirName();
  return name.isEmpty() || path == QStringLiteral("/") ? QDir::toNativeSeparators(path) : name;
}

// The folder a new user's pictures go to, else the documents folder, else
// the home folder.
QString FindStartFolder() {
  // The pictures folder is tried first, then documents; each is used only if it exists as a
  // folder.
  for (const auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
      return QDir::cleanPath(folder);
  }
  return QDir::homePath();
}

// The folder box's list shows the folders above the current one as a tree:
// each indented by its depth, kept in the item's data.
constexpr int kDepthRole = Qt::UserRole + 1;

class IndentedItemDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QStyleOptionViewItem indented(option);
    // Each level moves the item's rectangle 12 pixels right, so depth 3 starts 36 pixels in.
    indented.rect.adjust(index.data(kDepthRole).toInt() * 12, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }
};

} // namespace

TSaveAsForm::TSaveAsForm(QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TSaveAsForm>()), model_(new SaveFolderModel(this)),
      previewLoader_(new ThumbnailLoader(this)), viewStyles_(new QActionGroup(this)) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  resize(780, 500);

  ui_->BtnBack->hide();
  ui_->StShellCombo->setItemDelegate(new IndentedItemDelegate(ui_->StShellCombo));
  ui_->BtnBackFolder->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  ui_->BtnNewFolder->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  ui_->BtnViewMode->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));

  auto *viewMenu = new QMenu(ui_->BtnViewMode);
  const QList<std::pair<QString, ViewStyle>> styles = {{tr("Thumbnails"), ViewStyle::Thumbnails},
                                                       {tr("Icons"), ViewStyle::Icons},
                                                       {tr("List"), ViewStyle::List},
                                                       {tr("Details"), ViewStyle::Details}};
  // Each action carries its style in its data, which SetViewStyle compares to check the matching
  // action; the action group makes the checks exclusive.
  for (const auto &[caption, viewStyle] : styles) {
    QAction *action = viewMenu->addAction(caption);
    action->setCheckable(true);
    action->setData(int(viewStyle));
    viewStyles_->addAction(action);
    connect(action, &QAction::triggered, this, [this, viewStyle = viewStyle] { SetViewStyle(viewStyle); });
  }
  ui_->BtnViewMode->setMenu(viewMenu);

  ui_->StShellList->setModel(model_);
  ui_->StShellList->setModelColumn(SaveFolderModel::NameColumn);
  ui_->StShellListDetails->setModel(model_);
  // One selection for both presentations, so a change of style keeps it.
  QItemSelectionModel *oldSelection = ui_->StShellListDetails->selectionModel();
  ui_->StShellListDetails->setSelectionModel(ui_->StShellList->selectionModel());
  delete oldSelection; // the view does not own a selection model it was given
  ui_->StShellListDetails->setDragDropMode(QAbstractItemView::DragDrop);
  ui_->StShellListDetails->setDefaultDropAction(Qt::MoveAction);
  QHeaderView *header = ui_->StShellListDetails->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(SaveFolderModel::NameColumn, QHeaderView::Stretch);

  ui_->PreviewProgress->hide();
  ui_->ImagePreview->setFixedSize(kPreviewSide, kPreviewSide);
  previewLoader_->SetMemoryLimit(0);
  connect(previewLoader_, &ThumbnailLoader::ThumbnailReady, this, &TSaveAsForm::PreviewArrived);
  // On failure only the tag is used; the path and message are dropped.
  connect(previewLoader_, &ThumbnailLoader::ThumbnailFailed, this,
          [this](ThumbnailTag tag, const QString &, const QString &) { PreviewFailed(tag); });

  // The filter box's indexes are the save type numbers that SaveType returns.
  for (int index = 0; index < SaveTypes().size(); ++index)
    ui_->CmbFilter->addItem(SaveTypeCaption(index));
  // The first save type's masks filter the list until the filter box changes.
  masks_ = SaveTypes().first().masks;
  model_->SetMasks(masks_);
  startFolder_ = FindStartFolder();
  SetViewStyle(ViewStyle::List);
  // The list opens at the start folder; Execute may then move it to the proposal's folder.
  SetFolder(startFolder_);

  auto *refresh = new QAction(tr("Refresh [F5]"), this);
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(refresh, &QAction::triggered, this, &TSaveAsForm::Refresh);
  addAction(refresh);
  for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(ui_->StShellList),
                                  static_cast<QAbstractItemView *>(ui_->StShellListDetails)}) {
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    view->addAction(refresh);
    // Key presses in both views reach eventFilter, which takes Delete and F5.
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this, &TSaveAsForm::ListDoubleClick);
  }
  ui_->ImagePreview->installEventFilter(this);

  // Watching StShellList's selection model is enough, since the details view was given the same
  // one.
  connect(ui_->StShellList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TSaveAsForm::RefreshPreview);
  connect(ui_->StShellList->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TSaveAsForm::RefreshPreview);
  connect(model_, &SaveFolderModel::Reloaded, this, &TSaveAsForm::ListFilled);
  connect(model_, &SaveFolderModel::OperationFailed, this,
          [](const QString &message) { ShowMessageDlg(message, MsgDlgType::Error, QMessageBox::Ok); });
  connect(ui_->CmbFilter, &QComboBox::currentIndexChanged, this, &TSaveAsForm::CmbFilterChange);
  connect(ui_->CmbFileName, &QComboBox::textActivated, this, &TSaveAsForm::SelectName);
  connect(ui_->StShellCombo, &QComboBox::activated, this, &TSaveAsForm::StShellComboActivated);
  connect(ui_->BtnBackFolder, &QToolButton::clicked, this, &TSaveAsForm::BtnBackFolderClick);
  connect(ui_->BtnNewFolder, &QToolButton::clicked, this, &TSaveAsForm::BtnNewFolderClick);
  connect(ui_->BtnSave, &QPushButton::clicked, this, &TSaveAsForm::BtnSaveClick);
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->BtnAdvanced, &QPushButton::clicked, this, &TSaveAsForm::BtnAdvancedClick);
  UpdateAdvanced();
}

TSaveAsForm::~TSaveAsForm() = default;

std::optional<SaveAsChoice> TSaveAsForm::Execute(const SaveAsProposal &proposal, SaveParameters &parameters,
                                                 int defaultJpegQuality) {
  // The caller's parameters are used only while the dialog runs; afterwards parameters_ points at
  // ownParameters_ again, so no pointer to the caller's object is kept.
  parameters_ = &parameters;
  defaultJpegQuality_ = defaultJpegQuality;
  isNewImage_ = proposal.isNewImage;
  {
    BusyCursor busy;
    // copyName asks SaveNaming for a copy's name of the proposed path; nameOnly keeps just the
    // file name and places it in the start folder.
    const QString path = proposal.copyName ? SaveNaming::CopyName(proposal.path) : proposal.path;
    if (proposal.nameOnly)
      SetSaveName(QFileInfo(path).fileName());
    else
      SetSaveFile(path);
  }
  // The current-page box is offered only for more than one page, and it counts in the result only
  // when enabled.
  ui_->CBCurrentOnly->setEnabled(proposal.pageCount > 1);
  ui_->CmbFileName->setFocus();
  const int result = DialogRunner::RunModal(*this);
  parameters_ = &ownParameters_;
  if (result != QDialog::Accepted)
    return std::nullopt;
  SaveAsChoice choice;
  choice.path = GetSaveFileName();
  choice.saveType = SaveType();
  choice.currentPageOnly = ui_->CBCurrentOnly->isEnabled() && ui_->CBCurrentOnly->isChecked();
  choice.openSavedImage = ui_->CBOpenSavedImage->isChecked();
  return choice;
}

void TSaveAsForm::SetSaveFile(const QString &path) {
  const QFileInfo info(path);
  // For a new picture, or a path whose folder does not exist, the list stays in its current
  // folder.
  if (!isNewImage_ && info.dir().exists()) {
    BusyCursor busy;
    SetFolder(info.path());
  }
  const QString name = SaveNaming::WritableName(info.fileName());
  ui_->CmbFileName->setEditText(name);
  // A type is selected only when SaveTypeOfName returns an index of 0 or more.
  const int type = SaveNaming::SaveTypeOfName(name);
  if (type >= 0)
    SelectType(type);
  SelectName(name);
}

void TSaveAsForm::SetSaveName(const QString &name) { SetSaveFile(JoinPath(startFolder_, name)); }

QString TSaveAsForm::GetSaveFileName() const {
  const QString text = ui_->CmbFileName->currentText().trimmed();
  // A relative name is joined to the folder shown; cleanPath removes . and .. parts and duplicate
  // separators.
  return QDir::isAbsolutePath(text) ? QDir::cleanPath(text) : QDir::cleanPath(JoinPath(Folder(), text));
}

QString TSaveAsForm::Folder() const { return model_->Folder(); }

bool TSaveAsForm::SetFolder(const QString &folder) {
  ClearPreview();
  // If the model cannot open the folder nothing else changes, and false lets the caller report it;
  // the preview is cleared either way.
  if (!model_->SetFolder(folder))
    return false;
  FillFolderCombo();
  // At the root there is no parent, so the up button is disabled.
  ui_->BtnBackFolder->setEnabled(!QDir(Folder()).isRoot());
  return true;
}

int TSaveAsForm::SaveType() const { return ui_->CmbFilter->currentIndex(); }

void TSaveAsForm::SetViewStyle(ViewStyle style) {
  viewStyle_ = style;
  for (QAction *action : viewStyles_->actions())
    action->setChecked(action->data().toInt() == int(style));
  QListView *list = ui_->StShellList;
  // Only the thumbnail style asks the model for 96x96 images; the other styles pass an empty size.
  model_->SetThumbnailSize(style == ViewStyle::Thumbnails ? QSize(kThumbnailSide, kThumbnailSide) : QSize());
  switch (style) {
  case ViewStyle::Thumbnails:
    list->setViewMode(QListView::IconMode);
    list->setFlow(QListView::LeftToRight);
    list->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    // Each grid cell holds the image plus a line of text: with a 15-pixel font height the cell is
    // 124 by 123 pixels.
    list->setGridSize(QSize(kThumbnailSide + 28, kThumbnailSide + list->fontMetrics().height() + 12));
    list->setWordWrap(false);
    break;
  case ViewStyle::Icons:
    list->setViewMode(QListView::IconMode);
    list->setFlow(QListView::LeftToRight);
    list->setIconSize(QSize(32, 32));
    list->setGridSize(QSize(96, 32 + list->fontMetrics().height() + 12));
    list->setWordWrap(false);
    break;
  case ViewStyle::List:
  case ViewStyle::Details:
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setIconSize(QSize(16, 16));
    list->setGridSize(QSize());
    list->setWordWrap(false);
    list->setSpacing(1);
    break;
  }
  // setViewMode resets these.
  list->setWrapping(true);
  list->setTextElideMode(Qt::ElideMiddle);
  list->setMovement(QListView::Static);
  list->setResizeMode(QListView::Adjust);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setDragDropMode(QAbstractItemView::DragDrop);
  list->setDefaultDropAction(Qt::MoveAction);
  QWidget *shown = style == ViewStyle::Details ? static_cast<QWidget *>(ui_->StShellListDetails)
                                               : static_cast<QWidget *>(ui_->StShellList);
  // Focus moves to the view now shown only if the old view had it.
  const bool hadFocus = ui_->ListStack->currentWidget()->hasFocus();
  ui_->ListStack->setCurrentWidget(shown);
  if (hadFocus)
    shown->setFocus();
  // The current item is scrolled into view in the view now shown.
  if (const QModelIndex current = ListView()->currentIndex(); current.isValid())
    ListView()->scrollTo(current);
}

QAbstractItemView *TSaveAsForm::ListView() const {
  return viewStyle_ == ViewStyle::Details ? static_cast<QAbstractItemView *>(ui_->StShellListDetails)
                                          : static_cast<QAbstractItemView *>(ui_->StShellList);
}

void TSaveAsForm::Refresh() {
  const QString name = ui_->CmbFileName->currentText();
  // Clearing previewed_ makes RefreshPreview load the current file again, even when its path is
  // unchanged.
  previewed_.clear();
  model_->Reload();
  // The typed name is selected again after reloading, since its row may have moved.
  SelectName(name);
  RefreshPreview();
}

void TSaveAsForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  RefreshPreview();
  if (QLineEdit *edit = ui_->CmbFileName->lineEdit()) {
    // The name without its extension is what one types over.
    const QString text = edit->text();
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    // For photo.jpg only "photo" is selected; a name without a dot, or one starting with it such
    // as .jpg, is selected whole.
    edit->setSelection(0, dot > 0 ? int(dot) : int(text.size()));
  }
}

bool TSaveAsForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ui_->ImagePreview && event->type() == QEvent::MouseButtonDblClick) {
    // Double-clicking the preview saves under the previewed file's name, which RefreshPreview put
    // in the name box; with no preview nothing happens, but the event is still consumed.
    if (!previewed_.isEmpty())
      BtnSaveClick();
    return true;
  }
  if ((watched == ui_->StShellList || watched == ui_->StShellListDetails) &&
      event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    // While a name is being edited the keys go to the editor, not here.
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
      DeleteSelected();
      return true;
    }
    if (key->key() == Qt::Key_F5) {
      Refresh();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TSaveAsForm::BtnSaveClick() {
  using Outcome = SaveNaming::Check::Outcome;
  // CheckName decides from the folder, the typed text and the type; only Ok and a confirmed Exists
  // go on to accept.
  const SaveNaming::Check check =
      SaveNaming::CheckName(Folder(), ui_->CmbFileName->currentText(), SaveType());
  switch (check.outcome) {
  case Outcome::Empty:
    return;
  case Outcome::Folder:
    // A name that is a folder opens that folder and clears the name, and the dialog stays open.
    SetFolder(check.path);
    ui_->CmbFileName->setEditText(QString());
    return;
  case Outcome::Unsupported:
    ShowMessageDlg(SaveNaming::UnsupportedText(check.path), MsgDlgType::Error, QMessageBox::Ok);
    return;
  case Outcome::NoFolder:
    ShowMessageDlg(SaveNaming::NoFolderText(check.path), MsgDlgType::Error, QMessageBox::Ok);
    return;
  case Outcome::Exists:
    if (ShowMessageDlg(SaveNaming::ReplaceText(check.path), MsgDlgType::Warning,
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    break;
  case Outcome::Ok:
    break;
  }
  // The name as it will be written, extension included.
  const QFileInfo info(check.path);
  // Inside the current folder only the name is shown, otherwise the full path from CheckName;
  // Execute reads the result back from this text through GetSaveFileName.
  ui_->CmbFileName->setEditText(QDir::cleanPath(info.path()) == Folder() ? info.fileName() : check.path);
  accept();
}

void TSaveAsForm::BtnAdvancedClick() {
  if (!FormatOptionsDlg::HasOptions(SaveType()))
    return;
  // The options dialog is created on first use and kept, parented to this dialog.
  if (!formatOptions_)
    formatOptions_ = new FormatOptionsDlg(this);
  // BeginEditing and EndEditing bracket the options dialog, and both are given the default JPEG
  // quality.
  parameters_->BeginEditing(defaultJpegQuality_);
  formatOptions_->Execute(SaveType(), *parameters_);
  parameters_->EndEditing(defaultJpegQuality_);
}

void TSaveAsForm::BtnBackFolderClick() {
  QDir dir(Folder());
  // The folder's own name is read before going up, so that it can be made current in the parent.
  const QString child = dir.dirName();
  if (!dir.cdUp())
    return;
  SetFolder(dir.path());
  // Coming up from a folder, that folder is where one was.
  if (const int row = model_->RowOf(child); row >= 0)
    ListView()->setCurrentIndex(model_->index(row, SaveFolderModel::NameColumn));
}

void TSaveAsForm::BtnNewFolderClick() {
  model_->Reload();
  const QString base = tr("New Folder");
  QString name = base;
  QDir dir(Folder());
  // The first free name is taken: New Folder, then New Folder (2), (3) and so on.
  for (int number = 2; dir.exists(name); ++number)
    name = QStringLiteral("%1 (%2)").arg(base).arg(number);
  if (!dir.mkdir(name)) {
    ShowMessageDlg(tr("Unable to create the folder \u201c%1\u201d in \u201c%2\u201d.").arg(name, Folder()),
                   MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  model_->Reload();
  const int row = model_->RowOf(name);
  if (row < 0)
    return;
  const QModelIndex index = model_->index(row, SaveFolderModel::NameColumn);
  ListView()->setCurrentIndex(index);
  ListView()->setFocus();
  // The new folder's name is opened for editing straight away in the view shown.
  ListView()->edit(index);
}

void TSaveAsForm::CmbFilterChange(int index) {
  if (index < 0 || index >= SaveTypes().size())
    return;
  const QString newMasks = SaveTypes()[index].masks;
  // Only when the masks differ is the list refiltered, the name given the type's extension and the
  // preview reloaded; otherwise only Advanced is updated.
  if (newMasks != masks_) {
    ListView()->clearSelection();
    masks_ = newMasks;
    model_->SetMasks(masks_);
    const QString name = ui_->CmbFileName->currentText().trimmed();
    if (!name.isEmpty()) {
      const QString renamed = SaveNaming::WithTypeExtension(name, index);
      ui_->CmbFileName->setEditText(renamed);
      SelectName(renamed);
    }
    previewed_.clear();
    RefreshPreview();
  }
  UpdateAdvanced();
}

void TSaveAsForm::SelectType(int index) {
  // Choosing the type that goes with a name must not rename it.
  const QString name = ui_->CmbFileName->currentText();
  {
    // With signals blocked, CmbFilterChange does not run and so cannot rename the file.
    const QSignalBlocker blocker(ui_->CmbFilter);
    ui_->CmbFilter->setCurrentIndex(index);
  }
  if (SaveTypes()[index].masks != masks_) {
    masks_ = SaveTypes()[index].masks;
    model_->SetMasks(masks_);
  }
  ui_->CmbFileName->setEditText(name);
  UpdateAdvanced();
}

void TSaveAsForm::StShellComboActivated(int index) {
  const QString folder = ui_->StShellCombo->itemData(index).toString();
  // An entry without a folder, such as the separator, or the folder already shown does nothing. A
  // folder that cannot be opened is reported, and the box is rebuilt for the folder still shown.
  if (!folder.isEmpty() && folder != Folder() && !SetFolder(folder)) {
    ShowMessageDlg(tr("The folder \u201c%1\u201d cannot be opened.").arg(folder), MsgDlgType::Error,
                   QMessageBox::Ok);
    FillFolderCombo();
  }
}

void TSaveAsForm::ListDoubleClick(const QModelIndex &index) {
  if (!index.isValid())
    return;
  const int row = index.row();
  if (model_->IsFolder(row)) {
    SetFolder(model_->PathOf(row));
    return;
  }
  // Double-clicking a file saves over it only when its name is a save format; other files are
  // ignored.
  if (model_->IsFile(row) && IsSaveFormat(model_->NameOf(row))) {
    ui_->CmbFileName->setEditText(model_->NameOf(row));
    BtnSaveClick();
  }
}

void TSaveAsForm::DeleteSelected() {
  QStringList files;
  QStringList folders;
  // Files and folders are collected apart, because the question and the trash calls differ for
  // them.
  for (const int row : SelectedRows())
    (model_->IsFolder(row) ? folders : files) << model_->PathOf(row);
  const int count = int(files.size() + folders.size());
  if (count == 0)
    return;
  // The first file's name, else the first folder's, stands for the items in the question and in
  // the no-trash error.
  const QString first = QFileInfo(files.isEmpty() ? folders.first() : files.first()).fileName();
  const QString question =
      count == 1
          ? (folders.isEmpty() ? tr("Are you sure you want to move '%1' to the trash?").arg(first)
                               : tr("Are you sure you want to move the folder '%1' and everything in it "
                                    "to the trash?")
                                     .arg(first))
          : tr("Are you sure you want to move these %1 items to the trash?").arg(count);
  if (ShowMessageDlg(question, MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  QStringList errors;
  const QString anyPath = files.isEmpty() ? folders.first() : files.first();
  // Only the first item's drive is checked for a trash; if it has none, nothing is moved.
  if (!FileOperations::TrashAvailable(anyPath)) {
    errors << tr("\u201c%1\u201d cannot be moved to the trash: its drive has no trash.").arg(first);
  } else {
    if (!files.isEmpty())
      errors << FileOperations::MoveToTrash(files).errors;
    for (const QString &folder : folders)
      if (const QString error = FileOperations::DeleteFolderToTrash(folder); !error.isEmpty())
        errors << error;
  }
  // The list is reloaded even after errors, so the items moved disappear; all errors are then
  // shown in one message.
  Refresh();
  if (!errors.isEmpty())
    ShowMessageDlg(errors.join(QLatin1Char('\n')), MsgDlgType::Error, QMessageBox::Ok);
}

void TSaveAsForm::SelectName(const QString &name) {
  // A name not in the list clears both the selection and the current item, which sets off
  // RefreshPreview.
  const int row = model_->RowOf(name);
  if (row < 0) {
    ListView()->clearSelection();
    ListView()->selectionModel()->clearCurrentIndex();
    return;
  }
  const QModelIndex index = model_->index(row, SaveFolderModel::NameColumn);
  // Rows selects the name's whole row, so every column is selected in the details view.
  ListView()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
  ListView()->scrollTo(index);
}

void TSaveAsForm::ListFilled() {
  // The drop-down offers the files one may save over, keeping what is typed.
  const QString typed = ui_->CmbFileName->currentText();
  // With signals blocked, refilling reports no text changes; index -1 plus the saved text keeps
  // what was typed instead of the first file.
  const QSignalBlocker blocker(ui_->CmbFileName);
  ui_->CmbFileName->clear();
  for (const QString &name : model_->FileNames())
    if (IsSaveFormat(name))
      ui_->CmbFileName->addItem(name);
  ui_->CmbFileName->setCurrentIndex(-1);
  ui_->CmbFileName->setEditText(typed);
}

void TSaveAsForm::FillFolderCombo() {
  const QSignalBlocker blocker(ui_->StShellCombo);
  QComboBox *combo = ui_->StShellCombo;
  combo->clear();
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  // The folder and every folder above it, outermost first, indented as a tree.
  QStringList chain;
  // Walks up with cdUp until it fails at the root, prepending each path: for /home/a the chain is
  // /, /home, /home/a, so the last entry is the current folder.
  for (QDir dir(Folder());;) {
    chain.prepend(dir.path());
    if (!dir.cdUp())
      break;
  }
  for (int depth = 0; depth < chain.size(); ++depth) {
    combo->addItem(folderIcon, FolderCaption(chain[depth]), chain[depth]);
    combo->setItemData(combo->count() - 1, depth, kDepthRole);
  }
  const int current = combo->count() - 1;
  // The places one saves to most, after a line.
  bool separated = false;
  for (const auto location : {QStandardPaths::HomeLocation, QStandardPaths::DesktopLocation,
                              QStandardPaths::DocumentsLocation, QStandardPaths::PicturesLocation}) {
    const QString folder = QDir::cleanPath(QStandardPaths::writableLocation(location));
    // A place that is missing, is not a folder or is already in the chain is skipped; the
    // separator goes in only before the first place added.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || combo->findData(folder) >= 0)
      continue;
    if (!separated) {
      combo->insertSeparator(combo->count());
      separated = true;
    }
    combo->addItem(folderIcon, QStandardPaths::displayName(location), folder);
  }
  // The current folder, the last of the chain, is selected even though the places come after it.
  combo->setCurrentIndex(current);
  combo->setToolTip(PlainToolTip(QDir::toNativeSeparators(Folder())));
}

QList<int> TSaveAsForm::SelectedRows() const {
  // Any selected cell selects its row: the list shows one column, the
  // details four.
  QList<int> rows;
  for (const QModelIndex &index : ListView()->selectionModel()->selectedIndexes())
    if (!rows.contains(index.row()))
      rows << index.row();
  // Sorted, so that CurrentRow's fallback is the topmost selected row.
  std::sort(rows.begin(), rows.end());
  return rows;
}

int TSaveAsForm::CurrentRow() const {
  const QList<int> rows = SelectedRows();
  const QModelIndex current = ListView()->selectionModel()->currentIndex();
  // The current item counts only when it is also selected.
  if (current.isValid() && rows.contains(current.row()))
    return current.row();
  return rows.isEmpty() ? -1 : rows.first();
}

void TSaveAsForm::RefreshPreview() {
  UpdateAdvanced();
  const int row = CurrentRow();
  // Only files whose names are save formats are previewed.
  if (!model_->IsFile(row) || !IsSaveFormat(model_->NameOf(row))) {
    ClearPreview();
    return;
  }
  const QString path = model_->PathOf(row);
  // A file already previewed is not loaded again.
  if (path == previewed_)
    return;
  ClearPreview();
  const QFileInfo info(path);
  if (!info.isFile())
    return;
  previewed_ = path;
  // Previewing a file also puts its name in the name box, so selecting a file proposes saving over
  // it.
  ui_->CmbFileName->setEditText(info.fileName());
  ui_->LblSize->setText(tr("Size: ") + FormatFileSize(quint64(info.size())));
  ui_->LblModified->setText(tr("Modified Date: ") +
                            QLocale().toString(info.lastModified(), QLocale::ShortFormat));
  ui_->PreviewProgress->setRange(0, 0); // the loader does not tell how far it is
  ui_->PreviewProgress->show();
  // Each request carries a new serial and the file's modification time, and asks for 176 pixels
  // square, 4 less than the preview box.
  previewLoader_->Request({0, ++previewSerial_}, path, info.lastModified().toMSecsSinceEpoch(),
                          QSize(kPreviewSide - 4, kPreviewSide - 4));
}

void TSaveAsForm::ClearPreview() {
  previewLoader_->CancelAll();
  // Raising the serial makes any result still on its way fail the checks in PreviewArrived and
  // PreviewFailed.
  ++previewSerial_;
  previewed_.clear();
  ui_->ImagePreview->clear();
  ui_->PreviewProgress->hide();
  ui_->LblDimensions->setText(tr("Dimensions:"));
  ui_->LblSize->setText(tr("Size:"));
  ui_->LblModified->setText(tr("Modified Date:"));
}

void TSaveAsForm::PreviewArrived(ThumbnailTag tag, const QString &path, const QImage &thumbnail,
                                 QSize originalSize) {
  // Results for an older serial or for another path are dropped.
  if (tag.item != previewSerial_ || path != previewed_)
    return;
  ui_->PreviewProgress->hide();
  ui_->ImagePreview->setPixmap(QPixmap::fromImage(thumbnail));
  ui_->LblDimensions->setText(tr("Dimensions: ") + QString::number(originalSize.width()) + tr(" x ") +
                              QString::number(originalSize.height()));
  // PreviewReady is emitted after a failure as well, from PreviewFailed.
  Q_EMIT PreviewReady();
}

void TSaveAsForm::PreviewFailed(ThumbnailTag tag) {
  if (tag.item != previewSerial_)
    return;
  ui_->PreviewProgress->hide();
  Q_EMIT PreviewReady();
}

// Advanced is enabled only for save types that have options.
void TSaveAsForm::UpdateAdvanced() { ui_->BtnAdvanced->setEnabled(FormatOptionsDlg::HasOptions(SaveType())); }
