#include "imaging/codecs/ImageCodec.h"

std::unique_ptr<ImageCodec> MakeTiffCodec() { return nullptr; }
