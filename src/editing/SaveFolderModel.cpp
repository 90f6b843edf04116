/*
 * Lists one folder as a flat table of rows with name, size, type and modified columns: subfolders
 * always, files only when a mask matches, folders first. Each Reload rereads the folder inside a
 * model reset, and every change the watcher reports triggers one. Thumbnails are requested lazily
 * from data(), boxed and cached by path. A generation counter drops results that arrive after a
 * reload. Renames, drags and drops go through FileOperations, and their errors come out as
 * OperationFailed.
 */
#include "editing/SaveFolderModel.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "imaging/ThumbnailLoader.h"
#include "platform/DirectoryWatcher.h"
#include "platform/FileOperations.h"

#include <QCollator>
#include <QDir>
#include <QFileIconProvider>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include <algorithm>

SaveFolderModel::SaveFolderModel(QObject *parent)
    : QAbstractTableModel(parent), thumbnails_(new ThumbnailLoader(this)),
      watcher_(new DirectoryWatcher(this)), icons_(std::make_unique<QFileIconProvider>()) {
  // The original size the loader reports is not used here; only the thumbnail itself is boxed and
  // cached.
  connect(thumbnails_, &ThumbnailLoader::ThumbnailReady, this,
          [this](ThumbnailTag tag, const QString &path, const QImage &thumbnail, QSize) {
            ThumbnailArrived(tag, path, thumbnail);
          });
  // Any change reported by the watcher rereads the whole folder rather than patching single rows.
  const auto changed = [this] { Reload(); };
  connect(watcher_, &DirectoryWatcher::FileAdded, this, changed);
  connect(watcher_, &DirectoryWatcher::FileRemoved, this, changed);
  connect(watcher_, &DirectoryWatcher::FileRenamed, this, changed);
  connect(watcher_, &DirectoryWatcher::FileChanged, this, changed);
  // A folder deleted under the dialog lists nothing; saving into it then
  // says that the folder is gone.
  connect(watcher_, &DirectoryWatcher::FolderDeleted, this, changed);
}

SaveFolderModel::~SaveFolderModel() = default;

// A non-folder leaves the current folder and list untouched. The stored path is cleaned and
// absolute, so dropMimeData can compare it with cleaned source folders.
bool SaveFolderModel::SetFolder(const QString &folder) {
  const QFileInfo info(folder);
  if (!info.isDir())
    return false;
  folder_ = QDir::cleanPath(info.absoluteFilePath());
  watcher_->Watch(folder_); // without a watch the list still shows; F5 reads it again
  Reload();
  return true;
}

// With no masks no file matches, because any_of over an empty list is false, so only subfolders
// show. Before a folder is set there is nothing to reread.
void SaveFolderModel::SetMasks(const QString &masks) {
  masks_ = masks.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  if (!folder_.isEmpty())
    Reload();
}

void SaveFolderModel::Reload() {
  // Read runs between begin and endResetModel so that views drop every index and row they held
  // into the old list.
  beginResetModel();
  Read();
  endResetModel();
  Q_EMIT Reloaded();
}

void SaveFolderModel::Read() {
  // Thumbnails requested before this reread carry the old generation, so ThumbnailArrived ignores
  // them; their row numbers would point into the new list.
  ++generation_;
  thumbnails_->CancelAll();
  requested_.clear();
  thumbnailCache_.clear();
  entries_.clear();
  QDir dir(folder_);
  // Names beginning with "." are hidden, as everywhere in the program.
  const QFileInfoList infos = dir.entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  // Folders bypass the masks so the user can always browse into them.
  for (const QFileInfo &info : infos) {
    const QString name = info.fileName();
    if (info.isDir()) {
      entries_.push_back({name, true, 0, info.lastModified()});
      continue;
    }
    if (!std::any_of(masks_.cbegin(), masks_.cend(),
                     [&](const QString &mask) { return WildcardMatch(mask, name); }))
      continue;
    entries_.push_back({name, false, info.size(), info.lastModified()});
  }
  QCollator collator;
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Numeric, case-insensitive collation puts "img2" before "img10". Names the collator calls
  // equal, such as "A.jpg" and "a.jpg", fall back to plain comparison so the order stays strict.
  std::sort(entries_.begin(), entries_.end(), [&](const Entry &a, const Entry &b) {
    if (a.isFolder != b.isFolder)
      return a.isFolder;
    const int order = collator.compare(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
  });
}

// A new size drops every cached and pending thumbnail. The dataChanged over the name column makes
// views ask data() again, and that requests thumbnails at the new size.
void SaveFolderModel::SetThumbnailSize(QSize size) {
  if (size == thumbnailSize_)
    return;
  thumbnailSize_ = size;
  thumbnails_->CancelAll();
  requested_.clear();
  thumbnailCache_.clear();
  if (!entries_.empty())
    Q_EMIT dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn), {Qt::DecorationRole});
}

