/*
 * Writes batch results under fresh names while replacing nothing it did not create.
 * ReserveUniqueFile claims a name by creating an empty file exclusively and records its device,
 * inode and mode. CopyFileInto and SavePictureInto write into a hidden temporary beside the claim
 * and swap it in only while the recorded empty claim still stands there; on failure the temporary
 * is removed and the claim released. An injector set through SetBatchWriteFaultInjector can fail
 * writes with a chosen errno value, and workers read it under a mutex.
 */
#include "batch/BatchFiles.h"

#include "batch/BatchRename.h"
#include "batch/BatchXmp.h"
#include "common/Utilities.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("BatchFiles", text); }

QString SystemError(int code) {
  char buffer[256];
  return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

struct FaultSeam {
  std::atomic<bool> active{false};
  QMutex mutex;
  BatchWriteFaultInjector injector;
};

FaultSeam &SharedFaultSeam() {
  static FaultSeam seam;
  return seam;
}

int InjectedWriteFault(const QString &target, qint64 position) {
  FaultSeam &seam = SharedFaultSeam();
  // With no injector installed, the atomic flag returns before the mutex is taken.
  if (!seam.active.load(std::memory_order_acquire))
    return 0;
  BatchWriteFaultInjector injector;
  {
    QMutexLocker lock(&seam.mutex);
    // Copied under the lock and called outside it, so a slow injector blocks no other worker; it
    // returns an errno value, or 0 for none.
    injector = seam.injector;
  }
  return injector ? injector(target, position) : 0;
}

bool StillOurs(const QString &path, const Reservation &reservation) {
  struct stat info {};
  // lstat does not follow a symbolic link put in the claim's place; a size of 0 means nothing has
  // been written into it.
  return lstat(QFile::encodeName(path).constData(), &info) == 0 && info.st_dev == reservation.device &&
         info.st_ino == reservation.inode && info.st_size == 0;
}

// A hidden file of ours beside the target, with the target's extension so
// that the writer picks the right format.
QString MakeTemporary(const Reservation &reservation, QString &error) {
  const QFileInfo target(reservation.path);
  QTemporaryFile temporary(target.path() + QStringLiteral("/.orvix-XXXXXX") + ExtensionOf(target.fileName()));
  // Only the name is returned; removing the file is left to the caller.
  temporary.setAutoRemove(false);
  if (!temporary.open()) {
    error = temporary.errorString();
    return {};
  }
  return temporary.fileName();
}

bool ExchangeUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Puts the finished temporary file where the reservation stands, replacing
// nothing but our own empty reservation.
QString PlaceOverReservation(const QString &temporary, const Reservation &reservation) {
  const QByteArray from = QFile::encodeName(temporary);
  const QByteArray to = QFile::encodeName(reservation.path);
  ::chmod(from.constData(), reservation.mode);
  if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
    // The temporary name now holds what stood at the target.
    if (StillOurs(temporary, reservation)) {
      ::unlink(from.constData());
      return {};
    }
    // Exchanging again puts the other program's file back at the target and ours under the
    // temporary name, which the caller removes; ReleaseReservation then leaves the foreign file
    // alone, since it is not the empty claim.
    renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
    return tr("%1 was replaced by another program while it was written.").arg(reservation.path);
  }
  if (!ExchangeUnsupported(errno))
    return SystemError(errno);
  // No exchange on this file system: the smallest window we can have.
  if (!StillOurs(reservation.path, reservation))
    return tr("%1 was replaced by another program while it was written.").arg(reservation.path);
  if (::rename(from.constData(), to.constData()) != 0)
    return SystemError(errno);
  return {};
}

QString CopyBytes(const QString &source, const QString &temporary, const QString &target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    return in.errorString();
  QFile out(temporary);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return out.errorString();
  std::vector<char> buffer(size_t(1) << 20);
  qint64 position = 0;
  // Asked before each read with the bytes copied so far: a 2.5 MiB file is checked at 0, 1048576,
  // 2097152 and 2621440, the last just before the read that returns 0.
  for (;;) {
    if (const int fault = InjectedWriteFault(target, position))
      return SystemError(fault);
    const qint64 count = in.read(buffer.data(), qint64(buffer.size()));
    if (count < 0)
      return in.errorString();
    if (count == 0)
      break;
    // A write may take fewer bytes than asked, so the chunk is written again from where it
    // stopped; a result of 0 or less is an error.
    for (qint64 written = 0; written < count;) {
      const qint64 n = out.write(buffer.data() + written, count - written);
      if (n <= 0)
        return out.errorString();
      written += n;
    }
    position += count;
  }
  if (!out.flush())
    return out.errorString();
  // The data reaches the disk before a rename can make it visible under the final name.
  if (::fdatasync(out.handle()) != 0)
    return SystemError(errno);
  out.close();
  return {};
}

} // namespace

