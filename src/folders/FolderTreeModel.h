#pragma once

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The folder tree of the open-folder dialog: a few starting places (home,
// pictures, the file system root, mounted volumes) whose sub-folders are read
// only when a node is expanded. Reading a node lists that one folder and
// nothing below it, so a slow network mount costs one listing when the user
// opens it and nothing before. Only folders are shown; hidden ones (a leading
// ".") are left out unless a caller asks for a path that runs through one.
class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

public:
  enum Role { PathRole = Qt::UserRole + 1 };

  struct Place {
    enum Kind { Home, Pictures, Root, Volume, Folder };
    QString path;
    QString name;
    Kind kind = Folder;
  };

  explicit FolderTreeModel(QObject *parent = nullptr);
  ~FolderTreeModel() override;

  // Home, the pictures folder when it exists, the root and the mounted
  // volumes that hold user data, in that order.
  static QList<Place> DefaultPlaces();
  // Starts the tree afresh on other places; the default places are used
  // until this is called.
  void SetPlaces(const QList<Place> &places);

  // The folder a node stands for; empty for an invalid index.
  QString PathOf(const QModelIndex &index) const;
  // The node of an existing folder, reading the folders on the way down from
  // the innermost place that holds it (and nothing beside that way). Invalid
  // when the folder does not exist or no place holds it.
  QModelIndex IndexForPath(const QString &path);
  // Whether the node's folder has been read.
  bool IsPopulated(const QModelIndex &index) const;
  // Reads a read node's folder again: folders that are gone leave the tree,
  // new ones appear, the others keep their nodes (and so their expansion).
  void RefreshFolder(const QModelIndex &index);
  // Refreshes the places and every node that isExpanded says is open; nodes
  // that are read but closed are forgotten and read again when next opened.
  void Refresh(const std::function<bool(const QModelIndex &)> &isExpanded);

  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool hasChildren(const QModelIndex &parent = {}) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;

Q_SIGNALS:
  // A folder was renamed through the tree.
  void FolderRenamed(const QString &oldPath, const QString &newPath);
  // A rename through the tree failed; the text is for the user.
  void RenameFailed(const QString &message);

private:
  struct Node;

  Node *NodeOf(const QModelIndex &index) const;
  QModelIndex IndexOf(const Node *node) const;
  void Populate(Node *node);
  // Makes node's children exactly `names` (plus the kept forced ones).
  void SyncChildren(Node *node, const QStringList &names);
  void MakePlaceNodes(const QList<Place> &places);
  void SyncPlaces(const QList<Place> &places);
  void RefreshNode(Node *node, const std::function<bool(const QModelIndex &)> &isExpanded);
  void ForgetChildren(Node *node);
  Node *InsertChild(Node *node, const QString &name, bool forced);
  int SortedPosition(const Node *parent, const QString &name, const Node *skip) const;
  void RenameNode(Node *node, const QString &newPath);

  std::unique_ptr<Node> root_;
  bool defaultPlaces_ = true;
  QFileIconProvider icons_;
};
