// orvix-bench transitions [WIDTH HEIGHT]: renders every transition effect
// over the frames of one transition, as the image view does, and reports
// the mean and the worst time of a frame per effect. A view refreshing at
// 60 Hz has about 16 ms for a frame, of which the renderer may take half.
// Each frame is rendered a few times and its fastest time counts: on a
// machine shared with other work, a frame that lost the processor half-way
// says nothing about the renderer.

#include "BenchCommands.h"
#include "imaging/Transitions.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFrames = 60;
constexpr int kTries = 3;

// Photograph-like pictures: smooth gradients with grain, so that nothing
// compresses or predicts better than a real picture would.
QImage MakePicture(int width, int height, quint32 seed) {
  QImage picture(width, height, QImage::Format_RGB32);
  QRandomGenerator generator(seed);
  for (int y = 0; y < height; ++y) {
    auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int grain = int(generator.bounded(16));
      const int red = (x * 200 / std::max(1, width - 1) + grain + int(seed % 40)) & 255;
      const int green = (y * 200 / std::max(1, height - 1) + grain) & 255;
      const int blue = ((x + y) * 120 / std::max(1, width + height - 2) + grain * 2) & 255;
      line[x] = qRgb(red, green, blue);
    }
  }
  return picture;
}

int Usage() {
  std::fputs("usage: orvix-bench transitions [WIDTH HEIGHT]\n", stderr);
  return 2;
}

} // namespace

int BenchTransitions(const QStringList &arguments) {
  int width = 1920;
  int height = 1080;
  if (arguments.size() == 2) {
    bool widthOk = false;
    bool heightOk = false;
    width = arguments.at(0).toInt(&widthOk);
    height = arguments.at(1).toInt(&heightOk);
    if (!widthOk || !heightOk || width < 1 || height < 1 || width > 16384 || height > 16384)
      return Usage();
  } else if (!arguments.isEmpty()) {
    return Usage();
  }

  const QImage start = MakePicture(width, height, 1);
  const QImage end = MakePicture(width, height, 2);
  // The view keeps its frame between ticks: allocate it once, as it does.
  QImage out;
  RenderTransitionFrame(1, start, end, 0.5, 1, out);

  double worstOverall = 0;
  for (int effect = 1; effect <= TransitionEffectCount(); ++effect) {
    double total = 0;
    double worst = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      const double t = (frame + 0.5) / kFrames;
      double milliseconds = 0;
      for (int attempt = 0; attempt < kTries; ++attempt) {
        QElapsedTimer timer;
        timer.start();
        RenderTransitionFrame(effect, start, end, t, 12345, out);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        milliseconds = attempt == 0 ? elapsed : std::min(milliseconds, elapsed);
      }
      total += milliseconds;
      worst = std::max(worst, milliseconds);
    }
    std::printf("effect %d mean_ms %.3f worst_ms %.3f\n", effect, total / kFrames, worst);
    worstOverall = std::max(worstOverall, worst);
  }
  std::printf("worst_frame_ms %.3f\n", worstOverall);
  return 0;
}
