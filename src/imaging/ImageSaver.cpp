#include "imaging/ImageSaver.h"

#include "common/FileTypes.h"

#include <QFileInfo>

namespace {

bool IsTiffName(const QString &extension) {
  return extension == QLatin1String(".tif") || extension == QLatin1String(".tiff") ||
         extension == QLatin1String(".fax") || extension == QLatin1String(".g3f") ||
         extension == QLatin1String(".g3n");
}

SaveImageResult FromWrite(const WriteResult &written) {
  SaveImageResult result;
  result.error = written.error;
  result.conversionError = written.encodingFailed;
  return result;
}

// The file the picture came from, unchanged since it was loaded.
bool SourceUnchanged(const SaveEditState &edits) {
  if (edits.loadedFrom.isEmpty())
    return false;
  const QFileInfo file(edits.loadedFrom);
  return file.isFile() && file.size() == edits.loadedSize && file.lastModified() == edits.loadedModified;
}

} // namespace

QString ImageSaver::ConversionErrorText() { return tr("Error converting to selected file format!"); }

QString ImageSaver::SaveErrorText(const SaveImageResult &result, Action action) {
  if (!result.conversionError)
    return result.error;
  return action == Action::Save ? tr("Error saving modified file!") : ConversionErrorText();
}

bool ImageSaver::WritesAllPages(const QString &path, const QList<ImagePage> &pages, bool currentPageOnly) {
  if (currentPageOnly || pages.isEmpty())
    return false;
  const QString extension = ImageExtensionOf(path);
  return IsTiffName(extension) || extension == QLatin1String(".gif");
}

SaveImageResult ImageSaver::WriteMultiPageTiff(const QString &path, const QList<ImagePage> &pages,
                                               const WriteRequest &request) {
  return FromWrite(ImageIO::Write(path, pages, request));
}

SaveImageResult ImageSaver::WriteAnimatedGif(const QString &path, const QList<ImagePage> &pages,
                                             const WriteRequest &request) {
  return FromWrite(ImageIO::Write(path, pages, request));
}

SaveImageResult ImageSaver::SaveImageFile(const SaveImageRequest &request) {
  const QString &path = request.path;
  SaveImageResult result;
  if (!IsSaveFormat(path)) {
    result.error = tr("%1 is not a supported save format!").arg(path);
    return result;
  }
  const QString extension = ImageExtensionOf(path);

  WriteRequest write;
  write.jpegQuality = request.changedJpegQuality.value_or(request.defaultJpegQuality);
  write.options = request.options;
  write.progress = request.progress;
  write.metadataSource = request.edits.loadedFrom;
  // The readers turn a picture upright by its EXIF orientation, so the
  // pixels written are always upright: a copied orientation tag would turn
  // them once more.
  write.pixelsReoriented = true;

  if (extension == QLatin1String(".emf") || extension == QLatin1String(".wmf")) {
    // The shown page drawn into a metafile of its size; pages are ignored.
    return FromWrite(ImageIO::Write(path, {ImagePage{request.current, request.currentParams}}, write));
  }
  if (WritesAllPages(path, request.pages, request.currentPageOnly)) {
    SaveImageResult pages = IsTiffName(extension) ? WriteMultiPageTiff(path, request.pages, write)
                                                  : WriteAnimatedGif(path, request.pages, write);
    return pages;
  }

  const SaveEditState &edits = request.edits;
  if (ImageIO::FileTypeOf(path) == ImageFileType::Jpeg && edits.orientationOnly && !edits.turns.isEmpty() &&
      ImageIO::FileTypeOf(edits.loadedFrom) == ImageFileType::Jpeg && SourceUnchanged(edits)) {
    const LosslessResult turned =
        ImageIO::TransformJpegLosslessly(edits.loadedFrom, path, edits.turns, write);
    if (turned.outcome == LosslessResult::Done) {
      result.lossless = true;
      return result;
    }
    // Not possible without losing edge pixels, or the source could not be
    // turned: the picture on screen is encoded afresh, as any other save.
  }
  return FromWrite(ImageIO::Write(path, {ImagePage{request.current, request.currentParams}}, write));
}
