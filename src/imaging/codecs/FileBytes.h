#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <stop_token>

// The bytes of one file, read once before any decoding starts. Readers
// decode from this copy alone and never open the file again, so a file that
// another program rewrites while it is read cannot make one pass disagree
// with another (a canvas sized from the first version filled from the
// second).
struct FileSnapshot {
  QString path; // for messages and the extension; never opened by a reader
  QByteArray bytes;
};

// Opens path for reading when it is a regular file (or a link to one).
// Anything else (a folder, a named pipe, a device, a socket) is refused
// with a message before it is opened: opening a pipe blocks until a writer
// comes, and opening a device may have effects of its own. The check is
// repeated on the opened descriptor, which is opened without blocking, so a
// path swapped for a pipe in between cannot block either. Returns an error
// message, empty on success.
QString OpenRegularFile(const QString &path, QFile *file);

// The whole file (or its first readAtMost bytes) in memory, opened as
// above. Not mapped: a file that another program shortens while it is
// mapped would kill the process with SIGBUS on the next access. Files
// larger than every picture the limits allow are refused. A stop request
// ends a long read between two blocks. Returns an error message, empty on
// success.
QString ReadFileBytes(const QString &path, QByteArray *bytes, qint64 readAtMost = -1,
                      const std::stop_token &stop = {});

// The same from an open device, from its start.
QString ReadDeviceBytes(QIODevice &device, QByteArray *bytes, qint64 readAtMost = -1,
                        const std::stop_token &stop = {});

struct ReadRequest;

// For the readers of single-page formats: a request for another page is
// refused, else bytes shares the snapshot's.
QString ReadSinglePageFile(const FileSnapshot &file, const ReadRequest &request, QByteArray *bytes);
