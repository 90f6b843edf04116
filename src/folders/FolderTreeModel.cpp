/*
 * Implements a folder tree that is read lazily. An invisible root owns the place nodes, and each
 * Node owns its children through unique_ptr, so every model index carries a raw Node pointer.
 * Views ask hasChildren, canFetchMore and fetchMore, and Populate then lists one folder once.
 * Refresh and RefreshFolder list folders again, and SyncChildren reconciles the children with row
 * insert and remove signals so that unchanged nodes survive. IndexForPath walks down from the
 * deepest place and adds hidden folders as forced nodes, and setData renames on disk before
 * RenameNode re-sorts the row and rewrites the paths below it.
 */
#include "folders/FolderTreeModel.h"

#include "platform/FileOperations.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QIcon>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <vector>

// One tree node. Its row must equal its position in the parent's children vector, because IndexOf
// builds indexes from row. Children stay sorted by NameLess whether they come from Populate,
// InsertChild or RenameNode.
struct FolderTreeModel::Node {
  QString name;
  QString path;
  Place::Kind kind = Place::Folder;
  Node *parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  int row = 0;
  // Set once the folder has been listed. Place nodes start unread, while the root starts read.
  bool populated = false;
  // Reached through a path the caller asked for rather than by listing (a
  // hidden folder): kept on refresh for as long as it exists.
  bool forced = false;
};

namespace {

// Text order ignoring case; names equal but for case keep a fixed order.
bool NameLess(const QString &a, const QString &b) {
  // Gives std::sort a strict order. For example, "a" comes before "B" when case is ignored, and
  // "Foo" against "foo" compares equal, so it falls back to a code-unit comparison and "Foo" comes
  // first.
  const int byText = QString::compare(a, b, Qt::CaseInsensitive);
  return byText != 0 ? byText < 0 : a < b;
}

// Avoids a double slash under the root: ("/", "home") gives "/home", and ("/home", "me") gives
// "/home/me".
QString ChildPath(const QString &parent, const QString &name) {
  return parent.endsWith(QLatin1Char('/')) ? parent + name : parent + QLatin1Char('/') + name;
}

// The trailing slash keeps "/mnt" from matching "/mntx". For the folder "/" the prefix stays "/",
// so every absolute path counts as inside it.
bool IsSameOrInside(const QString &folder, const QString &path) {
  if (folder == path)
    return true;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(prefix);
}

bool IsHiddenName(const QString &name) { return name.startsWith(QLatin1Char('.')); }

// The visible sub-folders of one folder, sorted. Names that did not decode
// cleanly are left out: a folder we could not name could not be opened.
QStringList ListSubfolders(const QString &path) {
  QStringList names;
  QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    const QString name = it.fileName();
    // Hidden names are checked here in addition to the iterator's own filtering.
    if (IsHiddenName(name) || name.contains(QChar(QChar::ReplacementCharacter)))
      continue;
    names << name;
  }
  std::sort(names.begin(), names.end(), NameLess);
  return names;
}

// Mounts that hold the system rather than the user's files.
bool IsSystemMount(const QStorageInfo &volume) {
  const QString root = volume.rootPath();
  const QByteArray type = volume.fileSystemType();
  static const char *const systemTypes[] = {"squashfs", "overlay", "tmpfs",   "devtmpfs",   "ramfs",
                                            "efivarfs", "autofs",  "proc",    "sysfs",      "cgroup2",
                                            "nsfs",     "tracefs", "debugfs", "fuse.portal"};
  // Checked first, so a volume under /media or /run/media is kept even though /run is a system
  // area, and so is a tmpfs mounted under /mnt.
  const bool userArea = IsSameOrInside(QStringLiteral("/media"), root) ||
                        IsSameOrInside(QStringLiteral("/mnt"), root) ||
                        IsSameOrInside(QStringLiteral("/run/media"), root);
  if (userArea)
    return false;
  for (const char *systemType : systemTypes)
    if (type == systemType)
      return true;
  // "/" itself is not inside any of these areas, so the root mount passes this test. DefaultPlaces
  // drops it anyway because the root is already taken.
  static const char *const systemAreas[] = {"/boot", "/dev", "/proc", "/sys",
                                            "/run",  "/var", "/snap", "/tmp"};
  for (const char *area : systemAreas)
    if (IsSameOrInside(QLatin1String(area), root))
      return true;
  return false;
}

} // namespace

