// orvix-bench iptc FILE [--set DATASET=VALUE]...: the 31 IPTC rows of the
// IPTC window as "DATASET<TAB>VALUE" lines; with --set, the rows are first
// changed and written back as the window's "Save" does (every row, empty
// ones included), so that scripts can compare us with exiv2's own tool.

#include "BenchCommands.h"
#include "imaging/IptcData.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

void PrintText(const QString &line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
}

int IptcUsage() {
  std::fputs("usage: orvix-bench iptc FILE [--set DATASET=VALUE]...\n", stderr);
  return 2;
}

} // namespace

int BenchIptc(const QStringList &arguments) {
  if (arguments.isEmpty())
    return IptcUsage();
  const QString path = arguments.first();
  const QList<int> datasets = IptcDatasets();
  QList<std::pair<int, QString>> changes;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments.at(i) != QLatin1String("--set") || i + 1 >= arguments.size())
      return IptcUsage();
    const QString assignment = arguments.at(++i);
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    bool ok = false;
    const int dataset = equals > 0 ? assignment.left(equals).toInt(&ok) : 0;
    if (!ok || !datasets.contains(dataset)) {
      std::fprintf(stderr, "error: %s is not one of the window's datasets\n",
                   qPrintable(assignment.left(equals)));
      return 2;
    }
    changes.append({dataset, assignment.mid(equals + 1)});
  }

  QElapsedTimer timer;
  timer.start();
  IptcReadResult read = ReadIptcFields(path);
  if (!read.Ok()) {
    PrintText(QStringLiteral("error: %1").arg(read.error));
    return 1;
  }
  double writeSeconds = 0;
  if (!changes.isEmpty()) {
    for (const auto &[dataset, value] : changes)
      read.values[datasets.indexOf(dataset)] = value;
    QElapsedTimer writeTimer;
    writeTimer.start();
    const QString error = WriteIptcFields(path, read.values);
    writeSeconds = writeTimer.nsecsElapsed() / 1e9;
    if (!error.isEmpty()) {
      PrintText(QStringLiteral("error: %1").arg(error));
      return 1;
    }
    read = ReadIptcFields(path);
    if (!read.Ok()) {
      PrintText(QStringLiteral("error: %1").arg(read.error));
      return 1;
    }
  }
  const double seconds = timer.nsecsElapsed() / 1e9;
  for (qsizetype row = 0; row < datasets.size(); ++row)
    PrintText(QStringLiteral("%1\t%2").arg(datasets.at(row)).arg(read.values.at(row)));
  std::printf("write_ms %.3f\n", writeSeconds * 1000);
  std::printf("seconds %.3f\n", seconds);
  return 0;
}
