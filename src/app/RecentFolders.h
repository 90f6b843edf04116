#pragma once

#include <QStringList>

// The recent-folders list behind "Open Recent": folder locations and web
// addresses, most recent first, at most MaxItems() of them. Kept in the
// settings under "RecentFolders" as Item1, Item2, ... in list order.
class RecentFolders {
public:
  void Load();
  // Writes the list; false when the settings file could not be written.
  bool Save() const;

  const QStringList &Entries() const { return entries_; }
  int MaxItems() const { return maxItems_; }
  // A smaller limit drops the oldest entries.
  void SetMaxItems(int maxItems);
  // Puts the location first, once; nothing when the limit is 0.
  void Add(const QString &location);
  void Remove(const QString &location);
  void Clear() { entries_.clear(); }

private:
  QStringList entries_;
  int maxItems_ = 20;
};
