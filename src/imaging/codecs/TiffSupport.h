#pragma once

// libtiff plumbing shared by the TIFF reader and writer: handles that close
// themselves, files libtiff reads through a QIODevice or writes into memory,
// and the messages libtiff reports about one open file. A reader hands
// libtiff the copy of the file already in memory (through a QBuffer); a
// probe hands it the open file.
//
// libtiff's global message handlers are shared by the whole process (Qt's
// own TIFF plugin installs its own), so every file is opened with handlers
// of its own that collect into a TiffMessages object; nothing is printed and
// no message can reach the wrong reader.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <tiffio.h>

#include <memory>

class TiffMessages {
public:
  void AddError(const QString &message);
  bool HasErrors() const { return errorCount_ > 0; }
  int ErrorCount() const { return errorCount_; }
  // The first error since the count was ErrorCount() == since.
  QString FirstErrorSince(int since) const;
  QString FirstError() const { return FirstErrorSince(0); }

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

// A device libtiff reads through plain reads and seeks. A memory map of the
// file would turn a file that shrinks while it is read (a copy still in
// progress) into a crash; reads just come up short.
struct TiffSource {
  QIODevice *device = nullptr;
  qint64 size = 0;
};

// Starts reading the TIFF in device (open, at any position); name is for
// libtiff's messages. Returns null with the reason in messages when it is
// no TIFF. device, source and messages must outlive the handle.
TiffHandle OpenTiffReader(const QString &name, QIODevice &device, TiffSource &source, TiffMessages &messages);

// Reads up to length bytes at offset straight from the source, for salvaging
// what is left of a cut-off strip. Empty on failure.
QByteArray ReadTiffSourceBytes(TiffSource &source, qint64 offset, qint64 length);

// A growable file in memory: libtiff seeks back and reads its directories
// while writing, which a sequential QIODevice does not allow.
struct TiffMemoryFile {
  QByteArray data;
  qint64 position = 0;
};

TiffHandle OpenTiffWriter(TiffMemoryFile &target, TiffMessages &messages);