// The root is marked read so that hasChildren reports its place count and never offers to open it.
FolderTreeModel::FolderTreeModel(QObject *parent)
    : QAbstractItemModel(parent), root_(std::make_unique<Node>()) {
  root_->populated = true;
  MakePlaceNodes(DefaultPlaces());
}

FolderTreeModel::~FolderTreeModel() = default;

QList<FolderTreeModel::Place> FolderTreeModel::DefaultPlaces() {
  QList<Place> places;
  QSet<QString> taken;
  // Cleans the path, skips any path that is empty, already taken or not an existing directory, and
  // keeps the first entry. So a pictures folder equal to home is dropped, and so is a volume
  // mounted at "/".
  auto add = [&](const QString &path, const QString &name, Place::Kind kind) {
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || taken.contains(clean) || !QFileInfo(clean).isDir())
      return;
    taken.insert(clean);
    places.append({clean, name, kind});
  };
  const QString home = QDir::homePath();
  add(home, tr("Home"), Place::Home);
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty())
    add(pictures, QFileInfo(QDir::cleanPath(pictures)).fileName(), Place::Pictures);
  add(QStringLiteral("/"), tr("File System"), Place::Root);
  for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady() || IsSystemMount(volume))
      continue;
    // Falls back from the volume label to the last path component, and then to the root path
    // itself when the last component is empty, as it is for "/".
    QString name = volume.name();
    if (name.isEmpty())
      name = QFileInfo(volume.rootPath()).fileName();
    if (name.isEmpty())
      name = volume.rootPath();
    add(volume.rootPath(), name, Place::Volume);
  }
  return places;
}

// Emits no signals itself. SetPlaces and SyncPlaces wrap it in a model reset, and clearing the
// root destroys every subtree along with all its indexes.
void FolderTreeModel::MakePlaceNodes(const QList<Place> &places) {
  root_->children.clear();
  for (const Place &place : places) {
    auto node = std::make_unique<Node>();
    node->name = place.name;
    node->path = QDir::cleanPath(place.path);
    node->kind = place.kind;
    node->parent = root_.get();
    node->row = static_cast<int>(root_->children.size());
    root_->children.push_back(std::move(node));
  }
}

void FolderTreeModel::SetPlaces(const QList<Place> &places) {
  beginResetModel();
  // From here on Refresh no longer replaces these places with the defaults.
  defaultPlaces_ = false;
  MakePlaceNodes(places);
  endResetModel();
}

// An invalid index stands for the root. Any valid index points to a Node that stays alive only
// until its rows are removed.
FolderTreeModel::Node *FolderTreeModel::NodeOf(const QModelIndex &index) const {
  return index.isValid() ? static_cast<Node *>(index.internalPointer()) : root_.get();
}

QModelIndex FolderTreeModel::IndexOf(const Node *node) const {
  if (!node || node == root_.get())
    return {};
  return createIndex(node->row, 0, const_cast<Node *>(node));
}

QString FolderTreeModel::PathOf(const QModelIndex &index) const {
  return index.isValid() ? NodeOf(index)->path : QString();
}

