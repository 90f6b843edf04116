#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The program's own copy, move, rename, trash and delete of the user's files,
// in place of the shell's file operation. Every caller goes through here.
//
// Promises, whatever fails on the way:
// - a file never appears under its real name half written: data goes into a
//   hidden temporary file in the target folder (".name.orvix-XXXXXX", made
//   with O_EXCL), is flushed to the disk and only then renamed into place;
// - nothing is replaced unless the user answered Replace, not even a file
//   that appears between our check and our rename (renameat2 with
//   RENAME_NOREPLACE; where a file system lacks it, a hard link and unlink
//   for files, or reserving the new name with O_EXCL / mkdir and renaming
//   over our own reservation for folders and link-less file systems);
// - a source is removed only after its copy is in place and compared byte
//   for byte, and a source is never replaced by itself (same path, a hard
//   link, or the same file reached through a symbolic link);
// - a temporary file never outlives the operation that made it.
//
// All functions block and may run on any thread; the handlers are called on
// the calling thread. Messages are complete sentences for the user.
class FileOperations {
  Q_DECLARE_TR_FUNCTIONS(FileOperations)

public:
  // The steps a test can make fail. The path is the file the step acts on:
  // the source for OpenSource; the final target name for CreateTemp, Write
  // and Sync (the temporary name is random); the file being renamed for
  // Rename (the source of a move, the temporary file when it is put in place,
  // the old name of RenameFile and RenameFolder; EINVAL there stands for a
  // file system without RENAME_NOREPLACE, EXDEV for a move to another file
  // system); the file removed for Unlink; the file trashed for Trash.
  enum class Step { OpenSource, CreateTemp, Write, Sync, Rename, Unlink, Trash };
  // Returns 0 to let the step run, or the errno the step should fail with.
  // position: for Write, the bytes of this file written so far; else 0.
  using FaultInjector = std::function<int(Step step, const QString &path, qint64 position)>;
  // Test seam, process-wide; an empty function removes it. Unset, it costs
  // one atomic load per step.
  static void SetFaultInjector(FaultInjector injector);

  enum class ConflictAnswer { Replace, Skip, KeepBoth, Cancel };
  struct Conflict {
    QString source;
    QString target; // the existing file that is in the way
  };
  struct ConflictDecision {
    ConflictAnswer answer = ConflictAnswer::Skip;
    bool applyToAll = false; // the same answer for every later conflict of this operation
  };
  struct Progress {
    int filesDone = 0;
    int filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    QString currentName; // file name of the source being worked on
  };
  struct Handlers {
    // Asked when the target name is taken. Without a handler such a file
    // fails with a message and the others go on.
    std::function<ConflictDecision(const Conflict &)> conflict;
    // Called at the start of every file and after every chunk of data;
    // returning false cancels: the file in progress is abandoned (its
    // temporary file removed), files already done stay.
    std::function<bool(const Progress &)> progress;
  };

  enum class Outcome { Done, Skipped, Failed, Cancelled };
  struct FileResult {
    QString source;
    QString target; // where the file is now (for the trash: inside the trash); empty if nowhere new
    Outcome outcome = Outcome::Failed;
    QString message; // why it failed
  };
  struct Result {
    QList<FileResult> files; // one per source, in the order given
    QStringList errors;      // every failure, ready to show
    bool cancelled = false;
    bool Succeeded() const { return errors.isEmpty() && !cancelled; }
    int Count(Outcome outcome) const;
  };

  // Why `name` cannot be the new name of a file or folder (in `folder`, when
  // given, for that file system's length limit); empty when it can.
  static QString CheckNewFileName(const QString &name, const QString &folder = QString());

  // Renames within one folder, never onto an existing name. Returns the
  // reason for the user, empty on success.
  static QString RenameFile(const QString &folder, const QString &oldName, const QString &newName);
  // The folder renamed within its parent; newPath receives its new path.
  static QString RenameFolder(const QString &folder, const QString &newName, QString *newPath = nullptr);

  // Files (sources are full paths; a symbolic link is copied as the file it
  // points to) into targetFolder under their own names. Folders are refused.
  static Result CopyFiles(const QStringList &sources, const QString &targetFolder,
                          const Handlers &handlers = {});
  // Within one file system a rename; to another one a copy that is compared
  // with its source before the source is removed (a symbolic link is moved
  // as a link).
  static Result MoveFiles(const QStringList &sources, const QString &targetFolder,
                          const Handlers &handlers = {});

  // Whether the freedesktop trash can take files from the file system that
  // holds path: the user's trash is on the same file system, or that file
  // system has a trash of its own (or lets us make one). When false the
  // caller should offer to delete permanently.
  static bool TrashAvailable(const QString &path);
  static Result MoveToTrash(const QStringList &paths);
  static QString DeleteFolderToTrash(const QString &folder);
  // Files and folders with their contents; symbolic links are removed, never
  // followed, and a folder that holds another file system is refused.
  static Result DeletePermanently(const QStringList &paths);
};
