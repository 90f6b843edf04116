#include "platform/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Step = AtomicFileWriter::Step;

constexpr int kTemporaryNameAttempts = 100;
// Leaves room for the prefix and suffix of the temporary name within the
// usual 255-byte limit of a name.
constexpr int kMaxNameBytesKept = 200;

struct FaultSeam {
  std::atomic<bool> active{false};
  QMutex mutex;
  AtomicFileWriter::FaultInjector injector;
};

FaultSeam &SharedFaultSeam() {
  static FaultSeam seam;
  return seam;
}

int InjectedFault(Step step, const QString &target, qint64 position = 0) {
  FaultSeam &seam = SharedFaultSeam();
  if (!seam.active.load(std::memory_order_acquire))
    return 0;
  AtomicFileWriter::FaultInjector injector;
  {
    QMutexLocker lock(&seam.mutex);
    injector = seam.injector;
  }
  return injector ? injector(step, target, position) : 0;
}

QByteArray RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray suffix(6, '\0');
  for (char &letter : suffix)
    letter = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
  return suffix;
}

// The name cut to whole UTF-8 characters, so that a long name still leaves
// room for the temporary name's additions.
QByteArray Shortened(QByteArray name) {
  if (name.size() <= kMaxNameBytesKept)
    return name;
  int end = kMaxNameBytesKept;
  while (end > 0 && (uchar(name.at(end)) & 0xC0) == 0x80)
    --end;
  return name.left(end);
}

} // namespace

void AtomicFileWriter::SetFaultInjector(FaultInjector injector) {
  FaultSeam &seam = SharedFaultSeam();
  QMutexLocker lock(&seam.mutex);
  seam.active.store(bool(injector), std::memory_order_release);
  seam.injector = std::move(injector);
}

AtomicFileWriter::AtomicFileWriter(QString path) : AtomicFileWriter(std::move(path), Options{}) {}

AtomicFileWriter::AtomicFileWriter(QString path, const Options &options)
    : path_(std::move(path)), target_(path_), options_(options) {}

AtomicFileWriter::~AtomicFileWriter() { RemoveTemporary(); }

QString AtomicFileWriter::TemporaryPath() const { return QFile::decodeName(temporary_); }

bool AtomicFileWriter::Fail(int error) {
  RemoveTemporary();
  if (error == 0)
    error = EIO;
  reason_ = qt_error_string(error);
  error_ = tr("\u201c%1\u201d cannot be saved: %2.").arg(QFileInfo(target_).fileName(), reason_);
  return false;
}

void AtomicFileWriter::RemoveTemporary() {
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
  if (!temporary_.isEmpty())
    ::unlink(std::exchange(temporary_, QByteArray()).constData());
}

bool AtomicFileWriter::Open() {
  RemoveTemporary();
  error_.clear();
  reason_.clear();
  written_ = 0;
  // A link (a dotfiles folder, a picture linked from elsewhere) stays a
  // link: the file it points to is the one replaced.
  const QFileInfo link(path_);
  target_ = link.isSymLink() && !link.canonicalFilePath().isEmpty() ? link.canonicalFilePath() : path_;
  const QFileInfo info(target_);
  if (info.isDir())
    return Fail(EISDIR);
  if (options_.createFolder && !QDir().mkpath(info.absolutePath()))
    return Fail(errno);

  const QByteArray encodedTarget = QFile::encodeName(info.absoluteFilePath());
  struct stat existing {};
  const bool exists = ::stat(encodedTarget.constData(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode))
    return Fail(EINVAL);
  // Renaming over a file needs only the folder's permission; a file marked
  // read-only is left alone as the user asked.
  if (exists && ((existing.st_mode & S_IWUSR) == 0 || ::access(encodedTarget.constData(), W_OK) != 0))
    return Fail(EACCES);

  const QByteArray folder = QFile::encodeName(info.absolutePath()) + '/';
  const QByteArray name = Shortened(QFile::encodeName(info.fileName()));
  int error = 0;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const QByteArray candidate = options_.temporaryBesideTarget
                                     ? folder + name + '.' + RandomSuffix()
                                     : folder + '.' + name + ".orvix-" + RandomSuffix();
    error = InjectedFault(Step::CreateTemp, target_);
    if (error == 0) {
      // Until it is complete only we may read it; the target's own mode
      // comes once it has been written.
      fd_ = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                   exists ? 0600 : mode_t(options_.newFileMode));
      error = fd_ >= 0 ? 0 : errno;
    }
    if (error == 0) {
      temporary_ = candidate;
      break;
    }
    if (error != EEXIST)
      break;
  }
  if (fd_ < 0)
    return Fail(error);
  if (exists) {
    // Ownership first: changing it clears set-user-ID bits. Only root may
    // give a file away; anyone else owns the new file, as after any save.
    if (existing.st_uid != geteuid() || existing.st_gid != getegid()) {
      if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
      }
    }
    if (::fchmod(fd_, existing.st_mode & 07777) != 0)
      return Fail(errno);
  }
  return true;
}

bool AtomicFileWriter::Write(QByteArrayView data) {
  if (fd_ < 0) {
    if (error_.isEmpty())
      return Fail(EBADF);
    return false;
  }
  const char *bytes = data.data();
  qint64 left = data.size();
  while (left > 0) {
    if (const int error = InjectedFault(Step::Write, target_, written_))
      return Fail(error);
    const ssize_t count = ::write(fd_, bytes, size_t(left));
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return Fail(errno);
    if (count == 0)
      return Fail(ENOSPC);
    bytes += count;
    left -= count;
    written_ += count;
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) {
    if (error_.isEmpty())
      return Fail(EBADF);
    return false;
  }
  int error = InjectedFault(Step::Sync, target_);
  if (error == 0 && options_.syncToDisk && ::fsync(fd_) != 0)
    error = errno;
  if (error != 0)
    return Fail(error);
  // close() can report a delayed write that failed (network file systems).
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0)
    return Fail(errno);
  error = InjectedFault(Step::Rename, target_);
  const QByteArray encodedTarget = QFile::encodeName(QFileInfo(target_).absoluteFilePath());
  if (error == 0 && ::rename(temporary_.constData(), encodedTarget.constData()) != 0)
    error = errno;
  if (error != 0)
    return Fail(error);
  temporary_.clear();
  if (options_.syncToDisk) {
    // The new name must survive a power cut as well as the data.
    const int folder = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
  return true;
}

void AtomicFileWriter::Cancel() { RemoveTemporary(); }

QString AtomicFileWriter::WriteFile(const QString &path, QByteArrayView data, const Options &options) {
  AtomicFileWriter writer(path, options);
  if (writer.Open() && writer.Write(data) && writer.Commit())
    return {};
  return writer.ErrorString();
}

QString AtomicFileWriter::WriteFile(const QString &path, QByteArrayView data) {
  return WriteFile(path, data, Options{});
}
