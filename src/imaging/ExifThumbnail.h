#pragma once

// The small preview a camera embeds in a JPEG's EXIF data. Other programs
// show it in place of the picture, so one whose shape disagrees with the
// picture (letterboxed, or left over from before a crop) shows the wrong
// thing; these functions find such thumbnails and make them afresh.
//
// A thumbnail is stored the way the picture is stored: the EXIF orientation
// applies to both. Its size is therefore compared with the picture's stored
// size, not with the turned size ImageIO reports.

#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>

#include <optional>

// The pixel size of the EXIF thumbnail of a JPEG file, from the file's
// header and the thumbnail's own header (no picture is decoded). Nothing
// when the file has none, is not a JPEG or cannot be read.
std::optional<QSize> ExifThumbnailSize(const QString &path);

// Whether the thumbnail's shape (width / height) differs from the picture's
// by more than 0.005, where a thumbnail counts as matching when moving one of
// its sides by one pixel makes it match: its sides are rounded to whole
// pixels. Empty sizes never mismatch.
bool ExifThumbnailRatioMismatch(QSize picture, QSize thumbnail);

// Makes the JPEG file's EXIF thumbnail afresh from its picture, with the
// picture's shape, leaving every byte of the picture's compressed data as it
// was. The file is replaced through a temporary file in its folder, keeping
// its permission bits. Read-only files, files that are not JPEGs, incomplete
// files and files that vanished are refused and left untouched. pictureSize
// is the size the caller read; the file's own header wins where they differ.
// Returns an error message, empty on success.
QString RewriteExifThumbnail(const QString &path, QSize pictureSize);

// Lets a folder view rewrite each mismatching thumbnail at most once while
// the checker lives, also when the rewrite failed, so that a file that keeps
// failing is not rewritten again on every pass. Paths are compared exactly.
// For one thread.
class ExifThumbnailChecker {
public:
  // True for a JPEG whose EXIF thumbnail's shape does not match its
  // picture, when no rewrite of it was tried before. pictureSize is the size
  // the caller read (as ImageIO::Probe gives it).
  bool ShouldRewrite(const QString &path, QSize pictureSize) const;
  // Rewrites the thumbnail once; a path tried before is left alone and
  // gives an empty answer. Returns RewriteExifThumbnail's answer.
  QString Rewrite(const QString &path, QSize pictureSize);

private:
  QSet<QString> tried_;
};

// Shared with the metadata writer, so that every thumbnail the program
// writes follows one rule and exiv2 is set up in one place.
namespace ExifThumbnailRules {

// The customary 160 pixels on the longer side, never larger than the
// picture and never less than one pixel a side.
QSize SizeFor(QSize picture);

// The picture (usually already decoded at reduced size) scaled to size and
// encoded as the thumbnail's JPEG; empty when that fails.
QByteArray Encode(const QImage &picture, QSize size);

// exiv2 reports every oddity of a file on stderr by default; this sets its
// process-wide log level once, before any use of it.
void MuteExiv2();

} // namespace ExifThumbnailRules
