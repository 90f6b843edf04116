/*
 * Presents a list of FolderItem records as a six-column table for Qt views, and keeps beside it a
 * name-to-id hash and a lazily rebuilt id-to-row table so that lookups by name stay cheap while
 * rows move. Each mutator announces its change through the matching begin/end pair or dataChanged.
 * Reorderings go through ChangeLayout, which carries persistent indexes across by name. Loading in
 * pieces keeps a FolderSort::PieceOrder alive from the first AppendPiece until FinishPieces.
 */
#include "folders/FolderModel.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"

#include <QFileInfo>
#include <QLocale>

namespace {

// A time of 0 means unknown and shows as an empty cell rather than as the epoch.
QString DateText(qint64 ms) {
  return ms == 0 ? QString() : QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

// Web folder items show the file name taken from their download address; local ones show the last
// part of their path.
QString DisplayName(const FolderItem &item) {
  return item.WebAddress.isEmpty() ? item.Name() : URLFileName(item.WebAddress);
}

} // namespace

FolderModel::FolderModel(QObject *parent) : QAbstractTableModel(parent) {}

// A flat table: only the invisible root has children.
int FolderModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : Count(); }

int FolderModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FolderModel::data(const QModelIndex &index, int role) const {
  // An index past the end of the list, left over from before a removal, yields an empty variant
  // instead of reading out of range.
  if (!index.isValid() || index.row() >= Count())
    return {};
  const FolderItem &item = items_.at(index.row());
  switch (role) {
  case NameRole:
    return item.Name();
  case PathRole:
    return item.FileName;
  case SizeRole:
    return item.SizeBytes;
  case Qt::ToolTipRole:
    return item.WebAddress.isEmpty() ? item.FileName : item.WebAddress;
  case Qt::TextAlignmentRole:
    return index.column() == SizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  case Qt::DisplayRole:
    switch (index.column()) {
    case NameColumn:
      return DisplayName(item);
    case SizeColumn:
      return FormatFileSize(static_cast<quint64>(item.SizeBytes));
    case TypeColumn:
      return GetImageTypeDescription(item.FileName);
    case ModifiedColumn:
      return DateText(item.ModifiedMs);
    case DimensionsColumn:
      return item.InfoText;
    case CreatedColumn:
      return DateText(item.CreatedMs);
    default:
      return {};
    }
  default:
    return {};
  }
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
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
  case DimensionsColumn:
    return tr("Dimensions");
  case CreatedColumn:
    return tr("Creation Date");
  default:
    return {};
  }
}

// Ids come from nextId_ and are not reused until Clear, so rowOfId_ is a plain vector indexed by
// id. A name missing from idOfName_ returns -1 without any rebuild; otherwise, if rows have moved,
// one pass over items_ refills the table before the answer is read.
int FolderModel::IndexOfName(const QString &name) const {
  const auto found = idOfName_.constFind(name);
  if (found == idOfName_.cend())
    return -1;
  if (rowsStale_) {
    rowOfId_.assign(nextId_, -1);
    for (int row = 0; row < Count(); ++row)
      rowOfId_[items_.at(row).ModelId] = row;
    rowsStale_ = false;
  }
  return rowOfId_[*found];
}

// Each item gets the next id. idOfName_ maps its exact name to that id, and an earlier entry under
// the same name is overwritten.
void FolderModel::Register(FolderItem &item) {
  item.ModelId = nextId_++;
  idOfName_.insert(item.Name(), item.ModelId);
}

QStringList FolderModel::Names() const {
  QStringList names;
  names.reserve(items_.size());
  for (const FolderItem &item : items_)
    names.append(item.Name());
  return names;
}

void FolderModel::Clear() {
  beginResetModel();
  items_.clear();
  // Drops any half-finished piece loading. nextId_ restarts at 0 because no id survives the reset.
  pieceOrder_.reset();
  idOfName_.clear();
  rowOfId_.clear();
  nextId_ = 0;
  rowsStale_ = false;
  totalBytes_ = 0;
  endResetModel();
}

int FolderModel::Append(FolderItem item) {
  const int row = Count();
  totalBytes_ += item.SizeBytes;
  beginInsertRows({}, row, row);
  Register(item);
  // While the table is current, extending it by one entry keeps it current; once it is stale, the
  // next IndexOfName rebuilds it anyway.
  if (!rowsStale_) {
    rowOfId_.resize(nextId_, -1);
    rowOfId_[item.ModelId] = row;
  }
  items_.append(std::move(item));
  endInsertRows();
  return row;
}

void FolderModel::AppendItems(QList<FolderItem> &&items) {
  if (items.isEmpty())
    return;
  beginInsertRows({}, Count(), Count() + static_cast<int>(items.size()) - 1);
  for (FolderItem &item : items) {
    totalBytes_ += item.SizeBytes;
    Register(item);
  }
  // An empty model takes over the whole list instead of moving item by item. Ids were already
  // written into each item by Register above.
  if (items_.isEmpty())
    items_ = std::move(items);
  else
    items_.append(std::move(items));
  // The table is marked stale rather than filled entry by entry, so one rebuild serves the whole
  // batch.
  MarkIndexStale();
  endInsertRows();
}

