#include "imaging/codecs/FileBytes.h"

#include "imaging/ImageIO.h"
#include "imaging/codecs/ImageCodec.h"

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

QString ReadSinglePageFile(const QString &path, const ReadRequest &request, QByteArray *bytes) {
  if (const QString error = PageRequestError(request, 1); !error.isEmpty())
    return error;
  return ReadFileBytes(path, bytes);
}
