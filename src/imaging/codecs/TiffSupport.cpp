#include "imaging/codecs/TiffSupport.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace {

// libtiff refuses single allocations above this, so that a small compressed
// file cannot make it allocate gigabytes for one strip; our own page buffers
// are bounded by ImageIO::CheckLimits.
constexpr tmsize_t kMaxLibtiffAllocation = tmsize_t(512) * 1024 * 1024;

int CollectError(TIFF *tif, void *userData, const char *module, const char *format, va_list arguments) {
  Q_UNUSED(module);
  try {
    QString message = QString::vasprintf(format, arguments).trimmed();
    // The user knows which file it is; the full path only clutters.
    if (tif) {
      const QString prefix = QString::fromLocal8Bit(TIFFFileName(tif)) + QStringLiteral(": ");
      if (message.startsWith(prefix))
        message.remove(0, prefix.size());
    }
    static_cast<TiffMessages *>(userData)->AddError(message);
  } catch (...) {
    // Out of memory while formatting a message: the read fails anyway.
  }
  return 1; // handled: keep libtiff's global handlers out of it
}

// Warnings are about unknown tags and quirks that libtiff copes with; they
// mean nothing to the user.
int IgnoreWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct OptionsDeleter {
  void operator()(TIFFOpenOptions *options) const { TIFFOpenOptionsFree(options); }
};

std::unique_ptr<TIFFOpenOptions, OptionsDeleter> MakeOptions(TiffMessages &messages) {
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options)
    return options;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), CollectError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibtiffAllocation);
  return options;
}

// Offsets arrive as unsigned 64-bit numbers; a relative seek backwards is a
// wrapped negative number.
qint64 SeekTarget(toff_t offset, int whence, qint64 current, qint64 size) {
  const auto delta = static_cast<qint64>(offset);
  switch (whence) {
  case SEEK_SET:
    return delta;
  case SEEK_CUR:
    return current + delta;
  case SEEK_END:
    return size + delta;
  default:
    return -1;
  }
}

// --- reading through a QIODevice ---------------------------------------------

tmsize_t SourceRead(thandle_t handle, void *buffer, tmsize_t size) {
  auto *source = static_cast<TiffSource *>(handle);
  return source->device->read(static_cast<char *>(buffer), size);
}

tmsize_t SourceWrite(thandle_t, void *, tmsize_t) { return -1; }

toff_t SourceSeek(thandle_t handle, toff_t offset, int whence) {
  auto *source = static_cast<TiffSource *>(handle);
  const qint64 target = SeekTarget(offset, whence, source->device->pos(), source->size);
  if (target < 0 || !source->device->seek(target))
    return static_cast<toff_t>(-1);
  return static_cast<toff_t>(target);
}

int SourceClose(thandle_t) { return 0; }

toff_t SourceSize(thandle_t handle) { return static_cast<toff_t>(static_cast<TiffSource *>(handle)->size); }

int NoMap(thandle_t, void **, toff_t *) { return 0; }
void NoUnmap(thandle_t, void *, toff_t) {}

// --- writing into memory ---------------------------------------------------------

tmsize_t MemoryRead(thandle_t handle, void *buffer, tmsize_t size) {
  auto *target = static_cast<TiffMemoryFile *>(handle);
  if (size < 0 || target->position < 0)
    return -1;
  const qint64 available = std::max<qint64>(0, target->data.size() - target->position);
  const qint64 count = std::min<qint64>(size, available);
  if (count > 0)
    std::memcpy(buffer, target->data.constData() + target->position, size_t(count));
  target->position += count;
  return count;
}

tmsize_t MemoryWrite(thandle_t handle, void *buffer, tmsize_t size) {
  auto *target = static_cast<TiffMemoryFile *>(handle);
  if (size < 0 || target->position < 0)
    return -1;
  // No exception may unwind through libtiff's C frames.
  try {
    const qint64 end = target->position + size;
    if (end > target->data.size()) {
      if (end > target->data.capacity())
        target->data.reserve(std::max<qint64>(end, target->data.capacity() * 2));
      // A seek past the end leaves a gap that must read back as zeros.
      const qint64 oldSize = target->data.size();
      target->data.resize(end);
      if (target->position > oldSize)
        std::memset(target->data.data() + oldSize, 0, size_t(target->position - oldSize));
    }
    if (size > 0)
      std::memcpy(target->data.data() + target->position, buffer, size_t(size));
    target->position = end;
    return size;
  } catch (...) {
    return -1;
  }
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
  auto *target = static_cast<TiffMemoryFile *>(handle);
  const qint64 position = SeekTarget(offset, whence, target->position, target->data.size());
  if (position < 0)
    return static_cast<toff_t>(-1);
  target->position = position;
  return static_cast<toff_t>(position);
}

toff_t MemorySize(thandle_t handle) {
  return static_cast<toff_t>(static_cast<TiffMemoryFile *>(handle)->data.size());
}

} // namespace

void TiffMessages::AddError(const QString &message) {
  ++errorCount_;
  if (errors_.size() < kKept)
    errors_.append(message);
}

QString TiffMessages::FirstErrorSince(int since) const {
  if (since < 0 || since >= errorCount_)
    return {};
  return since < errors_.size() ? errors_[since] : errors_.value(errors_.size() - 1);
}

TiffHandle OpenTiffReader(const QString &name, QIODevice &device, TiffSource &source,
                          TiffMessages &messages) {
  source.device = &device;
  source.size = device.size();
  if (!device.seek(0)) {
    messages.AddError(device.errorString());
    return nullptr;
  }
  const auto options = MakeOptions(messages);
  if (!options) {
    messages.AddError(QStringLiteral("Out of memory."));
    return nullptr;
  }
  const QByteArray localName = name.toLocal8Bit();
  // "m": no memory mapping, see TiffSource.
  return TiffHandle(TIFFClientOpenExt(localName.constData(), "rm", &source, SourceRead, SourceWrite,
                                      SourceSeek, SourceClose, SourceSize, NoMap, NoUnmap, options.get()));
}

QByteArray ReadTiffSourceBytes(TiffSource &source, qint64 offset, qint64 length) {
  if (offset < 0 || length <= 0 || offset >= source.size)
    return {};
  const qint64 keep = source.device->pos();
  QByteArray bytes;
  if (source.device->seek(offset))
    bytes = source.device->read(std::min(length, source.size - offset));
  source.device->seek(keep);
  return bytes;
}

TiffHandle OpenTiffWriter(TiffMemoryFile &target, TiffMessages &messages) {
  const auto options = MakeOptions(messages);
  if (!options) {
    messages.AddError(QStringLiteral("Out of memory."));
    return nullptr;
  }
  return TiffHandle(TIFFClientOpenExt("memory", "wm", &target, MemoryRead, MemoryWrite, MemorySeek,
                                      SourceClose, MemorySize, NoMap, NoUnmap, options.get()));
}
