#pragma once

// The thumbnail cache that desktop programs share (freedesktop.org's
// Thumbnail Managing Standard), so that a folder opened once in a file
// manager opens at once here, and the other way round.
//
// $XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large} hold PNGs whose
// longest side is at most 128, 256, 512 and 1024 pixels. A file's entry is
// named after the MD5 of its file:// address; text chunks in the PNG name
// the file (Thumb::URI) and the modification time it was made from
// (Thumb::MTime, whole seconds). An entry counts only while both still match
// the file, so an edited or replaced file never shows an old picture.
//
// The program works without the cache: whatever cannot be read or written
// (no space, a read-only home, a hostile entry) is silently a miss. Nothing
// is ever cached for a file inside the cache itself. Failed thumbnails are
// not recorded in the standard's "fail" folder: a file that fails may be one
// still being written (a download in progress) and must be tried again.
//
// All functions are safe to call from several threads at once; entries are
// written to a temporary file beside them and renamed into place.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

enum class ThumbnailSizeClass { Normal, Large, XLarge, XXLarge };

// The size a picture is shown at in a box: scaled down with its shape kept
// (sides rounded, at least one pixel), never enlarged. Empty for an empty
// picture or box.
QSize ThumbnailSizeFor(QSize picture, QSize box);

class ThumbnailCache {
public:
  struct Entry {
    QImage image;
    // The picture's own size as the entry states it (Thumb::Image::Width
    // and Height); invalid when the entry does not say.
    QSize originalSize;
  };

  // What is known about the file the thumbnail shows.
  struct FileStamp {
    qint64 modifiedMs = -1; // modification time, ms since the epoch
    qint64 size = -1;       // bytes; -1 when unknown (then not checked)
  };

  // The shared cache under $XDG_CACHE_HOME/thumbnails, as the environment
  // says when the cache is made.
  ThumbnailCache();
  // A cache in another folder (the one holding normal/, large/ ...).
  explicit ThumbnailCache(const QString &root);

  QString Root() const { return root_; }
  static QString DefaultRoot();

  static int SideOf(ThumbnailSizeClass sizeClass); // 128, 256, 512, 1024
  static QString FolderNameOf(ThumbnailSizeClass sizeClass);
  // The smallest class whose thumbnails cover a box of this size; nothing
  // for a box beyond 1024 pixels.
  static std::optional<ThumbnailSizeClass> ClassFor(QSize box);

  // The file's canonical address: file:// and the absolute, cleaned path
  // (symbolic links are not followed, as the other programs do it) with
  // every byte escaped that GLib's g_filename_to_uri escapes, so that all
  // programs arrive at the same name.
  static QByteArray UriFor(const QString &path);
  // Where the entry for path lives in the shared cache.
  static QString ThumbnailPathFor(const QString &path, ThumbnailSizeClass sizeClass);
  QString EntryPathFor(const QString &path, ThumbnailSizeClass sizeClass) const;

  // Whether path lies in this cache's folder.
  bool IsInsideCache(const QString &path) const;

  // A valid entry for the file that covers a box of size wanted: from the
  // smallest class that covers it, else a larger one, else a smaller one
  // that holds the whole picture (a picture smaller than the box).
  std::optional<Entry> Lookup(const QString &path, const FileStamp &stamp, QSize wanted) const;
  // Makes the file's entry in sizeClass from thumbnail, which is scaled down
  // to fit the class when larger. Returns whether the entry was written.
  bool Store(const QString &path, const FileStamp &stamp, ThumbnailSizeClass sizeClass,
             const QImage &thumbnail, QSize originalSize = {}) const;

private:
  std::optional<Entry> ReadEntry(const QString &entryPath, const QByteArray &uri, const FileStamp &stamp,
                                 int maxSide) const;

  QString root_;
};
