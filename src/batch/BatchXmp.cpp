/*
 * Copies the XMP metadata of a source picture onto its resized copy with exiv2. Both files must be
 * JPEG, TIFF or PNG. Entries that describe the source's orientation and pixel dimensions are
 * dropped before writing. A source that cannot be read, or that has no XMP, gives an empty result,
 * and only a failed write returns a translated message. The XMP parser is initialised once with a
 * mutex, so several threads can call this at the same time.
 */
#include "batch/BatchXmp.h"

#include "imaging/ImageIO.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <memory>
#include <mutex>

namespace {

// The file has no QObject class, so texts are translated under the fixed context BatchXmp.
QString tr(const char *text) { return QCoreApplication::translate("BatchXmp", text); }

bool HoldsXmp(const QString &path) {
  switch (ImageIO::FileTypeOf(path)) {
  case ImageFileType::Jpeg:
  case ImageFileType::Tiff:
  case ImageFileType::Png:
    return true;
  default:
    return false;
  }
}

// Through a FileIo of our own: ImageFactory::open(path) would take names
// that look like web addresses for downloads.
std::unique_ptr<Exiv2::Image> OpenFile(const QString &path) {
  Exiv2::BasicIo::AutoPtr io(
      new Exiv2::FileIo(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString()));
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
  return std::unique_ptr<Exiv2::Image>(image.release());
}

// The toolkit registers namespaces as it meets them; exiv2 serialises that
// through this lock once it is given one.
void LockXmp(void *data, bool lock) {
  auto *mutex = static_cast<std::mutex *>(data);
  if (lock)
    mutex->lock();
  else
    mutex->unlock();
}

} // namespace

void InitializeXmpForThreads() {
  static std::mutex xmpMutex;
  static std::once_flag once;
  // std::call_once runs the initialisation exactly once, even when several workers reach it
  // together; the static mutex lives until the program ends.
  std::call_once(once, [] { Exiv2::XmpParser::initialize(LockXmp, &xmpMutex); });
}

QString CarryXmp(const QString &source, const QString &target) {
  if (!HoldsXmp(source) || !HoldsXmp(target))
    return {};
  InitializeXmpForThreads();
  Exiv2::XmpData xmp;
  try {
    const std::unique_ptr<Exiv2::Image> image = OpenFile(source);
    image->readMetadata();
    xmp = image->xmpData();
  } catch (const std::exception &) {
    return {};
  }
  if (xmp.empty())
    return {};
  // These entries describe the source's size and orientation and would not match the resized
  // picture, so they are not carried over.
  for (const char *key : {"Xmp.tiff.Orientation", "Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength",
                          "Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension"}) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    if (found != xmp.end())
      xmp.erase(found);
  }
  try {
    const std::unique_ptr<Exiv2::Image> image = OpenFile(target);
    image->readMetadata();
    image->setXmpData(xmp);
    image->writeMetadata();
  } catch (const std::exception &error) {
    return tr("The XMP data of the original could not be kept: %1").arg(QString::fromLocal8Bit(error.what()));
  }
  return {};
}
