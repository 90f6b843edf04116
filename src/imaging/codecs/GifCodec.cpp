#include "imaging/codecs/ImageCodec.h"

std::unique_ptr<ImageCodec> MakeGifCodec() { return nullptr; }