bool FolderTreeModel::IsPopulated(const QModelIndex &index) const { return NodeOf(index)->populated; }

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const {
  const Node *node = NodeOf(parent);
  if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size()))
    return {};
  return createIndex(row, 0, node->children[row].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const {
  if (!child.isValid())
    return {};
  return IndexOf(NodeOf(child)->parent);
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const {
  // By Qt convention only column 0 has children.
  if (parent.column() > 0)
    return 0;
  return static_cast<int>(NodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid())
    return {};
  const Node *node = NodeOf(index);
  switch (role) {
  case Qt::DisplayRole:
  case Qt::EditRole:
    return node->name;
  case Qt::ToolTipRole:
  case PathRole:
    return node->path;
  case Qt::DecorationRole:
    switch (node->kind) {
    case Place::Home:
      // Uses the theme icon when the theme has one, otherwise the generic folder icon.
      return QIcon::fromTheme(QStringLiteral("user-home"), icons_.icon(QFileIconProvider::Folder));
    case Place::Pictures:
      return QIcon::fromTheme(QStringLiteral("folder-pictures"), icons_.icon(QFileIconProvider::Folder));
    case Place::Root:
      return icons_.icon(QFileIconProvider::Computer);
    case Place::Volume:
      return icons_.icon(QFileIconProvider::Drive);
    case Place::Folder:
      return icons_.icon(QFileIconProvider::Folder);
    }
    return {};
  default:
    return {};
  }
}

// Place nodes are not editable, which matches setData refusing to rename them.
Qt::ItemFlags FolderTreeModel::flags(const QModelIndex &index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (NodeOf(index)->parent != root_.get())
    result |= Qt::ItemIsEditable;
  return result;
}

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const {
  const Node *node = NodeOf(parent);
  // Whether an unread folder has sub-folders is not known without reading
  // it; it offers to open and loses the offer once read empty.
  return !node->populated || !node->children.empty();
}

// Only valid nodes that have not been read can fetch. The root never needs to.
bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const {
  return parent.isValid() && !NodeOf(parent)->populated;
}

void FolderTreeModel::fetchMore(const QModelIndex &parent) {
  if (parent.isValid())
    Populate(NodeOf(parent));
}

void FolderTreeModel::Populate(Node *node) {
  if (node->populated)
    return;
  const QStringList names = ListSubfolders(node->path);
  // Set before any signal is sent, so that a view querying hasChildren during dataChanged learns
  // the empty folder has no children.
  node->populated = true;
  if (names.isEmpty()) {
    // The view asked "has children?" before and was told yes.
    const QModelIndex index = IndexOf(node);
    Q_EMIT dataChanged(index, index);
    return;
  }
  // The names are already sorted, so appending them in order fills rows 0 to n-1 correctly.
  beginInsertRows(IndexOf(node), 0, static_cast<int>(names.size()) - 1);
  for (const QString &name : names) {
    auto child = std::make_unique<Node>();
    child->name = name;
    child->path = ChildPath(node->path, name);
    child->parent = node;
    child->row = static_cast<int>(node->children.size());
    node->children.push_back(std::move(child));
  }
  endInsertRows();
}

// Counts the children that sort before name, skipping skip, which is the node being renamed. For
// children "a", "c", "d" and the name "b" it returns 1.
int FolderTreeModel::SortedPosition(const Node *parent, const QString &name, const Node *skip) const {
  int position = 0;
  for (const auto &child : parent->children)
    if (child.get() != skip && NameLess(child->name, name))
      ++position;
  return position;
}

// Inserts at the sorted row and renumbers every row after it. The returned pointer stays owned by
// node.
FolderTreeModel::Node *FolderTreeModel::InsertChild(Node *node, const QString &name, bool forced) {
  const int row = SortedPosition(node, name, nullptr);
  beginInsertRows(IndexOf(node), row, row);
  auto child = std::make_unique<Node>();
  child->name = name;
  child->path = ChildPath(node->path, name);
  child->parent = node;
  child->forced = forced;
  Node *result = child.get();
  node->children.insert(node->children.begin() + row, std::move(child));
  for (int i = row; i < static_cast<int>(node->children.size()); ++i)
    node->children[i]->row = i;
  endInsertRows();
  return result;
}

void FolderTreeModel::SyncChildren(Node *node, const QStringList &listed) {
  QStringList names = listed;
  // Forced nodes never show up in a listing, since hidden names are skipped. They are kept for as
  // long as their folder is still a directory.
  for (const auto &child : node->children)
    if (child->forced && !names.contains(child->name) && QFileInfo(child->path).isDir())
      names << child->name;
  std::sort(names.begin(), names.end(), NameLess);
  const QSet<QString> wanted(names.cbegin(), names.cend());

  const QModelIndex parentIndex = IndexOf(node);
  // Walks backwards so that removing one child does not shift the children not yet visited.
  // Erasing a child also destroys its whole subtree.
  for (int i = static_cast<int>(node->children.size()) - 1; i >= 0; --i) {
    if (wanted.contains(node->children[i]->name))
      continue;
    beginRemoveRows(parentIndex, i, i);
    node->children.erase(node->children.begin() + i);
    for (int j = i; j < static_cast<int>(node->children.size()); ++j)
      node->children[j]->row = j;
    endRemoveRows();
  }
  // Kept nodes are already in this order, so one pass places the new ones.
  int position = 0;
  // Merge walk. For example, with kept children "a" and "c" and names "a", "b", "c", "a" matches,
  // "b" is inserted at row 1, and "c" then matches at position 2.
  for (const QString &name : names) {
    if (position < static_cast<int>(node->children.size()) && node->children[position]->name == name) {
      ++position;
      continue;
    }
    InsertChild(node, name, IsHiddenName(name));
    ++position;
  }
  // When the folder came out empty, the view is told so that it drops the expand arrow it showed
  // for an unread folder.
  const bool wasEmpty = node->children.empty();
  node->populated = true;
  if (wasEmpty && parentIndex.isValid())
    Q_EMIT dataChanged(parentIndex, parentIndex);
}

void FolderTreeModel::RefreshFolder(const QModelIndex &index) {
  Node *node = NodeOf(index);
  // Unread nodes are skipped because they will be listed fresh when they are expanded.
  if (node == root_.get() || !node->populated)
    return;
  SyncChildren(node, ListSubfolders(node->path));
}

// Drops the subtree and marks the node unread, so hasChildren offers it again and the next
// fetchMore lists it afresh. Forced children are dropped as well.
void FolderTreeModel::ForgetChildren(Node *node) {
  if (!node->children.empty()) {
    beginRemoveRows(IndexOf(node), 0, static_cast<int>(node->children.size()) - 1);
    node->children.clear();
    endRemoveRows();
  }
  node->populated = false;
}

void FolderTreeModel::RefreshNode(Node *node, const std::function<bool(const QModelIndex &)> &isExpanded) {
  if (!node->populated)
    return;
  // A folder that is gone or closed loses its children instead of being listed again, so closed
  // branches cost nothing on refresh.
  if (!QFileInfo(node->path).isDir() || !isExpanded(IndexOf(node))) {
    ForgetChildren(node);
    return;
  }
  SyncChildren(node, ListSubfolders(node->path));
  // Children may leave while we walk, so walk a snapshot of live ones.
  std::vector<Node *> children;
  for (const auto &child : node->children)
    children.push_back(child.get());
  for (Node *child : children)
    RefreshNode(child, isExpanded);
}

// Only paths are compared, in order. A place whose name or kind changed but whose path is the same
// keeps its node and its old data.
void FolderTreeModel::SyncPlaces(const QList<Place> &places) {
  std::vector<QString> now;
  for (const auto &child : root_->children)
    now.push_back(child->path);
  std::vector<QString> wanted;
  for (const Place &place : places)
    wanted.push_back(QDir::cleanPath(place.path));
  if (now == wanted)
    return;
  // Mounts come and go rarely; start the tree afresh, which only closes it.
  beginResetModel();
  MakePlaceNodes(places);
  endResetModel();
}

void FolderTreeModel::Refresh(const std::function<bool(const QModelIndex &)> &isExpanded) {
  if (defaultPlaces_)
    SyncPlaces(DefaultPlaces());
  // Pointers are collected after SyncPlaces, because a reset there replaces every place node.
  std::vector<Node *> places;
  for (const auto &child : root_->children)
    places.push_back(child.get());
  for (Node *place : places)
    RefreshNode(place, isExpanded);
}

QModelIndex FolderTreeModel::IndexForPath(const QString &path) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path))
    return {};
  const QString target = QDir::cleanPath(path);
  if (!QFileInfo(target).isDir())
    return {};
  // Picks the longest place that holds the target. With places "/" and "/home/me", the target
  // "/home/me/pics/.cache" uses "/home/me" and then walks the steps "pics" and ".cache".
  Node *best = nullptr;
  for (const auto &place : root_->children)
    if (IsSameOrInside(place->path, target) && (!best || place->path.size() > best->path.size()))
      best = place.get();
  if (!best)
    return {};
  Node *node = best;
  // SkipEmptyParts drops the empty piece left before the leading slash, for example in
  // "/pics/.cache".
  const QStringList steps = target.mid(best->path.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString &step : steps) {
    // Populating before any insert matters here. A child inserted into an unread node would be
    // listed again by a later Populate, because Populate appends every name without checking what
    // is already there.
    Populate(node);
    Node *next = nullptr;
    for (const auto &child : node->children)
      if (child->name == step) {
        next = child.get();
        break;
      }
    if (!next) {
      // Hidden, or made since the folder was read.
      if (!QFileInfo(ChildPath(node->path, step)).isDir())
        return {};
      // A folder not found in the listing but still on disk, typically a hidden one, is inserted
      // as forced so that refreshes keep it.
      next = InsertChild(node, step, IsHiddenName(step));
    }
    node = next;
  }
  return IndexOf(node);
}

