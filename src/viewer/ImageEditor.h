#pragma once

#include "imaging/Selection.h"
#include "imaging/operations/ImageOperation.h"

#include <QObject>
#include <QString>

class ImageDocument;
class ImageSession;
struct ImageOperation;

// The main window's editing of the shown page, without the window: fixed
// rotations and flips, the operations of the table, resampling, undo and
// redo, and the selection the operations act within. Each edit runs under
// the busy cursor, is recorded in the document's history only when it
// changed the picture, and tells the session to show the result; the
// window follows the signals (captions, command states, the message box).
class ImageEditor : public QObject {
  Q_OBJECT
public:
  explicit ImageEditor(ImageSession &session, QObject *parent = nullptr);

  // How many edits Undo can take back (UndoBufferSize).
  void SetUndoLimit(int limit);

  // The selection, in the picture's pixels; empty means the whole picture.
  // The mouse tools of the view set it; a new picture or page clears it.
  void SetSelection(const Selection &selection);
  const Selection &CurrentSelection() const { return selection_; }
  // A selection that belongs to the picture shown now.
  bool HasSelection() const;
  void ClearSelection();
  // Selected becomes unselected and the reverse, when there is a selection.
  void InvertSelection();

  // The selected part of the picture: its bounding box, transparent where
  // a shape other than a rectangle leaves pixels out; null without one.
  QImage SelectedPart() const;

  // Whether editing commands may run: a picture, and no slide show running.
  bool CanEdit() const;

  // Degrees, positive counter-clockwise: -90 turns clockwise.
  bool RotateImage(double angle);
  // 0 horizontal, 1 vertical.
  bool FlipImage(int direction);
  // One operation of the table by name, with its values; caption replaces
  // its undo caption when given. False when nothing changed.
  bool RunImageOperation(const QString &name, const ParameterValues &values = {},
                         const QString &caption = {});
  // Resamples to width × height with a library filter number; a zero side
  // does nothing.
  bool ResizeCurrentImage(int width, int height, int filter);
  // Records an edit a dialog made with its own preview (the picture is now
  // `after`); false when nothing was recorded (Failed tells why).
  bool RecordDialogEdit(const QImage &after, const QString &caption);
  // Crops to the selection's bounding box and clears the selection.
  bool CropToSelection();

  bool CanUndo() const;
  bool CanRedo() const;
  bool Undo();
  bool Redo();
  void ClearUndoHistory();
  // "Undo Rotate -90 [Ctrl+Z]" or "Undo [Ctrl+Z]"; the same for Redo.
  QString UndoItemCaption() const;
  QString RedoItemCaption() const;

Q_SIGNALS:
  // The picture changed by an edit, an undo or a redo (AfterImageEdit and
  // the undo steps are done): save commands, captions and states follow.
  void Edited();
  // The selection changed (UpdateSelectionCommands).
  void SelectionChanged();
  // An edit could not run (not enough memory); nothing changed.
  void Failed(const QString &message);
  // An edit runs (true) or has ended (false), for the progress bar.
  void Busy(bool running);

private:
  bool Run(const ImageOperation &operation, const ParameterValues &values, const QString &caption,
           const Selection &selection);
  bool Step(bool (ImageDocument::*step)(QString *));
  // What every change ends with; the document has already counted it and
  // updated its flags.
  void AfterImageEdit();
  void PictureReplaced();

  ImageSession &session_;
  Selection selection_;
  // Set while an edit shows its own result, which must keep the selection.
  bool showingEdit_ = false;
};
