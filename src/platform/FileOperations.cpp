/*
 * Copies, moves, renames, trashes and deletes files with POSIX calls, most of them made relative
 * to an open folder descriptor. CopyFiles and MoveFiles each run one Transfer: for every source,
 * ResolveTarget settles the target name, asking the conflict handler when the name is taken. A
 * move on the same file system is a single rename. Anything else is written under a hidden
 * temporary name, flushed, compared byte by byte for a move, and then renamed into place; a moved
 * original is unlinked only after the folder has been flushed. A process-wide fault injector lets
 * tests make any step fail with a chosen errno.
 */
#include "platform/FileOperations.h"

#include "common/Utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Step = FileOperations::Step;
using Outcome = FileOperations::Outcome;
using ConflictAnswer = FileOperations::ConflictAnswer;

// Large enough that the system calls cost nothing next to the copying,
// small enough that progress and cancelling stay prompt.
constexpr size_t kChunk = size_t(1) << 20;
// Each attempt draws a fresh random name; only EEXIST leads to another attempt, so after this many
// collisions the copy fails with EEXIST.
constexpr int kTemporaryNameAttempts = 100;

// active mirrors whether an injector is set, so the usual case costs one atomic load and no lock;
// mutex guards the injector itself.
struct FaultSeam {
  std::atomic<bool> active{false};
  QMutex mutex;
  FileOperations::FaultInjector injector;
};

// A function-local static is built on first use, and C++ makes that first construction
// thread-safe.
FaultSeam &SharedFaultSeam() {
  static FaultSeam seam;
  return seam;
}

// The errno a test wants the step to fail with, or 0. pathOf is only called
// when a test has set an injector, so that unset it builds no paths.
template <typename PathOf> int InjectedFault(Step step, PathOf &&pathOf, qint64 position = 0) {
  FaultSeam &seam = SharedFaultSeam();
  if (!seam.active.load(std::memory_order_acquire))
    return 0;
  // The injector is copied under the lock and called after the lock is released, so an injector
  // that calls SetFaultInjector itself does not deadlock on the non-recursive mutex.
  FileOperations::FaultInjector injector;
  {
    QMutexLocker lock(&seam.mutex);
    injector = seam.injector;
  }
  return injector ? injector(step, pathOf(), position) : 0;
}

// Move-only owner of one descriptor, where -1 means none; the destructor closes whatever is still
// held.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  // Closes the current descriptor before taking over the other's. The self-check keeps it from
  // closing the very descriptor it is about to take.
  FileDescriptor &operator=(FileDescriptor &&other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives up ownership without closing, for when fdopendir has taken the descriptor over.
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }
  // close() can report a failed delayed write (NFS), so it is checked for
  // files we wrote.
  int Close() {
    // The object is empty afterwards even when close fails, so the destructor never closes the
    // same number a second time.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

private:
  int fd_;
};

// Deleter for unique_ptr<DIR>; closedir also closes the descriptor the stream was opened on.
struct DirectoryCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};

// Removes a temporary name unless it has been put in place.
class TemporaryName {
public:
  // flags go to unlinkat: 0 removes a file or link. Call Release once the rename has put the name
  // in place; otherwise the destructor removes the leftover.
  TemporaryName(int dirFd, QByteArray name, int flags = 0)
      : dirFd_(dirFd), name_(std::move(name)), flags_(flags) {}
  ~TemporaryName() {
    if (!name_.isEmpty())
      unlinkat(dirFd_, name_.constData(), flags_);
  }
  TemporaryName(const TemporaryName &) = delete;
  TemporaryName &operator=(const TemporaryName &) = delete;
  const QByteArray &Name() const { return name_; }
  void Release() { name_.clear(); }

private:
  int dirFd_;
  QByteArray name_;
  int flags_;
};

