/*
 * Holds the recent-locations list in memory, most recent first. Load reads Item1, Item2, ... from
 * the registry store until the first missing value, dropping empty entries and exact duplicates.
 * Save replaces the whole subkey with the current list. Add and Remove match entries with
 * SameLocation: web addresses must match exactly, and paths go through SamePath. Every change is
 * trimmed back to maxItems_.
 */
#include "app/RecentFolders.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "platform/RegistryStore.h"

namespace {

const QString kSubkey = QStringLiteral("RecentFolders");
constexpr int kMostItems = 30;

QString ItemName(int index) { return QStringLiteral("Item%1").arg(index + 1); }

bool SameLocation(const QString &a, const QString &b) {
  return IsURL(a) || IsURL(b) ? a == b : SamePath(a, b);
}

} // namespace

void RecentFolders::Load() {
  entries_.clear();
  try {
    const RegistryKey key;
    for (int i = 0; i < kMostItems; ++i) {
      const std::optional<QString> entry = key.Value(kSubkey, ItemName(i));
      // Reading stops at the first missing item, so anything after a gap is ignored.
      if (!entry)
        break;
      if (!entry->isEmpty() && !entries_.contains(*entry))
        entries_.append(*entry);
    }
  } catch (const RegistryError &) {
  }
  // Trims entries read beyond the current limit.
  SetMaxItems(maxItems_);
}

bool RecentFolders::Save() const {
  try {
    RegistryKey key;
    // Removing the subkey first means a shorter list leaves no stale higher-numbered items behind.
    key.RemoveSubkey(kSubkey);
    for (int i = 0; i < entries_.size(); ++i)
      key.SetValue(kSubkey, ItemName(i), entries_.at(i));
    key.Commit();
    return true;
  } catch (const RegistryError &) {
    return false;
  }
}

void RecentFolders::SetMaxItems(int maxItems) {
  // Clamps to 0..30. For example, 50 becomes 30 and -1 becomes 0.
  maxItems_ = qBound(0, maxItems, kMostItems);
  // The list is most recent first: the oldest entries are at its end.
  while (entries_.size() > maxItems_)
    entries_.removeLast();
}

void RecentFolders::Add(const QString &location) {
  if (maxItems_ == 0 || location.isEmpty())
    return;
  Remove(location);
  entries_.prepend(location);
  SetMaxItems(maxItems_);
}

void RecentFolders::Remove(const QString &location) {
  entries_.removeIf([&](const QString &entry) { return SameLocation(entry, location); });
}
