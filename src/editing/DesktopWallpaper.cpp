/*
 * Turns a picture into a desktop wallpaper file and hands it to the desktop. SetDesktopWallpaper
 * checks the request, makes the folder, picks an unused name from a sanitised base and a
 * millisecond stamp, shrinks the picture with WallpaperSizeFor, writes PNG through ImageIO and
 * applies it with Wallpaper::Apply. Each failure returns at once with the error set. An applied
 * file that is refused is deleted, and a success deletes every other PNG in the folder.
 */
#include "editing/DesktopWallpaper.h"

#include "imaging/ImageIO.h"
#include "imaging/Resampler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

// Free functions have no QObject::tr, so their texts are translated under the "DesktopWallpaper"
// context here.
QString tr(const char *text) { return QCoreApplication::translate("DesktopWallpaper", text); }

// A name that is safe in any folder: the picture's name without its
// extension, with separators and control characters replaced.
QString SafeBaseName(const QString &imageName) {
  // completeBaseName drops only the last extension: "a.b.jpg" gives "a.b", and ".hidden.png" gives
  // ".hidden", which the dot rule below turns into "wallpaper.hidden". The result is cut to 120
  // characters.
  QString base = QFileInfo(imageName).completeBaseName();
  for (QChar &c : base)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
      c = QLatin1Char('_');
  if (base.isEmpty() || base.startsWith(QLatin1Char('.')))
    base.prepend(QStringLiteral("wallpaper"));
  return base.left(120);
}

} // namespace

QSize WallpaperSizeFor(QSize picture, QSize desktop) {
  if (picture.isEmpty() || desktop.isEmpty())
    return picture;
  // Each side's factor is 1 unless that side is too large, and the smaller factor wins so both
  // sides fit. For example, 4000x3000 on 1920x1080 gives 0.36 and 0.48, so 0.36, and 1440x1080.
  const double scaleHeight =
      picture.height() > desktop.height() ? double(desktop.height()) / picture.height() : 1.0;
  const double scaleWidth =
      picture.width() > desktop.width() ? double(desktop.width()) / picture.width() : 1.0;
  const double scale = std::min(scaleHeight, scaleWidth);
  if (scale >= 1)
    return picture;
  // nearbyint rounds halves to even under the default rounding mode. The max keeps a very thin
  // picture at least one pixel across.
  return {std::max(1, int(std::nearbyint(picture.width() * scale))),
          std::max(1, int(std::nearbyint(picture.height() * scale)))};
}

QString WallpaperFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/wallpaper");
}

WallpaperResult SetDesktopWallpaper(const WallpaperRequest &request) {
  WallpaperResult result;
  if (request.image.isNull()) {
    result.error = tr("There is no picture to set as the wallpaper.");
    return result;
  }
  if (request.desktop == Wallpaper::Desktop::Unsupported) {
    // Refused before anything is written.
    result.error = Wallpaper::Apply(QString(), request.style, request.desktop);
    return result;
  }
  const QString folder = request.folder.isEmpty() ? WallpaperFolder() : request.folder;
  if (!QDir().mkpath(folder)) {
    result.error = tr("The folder \u201c%1\u201d could not be made.").arg(folder);
    return result;
  }
  const QString base = SafeBaseName(request.imageName);
  QString path;
  // Starts at the current millisecond count and adds one while a file of that name exists. For
  // example, if base-N.png exists, base-(N+1).png is tried next.
  for (qint64 stamp = QDateTime::currentMSecsSinceEpoch(); path.isEmpty() || QFileInfo::exists(path); ++stamp)
    path = QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(base).arg(stamp));

  const QSize size = WallpaperSizeFor(request.image.size(), request.desktopSize);
  ImagePage page;
  // A picture that already fits is used as it is, with no resampling.
  page.image = size == request.image.size() ? request.image
                                            : Resample(request.image, size, ResampleFilter::FastLinear);
  if (page.image.isNull()) {
    result.error = tr("The picture could not be scaled to the desktop.");
    return result;
  }
  const WriteResult written = ImageIO::Write(path, {page});
  if (!written.Ok()) {
    result.error = written.error;
    return result;
  }
  result.error = Wallpaper::Apply(path, request.style, request.desktop);
  if (!result.Ok()) {
    // The file written above is removed, so a refused wallpaper leaves no file behind.
    QFile::remove(path);
    return result;
  }
  result.path = path;
  // Earlier wallpapers of ours are no longer shown anywhere we set them.
  const QStringList older = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
  for (const QString &name : older)
    if (name != QFileInfo(path).fileName())
      QFile::remove(QDir(folder).filePath(name));
  return result;
}
