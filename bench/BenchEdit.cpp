// orvix-bench edit and undo: one image operation of the table timed alone
// through the real engine, and the edit history's memory and undo/redo times
// over a run of full-picture edits.

#include "BenchCommands.h"
#include "imaging/EditHistory.h"
#include "imaging/ImageIO.h"
#include "imaging/operations/OperationTable.h"
#include "imaging/operations/PixelEngine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

int EditUsage() {
  std::fputs("usage: orvix-bench edit OP IN OUT [--runs N]\n"
             "       orvix-bench undo IN --edits N\n"
             "       OP: rotate-cw, rotate-ccw, rotate-180, rotate:DEGREES, flip-h, flip-v, negative, gray,\n"
             "       equalize, emboss, gaussian-blur, mosaic, spray, twist, fish-eye, reduce-redness,\n"
             "       reduce-noise, sketch, orient, shadow, to-1bit, to-24bit, crop:X,Y,W,H\n",
             stderr);
  return 2;
}

void Error(const QString &text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }

// Reads only the first page. On failure it prints the error and returns a null image, which
// callers test with isNull.
QImage ReadPicture(const QString &path) {
  const ReadResult result = ImageIO::Read(path);
  if (!result.Ok()) {
    Error(result.error);
    return {};
  }
  return PixelEngine::Editable(result.pages.first().image);
}

bool WritePicture(const QString &path, const QImage &image) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  const char *format =
      suffix == QLatin1String("png") ? "PNG"
      : suffix == QLatin1String("pbm")
          ? "PBM"
          : (suffix == QLatin1String("ppm") || suffix == QLatin1String("pnm") ? "PPM" : nullptr);
  if (!format) {
    Error(QStringLiteral("write PNG or PNM (.png, .pnm, .ppm, .pbm), not %1").arg(path));
    return false;
  }
  QImage out = image;
  // A one-bit picture is converted to RGB32 for PNG and PPM, and kept as it is only for PBM.
  if (qstrcmp(format, "PBM") != 0 && PixelEngine::IsOneBit(out))
    out = out.convertToFormat(QImage::Format_RGB32);
  if (!out.save(path, format)) {
    Error(QStringLiteral("cannot write %1").arg(path));
    return false;
  }
  return true;
}

} // namespace

int BenchEdit(const QStringList &arguments) {
  QStringList rest = arguments;
  int runs = 3;
  // --runs may stand anywhere. It and its value are removed, so rest must then be exactly OP IN
  // OUT.
  const qsizetype runsAt = rest.indexOf(QStringLiteral("--runs"));
  if (runsAt >= 0) {
    bool ok = false;
    // value() gives an empty string when --runs is last, which fails toInt and leads to the usage
    // text.
    runs = rest.value(runsAt + 1).toInt(&ok);
    if (!ok || runs < 1)
      return EditUsage();
    rest.remove(runsAt, 2);
  }
  if (rest.size() != 3)
    return EditUsage();
  const OperationCall call = ParseOperationCall(rest.at(0));
  if (!call.operation) {
    Error(QStringLiteral("unknown operation %1").arg(rest.at(0)));
    return EditUsage();
  }
  const QImage picture = ReadPicture(rest.at(1));
  if (picture.isNull())
    return 1;
  // Initialised after the picture is read and before any timer starts, so its cost is outside
  // op_ms.
  PixelEngine::Initialise();

  // op_ms reports the fastest of the runs, and each run starts from the same input picture.
  double fastest = std::numeric_limits<double>::max();
  EditResult result;
  for (int run = 0; run < runs; ++run) {
    // The previous result is let go first, as the program lets go of the
    // picture an edit replaced.
    result = EditResult();
    QElapsedTimer timer;
    timer.start();
    result = call.operation->Run(picture, call.values);
    fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
    // A refused or failed result on any pass ends the command with status 1.
    if (result.status == EditStatus::Refused || result.status == EditStatus::Failed) {
      Error(result.message);
      return 1;
    }
  }
  if (result.status == EditStatus::Unchanged)
    std::fprintf(stderr, "note: nothing changed (%s)\n", qPrintable(result.message));
  // When nothing changed, the input picture is what gets written and measured.
  const QImage &output = result.IsChanged() ? result.image : picture;
  if (!WritePicture(rest.at(2), output))
    return 1;
  std::printf("size %dx%d\n", output.width(), output.height());
  // The caption is asked for with the input picture and the same values the operation ran with.
  std::printf("caption %s\n", qPrintable(call.operation->CaptionFor(picture, call.values)));
  std::printf("op_ms %.1f\n", fastest);
  return 0;
}