void SaveFolderModel::ThumbnailArrived(ThumbnailTag tag, const QString &path, const QImage &thumbnail) {
  // Results from an earlier generation, or for an item beyond the current list, are dropped.
  if (tag.generation != generation_ || tag.item >= entries_.size())
    return;
  const int row = int(tag.item);
  // Every thumbnail fills the whole box, the picture centred on a clear
  // ground, so that the labels of all items line up and an item keeps its
  // size when its thumbnail arrives.
  QPixmap boxed(thumbnailSize_);
  boxed.fill(Qt::transparent);
  QPainter painter(&boxed);
  painter.drawImage((thumbnailSize_.width() - thumbnail.width()) / 2,
                    (thumbnailSize_.height() - thumbnail.height()) / 2, thumbnail);
  painter.end();
  // The cache is keyed by path, so a lookup in data() finds the entry whatever row it now has.
  thumbnailCache_.insert(path, boxed);
  Q_EMIT dataChanged(index(row, NameColumn), index(row, NameColumn), {Qt::DecorationRole});
}

bool SaveFolderModel::IsFolder(int row) const {
  return row >= 0 && row < rowCount() && entries_[row].isFolder;
}
bool SaveFolderModel::IsFile(int row) const {
  return row >= 0 && row < rowCount() && !entries_[row].isFolder;
}
QString SaveFolderModel::NameOf(int row) const {
  return row >= 0 && row < rowCount() ? entries_[row].name : QString();
}
QString SaveFolderModel::PathOf(int row) const {
  return row >= 0 && row < rowCount() ? JoinPath(folder_, entries_[row].name) : QString();
}

// Linear, case-sensitive search returning the first exact match, or -1 when the name is absent.
int SaveFolderModel::RowOf(const QString &name) const {
  for (std::size_t row = 0; row < entries_.size(); ++row)
    if (entries_[row].name == name)
      return int(row);
  return -1;
}

QStringList SaveFolderModel::FileNames() const {
  QStringList names;
  for (const Entry &entry : entries_)
    if (!entry.isFolder)
      names << entry.name;
  return names;
}

int SaveFolderModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(entries_.size());
}

int SaveFolderModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant SaveFolderModel::data(const QModelIndex &index, int role) const {
  // Rows past the end answer nothing, which covers a view asking during a reset.
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  const Entry &entry = entries_[std::size_t(index.row())];
  const QString path = JoinPath(folder_, entry.name);
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    switch (index.column()) {
    case NameColumn:
      return entry.name;
    case SizeColumn:
      return entry.isFolder ? QString() : FormatFileSize(quint64(entry.size));
    case TypeColumn:
      return entry.isFolder ? tr("File Folder") : GetImageTypeDescription(entry.name);
    case ModifiedColumn:
      return QLocale().toString(entry.modified, QLocale::ShortFormat);
    default:
      return {};
    }
  }
  if (role == Qt::ToolTipRole && index.column() == NameColumn)
    return path;
  if (role == Qt::TextAlignmentRole && index.column() == SizeColumn)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::DecorationRole && index.column() == NameColumn) {
    // Thumbnails are only sought for supported picture files and only while a valid thumbnail size
    // is set; otherwise the plain icon is returned.
    if (!entry.isFolder && thumbnailSize_.isValid() && IsSupportedImageFile(entry.name)) {
      const auto cached = thumbnailCache_.constFind(path);
      if (cached != thumbnailCache_.constEnd())
        return *cached;
      // requested_ keeps a pending path from being requested again on each repaint. Until the
      // thumbnail arrives, the generic file icon is returned.
      if (!requested_.contains(path)) {
        requested_.insert(path);
        // The loader is the model's own worker; asking it does not change
        // what the model holds.
        thumbnails_->Request({generation_, quint64(index.row())}, path, entry.modified.toMSecsSinceEpoch(),
                             thumbnailSize_, -index.row());
      }
    }
    return icons_->icon(entry.isFolder ? QFileIconProvider::Folder : QFileIconProvider::File);
  }
  return {};
}

