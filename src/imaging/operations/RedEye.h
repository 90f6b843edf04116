#pragma once

// Red-eye removal.

#include "imaging/operations/ImageOperation.h"

namespace ImageOperations {

// Inside the selection (or over the whole picture), pixels whose red clearly
// outweighs both green and blue take the mean of green and blue as their
// red: red pupils turn dark; skin, magenta and other colours stay.
EditResult ReduceRedness(const QImage &image, const Selection &selection = {});

} // namespace ImageOperations
