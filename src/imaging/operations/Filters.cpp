/*
 * Neighbourhood filters on colour pictures, plus noise removal on 1-bit ones. Emboss and the blurs
 * hand OpenCV filters to PixelEngine::Filtered, passing their kernel's half width as the reach.
 * Mosaic instead averages whole blocks into a detached copy and then restores the pixels outside
 * the selection. ReduceNoise unpacks the 1-bit picture to one index byte per pixel, flips isolated
 * pixels over a number of passes and packs the result again.
 */
#include "imaging/operations/Filters.h"

#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace ImageOperations {

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("ImageOperations", text); }

} // namespace

EditResult Emboss(const QImage &image, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  return EditResult::Changed(PixelEngine::Filtered(source, selection, 1, [](const cv::Mat &in, cv::Mat &out) {
    // The weights sum to 0, so with a delta of 128 flat areas come out mid-grey and diagonal edges
    // lighter or darker.
    const cv::Matx33f kernel(-1, -1, 0, -1, 0, 1, 0, 1, 1);
    cv::filter2D(in, out, -1, kernel, cv::Point(-1, -1), 128, cv::BORDER_REPLICATE);
    // filter2D treats alpha as a fourth channel (a flat opaque alpha would become 128), so alpha
    // is taken back from the input.
    PixelEngine::KeepAlpha(in, out);
  }));
}

EditResult GaussianBlur(const QImage &image, double radius, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (!(radius > 0))
    return EditResult::Unchanged(Tr("A blur of radius 0 changes nothing."));
  // The kernel ends at two standard deviations, where the curve has fallen
  // to an eighth of its peak: wider changes nothing to see and costs half
  // as much again.
  const int reach = int(std::ceil(2 * radius));
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, reach, [radius, reach](const cv::Mat &in, cv::Mat &out) {
        cv::GaussianBlur(in, out, cv::Size(2 * reach + 1, 2 * reach + 1), radius, radius,
                         cv::BORDER_REPLICATE);
      }));
}

EditResult Blur(const QImage &image, double radius, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  // Rounded to whole pixels: a radius of 0.4 changes nothing, and 2.5 gives a reach of 3.
  const int reach = int(std::lround(radius));
  if (reach < 1)
    return EditResult::Unchanged(Tr("A blur of radius 0 changes nothing."));
  return EditResult::Changed(
      PixelEngine::Filtered(source, selection, reach, [reach](const cv::Mat &in, cv::Mat &out) {
        cv::blur(in, out, cv::Size(2 * reach + 1, 2 * reach + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
      }));
}

bool BlurCommandUsesGaussian(QSize size) { return size.width() >= 600 && size.height() >= 600; }

EditResult BlurCommand(const QImage &image, const Selection &selection) {
  // The Gaussian of radius 2 gets a reach of 4 (a 9 × 9 kernel); the box blur gets a reach of 2 (5
  // × 5).
  return BlurCommandUsesGaussian(image.size()) ? GaussianBlur(image, 2, selection)
                                               : Blur(image, 2.0, selection);
}

EditResult Mosaic(const QImage &image, int blockSize, const Selection &selection) {
  const QImage source = PixelEngine::Editable(image);
  if (blockSize < 2)
    return EditResult::Unchanged(Tr("Blocks of one pixel change nothing."));
  // Blocks are laid from the picture's corner, also inside a selection, so
  // the grid does not move with the selection.
  QImage result = PixelEngine::Detached(source);
  cv::Mat target = PixelEngine::MatOf(result);
  const QRect area = selection.IsEmpty() ? source.rect() : selection.BoundingRect();
  // Block rows touching the area: with blocks of 8, pixel rows 10..25 give block rows 1 to 3.
  const int firstRow = area.top() / blockSize;
  const int lastRow = area.bottom() / blockSize;
  const cv::Mat in = PixelEngine::MatOf(source);
  // One block row per unit of work; block rows share no pixels, so the stripes write disjoint
  // parts of target.
  PixelEngine::ParallelStripes(lastRow - firstRow + 1, 1, [&](int first, int last) {
    for (int row = firstRow + first; row < firstRow + last; ++row) {
      for (int column = area.left() / blockSize; column <= area.right() / blockSize; ++column) {
        // Clipped to the picture, so the last row and column of blocks may be smaller; cv::mean
        // averages alpha too.
        const cv::Rect block = cv::Rect(column * blockSize, row * blockSize, blockSize, blockSize) &
                               cv::Rect(0, 0, in.cols, in.rows);
        target(block).setTo(cv::mean(in(block)));
      }
    }
  });
  if (!selection.IsEmpty()) {
    // Pixels outside the selection go back to what they were.
    cv::Mat outside;
    // Blocks straddle the selection's edge, so everything outside its mask is copied back from the
    // input.
    cv::bitwise_not(PixelEngine::MatOf(selection.Mask()), outside);
    in.copyTo(target, outside);
  }
  return EditResult::Changed(result);
}

EditResult ReduceNoise(const QImage &image, const NoiseParameters &parameters) {
  if (!PixelEngine::IsOneBit(image))
    return EditResult::Refused(Tr("Noise removal works on black-and-white pictures only."));
  cv::Mat indices = PixelEngine::UnpackMono(image);
  // A pixel flips when at most `keep` of its eight neighbours share its colour.
  const int keep = parameters.strict ? 0 : 1;
  for (int pass = 0; pass < parameters.iterations; ++pass) {
    cv::Mat sums;
    // An unnormalised 3 × 3 sum of indices 0 and 1, the pixel included, so at most 9. Each pass
    // reads sums taken before it, so flips within a pass do not affect one another.
    cv::boxFilter(indices, sums, CV_8U, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
    PixelEngine::ParallelStripes(indices.rows, 64, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        uchar *pixel = indices.ptr<uchar>(y);
        const uchar *sum = sums.ptr<uchar>(y);
        for (int x = 0; x < indices.cols; ++x) {
          // Neighbours sharing the pixel's index: for index 1 the sum less the pixel itself, for 0
          // eight less the neighbours at 1. Index 1 with one neighbour at 1 gives sum 2 and alike
          // 1, which flips unless strict.
          const int alike = pixel[x] ? sum[x] - 1 : 8 - sum[x];
          if (alike <= keep)
            pixel[x] ^= 1;
        }
      }
    });
  }
  // The source's colour table and resolution carry over to the repacked image.
  QImage result = PixelEngine::PackMono(indices, image.colorTable());
  result.setDotsPerMeterX(image.dotsPerMeterX());
  result.setDotsPerMeterY(image.dotsPerMeterY());
  return EditResult::Changed(result);
}

} // namespace ImageOperations
