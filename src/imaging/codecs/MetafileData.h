#pragma once

// Little-endian access to metafile bytes for the EMF and WMF codecs. Every
// read is checked against the block it comes from, so that a hostile length
// or offset ends the read with a message instead of running off the buffer.

#include "imaging/codecs/FileBytes.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstring>

struct ReadRequest;

namespace Metafile {

// Thrown when the file's own numbers contradict it. reason is an untranslated
// phrase in the "ImageIO" context; the codec shows it as "The metafile is
// damaged: <reason>."
struct Damaged {
  const char *reason;
};

[[noreturn]] inline void ThrowDamaged(const char *reason) { throw Damaged{reason}; }

// The user-facing sentence for a Damaged exception.
QString DamagedMessage(const Damaged &damaged);

class Bytes {
public:
  Bytes() = default;
  Bytes(const uchar *data, qint64 size) : data_(data), size_(size) {}

  const uchar *Data() const { return data_; }
  qint64 size() const { return size_; }
  bool Contains(qint64 offset, qint64 length) const {
    return offset >= 0 && length >= 0 && offset <= size_ && length <= size_ - offset;
  }
  Bytes Mid(qint64 offset, qint64 length) const {
    Check(offset, length);
    return {data_ + offset, length};
  }

  quint8 U8(qint64 offset) const {
    Check(offset, 1);
    return data_[offset];
  }
  quint16 U16(qint64 offset) const {
    Check(offset, 2);
    return qFromLittleEndian<quint16>(data_ + offset);
  }
  qint16 I16(qint64 offset) const { return qint16(U16(offset)); }
  quint32 U32(qint64 offset) const {
    Check(offset, 4);
    return qFromLittleEndian<quint32>(data_ + offset);
  }
  qint32 I32(qint64 offset) const { return qint32(U32(offset)); }
  float F32(qint64 offset) const {
    const quint32 raw = U32(offset);
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
  }

private:
  void Check(qint64 offset, qint64 length) const {
    if (!Contains(offset, length))
      ThrowDamaged(QT_TRANSLATE_NOOP("ImageIO", "a field lies outside its record"));
  }

  const uchar *data_ = nullptr;
  qint64 size_ = 0;
};

// A whole file held for reading.
class FileBytes {
public:
  // Empty bytes() with error() set when the file cannot be read (or, with
  // a request, when it asks for a page other than the first).
  explicit FileBytes(QIODevice &file);
  FileBytes(const FileSnapshot &file, const ReadRequest &request);
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;

  Bytes AllBytes() const { return bytes_; }
  QString Error() const { return error_; }

private:
  void Take(const QString &error);

  QByteArray copy_;
  Bytes bytes_;
  QString error_;
};

// Appends little-endian values, for the writers.
class ByteWriter {
public:
  explicit ByteWriter(QByteArray &out) : out_(out) {}
  void U16(quint16 value) { Append(qToLittleEndian(value)); }
  void I16(qint16 value) { U16(quint16(value)); }
  void U32(quint32 value) { Append(qToLittleEndian(value)); }
  void I32(qint32 value) { U32(quint32(value)); }
  void Bytes(const QByteArray &data) { out_.append(data); }

private:
  template <typename T> void Append(T value) {
    out_.append(reinterpret_cast<const char *>(&value), sizeof value);
  }
  QByteArray &out_;
};

} // namespace Metafile
