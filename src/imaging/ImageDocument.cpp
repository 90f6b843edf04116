/*
 * Reads a picture file into Contents off the GUI thread, then lets the GUI thread take it over,
 * and keeps the picture's pages and edit state from then on. Read visits every page once and keeps
 * only some of them decoded. BeginLoading and CancelLoading move the state around a read, and
 * Adopt installs what was read. Edits go through ApplyOperation or RecordEdit into history_.
 * turns_ and undoneTurns_ record whole-picture turns and move with Undo and Redo, so that
 * SaveEdits can say whether the file may be turned losslessly. ShowPage and AdvanceFrame switch
 * pages, decoding again any page that was not kept, and each switch starts a fresh edit state.
 */
#include "imaging/ImageDocument.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"

#include <QCoreApplication>
#include <QFileInfo>

// Only a GIF page with no transparent colour that still has alpha is converted to RGB32; every
// other page is returned unchanged.
QImage ImageDocument::Prepared(const ImagePage &page) {
  // A GIF without a transparent colour has no alpha, whatever the decoder
  // made of it.
  if (page.params.fileType == ImageFileType::Gif && !page.params.transparentColor &&
      page.image.hasAlphaChannel())
    return page.image.convertToFormat(QImage::Format_RGB32);
  return page.image;
}

ImageDocument::Contents ImageDocument::Read(const QString &path, const ProgressCallback &progress,
                                            std::stop_token stop) {
  Contents contents;
  contents.path = path;
  // Every page once, in one pass over one copy of the file: the first is
  // kept, and an animation's frames as long as they fit the ceiling; of the
  // other pages only what they are is kept, and they are decoded again when
  // shown. Pages that cannot be read are left out.
  ReadRequest request;
  request.pages = ReadRequest::AllPages;
  request.progress = progress;
  request.stop = stop;
  qint64 held = 0;
  // The visitor always returns true, so every page is visited. held counts the bytes of each kept
  // frame, including the first. With 4,000,000-byte frames, 67 of them fill 268,000,000 of the
  // 268,435,456-byte ceiling, so the 68th is recorded without an image. The test runs for each
  // page, so a later, smaller frame may still be kept.
  const VisitResult visited = ImageIO::VisitPages(path, request, [&](ImagePage &page) {
    PageRecord record{page.params.pageIndex, page.params, {}};
    const bool first = contents.image.isNull();
    const qint64 bytes = page.image.sizeInBytes();
    if (first || (page.params.fileType == ImageFileType::Gif && held + bytes <= kFrameMemoryCeiling)) {
      record.image = Prepared(page);
      held += bytes;
    }
    if (first) {
      contents.image = record.image;
      contents.params = page.params;
    }
    contents.pages.append(std::move(record));
    return true;
  });
  // On cancel, no picture or pages survive, and only visited.error reaches the caller.
  if (visited.cancelled) {
    contents.error = visited.error;
    contents.image = QImage();
    contents.pages.clear();
    return contents;
  }
  if (contents.image.isNull()) {
    // A file of too many pages to walk still shows its first one.
    ReadRequest firstPage;
    firstPage.progress = progress;
    firstPage.stop = stop;
    const ReadResult result = ImageIO::Read(path, firstPage);
    if (!result.Ok()) {
      contents.error = result.error.isEmpty()
                           ? QCoreApplication::translate("ImageDocument", "The file holds no picture.")
                           : result.error;
      return contents;
    }
    contents.image = Prepared(result.pages.first());
    contents.params = result.pages.first().params;
    // The fallback gives a single-page document, whose PageCount is 0.
    contents.pages.clear();
    return contents;
  }
  const ImageFileType type = contents.params.fileType;
  // Page records survive only for a GIF or TIFF with at least two readable pages; any other file
  // shows as a single page.
  if ((type != ImageFileType::Gif && type != ImageFileType::Tiff) || contents.pages.size() < 2)
    contents.pages.clear();
  return contents;
}

void ImageDocument::BeginLoading(const QString &path) {
  loadingPath_ = path;
  state_ = State::Loading;
}

// The state falls back to Loaded when a picture is still held, and to Empty otherwise.
void ImageDocument::CancelLoading() {
  loadingPath_.clear();
  if (state_ == State::Loading)
    state_ = HasImage() ? State::Loaded : State::Empty;
}

