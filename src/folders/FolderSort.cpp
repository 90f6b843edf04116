/*
 * Sorts folder items by building one SortEntry per item that points at its collation keys. Entries
 * are compared with a three-way function whose tie-breaks run from the chosen key to the collated
 * name to the exact path, and the list is then rebuilt in sorted order. EntryMaker owns whichever
 * keys the items do not carry, so it must outlive the sort. PieceOrder reuses the same comparison
 * on positions: it sorts each arriving piece and merges runs as it goes, and Finish merges the
 * rest and moves the items into place.
 */
#include "folders/FolderSort.h"

#include "common/FileTypes.h"

#include <QCollator>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace FolderSort {

namespace {

// What one comparison needs of an item. Keys are pointed to, not copied:
// sorting moves entries around a million times for 100 000 items.
struct SortEntry {
  qsizetype index;
  const FolderItem *item;
  const QCollatorSortKey *name;
  const QCollatorSortKey *text; // type description or web address; may be null
};

// Uses only operator<, so it serves bool and integer fields alike.
template <typename T> int ThreeWay(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Collation key comparisons may return any magnitude; this reduces them to -1, 0 or 1.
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
    // An empty address sorts first: a empty and b not gives ThreeWay(false, true), which is -1.
    // Two empty addresses fall through to the name.
    order = aEmpty || bEmpty ? ThreeWay(bEmpty, aEmpty) : a.text->compare(*b.text);
    break;
  }
  default:
    break;
  }
  if (order == 0)
    order = a.name->compare(*b.name);
  // Names that collate equal, such as "A.jpg" and "a.jpg", are told apart case-sensitively, so
  // only identical paths compare equal.
  if (order == 0)
    order = QString::compare(a.item->FileName, b.item->FileName, Qt::CaseSensitive);
  return Sign(order);
}

// Makes the entries of one sort, and keeps the keys they point to.
class EntryMaker {
public:
  EntryMaker(int key, const QCollator &collator) : key(key), collator(collator) {}

  SortEntry Make(const FolderItem &item, qsizetype index) {
    const QCollatorSortKey *name = nullptr;
    // A key that is current on the item is pointed to directly. Otherwise a new key is made and
    // held in ownKeys, where the unique_ptr keeps its address fixed as the vector grows.
    if (item.NameKeyIsCurrent()) {
      name = &item.NameKey();
    } else {
      ownKeys.push_back(std::make_unique<QCollatorSortKey>(collator.sortKey(item.Name())));
      name = ownKeys.back().get();
    }
    const QCollatorSortKey *text = nullptr;
    if (key == Type) {
      text = DescriptionKey(GetImageTypeDescription(item.FileName));
    } else if (key == WebAddress) {
      ownKeys.push_back(std::make_unique<QCollatorSortKey>(collator.sortKey(item.WebAddress)));
      text = ownKeys.back().get();
    }
    return SortEntry{index, &item, name, text};
  }

private:
  // A folder holds few types but many files.
  const QCollatorSortKey *DescriptionKey(const QString &description) {
    // Each distinct description is collated once and shared by all entries of that type.
    auto found = descriptionKeys.find(description);
    if (found == descriptionKeys.end())
      found = descriptionKeys
                  .emplace(description, std::make_unique<QCollatorSortKey>(collator.sortKey(description)))
                  .first;
    return found->second.get();
  }

  int key;
  const QCollator &collator;
  std::vector<std::unique_ptr<QCollatorSortKey>> ownKeys;
  std::map<QString, std::unique_ptr<QCollatorSortKey>> descriptionKeys;
};

} // namespace

// Accepts -1 to 5, and 7.
bool IsSortKey(int key) { return (key >= Random && key <= Created) || key == WebAddress; }

int CompareItems(const FolderItem &a, const FolderItem &b, int key, bool ascending,
                 const QCollator &collator) {
  EntryMaker maker(key, collator);
  const SortEntry first = maker.Make(a, 0);
  const SortEntry second = maker.Make(b, 1);
  // Descending swaps the arguments, so the tie-breaks reverse as well.
  return ascending ? CompareAscending(first, second, key) : CompareAscending(second, first, key);
}

