#include "imaging/ImageDocument.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"

#include <QCoreApplication>

QImage ImageDocument::Prepared(const ImagePage &page) {
  // A GIF without a transparent colour has no alpha, whatever the decoder
  // made of it.
  if (page.params.fileType == ImageFileType::Gif && !page.params.transparentColor &&
      page.image.hasAlphaChannel())
    return page.image.convertToFormat(QImage::Format_RGB32);
  return page.image;
}

ImageDocument::Contents ImageDocument::Read(const QString &path, const ProgressCallback &progress) {
  Contents contents;
  contents.path = path;
  ReadRequest request;
  request.progress = progress;
  const ReadResult result = ImageIO::Read(path, request);
  if (!result.ok()) {
    contents.error = result.error.isEmpty()
                         ? QCoreApplication::translate("ImageDocument", "The file holds no picture.")
                         : result.error;
    return contents;
  }
  contents.image = Prepared(result.pages.first());
  contents.params = result.pages.first().params;
  contents.pages = ReadAllPages(contents, progress);
  return contents;
}

void ImageDocument::BeginLoading(const QString &path) {
  loadingPath_ = path;
  state_ = State::Loading;
}

void ImageDocument::CancelLoading() {
  loadingPath_.clear();
  if (state_ == State::Loading)
    state_ = HasImage() ? State::Loaded : State::Empty;
}

QString ImageDocument::Adopt(Contents contents) {
  Clear();
  if (!contents.error.isEmpty())
    return contents.error;
  path_ = std::move(contents.path);
  image_ = std::move(contents.image);
  params_ = contents.params;
  pages_ = std::move(contents.pages);
  state_ = image_.isNull() ? State::Empty : State::Loaded;
  return {};
}

void ImageDocument::AdoptNewImage(const QImage &image, const QString &name) {
  Clear();
  if (image.isNull())
    return;
  path_ = name;
  image_ = image;
  params_.originalSize = image.size();
  state_ = State::Loaded;
  isNewImage_ = true;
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
  if (IsAnimation())
    return Kind::Animation;
  return PageCount() >= 2 ? Kind::MultiPage : Kind::SinglePage;
}

void ImageDocument::RecordEdit(const QImage &image, bool orientationOnly, int undoLimit) {
  const int limit = qMax(1, undoLimit);
  image_ = image;
  ++editCount_;
  undoDepth_ = qMin(undoDepth_ + 1, limit);
  if (editCount_ > limit)
    undoOverflow_ = true;
  orientationOnly_ = orientationOnly_ && orientationOnly;
  saveDeclined_ = false;
}

void ImageDocument::RecordUndo(const QImage &image) {
  if (undoDepth_ <= 0)
    return;
  image_ = image;
  --undoDepth_;
  --editCount_;
}

void ImageDocument::RecordRedo(const QImage &image) {
  image_ = image;
  ++undoDepth_;
  ++editCount_;
}

void ImageDocument::ResetEditState() {
  saveDeclined_ = false;
  orientationOnly_ = true;
  editCount_ = 0;
  undoDepth_ = 0;
  undoOverflow_ = false;
  isNewImage_ = false;
}

QList<ImageDocument::PageRecord> ImageDocument::ReadAllPages(const Contents &first,
                                                             const ProgressCallback &progress) {
  QList<PageRecord> pages;
  const ImageFileType type = first.params.fileType;
  if ((type != ImageFileType::Gif && type != ImageFileType::Tiff) || first.params.pageCount < 2)
    return pages;
  const int count = first.params.pageCount;
  if (type == ImageFileType::Gif) {
    // Frames are composed one on the other, so they are read in one go; an
    // animation too large to hold is read frame by frame when shown.
    ReadRequest request;
    request.pages = ReadRequest::AllPages;
    const ReadResult all = ImageIO::Read(first.path, request);
    if (all.ok()) {
      qint64 held = 0;
      for (const ImagePage &page : all.pages) {
        PageRecord record{page.params.pageIndex, page.params, {}};
        const qint64 bytes = page.image.sizeInBytes();
        if (held + bytes <= kFrameMemoryCeiling) {
          record.image = Prepared(page);
          held += bytes;
        }
        pages.append(std::move(record));
      }
    } else {
      for (int index = 0; index < count; ++index) {
        ImageParams params = first.params;
        params.pageIndex = index;
        pages.append(PageRecord{index, params, {}});
      }
    }
  } else {
    // Every page is read once to know it can be; only the first is kept.
    for (int index = 0; index < count; ++index) {
      if (progress)
        progress(index * 100 / count);
      if (index == 0) {
        pages.append(PageRecord{0, first.params, first.image});
        continue;
      }
      ReadRequest request;
      request.pages = ReadRequest::OnePage;
      request.pageIndex = index;
      const ReadResult page = ImageIO::Read(first.path, request);
      if (page.ok())
        pages.append(PageRecord{index, page.pages.first().params, {}});
    }
  }
  if (pages.size() < 2)
    pages.clear();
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
    if (!result.ok())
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
  return PageCount() >= 2 && ImageExtensionOf(path_) == QLatin1String(".gif");
}

int ImageDocument::FrameInterval(int index) const {
  return FrameDelayToInterval(index >= 0 && index < PageCount() ? pages_.at(index).params.frameDelay : 0);
}

bool ImageDocument::AdvanceFrame() {
  if (PageCount() < 2)
    return false;
  const int next = currentPage_ + 1 >= PageCount() ? 0 : currentPage_ + 1;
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
  return QCoreApplication::translate("ImageDocument", " (Page %1 of %2)")
      .arg(currentPage_ + 1)
      .arg(PageCount());
}