void FolderModel::RemoveAt(int row) {
  if (row < 0 || row >= Count())
    return;
  beginRemoveRows({}, row, row);
  totalBytes_ -= items_.at(row).SizeBytes;
  idOfName_.remove(items_.at(row).Name());
  // Removing the last row shifts no other row, so the table stays right. The removed id's slot
  // becomes unreachable once its name is gone from idOfName_.
  if (row != Count() - 1)
    MarkIndexStale();
  items_.removeAt(row);
  endRemoveRows();
}

void FolderModel::SetPath(int row, const QString &path) {
  if (row < 0 || row >= Count())
    return;
  FolderItem &item = items_[row];
  // The row stays; only the name that leads to it changes.
  idOfName_.remove(item.Name());
  const QFileInfo info(path);
  item.SetPath(info.path(), info.fileName());
  idOfName_.insert(item.Name(), item.ModelId);
  RowChanged(row);
}

void FolderModel::SetFileInfo(int row, qint64 size, qint64 modifiedMs) {
  if (row < 0 || row >= Count())
    return;
  FolderItem &item = items_[row];
  // The total follows the change in size: a file growing from 1 000 to 1 500 bytes adds 500.
  totalBytes_ += size - item.SizeBytes;
  item.SizeBytes = size;
  item.ModifiedMs = modifiedMs;
  // Clearing InfoText and the unreadable flag makes the item a candidate again for the dimension
  // filling. That pass looks for items with empty InfoText that are not marked unreadable.
  item.InfoText.clear();
  item.PixelCount = 0;
  item.DimensionsUnreadable = false;
  RowChanged(row);
}

void FolderModel::SetDimensions(int row, QSize size) {
  if (row < 0 || row >= Count())
    return;
  FolderItem &item = items_[row];
  item.InfoText = QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
  // Widened before multiplying, since 50 000 × 50 000 exceeds the int range.
  item.PixelCount = qint64(size.width()) * size.height();
  item.DimensionsUnreadable = false;
  RowChanged(row);
}

void FolderModel::MarkDimensionsUnreadable(int row) {
  // No dataChanged is emitted, because nothing shown changes: InfoText stays empty.
  if (row >= 0 && row < Count())
    items_[row].DimensionsUnreadable = true;
}

void FolderModel::SetWebAddress(int row, const QString &address) {
  if (row < 0 || row >= Count())
    return;
  items_[row].WebAddress = address;
  RowChanged(row);
}

void FolderModel::RewriteFolder(const QString &folder) {
  for (FolderItem &item : items_)
    item.SetPath(folder, item.Name());
  if (Count() > 0)
    Q_EMIT dataChanged(index(0, 0), index(Count() - 1, ColumnCount - 1));
}

void FolderModel::SortByColumn(int column) {
  if (column < 0 || column >= ColumnCount)
    return;
  sortKey_ = column;
  // Column indexes double as sort keys (Name 0 to Created 5). For example, clicking Size twice
  // sorts ascending, then descending; clicking Type next starts ascending again.
  sortAscending_ = column == lastSortColumn_ ? !sortAscending_ : true;
  lastSortColumn_ = column;
  SortItems();
}

template <typename Reorder> void FolderModel::ChangeLayout(Reorder reorder) {
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Each persistent index is remembered by the name in its row, since row positions mean nothing
  // after the reorder.
  const QModelIndexList before = persistentIndexList();
  QStringList beforeNames;
  beforeNames.reserve(before.size());
  for (const QModelIndex &index : before)
    beforeNames.append(items_.at(index.row()).Name());
  reorder();
  // Forces IndexOfName below to rebuild rowOfId_ from the new order.
  MarkIndexStale();
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i)
    after.append(index(IndexOfName(beforeNames.at(i)), before.at(i).column()));
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FolderModel::SortItems() {
  ChangeLayout([this] { FolderSort::SortItems(items_, sortKey_, sortAscending_, random_); });
}

void FolderModel::AppendPiece(QList<FolderItem> &&items) {
  if (!pieceOrder_)
    pieceOrder_.emplace(sortKey_, sortAscending_);
  // Recorded before appending, so the new piece occupies rows from this value up to Count().
  const qsizetype from = Count();
  AppendItems(std::move(items));
  if (pieceOrder_->Handles())
    pieceOrder_->AddPiece(items_, from, Count());
}

void FolderModel::FinishPieces() {
  if (pieceOrder_ && pieceOrder_->Handles())
    ChangeLayout([this] { pieceOrder_->Finish(items_); });
  else
    SortItems();
  pieceOrder_.reset();
}

void FolderModel::RowChanged(int row) { Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1)); }
