#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QString>

#include <functional>

// Replaces or creates a file so that no reader, and no crash, ever sees it
// half written: the data goes into a temporary file made exclusively
// (O_EXCL) in the target's own folder, is flushed (and, unless the caller
// opts out, forced to the disk) and is then renamed over the target. An
// existing target keeps its permissions (and, where allowed, its owner); a
// target that is a symbolic link keeps the link and its target file is
// replaced. A target its owner made read-only (no owner write bit) is
// refused, also for root, which the permission bits do not stop. Whatever
// fails on the way, the temporary file is removed and the original stays
// byte for byte as it was.
//
// One object writes one file: Open, Write as often as needed, Commit. An
// object destroyed before Commit succeeded removes its temporary file.
class AtomicFileWriter {
  Q_DECLARE_TR_FUNCTIONS(AtomicFileWriter)

public:
  struct Options {
    // fsync the file before the rename and the folder after it. Caches
    // whose entries are simply made again after a power cut turn it off.
    bool syncToDisk = true;
    // Create the target's folder (and missing parents) when it is missing.
    bool createFolder = false;
    // Mode of a new file, before the umask; an existing file keeps its own.
    int newFileMode = 0666;
    // Name the temporary "<target>.XXXXXX" in place of the hidden
    // ".<name>.orvix-XXXXXX": for callers whose readers skip entries by
    // their suffix rather than by a leading dot.
    bool temporaryBesideTarget = false;
  };

  // The steps a test can make fail, with the final target path (the
  // temporary name is random) and, for Write, the bytes written so far.
  enum class Step { CreateTemp, Write, Sync, Rename };
  // Returns 0 to let the step run, or the errno the step fails with.
  using FaultInjector = std::function<int(Step step, const QString &target, qint64 position)>;
  // Test seam, process-wide; an empty function removes it. Tests run as
  // root, and permission bits do not stop root.
  static void SetFaultInjector(FaultInjector injector);

  explicit AtomicFileWriter(QString path);
  AtomicFileWriter(QString path, const Options &options);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter &) = delete;
  AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

  // Creates the temporary file. False with ErrorString() set on failure.
  bool Open();
  // Appends data; a short write (full disk) is retried until the system
  // gives its reason.
  bool Write(QByteArrayView data);
  // Flushes, syncs and renames into place. After a failure the temporary
  // file is gone and the target untouched.
  bool Commit();
  // Drops what was written; the target stays as it was.
  void Cancel();

  // The file being replaced (a link's target), and the temporary file while
  // open: for libraries that must write by name or descriptor themselves.
  QString TargetPath() const { return target_; }
  QString TemporaryPath() const;
  int Handle() const { return fd_; }

  // A sentence for the user, naming the file and the system's reason.
  QString ErrorString() const { return error_; }
  // The system's reason alone ("No space left on device"), for callers that
  // word the sentence themselves.
  QString ErrorReason() const { return reason_; }

  // The whole cycle for data already in memory; returns the error, empty on
  // success.
  static QString WriteFile(const QString &path, QByteArrayView data, const Options &options);
  static QString WriteFile(const QString &path, QByteArrayView data);

private:
  bool Fail(int error);
  void RemoveTemporary();

  QString path_;
  QString target_;
  Options options_;
  QByteArray temporary_; // encoded full path of the temporary file
  int fd_ = -1;
  qint64 written_ = 0;
  QString error_;
  QString reason_;
};
