// orvix-bench preview: one page of the effects dialog on a picture, timed
// as the dialog works: the reduced copy made once when the dialog opens, the
// preview of a changed setting on it, and with --apply the same change on
// the whole picture through the same operation.

#include "BenchCommands.h"
#include "editing/EffectsPages.h"
#include "imaging/ImageIO.h"
#include "imaging/operations/Fourier.h"
#include "imaging/operations/OperationTable.h"
#include "imaging/operations/PixelEngine.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

int PreviewUsage() {
  std::fputs("usage: orvix-bench preview PAGE IN [--apply OUT] [--runs N]\n"
             "       PAGE: contrast, hsv, hsl, rgb, equalization, fft, gamma, user-filter, bump-map, lens,\n"
             "       wave, morph, sharpen, rotate\n",
             stderr);
  return 2;
}

void Error(const QString &text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }

// The page's main setting moved clearly away from neutral.
ParameterValues ChangedValues(const QString &page) {
  const auto key = [](const char *name) { return QString::fromLatin1(name); };
  if (page == QLatin1String("contrast"))
    return {{key("contrast"), 40}};
  if (page == QLatin1String("hsv"))
    return {{key("hue"), 90}};
  if (page == QLatin1String("hsl"))
    return {{key("hue"), -60}};
  if (page == QLatin1String("rgb"))
    return {{key("red"), 40}};
  if (page == QLatin1String("equalization"))
    return {{key("low"), 30}, {key("high"), 220}};
  if (page == QLatin1String("fft")) {
    // A band of high vertical frequencies removed.
    ParameterValues values;
    ImageOperations::FrequencyMarks marks;
    marks.regions = {QRectF(QPointF(-0.5, 0.25), QPointF(0.5, 0.5))};
    // The frequency marks go into the values through StoreMarks rather than as plain keys.
    ImageOperations::StoreMarks(marks, values);
    return values;
  }
  if (page == QLatin1String("gamma"))
    return {{key("gamma"), 2.2}};
  if (page == QLatin1String("user-filter"))
    return {{key("k17"), -1}, {key("k23"), -1}, {key("k24"), 5}, {key("k25"), -1}, {key("k31"), -1}};
  if (page == QLatin1String("bump-map"))
    return {{key("depth"), 60}};
  if (page == QLatin1String("lens"))
    return {{key("refraction"), 2}};
  if (page == QLatin1String("wave"))
    return {{key("amplitude"), 8}};
  if (page == QLatin1String("morph"))
    return {{key("window"), 5}};
  if (page == QLatin1String("sharpen"))
    return {{key("amount"), 150}};
  if (page == QLatin1String("rotate"))
    return {{key("angle"), 12.5}};
  return {};
}

// Only .png, .ppm and .pnm are written, and the suffix alone picks the format.
bool WritePicture(const QString &path, const QImage &image) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  const char *format = suffix == QLatin1String("png")                                     ? "PNG"
                       : suffix == QLatin1String("ppm") || suffix == QLatin1String("pnm") ? "PPM"
                                                                                          : nullptr;
  if (!format) {
    Error(QStringLiteral("write PNG or PNM (.png, .pnm, .ppm), not %1").arg(path));
    return false;
  }
  if (!image.save(path, format)) {
    Error(QStringLiteral("cannot write %1").arg(path));
    return false;
  }
  return true;
}

} // namespace

int BenchPreview(const QStringList &arguments) {
  QStringList rest = arguments;
  // Each timed step runs five times unless --runs says otherwise.
  int runs = 5;
  QString applyTo;
  // Only the first occurrence of each option is taken and removed with its value. What is left
  // must be PAGE IN.
  for (const char *option : {"--runs", "--apply"}) {
    const qsizetype at = rest.indexOf(QString::fromLatin1(option));
    if (at < 0)
      continue;
    // An option given last, without a value, ends in the usage text.
    if (at + 1 >= rest.size())
      return PreviewUsage();
    if (qstrcmp(option, "--runs") == 0) {
      bool ok = false;
      runs = rest.at(at + 1).toInt(&ok);
      if (!ok || runs < 1)
        return PreviewUsage();
    } else {
      applyTo = rest.at(at + 1);
    }
    rest.remove(at, 2);
  }
  if (rest.size() != 2)
    return PreviewUsage();
  // An unknown page and a page whose operation is not in the table both end in the usage text.
  const EffectsPage *page = FindEffectsPage(rest.at(0));
  const ImageOperation *operation = page ? FindImageOperation(page->operation) : nullptr;
  if (!operation) {
    Error(QStringLiteral("unknown page %1").arg(rest.at(0)));
    return PreviewUsage();
  }
  const ReadResult read = ImageIO::Read(rest.at(1));
  if (!read.Ok()) {
    Error(read.error);
    return 1;
  }
  // Only the first page of the file is used, made editable as the edit commands do.
  const QImage picture = PixelEngine::Editable(read.pages.first().image);
  // A non-empty refusal stops the run before any timing.
  if (const QString refusal = EffectsRefusal(picture); !refusal.isEmpty()) {
    Error(refusal);
    return 1;
  }
  // Initialised before the timers start, so its cost is in neither figure.
  PixelEngine::Initialise();
  const ParameterValues values = ChangedValues(page->operation);

  // reduce_ms is the fastest construction of the reduced copy. The copy from the last run is the
  // one every render then uses.
  double reduceMs = std::numeric_limits<double>::max();
  EffectsPreview preview;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    preview = EffectsPreview(picture, Selection());
    reduceMs = std::min(reduceMs, timer.nsecsElapsed() / 1e6);
  }
  double previewMs = std::numeric_limits<double>::max();
  EditResult result;
  // Each render starts from the same reduced copy and the same values, and preview_ms keeps the
  // fastest.
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    result = preview.Render(*page, values);
    previewMs = std::min(previewMs, timer.nsecsElapsed() / 1e6);
  }
  // Only the last render's result is checked, and its size is the preview_size printed.
  if (!result.IsChanged()) {
    Error(QStringLiteral("the preview did not change: %1").arg(result.message));
    return 1;
  }
  std::printf("size %dx%d\n", picture.width(), picture.height());
  std::printf("preview_size %dx%d\n", result.image.width(), result.image.height());
  std::printf("reduce_ms %.1f\n", reduceMs);
  // The full picture is changed once, not over the runs, so apply_ms is a single timing.
  if (!applyTo.isEmpty()) {
    QElapsedTimer timer;
    timer.start();
    // Same operation and values as the preview, on the full picture rather than the reduced copy.
    const EditResult applied = operation->Run(picture, values);
    const double applyMs = timer.nsecsElapsed() / 1e6;
    if (!applied.IsChanged()) {
      Error(applied.message);
      return 1;
    }
    if (!WritePicture(applyTo, applied.image))
      return 1;
    std::printf("apply_ms %.1f\n", applyMs);
  }
  // preview_ms is printed last, after apply_ms when --apply is given.
  std::printf("preview_ms %.1f\n", previewMs);
  return 0;
}
