#include "imaging/codecs/ImageCodec.h"

std::unique_ptr<ImageCodec> MakeQtCodec(ImageFileType type) {
  Q_UNUSED(type);
  return nullptr;
}
