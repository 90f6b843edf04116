/*
 * Lists a folder's regular files with readdir, skipping hidden names, other entry types and names
 * that do not survive the file-name encoding round trip. It calls statx only when times and sizes
 * are wanted or the entry type is not known to be a regular file. ListDirectoryInChunks hands the
 * entries over in growing batches, ListDirectory gathers them into one list, and
 * StatDirectoryEntry applies the same rules to one name.
 */
#include "platform/DirectoryListing.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

struct DirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};

// Nanoseconds are truncated: 5 s and 999,999,999 ns give 5999 ms.
qint64 Milliseconds(const statx_timestamp &t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000; }

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Follows links: a link counts as the file it points to, and a dangling one
// is no file at all.
bool StatRegularFile(int dirFd, const char *name, DirectoryEntry &found) {
  struct statx info {};
  if (statx(dirFd, name, AT_STATX_SYNC_AS_STAT,
            STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME, &info) != 0 ||
      !S_ISREG(info.stx_mode))
    return false;
  found.size = qint64(info.stx_size);
  found.modifiedMs = Milliseconds(info.stx_mtime);
  // Birth time is used only when the file system filled it in (STATX_BTIME in stx_mask); otherwise
  // the status-change time stands in.
  found.createdMs =
      (info.stx_mask & STATX_BTIME) ? Milliseconds(info.stx_btime) : Milliseconds(info.stx_ctime);
  return true;
}

} // namespace

QString ListDirectoryInChunks(const QString &folder, const std::function<bool(const QString &)> &accept,
                              bool timesAndSizes,
                              const std::function<void(QList<DirectoryEntry> &&)> &onChunk) {
  const QByteArray encodedFolder = QFile::encodeName(folder);
  std::unique_ptr<DIR, DirCloser> dir(opendir(encodedFolder.constData()));
  if (!dir)
    return SystemError(errno);
  QString error;
  // Small first, so the first files are there at once; then large, so the
  // hand-overs cost nothing.
  qsizetype chunkSize = 64;
  QList<DirectoryEntry> chunk;
  chunk.reserve(chunkSize);
  const int dirFd = dirfd(dir.get());
  for (;;) {
    // readdir returns null both at the end and on error; only errno, cleared first, tells them
    // apart.
    errno = 0;
    const dirent *entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0)
        error = SystemError(errno);
      break;
    }
    const char *raw = entry->d_name;
    if (raw[0] == '.')
      continue;
    // DT_LNK and DT_UNKNOWN may still be regular files, so they go on to the stat below.
    if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
      continue;
    const qsizetype length = qsizetype(std::strlen(raw));
    // Plain ASCII names always survive the round trip; only others are
    // checked for bytes that are not valid in the name encoding.
    const bool ascii = std::all_of(raw, raw + length, [](char c) { return (c & 0x80) == 0; });
    const QString name =
        ascii ? QString::fromLatin1(raw, length) : QFile::decodeName(QByteArray(raw, length));
    if ((!ascii && QFile::encodeName(name) != QByteArrayView(raw, length)) || !accept(name))
      continue;

    DirectoryEntry found;
    found.name = name;
    // Without times and sizes, an entry the kernel already reports as DT_REG skips statx; links
    // and unknown types are always stat'ed to learn what they are.
    const bool mustStat = timesAndSizes || entry->d_type != DT_REG;
    if (mustStat && !StatRegularFile(dirFd, raw, found))
      continue;
    chunk.append(std::move(found));
    if (chunk.size() >= chunkSize) {
      onChunk(std::move(chunk));
      // Chunk sizes run 64, 512, 4096, then stay at 8192.
      chunkSize = qMin<qsizetype>(chunkSize * 8, 8192);
      chunk = QList<DirectoryEntry>();
      chunk.reserve(chunkSize);
    }
  }
  if (!chunk.isEmpty())
    onChunk(std::move(chunk));
  return error;
}

DirectoryListing ListDirectory(const QString &folder, const std::function<bool(const QString &)> &accept,
                               bool timesAndSizes) {
  DirectoryListing listing;
  listing.error = ListDirectoryInChunks(folder, accept, timesAndSizes, [&](QList<DirectoryEntry> &&chunk) {
    // The first chunk is moved in whole rather than copied.
    if (listing.entries.isEmpty())
      listing.entries = std::move(chunk);
    else
      listing.entries.append(chunk);
  });
  return listing;
}

std::optional<DirectoryEntry> StatDirectoryEntry(const QString &folder, const QString &name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')))
    return std::nullopt;
  const QByteArray encoded = QFile::encodeName(name);
  // A name whose encoding does not decode back to itself cannot be the name on disk.
  if (QFile::decodeName(encoded) != name)
    return std::nullopt;
  // With AT_FDCWD and this joined path, a relative folder resolves against the current directory.
  const QByteArray path = QFile::encodeName(folder) + '/' + encoded;
  DirectoryEntry found;
  found.name = name;
  if (!StatRegularFile(AT_FDCWD, path.constData(), found))
    return std::nullopt;
  return found;
}
