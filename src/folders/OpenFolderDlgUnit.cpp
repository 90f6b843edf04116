/*
 * Lets the user pick a folder from a folder tree or from a combo of recent folders. It lists the
 * supported image files in that folder and previews the current one with its details, and a small
 * modal dialog names a new subfolder to create. A change of tree folder goes through
 * StShellTreeChange, which updates the combo text, refills the list and refreshes the preview. A
 * change of list row goes through ImageListBoxClick to UpdatePreview. LastTreeFolder,
 * listedFolder_, PreviewPath, refreshing_ and previewShowsImage_ are shared between these handlers
 * and keep them from redoing work. Every way of closing goes through done(), which refuses to
 * accept text that is not a valid folder location.
 */
#include "folders/OpenFolderDlgUnit.h"

#include "ui_OpenFolderDlgUnit.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "folders/FolderTreeModel.h"
#include "imaging/ImageIO.h"
#include "platform/DialogRunner.h"
#include "platform/DirectoryListing.h"
#include "platform/FileOperations.h"
#include "platform/WidgetUtils.h"

#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QThread>

#include <algorithm>

namespace {

// How many pixels the preview's drop shadow reaches right and down; ShowPreviewImage also keeps
// this much room free for it.
constexpr int kShadowOffset = 4;
constexpr int kPreviewMargin = 4;
// The smallest height of an image list row, enforced by ListItemDelegate.
constexpr int kListItemHeight = 17;
// The starting pixel width given to each splitter pane.
constexpr int kTreeWidth = 210;
constexpr int kIconSide = 16;

// Joins an empty name to the location. SelectedOpenPath appends a file name to the result, and
// StShellTreeChange tests other paths against it as a prefix.
QString WithSeparator(const QString &location) { return JoinPath(location, QString()); }

// The comparison is exact, so it depends on the exact form that ImageExtensionOf returns.
bool IsIconOrCursor(const QString &name) {
  const QString extension = ImageExtensionOf(name);
  return extension == QLatin1String(".ico") || extension == QLatin1String(".cur");
}

// Rows of the image list keep the height they were designed with, unless
// the font needs more.
class ListItemDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // With a font 20 pixels high the row gets 21; with a font 12 pixels high it stays at 17.
    size.setHeight(std::max(kListItemHeight, option.fontMetrics.height() + 1));
    return size;
  }
};

} // namespace

// ---------------------------------------------------------------------------

