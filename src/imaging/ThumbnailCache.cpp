#include "imaging/ThumbnailCache.h"

#include "imaging/Resampler.h"
#include "platform/AtomicFileWriter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr std::array<ThumbnailSizeClass, 4> kClasses = {ThumbnailSizeClass::Normal, ThumbnailSizeClass::Large,
                                                        ThumbnailSizeClass::XLarge,
                                                        ThumbnailSizeClass::XXLarge};

// An entry is at most a 1024-pixel PNG; anything far beyond is not one of
// ours or anyone's and is not worth the memory.
constexpr qint64 kMaxEntryBytes = 32 * 1024 * 1024;

constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Speed matters more than size: the whole entry is a few dozen kilobytes.
constexpr int kPngCompression = 3;

const char *const kKeyUri = "Thumb::URI";
const char *const kKeyMTime = "Thumb::MTime";
const char *const kKeySize = "Thumb::Size";
const char *const kKeyWidth = "Thumb::Image::Width";
const char *const kKeyHeight = "Thumb::Image::Height";

// The bytes GLib leaves as they are in a file address's path; everything
// else is written as %XX with capitals.
bool IsKeptInUri(uchar c) {
  constexpr std::string_view kKept = "!$&'()*+,-./:=@_~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && kKept.find(char(c)) != std::string_view::npos);
}

// Whole seconds, rounded down also before 1970, as stat's st_mtime gives them.
qint64 WholeSeconds(qint64 milliseconds) {
  return milliseconds >= 0 ? milliseconds / 1000 : -((-milliseconds + 999) / 1000);
}

bool IsUnder(const QString &path, const QString &folder) {
  return !folder.isEmpty() && path.startsWith(folder) && path.size() > folder.size() &&
         path.at(folder.size()) == QLatin1Char('/');
}

// Written aside and renamed over, so that a reader sees the whole entry or
// none, but not forced to the disk: an entry lost to a power cut is simply
// made again, and syncing each one cost a tenth of the time of making it.
// Mode 0600 keeps other users from learning what this one looked at.
bool WriteEntryFile(const QString &entryPath, const QByteArray &png) {
  AtomicFileWriter::Options options;
  options.syncToDisk = false;
  options.newFileMode = 0600;
  options.temporaryBesideTarget = true;
  return AtomicFileWriter::WriteFile(entryPath, png, options).isEmpty();
}

// Makes the folder and any missing parents private to the user, as the
// base directory rules ask of folders created under the cache home.
bool MakePrivateFolder(const QString &folder) {
  const QFileInfo info(folder);
  if (info.isDir())
    return true;
  if (info.exists())
    return false;
  const QString parent = QFileInfo(folder).absolutePath();
  if (parent == folder || !MakePrivateFolder(parent))
    return false;
  return QDir().mkdir(folder, kPrivateFolder) || QFileInfo(folder).isDir();
}

// ----------------------------------------------------------------- PNG text