QVariant SaveFolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  switch (section) {
  case NameColumn:
    return tr("Name");
  case SizeColumn:
    return tr("Size");
  case TypeColumn:
    return tr("Type");
  case ModifiedColumn:
    return tr("Modified");
  default:
    return {};
  }
}

Qt::ItemFlags SaveFolderModel::flags(const QModelIndex &index) const {
  // An invalid index stands for the list's background; drops there go into the shown folder, but
  // only once a folder is set.
  if (!index.isValid())
    return folder_.isEmpty() ? Qt::NoItemFlags : Qt::ItemIsDropEnabled; // the list's own folder
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  if (index.column() == NameColumn)
    result |= Qt::ItemIsEditable;
  // Only folder rows accept drops, matching DropFolder, which refuses file rows.
  if (entries_[std::size_t(index.row())].isFolder)
    result |= Qt::ItemIsDropEnabled;
  return result;
}

bool SaveFolderModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.column() != NameColumn)
    return false;
  const QString oldName = entries_[std::size_t(index.row())].name;
  // Surrounding spaces are trimmed. An empty name, or the unchanged name, is refused without
  // touching the disk.
  const QString newName = value.toString().trimmed();
  if (newName.isEmpty() || newName == oldName)
    return false;
  // The new name is checked first, and the rename is only tried when that check returns no error;
  // either error ends up in OperationFailed.
  QString error = FileOperations::CheckNewFileName(newName, folder_);
  if (error.isEmpty())
    error = entries_[std::size_t(index.row())].isFolder
                ? FileOperations::RenameFolder(JoinPath(folder_, oldName), newName)
                : FileOperations::RenameFile(folder_, oldName, newName);
  if (!error.isEmpty()) {
    Q_EMIT OperationFailed(error);
    return false;
  }
  // The folder is reread after a rename, since the new name may sort into another row.
  Reload();
  return true;
}

QStringList SaveFolderModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData *SaveFolderModel::mimeData(const QModelIndexList &indexes) const {
  QList<QUrl> urls;
  QSet<int> rows;
  // Views pass one index per column of each selected row; the rows set makes each row give a
  // single URL.
  for (const QModelIndex &index : indexes)
    if (index.isValid() && !rows.contains(index.row())) {
      rows.insert(index.row());
      urls << QUrl::fromLocalFile(PathOf(index.row()));
    }
  auto *data = new QMimeData; // the drag takes it
  data->setUrls(urls);
  return data;
}

Qt::DropActions SaveFolderModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }

Qt::DropActions SaveFolderModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

// An empty result means the target is a file row, and canDropMimeData refuses it.
QString SaveFolderModel::DropFolder(const QModelIndex &parent) const {
  if (!parent.isValid())
    return folder_;
  return IsFolder(parent.row()) ? PathOf(parent.row()) : QString();
}

bool SaveFolderModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                      const QModelIndex &parent) const {
  if (!data || !data->hasUrls() || (action != Qt::MoveAction && action != Qt::CopyAction))
    return false;
  const QString target = DropFolder(parent);
  if (target.isEmpty())
    return false;
  // Every URL must be a local file that is not a folder, or the whole drop is refused.
  for (const QUrl &url : data->urls())
    if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir())
      return false; // folders are not moved by dropping
  return true;
}

bool SaveFolderModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent) {
  if (!canDropMimeData(data, action, row, column, parent))
    return false;
  const QString target = DropFolder(parent);
  QStringList sources;
  for (const QUrl &url : data->urls()) {
    const QString source = QDir::cleanPath(url.toLocalFile());
    // A file dropped where it already is stays put.
    if (QDir::cleanPath(QFileInfo(source).path()) != target)
      sources << source;
  }
  if (sources.isEmpty())
    return false;
  const FileOperations::Result result = action == Qt::MoveAction ? FileOperations::MoveFiles(sources, target)
                                                                 : FileOperations::CopyFiles(sources, target);
  // The list is reread even after a partial failure, so it shows whatever did move or copy.
  Reload();
  if (!result.errors.isEmpty())
    Q_EMIT OperationFailed(result.errors.join(QLatin1Char('\n')));
  // The list was read again; the model removes no rows on a view's behalf.
  return result.Count(FileOperations::Outcome::Done) > 0;
}