// Clear runs before the error check, so a failed read leaves the document empty rather than
// showing the previous picture.
QString ImageDocument::Adopt(Contents contents) {
  Clear();
  if (!contents.error.isEmpty())
    return contents.error;
  path_ = std::move(contents.path);
  image_ = std::move(contents.image);
  params_ = contents.params;
  pages_ = std::move(contents.pages);
  state_ = image_.isNull() ? State::Empty : State::Loaded;
  // The file's size and modification time are kept for SaveEdits.
  const QFileInfo file(path_);
  loadedSize_ = file.size();
  loadedModified_ = file.lastModified();
  return {};
}

void ImageDocument::AdoptNewImage(const QImage &image, const QString &name) {
  // Clear must come first, because its ResetEditState would otherwise wipe isNewImage_ and
  // orientationOnly_ set below. A null image leaves the document empty.
  Clear();
  if (image.isNull())
    return;
  path_ = name;
  image_ = image;
  params_.originalSize = image.size();
  state_ = State::Loaded;
  isNewImage_ = true;
  // A new picture has no file to turn losslessly.
  orientationOnly_ = false;
}

void ImageDocument::Clear() {
  state_ = State::Empty;
  loadingPath_.clear();
  path_.clear();
  image_ = QImage();
  params_ = ImageParams();
  pages_.clear();
  currentPage_ = 0;
  animationAdvanced_ = false;
  ResetEditState();
}

ImageDocument::Kind ImageDocument::PictureKind() const {
  if (!HasImage())
    return Kind::None;
  // Animation is tested before MultiPage because an animation also has two or more pages.
  if (IsAnimation())
    return Kind::Animation;
  return PageCount() >= 2 ? Kind::MultiPage : Kind::SinglePage;
}

EditOutcome ImageDocument::ApplyOperation(const ImageOperation &operation, const ParameterValues &values,
                                          const Selection &selection, const QString &caption) {
  if (!HasImage())
    return {EditStatus::Refused, QCoreApplication::translate("ImageDocument", "There is no picture."), {}};
  EditOutcome outcome = ApplyEdit(operation, image_, values, selection, history_, caption);
  if (outcome.status != EditStatus::Changed)
    return outcome;
  // Only a turn of the whole picture can be made on the file itself.
  const std::optional<Reorientation> turn = ReorientationOf(operation.name);
  // A turn is recorded only when the edit changed the picture, the operation keeps orientation,
  // its name maps to a turn, and there is no selection. A new turn voids any turns waiting to be
  // redone.
  const bool wholeTurn = operation.keepsOrientation && turn && selection.IsEmpty();
  if (wholeTurn) {
    turns_.append(*turn);
    undoneTurns_.clear();
  }
  AfterEdit(wholeTurn);
  return outcome;
}

bool ImageDocument::RecordEdit(const QImage &after, const QString &caption, bool orientationOnly,
                               QString *message) {
  if (!HasImage() || after.isNull())
    return false;
  const EditHistory::PushResult pushed = history_.Push(image_, after, caption);
  if (pushed.status == EditHistory::PushStatus::Failed) {
    if (message)
      *message = pushed.message;
    return false;
  }
  if (pushed.status == EditHistory::PushStatus::NothingChanged)
    return false;
  image_ = after;
  AfterEdit(orientationOnly);
  return true;
}

void ImageDocument::AfterEdit(bool orientationOnly) {
  // orientationOnly_ can only go from true to false here, and only ResetEditState sets it back.
  // Any recorded edit brings back the save prompt.
  orientationOnly_ = orientationOnly_ && orientationOnly;
  saveDeclined_ = false;
}

bool ImageDocument::Undo(QString *message) {
  if (!history_.CanUndo())
    return false;
  // The document gives up its reference so that a changed rectangle is
  // restored in place when nothing else holds the picture.
  EditHistory::Restored restored = history_.Undo(std::move(image_));
  image_ = std::move(restored.image);
  if (!restored.IsOk() && message)
    *message = restored.message;
  // A successful undo moves the newest turn to undoneTurns_, and Redo moves it back.
  if (restored.IsOk() && !turns_.isEmpty())
    undoneTurns_.append(turns_.takeLast());
  return restored.IsOk();
}

bool ImageDocument::Redo(QString *message) {
  if (!history_.CanRedo())
    return false;
  EditHistory::Restored restored = history_.Redo(std::move(image_));
  image_ = std::move(restored.image);
  if (!restored.IsOk() && message)
    *message = restored.message;
  if (restored.IsOk() && !undoneTurns_.isEmpty())
    turns_.append(undoneTurns_.takeLast());
  return restored.IsOk();
}

void ImageDocument::ResetEditState() {
  saveDeclined_ = false;
  // True means nothing has been done yet, so the first edit decides it.
  orientationOnly_ = true;
  turns_.clear();
  undoneTurns_.clear();
  history_.Reset();
  isNewImage_ = false;
}

