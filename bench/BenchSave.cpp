// orvix-bench save: a picture loaded as the shown document, edited through
// the real history and saved through SaveImageFile with the program's rules.

#include "BenchCommands.h"
#include "imaging/EditHistory.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageSaver.h"
#include "imaging/operations/OperationTable.h"
#include "imaging/operations/PixelEngine.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

// Returns 2 as the exit status for arguments that cannot be used.
int SaveUsage() {
  std::fputs("usage: orvix-bench save IN OUT [--edit OP]... [--page-only] [--runs N]\n"
             "       OP as orvix-bench edit takes it (rotate-cw, flip-h, negative, rotate:7, ...)\n",
             stderr);
  return 2;
}

// Errors go to stderr, so stdout holds only the figures.
void Error(const QString &text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }

// The turn an edit of the table is, when it is one.
std::optional<Reorientation> TurnOf(const QString &name) {
  if (name == QLatin1String("rotate-cw"))
    return Reorientation::RotateRight;
  if (name == QLatin1String("rotate-ccw"))
    return Reorientation::RotateLeft;
  if (name == QLatin1String("rotate-180"))
    return Reorientation::Rotate180;
  if (name == QLatin1String("flip-h"))
    return Reorientation::FlipHorizontal;
  if (name == QLatin1String("flip-v"))
    return Reorientation::FlipVertical;
  return std::nullopt;
}

} // namespace

int BenchSave(const QStringList &arguments) {
  QStringList rest = arguments;
  int runs = 3;
  bool pageOnly = false;
  QStringList edits;
  // Options may come anywhere and are removed as they are read, which leaves only IN and OUT;
  // "a.jpg --edit flip-h b.jpg --runs 2" leaves [a.jpg, b.jpg].
  for (qsizetype i = 0; i < rest.size();) {
    const QString &argument = rest.at(i);
    if (argument == QLatin1String("--runs") || argument == QLatin1String("--edit")) {
      if (i + 1 >= rest.size())
        return SaveUsage();
      if (argument == QLatin1String("--edit")) {
        edits.append(rest.at(i + 1));
      } else {
        bool ok = false;
        runs = rest.at(i + 1).toInt(&ok);
        if (!ok || runs < 1)
          return SaveUsage();
      }
      rest.remove(i, 2);
    } else if (argument == QLatin1String("--page-only")) {
      pageOnly = true;
      rest.remove(i);
    } else {
      ++i;
    }
  }
  if (rest.size() != 2)
    return SaveUsage();
  const QString in = QFileInfo(rest.at(0)).absoluteFilePath();
  const QString out = QFileInfo(rest.at(1)).absoluteFilePath();

  // The shown document: every page, the first one shown.
  ReadRequest read;
  read.pages = ReadRequest::AllPages;
  ReadResult loaded = ImageIO::Read(in, read);
  if (!loaded.Ok()) {
    Error(loaded.error);
    return 1;
  }
  const QFileInfo inInfo(in);
  SaveImageRequest request;
  request.path = out;
  // Edits are applied to the first page, which is the page the saver receives as current.
  request.current = PixelEngine::Editable(loaded.pages.first().image);
  request.currentParams = loaded.pages.first().params;
  request.currentPageOnly = pageOnly;
  // The loaded file's path, size and modification time are recorded. orientationOnly starts true
  // and stays true only while every changed edit is a turn.
  request.edits.loadedFrom = in;
  request.edits.loadedSize = inInfo.size();
  request.edits.loadedModified = inInfo.lastModified();
  request.edits.orientationOnly = true;
  // The page list is filled only for documents with more than one page.
  if (loaded.pages.size() > 1)
    request.pages = loaded.pages;
  // This drops the read result's own reference to the pages, so that only the request holds them.
  loaded.pages.clear();

  // PixelEngine is initialised before the first ApplyEdit call.
  PixelEngine::Initialise();
  EditHistory history;
  for (const QString &edit : edits) {
    const OperationCall call = ParseOperationCall(edit);
    if (!call.operation) {
      Error(QStringLiteral("unknown operation %1").arg(edit));
      return SaveUsage();
    }
    const EditOutcome outcome = ApplyEdit(*call.operation, request.current, call.values, {}, history);
    if (outcome.status == EditStatus::Refused || outcome.status == EditStatus::Failed) {
      Error(outcome.message);
      return 1;
    }
    // An edit that changes nothing affects neither the turns nor orientationOnly.
    if (outcome.status != EditStatus::Changed)
      continue;
    const std::optional<Reorientation> turn = TurnOf(call.operation->name);
    // For example, the edits rotate-cw and then negative record the turn RotateRight, and negative
    // clears orientationOnly.
    if (turn && call.operation->keepsOrientation)
      request.edits.turns.append(*turn);
    else
      request.edits.orientationOnly = false;
  }
  // The edited page goes back into the document's page list.
  if (!request.pages.isEmpty())
    request.pages.first().image = request.current;

  double fastest = std::numeric_limits<double>::max();
  SaveImageResult result;
  // Each run saves the same request to OUT and the fastest run is kept. A failure on any run stops
  // the benchmark, and "lossless" is taken from the last run.
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    result = ImageSaver::SaveImageFile(request);
    fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
    if (!result.Ok()) {
      Error(ImageSaver::SaveErrorText(result, ImageSaver::Action::SaveAs));
      return 1;
    }
  }
  std::printf("save_ms %.1f\n", fastest);
  std::printf("lossless %s\n", result.lossless ? "yes" : "no");
  return 0;
}