int BenchUndo(const QStringList &arguments) {
  // The form must be exactly IN --edits N, with N at least 1.
  if (arguments.size() != 3 || arguments.at(1) != QLatin1String("--edits"))
    return EditUsage();
  bool ok = false;
  const int edits = arguments.at(2).toInt(&ok);
  if (!ok || edits < 1)
    return EditUsage();
  QImage picture = ReadPicture(arguments.at(0));
  if (picture.isNull())
    return 1;
  PixelEngine::Initialise();

  // A user's afternoon: blurs, colour work, turns, free rotation and
  // distortions, in turn; each a whole-picture edit.
  const QStringList cycle = {
      QStringLiteral("gaussian-blur"), QStringLiteral("equalize"), QStringLiteral("rotate-cw"),
      QStringLiteral("emboss"),        QStringLiteral("negative"), QStringLiteral("rotate:7"),
      QStringLiteral("spray"),         QStringLiteral("gray"),     QStringLiteral("twist"),
      QStringLiteral("flip-h"),        QStringLiteral("mosaic"),   QStringLiteral("fish-eye")};
  // Declared before the history, so the folder and whatever was spilled into it are removed after
  // the history is gone.
  QTemporaryDir spillFolder;
  EditHistory::Options options;
  // The limit is never under 15 and never under the number of edits. So 40 edits give 40 and 5
  // give 15, and every edit stays undoable.
  options.undoLimit = std::max(15, edits);
  options.spillFolder = spillFolder.path();
  EditHistory history(options);
  // The baseline is taken with the picture loaded and the history empty, so the growth figures
  // measure the edits and their history.
  const qint64 baseline = ResidentKilobytes();
  qint64 peak = baseline;
  auto sample = [&] { peak = std::max(peak, ResidentKilobytes()); };

  for (int edit = 0; edit < edits; ++edit) {
    // The twelve entries repeat in turn: edit 12 starts over with gaussian-blur, and edit 13 is
    // equalize.
    const OperationCall call = ParseOperationCall(cycle.at(edit % cycle.size()));
    const EditOutcome outcome = ApplyEdit(*call.operation, picture, call.values, Selection(), history);
    // Every edit must report Changed; anything else stops the run with status 1.
    if (outcome.status != EditStatus::Changed) {
      Error(QStringLiteral("%1: %2").arg(cycle.at(edit % cycle.size()), outcome.message));
      return 1;
    }
    sample();
  }
  const qint64 afterEdits = ResidentKilobytes();
  double worstUndo = 0;
  double worstRedo = 0;
  // Undo takes the current picture by move and hands back the earlier one, which becomes the
  // current picture for the next step.
  while (history.CanUndo()) {
    const QString caption = history.UndoCaption();
    QElapsedTimer timer;
    timer.start();
    EditHistory::Restored restored = history.Undo(std::move(picture));
    if (!restored.IsOk()) {
      Error(restored.message);
      return 1;
    }
    picture = std::move(restored.image);
    // Each step's time also goes to stderr with its caption, while stdout keeps only the final
    // figures.
    worstUndo = std::max(worstUndo, timer.nsecsElapsed() / 1e6);
    std::fprintf(stderr, "undo %s %.1f ms\n", qPrintable(caption), timer.nsecsElapsed() / 1e6);
    sample();
  }
  // Redo walks forward over every undone edit in the same way, ending at the picture left by the
  // last edit.
  while (history.CanRedo()) {
    const QString caption = history.RedoCaption();
    QElapsedTimer timer;
    timer.start();
    EditHistory::Restored restored = history.Redo(std::move(picture));
    if (!restored.IsOk()) {
      Error(restored.message);
      return 1;
    }
    picture = std::move(restored.image);
    worstRedo = std::max(worstRedo, timer.nsecsElapsed() / 1e6);
    std::fprintf(stderr, "redo %s %.1f ms\n", qPrintable(caption), timer.nsecsElapsed() / 1e6);
    sample();
  }
  std::printf("history_memory_mb %.1f\n", history.MemoryBytes() / 1048576.0);
  std::printf("history_spilled_mb %.1f\n", history.SpilledBytes() / 1048576.0);
  // Growth measured right after the edits, beside the peak sampled over edits, undos and redos.
  std::printf("rss_after_edits_growth_mb %.1f\n", (afterEdits - baseline) / 1024.0);
  std::printf("rss_growth_mb %.1f\n", (peak - baseline) / 1024.0);
  std::printf("worst_undo_ms %.1f\n", worstUndo);
  std::printf("worst_redo_ms %.1f\n", worstRedo);
  return 0;
}
