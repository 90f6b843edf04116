#pragma once

// The files of one folder as the save dialog lists them: its subfolders
// first, then the files passing the current masks, each with its size, type
// and time, by name. Optionally with a thumbnail of each picture in place
// of its icon. The list follows the disk while the folder is shown.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <vector>

class DirectoryWatcher;
class QFileIconProvider;
class ThumbnailLoader;
struct ThumbnailTag;

class SaveFolderModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { NameColumn, SizeColumn, TypeColumn, ModifiedColumn, ColumnCount };

  explicit SaveFolderModel(QObject *parent = nullptr);
  ~SaveFolderModel() override;

  // Lists folder; false (and nothing changed) when it is not a folder.
  bool SetFolder(const QString &folder);
  QString Folder() const { return folder_; }
  // "*.jpeg;*.jpg" style masks, matched ignoring letter case.
  void SetMasks(const QString &masks);
  // Reads the folder again.
  void Reload();

  // Thumbnails of this size in place of icons; an empty size for icons.
  void SetThumbnailSize(QSize size);
  QSize ThumbnailSize() const { return thumbnailSize_; }

  bool IsFolder(int row) const;
  bool IsFile(int row) const;
  QString NameOf(int row) const;
  QString PathOf(int row) const;
  // The row of the entry with exactly this name, -1 when there is none.
  int RowOf(const QString &name) const;
  // The names of the files listed, in order.
  QStringList FileNames() const;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QModelIndexList &indexes) const override;
  Qt::DropActions supportedDragActions() const override;
  Qt::DropActions supportedDropActions() const override;
  // Files dropped on a folder of the list (or on the list itself, for its
  // folder) are moved there, or copied with the copy action; a name taken
  // there is never replaced.
  bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                       const QModelIndex &parent) const override;
  bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                    const QModelIndex &parent) override;

Q_SIGNALS:
  // The list was read again (the folder changed on disk or Reload()).
  void Reloaded();
  // A rename the user typed or a drop could not be done; the text says why.
  void OperationFailed(const QString &message);

private:
  struct Entry {
    QString name;
    bool isFolder = false;
    qint64 size = 0;
    QDateTime modified;
  };
  void Read();
  // The folder a drop onto parent goes to; empty when it cannot take one.
  QString DropFolder(const QModelIndex &parent) const;
  void ThumbnailArrived(ThumbnailTag tag, const QString &path, const QImage &thumbnail);

  QString folder_;
  QStringList masks_;
  std::vector<Entry> entries_;
  quint64 generation_ = 0;
  QSize thumbnailSize_;
  ThumbnailLoader *thumbnails_;
  DirectoryWatcher *watcher_;
  std::unique_ptr<QFileIconProvider> icons_;
  QHash<QString, QPixmap> thumbnailCache_;
  mutable QSet<QString> requested_;
};
