/*
 * Shared helpers and the base dialog behind the wizards, which keep a list of file paths in files_
 * and show it through the subclass's RefreshFileList. A subclass builds its form, then passes its
 * widgets to SetUpWizard; this must happen before the dialog is shown, because showEvent and the
 * list commands use those widget pointers. The list's Delete key and menu call RemoveSelected or
 * clear files_, and both then refresh the list. OpenFromHost fills the list from the main window's
 * entry, then runs the dialog modally; previews and the size light read pictures through ImageIO.
 */
#include "batch/WizardSupport.h"

#include "batch/BatchHost.h"
#include "batch/BatchResize.h"
#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "imaging/ImageIO.h"
#include "platform/DialogRunner.h"
#include "platform/WidgetUtils.h"

#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>

namespace {

// Free functions have no QObject::tr, so texts here are translated under the fixed context
// "WizardSupport".
QString tr(const char *text) { return QCoreApplication::translate("WizardSupport", text); }

// Delete in the list removes the selected files.
class DeleteKeyFilter : public QObject {
public:
  // Owned by its parent, the list it filters, so it is deleted with that list.
  DeleteKeyFilter(QObject *parent, std::function<void()> action)
      : QObject(parent), action_(std::move(action)) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // The Delete press is consumed here, so the list never handles it itself; every other event
    // goes on to the default handling.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
      action_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> action_;
};

} // namespace

// Because each added path joins list at once, repeats inside paths are caught too: list {a} with
// paths {"", a, b, b} adds b once and returns true.
bool AddUniquePaths(QStringList &list, const QStringList &paths) {
  bool changed = false;
  for (const QString &path : paths) {
    if (path.isEmpty() || list.contains(path))
      continue;
    list << path;
    changed = true;
  }
  return changed;
}