QString SystemError(int code) {
  char buffer[256];
  // The GNU strerror_r, thread-safe, returns its text rather than filling buffer.
  return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

QString FileNameOf(const QString &path) { return QFileInfo(path).fileName(); }

// The check avoids a doubled slash: "/" and "a" give "/a", while "/tmp" and "a" give "/tmp/a".
QString JoinPath(const QString &folder, const QString &name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Relative paths are resolved against the current folder, and "." and ".." parts are removed
// without following links. This lets callers compare the result with "/" as text.
QString AbsoluteClean(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Device and inode identify one file whatever its name, so hard links and several paths to the
// same file compare equal.
bool SameInode(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Must be called directly on the call's result, before anything else can overwrite errno; -1
// becomes the current errno and 0 stays 0.
int ErrnoOf(int result) { return result == 0 ? 0 : errno; }

// Errors that mean the kernel or file system does not understand the requested flags or call, so a
// fallback is tried instead of reporting the error.
bool RenameFlagsUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Renames without ever replacing what is at `to`. injected stands in for the
// result of renameat2 when a test set one.
int RenameWithoutReplacing(int fromDir, const char *from, int toDir, const char *to, bool isFolder,
                           int injected) {
  // A nonzero injected errno skips renameat2 but takes the same fallback decisions; an injected
  // EINVAL, for example, drives the hard-link path.
  int error = injected;
  if (error == 0) {
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
      return 0;
    error = errno;
  }
  if (!RenameFlagsUnsupported(error))
    return error;
  // A file system without RENAME_NOREPLACE (older NFS, some FUSE file
  // systems): a hard link is created atomically or not at all.
  if (!isFolder) {
    // Link and then unlink. If the unlink fails, the new link is removed again so that the file is
    // not left under two names, and the unlink error is returned.
    if (linkat(fromDir, from, toDir, to, 0) == 0) {
      if (unlinkat(fromDir, from, 0) == 0)
        return 0;
      const int unlinkError = errno;
      unlinkat(toDir, to, 0);
      return unlinkError;
    }
    // EEXIST from linkat means the name is taken, which is the no-replace answer itself.
    if (errno == EEXIST)
      return EEXIST;
    // Only errors saying that hard links are refused or unsupported here fall through to the
    // placeholder; any other error is returned as it is.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
      return errno;
  }
  // Neither: claim the name first, so that nobody else's file can be there
  // when rename() replaces our own empty placeholder.
  if (isFolder) {
    // O_EXCL and mkdirat fail with EEXIST when anything already has the name, which gives the
    // no-replace result.
    if (mkdirat(toDir, to, 0700) != 0)
      return errno;
  } else {
    FileDescriptor placeholder(openat(toDir, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!placeholder.Valid())
      return errno;
  }
  // rename() may replace the empty placeholder file or the empty placeholder folder that was just
  // created.
  if (renameat(fromDir, from, toDir, to) == 0)
    return 0;
  const int renameError = errno;
  // On failure the placeholder is removed so that the claimed name does not stay behind.
  unlinkat(toDir, to, isFolder ? AT_REMOVEDIR : 0);
  return renameError;
}

// A hidden name beside the target that no one else uses, short enough for
// the file system even when the target name is at its limit.
QByteArray TemporaryNameFor(const QString &name, long nameMax) {
  // sizeof counts the terminating NUL, hence the "- 1" below: 62 letters and digits to draw from.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Six random characters from 62 give about 5.7 × 10^10 possible names, so collisions with
  // existing names are rare.
  QByteArray suffix = ".orvix-";
  for (int i = 0; i < 6; ++i)
    suffix += kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))];
  QString stem = name;
  QByteArray encodedStem = QFile::encodeName(stem);
  // The name takes 1 byte for the leading dot, then the encoded stem, then the 13-byte suffix.
  // With nameMax 255 and a 250-byte name, 1 + 250 + 13 = 264 > 255, so characters are chopped
  // until the stem is at most 241 bytes. A surrogate pair is chopped as a whole so the stem still
  // encodes. The leading dot makes it a hidden name, which DirectoryWatcher never reports until
  // the rename gives it a visible name.
  while (!stem.isEmpty() && 1 + encodedStem.size() + suffix.size() > nameMax) {
    stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    encodedStem = QFile::encodeName(stem);
  }
  return '.' + encodedStem + suffix;
}

// The path itself or its nearest existing ancestor.
QString NearestExisting(const QString &path) {
  // Climbs one level at a time until lstat succeeds or "/" is reached. For "/media/x/new/f", where
  // only "/media/x" exists, the result is "/media/x". Because lstat is used, a dangling link
  // counts as existing.
  QString candidate = AbsoluteClean(path);
  struct stat info {};
  while (lstat(QFile::encodeName(candidate).constData(), &info) != 0 && candidate != QLatin1String("/"))
    candidate = QFileInfo(candidate).path();
  return candidate;
}

// stat follows links. The answer is false when either path cannot be examined.
bool OnSameDevice(const QString &a, const QString &b) {
  struct stat infoA {};
  struct stat infoB {};
  return stat(QFile::encodeName(a).constData(), &infoA) == 0 &&
         stat(QFile::encodeName(b).constData(), &infoB) == 0 && infoA.st_dev == infoB.st_dev;
}

// lstat rejects a link to a folder. W_OK and X_OK are what creating entries inside the folder
// needs.
bool WritableFolder(const QByteArray &path) {
  struct stat info {};
  return lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
         access(path.constData(), W_OK | X_OK) == 0;
}

// The two per-volume trash folders of the freedesktop trash, as Qt looks for
// them: a shared sticky ".Trash" with a folder per user, else ".Trash-<uid>".
bool VolumeTrashUsable(const QString &root) {
  // For the root volume, top is empty, so the paths become "/.Trash" and "/.Trash-<uid>" rather
  // than "//.Trash".
  const QByteArray uid = QByteArray::number(qulonglong(getuid()));
  const QByteArray top = QFile::encodeName(root == QLatin1String("/") ? QString() : root);
  const QByteArray shared = top + "/.Trash";
  struct stat info {};
  // The shared trash counts only when it is a sticky folder. An existing per-user folder inside it
  // must be writable; otherwise the shared folder must be writable so that the per-user folder can
  // be made.
  if (lstat(shared.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
    const QByteArray mine = shared + '/' + uid;
    if (lstat(mine.constData(), &info) == 0 ? WritableFolder(mine) : WritableFolder(shared))
      return true;
  }
  // If ".Trash-<uid>" exists it must be writable itself. If it does not, the volume's top folder
  // must be writable so that it can be created.
  const QByteArray own = top + "/.Trash-" + uid;
  if (lstat(own.constData(), &info) == 0)
    return WritableFolder(own);
  return WritableFolder(top.isEmpty() ? QByteArray("/") : top);
}

// GenericDataLocation is usually ~/.local/share, which puts the user's trash in
// ~/.local/share/Trash.
QString HomeTrashFolder() {
  return JoinPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                  QStringLiteral("Trash"));
}

// Removes name (in parentFd) and everything under it without following
// links or leaving the file system the top folder is on. Returns 0 or errno
// with failedPath set to the entry that stayed.
int RemoveTree(int parentFd, const QByteArray &name, const QByteArray &path, dev_t device,
               QByteArray &failedPath) {
  // Removes the entry itself, recording its path in failedPath on failure. flags is AT_REMOVEDIR
  // for a folder and 0 for a file or link.
  auto removeEntry = [&](int flags) {
    int error = InjectedFault(Step::Unlink, [&] { return QFile::decodeName(path); });
    if (error == 0)
      error = ErrnoOf(unlinkat(parentFd, name.constData(), flags));
    if (error != 0)
      failedPath = path;
    return error;
  };
  // O_NOFOLLOW makes a link fail with ELOOP, and a plain file fails with ENOTDIR. Both are then
  // unlinked as entries, so a link to a folder is never descended into.
  FileDescriptor folder(openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.Valid()) {
    if (errno == ENOTDIR || errno == ELOOP)
      return removeEntry(0);
    failedPath = path;
    return errno;
  }
  struct stat info {};
  // A folder on another device is a mount point. It is reported as EXDEV and left whole, so a
  // drive mounted inside the tree is never emptied.
  if (fstat(folder.Get(), &info) != 0 || info.st_dev != device) {
    failedPath = path;
    return EXDEV;
  }
  // fdopendir takes the descriptor over only when it succeeds, so ownership is released just after
  // the check.
  std::unique_ptr<DIR, DirectoryCloser> stream(fdopendir(folder.Get()));
  if (!stream) {
    failedPath = path;
    return errno;
  }
  folder.Release();
  // Collected first: removing entries while reading the folder may make
  // readdir() skip others.
  std::vector<std::pair<QByteArray, bool>> children;
  while (const dirent *entry = readdir(stream.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
      continue;
    // DT_UNKNOWN entries are treated as possible folders; the recursive call opens them and falls
    // back to unlink on ENOTDIR. Each level of recursion holds one open descriptor.
    children.emplace_back(QByteArray(entry->d_name), entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
  }
  // Children are addressed relative to this folder's descriptor rather than by path, so a parent
  // renamed meanwhile does not redirect the removal.
  const int streamFd = dirfd(stream.get());
  for (const auto &[child, mayBeFolder] : children) {
    const QByteArray childPath = path + '/' + child;
    int error = 0;
    if (mayBeFolder) {
      error = RemoveTree(streamFd, child, childPath, device, failedPath);
    } else {
      error = InjectedFault(Step::Unlink, [&] { return QFile::decodeName(childPath); });
      if (error == 0)
        error = ErrnoOf(unlinkat(streamFd, child.constData(), 0));
      if (error != 0)
        failedPath = childPath;
    }
    // Removal stops at the first failure: the remaining entries and the folders above them stay.
    if (error != 0)
      return error;
  }
  // Closes the stream and its descriptor before the now empty folder itself is removed.
  stream.reset();
  return removeEntry(AT_REMOVEDIR);
}

// One copy or move of a list of files into one folder.
class Transfer {
  // tr() uses the FileOperations context, the same one the free functions below use with
  // FileOperations::tr.
  Q_DECLARE_TR_FUNCTIONS(FileOperations)

public:
  // handlers_ keeps a reference, so the handlers must outlive the Transfer; CopyFiles and
  // MoveFiles create and run it within a single call.
  Transfer(const QString &targetFolder, const FileOperations::Handlers &handlers, bool moving)
      : targetFolder_(AbsoluteClean(targetFolder)), handlers_(handlers), moving_(moving) {}

  FileOperations::Result Run(const QStringList &sources);

private:
  // Go means the target name is settled. Skip, Cancel and Fail end the current file with the
  // matching outcome.
  enum class Action { Go, Skip, Cancel, Fail };

  FileOperations::FileResult TransferOne(const QString &source);
  Action ResolveTarget(const QString &source, const struct stat &sourceLink, const struct stat &sourceFile,
                       QString &targetName, bool &replace, QString &message);
  FileOperations::FileResult WriteCopy(const QString &source, const struct stat &sourceLink,
                                       QString targetName, bool replace);
  FileOperations::FileResult PlaceTemporary(TemporaryName &temporary, const QString &source,
                                            const struct stat &sourceLink, const struct stat &sourceFile,
                                            QString targetName, bool replace);
  int CopyData(int in, int out, const QString &targetPath);
  int CompareData(int a, int b);
  bool ReportProgress();
  QString TargetPath(const QString &name) const { return JoinPath(targetFolder_, name); }
  FileOperations::FileResult Failed(const QString &source, const QString &message) const {
    return {source, QString(), Outcome::Failed, message};
  }
  // Cancel also sets cancelled_, so Run reports every remaining source as cancelled without
  // touching it.
  FileOperations::FileResult Ended(const QString &source, Action action, const QString &message) {
    if (action == Action::Cancel)
      cancelled_ = true;
    return {source, QString(),
            action == Action::Skip     ? Outcome::Skipped
            : action == Action::Cancel ? Outcome::Cancelled
                                       : Outcome::Failed,
            message};
  }
  QString CannotOpenMessage(const QString &name, int error) const {
    if (error == ENOENT)
      return tr("\u201c%1\u201d no longer exists.").arg(name);
    return tr("\u201c%1\u201d cannot be read: %2.").arg(name, SystemError(error));
  }
  QString SameFileMessage(const QString &name) const {
    return tr("\u201c%1\u201d cannot be replaced: source and target are the same file.").arg(name);
  }

  // dirFd_ is opened once in Run. Every target lookup, create and rename is made relative to it,
  // and dirInfo_ holds its identity for the same-folder move check.
  QString targetFolder_;
  const FileOperations::Handlers &handlers_;
  bool moving_;
  FileDescriptor dirFd_;
  struct stat dirInfo_ {};
  long nameMax_ = NAME_MAX;
  FileOperations::Progress progress_;
  // Set only when the conflict handler asks for its answer to apply to all; later conflicts then
  // skip the handler.
  std::optional<ConflictAnswer> answerForAll_;
  bool cancelled_ = false;
  // Set once a copy has been renamed into place, so Run flushes the folder once at the end.
  bool placedCopies_ = false;
  // Reused across files: one chunk for read/write copying, two chunks for comparing.
  std::vector<char> buffer_;
};

// A handler returning false cancels the transfer; once cancelled, the handler is not called again.
bool Transfer::ReportProgress() {
  if (!cancelled_ && handlers_.progress && !handlers_.progress(progress_))
    cancelled_ = true;
  return !cancelled_;
}

// Source sizes are taken up front for bytesTotal. stat follows links, and a source that cannot be
// examined counts as 0 bytes.
FileOperations::Result Transfer::Run(const QStringList &sources) {
  FileOperations::Result result;
  progress_.filesTotal = int(sources.size());
  std::vector<qint64> sizes;
  sizes.reserve(size_t(sources.size()));
  for (const QString &source : sources) {
    struct stat info {};
    sizes.push_back(stat(QFile::encodeName(source).constData(), &info) == 0 ? qint64(info.st_size) : 0);
    progress_.bytesTotal += sizes.back();
  }

  // When the target folder cannot be opened, every source fails with the same message, which is
  // added to errors only once.
  dirFd_ =
      FileDescriptor(open(QFile::encodeName(targetFolder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd_.Valid() || fstat(dirFd_.Get(), &dirInfo_) != 0) {
    const QString message =
        tr("The folder \u201c%1\u201d cannot be opened: %2.").arg(targetFolder_, SystemError(errno));
    for (const QString &source : sources)
      result.files.append(Failed(source, message));
    result.errors << message;
    return result;
  }
  // The name limit of the target's file system, used to keep temporary names short enough;
  // NAME_MAX remains when it cannot be read.
  if (const long limit = fpathconf(dirFd_.Get(), _PC_NAME_MAX); limit > 0)
    nameMax_ = limit;

  for (qsizetype i = 0; i < sources.size(); ++i) {
    const QString &source = sources[i];
    if (cancelled_) {
      result.files.append({source, QString(), Outcome::Cancelled, QString()});
      continue;
    }
    const qint64 bytesBefore = progress_.bytesDone;
    progress_.currentName = FileNameOf(source);
    // Progress is reported before each file, so a handler can cancel before any work on it starts.
    FileOperations::FileResult file =
        ReportProgress() ? TransferOne(source)
                         : FileOperations::FileResult{source, QString(), Outcome::Cancelled, QString()};
    if (file.outcome == Outcome::Cancelled)
      cancelled_ = true;
    if (!file.message.isEmpty())
      result.errors << file.message;
    result.files.append(std::move(file));
    ++progress_.filesDone;
    // bytesDone is reset to the file's expected size whatever was actually copied. Three files of
    // 10, 20 and 30 bytes moved by rename show 10, 30 and then 60, matching bytesTotal.
    progress_.bytesDone = bytesBefore + sizes[size_t(i)];
  }
  // One flush of the folder makes all the new names durable at once.
  if (placedCopies_) {
    // A failed folder flush is only added to errors; the files placed so far keep their Done
    // outcome.
    int error = InjectedFault(Step::Sync, [&] { return targetFolder_; });
    // Some file systems cannot flush a folder (EINVAL); their renames are
    // as durable as they get.
    if (error == 0 && fsync(dirFd_.Get()) != 0 && errno != EINVAL)
      error = errno;
    if (error != 0)
      result.errors << tr("The folder \u201c%1\u201d cannot be written to the disk: %2.")
                           .arg(targetFolder_, SystemError(error));
  }
  result.cancelled = cancelled_;
  // The last call, with an empty name, tells the handler the transfer has finished. It is not made
  // after a cancel.
  if (!cancelled_) {
    progress_.currentName.clear();
    ReportProgress();
  }
  return result;
}

Transfer::Action Transfer::ResolveTarget(const QString &source, const struct stat &sourceLink,
                                         const struct stat &sourceFile, QString &targetName, bool &replace,
                                         QString &message) {
  // Repeats until the name is free or an answer ends the search. lstat-like fstatat means a
  // dangling link at the target still counts as taken.
  for (;;) {
    const QByteArray encoded = QFile::encodeName(targetName);
    struct stat existing {};
    if (fstatat(dirFd_.Get(), encoded.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
      // Only ENOENT means the name is free; any other error fails this file.
      if (errno == ENOENT) {
        replace = false;
        return Action::Go;
      }
      message = tr("\u201c%1\u201d cannot be examined: %2.").arg(TargetPath(targetName), SystemError(errno));
      return Action::Fail;
    }
    FileOperations::ConflictDecision decision;
    if (answerForAll_) {
      decision.answer = *answerForAll_;
    } else if (!handlers_.conflict) {
      message =
          tr("A file named \u201c%1\u201d already exists in \u201c%2\u201d.").arg(targetName, targetFolder_);
      return Action::Fail;
    } else {
      decision = handlers_.conflict({source, TargetPath(targetName)});
      if (decision.applyToAll)
        answerForAll_ = decision.answer;
    }
    switch (decision.answer) {
    case ConflictAnswer::Skip:
      return Action::Skip;
    case ConflictAnswer::Cancel:
      return Action::Cancel;
    case ConflictAnswer::KeepBoth:
      // UniqueFileName picks another name in the target folder. The caller's targetName changes,
      // and the loop checks the new name before using it.
      targetName = FileNameOf(UniqueFileName(TargetPath(targetName)));
      continue;
    case ConflictAnswer::Replace: {
      struct stat existingFile = existing;
      // The followed stat stays a copy of the lstat one when the link cannot be followed. All four
      // pairs of source and target, each as link and as followed file, are compared.
      fstatat(dirFd_.Get(), encoded.constData(), &existingFile, 0);
      // A hard link, the same folder reached through a link, or a link to the
      // file: replacing would destroy the data being copied or moved.
      for (const struct stat *mine : {&sourceLink, &sourceFile})
        for (const struct stat *theirs : {&existing, &existingFile})
          if (SameInode(*mine, *theirs)) {
            message = SameFileMessage(targetName);
            return Action::Fail;
          }
      // existing comes from lstat, so only a real folder is refused here; a link to a folder can
      // be replaced as a link.
      if (S_ISDIR(existing.st_mode)) {
        message = tr("\u201c%1\u201d cannot replace the folder of the same name.").arg(targetName);
        return Action::Fail;
      }
      replace = true;
      return Action::Go;
    }
    }
  }
}

// lstat keeps the link itself and stat its target. A copy reads through a link to its target file,
// while a move takes the link itself, dangling or not.
FileOperations::FileResult Transfer::TransferOne(const QString &source) {
  const QString name = FileNameOf(source);
  const QByteArray encodedSource = QFile::encodeName(source);
  if (name.isEmpty())
    return Failed(source, tr("\u201c%1\u201d is not a file.").arg(source));
  struct stat sourceLink {};
  if (lstat(encodedSource.constData(), &sourceLink) != 0)
    return Failed(source, CannotOpenMessage(name, errno));
  struct stat sourceFile = sourceLink;
  const bool isLink = S_ISLNK(sourceLink.st_mode);
  if (isLink && stat(encodedSource.constData(), &sourceFile) != 0) {
    if (!moving_)
      return Failed(source, CannotOpenMessage(name, errno));
    sourceFile = sourceLink; // a dangling link moves as well as any other
  }
  // A link to a folder passes these checks only when moving, where the link itself is moved.
  if (S_ISDIR(sourceFile.st_mode) && !(moving_ && isLink))
    return Failed(source, tr("\u201c%1\u201d is a folder; only files can be copied or moved.").arg(name));
  if (!S_ISREG(sourceFile.st_mode) && !(moving_ && isLink))
    return Failed(source, tr("\u201c%1\u201d is not a regular file.").arg(name));

  // Moving into the folder the file already lives in is refused by comparing the parent's identity
  // with the target folder's.
  if (moving_) {
    struct stat parent {};
    if (stat(QFile::encodeName(QFileInfo(source).path()).constData(), &parent) == 0 &&
        SameInode(parent, dirInfo_))
      return Failed(source,
                    tr("\u201c%1\u201d cannot be moved: source and target are the same file.").arg(name));
  }

  QString targetName = name;
  bool replace = false;
  QString message;
  for (;;) {
    const Action action = ResolveTarget(source, sourceLink, sourceFile, targetName, replace, message);
    if (action != Action::Go)
      return Ended(source, action, message);
    if (!moving_)
      return WriteCopy(source, sourceLink, targetName, replace);

    const QByteArray encodedTarget = QFile::encodeName(targetName);
    // For a no-replace rename the injected error goes into RenameWithoutReplacing, which decides
    // about fallbacks.
    int error = InjectedFault(Step::Rename, [&] { return source; });
    if (replace) {
      if (error == 0)
        error =
            ErrnoOf(renameat(AT_FDCWD, encodedSource.constData(), dirFd_.Get(), encodedTarget.constData()));
    } else {
      error = RenameWithoutReplacing(AT_FDCWD, encodedSource.constData(), dirFd_.Get(),
                                     encodedTarget.constData(), false, error);
    }
    if (error == 0)
      return {source, TargetPath(targetName), Outcome::Done, QString()};
    // Another process took the name between ResolveTarget and the rename, so the question is asked
    // again for the new state.
    if (error == EEXIST && !replace)
      continue; // someone else took the name meanwhile: ask again
    // Source and target are on different file systems, so the move becomes a copy followed by
    // removal of the original.
    if (error == EXDEV)
      return WriteCopy(source, sourceLink, targetName, replace);
    return Failed(source, tr("\u201c%1\u201d cannot be moved: %2.").arg(name, SystemError(error)));
  }
}

FileOperations::FileResult Transfer::WriteCopy(const QString &source, const struct stat &sourceLink,
                                               QString targetName, bool replace) {
  const QString name = FileNameOf(source);
  const QString finalPath = TargetPath(targetName);
  const QByteArray encodedSource = QFile::encodeName(source);

  // readlink does not add a NUL and returns the byte count, so the buffer is cut to that length.
  // The link is created under a temporary name and the guard removes it if placing fails.
  // sourceLink is passed twice so that conflict checks compare the link itself.
  if (S_ISLNK(sourceLink.st_mode) && moving_) {
    // A link moved to another file system stays a link, pointing where it did.
    QByteArray linkText(PATH_MAX, '\0');
    const ssize_t length = readlink(encodedSource.constData(), linkText.data(), size_t(linkText.size()));
    if (length < 0)
      return Failed(source, CannotOpenMessage(name, errno));
    linkText.truncate(length);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      const QByteArray temporary = TemporaryNameFor(targetName, nameMax_);
      int error = InjectedFault(Step::CreateTemp, [&] { return finalPath; });
      if (error == 0)
        error = ErrnoOf(symlinkat(linkText.constData(), dirFd_.Get(), temporary.constData()));
      if (error == EEXIST)
        continue;
      if (error != 0)
        return Failed(source, tr("\u201c%1\u201d cannot be created in \u201c%2\u201d: %3.")
                                  .arg(targetName, targetFolder_, SystemError(error)));
      TemporaryName guard(dirFd_.Get(), temporary);
      return PlaceTemporary(guard, source, sourceLink, sourceLink, targetName, replace);
    }
    return Failed(source, tr("\u201c%1\u201d cannot be created in \u201c%2\u201d: %3.")
                              .arg(targetName, targetFolder_, SystemError(EEXIST)));
  }

  // The non-blocking open keeps a FIFO swapped in for the file from blocking while waiting for a
  // writer. Once the descriptor is known to be a regular file, the flag is cleared for ordinary
  // reads.
  int error = InjectedFault(Step::OpenSource, [&] { return source; });
  // O_NONBLOCK: a pipe put in place of the file must not hang us.
  FileDescriptor in(error == 0 ? open(encodedSource.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)
                               : -1);
  if (error == 0 && !in.Valid())
    error = errno;
  if (error != 0)
    return Failed(source, CannotOpenMessage(name, error));
  struct stat sourceFile {};
  if (fstat(in.Get(), &sourceFile) != 0)
    return Failed(source, CannotOpenMessage(name, errno));
  if (!S_ISREG(sourceFile.st_mode))
    return Failed(source, tr("\u201c%1\u201d is not a regular file.").arg(name));
  fcntl(in.Get(), F_SETFL, fcntl(in.Get(), F_GETFL) & ~O_NONBLOCK);

  FileDescriptor out;
  QByteArray temporary;
  // O_EXCL with mode 0600 keeps the partial copy private until fchmod below. The loop retries only
  // when a random name is already taken.
  for (int attempt = 0; attempt < kTemporaryNameAttempts && !out.Valid(); ++attempt) {
    temporary = TemporaryNameFor(targetName, nameMax_);
    error = InjectedFault(Step::CreateTemp, [&] { return finalPath; });
    if (error == 0) {
      out = FileDescriptor(
          openat(dirFd_.Get(), temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      error = out.Valid() ? 0 : errno;
    }
    if (error != EEXIST)
      break;
  }
  if (!out.Valid())
    return Failed(source, tr("\u201c%1\u201d cannot be created in \u201c%2\u201d: %3.")
                              .arg(targetName, targetFolder_, SystemError(error)));
  TemporaryName guard(dirFd_.Get(), temporary);

  // A cancel while copying leaves no result message, and the guard removes the temporary file.
  error = CopyData(in.Get(), out.Get(), finalPath);
  if (error == ECANCELED)
    return Ended(source, Action::Cancel, QString());
  if (error != 0)
    return Failed(source, tr("\u201c%1\u201d cannot be copied: %2.").arg(name, SystemError(error)));

  if (moving_) {
    // Ownership first: changing it clears the set-user-ID bits we copy next.
    if (fchown(out.Get(), sourceFile.st_uid, sourceFile.st_gid) != 0) {
      // Not permitted for other users' files; the mover then owns the copy.
    }
  }
  // Moves keep the set-user-ID, set-group-ID and sticky bits (07777); copies keep only the rwx
  // bits (0777). Failures of these three calls are not reported.
  fchmod(out.Get(), sourceFile.st_mode & (moving_ ? 07777 : 0777));
  const struct timespec times[2] = {sourceFile.st_atim, sourceFile.st_mtim};
  futimens(out.Get(), times);

  // The data is flushed before the rename, so the name never appears over content that has not
  // reached the disk. Close is checked after that.
  error = InjectedFault(Step::Sync, [&] { return finalPath; });
  if (error == 0)
    error = ErrnoOf(fsync(out.Get()));
  // Only moves compare the copy with the original, since the original is removed afterwards.
  if (error == 0 && moving_)
    error = CompareData(in.Get(), out.Get());
  if (error == 0)
    error = out.Close();
  // EILSEQ from CompareData means the bytes differ. The original is untouched because unlinking
  // happens only in PlaceTemporary.
  if (error == EILSEQ)
    return Failed(
        source,
        tr("The copy of \u201c%1\u201d does not match the original; the original was kept.").arg(name));
  if (error == ECANCELED)
    return Ended(source, Action::Cancel, QString());
  if (error != 0)
    return Failed(source, tr("\u201c%1\u201d cannot be copied: %2.").arg(name, SystemError(error)));
  return PlaceTemporary(guard, source, sourceLink, sourceFile, targetName, replace);
}

FileOperations::FileResult Transfer::PlaceTemporary(TemporaryName &temporary, const QString &source,
                                                    const struct stat &sourceLink,
                                                    const struct stat &sourceFile, QString targetName,
                                                    bool replace) {
  const QString name = FileNameOf(source);
  // Someone may create the target name between ResolveTarget and this rename. EEXIST without
  // replace then asks again, which may change targetName or set replace; with replace set, any
  // error fails the file.
  for (;;) {
    const QByteArray encodedTarget = QFile::encodeName(targetName);
    int error = InjectedFault(Step::Rename, [&] { return TargetPath(QFile::decodeName(temporary.Name())); });
    if (replace) {
      if (error == 0)
        error = ErrnoOf(
            renameat(dirFd_.Get(), temporary.Name().constData(), dirFd_.Get(), encodedTarget.constData()));
    } else {
      error = RenameWithoutReplacing(dirFd_.Get(), temporary.Name().constData(), dirFd_.Get(),
                                     encodedTarget.constData(), false, error);
    }
    if (error == 0)
      break;
    if (error != EEXIST || replace)
      return Failed(source,
                    tr("\u201c%1\u201d cannot be put in place: %2.").arg(targetName, SystemError(error)));
    QString message;
    const Action action = ResolveTarget(source, sourceLink, sourceFile, targetName, replace, message);
    if (action != Action::Go)
      return Ended(source, action, message);
  }
  // After this the guard no longer removes the name, which now belongs to the placed file.
  temporary.Release();
  placedCopies_ = true;
  const QString placed = TargetPath(targetName);
  if (!moving_)
    return {source, placed, Outcome::Done, QString()};

  // The new name must survive a crash before the only other copy goes.
  int error = InjectedFault(Step::Sync, [&] { return targetFolder_; });
  // EINVAL means the file system cannot flush a folder, which is accepted here as in Run.
  if (error == 0 && fsync(dirFd_.Get()) != 0 && errno != EINVAL)
    error = errno;
  if (error == 0)
    error = InjectedFault(Step::Unlink, [&] { return source; });
  if (error == 0)
    error = ErrnoOf(unlink(QFile::encodeName(source).constData()));
  // When the original cannot be removed, the outcome is Failed but target still names the placed
  // copy, so the caller can see that both exist.
  if (error != 0)
    return {source, placed, Outcome::Failed,
            tr("\u201c%1\u201d was copied, but the original cannot be removed: %2.")
                .arg(name, SystemError(error))};
  return {source, placed, Outcome::Done, QString()};
}

// Tries copy_file_range first, then sendfile, then read/write, each a chunk at a time with a
// progress report after every chunk. The method falls back when a call reports that it is
// unsupported for these two files.
int Transfer::CopyData(int in, int out, const QString &targetPath) {
  enum class Method { CopyRange, SendFile, ReadWrite };
  Method method = Method::CopyRange;
  qint64 position = 0;
  for (;;) {
    // position lets a test fail the write at a chosen offset.
    if (const int error = InjectedFault(
            Step::Write, [&] { return targetPath; }, position))
      return error;
    ssize_t copied = 0;
    if (method == Method::CopyRange) {
      copied = copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      // Unsupported between these two files; also some kernels report 0 for
      // files whose size is not known in advance.
      if ((copied < 0 && (RenameFlagsUnsupported(errno) || errno == EXDEV || errno == EBADF)) ||
          (copied == 0 && position == 0)) {
        method = copied == 0 ? Method::ReadWrite : Method::SendFile;
        continue;
      }
    } else if (method == Method::SendFile) {
      copied = sendfile(out, in, nullptr, kChunk);
      if (copied < 0 && (errno == EINVAL || errno == ENOSYS)) {
        method = Method::ReadWrite;
        continue;
      }
    } else {
      buffer_.resize(kChunk);
      copied = read(in, buffer_.data(), buffer_.size());
      // Loops over partial writes and retries EINTR. A write returning 0 would never make
      // progress, so it is reported as EIO.
      for (ssize_t written = 0; copied > 0 && written < copied;) {
        const ssize_t n = write(out, buffer_.data() + written, size_t(copied - written));
        if (n == 0)
          return EIO;
        if (n < 0 && errno != EINTR)
          return errno;
        written += std::max<ssize_t>(n, 0);
      }
    }
    // EINTR from the copy call retries the same chunk; a return of 0 means the source is
    // exhausted.
    if (copied < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (copied == 0)
      return 0;
    position += copied;
    progress_.bytesDone += copied;
    if (!ReportProgress())
      return ECANCELED;
  }
}

// 0 when both files hold the same bytes, EILSEQ when they differ, else errno.
int Transfer::CompareData(int a, int b) {
  struct stat infoA {};
  struct stat infoB {};
  if (fstat(a, &infoA) != 0 || fstat(b, &infoB) != 0)
    return errno;
  if (infoA.st_size != infoB.st_size)
    return EILSEQ;
  buffer_.resize(2 * kChunk);
  char *const bufferA = buffer_.data();
  char *const bufferB = buffer_.data() + kChunk;
  for (off_t offset = 0; offset < infoA.st_size;) {
    const ssize_t readA = pread(a, bufferA, kChunk, offset);
    const ssize_t readB = readA > 0 ? pread(b, bufferB, size_t(readA), offset) : 0;
    if (readA < 0 || readB < 0)
      return errno;
    if (readA == 0 || readB != readA || std::memcmp(bufferA, bufferB, size_t(readA)) != 0)
      return EILSEQ;
    offset += readA;
    // Reported once per chunk so that the comparison can be cancelled, without adding to
    // bytesDone.
    if (!ReportProgress())
      return ECANCELED;
  }
  return 0;
}

// Renames within folder; the message names the reason, empty on success.
QString RenameWithin(const QString &folder, const QString &oldName, const QString &newName, bool wantFolder) {
  FileDescriptor dirFd(open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.Valid())
    return FileOperations::tr("The folder \u201c%1\u201d cannot be opened: %2.")
        .arg(folder, SystemError(errno));
  const QByteArray from = QFile::encodeName(oldName);
  const QByteArray to = QFile::encodeName(newName);
  struct stat info {};
  if (fstatat(dirFd.Get(), from.constData(), &info, wantFolder ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT
               ? FileOperations::tr("\u201c%1\u201d no longer exists.").arg(oldName)
               : FileOperations::tr("\u201c%1\u201d cannot be renamed: %2.").arg(oldName, SystemError(errno));
  if (wantFolder && !S_ISDIR(info.st_mode))
    return FileOperations::tr("\u201c%1\u201d is not a folder.").arg(oldName);
  const int injected = InjectedFault(Step::Rename, [&] { return JoinPath(folder, oldName); });
  const int error = RenameWithoutReplacing(dirFd.Get(), from.constData(), dirFd.Get(), to.constData(),
                                           S_ISDIR(info.st_mode), injected);
  if (error == 0)
    return QString();
  // Both EEXIST and ENOTEMPTY mean the new name is taken; RenameWithoutReplacing never replaces
  // it.
  if (error == EEXIST || error == ENOTEMPTY)
    return wantFolder
               ? FileOperations::tr("A folder or file named \u201c%1\u201d already exists.").arg(newName)
               : FileOperations::tr("A file by this name already exists. Please choose a different name.");
  return FileOperations::tr("\u201c%1\u201d cannot be renamed to \u201c%2\u201d: %3.")
      .arg(oldName, newName, SystemError(error));
}

// None means no trash can be reached from the path. Volume means the drive's own trash, and Home
// means the user's trash.
enum class TrashPlace { None, Volume, Home };

// The choice QFile::moveToTrash makes: a file system other than the home
// folder's uses its own trash when it has or allows one, anything else the
// user's trash, which only a rename on the same file system can reach.
TrashPlace TrashPlaceFor(const QString &path) {
  const QString existing = NearestExisting(path);
  const QStorageInfo storage(existing);
  // Only a volume other than the one holding the home folder is checked for its own trash.
  if (storage != QStorageInfo(QDir::homePath()) && VolumeTrashUsable(storage.rootPath()))
    return TrashPlace::Volume;
  // Both sides go through NearestExisting, because the user's trash and the path itself may not
  // exist yet.
  return OnSameDevice(existing, NearestExisting(HomeTrashFolder())) ? TrashPlace::Home : TrashPlace::None;
}

} // namespace

// An empty injector turns injection off. The flag is stored under the lock together with the
// injector, and the release store pairs with the acquire load in InjectedFault.
void FileOperations::SetFaultInjector(FaultInjector injector) {
  FaultSeam &seam = SharedFaultSeam();
  QMutexLocker lock(&seam.mutex);
  seam.active.store(bool(injector), std::memory_order_release);
  seam.injector = std::move(injector);
}

int FileOperations::Result::Count(Outcome outcome) const {
  return int(std::count_if(files.cbegin(), files.cend(),
                           [&](const FileResult &file) { return file.outcome == outcome; }));
}

// Checks run in order and the first problem is returned; an empty string means the name is
// acceptable. Only whitespace-only names count as empty, and surrounding spaces are otherwise
// kept. The encode/decode round trip catches characters the file-name encoding cannot hold. The
// limit counts encoded bytes: in UTF-8 a name of 128 "é" takes 256 bytes, over a limit of 255.
QString FileOperations::CheckNewFileName(const QString &name, const QString &folder) {
  if (name.trimmed().isEmpty())
    return tr("The name must not be empty.");
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return tr("\u201c%1\u201d cannot be used as a name.").arg(name);
  if (name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')))
    return tr("A name must not contain \u201c/\u201d or a null character.");
  const QByteArray encoded = QFile::encodeName(name);
  if (QFile::decodeName(encoded) != name)
    return tr("The name contains characters that cannot be stored in a file name.");
  long limit = NAME_MAX;
  if (!folder.isEmpty()) {
    errno = 0;
    if (const long folderLimit = pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
        folderLimit > 0)
      limit = folderLimit;
  }
  if (encoded.size() > limit)
    return tr("The name is too long: at most %1 bytes are allowed, and it takes %2.")
        .arg(limit)
        .arg(encoded.size());
  return QString();
}

// An unchanged name returns success without touching the disk.
QString FileOperations::RenameFile(const QString &folder, const QString &oldName, const QString &newName) {
  if (const QString problem = CheckNewFileName(newName, folder); !problem.isEmpty())
    return problem;
  if (oldName.isEmpty() || oldName.contains(QLatin1Char('/')) || oldName == QLatin1String(".") ||
      oldName == QLatin1String(".."))
    return tr("\u201c%1\u201d is not a file name.").arg(oldName);
  if (oldName == newName)
    return QString();
  return RenameWithin(folder, oldName, newName, false);
}

// The parent's name limit is used because the new name goes there. newPath is filled only on
// success, and also when the name is unchanged.
QString FileOperations::RenameFolder(const QString &folder, const QString &newName, QString *newPath) {
  const QString path = AbsoluteClean(folder);
  if (path == QLatin1String("/"))
    return tr("The root folder cannot be renamed.");
  const QString parent = QFileInfo(path).path();
  const QString oldName = QFileInfo(path).fileName();
  if (const QString problem = CheckNewFileName(newName, parent); !problem.isEmpty())
    return problem;
  QString error;
  if (oldName != newName)
    error = RenameWithin(parent, oldName, newName, true);
  if (error.isEmpty() && newPath)
    *newPath = JoinPath(parent, newName);
  return error;
}

FileOperations::Result FileOperations::CopyFiles(const QStringList &sources, const QString &targetFolder,
                                                 const Handlers &handlers) {
  return Transfer(targetFolder, handlers, false).Run(sources);
}

FileOperations::Result FileOperations::MoveFiles(const QStringList &sources, const QString &targetFolder,
                                                 const Handlers &handlers) {
  return Transfer(targetFolder, handlers, true).Run(sources);
}

bool FileOperations::TrashAvailable(const QString &path) { return TrashPlaceFor(path) != TrashPlace::None; }

// Checks run in order: root, existence, trash place, injected fault, data folder. The injected
// fault is drawn first but counts only once the earlier checks pass. On success, moveToTrash
// changes the QFile's name to the file's new path in the trash, which becomes target.
FileOperations::Result FileOperations::MoveToTrash(const QStringList &paths) {
  Result result;
  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  for (const QString &path : paths) {
    const QString name = FileNameOf(path);
    FileResult file{path, QString(), Outcome::Failed, QString()};
    struct stat info {};
    const int error = InjectedFault(Step::Trash, [&] { return path; });
    if (AbsoluteClean(path) == QLatin1String("/")) {
      file.message = tr("The root folder cannot be moved to the trash.");
    } else if (lstat(QFile::encodeName(path).constData(), &info) != 0) {
      file.message =
          errno == ENOENT
              ? tr("\u201c%1\u201d no longer exists.").arg(name)
              : tr("\u201c%1\u201d cannot be moved to the trash: %2.").arg(name, SystemError(errno));
    } else if (const TrashPlace place = TrashPlaceFor(path); place == TrashPlace::None) {
      file.message = tr("\u201c%1\u201d cannot be moved to the trash: its drive has no trash.").arg(name);
    } else if (error != 0) {
      file.message = tr("\u201c%1\u201d cannot be moved to the trash: %2.").arg(name, SystemError(error));
    } else if (!QDir().mkpath(dataFolder) && place == TrashPlace::Home) {
      // Qt 6.4 makes only the last folder of the user's trash; without the
      // data folder it "trashes" into files/ and info/ of the current folder
      // and reports success.
      file.message =
          tr("\u201c%1\u201d cannot be moved to the trash: the folder \u201c%2\u201d cannot be made.")
              .arg(name, dataFolder);
    } else {
      QFile trashed(path);
      if (trashed.moveToTrash()) {
        file.outcome = Outcome::Done;
        file.target = trashed.fileName();
      } else {
        file.message =
            tr("\u201c%1\u201d cannot be moved to the trash: %2.").arg(name, trashed.errorString());
      }
    }
    if (!file.message.isEmpty())
      result.errors << file.message;
    result.files.append(std::move(file));
  }
  return result;
}

// stat follows links. A path that cannot be examined goes on to MoveToTrash, which reports why.
// The first error, or an empty string, is returned.
QString FileOperations::DeleteFolderToTrash(const QString &folder) {
  struct stat info {};
  if (stat(QFile::encodeName(folder).constData(), &info) == 0 && !S_ISDIR(info.st_mode))
    return tr("\u201c%1\u201d is not a folder.").arg(folder);
  return MoveToTrash({folder}).errors.value(0);
}

// lstat makes a link to a folder be unlinked as a link, never emptied. RemoveTree starts from the
// absolute path and keeps to the folder's own device; an EXDEV message names the mount point it
// stopped at.
FileOperations::Result FileOperations::DeletePermanently(const QStringList &paths) {
  Result result;
  for (const QString &path : paths) {
    const QString absolute = AbsoluteClean(path);
    const QString name = FileNameOf(absolute);
    FileResult file{path, QString(), Outcome::Failed, QString()};
    struct stat info {};
    const QByteArray encoded = QFile::encodeName(absolute);
    if (absolute == QLatin1String("/")) {
      file.message = tr("The root folder cannot be deleted.");
    } else if (lstat(encoded.constData(), &info) != 0) {
      file.message = errno == ENOENT
                         ? tr("\u201c%1\u201d no longer exists.").arg(name)
                         : tr("\u201c%1\u201d cannot be deleted: %2.").arg(name, SystemError(errno));
    } else {
      QByteArray failedPath;
      int error = 0;
      if (S_ISDIR(info.st_mode)) {
        error = RemoveTree(AT_FDCWD, encoded, encoded, info.st_dev, failedPath);
      } else {
        error = InjectedFault(Step::Unlink, [&] { return absolute; });
        if (error == 0)
          error = ErrnoOf(unlink(encoded.constData()));
        failedPath = encoded;
      }
      if (error == EXDEV)
        file.message = tr("\u201c%1\u201d was not deleted: it holds another drive at \u201c%2\u201d.")
                           .arg(name, QFile::decodeName(failedPath));
      else if (error != 0)
        file.message = tr("\u201c%1\u201d cannot be deleted: %2.")
                           .arg(QFile::decodeName(failedPath), SystemError(error));
      else
        file.outcome = Outcome::Done;
    }
    if (!file.message.isEmpty())
      result.errors << file.message;
    result.files.append(std::move(file));
  }
  return result;
}