namespace {

// Orders items by their entries.
void OrderItems(QList<FolderItem> &items, int key, bool ascending) {
  const QCollator collator = FolderItemCollator();
  // Bringing the items' own keys up to date first means the EntryMaker makes none for names, and
  // the next sort finds them ready.
  for (FolderItem &item : items) {
    if (!item.NameKeyIsCurrent())
      item.UpdateNameKey(collator);
  }
  EntryMaker maker(key, collator);
  std::vector<SortEntry> entries;
  entries.reserve(items.size());
  for (qsizetype i = 0; i < items.size(); ++i)
    entries.push_back(maker.Make(std::as_const(items)[i], i));
  const auto before = [key, ascending](const SortEntry &a, const SortEntry &b) {
    return ascending ? CompareAscending(a, b, key) < 0 : CompareAscending(b, a, key) < 0;
  };
  // For example, 30 000 entries on a multi-core machine are split at 15 000. One half is sorted on
  // a second thread while this thread sorts the other, and then the two are merged in place.
  if (constexpr std::size_t kParallelFrom = 20000;
      entries.size() >= kParallelFrom && std::thread::hardware_concurrency() > 1) {
    // Big folders sort their two halves at once on two cores, then merge.
    const auto middle = entries.begin() + static_cast<std::ptrdiff_t>(entries.size() / 2);
    std::thread firstHalf([&] { std::sort(entries.begin(), middle, before); });
    std::sort(middle, entries.end(), before);
    firstHalf.join();
    std::inplace_merge(entries.begin(), middle, entries.end(), before);
  } else {
    std::sort(entries.begin(), entries.end(), before);
  }
  QList<FolderItem> sorted;
  sorted.reserve(items.size());
  for (const SortEntry &entry : entries)
    sorted.append(std::move(items[entry.index]));
  items = std::move(sorted);
}

} // namespace

void SortItems(QList<FolderItem> &items, int key, bool ascending, QRandomGenerator &random) {
  if (key == Random) {
    std::shuffle(items.begin(), items.end(), random);
    return;
  }
  OrderItems(items, key, ascending);
}

bool PieceOrder::Before(const QList<FolderItem> &items, qsizetype a, qsizetype b) const {
  const FolderItem &x = items.at(a);
  const FolderItem &y = items.at(b);
  // The text key stays null; Handles() keeps Type and WebAddress away, so the comparison never
  // reads it. Name keys must be current, as AddPiece requires.
  const SortEntry ex{a, &x, &x.NameKey(), nullptr};
  const SortEntry ey{b, &y, &y.NameKey(), nullptr};
  return ascending_ ? CompareAscending(ex, ey, key_) < 0 : CompareAscending(ey, ex, key_) < 0;
}

void PieceOrder::AddPiece(const QList<FolderItem> &items, qsizetype from, qsizetype to) {
  const auto before = [&](qsizetype a, qsizetype b) { return Before(items, a, b); };
  const std::size_t start = order_.size();
  for (qsizetype i = from; i < to; ++i)
    order_.push_back(i);
  // Only the new positions are sorted, forming one new run at the end.
  std::sort(order_.begin() + std::ptrdiff_t(start), order_.end(), before);
  runStarts_.push_back(start);
  // Merge while the run before the last is not longer than the last: the
  // runs grow like a binary counter and each item is merged O(log n) times.
  while (runStarts_.size() >= 2) {
    const std::size_t last = runStarts_.back();
    const std::size_t previous = runStarts_[runStarts_.size() - 2];
    // Example with pieces of 100: after the fourth piece, runs start at 0, 200 and 300. The last
    // two are 100 long each and merge, then the two 200-long runs merge, leaving one run of 400.
    if (last - previous > order_.size() - last)
      break;
    std::inplace_merge(order_.begin() + std::ptrdiff_t(previous), order_.begin() + std::ptrdiff_t(last),
                       order_.end(), before);
    runStarts_.pop_back();
  }
}

void PieceOrder::Finish(QList<FolderItem> &items) {
  const auto before = [&](qsizetype a, qsizetype b) { return Before(items, a, b); };
  // Merges from the back, each time folding the last run into the one before it until one run
  // remains.
  while (runStarts_.size() >= 2) {
    const std::size_t last = runStarts_.back();
    runStarts_.pop_back();
    std::inplace_merge(order_.begin() + std::ptrdiff_t(runStarts_.back()),
                       order_.begin() + std::ptrdiff_t(last), order_.end(), before);
  }
  QList<FolderItem> sorted;
  sorted.reserve(items.size());
  // order_ holds positions, so the items are moved by index into a fresh list.
  for (const qsizetype index : order_)
    sorted.append(std::move(items[index]));
  items = std::move(sorted);
  order_.clear();
  runStarts_.clear();
}

} // namespace FolderSort