TNewFolderDlg::TNewFolderDlg(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("NewFolderDlg"));
  setWindowTitle(tr("Create Folder"));
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto *caption = new QLabel(tr("Current Folder:"), this);
  LblCurFolder = new QLabel(this);
  LblCurFolder->setObjectName(QStringLiteral("LblCurFolder"));
  LblCurFolder->setTextFormat(Qt::PlainText);
  LblCurFolder->setFixedWidth(257);
  auto *nameCaption = new QLabel(tr("New Sub Folder Name:"), this);
  EdtNewFolderName = new QLineEdit(this);
  EdtNewFolderName->setObjectName(QStringLiteral("EdtNewFolderName"));
  EdtNewFolderName->setFixedWidth(264);
  nameCaption->setBuddy(EdtNewFolderName);
  BtnOkay = new QPushButton(tr("OK"), this);
  BtnOkay->setObjectName(QStringLiteral("BtnOkay"));
  // OK is the default button, so Enter in the name field accepts; Cancel is not auto-default, so
  // giving it focus does not move Enter to it.
  BtnOkay->setDefault(true);
  BtnCancel = new QPushButton(tr("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  BtnCancel->setAutoDefault(false);
  connect(BtnOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto *layout = new QGridLayout(this);
  layout->addWidget(caption, 0, 0);
  layout->addWidget(LblCurFolder, 1, 0);
  layout->addWidget(nameCaption, 2, 0);
  layout->addWidget(EdtNewFolderName, 3, 0);
  auto *buttons = new QVBoxLayout;
  buttons->addWidget(BtnOkay);
  buttons->addWidget(BtnCancel);
  buttons->addStretch();
  // The button column spans all four rows of the label and edit column.
  layout->addLayout(buttons, 0, 1, 4, 1);
  // The dialog takes its size from the layout's hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TNewFolderDlg::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Focus is set after the base show, so typing goes straight into the name field each time the
  // dialog is reused.
  EdtNewFolderName->setFocus();
}

// ---------------------------------------------------------------------------

TOpenFolderForm::TOpenFolderForm(const QStringList &recentFolders, QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TOpenFolderForm>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  ui_->BtnAssignFolder->setIcon(
      QIcon::fromTheme(QStringLiteral("go-jump"), style()->standardIcon(QStyle::SP_FileDialogContentsView)));
  ui_->BtnNewFolder->setIcon(
      QIcon::fromTheme(QStringLiteral("folder-new"), style()->standardIcon(QStyle::SP_FileDialogNewFolder)));

  // Inline completion would quietly turn a typed folder into a longer
  // recent one that happens to begin with it.
  ui_->CmbFileName->completer()->setCompletionMode(QCompleter::PopupCompletion);
  // Popup entries only match with the same letter case as the typed text.
  ui_->CmbFileName->completer()->setCaseSensitivity(Qt::CaseSensitive);

  treeModel_ = new FolderTreeModel(this);
  ui_->StShellTree->setModel(treeModel_);
  ui_->Splitter1->setStretchFactor(0, 0);
  ui_->Splitter1->setStretchFactor(1, 1);
  // The list takes whatever the dialog gains or loses; the tree keeps its width.
  ui_->Splitter1->setSizes({kTreeWidth, kTreeWidth});

  ui_->ImageListBox->setIconSize(QSize(kIconSide, kIconSide));
  ui_->ImageListBox->setItemDelegate(new ListItemDelegate(ui_->ImageListBox));

  // The bar is a child of the preview label and sits centred on the label's minimum size. For
  // example, a minimum height of 200 puts its top at y 94, with a height of 12 and 10 pixels free
  // on each side.
  BlueProgressBar = new QProgressBar(ui_->ImagePreview);
  BlueProgressBar->setObjectName(QStringLiteral("BlueProgressBar"));
  BlueProgressBar->setRange(0, 100);
  BlueProgressBar->setTextVisible(false);
  BlueProgressBar->setGeometry(10, ui_->ImagePreview->minimumHeight() / 2 - 6,
                               ui_->ImagePreview->minimumWidth() - 20, 12);
  BlueProgressBar->hide();
  // The filter lets a double-click on a shown preview accept the dialog.
  ui_->ImagePreview->installEventFilter(this);

  // The dialog is created once and reused by each BtnNewFolderClick.
  newFolderDlg_ = new TNewFolderDlg(this);

  RefreshMenu = new QMenu(this);
  RefreshMenu->setObjectName(QStringLiteral("RefreshMenu"));
  QAction *refresh = RefreshMenu->addAction(tr("Refresh [F5]"));
  refresh->setObjectName(QStringLiteral("Refresh1"));
  connect(refresh, &QAction::triggered, this, &TOpenFolderForm::RefreshClick);
  auto *refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
  connect(refreshKey, &QShortcut::activated, this, &TOpenFolderForm::RefreshClick);
  // The tree and the list both pop up the same refresh menu at the point that was clicked.
  for (QWidget *owner : {static_cast<QWidget *>(ui_->StShellTree), static_cast<QWidget *>(ui_->ImageListBox)})
    connect(owner, &QWidget::customContextMenuRequested, this,
            [this, owner](const QPoint &at) { RefreshMenu->popup(owner->mapToGlobal(at)); });

  connect(ui_->BtnOpen, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->BtnAssignFolder, &QToolButton::clicked, this, &TOpenFolderForm::BtnAssignFolderClick);
  connect(ui_->BtnNewFolder, &QToolButton::clicked, this, &TOpenFolderForm::BtnNewFolderClick);
  connect(ui_->CmbFileName, &QComboBox::activated, this, &TOpenFolderForm::CmbFileNamePick);
  connect(ui_->StShellTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            // While a refresh is running, the model resets the current index; the guard keeps that
            // from relisting and re-previewing.
            if (!refreshing_)
              StShellTreeChange(current);
          });
  connect(ui_->StShellTree, &QTreeView::doubleClicked, this, &TOpenFolderForm::StShellTreeDblClick);
  connect(ui_->ImageListBox, &QListWidget::itemClicked, this, &TOpenFolderForm::ImageListBoxClick);
  // Both signals lead to the same handler. Clicking the row that is already current still resets
  // the combo text, while UpdatePreview skips an unchanged path.
  connect(ui_->ImageListBox, &QListWidget::currentRowChanged, this, &TOpenFolderForm::ImageListBoxClick);
  connect(ui_->ImageListBox, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  // The connection is queued, so the message box opens after the model's rename handling has
  // returned, not inside it.
  connect(treeModel_, &FolderTreeModel::RenameFailed, this, &TOpenFolderForm::ShowError,
          Qt::QueuedConnection);
  connect(treeModel_, &FolderTreeModel::FolderRenamed, this, [this] {
    // If the rename changed the path of the current folder, the change handler runs again so that
    // the combo, the list and LastTreeFolder follow it.
    if (TreeFolder() != LastTreeFolder)
      StShellTreeChange(ui_->StShellTree->currentIndex());
  });

  // This runs after the connections are made, so selecting the start folder reaches
  // StShellTreeChange, which lists that folder.
  FormCreate(recentFolders);
}

TOpenFolderForm::~TOpenFolderForm() = default;

void TOpenFolderForm::FormCreate(const QStringList &recentFolders) {
  ui_->ImagePreview->clear();

  // The history offers local folders only; the edit text stays as it was.
  QString startFolder;
  const QString text = ui_->CmbFileName->currentText();
  // Web addresses are left out of the history; the first recent entry that is a valid local folder
  // becomes the start folder.
  for (const QString &location : recentFolders) {
    if (IsURL(location))
      continue;
    ui_->CmbFileName->addItem(location);
    if (startFolder.isEmpty() && IsValidFolderLocation(location))
      startFolder = location;
  }
  // Adding items to an empty combo makes the first one current and puts its text in the edit;
  // clearing the index and restoring the text undoes that.
  ui_->CmbFileName->setCurrentIndex(-1);
  ui_->CmbFileName->setEditText(text);

  // With no usable recent folder, the Pictures folder is tried first, then the home folder.
  if (startFolder.isEmpty()) {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
      startFolder = pictures;
    else if (QFileInfo(QDir::homePath()).isDir())
      startFolder = QDir::homePath();
  }

  // The first top-level row is expanded even when no start folder is found.
  ui_->StShellTree->expand(treeModel_->index(0, 0));
  if (!startFolder.isEmpty())
    SelectFolderInTree(startFolder);
  // If no folder could be selected, this records an empty folder.
  LastTreeFolder = TreeFolder();
}

QSize TOpenFolderForm::PreviewArea() const {
  // The box has a fixed size; its geometry is not laid out before the first
  // showing, when the start folder's first image is already shown.
  const int frame = ui_->ImagePreview->frameWidth();
  // For example, a maximum of 300x240 with a frame width of 1 gives an area of 298x238.
  return ui_->ImagePreview->maximumSize() - QSize(2 * frame, 2 * frame);
}

QString TOpenFolderForm::TreeFolder() const { return treeModel_->PathOf(ui_->StShellTree->currentIndex()); }

bool TOpenFolderForm::SelectFolderInTree(const QString &path) {
  const QModelIndex index = treeModel_->IndexForPath(path);
  if (!index.isValid())
    return false;
  // Each ancestor is expanded so that the selected row is visible before it is scrolled to.
  for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
    ui_->StShellTree->expand(above);
  ui_->StShellTree->setCurrentIndex(index);
  ui_->StShellTree->scrollTo(index);
  return true;
}

void TOpenFolderForm::SetComboText(const QString &text) { ui_->CmbFileName->setEditText(text); }

void TOpenFolderForm::ShowError(const QString &text) {
  ShowMessageDlg(text, MsgDlgType::Error, QMessageBox::Ok);
}

// A web address is accepted without any check; a local path must be absolute, non-empty and an
// existing directory.
bool TOpenFolderForm::IsValidFolderLocation(const QString &path) {
  if (IsURL(path))
    return true;
  // A relative path would be read against whatever the working folder
  // happens to be.
  return !path.isEmpty() && QDir::isAbsolutePath(path) && QFileInfo(path).isDir();
}

// On failure it shows an error, drops the path from the combo history and announces it through
// RecentFolderRemoved; an empty path is only reported.
bool TOpenFolderForm::ValidateFolder(const QString &path) {
  if (IsValidFolderLocation(path))
    return true;
  ShowError(tr("Please choose a valid Folder"));
  if (!path.isEmpty()) {
    RemoveRecentFolder(path);
    Q_EMIT RecentFolderRemoved(path);
  }
  return false;
}

void TOpenFolderForm::RemoveRecentFolder(const QString &location) {
  QComboBox *combo = ui_->CmbFileName;
  // Removing the current item would put another item's text in the edit.
  const QString text = combo->currentText();
  // findText is run again after each removal because the indices shift; this removes every
  // duplicate.
  for (int i = combo->findText(location); i >= 0; i = combo->findText(location))
    combo->removeItem(i);
  combo->setEditText(text);
}

QString TOpenFolderForm::SelectedOpenPath() const {
  const QString folder = TreeFolder();
  const QString typed = WithSeparator(ui_->CmbFileName->currentText());
  const QListWidgetItem *item = ui_->ImageListBox->currentItem();
  // The image is added only when a row is selected and the typed text names the tree folder. For
  // example, with tree folder /pics, typed text /pics and a.png selected, the result is /pics
  // joined with a.png; any other typed text is returned on its own with a separator.
  if (!item || !item->isSelected() || folder.isEmpty() || WithSeparator(folder) != typed)
    return typed;
  return WithSeparator(folder) + item->text();
}

// A folder is selected as it is; a file selects its parent folder; anything that does not exist
// changes nothing.
void TOpenFolderForm::SelectStartFolder(const QString &path) {
  if (path.isEmpty())
    return;
  if (QFileInfo(path).isDir()) {
    SelectFolderInTree(path);
    return;
  }
  const QString parent = QFileInfo(path).path();
  if (QFileInfo(parent).isDir())
    SelectFolderInTree(parent);
}

// ---------------------------------------------------------------------------
// The image list and the preview

QIcon TOpenFolderForm::IconFor(const QString &folder, const QString &name) {
  const QString path = JoinPath(folder, name);
  if (IsIconOrCursor(name)) {
    // An icon file is best shown by itself.
    ReadRequest request;
    // The reader is asked for 16x16, and the result is scaled again in case it returns another
    // size.
    request.scaledSize = QSize(kIconSide, kIconSide);
    const ReadResult read = ImageIO::Read(path, request);
    if (read.Ok())
      return QIcon(QPixmap::fromImage(read.pages.first().image.scaled(
          kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  } else if (const auto cached = iconCache_.constFind(ImageExtensionOf(name)); cached != iconCache_.cend()) {
    return *cached;
  }
  // This is also reached when an icon or cursor file cannot be read; that fallback is not cached.
  QIcon icon = iconProvider_.icon(QFileInfo(path));
  // The generic file icon stands in when the provider has nothing for the path.
  if (icon.isNull())
    icon = iconProvider_.icon(QFileIconProvider::File);
  if (!IsIconOrCursor(name))
    iconCache_.insert(ImageExtensionOf(name), icon);
  return icon;
}

void TOpenFolderForm::PopulateFileList(bool keepChoice) {
  QListWidget *list = ui_->ImageListBox;
  const QListWidgetItem *current = list->currentItem();
  const QString noted = current ? current->text() : QString();
  // The blocker lasts to the end of the method, so neither clearing nor setCurrentRow fires
  // currentRowChanged; callers must call UpdatePreview themselves.
  const QSignalBlocker blocker(list);
  iconCache_.clear();
  list->clear();

  const QString folder = TreeFolder();
  // This is recorded even when the folder is empty, so callers can tell whether the shown list
  // belongs to the tree folder.
  listedFolder_ = folder;
  if (!folder.isEmpty()) {
    const DirectoryListing listing = ListDirectory(
        folder, [](const QString &name) { return IsSupportedImageFile(name); }, false);
    QStringList names;
    names.reserve(listing.entries.size());
    for (const DirectoryEntry &entry : listing.entries)
      names << entry.name;
    // Names sort case-insensitively, with ties broken by case so the order is fixed. For example,
    // A.png comes before a.png, and both come before b.png.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
      const int byText = QString::compare(a, b, Qt::CaseInsensitive);
      return byText != 0 ? byText < 0 : a < b;
    });
    for (const QString &name : names)
      new QListWidgetItem(IconFor(folder, name), name, list);
  }

  // The list starts on the first row, or on no row when it is empty. With keepChoice, the
  // previously current name is chosen again if it is still there.
  int row = list->count() > 0 ? 0 : -1;
  if (keepChoice && !noted.isEmpty())
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text() == noted) {
        row = i;
        break;
      }
  list->setCurrentRow(row);
}

void TOpenFolderForm::ResetPreview() {
  // Clearing this flag stops a double-click on the preview from accepting.
  previewShowsImage_ = false;
  ui_->ImagePreview->clear();
  ui_->LblImageNOf->setText(tr("Image #:"));
  ui_->LblImageType->setText(tr("Type:"));
  ui_->LblDimensions->setText(tr("Dimensions:"));
  ui_->LblSize->setText(tr("Size:"));
  ui_->LblModified->setText(tr("Modified Date:"));
}

void TOpenFolderForm::ShowPreviewImage(const QImage &image) {
  QLabel *box = ui_->ImagePreview;
  const QSize area = PreviewArea();
  const qreal ratio = devicePixelRatioF();
  // The canvas is built in device pixels so that the preview stays sharp on high-density screens.
  QPixmap canvas(area * ratio);
  canvas.setDevicePixelRatio(ratio);
  canvas.fill(box->palette().color(QPalette::Window));

  // The room leaves the margin on both sides plus the shadow. Images only shrink to fit and are
  // never enlarged. For example, an area of 298x238 gives a room of 286x226, a 1000x500 image fits
  // to 286x143, and the target is placed at (4, 45).
  const QSize room(area.width() - 2 * kPreviewMargin - kShadowOffset,
                   area.height() - 2 * kPreviewMargin - kShadowOffset);
  QSize fitted = image.size();
  if (fitted.width() > room.width() || fitted.height() > room.height())
    fitted.scale(room, Qt::KeepAspectRatio);
  // A very thin image, such as 10000x1, could scale to a height of 0; keeping at least 1x1 avoids
  // an empty target.
  fitted = fitted.expandedTo(QSize(1, 1));
  const QRect target(QPoint((area.width() - fitted.width() - kShadowOffset) / 2,
                            (area.height() - fitted.height() - kShadowOffset) / 2),
                     fitted);

  QPainter painter(&canvas);
  // A soft shadow: layers of faint black, each a pixel further out.
  for (int step = kShadowOffset; step >= 1; --step)
    painter.fillRect(target.translated(step, step), QColor(0, 0, 0, 28));
  // Rescaling is skipped when the reader has already delivered exactly the device-pixel size.
  const QImage scaled = image.size() == fitted * ratio
                            ? image
                            : image.scaled(fitted * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  painter.drawImage(target, scaled);
  painter.end();
  box->setPixmap(canvas);
  previewShowsImage_ = true;
}

void TOpenFolderForm::UpdatePreview() {
  const QListWidgetItem *item = ui_->ImageListBox->currentItem();
  const QString folder = TreeFolder();
  if (!item || folder.isEmpty()) {
    // A current row with no tree folder means the list is stale, so it is emptied without signals.
    if (item && folder.isEmpty()) {
      const QSignalBlocker blocker(ui_->ImageListBox);
      ui_->ImageListBox->clear();
    }
    PreviewPath.clear();
    ResetPreview();
    return;
  }
  const QString path = JoinPath(folder, item->text());
  // The same file is not read again; callers clear PreviewPath to force a new read.
  if (path == PreviewPath)
    return;
  PreviewPath = path;
  ResetPreview();
  // The repaint makes the cleared preview appear before the read, which blocks.
  ui_->ImagePreview->repaint();

  ReadRequest request;
  request.scaledSize = PreviewArea() * devicePixelRatioF();
  request.progress = [this](int percent) {
    // The reader may report progress from another thread; only calls on the dialog's own thread
    // touch the bar.
    if (QThread::currentThread() == thread())
      BlueProgressBar->setValue(percent);
  };
  BlueProgressBar->setMaximum(100);
  BlueProgressBar->setValue(0);
  BlueProgressBar->show();
  const ReadResult read = ImageIO::Read(path, request);
  BlueProgressBar->hide();
  if (!read.Ok()) {
    // The reader's error text takes the place of the image, and previewShowsImage_ stays false.
    ui_->ImagePreview->setText(read.error);
    return;
  }

  const ImagePage &page = read.pages.first();
  ShowPreviewImage(page.image);
  // The image was read at the preview's scale, so the file's original size is preferred for the
  // dimensions.
  const QSize size = page.params.originalSize.isValid() ? page.params.originalSize : page.image.size();
  const QFileInfo info(path);
  ui_->LblImageNOf->setText(
      tr("Image #: %1 of %2").arg(ui_->ImageListBox->row(item) + 1).arg(ui_->ImageListBox->count()));
  ui_->LblImageType->setText(tr("Type: %1").arg(ImageIO::FileTypeName(page.params.fileType)));
  ui_->LblDimensions->setText(tr("Dimensions: %1 x %2").arg(size.width()).arg(size.height()));
  // A negative size from QFileInfo is shown as 0.
  ui_->LblSize->setText(tr("Size: %1").arg(FormatFileSize(quint64(std::max<qint64>(info.size(), 0)))));
  ui_->LblModified->setText(
      tr("Modified Date: %1").arg(QLocale().toString(info.lastModified(), QLocale::ShortFormat)));
}

// ---------------------------------------------------------------------------
// Events

void TOpenFolderForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The dialog can be shown more than once, so the list is rebuilt on each showing and keeps the
  // previous choice if that file still exists.
  PopulateFileList(true);
  UpdatePreview();
  ui_->BtnOpen->setFocus();
}

bool TOpenFolderForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ui_->ImagePreview && event->type() == QEvent::MouseButtonDblClick && previewShowsImage_) {
    accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TOpenFolderForm::done(int result) {
  // When the text is not a valid location, the method returns without closing the dialog.
  if (result == QDialog::Accepted) {
    const QString text = ui_->CmbFileName->currentText();
    if (!ValidateFolder(text))
      return;
    if (!IsURL(text)) {
      // A new local folder is added to the history, and the edit text is put back after the add.
      if (ui_->CmbFileName->findText(text) < 0) {
        ui_->CmbFileName->addItem(text);
        SetComboText(text);
      }
      // The tree is moved to the accepted folder. The list is rebuilt only if selecting did not
      // already list it through StShellTreeChange.
      if (!SamePath(text, TreeFolder()) && SelectFolderInTree(text) && !SamePath(listedFolder_, TreeFolder()))
        PopulateFileList(false);
    }
  }
  // The preview is reset on every close, so the next showing reads its image again.
  PreviewPath.clear();
  ResetPreview();
  QDialog::done(result);
}

void TOpenFolderForm::StShellTreeChange(const QModelIndex &current) {
  const QString folder = treeModel_->PathOf(current);
  // When the current index has no folder, only the remembered folder is forgotten.
  if (folder.isEmpty()) {
    LastTreeFolder.clear();
    return;
  }
  // Moving up to a folder that holds the previous one does not open it.
  const bool cameFromInside = LastTreeFolder != folder && LastTreeFolder.startsWith(WithSeparator(folder));
  if (!ui_->StShellTree->isExpanded(current) && !cameFromInside)
    ui_->StShellTree->expand(current);
  if (!SamePath(ui_->CmbFileName->currentText(), folder))
    SetComboText(folder);
  // Relisting happens only when the list shows another folder, so a repeated change does not
  // reread the disk.
  if (!SamePath(listedFolder_, folder)) {
    PopulateFileList(false);
    UpdatePreview();
  }
  LastTreeFolder = folder;
}

void TOpenFolderForm::StShellTreeDblClick(const QModelIndex &index) {
  if (!index.isValid() || TreeFolder().isEmpty())
    return;
  {
    // Clearing the row and the selection without signals makes SelectedOpenPath return just the
    // folder.
    const QSignalBlocker blocker(ui_->ImageListBox);
    ui_->ImageListBox->setCurrentRow(-1);
    ui_->ImageListBox->clearSelection();
  }
  PreviewPath.clear();
  ResetPreview();
  accept();
}

void TOpenFolderForm::ImageListBoxClick() {
  const QString folder = TreeFolder();
  // Picking an image puts the tree folder back into the combo, because done() and SelectedOpenPath
  // use that text.
  if (!folder.isEmpty())
    SetComboText(folder);
  UpdatePreview();
}

void TOpenFolderForm::CmbFileNamePick() {
  const QString text = ui_->CmbFileName->currentText();
  // A web address or an invalid location leaves the tree alone and only clears the preview.
  if (!IsURL(text) && IsValidFolderLocation(text)) {
    if (!SamePath(text, TreeFolder()) && SelectFolderInTree(text)) {
      // Expanding here covers the case where StShellTreeChange chose not to expand, such as after
      // moving up from a subfolder.
      ui_->StShellTree->expand(ui_->StShellTree->currentIndex());
      // Selecting usually lists the folder already through StShellTreeChange; this only catches
      // the case where it did not.
      if (!SamePath(listedFolder_, TreeFolder())) {
        PopulateFileList(false);
        UpdatePreview();
      }
    }
    return;
  }
  PreviewPath.clear();
  ResetPreview();
}

void TOpenFolderForm::BtnAssignFolderClick() {
  const QString text = ui_->CmbFileName->currentText();
  // A web address passes this check, but CmbFileNamePick then ignores it.
  if (ValidateFolder(text)) {
    if (!SamePath(text, TreeFolder()))
      CmbFileNamePick();
    return;
  }
  PreviewPath.clear();
  ResetPreview();
}

void TOpenFolderForm::BtnNewFolderClick() {
  const QString parentFolder = ui_->CmbFileName->currentText();
  if (!ValidateFolder(parentFolder))
    return;
  // A web address passes as a place to open, but no folder can be made there.
  if (IsURL(parentFolder)) {
    ShowError(tr("Please choose a valid Folder"));
    return;
  }
  newFolderDlg_->LblCurFolder->setText(parentFolder);
  newFolderDlg_->LblCurFolder->setToolTip(PlainToolTip(parentFolder));
  newFolderDlg_->EdtNewFolderName->clear();
  // The name dialog reopens after a bad name or a failed mkdir, still holding the typed name,
  // because the edit is cleared only before the loop.
  for (;;) {
    if (DialogRunner::RunModal(*newFolderDlg_) != QDialog::Accepted)
      return;
    const QString name = newFolderDlg_->EdtNewFolderName->text();
    // The name is checked before anything touches the disk: a separator or
    // ".." would put the folder somewhere else than the user sees.
    if (const QString problem = FileOperations::CheckNewFileName(name, parentFolder); !problem.isEmpty()) {
      ShowError(problem);
      continue;
    }
    const QString newPath = JoinPath(parentFolder, name);
    // An existing folder is reported and selected rather than created again.
    if (QFileInfo(newPath).isDir()) {
      ShowError(tr("%1 already exists.").arg(newPath));
      SelectFolderInTree(newPath);
      return;
    }
    if (!QDir().mkdir(newPath)) {
      ShowError(tr("%1 could not be created.").arg(newPath));
      continue;
    }
    // The parent node is reloaded so that the new folder has a tree row to select.
    treeModel_->RefreshFolder(treeModel_->IndexForPath(parentFolder));
    SelectFolderInTree(newPath);
    return;
  }
}

void TOpenFolderForm::RefreshClick() {
  const QString folder = TreeFolder();
  {
    QTreeView *tree = ui_->StShellTree;
    // The flag is set around the model refresh so that index resets do not reach
    // StShellTreeChange. The callback tells the model which nodes were expanded.
    refreshing_ = true;
    treeModel_->Refresh([tree](const QModelIndex &index) { return tree->isExpanded(index); });
    refreshing_ = false;
  }
  // If the folder still exists, it is selected again and the list and preview are rebuilt with the
  // same choice.
  if (!folder.isEmpty() && QFileInfo(folder).isDir() && SelectFolderInTree(folder)) {
    // The user asks to see the disk as it is now, the shown image included.
    PreviewPath.clear();
    PopulateFileList(true);
    UpdatePreview();
    LastTreeFolder = folder;
    return;
  }
  refreshing_ = true;
  // When the folder is gone, the selection is cleared under the same guard, and the state the
  // handler would keep is cleared by hand.
  ui_->StShellTree->setCurrentIndex(QModelIndex());
  refreshing_ = false;
  LastTreeFolder.clear();
  listedFolder_.clear();
  {
    const QSignalBlocker blocker(ui_->ImageListBox);
    ui_->ImageListBox->clear();
  }
  PreviewPath.clear();
  ResetPreview();
}
