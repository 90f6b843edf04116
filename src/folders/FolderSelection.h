#pragma once

#include <QSet>
#include <QStringList>

#include <functional>

class FolderModel;

// The selected names of a folder view, in the order they were selected. The
// first is the anchor of range selection and of next/previous; the last is
// the current (focused) item. A name is never held twice, and names compare
// exactly.
class FolderSelection {
public:
  const QStringList &Names() const { return names_; }
  int Count() const { return static_cast<int>(names_.size()); }
  bool IsEmpty() const { return names_.isEmpty(); }
  bool Contains(const QString &name) const { return set_.contains(name); }
  QString Anchor() const { return names_.value(0); }
  QString Current() const { return names_.isEmpty() ? QString() : names_.last(); }

  void Clear();
  void SelectOnly(const QString &name);
  void Add(const QString &name);
  void Remove(const QString &name);
  // The name changed on disk; its place in the order stays.
  void Rename(const QString &oldName, const QString &newName);

  // Shift-click: from the anchor (the clicked item when nothing is
  // selected) to the clicked item, walking towards it, so the anchor stays
  // first and the clicked item becomes current.
  void SelectRange(const FolderModel &model, const QString &clicked);
  // Ctrl+Shift-click: as SelectRange from the current item, keeping the
  // selection.
  void AddRange(const FolderModel &model, const QString &clicked);
  // Every item not yet selected, in display order, after the others.
  void SelectAll(const FolderModel &model);
  // Drops names the model does not list.
  void KeepListed(const FolderModel &model);

  // After an item was removed from position `index`: drops names whose file
  // is gone; if nothing is left, selects the nearest existing item at or
  // before `index`. Returns true when something is selected.
  bool ReselectAfterRemoval(const FolderModel &model, int index,
                            const std::function<bool(const QString &name)> &exists);

private:
  void AddRangeFrom(const FolderModel &model, int from, int to);

  QStringList names_;
  QSet<QString> set_;
};
