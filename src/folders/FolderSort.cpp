#include "folders/FolderSort.h"

#include "common/FileTypes.h"

#include <QCollator>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>
#include <vector>

namespace FolderSort {

namespace {

// What one comparison needs of an item, collated once per sort rather than
// once per comparison.
struct SortEntry {
  qsizetype index;
  const FolderItem *item;
  QCollatorSortKey name;
  std::optional<QCollatorSortKey> text; // type description or web address
};

template <typename T> int ThreeWay(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

int Sign(int value) { return ThreeWay(value, 0); }

int CompareAscending(const SortEntry &a, const SortEntry &b, int key) {
  int order = 0;
  switch (key) {
  case Size:
    order = ThreeWay(a.item->SizeBytes, b.item->SizeBytes);
    break;
  case Dimensions:
    order = ThreeWay(a.item->PixelCount, b.item->PixelCount);
    break;
  // Whole milliseconds: "less than a millisecond apart" is equality.
  case Modified:
    order = ThreeWay(a.item->ModifiedMs, b.item->ModifiedMs);
    break;
  case Created:
    order = ThreeWay(a.item->CreatedMs, b.item->CreatedMs);
    break;
  case Type:
    order = a.text->compare(*b.text);
    break;
  case WebAddress: {
    // Checked apart from collation, which may find a non-empty address of
    // ignorable characters equal to an empty one.
    const bool aEmpty = a.item->WebAddress.isEmpty();
    const bool bEmpty = b.item->WebAddress.isEmpty();
    order = aEmpty || bEmpty ? ThreeWay(bEmpty, aEmpty) : a.text->compare(*b.text);
    break;
  }
  default:
    break;
  }
  if (order == 0)
    order = a.name.compare(b.name);
  if (order == 0)
    order = QString::compare(a.item->FileName, b.item->FileName, Qt::CaseSensitive);
  return Sign(order);
}

class EntryMaker {
public:
  EntryMaker(int key, const QCollator &collator) : key(key), collator(collator) {}

  SortEntry Make(const FolderItem &item, qsizetype index) {
    SortEntry entry{index, &item, item.NameKeyIsCurrent() ? item.NameKey() : collator.sortKey(item.Name()),
                    std::nullopt};
    if (key == Type)
      entry.text = DescriptionKey(GetImageTypeDescription(item.FileName));
    else if (key == WebAddress)
      entry.text = collator.sortKey(item.WebAddress);
    return entry;
  }

private:
  // A folder holds few types but many files.
  QCollatorSortKey DescriptionKey(const QString &description) {
    auto found = descriptionKeys.constFind(description);
    if (found == descriptionKeys.cend())
      found = descriptionKeys.insert(description, collator.sortKey(description));
    return *found;
  }

  int key;
  const QCollator &collator;
  QHash<QString, QCollatorSortKey> descriptionKeys;
};

} // namespace

bool IsSortKey(int key) { return (key >= Random && key <= Created) || key == WebAddress; }

int CompareItems(const FolderItem &a, const FolderItem &b, int key, bool ascending,
                 const QCollator &collator) {
  EntryMaker maker(key, collator);
  const SortEntry first = maker.Make(a, 0);
  const SortEntry second = maker.Make(b, 1);
  return ascending ? CompareAscending(first, second, key) : CompareAscending(second, first, key);
}

void SortItems(QList<FolderItem> &items, int key, bool ascending, QRandomGenerator &random) {
  if (key == Random) {
    std::shuffle(items.begin(), items.end(), random);
    return;
  }
  const QCollator collator = FolderItemCollator();
  for (FolderItem &item : items) {
    if (!item.NameKeyIsCurrent())
      item.UpdateNameKey(collator);
  }
  EntryMaker maker(key, collator);
  std::vector<SortEntry> entries;
  entries.reserve(items.size());
  for (qsizetype i = 0; i < items.size(); ++i)
    entries.push_back(maker.Make(std::as_const(items)[i], i));
  std::sort(entries.begin(), entries.end(), [key, ascending](const SortEntry &a, const SortEntry &b) {
    return ascending ? CompareAscending(a, b, key) < 0 : CompareAscending(b, a, key) < 0;
  });
  QList<FolderItem> sorted;
  sorted.reserve(items.size());
  for (const SortEntry &entry : entries)
    sorted.append(std::move(items[entry.index]));
  items = std::move(sorted);
}

} // namespace FolderSort
