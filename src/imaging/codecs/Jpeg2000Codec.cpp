#include "imaging/codecs/ImageCodec.h"

std::unique_ptr<ImageCodec> MakeJpeg2000Codec() { return nullptr; }
