#include "imaging/codecs/FileBytes.h"

#include "imaging/ImageIO.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

QString ReadFileBytes(const QString &path, QByteArray *bytes, qint64 readAtMost) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return file.errorString();
  const qint64 size = file.size();
  if (size > ImageLimits::kMaxTotalBytes)
    return QCoreApplication::translate("ImageIO", "The file is too large to open (%1 bytes).").arg(size);
  *bytes = file.read(readAtMost < 0 ? size : std::min(size, readAtMost));
  if (file.error() != QFileDevice::NoError)
    return file.errorString();
  return {};
}
