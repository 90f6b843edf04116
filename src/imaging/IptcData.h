#pragma once

// The IPTC fields the program shows and edits: 31 datasets of record 2
// (the application record), read from JPEG and TIFF files and written into
// JPEG files without touching the compressed picture.
//
// Text is stored as UTF-8 with the record-1 character-set marker (ESC % G)
// whenever it goes beyond ASCII, so that other programs decode it right.
// Files written by others are read as UTF-8 when they say so or when their
// bytes are valid UTF-8, otherwise as Latin-1.

#include "platform/FileOperations.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct IptcField {
  int dataset;       // record 2 dataset number
  const char *label; // untranslated; IptcFieldLabel() gives the shown text
};

// The 31 fields in the order they are shown.
const QList<IptcField> &IptcFields();
QString IptcFieldLabel(const IptcField &field);
// The dataset numbers of IptcFields(), in the same order.
QList<int> IptcDatasets();

// Which files have IPTC fields to show: JPEG (editable) and TIFF
// (read-only), by extension.
bool IsIptcReadable(const QString &path);
bool IsIptcWritable(const QString &path);

struct IptcReadResult {
  QStringList values; // one per field of IptcFields(); empty for an absent one
  QString error;
  bool Ok() const { return error.isEmpty(); }
};

// The first entry of each field's dataset; a file without IPTC data gives
// 31 empty values.
IptcReadResult ReadIptcFields(const QString &path);

// Writes the 31 values into the JPEG file, in order: the first entry of each
// dataset gets the value, or a new entry is added when there is none, so
// that every field is present afterwards, empty ones included. Further
// entries of repeatable datasets, the other IPTC datasets, EXIF, XMP and the
// compressed picture are kept as they were.
//
// The file is replaced atomically: the new bytes go into a temporary file in
// the same folder, are flushed to the disk, get the file's permissions and
// owner, and are then renamed over it. A file whose write permission was
// taken away is refused (also for root), as is a file that changed on disk
// while it was being rewritten. Returns the message for the user, empty on
// success.
//
// faults: a test seam with the contract of FileOperations::FaultInjector
// (steps CreateTemp, Write, Sync and Rename, with the final path).
QString WriteIptcFields(const QString &path, const QStringList &values,
                        const FileOperations::FaultInjector &faults = {});
