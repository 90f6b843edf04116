// orvix-bench view: times the image view as the main window uses it, in a
// 1920 x 1080 window painted offscreen: from the file to the first painted
// frame at auto-fit, and one repaint per 100-pixel scroll step at 100 % and
// at 25 %.

#include "BenchCommands.h"
#include "imaging/ImageEnView.h"
#include "imaging/ImageIO.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

constexpr QSize kViewSize(1920, 1080);
constexpr int kScrollStep = 100;
constexpr int kFrameMs = 16;

int ViewUsage() {
  std::fputs("usage: orvix-bench view [--runs R] [--steps N] [--filter F] FILE\n"
             "       R runs of each measurement, the fastest load and all scroll steps counting (3);\n"
             "       at most N scroll steps per run (20); F the zoom filter number (9, Fast Linear).\n",
             stderr);
  return 2;
}

struct ViewOptions {
  int runs = 3;
  int steps = 20;
  ResampleFilter filter = ResampleFilter::FastLinear;
  QString file;
};

bool ParseView(const QStringList &arguments, ViewOptions &options) {
  QStringList rest = arguments;
  while (rest.size() >= 2 && rest.first().startsWith(QLatin1String("--"))) {
    const QString name = rest.takeFirst();
    bool ok = false;
    const int value = rest.takeFirst().toInt(&ok);
    if (name == QLatin1String("--runs"))
      options.runs = value;
    else if (name == QLatin1String("--steps"))
      options.steps = value;
    else if (name == QLatin1String("--filter") && ok && IsResampleFilter(value))
      options.filter = ResampleFilter(value);
    else
      ok = false;
    if (!ok || options.runs < 1 || options.steps < 1)
      return false;
  }
  if (rest.size() != 1)
    return false;
  options.file = rest.first();
  return true;
}

// Counts the viewport's paint events and notes when the last one ended: the
// moment the frame is ready. Whatever the event loop does after it (the
// view renders ahead while idle) is not the frame's time.
class PaintClock : public QObject {
public:
  explicit PaintClock(const QElapsedTimer &clock) : clock_(clock) {}
  int paints = 0;
  qint64 lastPaintEnd = 0; // nanoseconds on the clock

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Paint || inside_)
      return false;
    inside_ = true;
    QCoreApplication::sendEvent(watched, event); // the view's own painting
    inside_ = false;
    ++paints;
    lastPaintEnd = clock_.nsecsElapsed();
    return true;
  }

private:
  const QElapsedTimer &clock_;
  bool inside_ = false;
};

