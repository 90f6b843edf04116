#include "imaging/codecs/ImageCodec.h"

std::unique_ptr<ImageCodec> MakeEmfCodec() { return nullptr; }
