#include "imaging/Metadata.h"

QString CarryMetadata(QByteArray &encoded, ImageFileType type, const WriteRequest &request) {
  Q_UNUSED(encoded);
  Q_UNUSED(type);
  Q_UNUSED(request);
  return {};
}