// Delivers pending events until the viewport has painted once more, and no
// further: timers (the view's rendering ahead) do not run. False when no
// paint came.
bool WaitForPaint(const PaintClock &paints, int before) {
  QElapsedTimer patience;
  patience.start();
  while (patience.elapsed() < 2000) {
    QCoreApplication::sendPostedEvents();
    if (paints.paints != before)
      return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return false;
}

// Gives the event loop a frame's time, as a user's scrolling leaves it
// between steps; the view renders ahead meanwhile.
void Idle(int ms) {
  QElapsedTimer idle;
  idle.start();
  while (idle.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

void Settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

struct StepTimes {
  std::vector<double> ms;
  double Mean() const {
    double sum = 0;
    for (const double value : ms)
      sum += value;
    return ms.empty() ? 0.0 : sum / double(ms.size());
  }
  double Worst() const { return ms.empty() ? 0.0 : *std::max_element(ms.cbegin(), ms.cend()); }
};

// Scrolls down in steps of 100 pixels, then right, timing each step from the
// scroll to the end of its repaint. Each run starts from a cold tile cache.
// Back to back (idleMs 0) each step renders what it uncovers; with idle
// time between steps the view may have rendered it ahead.
bool TimeScrolling(ImageEnView &view, double zoom, const ViewOptions &options, int idleMs,
                   const QElapsedTimer &clock, PaintClock &paints, StepTimes &times) {
  for (int run = 0; run < options.runs; ++run) {
    view.SetZoom(zoom == 100.0 ? 50.0 : 100.0); // drops the cached tiles
    view.SetZoom(zoom);
    view.SetScrollPosition({0, 0});
    view.viewport()->repaint();
    Settle();
    for (int step = 0; step < options.steps; ++step) {
      const QPoint from = view.ScrollPosition();
      QPoint to = from + QPoint(0, kScrollStep);
      if (from.y() >= view.verticalScrollBar()->maximum())
        to = from + QPoint(kScrollStep, 0);
      const int before = paints.paints;
      const qint64 start = clock.nsecsElapsed();
      view.SetScrollPosition(to);
      if (view.ScrollPosition() == from)
        break; // both ends reached
      if (!WaitForPaint(paints, before)) {
        std::printf("error: no repaint after scrolling to %d,%d\n", to.x(), to.y());
        return false;
      }
      times.ms.push_back((paints.lastPaintEnd - start) / 1e6);
      if (idleMs > 0)
        Idle(idleMs);
    }
  }
  return !times.ms.empty();
}

// Tiles the picture until its quarter is larger than the view, so that
// there is something to scroll at 25 %.
QImage LargeEnoughAtQuarter(const QImage &picture) {
  int copies = 1;
  while (copies < 8 &&
         !(ImageEnView::DisplaySize(picture.size() * copies, 25.0).height() > kViewSize.height() &&
           ImageEnView::DisplaySize(picture.size() * copies, 25.0).width() > kViewSize.width()))
    ++copies;
  if (copies == 1)
    return picture;
  QImage mosaic(picture.size() * copies, picture.format());
  if (mosaic.isNull())
    return {};
  QPainter painter(&mosaic);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (int row = 0; row < copies; ++row) {
    for (int column = 0; column < copies; ++column)
      painter.drawImage(QPoint(column * picture.width(), row * picture.height()), picture);
  }
  return mosaic;
}

} // namespace

int BenchView(const QStringList &arguments) {
  ViewOptions options;
  if (!ParseView(arguments, options))
    return ViewUsage();

  ImageEnView view;
  view.resize(kViewSize);
  view.SetZoomFilter(options.filter);
  view.SetAutoShrink(true);
  view.show();
  QElapsedTimer clock;
  clock.start();
  PaintClock paints(clock);
  view.viewport()->installEventFilter(&paints);
  Settle();
  if (view.viewport()->size() != kViewSize) {
    std::printf("error: the view is %dx%d, not %dx%d\n", view.viewport()->width(), view.viewport()->height(),
                kViewSize.width(), kViewSize.height());
    return 1;
  }

  // From the file to the first frame in the window, as the program shows a
  // picture at auto-fit: the reader may decode smaller (JPEG DCT scaling).
  double bestLoad = std::numeric_limits<double>::max();
  double bestDecode = 0;
  QSize decoded;
  for (int run = 0; run < options.runs; ++run) {
    view.Clear();
    view.viewport()->repaint();
    Settle();
    QElapsedTimer timer;
    timer.start();
    ReadRequest request;
    request.scaledSize = view.viewport()->size();
    const ReadResult read = ImageIO::Read(options.file, request);
    if (!read.Ok()) {
      std::printf("error: %s\n", qPrintable(read.error));
      return 1;
    }
    const double decodeMs = timer.nsecsElapsed() / 1e6;
    view.SetImage(read.pages.first().image);
    view.viewport()->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (ms < bestLoad) {
      bestLoad = ms;
      bestDecode = decodeMs;
      decoded = read.pages.first().image.size();
    }
  }
  std::printf("auto-fit: decoded %dx%d, shown at %.4g %%\n", decoded.width(), decoded.height(), view.Zoom());

  const ReadResult full = ImageIO::Read(options.file);
  if (!full.Ok()) {
    std::printf("error: %s\n", qPrintable(full.error));
    return 1;
  }
  view.SetAutoShrink(false);
  view.SetImage(full.pages.first().image);
  StepTimes atFull;
  StepTimes atFullIdle;
  if (!TimeScrolling(view, 100.0, options, 0, clock, paints, atFull) ||
      !TimeScrolling(view, 100.0, options, kFrameMs, clock, paints, atFullIdle))
    return 1;

  const QImage quarterSource = LargeEnoughAtQuarter(full.pages.first().image);
  if (quarterSource.isNull()) {
    std::printf("error: not enough memory for a picture to scroll at 25 %%\n");
    return 1;
  }
  if (quarterSource.size() != full.pages.first().image.size())
    std::printf("25 %%: the picture tiled to %dx%d, so that it can scroll\n", quarterSource.width(),
                quarterSource.height());
  view.SetImage(quarterSource);
  StepTimes atQuarter;
  StepTimes atQuarterIdle;
  if (!TimeScrolling(view, 25.0, options, 0, clock, paints, atQuarter) ||
      !TimeScrolling(view, 25.0, options, kFrameMs, clock, paints, atQuarterIdle))
    return 1;

  std::printf("decode_ms %.1f\n", bestDecode);
  std::printf("scroll_repaint_100_worst_ms %.2f\n", atFull.Worst());
  std::printf("scroll_repaint_25_worst_ms %.2f\n", atQuarter.Worst());
  std::printf("scroll_repaint_100_idle_ms %.2f\n", atFullIdle.Mean());
  std::printf("scroll_repaint_25_idle_ms %.2f\n", atQuarterIdle.Mean());
  std::printf("scroll_repaint_25_idle_worst_ms %.2f\n", atQuarterIdle.Worst());
  std::printf("load_to_paint_ms %.1f\n", bestLoad);
  std::printf("scroll_repaint_100_ms %.2f\n", atFull.Mean());
  std::printf("scroll_repaint_25_ms %.2f\n", atQuarter.Mean());
  return 0;
}
