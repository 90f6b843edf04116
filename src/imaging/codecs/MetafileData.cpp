/*
 * Builds the damaged-file sentence and fills FileBytes. FileBytes reads the whole file into copy_
 * and points its Bytes view into that copy only when the read reported no error.
 */
#include "imaging/codecs/MetafileData.h"

#include "imaging/codecs/FileBytes.h"

#include <QCoreApplication>

namespace Metafile {

QString DamagedMessage(const Damaged &damaged) {
  return QCoreApplication::translate("ImageIO", "The metafile is damaged: %1.")
      .arg(QCoreApplication::translate("ImageIO", damaged.reason));
}

FileBytes::FileBytes(QIODevice &file) { Take(ReadDeviceBytes(file, &copy_)); }

FileBytes::FileBytes(const FileSnapshot &file, const ReadRequest &request) {
  Take(ReadSinglePageFile(file, request, &copy_));
}

void FileBytes::Take(const QString &error) {
  error_ = error;
  // On error bytes_ stays default, so AllBytes gives a zero-size view.
  if (error_.isEmpty())
    bytes_ = Bytes(reinterpret_cast<const uchar *>(copy_.constData()), copy_.size());
}

} // namespace Metafile