std::optional<Reorientation> ImageDocument::ReorientationOf(const QString &operation) {
  if (operation == QLatin1String("rotate-cw"))
    return Reorientation::RotateRight;
  if (operation == QLatin1String("rotate-ccw"))
    return Reorientation::RotateLeft;
  if (operation == QLatin1String("rotate-180"))
    return Reorientation::Rotate180;
  if (operation == QLatin1String("flip-h"))
    return Reorientation::FlipHorizontal;
  if (operation == QLatin1String("flip-v"))
    return Reorientation::FlipVertical;
  // Every other operation name, including an unknown one, is not a turn.
  return std::nullopt;
}

SaveEditState ImageDocument::SaveEdits() const {
  SaveEditState edits;
  // A new picture has no file, so it gets the default state.
  if (isNewImage_)
    return edits;
  edits.loadedFrom = path_;
  edits.loadedSize = loadedSize_;
  edits.loadedModified = loadedModified_;
  // Turns are trusted only when each undoable edit is a recorded turn. For example, three turns
  // with an overflowed history might leave UndoCount 2 against 3 turns, which gives false.
  edits.orientationOnly =
      orientationOnly_ && history_.UndoCount() == int(turns_.size()) && !history_.UndoOverflow();
  edits.turns = turns_;
  return edits;
}

QList<ImagePage> ImageDocument::PagesForSaving(QString *error) const {
  QList<ImagePage> pages;
  // Only pages of a multi-page document are collected.
  if (PageCount() < 2)
    return pages;
  for (int index = 0; index < PageCount(); ++index) {
    const PageRecord &record = pages_.at(index);
    if (index == currentPage_) {
      // The shown page uses the edited image_ and params_, not its record.
      pages.append({image_, params_});
      continue;
    }
    if (!record.image.isNull()) {
      pages.append({record.image, record.params});
      continue;
    }
    ReadRequest request;
    request.pages = ReadRequest::OnePage;
    request.pageIndex = record.fileIndex;
    ReadResult read = ImageIO::Read(path_, request);
    // Failing to read any one page empties the whole list.
    if (!read.Ok()) {
      if (error)
        *error = read.error;
      return {};
    }
    // A page read again is saved as the reader gave it, without Prepared, and with the params from
    // its record.
    pages.append({read.pages.first().image, record.params});
  }
  return pages;
}

bool ImageDocument::ShowPage(int index) {
  if (index < 0 || index >= PageCount())
    return false;
  PageRecord &record = pages_[index];
  QImage image = record.image;
  ImageParams params = record.params;
  if (image.isNull()) {
    ReadRequest request;
    request.pages = ReadRequest::OnePage;
    request.pageIndex = record.fileIndex;
    const ReadResult result = ImageIO::Read(path_, request);
    // On failure the shown page and the edit state stay as they were.
    if (!result.Ok())
      return false;
    image = Prepared(result.pages.first());
    params = result.pages.first().params;
  }
  image_ = image;
  params_ = params;
  currentPage_ = index;
  // Each page is a picture of its own: what was done to the one before is
  // not this one's.
  ResetEditState();
  return true;
}

bool ImageDocument::IsAnimation() const {
  // The test uses the file name's extension, not params_.fileType.
  return PageCount() >= 2 && ImageExtensionOf(path_) == QLatin1String(".gif");
}

int ImageDocument::FrameInterval(int index) const {
  // An index out of range is passed on as a delay of 0.
  return FrameDelayToInterval(index >= 0 && index < PageCount() ? pages_.at(index).params.frameDelay : 0);
}

bool ImageDocument::AdvanceFrame() {
  if (PageCount() < 2)
    return false;
  // This wraps around: with 3 pages, page 2 is followed by page 0.
  const int next = currentPage_ + 1 >= PageCount() ? 0 : currentPage_ + 1;
  // When the frame cannot be read, animationAdvanced_ keeps its value.
  if (!ShowPage(next))
    return false;
  animationAdvanced_ = true;
  return true;
}

QString ImageDocument::PageSuffix(bool animationRunning) const {
  if (!HasImage() || PageCount() < 2)
    return {};
  if (animationAdvanced_ || animationRunning)
    return QCoreApplication::translate("ImageDocument", " (Animated)");
  // The page number is shown counting from 1: currentPage_ 1 of 4 gives " (Page 2 of 4)".
  return QCoreApplication::translate("ImageDocument", " (Page %1 of %2)")
      .arg(currentPage_ + 1)
      .arg(PageCount());
}
