// Opens a folder through the folder view's own model, as the program does,
// and reports how soon the first item is there, how soon the whole list is
// sorted, how long the dimensions take to fill in, and the memory it costs.

#include "BenchCommands.h"

#include "folders/FolderModel.h"
#include "folders/FolderSelection.h"
#include "folders/FolderSync.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

// Resident memory of this process in kilobytes, from the kernel.
qint64 ResidentKilobytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return 0;
}

namespace {} // namespace

int BenchFolder(const QStringList &arguments) {
  if (arguments.size() != 1 || !QFileInfo(arguments.first()).isDir()) {
    std::fputs("usage: orvix-bench folder DIR\n", stderr);
    return 2;
  }
  const qint64 rssBefore = ResidentKilobytes();
  FolderModel model;
  FolderSelection selection;
  FolderSync sync(model, selection);
  sync.SetFolder(QFileInfo(arguments.first()).absoluteFilePath());

  QElapsedTimer clock;
  clock.start();
  qint64 firstItemMs = -1;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] {
    if (firstItemMs < 0 && model.Count() > 0)
      firstItemMs = clock.elapsed();
  });
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] {
    if (firstItemMs < 0)
      firstItemMs = clock.elapsed();
  });
  const QString error = sync.LoadFolder(QString());
  const qint64 completeMs = clock.elapsed();
  if (!error.isEmpty()) {
    std::printf("error: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  const qint64 rssListed = ResidentKilobytes();
  clock.restart();
  model.SortItems();
  const qint64 sortMs = clock.elapsed();

  clock.restart();
  while (sync.FillDimensions([](qint64) { return true; })) {
  }
  const qint64 dimensionsMs = clock.elapsed();
  int unreadable = 0;
  for (int row = 0; row < model.Count(); ++row)
    unreadable += model.Item(row).DimensionsUnreadable ? 1 : 0;

  const qint64 items = model.Count();
  std::printf("items %lld\n", static_cast<long long>(items));
  std::printf("unreadable %d\n", unreadable);
  std::printf("bytes_per_item %.0f\n", items > 0 ? (rssListed - rssBefore) * 1024.0 / items : 0.0);
  std::printf("first_item_ms %lld\n", static_cast<long long>(firstItemMs < 0 ? completeMs : firstItemMs));
  std::printf("complete_ms %lld\n", static_cast<long long>(completeMs));
  std::printf("sort_ms %lld\n", static_cast<long long>(sortMs));
  std::printf("dimensions_ms %lld\n", static_cast<long long>(dimensionsMs));
  std::printf("rss_mb %.1f\n", ResidentKilobytes() / 1024.0);
  return items > 0 ? 0 : 1;
}
