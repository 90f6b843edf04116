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

qint64 milliseconds(const statx_timestamp &t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000; }

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Follows links: a link counts as the file it points to, and a dangling one
// is no file at all.
bool StatRegularFile(int dirFd, const char *name, DirectoryEntry &found) {
  struct statx info {};
  if (statx(dirFd, name, AT_STATX_SYNC_AS_STAT,
            STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME, &info) != 0 ||
      !S_ISREG(info.stx_mode))
    return false;
  found.size = qint64(info.stx_size);
  found.modifiedMs = milliseconds(info.stx_mtime);
  found.createdMs =
      (info.stx_mask & STATX_BTIME) ? milliseconds(info.stx_btime) : milliseconds(info.stx_ctime);
  return true;
}

} // namespace

DirectoryListing ListDirectory(const QString &folder, const std::function<bool(const QString &)> &accept,
                               bool timesAndSizes) {
  DirectoryListing listing;
  const QByteArray encodedFolder = QFile::encodeName(folder);
  std::unique_ptr<DIR, DirCloser> dir(opendir(encodedFolder.constData()));
  if (!dir) {
    listing.error = systemError(errno);
    return listing;
  }
  const int dirFd = dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent *entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0)
        listing.error = systemError(errno);
      break;
    }
    const char *raw = entry->d_name;
    if (raw[0] == '.')
      continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
      continue;
    const QByteArray rawName(raw);
    const QString name = QFile::decodeName(rawName);
    // Plain ASCII names always survive the round trip; only others are
    // checked for bytes that are not valid in the name encoding.
    const bool ascii = std::all_of(rawName.cbegin(), rawName.cend(), [](char c) { return (c & 0x80) == 0; });
    if ((!ascii && QFile::encodeName(name) != rawName) || !accept(name))
      continue;

    DirectoryEntry found;
    found.name = name;
    const bool mustStat = timesAndSizes || entry->d_type != DT_REG;
    if (mustStat && !StatRegularFile(dirFd, raw, found))
      continue;
    listing.entries.append(std::move(found));
  }
  return listing;
}

std::optional<DirectoryEntry> StatDirectoryEntry(const QString &folder, const QString &name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')))
    return std::nullopt;
  const QByteArray encoded = QFile::encodeName(name);
  if (QFile::decodeName(encoded) != name)
    return std::nullopt;
  const QByteArray path = QFile::encodeName(folder) + '/' + encoded;
  DirectoryEntry found;
  found.name = name;
  if (!StatRegularFile(AT_FDCWD, path.constData(), found))
    return std::nullopt;
  return found;
}
