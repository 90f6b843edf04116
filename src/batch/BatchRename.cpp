/*
 * Builds new file names from a base, a running number and the original extension, and renames a
 * list of files with them one at a time. RenameAll keeps one counter n for the whole list and only
 * lets it grow. A name already taken in a file's folder therefore pushes that file and all later
 * files to higher numbers; NameTaken decides what counts as taken. Folder views stay suspended for
 * the run through SuspendedFolderViews, and each file's outcome is recorded in list order.
 */
#include "batch/BatchRename.h"

#include "batch/BatchHost.h"
#include "common/FileTypes.h"
#include "platform/FileOperations.h"

#include <QFileInfo>

#include <exception>

namespace {

// A name is taken when anything answers to it, a dangling link included.
bool NameTaken(const QString &path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// Counts the digits of a non-negative number: 0 to 9 give 1, 10 gives 2 and 100 gives 3.
int DecimalDigits(int number) {
  int digits = 1;
  for (; number >= 10; number /= 10)
    ++digits;
  return digits;
}

} // namespace

QString ExtensionOf(const QString &fileName) {
  // lastIndexOf finds the final dot. A leading dot, as in ".profile", therefore makes the whole
  // name the extension and leaves the base empty.
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : fileName.mid(dot);
}

QString BaseNameOf(const QString &fileName) {
  return fileName.left(fileName.size() - ExtensionOf(fileName).size());
}

// With forceDigits the number is zero-padded to the width of fileCount: "beach.jpg" at index 4 of
// 120 files, with separator "-", becomes "beach-005.jpg". Widening to qint64 keeps index + 1 from
// overflowing. qMax gives an empty list a width of 1.
QString MakeNewName(const QString &fileName, int index, int fileCount, const RenameOptions &options) {
  QString base;
  if (options.useGroupName)
    base = options.groupName.isEmpty() ? QStringLiteral("<group name>") : options.groupName;
  else
    base = BaseNameOf(fileName);
  QString number = QString::number(qint64(index) + 1);
  if (options.forceDigits)
    number = number.rightJustified(DecimalDigits(qMax(fileCount, 1)), QLatin1Char('0'));
  const QString stem =
      options.numberFirst ? number + options.separator + base : base + options.separator + number;
  return stem + ExtensionOf(fileName);
}

RenameRunResult BatchRenamer::RenameAll(const QStringList &files, const RenameOptions &options,
                                        BatchHost *host, const std::function<void(int)> &progress) {
  RenameRunResult run;
  const SuspendedFolderViews suspended(host);
  const int count = int(files.size());
  int n = 0;
  // n starts level with position and moves ahead of it by one for each skipped name, so numbers
  // are never reused within a run.
  for (int position = 0; position < count; ++position, ++n) {
    const QString &path = files[position];
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString name = info.fileName();
    try {
      QString newName = MakeNewName(name, n, count, options);
      // A name taken by another program between our look and the rename
      // counts as taken too: the file moves on to the next number.
      QString error;
      // A failed rename whose name is still free is a real error and ends the loop. A failed
      // rename whose name is now taken lost a race and is retried with the next free number. After
      // 1000 such races the last error stands.
      for (int attempt = 0; attempt < 1000; ++attempt) {
        // ++n advances the shared counter, so the file after this one continues from the number
        // this file ends on.
        while (NameTaken(JoinPath(folder, newName)))
          newName = MakeNewName(name, ++n, count, options);
        error = FileOperations::RenameFile(folder, name, newName);
        if (error.isEmpty() || !NameTaken(JoinPath(folder, newName)))
          break;
      }
      if (error.isEmpty()) {
        if (host)
          host->RenameItemInViews(folder, name, newName);
        run.resultPaths << JoinPath(folder, newName);
        run.resultLines << name + QStringLiteral(" -> ") + newName;
        ++run.successCount;
      } else {
        run.resultPaths << path;
        run.resultLines << name + QStringLiteral(" - ERROR: ") + error;
        run.succeeded = false;
      }
      if (progress)
        progress(position + 1);
    } catch (const std::exception &exception) {
      run.resultPaths << path;
      run.resultLines << name + QStringLiteral(" - ERROR: ") + QString::fromLocal8Bit(exception.what());
      run.succeeded = false;
    }
  }
  return run;
}
