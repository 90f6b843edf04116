#pragma once

// The batch rename engine: new names made of a base (the file's own name or a
// group name), a running number and the file's extension, given to a list of
// files that may come from several folders. Widget-free.

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

class BatchHost;

struct RenameOptions {
  bool useGroupName = false;
  QString groupName;
  QString separator = QStringLiteral("-");
  bool numberFirst = false;
  bool forceDigits = true;
};

// The name without its extension and the extension from the last "." on
// ("photo.tar.gz" -> "photo.tar", ".gz"); a name without a dot has none.
QString BaseNameOf(const QString &fileName);
QString ExtensionOf(const QString &fileName);

// The new name of the file `fileName` at position `index` (0-based) of a list
// of `fileCount` files.
QString MakeNewName(const QString &fileName, int index, int fileCount, const RenameOptions &options);

struct RenameRunResult {
  // One entry per file in list order: its path after the run (the old path
  // when it could not be renamed), and its line for the results box.
  QStringList resultPaths;
  QStringList resultLines;
  int successCount = 0;
  bool succeeded = true;
};

class BatchRenamer {
  Q_DECLARE_TR_FUNCTIONS(BatchRenamer)

public:
  // Renames every file in list order, one number sequence over all of them
  // and all their folders. A number whose name is taken in the file's folder
  // is skipped; a rename never replaces a file, not even one that appears
  // between the check and the rename. The folder views are suspended for the
  // run (when host is given) and every view of a renamed file's folder hears
  // of it. progress(position) is called after each file, 1-based.
  static RenameRunResult RenameAll(const QStringList &files, const RenameOptions &options, BatchHost *host,
                                   const std::function<void(int)> &progress = {});
};
