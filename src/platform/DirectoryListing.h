#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One file found in a folder, with what a folder view keeps of it.
struct DirectoryEntry {
  QString name;
  qint64 size = 0;
  qint64 modifiedMs = 0; // milliseconds since the epoch, UTC
  qint64 createdMs = 0;  // birth time where the file system keeps one, else the status-change time
};

struct DirectoryListing {
  QList<DirectoryEntry> entries; // in directory order
  QString error;                 // the system's reason when the folder could not be read
};

// The regular files of a folder (symbolic links count as what they point to)
// whose names pass accept, in directory order. Hidden names (a leading ".")
// are left out, and so are names that are not valid in the file-name encoding:
// such a file could not be opened again by the name we would show. Special
// files (pipes, sockets, devices) are never listed, so nothing can block on
// them later. With timesAndSizes off only the names are filled in, which
// spares one system call per file.
DirectoryListing ListDirectory(const QString &folder, const std::function<bool(const QString &)> &accept,
                               bool timesAndSizes = true);

// The same, handed over in pieces as the folder is read, so that a caller
// can show the first files of a large folder long before the last is read:
// a first small piece, then larger ones. Safe to run on any thread; accept
// and onChunk are called on it. Returns the system's reason when the folder
// could not be read (after the pieces read until then).
QString ListDirectoryInChunks(const QString &folder, const std::function<bool(const QString &)> &accept,
                              bool timesAndSizes,
                              const std::function<void(QList<DirectoryEntry> &&)> &onChunk);

// One file of a folder by name, under the same rules as ListDirectory:
// nothing for a hidden or undecodable name, a special file, a dangling link
// or a file that is gone.
std::optional<DirectoryEntry> StatDirectoryEntry(const QString &folder, const QString &name);
