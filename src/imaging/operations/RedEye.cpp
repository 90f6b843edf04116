#include "imaging/operations/RedEye.h"

#include "imaging/operations/PixelEngine.h"

#include <algorithm>

namespace ImageOperations {

EditResult ReduceRedness(const QImage &image, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  return EditResult::Changed(PixelEngine::Filtered(source, selection, 0, [](const cv::Mat &in, cv::Mat &out) {
    in.copyTo(out);
    PixelEngine::ParallelStripes(out.rows, 64, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        uchar *pixel = out.ptr<uchar>(y);
        for (int x = 0; x < out.cols; ++x, pixel += 4) {
          const int blue = pixel[0];
          const int green = pixel[1];
          const int red = pixel[2];
          const int others = (green + blue) / 2;
          const int stronger = std::max(green, blue);
          // Red at least half as strong again as the stronger of the others,
          // and by a margin that keeps dark pixels out; magenta and skin stay.
          if (red * 2 > stronger * 3 && red - stronger > 40)
            pixel[2] = uchar(others);
        }
      }
    });
  }));
}

} // namespace ImageOperations
