#include "imaging/codecs/ImageCodec.h"

std::unique_ptr<ImageCodec> MakePcxCodec() { return nullptr; }
