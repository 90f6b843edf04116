#include "imaging/codecs/ImageCodec.h"

std::unique_ptr<ImageCodec> MakeTargaCodec() { return nullptr; }
