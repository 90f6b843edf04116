/*
 * Reads a file's bytes into memory, but only after making sure the path names a regular file.
 * OpenRegularFile checks the path with stat and opens it without blocking. It then checks the
 * opened descriptor again with fstat, switches it back to blocking, and hands it to a QFile that
 * closes it. ReadDeviceBytes rewinds a seekable device, sizes the buffer once and fills it block
 * by block, checking the stop token between blocks. ReadFileBytes chains the two, and
 * ReadSinglePageFile serves single-page readers straight from a snapshot.
 */
#include "imaging/codecs/FileBytes.h"

#include "imaging/ImageIO.h"
#include "imaging/codecs/ImageCodec.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

// Large files are read in blocks, so that a stop request is seen soon.
constexpr qint64 kBlock = qint64(8) << 20;

QString SystemMessage(int error) { return QString::fromStdString(std::generic_category().message(error)); }

// Why a file of this mode is not read; empty for a regular file.
QString NotRegularReason(const QString &path, mode_t mode) {
  if (S_ISREG(mode))
    return {};
  if (S_ISDIR(mode))
    return tr("\"%1\" is a folder, not an image file.").arg(path);
  if (S_ISFIFO(mode))
    return tr("\"%1\" is a named pipe, not an image file.").arg(path);
  if (S_ISSOCK(mode))
    return tr("\"%1\" is a socket, not an image file.").arg(path);
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return tr("\"%1\" is a device, not an image file.").arg(path);
  return tr("\"%1\" is not a regular file.").arg(path);
}

// A missing file and a path through something that is not a folder both get the does-not-exist
// message; any other errno gets the system's own text.
QString StatFailure(const QString &path, int error) {
  if (error == ENOENT || error == ENOTDIR)
    return tr("File \"%1\" Does Not Exist").arg(path);
  return SystemMessage(error);
}

QString TooLarge(qint64 size) { return tr("The file is too large to open (%1 bytes).").arg(size); }

} // namespace

QString OpenRegularFile(const QString &path, QFile *file) {
  const QByteArray name = QFile::encodeName(path);
  // An empty encoded name is reported as missing without calling stat.
  if (name.isEmpty())
    return tr("File \"%1\" Does Not Exist").arg(path);
  struct stat before {};
  if (::stat(name.constData(), &before) != 0)
    return StatFailure(path, errno);
  if (QString reason = NotRegularReason(path, before.st_mode); !reason.isEmpty())
    return reason;

  int fd = -1;
  // The open is retried while a signal interrupts it. O_NONBLOCK keeps a pipe swapped in after
  // stat from blocking here, and O_NOCTTY keeps a terminal from becoming the controlling one.
  do {
    fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return StatFailure(path, errno);
  struct stat opened {};
  QString reason;
  // fstat checks the object actually opened rather than the path, so a swap between stat and open
  // is still refused.
  if (::fstat(fd, &opened) != 0)
    reason = SystemMessage(errno);
  else
    reason = NotRegularReason(path, opened.st_mode);
  if (reason.isEmpty()) {
    // Regular-file reads should block normally; if F_GETFL fails, the flags are left as they are.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // With AutoCloseHandle the QFile owns fd on success; on failure fd is still ours and is closed
    // below.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
      reason = file->errorString();
    else
      return {};
  }
  ::close(fd);
  return reason;
}

QString ReadDeviceBytes(QIODevice &device, QByteArray *bytes, qint64 readAtMost,
                        const std::stop_token &stop) {
  bytes->clear();
  // A sequential device cannot seek and is read from where it stands.
  if (!device.isSequential() && !device.seek(0))
    return device.errorString();
  const qint64 size = device.size();
  // The size limit applies only to whole-file reads, since a bounded read takes no more than
  // readAtMost bytes.
  if (readAtMost < 0 && size > ImageLimits::kMaxTotalBytes)
    return TooLarge(size);
  // With size 100, readAtMost 30 gives wanted 30, and readAtMost -1 gives 100.
  const qint64 wanted = readAtMost < 0 ? size : std::min(size, readAtMost);
  bytes->resize(wanted);
  qint64 got = 0;
  while (got < wanted) {
    if (stop.stop_requested())
      return ImageIO::CancelledMessage();
    // Each call asks for at most kBlock bytes, so a 20 MiB file takes reads of 8, 8 and 4 MiB.
    const qint64 count = device.read(bytes->data() + got, std::min(kBlock, wanted - got));
    if (count < 0)
      return device.errorString();
    if (count == 0)
      break; // the file was shortened meanwhile: what is there is the file
    got += count;
  }
  // The result is trimmed to what was read: a file shortened from 100 to 60 bytes yields 60. Bytes
  // added after size() are not read.
  bytes->resize(got);
  return {};
}

QString ReadFileBytes(const QString &path, QByteArray *bytes, qint64 readAtMost,
                      const std::stop_token &stop) {
  QFile file;
  if (const QString error = OpenRegularFile(path, &file); !error.isEmpty())
    return error;
  return ReadDeviceBytes(file, bytes, readAtMost, stop);
}

QString ReadSinglePageFile(const FileSnapshot &file, const ReadRequest &request, QByteArray *bytes) {
  if (const QString error = PageRequestError(request, 1); !error.isEmpty())
    return error;
  *bytes = file.bytes;
  return {};
}
