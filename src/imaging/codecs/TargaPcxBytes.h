#pragma once

// What the Targa and PCX codecs share: the whole file held in memory, a
// cursor that never reads past its end, and the answer to a page request
// for formats with one picture per file.

#include "imaging/ImageIO.h"
#include "imaging/codecs/FileBytes.h"
#include "imaging/codecs/ImageCodec.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>

namespace TargaPcx {

inline QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

class ByteCursor {
public:
  ByteCursor(const uchar *data, qint64 size, qint64 position = 0)
      : data_(data), size_(size), position_(std::clamp<qint64>(position, 0, size)) {}

  qint64 Position() const { return position_; }
  qint64 Remaining() const { return size_ - position_; }
  bool AtEnd() const { return position_ >= size_; }

  // The next byte, or -1 at the end.
  int Byte() { return position_ < size_ ? data_[position_++] : -1; }

  // The next count bytes in place, or nullptr (and nothing consumed) when
  // fewer are left.
  const uchar *Take(qint64 count) {
    if (count < 0 || count > Remaining())
      return nullptr;
    const uchar *start = data_ + position_;
    position_ += count;
    return start;
  }

  bool Copy(uchar *target, qint64 count) {
    const uchar *source = Take(count);
    if (!source)
      return false;
    std::memcpy(target, source, size_t(count));
    return true;
  }

private:
  const uchar *data_;
  qint64 size_;
  qint64 position_;
};

inline int Le16(const uchar *p) { return p[0] | (p[1] << 8); }
inline quint32 Le32(const uchar *p) {
  return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
inline void PutLe16(QByteArray &out, int value) {
  out.append(char(value & 0xff));
  out.append(char((value >> 8) & 0xff));
}
inline void PutLe32(QByteArray &out, quint32 value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.append(char((value >> shift) & 0xff));
}

// Reports progress in whole percent, each value once; false when the read
// is to stop.
class ProgressReporter {
public:
  ProgressReporter(const ReadRequest &request, int total) : request_(request), total_(total) {}
  bool Update(int done) {
    if (total_ <= 0)
      return !StopRequested(request_);
    const int percent = int(qint64(done) * 100 / total_);
    if (percent == last_)
      return !StopRequested(request_);
    last_ = percent;
    return ReportProgress(request_, percent);
  }

private:
  const ReadRequest &request_;
  int total_;
  int last_ = -1;
};

} // namespace TargaPcx
