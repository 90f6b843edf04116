/*
 * Runs the editing commands on the session's document and keeps the selection they act within.
 * Table operations go through RunImageOperation to Run, which checks CanEdit, applies the
 * operation under a busy cursor between two Busy signals, and calls AfterImageEdit when the
 * picture changed. Undo and redo take the same path through Step. AfterImageEdit drops a selection
 * whose size no longer matches the picture, tells the session and emits Edited, and the session's
 * PictureShown and FrameChanged signals clear the selection.
 */
#include "viewer/ImageEditor.h"

#include "imaging/operations/OperationTable.h"
#include "platform/BusyCursor.h"
#include "viewer/ImageSession.h"

#include <algorithm>

ImageEditor::ImageEditor(ImageSession &session, QObject *parent) : QObject(parent), session_(session) {
  // A selection belongs to the page it was drawn on.
  connect(&session_, &ImageSession::PictureShown, this, &ImageEditor::PictureReplaced);
  connect(&session_, &ImageSession::FrameChanged, this, &ImageEditor::PictureReplaced);
}

void ImageEditor::SetUndoLimit(int limit) { session_.Document().SetUndoLimit(limit); }

void ImageEditor::SetSelection(const Selection &selection) {
  selection_ = selection;
  Q_EMIT SelectionChanged();
}

bool ImageEditor::HasSelection() const {
  const ImageDocument &document = session_.Document();
  // The selection's recorded picture size must equal the document's, so one left from a picture of
  // another size counts as none; an empty selection also counts as none.
  return document.HasImage() && !selection_.IsEmpty() && selection_.ImageSize() == document.Image().size();
}

void ImageEditor::ClearSelection() {
  // SelectionChanged is emitted only when something was cleared, so clearing an empty selection is
  // silent.
  const bool had = !selection_.IsEmpty();
  selection_.Clear();
  if (had)
    Q_EMIT SelectionChanged();
}

void ImageEditor::InvertSelection() {
  if (!HasSelection())
    return;
  selection_.Invert();
  Q_EMIT SelectionChanged();
}

QImage ImageEditor::SelectedPart() const {
  if (!HasSelection())
    return {};
  const QRect area = selection_.BoundingRect();
  QImage part = session_.Document().Image().copy(area);
  const QImage &mask = selection_.Mask();
  // Checks whether the mask covers every pixel of the bounding box, stopping at the first row with
  // a gap; a full rectangle is returned as a plain copy in the picture's own format.
  bool everyPixel = true;
  for (int y = area.top(); y <= area.bottom() && everyPixel; ++y) {
    const uchar *row = mask.constScanLine(y);
    everyPixel =
        std::all_of(row + area.left(), row + area.right() + 1, [](uchar value) { return value != 0; });
  }
  if (everyPixel || part.isNull())
    return part;
  // Otherwise the copy becomes ARGB32 and every pixel outside the mask is set to 0, fully
  // transparent. The mask is read at the box's offset because the copy starts at the box's corner:
  // for a box at (10,20), copy row 0 column 0 reads mask row 20 column 10.
  part = part.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < part.height(); ++y) {
    const uchar *inside = mask.constScanLine(area.top() + y) + area.left();
    auto *pixels = reinterpret_cast<QRgb *>(part.scanLine(y));
    for (int x = 0; x < part.width(); ++x) {
      if (!inside[x])
        pixels[x] = 0;
    }
  }
  return part;
}

void ImageEditor::PictureReplaced() { ClearSelection(); }

bool ImageEditor::CanEdit() const {
  // slideShowRunning is an optional callback; when unset, no slide show counts as running.
  return session_.Document().HasImage() && !(session_.slideShowRunning && session_.slideShowRunning());
}

bool ImageEditor::RotateImage(double angle) {
  // The quarter turns are the exact operations; any other angle resamples.
  if (angle == -90)
    return RunImageOperation(QStringLiteral("rotate-cw"));
  if (angle == 90)
    return RunImageOperation(QStringLiteral("rotate-ccw"));
  if (angle == 180 || angle == -180)
    return RunImageOperation(QStringLiteral("rotate-180"));
  return RunImageOperation(QStringLiteral("rotate"), {{QStringLiteral("angle"), angle}});
}

bool ImageEditor::FlipImage(int direction) {
  // Any direction other than 0 flips vertically.
  return RunImageOperation(direction == 0 ? QStringLiteral("flip-h") : QStringLiteral("flip-v"));
}

