#include "imaging/codecs/MetafileData.h"

#include "imaging/codecs/FileBytes.h"

#include <QCoreApplication>

namespace Metafile {

QString DamagedMessage(const Damaged &damaged) {
  return QCoreApplication::translate("ImageIO", "The metafile is damaged: %1.")
      .arg(QCoreApplication::translate("ImageIO", damaged.reason));
}

FileBytes::FileBytes(const QString &path) { take(ReadFileBytes(path, &copy_)); }

FileBytes::FileBytes(const QString &path, const ReadRequest &request) {
  take(ReadSinglePageFile(path, request, &copy_));
}

void FileBytes::take(const QString &error) {
  error_ = error;
  if (error_.isEmpty())
    bytes_ = Bytes(reinterpret_cast<const uchar *>(copy_.constData()), copy_.size());
}

} // namespace Metafile
