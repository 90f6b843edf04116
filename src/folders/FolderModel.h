#pragma once

#include "folders/FolderItem.h"
#include "folders/FolderSort.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QSize>

#include <optional>
#include <vector>

// The items of one folder view in display order, with their totals and sort
// state. The filmstrip and the detail list are two views of this one model;
// row i is item i everywhere.
//
// Names are compared exactly: two files whose names differ only in letter
// case are two items. Only the sort ignores case.
class FolderModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // Also the sort key of a header click.
  enum Column {
    NameColumn,
    SizeColumn,
    TypeColumn,
    ModifiedColumn,
    DimensionsColumn,
    CreatedColumn,
    ColumnCount
  };
  enum Role {
    NameRole = Qt::UserRole + 1, // the file name without its folder
    PathRole,                    // FolderItem::FileName
    SizeRole,                    // qint64 bytes, for views that format it themselves
  };

  explicit FolderModel(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  int Count() const { return static_cast<int>(items_.size()); }
  const FolderItem &Item(int row) const { return items_.at(row); }
  QString NameAt(int row) const { return items_.at(row).Name(); }
  // Position of the item with exactly this name, -1 when not listed.
  int IndexOfName(const QString &name) const;
  bool Contains(const QString &name) const { return IndexOfName(name) >= 0; }
  QStringList Names() const;
  // 64 bits: a folder of camera raw files passes 4 GB easily.
  qint64 TotalBytes() const { return totalBytes_; }

  // Empties the list; the sort state stays.
  void Clear();
  // Appends at the end; returns the new row.
  int Append(FolderItem item);
  // Appends many at once, announced as one insertion. No duplicate check:
  // the caller lists each name once.
  void AppendItems(QList<FolderItem> &&items);
  void RemoveAt(int row);
  // A new full path for the item (its folder or name changed on disk).
  void SetPath(int row, const QString &path);
  // Fresh size and time of a changed file. Its dimensions are unknown again.
  void SetFileInfo(int row, qint64 size, qint64 modifiedMs);
  void SetDimensions(int row, QSize size);
  void MarkDimensionsUnreadable(int row);
  void SetWebAddress(int row, const QString &address);
  // Every item's path re-rooted on a renamed folder.
  void RewriteFolder(const QString &folder);

  int SortKey() const { return sortKey_; }
  bool SortAscending() const { return sortAscending_; }
  int LastSortColumn() const { return lastSortColumn_; }
  void SetSortKey(int key) { sortKey_ = FolderSort::IsSortKey(key) ? key : FolderSort::Name; }
  void SetSortAscending(bool ascending) { sortAscending_ = ascending; }
  // A header click: the same column again reverses the direction.
  void SortByColumn(int column);
  // Sorts by the current key and direction; Random draws a fresh order.
  void SortItems();
  // Loading in pieces: the list is empty at the start, each piece is
  // appended as it comes and its order worked out meanwhile, and
  // FinishPieces() leaves the whole list sorted.
  void AppendPiece(QList<FolderItem> &&items);
  void FinishPieces();

  // Seeds the random order; a view seeds it once when it is made.
  void SeedRandom(quint32 seed) { random_.seed(seed); }

private:
  void RowChanged(int row);
  template <typename Reorder> void ChangeLayout(Reorder reorder);
  // Rows moved: where each item is must be looked up again. Which name
  // belongs to which item is kept up to date as items come and go, so this
  // costs one pass over the rows, no hashing.
  void MarkIndexStale() { rowsStale_ = true; }
  void Register(FolderItem &item);

  QList<FolderItem> items_;
  qint64 totalBytes_ = 0;
  int sortKey_ = FolderSort::Name;
  bool sortAscending_ = true;
  int lastSortColumn_ = NameColumn;
  QRandomGenerator random_;
  std::optional<FolderSort::PieceOrder> pieceOrder_;
  QHash<QString, quint32> idOfName_;
  quint32 nextId_ = 0;
  mutable std::vector<int> rowOfId_;
  mutable bool rowsStale_ = false;
};
