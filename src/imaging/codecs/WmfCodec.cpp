#include "imaging/codecs/ImageCodec.h"

std::unique_ptr<ImageCodec> MakeWmfCodec() { return nullptr; }