bool FolderTreeModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!index.isValid() || role != Qt::EditRole)
    return false;
  Node *node = NodeOf(index);
  if (node->parent == root_.get())
    return false;
  const QString newName = value.toString();
  // Renaming to the same name succeeds without touching the disk.
  if (newName == node->name)
    return true;
  QString newPath;
  // On failure the text from RenameFolder goes out through RenameFailed and the node is left as it
  // was. On success newPath holds the folder's new path, which is cleaned before use.
  if (const QString error = FileOperations::RenameFolder(node->path, newName, &newPath); !error.isEmpty()) {
    Q_EMIT RenameFailed(error);
    return false;
  }
  // Taken before RenameNode rewrites the node's path.
  const QString oldPath = node->path;
  RenameNode(node, QDir::cleanPath(newPath));
  Q_EMIT FolderRenamed(oldPath, node->path);
  return true;
}

void FolderTreeModel::RenameNode(Node *node, const QString &newPath) {
  Node *parent = node->parent;
  const QString newName = QFileInfo(newPath).fileName();
  const int from = node->row;
  const int to = SortedPosition(parent, newName, node);
  if (to != from) {
    const QModelIndex parentIndex = IndexOf(parent);
    // Qt's move destination counts rows before the move, so moving down passes to + 1. For rows a,
    // b, c with a renamed to "bb", to is 1, the destination is 2, and the result is b, bb, c.
    beginMoveRows(parentIndex, from, from, parentIndex, to > from ? to + 1 : to);
    auto moving = std::move(parent->children[from]);
    parent->children.erase(parent->children.begin() + from);
    parent->children.insert(parent->children.begin() + to, std::move(moving));
    for (int i = 0; i < static_cast<int>(parent->children.size()); ++i)
      parent->children[i]->row = i;
    endMoveRows();
  }
  node->name = newName;
  // A folder renamed to a hidden name becomes forced, so later refreshes keep it even though
  // listings skip it.
  node->forced = IsHiddenName(newName);
  // Every node stores a full path, so the whole subtree below the renamed node is rewritten
  // recursively.
  const std::function<void(Node *, const QString &)> repath = [&repath](Node *n, const QString &path) {
    n->path = path;
    for (const auto &child : n->children)
      repath(child.get(), ChildPath(path, child->name));
  };
  repath(node, newPath);
  const QModelIndex index = IndexOf(node);
  Q_EMIT dataChanged(index, index);
}