bool ImageEditor::RunImageOperation(const QString &name, const ParameterValues &values,
                                    const QString &caption) {
  const ImageOperation *operation = FindImageOperation(name);
  if (!operation)
    return false;
  // The current selection is passed along, so every table operation acts within it.
  return Run(*operation, values, caption, selection_);
}

bool ImageEditor::ResizeCurrentImage(int width, int height, int filter) {
  // A zero or negative side returns false before the operation is looked up.
  if (width <= 0 || height <= 0)
    return false;
  return RunImageOperation(QStringLiteral("resize"), {{QStringLiteral("width"), width},
                                                      {QStringLiteral("height"), height},
                                                      {QStringLiteral("filter"), filter}});
}

bool ImageEditor::RecordDialogEdit(const QImage &after, const QString &caption) {
  if (!CanEdit())
    return false;
  QString message;
  if (!session_.Document().RecordEdit(after, caption, false, &message)) {
    // A refusal without a message stays silent; Failed is emitted only when there is a reason to
    // show.
    if (!message.isEmpty())
      Q_EMIT Failed(message);
    return false;
  }
  AfterImageEdit();
  return true;
}

bool ImageEditor::CropToSelection() {
  if (!HasSelection())
    return false;
  const bool cropped = RunImageOperation(QStringLiteral("crop"));
  // The selection is cleared whether or not the crop changed anything.
  ClearSelection();
  return cropped;
}

bool ImageEditor::Run(const ImageOperation &operation, const ParameterValues &values, const QString &caption,
                      const Selection &selection) {
  if (!CanEdit())
    return false;
  EditOutcome outcome;
  {
    // The busy cursor's scope ends before the outcome is handled, so Failed is emitted only after
    // the cursor is restored, and Busy(false) always follows Busy(true).
    BusyCursor busy;
    Q_EMIT Busy(true);
    outcome = session_.Document().ApplyOperation(operation, values, selection, caption);
    Q_EMIT Busy(false);
  }
  switch (outcome.status) {
  case EditStatus::Changed:
    AfterImageEdit();
    return true;
  case EditStatus::Failed:
    Q_EMIT Failed(outcome.message);
    return false;
  case EditStatus::Refused:
  case EditStatus::Unchanged:
    // Nothing to record: the previous entry keeps its caption and an
    // unchanged picture does not become modified.
    return false;
  }
  // Reached only for a status outside the listed cases.
  return false;
}

void ImageEditor::AfterImageEdit() {
  const ImageDocument &document = session_.Document();
  // A selection of another size no longer fits the picture.
  if (!selection_.IsEmpty() && selection_.ImageSize() != document.Image().size())
    ClearSelection();
  // The session updates its animation and emits its own Edited and Changed before this object's
  // Edited reaches the window.
  session_.NotifyEdited();
  Q_EMIT Edited();
}

bool ImageEditor::CanUndo() const { return session_.Document().History().CanUndo(); }

bool ImageEditor::CanRedo() const { return session_.Document().History().CanRedo(); }

// CanUndo is checked first, so an empty history neither shows the busy cursor nor emits Busy; Redo
// works the same way.
bool ImageEditor::Undo() { return CanUndo() && Step(&ImageDocument::Undo); }

bool ImageEditor::Redo() { return CanRedo() && Step(&ImageDocument::Redo); }

bool ImageEditor::Step(bool (ImageDocument::*step)(QString *)) {
  QString message;
  bool restored = false;
  {
    BusyCursor busy;
    Q_EMIT Busy(true);
    // Calls the given document member, Undo or Redo, which fills message when it fails.
    restored = (session_.Document().*step)(&message);
    Q_EMIT Busy(false);
  }
  if (!restored) {
    // The picture and the history are as they were.
    Q_EMIT Failed(message);
    return false;
  }
  AfterImageEdit();
  return true;
}

void ImageEditor::ClearUndoHistory() {
  session_.Document().ClearUndoHistory();
  // Edited is emitted without AfterImageEdit: the picture is unchanged, but captions and command
  // states must follow the emptied history.
  Q_EMIT Edited();
}

QString ImageEditor::UndoItemCaption() const { return session_.Document().History().UndoItemCaption(); }

QString ImageEditor::RedoItemCaption() const { return session_.Document().History().RedoItemCaption(); }
