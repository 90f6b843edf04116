#pragma once

#include "folders/FolderItem.h"

#include <QList>

#include <vector>

class QCollator;
class QRandomGenerator;

// The display order of a folder view's items. Every key but Random compares
// two items three-way; Random is a shuffle, because a comparison answering at
// random would break the sort that relies on it.
namespace FolderSort {

// Also the Tag of the sort menu items and, for 0 to 5, the list column index.
enum Key : int {
  Random = -1,    // a fresh shuffle on every sort; the direction means nothing
  Name = 0,       // file name, the user's locale, case ignored
  Size = 1,       // SizeBytes, smaller first; ties by name
  Type = 2,       // type description ("JPEG Bitmap"), case ignored; ties by name
  Modified = 3,   // ModifiedMs, older first; ties by name
  Dimensions = 4, // PixelCount, smaller first; ties by name
  Created = 5,    // CreatedMs, older first; ties by name
  // 6 was never given a meaning.
  WebAddress = 7, // WebAddress, case ignored, empty first; ties by name
};

bool IsSortKey(int key);

// Negative when a sorts before b, 0 only for items with identical FileName,
// positive otherwise. Names equal to the collator (differing only in case)
// are told apart by their exact text, so every order is reproducible.
// Descending is the ascending comparison with a and b exchanged, tie-breaks
// included. Unknown keys order by name. Random has no comparison and orders
// by name here.
int CompareItems(const FolderItem &a, const FolderItem &b, int key, bool ascending,
                 const QCollator &collator = FolderItemCollator());

// Sorts in place (not stable, as ties cannot survive the exact-name
// tie-break anyway). Stale name keys are brought up to date on the way, so
// the next sort finds them ready. Random draws from random, which the view
// seeds once, so repeated sorts give different orders.
void SortItems(QList<FolderItem> &items, int key, bool ascending, QRandomGenerator &random);

// The order of a list that arrives piece by piece, kept up as the pieces
// come: each piece is sorted, and neighbouring runs of similar length are
// merged at once, so that when the last piece is in only a few merges are
// left. Works on positions in the caller's list, which may grow (and move
// in memory) between pieces. Not for Random, Type and WebAddress, whose
// comparisons need more than the items hold: Handles() says so, and the
// caller sorts those at the end.
class PieceOrder {
public:
  PieceOrder(int key, bool ascending) : key_(key), ascending_(ascending) {}
  bool Handles() const { return key_ != Random && key_ != Type && key_ != WebAddress; }
  // Items [from, to) were just appended; their name keys are current.
  void AddPiece(const QList<FolderItem> &items, qsizetype from, qsizetype to);
  // Puts items in the final order.
  void Finish(QList<FolderItem> &items);

private:
  bool Before(const QList<FolderItem> &items, qsizetype a, qsizetype b) const;

  int key_;
  bool ascending_;
  std::vector<qsizetype> order_;
  std::vector<std::size_t> runStarts_;
};

} // namespace FolderSort
