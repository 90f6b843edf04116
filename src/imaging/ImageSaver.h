#pragma once

// Writing the picture on screen to a file, without a window: the choice of
// writer by extension, the metafile rule, multi-page TIFF and animated GIF
// with every page, the JPEG quality rule, lossless JPEG turns, the carrying
// of metadata and the error texts shown to the user. The main window keeps
// the pages, the edit state and the settings and passes them in.

#include "imaging/ImageIO.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

// What the document knows of how its picture came to be.
struct SaveEditState {
  // The file the picture was loaded from; empty for a new picture.
  QString loadedFrom;
  // The file's size and time when it was loaded: a file changed on disk
  // since is never turned losslessly in place of what is on screen.
  qint64 loadedSize = -1;
  QDateTime loadedModified;
  // Every edit since loading was a quarter turn or a flip
  // (OrientationOnly), and these are they, in order.
  bool orientationOnly = false;
  QList<Reorientation> turns;
};

struct SaveImageRequest {
  QString path;
  // The shown page as the view holds it, and what the file said about it.
  QImage current;
  ImageParams currentParams;
  // Every page of a multi-page TIFF or GIF with its own stored parameters
  // (the caller has put the edited page in); empty for one-page pictures.
  QList<ImagePage> pages;
  bool currentPageOnly = false;
  // DefaultJpegQuality, unless the user chose another quality for this
  // picture in the format options (JpegQualityChanged).
  int defaultJpegQuality = 80;
  std::optional<int> changedJpegQuality;
  SaveOptions options;
  SaveEditState edits;
  // Percent done while multi-page files are written.
  ProgressCallback progress;
};

struct SaveImageResult {
  QString error; // empty on success
  // The writer could not encode the picture (the file system is not to
  // blame): the caller shows its own text for that (see SaveErrorText).
  bool conversionError = false;
  // The JPEG was turned without re-encoding.
  bool lossless = false;
  bool Ok() const { return error.isEmpty(); }
};

class ImageSaver {
  Q_DECLARE_TR_FUNCTIONS(ImageSaver)

public:
  enum class Action { Save, SaveAs };

  // Writes the picture to request.path with the writer its extension names.
  // Metafiles (.emf, .wmf) get the shown page drawn into a metafile of its
  // size; a TIFF or GIF name with pages (and currentPageOnly off) gets every
  // page; anything else gets the shown page. A JPEG whose every edit was a
  // turn or flip is turned without re-encoding when its size allows.
  // Read-only types (.ico, .cur, .psd, ...) are never written. Every file is
  // written through a temporary file and a rename: a failure leaves an
  // existing file as it was.
  static SaveImageResult SaveImageFile(const SaveImageRequest &request);

  // Every page into one TIFF file (pages' own compression as loaded unless
  // options say otherwise) or as the frames of one GIF that loops for ever
  // (frames keep their own delays); progress after each page.
  static SaveImageResult WriteMultiPageTiff(const QString &path, const QList<ImagePage> &pages,
                                            const WriteRequest &request);
  static SaveImageResult WriteAnimatedGif(const QString &path, const QList<ImagePage> &pages,
                                          const WriteRequest &request);

  // The message box text for a failed save: for a conversion error the fixed
  // text of the action ("Error saving modified file!" for Save, "Error
  // converting to selected file format!" for Save As), else the error itself.
  static QString SaveErrorText(const SaveImageResult &result, Action action);
  static QString ConversionErrorText();

  // Whether SaveImageFile writes every page for this name (multi-page TIFF
  // or GIF), given pages and the current-page-only flag.
  static bool WritesAllPages(const QString &path, const QList<ImagePage> &pages, bool currentPageOnly);
};
