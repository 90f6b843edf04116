#pragma once

// The undo and redo history of one picture (one shown page).
//
// The model is the image processor's: at most UndoLimit undo entries, each
// with a caption; a new edit clears the redo stack and drops the oldest undo
// entry when the stack is full; undo moves the newest entry to the redo
// stack and redo moves it back; pictures under 2 × 2 pixels get no entry.
// EditCount (+1 per edit and redo, -1 per undo) and UndoOverflow (set once
// EditCount exceeded the limit, kept through undo and redo) decide, with the
// stacks, whether the picture counts as modified.
//
// What an entry keeps is not a copy of the picture:
// - an exactly reversible edit (a quarter turn, a flip, a negative of the
//   whole picture) keeps nothing but what to do;
// - an edit that keeps size and format keeps the changed rectangle as the
//   exclusive-or of before and after, compressed (zstd, stripes of rows in
//   parallel); the same data undoes and redoes it;
// - any other edit keeps the pictures before and after it, compressed.
// When the compressed entries pass the memory budget, the oldest move to a
// private file (mode 0600) in the spill folder and are read back when
// needed. Nothing the undo limit allows is ever dropped: if the file cannot
// be written the entries stay in memory. Undo and redo restore bit-exactly.

#include "imaging/operations/ImageOperation.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class EditHistory {
public:
  struct Options {
    int undoLimit = 15;
    qint64 memoryBudget = qint64(128) << 20; // compressed bytes held in memory
    QString spillFolder;                     // empty: the system's temporary folder
  };

  enum class PushStatus {
    Recorded,       // a new undo entry
    CountedOnly,    // the picture is under 2 × 2: counted as an edit, no entry
    NothingChanged, // before and after are the same: nothing recorded
    Failed          // not enough memory: nothing recorded, message says so
  };
  struct PushResult {
    PushStatus status = PushStatus::Failed;
    QString message;
  };

  // The picture undo or redo restored; when it could not (memory, an
  // unreadable spill file) the message says why, image is the current
  // picture as it was and so is the history.
  struct Restored {
    QImage image;
    QString message;
    bool IsOk() const { return message.isEmpty(); }
  };

  EditHistory();
  explicit EditHistory(const Options &options);
  ~EditHistory();
  EditHistory(const EditHistory &) = delete;
  EditHistory &operator=(const EditHistory &) = delete;

  // The limit: values below 1 count as 1. Lowering it drops the oldest undo
  // entries beyond it.
  void SetUndoLimit(int limit);
  int UndoLimit() const { return undoLimit_; }
  void SetMemoryBudget(qint64 bytes);

  // Records the edit that turned before into after under caption: clears
  // the redo stack, counts the edit and keeps an entry (see above). inverse
  // names an exactly reversible edit of the whole picture.
  PushResult Push(const QImage &before, const QImage &after, const QString &caption,
                  ExactInverse inverse = ExactInverse::None);
  // Restores the picture before the newest undo entry; current must be the
  // picture as it is now (after that edit). Pass it with std::move when
  // nothing else holds it: a changed rectangle is then restored in place,
  // without copying the picture.
  Restored Undo(QImage current);
  // Restores the picture after the newest redo entry.
  Restored Redo(QImage current);

  bool CanUndo() const { return !undo_.isEmpty(); }
  bool CanRedo() const { return !redo_.isEmpty(); }
  int UndoCount() const { return int(undo_.size()); }
  int RedoCount() const { return int(redo_.size()); }
  // Captions, newest first.
  QStringList UndoCaptions() const;
  QStringList RedoCaptions() const;
  QString UndoCaption() const; // the newest; empty when none
  QString RedoCaption() const;
  // The window's own caption for the edit just made ("Gaussian Blur").
  void SetNewestUndoCaption(const QString &caption);
  // The Edit menu's items: "Undo [Ctrl+Z]" or "Undo Rotate -90 [Ctrl+Z]",
  // "Redo [Shift+Ctrl+Z]" or "Redo Negative [Shift+Ctrl+Z]".
  QString UndoItemCaption() const;
  QString RedoItemCaption() const;

  int EditCount() const { return editCount_; }
  bool UndoOverflow() const { return undoOverflow_; }
  // Whether the picture differs from its file: a new picture, an entry to
  // undo, edits lost off the bottom of the stack, or edits counted without
  // an entry (pictures under 2 × 2, which the stack cannot bring back).
  bool IsModified(bool isNewImage) const;

  // Empties both stacks and sets EditCount to 0 (ClearUndoHistory).
  void Clear();
  // Clear, and UndoOverflow false: a picture loaded, reloaded or saved.
  void Reset();

  // Compressed bytes held in memory, and written to the spill file.
  qint64 MemoryBytes() const;
  qint64 SpilledBytes() const;
  // The spill file's path while it exists.
  QString SpillFilePath() const;

  struct Entry;

private:
  Restored Restore(QImage current, bool undoing);
  void DropOldestUndo();
  void EnforceBudget();

  Options options_;
  int undoLimit_ = 15;
  int editCount_ = 0;
  bool undoOverflow_ = false;
  QList<std::shared_ptr<Entry>> undo_; // oldest first
  QList<std::shared_ptr<Entry>> redo_; // oldest (furthest from now) first
  struct SpillFile;
  std::unique_ptr<SpillFile> spill_;
};
