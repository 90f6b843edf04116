/*
 * Keeps the selection as an ordered list, which gives the anchor and the current item, plus a hash
 * set for membership. Every change updates both, so they hold the same names. Range operations
 * turn names into rows through the FolderModel and back into names.
 */
#include "folders/FolderSelection.h"

#include "folders/FolderModel.h"

void FolderSelection::Clear() {
  names_.clear();
  set_.clear();
}

void FolderSelection::SelectOnly(const QString &name) {
  Clear();
  Add(name);
}

void FolderSelection::Add(const QString &name) {
  // Empty names are never selected. A duplicate is ignored, so the first selection of a name keeps
  // its place.
  if (name.isEmpty() || set_.contains(name))
    return;
  names_.append(name);
  set_.insert(name);
}

void FolderSelection::Remove(const QString &name) {
  if (set_.remove(name))
    names_.removeOne(name);
}

void FolderSelection::Rename(const QString &oldName, const QString &newName) {
  if (!set_.contains(oldName) || oldName == newName)
    return;
  // A name already selected under the new name is the same item now.
  Remove(newName);
  // Looked up only after that removal, because removing newName may shift oldName's position.
  names_[names_.indexOf(oldName)] = newName;
  set_.remove(oldName);
  set_.insert(newName);
}

void FolderSelection::AddRangeFrom(const FolderModel &model, int from, int to) {
  // Both ends are inclusive, in either direction: from 5 to 2 adds rows 5, 4, 3, 2, leaving row 2
  // current.
  const int step = from <= to ? 1 : -1;
  for (int row = from;; row += step) {
    Add(model.NameAt(row));
    if (row == to)
      break;
  }
}

void FolderSelection::SelectRange(const FolderModel &model, const QString &clicked) {
  const int to = model.IndexOfName(clicked);
  if (to < 0)
    return;
  // Read before the Clear below, which would lose the anchor.
  int from = model.IndexOfName(Anchor());
  if (from < 0)
    from = to;
  Clear();
  AddRangeFrom(model, from, to);
}

void FolderSelection::AddRange(const FolderModel &model, const QString &clicked) {
  const int to = model.IndexOfName(clicked);
  if (to < 0)
    return;
  int from = model.IndexOfName(Current());
  if (from < 0)
    from = to;
  AddRangeFrom(model, from, to);
}

void FolderSelection::SelectAll(const FolderModel &model) {
  names_.reserve(model.Count());
  set_.reserve(model.Count());
  for (int row = 0; row < model.Count(); ++row)
    Add(model.NameAt(row));
}

void FolderSelection::KeepListed(const FolderModel &model) {
  // Iterates over a copy, because Remove changes names_ during the loop.
  const QStringList names = names_;
  for (const QString &name : names) {
    if (!model.Contains(name))
      Remove(name);
  }
}

bool FolderSelection::ReselectAfterRemoval(const FolderModel &model, int index,
                                           const std::function<bool(const QString &)> &exists) {
  const QStringList names = names_;
  for (const QString &name : names) {
    if (!exists(name))
      Remove(name);
  }
  if (!IsEmpty())
    return true;
  const int count = model.Count();
  if (count == 0)
    return false;
  // Clamped into the list: with 3 items and index 5, the search starts at row 2 and walks toward
  // row 0.
  int start = index;
  if (index >= count)
    start = count - 1;
  else if (index < 0)
    start = 0;
  for (int row = start; row >= 0; --row) {
    const QString name = model.NameAt(row);
    if (exists(name)) {
      Add(name);
      return true;
    }
  }
  return false;
}