QString ReserveUniqueFile(const QString &candidate, Reservation &reservation) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const QString path = UniqueFileName(candidate);
    // O_EXCL fails on an existing name, so two writers never claim the same one; 0666 is still
    // reduced by the umask.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST)
        continue; // taken since UniqueFileName looked: the next number
      return tr("Could not create %1: %2").arg(path, SystemError(errno));
    }
    struct stat info {};
    const int statResult = fstat(fd, &info);
    ::close(fd);
    if (statResult != 0)
      return tr("Could not create %1: %2").arg(path, SystemError(errno));
    // Only the permission bits are kept, for PlaceOverReservation to give to the result.
    reservation = {path, info.st_dev, info.st_ino, mode_t(info.st_mode & 07777)};
    return {};
  }
  return tr("Could not create %1: no free name").arg(candidate);
}

void ReleaseReservation(const Reservation &reservation) {
  // Only our still-empty claim is removed; a finished result, or a file another program put there,
  // stays.
  if (!reservation.path.isEmpty() && StillOurs(reservation.path, reservation))
    ::unlink(QFile::encodeName(reservation.path).constData());
}

// Writes a result beside its claimed name and swaps it into place; on any
// failure neither the temporary file nor the claim stays behind.
template <typename Write>
static QString WriteThroughTemporary(const Reservation &target, const Write &write) {
  QString error;
  const QString temporary = MakeTemporary(target, error);
  // If MakeTemporary failed, temporary is empty and error already holds the reason, so nothing is
  // written.
  if (!temporary.isEmpty()) {
    error = write(temporary);
    if (error.isEmpty())
      error = PlaceOverReservation(temporary, target);
  }
  if (!error.isEmpty()) {
    if (!temporary.isEmpty())
      QFile::remove(temporary);
    ReleaseReservation(target);
  }
  return error;
}

QString CopyFileInto(const QString &source, const Reservation &target) {
  return WriteThroughTemporary(
      target, [&](const QString &temporary) { return CopyBytes(source, temporary, target.path); });
}

QString SavePictureInto(const ImagePage &page, const QString &metadataSource, int jpegQuality,
                        const Reservation &target) {
  return WriteThroughTemporary(target, [&](const QString &temporary) {
    QString error = SaveBatchPicture(temporary, page, metadataSource, jpegQuality).error;
    // The fault is checked once, after the whole picture is written, with the temporary file's
    // size as the position.
    if (error.isEmpty())
      if (const int fault = InjectedWriteFault(target.path, QFileInfo(temporary).size()))
        error = SystemError(fault);
    return error;
  });
}

WriteResult SaveBatchPicture(const QString &path, const ImagePage &page, const QString &metadataSource,
                             int jpegQuality) {
  // Reading the source's metadata may meet XMP on any worker.
  InitializeXmpForThreads();
  WriteRequest request;
  request.jpegQuality = jpegQuality;
  request.metadataSource = metadataSource;
  // The reader turned the pixels upright; the orientation tag must not turn
  // them again.
  request.pixelsReoriented = true;
  WriteResult result = ImageIO::Write(path, {page}, request);
  // XMP is carried only after a successful write from a named source, and CarryXmp's result
  // replaces the error.
  if (result.Ok() && !metadataSource.isEmpty())
    result.error = CarryXmp(metadataSource, path);
  return result;
}

void SetBatchWriteFaultInjector(BatchWriteFaultInjector injector) {
  FaultSeam &seam = SharedFaultSeam();
  QMutexLocker lock(&seam.mutex);
  // An empty injector turns the seam off; this release store pairs with the acquire load in
  // InjectedWriteFault.
  seam.active.store(bool(injector), std::memory_order_release);
  seam.injector = std::move(injector);
}
