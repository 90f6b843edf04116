#include "imaging/codecs/MetafileData.h"

#include <QCoreApplication>

namespace Metafile {

QString DamagedMessage(const Damaged &damaged) {
  return QCoreApplication::translate("ImageIO", "The metafile is damaged: %1.")
      .arg(QCoreApplication::translate("ImageIO", damaged.reason));
}

FileBytes::FileBytes(const QString &path) : file_(path) {
  if (!file_.open(QIODevice::ReadOnly)) {
    error_ = file_.errorString();
    return;
  }
  const qint64 size = file_.size();
  if (size <= 0)
    return;
  if (const uchar *mapped = file_.map(0, size)) {
    bytes_ = Bytes(mapped, size);
    return;
  }
  copy_ = file_.readAll();
  if (copy_.size() != size) {
    error_ = file_.errorString();
    return;
  }
  bytes_ = Bytes(reinterpret_cast<const uchar *>(copy_.constData()), copy_.size());
}

} // namespace Metafile
