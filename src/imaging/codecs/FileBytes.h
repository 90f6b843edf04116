#pragma once

#include <QByteArray>
#include <QString>

// The whole file (or its first readAtMost bytes) in memory, for the codecs
// whose libraries or parsers want a buffer. Not mapped: a file that another
// program shortens while it is mapped would kill the process with SIGBUS on
// the next access. Files larger than every picture the limits allow are
// refused. Returns an error message, empty on success.
QString ReadFileBytes(const QString &path, QByteArray *bytes, qint64 readAtMost = -1);

struct ReadRequest;

// For the readers of single-page formats that parse the whole file: a
// request for another page is refused, then the file is read as above.
QString ReadSinglePageFile(const QString &path, const ReadRequest &request, QByteArray *bytes);