// The read asks for the label's size, and the result is then scaled to the label bounded by the
// image, so a picture smaller than the label is never enlarged: for a 200 x 150 label and a 120 x
// 90 image, the scaled size stays 120 x 90. Only the first page is shown.
bool ShowPreview(QLabel *label, const QString &path) {
  ReadRequest request;
  request.scaledSize = label->size();
  const ReadResult read = ImageIO::Read(path, request);
  if (!read.Ok()) {
    ClearPreview(label);
    return false;
  }
  const QImage image = read.pages.first().image;
  label->setPixmap(QPixmap::fromImage(
      image.scaled(label->size().boundedTo(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  return true;
}

void ClearPreview(QLabel *label) { label->clear(); }

void ShowFileDetails(const QString &path, QLabel *preview, QLabel *size, QLabel *dimensions) {
  if (path.isEmpty() || !ShowPreview(preview, path)) {
    ClearPreview(preview);
    size->clear();
    dimensions->clear();
    return;
  }
  // FileSizeOf gives -1 when the file cannot be read; that is clamped to 0 before the unsigned
  // conversion so it cannot turn into a huge size.
  size->setText(FormatFileSize(quint64(std::max<qint64>(0, FileSizeOf(path)))));
  dimensions->setText(DimensionsText(path));
}

QString DimensionsText(const QString &path) {
  const ProbeResult probe = ImageIO::Probe(path);
  if (!probe.Ok() || probe.size.isEmpty())
    return {};
  return QStringLiteral("%1 x %2").arg(probe.size.width()).arg(probe.size.height());
}

qint64 FileSizeOf(const QString &path) {
  const QFileInfo info(path);
  // Folders and missing paths are not files, so both give -1.
  return info.isFile() ? info.size() : -1;
}

bool CreateMissingFolder(QLineEdit *field) {
  const QString folder = field->text();
  // An existing folder passes at once, without asking.
  if (QFileInfo(folder).isDir())
    return true;
  // Names shorter than four characters are refused before the user is asked anything; focus
  // returns to the field so it can be corrected.
  if (folder.size() < 4) {
    field->setFocus();
    ShowMessageDlg(NotValidFolderMessage(folder), MsgDlgType::Error, QMessageBox::Ok);
    return false;
  }
  if (ShowMessageDlg(CreateFolderQuestion(folder), MsgDlgType::Confirmation,
                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  if (!ForceDirectories(folder)) {
    field->setFocus();
    ShowMessageDlg(CouldNotCreateFolderMessage(), MsgDlgType::Error, QMessageBox::Ok);
    return false;
  }
  return true;
}

void InstallFileListCommands(QListWidget *list, std::function<void()> removeSelected,
                             std::function<void()> clearAll) {
  // The menu is a child of the list and is deleted with it; the object names let other code find
  // the two actions.
  auto *menu = new QMenu(list);
  QAction *remove = menu->addAction(tr("Remove Selected [Del]"));
  remove->setObjectName(QStringLiteral("ActRemoveSelected"));
  QAction *clear = menu->addAction(tr("Clear List"));
  clear->setObjectName(QStringLiteral("ActClearList"));
  QObject::connect(remove, &QAction::triggered, list, removeSelected);
  QObject::connect(clear, &QAction::triggered, list, clearAll);
  // The signal arrives only when the list's context-menu policy is custom; its position is in
  // viewport coordinates, hence the mapping through the viewport.
  QObject::connect(list, &QWidget::customContextMenuRequested, menu, [list, menu](const QPoint &position) {
    menu->popup(list->viewport()->mapToGlobal(position));
  });
  // removeSelected is moved into the filter only after the connect above has taken its own copy.
  list->installEventFilter(new DeleteKeyFilter(list, std::move(removeSelected)));
}

QList<int> SelectedRows(const QListWidget *list) {
  QList<int> rows;
  for (const QModelIndex &index : list->selectionModel()->selectedRows())
    rows << index.row();
  // Ascending order lets RemoveSelected delete from the last row backwards.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Any state other than green or yellow is drawn red. The pixmap is at least 16 x 16, and the
// circle is inset by 1.5 pixels so its one-pixel outline is not cut off at the edges. The state is
// also stored as the dynamic property "sizeLight".
void ShowSizeLight(QLabel *light, quint64 totalBytes) {
  const SizeLight state = SizeLightFor(totalBytes);
  const QColor colour = state == SizeLight::Green    ? QColor(0, 170, 0)
                        : state == SizeLight::Yellow ? QColor(230, 200, 0)
                                                     : QColor(210, 0, 0);
  QPixmap pixmap(light->minimumSize().expandedTo(QSize(16, 16)));
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour.darker(150), 1));
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(pixmap.rect()).adjusted(1.5, 1.5, -1.5, -1.5));
  painter.end();
  light->setPixmap(pixmap);
  light->setToolTip(SizeLightHint(state));
  light->setProperty("sizeLight", int(state));
}

WizardDialog::WizardDialog(BatchHost *host, bool refuseWebFolders, QWidget *parent)
    : QDialog(parent), host_(host), refusesWebFolders_(refuseWebFolders) {}

// The dialog is modal and stays on top of other windows. Clear List empties files_ and then
// refreshes the list.
void WizardDialog::SetUpWizard(const Widgets &widgets) {
  widgets_ = widgets;
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setModal(true);
  widgets_.next->setDefault(true);
  InstallFileListCommands(
      widgets_.fileList, [this] { RemoveSelected(); },
      [this] {
        files_.clear();
        RefreshFileList();
      });
  connect(widgets_.moreFiles, &QPushButton::clicked, this, &WizardDialog::BtnMoreFilesClick);
}

// An empty or already listed path is ignored, but the list is refreshed either way.
void WizardDialog::AddFile(const QString &path) {
  AddUniquePaths(files_, {path});
  RefreshFileList();
}

void WizardDialog::AddFiles(const QString &folder, const QStringList &names) {
  QStringList paths;
  for (const QString &name : names)
    paths << JoinPath(folder, name);
  AddUniquePaths(files_, paths);
  RefreshFileList();
}

// Several selected names take precedence over a single file. If the entry holds neither, the
// wizard still opens on whatever the list already holds.
void WizardDialog::OpenFromHost() {
  if (!host_)
    return;
  WizardEntry entry;
  if (!CollectWizardEntry(*host_, refusesWebFolders_, entry))
    return;
  if (!entry.names.isEmpty())
    AddFiles(entry.folder, entry.names);
  else if (!entry.file.isEmpty())
    AddFile(entry.file);
  Execute();
}

int WizardDialog::Execute() { return DialogRunner::RunModal(*this); }

// PrepareFirstPage runs on every show, including a reopening after More Files hid the wizard. Next
// gets the focus only when it is enabled.
void WizardDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  PrepareFirstPage();
  if (widgets_.next->isEnabled())
    widgets_.next->setFocus();
}

// Selection is restored by row position, not by path, so after a removal the same row numbers are
// selected again and rows past the new end are dropped. Signals are blocked so that selection
// handlers do not fire while the list is refilled; NoUpdate moves the current row without changing
// the selection.
void WizardDialog::ReloadFileListBox(bool keepCurrentRow) {
  QListWidget *list = widgets_.fileList;
  const int current = list->currentRow();
  const QList<int> selected = SelectedRows(list);
  const QSignalBlocker blocker(list);
  list->clear();
  for (const QString &path : std::as_const(files_))
    list->addItem(path);
  for (const int row : selected)
    if (row < list->count())
      list->item(row)->setSelected(true);
  if (keepCurrentRow && current >= 0 && current < list->count())
    list->setCurrentRow(current, QItemSelectionModel::NoUpdate);
}

// The qualified call goes straight to QDialog::reject, bypassing any reject override in a
// subclass.
void WizardDialog::BtnMoreFilesClick() { QDialog::reject(); }

// Rows are removed from the highest down so that the remaining indices stay valid: for rows {1,
// 3}, row 3 goes first, then row 1.
void WizardDialog::RemoveSelected() {
  const QList<int> rows = SelectedRows(widgets_.fileList);
  for (auto it = rows.crbegin(); it != rows.crend(); ++it)
    files_.removeAt(*it);
  widgets_.fileList->clearSelection();
  RefreshFileList();
}
