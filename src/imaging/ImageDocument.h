#pragma once

#include "imaging/EditHistory.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageSaver.h"
#include "imaging/LeaveDecision.h"
#include "imaging/operations/OperationTable.h"

#include <QImage>
#include <QString>

#include <stop_token>

// The picture on screen: its file, its pages (a multi-page TIFF) or frames
// (an animated GIF), which one is shown, and what was done to it since it
// was read or saved.
//
// The document is a small state machine. It is Empty until a picture is
// read; Loading while a newer picture is being read (the one read before
// stays shown meanwhile); Loaded once it holds a picture, which is a
// single page, several pages or an animation. The edit state (modified, a
// new picture without a file, the save prompt declined, how many edits and
// whether the undo history overflowed) belongs to the loaded picture and is
// reset whenever another picture is adopted or the picture is saved.
//
// Only what is needed is held decoded: the shown page, and the frames of an
// animation as long as they fit the readers' memory ceiling; other pages are
// decoded again when shown.
class ImageDocument {
public:
  enum class State { Empty, Loading, Loaded };
  enum class Kind { None, SinglePage, MultiPage, Animation };

  struct PageRecord {
    int fileIndex = 0;
    ImageParams params;
    QImage image; // null when not kept
  };
  // What reading a file gives: made on any thread by Read, taken over on
  // the GUI thread by Adopt, so that the window need not wait for a decode.
  struct Contents {
    QString path;
    QString error; // empty when the picture was read
    QImage image;
    ImageParams params;
    QList<PageRecord> pages;
  };

  // Reads every page of a file once, keeping the first (and an animation's
  // frames while they fit) and learning which others can be read. Touches
  // nothing but the file, so any thread may call it; `stop` cancels it from
  // any thread.
  static Contents Read(const QString &path, const ProgressCallback &progress = {}, std::stop_token stop = {});

  // A newer picture is being read; the one shown stays until Adopt.
  void BeginLoading(const QString &path);
  // The read was dropped: back to what is shown.
  void CancelLoading();
  // Becomes what was read; returns the read's error (the document is then
  // empty).
  QString Adopt(Contents contents);
  QString Load(const QString &path, const ProgressCallback &progress = {}) {
    BeginLoading(path);
    return Adopt(Read(path, progress));
  }
  // A picture that has no file yet (from the clipboard or a scanner).
  void AdoptNewImage(const QImage &image, const QString &name);
  void Clear();

  State CurrentState() const { return state_; }
  Kind PictureKind() const;
  bool IsLoading() const { return state_ == State::Loading; }
  // The file being read while Loading; empty otherwise.
  const QString &LoadingPath() const { return loadingPath_; }

  bool HasImage() const { return !image_.isNull(); }
  const QString &Path() const { return path_; }
  const QImage &Image() const { return image_; }
  const ImageParams &Params() const { return params_; }
  ImageFileType FileType() const { return params_.fileType; }

  // The pages that can be shown; 0 for a single-page picture (also for a
  // file of several pages of which only one can be read).
  int PageCount() const { return static_cast<int>(pages_.size()); }
  int CurrentPage() const { return currentPage_; }
  // Shows another page, which starts with a clean edit state; false when it
  // cannot be read now.
  bool ShowPage(int index);
  // An animated GIF: at least two frames and a ".gif" name.
  bool IsAnimation() const;
  // How long frame `index` stays, in milliseconds.
  int FrameInterval(int index) const;
  // The next frame (after the last, the first), for the animation timer.
  bool AdvanceFrame();
  // The animation has moved on from the frame it was read at.
  bool AnimationAdvanced() const { return animationAdvanced_; }
  void ClearAnimationAdvanced() { animationAdvanced_ = false; }

  // The edit state. A picture is modified when it is new, when edits are
  // still undoable, or when edits fell off the bottom of the undo history;
  // the history answers all but the flags the window keeps of its own.
  bool Modified() const { return history_.IsModified(isNewImage_); }
  bool IsNewImage() const { return isNewImage_; }
  // The user chose not to save; no further prompt until the next edit.
  bool SaveDeclined() const { return saveDeclined_; }
  void DeclineSave() { saveDeclined_ = true; }
  // Every edit since the picture was read or saved turned or flipped it.
  bool OrientationOnly() const { return orientationOnly_; }
  // Edits since the picture was read or saved: +1 per edit and redo, -1 per
  // undo.
  int EditCount() const { return history_.EditCount(); }
  bool UndoOverflow() const { return history_.UndoOverflow(); }
  // Edits that Undo can still take back.
  int UndoDepth() const { return history_.UndoCount(); }
  const EditHistory &History() const { return history_; }
  // How many edits Undo can take back (the UndoBufferSize setting).
  void SetUndoLimit(int limit) { history_.SetUndoLimit(limit); }

  // Runs one operation of the table on the shown page and records it under
  // caption (the operation's own undo caption when empty). Only a change is
  // recorded: a refusal, no change or a failure (memory) leaves the picture
  // and the whole edit state as they were.
  EditOutcome ApplyOperation(const ImageOperation &operation, const ParameterValues &values = {},
                             const Selection &selection = {}, const QString &caption = {});
  // Records an edit made elsewhere (a dialog with its own preview) that
  // turned the picture into `after`; false (with the message) when it could
  // not be recorded, and then nothing changed.
  bool RecordEdit(const QImage &after, const QString &caption, bool orientationOnly,
                  QString *message = nullptr);
  // Takes back the newest edit, or makes the newest undone edit again. False
  // (with the message) when there is none or it could not be restored; the
  // picture and the history are then as they were.
  bool Undo(QString *message = nullptr);
  bool Redo(QString *message = nullptr);
  // Empties the undo and redo stacks and sets EditCount to 0.
  void ClearUndoHistory() { history_.Clear(); }
  // How the picture came to be, for a save that may turn the file losslessly.
  SaveEditState SaveEdits() const;
  // Every page for a multi-page save, the shown one as edited; the other
  // pages are read again from the file when they are not kept. Empty for a
  // picture of one page; error says why the file could not be read.
  QList<ImagePage> PagesForSaving(QString *error) const;

  // After a save, or when the picture is read again: nothing to save, and
  // the picture has a file.
  void ResetEditState();

  // " (Animated)", " (Page 2 of 4)" or nothing, for captions.
  QString PageSuffix(bool animationRunning) const;

  // Bytes of decoded frames an animation may keep; beyond it, frames are
  // decoded again when shown.
  static constexpr qint64 kFrameMemoryCeiling = 256LL * 1024 * 1024;

private:
  static QImage Prepared(const ImagePage &page);
  static std::optional<Reorientation> ReorientationOf(const QString &operation);

  State state_ = State::Empty;
  QString loadingPath_;
  QString path_;
  QImage image_;
  ImageParams params_;
  QList<PageRecord> pages_;
  int currentPage_ = 0;
  bool animationAdvanced_ = false;

  void AfterEdit(bool orientationOnly);

  EditHistory history_;
  bool isNewImage_ = false;
  bool saveDeclined_ = false;
  bool orientationOnly_ = true;
  // The quarter turns and flips since the picture was read, while every
  // edit was one; the undone ones wait to be made again.
  QList<Reorientation> turns_;
  QList<Reorientation> undoneTurns_;
  qint64 loadedSize_ = -1;
  QDateTime loadedModified_;
};
