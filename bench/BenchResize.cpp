// orvix-bench resize: times the resampler alone (the picture is decoded once
// beforehand), per filter, so that it can be set against ImageMagick's and
// libvips' resize on the same picture.

#include "BenchCommands.h"
#include "imaging/ImageIO.h"
#include "imaging/Resampler.h"

#include <QElapsedTimer>
#include <QRectF>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Prints the usage text and returns 2, the exit status BenchResize hands back for any argument it
// cannot parse.
int ResizeUsage() {
  std::fputs(
      "usage: orvix-bench resize [--filter N] [--crop X,Y,W,H] [--runs R] [--out FILE.png] FILE WIDTH "
      "HEIGHT\n"
      "       N is a filter number (0-11); all filters when omitted. A WIDTH or HEIGHT of 0 keeps the\n"
      "       proportions. --crop scales only that part of the picture, as a zoomed view does.\n",
      stderr);
  return 2;
}

// A filter of -1 means every filter in ResampleFilterList; an invalid (empty) crop means the whole
// picture; one side of size may be 0, to be derived from the area's proportions.
struct ResizeOptions {
  int filter = -1;
  QRectF crop;
  int runs = 3;
  QString out;
  QString file;
  QSize size;
};

// Accepts exactly four comma-separated numbers, X,Y,W,H; a wrong count, a part that is not a
// number, or a zero or negative width or height gives false.
bool ParseCrop(const QString &text, QRectF &crop) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 4)
    return false;
  double values[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    values[i] = parts.at(i).toDouble(&ok);
    if (!ok)
      return false;
  }
  crop = QRectF(values[0], values[1], values[2], values[3]);
  return crop.width() > 0 && crop.height() > 0;
}

// Options are taken in name/value pairs while the first word starts with "--", so they must come
// before FILE; "--filter 3 --runs 5 a.jpg 800 0" gives filter 3, 5 runs, file a.jpg and size
// 800x0.
bool ParseResize(const QStringList &arguments, ResizeOptions &options) {
  QStringList rest = arguments;
  while (rest.size() >= 2 && rest.first().startsWith(QLatin1String("--"))) {
    const QString name = rest.takeFirst();
    const QString value = rest.takeFirst();
    bool ok = true;
    if (name == QLatin1String("--filter")) {
      options.filter = value.toInt(&ok);
      ok = ok && IsResampleFilter(options.filter);
    } else if (name == QLatin1String("--crop")) {
      ok = ParseCrop(value, options.crop);
    } else if (name == QLatin1String("--runs")) {
      options.runs = value.toInt(&ok);
      ok = ok && options.runs > 0;
    } else if (name == QLatin1String("--out")) {
      options.out = value;
    } else {
      ok = false;
    }
    if (!ok)
      return false;
  }
  // What is left must be exactly FILE WIDTH HEIGHT; an option given without a value also ends up
  // failing here.
  if (rest.size() != 3)
    return false;
  options.file = rest.at(0);
  bool widthOk = false;
  bool heightOk = false;
  options.size = QSize(rest.at(1).toInt(&widthOk), rest.at(2).toInt(&heightOk));
  // Both sides 0 is refused, since there would be no side to take the proportions from.
  return widthOk && heightOk && options.size.width() >= 0 && options.size.height() >= 0 &&
         (options.size.width() > 0 || options.size.height() > 0);
}

// "Fast Linear" -> "fast_linear".
QByteArray FigureName(ResampleFilter filter) {
  return ResampleFilterCaption(filter).toLower().replace(QLatin1Char(' '), QLatin1Char('_')).toLatin1();
}

} // namespace

int BenchResize(const QStringList &arguments) {
  ResizeOptions options;
  if (!ParseResize(arguments, options))
    return ResizeUsage();
  const ReadResult read = ImageIO::Read(options.file);
  if (!read.Ok()) {
    std::printf("error: %s\n", qPrintable(read.error));
    return 1;
  }
  const QImage &image = read.pages.first().image;
  // With a crop the target size follows the crop's proportions, not the picture's.
  const QRectF area = options.crop.isValid() ? options.crop : QRectF(QPointF(0, 0), QSizeF(image.size()));
  QSize size = options.size;
  // An area of 4000x3000 with size 0x600 gives a width of lround(600 * 4000 / 3000) = 800; max
  // keeps a side of at least 1 when the proportions are extreme.
  if (size.width() == 0)
    size.setWidth(std::max(1, int(std::lround(size.height() * area.width() / area.height()))));
  if (size.height() == 0)
    size.setHeight(std::max(1, int(std::lround(size.width() * area.height() / area.width()))));

  const QList<ResampleFilter> filters =
      options.filter >= 0 ? QList<ResampleFilter>{ResampleFilter(options.filter)} : ResampleFilterList();
  std::printf("source %dx%d format %d\n", image.width(), image.height(), int(image.format()));
  std::printf("area %g,%g %gx%g -> %dx%d\n", area.x(), area.y(), area.width(), area.height(), size.width(),
              size.height());
  QList<QPair<QByteArray, double>> figures;
  int failed = 0;
  for (const ResampleFilter filter : filters) {
    // Only the fastest of the runs counts for each filter.
    double best = std::numeric_limits<double>::max();
    QImage result;
    for (int run = 0; run < options.runs; ++run) {
      result = QImage(); // the previous result's memory is not in the timing
      QElapsedTimer timer;
      timer.start();
      // A valid crop goes to ResampleRegion, which scales only that part; otherwise the whole
      // picture goes to Resample.
      result =
          options.crop.isValid() ? ResampleRegion(image, area, size, filter) : Resample(image, size, filter);
      best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    // Only the last run's result is checked; a filter that gives no picture is counted as failed
    // and left out of the figures.
    if (result.isNull()) {
      std::printf("error: %s gave no picture\n", FigureName(filter).constData());
      ++failed;
      continue;
    }
    // With every filter selected, each one saves to the same file, so the last filter's picture is
    // the one that stays.
    if (!options.out.isEmpty() && !result.save(options.out)) {
      std::printf("error: cannot write %s\n", qPrintable(options.out));
      ++failed;
    }
    figures.append({QByteArray("ms_") + FigureName(filter), best});
  }
  // Figures are printed after all filters have run, so any error lines come before them.
  for (const auto &[name, milliseconds] : std::as_const(figures))
    std::printf("%s %.2f\n", name.constData(), milliseconds);
  // One failed filter or one failed save is enough to make the exit status 1.
  return failed == 0 ? 0 : 1;
}