constexpr std::array<quint32, 256> MakeCrcTable() {
  std::array<quint32, 256> table{};
  for (quint32 n = 0; n < 256; ++n) {
    quint32 c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<quint32, 256> kCrcTable = MakeCrcTable();

quint32 Crc32(QByteArrayView bytes) {
  quint32 c = 0xFFFFFFFFu;
  for (const char byte : bytes)
    c = kCrcTable[(c ^ uchar(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void AppendBigEndian(QByteArray &out, quint32 value) {
  out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// An uncompressed tEXt chunk. Some readers of the shared cache (GLib's
// check among them) look at tEXt chunks only, while Qt writes long texts
// compressed; so the texts are added to Qt's PNG by hand.
QByteArray TextChunk(const char *key, const QByteArray &value) {
  QByteArray body = QByteArray("tEXt") + key + '\0' + value;
  QByteArray chunk;
  AppendBigEndian(chunk, quint32(body.size() - 4));
  chunk += body;
  AppendBigEndian(chunk, Crc32(body));
  return chunk;
}

// The PNG with the chunks inserted right after its header chunk, so that a
// reader finds them without decoding the pixels.
QByteArray WithChunks(const QByteArray &png, const QByteArray &chunks) {
  // Signature (8), then IHDR: length (4), type (4), 13 bytes, CRC (4).
  constexpr qsizetype kHeaderEnd = 8 + 4 + 4 + 13 + 4;
  if (png.size() < kHeaderEnd || png.mid(12, 4) != "IHDR")
    return {};
  return png.left(kHeaderEnd) + chunks + png.mid(kHeaderEnd);
}

QByteArray EncodePng(const QImage &image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.setCompression(kPngCompression);
  if (!writer.write(image))
    return {};
  return bytes;
}

} // namespace

QSize ThumbnailSizeFor(QSize picture, QSize box) {
  if (picture.isEmpty() || box.isEmpty())
    return {};
  if (picture.width() <= box.width() && picture.height() <= box.height())
    return picture;
  const double scale =
      std::min(double(box.width()) / picture.width(), double(box.height()) / picture.height());
  const int width = std::clamp(int(std::lround(picture.width() * scale)), 1, box.width());
  const int height = std::clamp(int(std::lround(picture.height() * scale)), 1, box.height());
  return {width, height};
}

ThumbnailCache::ThumbnailCache() : root_(DefaultRoot()) {}

ThumbnailCache::ThumbnailCache(const QString &root)
    : root_(QDir::cleanPath(QFileInfo(root).absoluteFilePath())) {}

QString ThumbnailCache::DefaultRoot() {
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                         QStringLiteral("/thumbnails"));
}

int ThumbnailCache::SideOf(ThumbnailSizeClass sizeClass) {
  switch (sizeClass) {
  case ThumbnailSizeClass::Normal:
    return 128;
  case ThumbnailSizeClass::Large:
    return 256;
  case ThumbnailSizeClass::XLarge:
    return 512;
  case ThumbnailSizeClass::XXLarge:
    return 1024;
  }
  return 128;
}

QString ThumbnailCache::FolderNameOf(ThumbnailSizeClass sizeClass) {
  switch (sizeClass) {
  case ThumbnailSizeClass::Normal:
    return QStringLiteral("normal");
  case ThumbnailSizeClass::Large:
    return QStringLiteral("large");
  case ThumbnailSizeClass::XLarge:
    return QStringLiteral("x-large");
  case ThumbnailSizeClass::XXLarge:
    return QStringLiteral("xx-large");
  }
  return QStringLiteral("normal");
}

std::optional<ThumbnailSizeClass> ThumbnailCache::ClassFor(QSize box) {
  const int side = std::max(box.width(), box.height());
  for (const ThumbnailSizeClass sizeClass : kClasses) {
    if (side <= SideOf(sizeClass))
      return sizeClass;
  }
  return std::nullopt;
}

QByteArray ThumbnailCache::UriFor(const QString &path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const QByteArray bytes = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  QByteArray uri("file://");
  uri.reserve(uri.size() + bytes.size() * 3);
  for (const char byte : bytes) {
    const uchar c = uchar(byte);
    if (IsKeptInUri(c)) {
      uri.append(byte);
    } else {
      uri.append('%').append(kHex[c >> 4]).append(kHex[c & 15]);
    }
  }
  return uri;
}

QString ThumbnailCache::ThumbnailPathFor(const QString &path, ThumbnailSizeClass sizeClass) {
  return ThumbnailCache().EntryPathFor(path, sizeClass);
}

QString ThumbnailCache::EntryPathFor(const QString &path, ThumbnailSizeClass sizeClass) const {
  const QByteArray md5 = QCryptographicHash::hash(UriFor(path), QCryptographicHash::Md5).toHex();
  return root_ + QLatin1Char('/') + FolderNameOf(sizeClass) + QLatin1Char('/') + QString::fromLatin1(md5) +
         QStringLiteral(".png");
}

bool ThumbnailCache::IsInsideCache(const QString &path) const {
  const QFileInfo file(path);
  if (IsUnder(QDir::cleanPath(file.absoluteFilePath()), root_))
    return true;
  // The same folder reached through a symbolic link.
  const QString canonicalRoot = QFileInfo(root_).canonicalFilePath();
  const QString canonicalFile = file.canonicalFilePath();
  return !canonicalRoot.isEmpty() && !canonicalFile.isEmpty() && IsUnder(canonicalFile, canonicalRoot);
}

std::optional<ThumbnailCache::Entry> ThumbnailCache::ReadEntry(const QString &entryPath,
                                                               const QByteArray &uri, const FileStamp &stamp,
                                                               int maxSide) const {
  QFile file(entryPath);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntryBytes)
    return std::nullopt;
  const QByteArray bytes = file.readAll();
  // An entry cut short (by a writer that does not rename into place) is
  // passed over without troubling the decoder.
  static constexpr char kEnd[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
  if (!bytes.endsWith(QByteArrayView(kEnd, sizeof kEnd - 1)))
    return std::nullopt;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  const QSize size = reader.size();
  // Others may round differently; a picture far beyond the class is no
  // thumbnail of it.
  if (size.isEmpty() || std::max(size.width(), size.height()) > 2 * maxSide)
    return std::nullopt;

  const auto matches = [&](const auto &textOf) {
    bool mtimeOk = false;
    const qint64 mtime = textOf(kKeyMTime).trimmed().toLongLong(&mtimeOk);
    if (textOf(kKeyUri) != QLatin1String(uri) || !mtimeOk || mtime != WholeSeconds(stamp.modifiedMs))
      return false;
    const QString sizeText = textOf(kKeySize);
    bool sizeOk = false;
    const qint64 fileSize = sizeText.trimmed().toLongLong(&sizeOk);
    return sizeText.isEmpty() || stamp.size < 0 || (sizeOk && fileSize == stamp.size);
  };
  // The texts usually come before the pixels; a writer that put them
  // after is only checked once the pixels are read.
  const bool checkedEarly = !reader.text(QLatin1String(kKeyUri)).isEmpty();
  if (checkedEarly && !matches([&](const char *key) { return reader.text(QLatin1String(key)); }))
    return std::nullopt;
  QImage image;
  if (!reader.read(&image) || image.isNull())
    return std::nullopt;
  if (!checkedEarly && !matches([&](const char *key) { return image.text(QLatin1String(key)); }))
    return std::nullopt;

  Entry entry;
  const int width = image.text(QLatin1String(kKeyWidth)).toInt();
  const int height = image.text(QLatin1String(kKeyHeight)).toInt();
  if (width > 0 && height > 0)
    entry.originalSize = QSize(width, height);
  entry.image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  return entry;
}

std::optional<ThumbnailCache::Entry> ThumbnailCache::Lookup(const QString &path, const FileStamp &stamp,
                                                            QSize wanted) const {
  if (stamp.modifiedMs < 0 || IsInsideCache(path))
    return std::nullopt;
  const QByteArray uri = UriFor(path);
  const auto covering = ClassFor(wanted);
  const int first = covering ? int(*covering) : int(kClasses.size());
  const auto holdsWholePicture = [](const Entry &entry) {
    return entry.originalSize.isValid() && entry.image.size() == entry.originalSize;
  };

  for (int index = first; index < int(kClasses.size()); ++index) {
    const ThumbnailSizeClass sizeClass = kClasses[size_t(index)];
    auto entry = ReadEntry(EntryPathFor(path, sizeClass), uri, stamp, SideOf(sizeClass));
    if (!entry)
      continue;
    // An entry that states the picture's size must have been made large
    // enough for its class (a pixel of rounding aside).
    if (entry->originalSize.isValid() && !holdsWholePicture(*entry)) {
      const QSize needed = ThumbnailSizeFor(entry->originalSize, wanted);
      if (entry->image.width() + 1 < needed.width() || entry->image.height() + 1 < needed.height())
        continue;
    }
    return entry;
  }
  // A picture smaller than the box is whole in any class.
  for (int index = first - 1; index >= 0; --index) {
    const ThumbnailSizeClass sizeClass = kClasses[size_t(index)];
    auto entry = ReadEntry(EntryPathFor(path, sizeClass), uri, stamp, SideOf(sizeClass));
    if (entry && holdsWholePicture(*entry))
      return entry;
  }
  return std::nullopt;
}

bool ThumbnailCache::Store(const QString &path, const FileStamp &stamp, ThumbnailSizeClass sizeClass,
                           const QImage &thumbnail, QSize originalSize) const {
  if (thumbnail.isNull() || stamp.modifiedMs < 0 || IsInsideCache(path))
    return false;
  const int side = SideOf(sizeClass);
  QImage image = thumbnail;
  if (image.width() > side || image.height() > side) {
    const QSize fitted = ThumbnailSizeFor(originalSize.isValid() ? originalSize : image.size(), {side, side});
    image = Resample(image, fitted, ResampleFilter::Triangle);
  }
  image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull())
    return false;

  QByteArray chunks = TextChunk(kKeyUri, UriFor(path)) +
                      TextChunk(kKeyMTime, QByteArray::number(WholeSeconds(stamp.modifiedMs)));
  if (stamp.size >= 0)
    chunks += TextChunk(kKeySize, QByteArray::number(stamp.size));
  if (originalSize.isValid() && !originalSize.isEmpty()) {
    chunks += TextChunk(kKeyWidth, QByteArray::number(originalSize.width()));
    chunks += TextChunk(kKeyHeight, QByteArray::number(originalSize.height()));
  }
  const QByteArray png = WithChunks(EncodePng(image), chunks);
  if (png.isEmpty())
    return false;

  const QString entryPath = EntryPathFor(path, sizeClass);
  if (!MakePrivateFolder(QFileInfo(entryPath).absolutePath()))
    return false;
  return WriteEntryFile(entryPath, png);
}
