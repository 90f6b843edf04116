#pragma once

#include "imaging/ImageIO.h"

#include <QImage>
#include <QString>

// The picture on screen: its file, its pages (a multi-page TIFF) or frames
// (an animated GIF), which one is shown, and whether it was changed.
//
// Only what is needed is held decoded: the shown page, and the frames of an
// animation as long as they fit the readers' memory ceiling; other pages are
// decoded again when shown.
class ImageDocument {
public:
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

  // Reads the first page of a file, then every further page once to learn
  // which can be read (those that cannot are left out). Touches nothing but
  // the file, so any thread may call it.
  static Contents Read(const QString &path, const ProgressCallback &progress = {});
  // Becomes what was read; returns the read's error (the document is then
  // empty).
  QString Adopt(Contents contents);
  QString Load(const QString &path, const ProgressCallback &progress = {}) {
    return Adopt(Read(path, progress));
  }
  void Clear();

  bool HasImage() const { return !image_.isNull(); }
  const QString &Path() const { return path_; }
  const QImage &Image() const { return image_; }
  const ImageParams &Params() const { return params_; }
  ImageFileType FileType() const { return params_.fileType; }

  // The pages that can be shown; 0 for a single-page picture (also for a
  // file of several pages of which only one can be read).
  int PageCount() const { return static_cast<int>(pages_.size()); }
  int CurrentPage() const { return currentPage_; }
  // Shows another page; false when it cannot be read now.
  bool ShowPage(int index);
  // An animated GIF: at least two frames and a ".gif" name.
  bool IsAnimation() const;
  // How long frame `index` stays, in milliseconds.
  int FrameInterval(int index) const;
  // The next frame (after the last, the first), for the animation timer.
  bool AdvanceFrame();
  bool AnimationAdvanced() const { return animationAdvanced_; }
  void ClearAnimationAdvanced() { animationAdvanced_ = false; }

  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  // Replaces the pixels after an edit.
  void SetImage(const QImage &image) { image_ = image; }

  // " (Animated)", " (Page 2 of 4)" or nothing, for captions.
  QString PageSuffix(bool animationRunning) const;

  // Bytes of decoded frames an animation may keep; beyond it, frames are
  // decoded again when shown.
  static constexpr qint64 kFrameMemoryCeiling = 256LL * 1024 * 1024;

private:
  static QImage Prepared(const ImagePage &page);
  static QList<PageRecord> ReadAllPages(const Contents &first, const ProgressCallback &progress);

  QString path_;
  QImage image_;
  ImageParams params_;
  QList<PageRecord> pages_;
  int currentPage_ = 0;
  bool animationAdvanced_ = false;
  bool modified_ = false;
};
