// orvix-bench batch-resize: the batch resize wizard's engine without its
// window, with the wizard's meaning of every option, so that a run can be
// timed against other tools and its pictures compared with theirs.

#include "BenchCommands.h"
#include "batch/BatchResize.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace {

int BatchResizeUsage() {
  std::fputs("usage: orvix-bench batch-resize OUTDIR FILE... --method M --value V --filter F [--exclude E] "
             "[--prefix P] [--suffix S]\n"
             "       M: 0 percentage, 1 width, 2 height, 3 largest side, 4 smallest side\n"
             "       F: position in the filter list (7 Lanczos3); E: 0 match, 1 smaller, 2 larger\n",
             stderr);
  return 2;
}

void PrintText(const QString &line) {
  std::fputs(line.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
}

// Succeeds only when the whole text is an integer from minimum to maximum inclusive. value is
// written even when it is out of range, so a caller must not use it after a false result.
bool ParseInt(const QString &text, int minimum, int maximum, int &value) {
  bool ok = false;
  value = text.toInt(&ok);
  return ok && value >= minimum && value <= maximum;
}

} // namespace

int BenchBatchResize(const QStringList &arguments) {
  ResizeOptions options;
  QStringList files;
  bool haveMethod = false;
  bool haveValue = false;
  bool haveFilter = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString &argument = arguments[i];
    // Any argument not starting with "--" is positional: the first one is OUTDIR, and the rest are
    // the pictures.
    if (!argument.startsWith(QLatin1String("--"))) {
      files << argument;
      continue;
    }
    if (i + 1 >= arguments.size())
      return BatchResizeUsage();
    // Every option takes the next argument as its value, even one that starts with "--", so
    // "--prefix --suffix" sets the prefix to "--suffix".
    const QString value = arguments[++i];
    int number = 0;
    if (argument == QLatin1String("--method")) {
      if (!ParseInt(value, 0, 4, number))
        return BatchResizeUsage();
      options.method = ResizeMethod(number);
      haveMethod = true;
    } else if (argument == QLatin1String("--value")) {
      // haveValue reports whether the text was a number; a later --value overwrites both.
      options.value = value.toDouble(&haveValue);
    } else if (argument == QLatin1String("--filter")) {
      // The upper bound follows the filter list's length, so a list of 8 entries accepts 0 to 7.
      if (!ParseInt(value, 0, int(ResampleFilterItems().size()) - 1, options.filterIndex))
        return BatchResizeUsage();
      haveFilter = true;
    } else if (argument == QLatin1String("--exclude")) {
      if (!ParseInt(value, 0, 2, number))
        return BatchResizeUsage();
      options.exclusion = ResizeExclusion(number);
    } else if (argument == QLatin1String("--prefix")) {
      options.prefix = value;
    } else if (argument == QLatin1String("--suffix")) {
      options.suffix = value;
    } else {
      return BatchResizeUsage();
    }
  }
  // Two positionals are the least allowed, OUTDIR plus one picture. --exclude, --prefix and
  // --suffix keep their defaults when absent.
  if (files.size() < 2 || !haveMethod || !haveValue || !haveFilter)
    return BatchResizeUsage();
  // The percentage has no exclusion, as in the wizard.
  if (options.method == ResizeMethod::Percentage)
    options.exclusion = ResizeExclusion::MatchNewSize;
  // A non-empty warning about the method and value ends the run before any folder is made.
  if (const QString warning = ResizeValueWarning(options.method, options.value); !warning.isEmpty()) {
    std::fprintf(stderr, "error: %s\n", qPrintable(warning));
    return 2;
  }
  // takeFirst removes OUTDIR, so from here on files holds only the pictures and files.size()
  // counts them.
  options.targetFolder = QDir(files.takeFirst()).absolutePath();
  if (!QDir().mkpath(options.targetFolder)) {
    std::fprintf(stderr, "error: cannot make the folder %s\n", qPrintable(options.targetFolder));
    return 1;
  }

  QElapsedTimer timer;
  timer.start();
  // The callback prints each file's result line as the resizer reports it, so progress reaches
  // stdout during the timed run.
  const ResizeRunResult run =
      BatchResizer::Run(files, options, [](int, const ResizeFileResult &result) { PrintText(result.line); });
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  int failed = 0;
  for (const ResizeFileResult &file : run.files)
    failed += file.failed ? 1 : 0;
  std::printf("files %lld\n", static_cast<long long>(files.size()));
  std::printf("failed %d\n", failed);
  // The rate counts every picture given, failed ones included; a zero elapsed time prints 0.
  std::printf("images_per_second %.2f\n", seconds > 0 ? double(files.size()) / seconds : 0.0);
  return failed == 0 ? 0 : 1;
}
