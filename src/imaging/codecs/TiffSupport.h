#pragma once

// libtiff plumbing shared by the TIFF reader and writer: handles that close
// themselves, files libtiff reads through a QFile or writes into memory, and
// the messages libtiff reports about one open file.
//
// libtiff's global message handlers are shared by the whole process (Qt's
// own TIFF plugin installs its own), so every file is opened with handlers
// of its own that collect into a TiffMessages object; nothing is printed and
// no message can reach the wrong reader.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <tiffio.h>

#include <memory>

class TiffMessages {
public:
  void addError(const QString &message);
  bool hasErrors() const { return errorCount_ > 0; }
  int errorCount() const { return errorCount_; }
  // The first error since the count was errorCount() == since.
  QString firstErrorSince(int since) const;
  QString firstError() const { return firstErrorSince(0); }

private:
  // Hostile files can make libtiff complain once per strip; only the first
  // few messages are kept.
  static constexpr int kKept = 32;
  QStringList errors_;
  int errorCount_ = 0;
};

struct TiffCloser {
  void operator()(TIFF *tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// A file libtiff reads through plain reads and seeks. A memory map would
// turn a file that shrinks while it is read (a copy still in progress) into
// a crash; reads just come up short.
struct TiffSource {
  QFile file;
  qint64 size = 0;
};

// Opens path for reading; returns null with the reason in messages when the
// file cannot be opened or is no TIFF. source and messages must outlive the
// handle.
TiffHandle OpenTiffReader(const QString &path, TiffSource &source, TiffMessages &messages);

// Reads up to length bytes at offset straight from the file, for salvaging
// what is left of a cut-off strip. Empty on failure.
QByteArray ReadTiffSourceBytes(TiffSource &source, qint64 offset, qint64 length);

// A growable file in memory: libtiff seeks back and reads its directories
// while writing, which a sequential QIODevice does not allow.
struct TiffMemoryFile {
  QByteArray data;
  qint64 position = 0;
};

TiffHandle OpenTiffWriter(TiffMemoryFile &target, TiffMessages &messages);
