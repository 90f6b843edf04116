#include "imaging/IptcData.h"

#include "imaging/ExifThumbnail.h"
#include "imaging/ImageIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("IptcData", text); }

constexpr uint16_t kEnvelopeRecord = 1;
constexpr uint16_t kApplicationRecord = 2;
constexpr uint16_t kModelVersion = 0;
constexpr uint16_t kCharacterSet = 90;
// ISO 2022 escape sequence for UTF-8.
const std::string kUtf8Marker("\x1b%G");

QString NameOf(const QString &path) { return QFileInfo(path).fileName(); }

QString SystemError(int error) { return qt_error_string(error); }

std::unique_ptr<Exiv2::Image> OpenFile(const QString &path) {
  // A FileIo of our own: ImageFactory::open(path) would take names that look
  // like web addresses for downloads.
  Exiv2::BasicIo::AutoPtr io(
      new Exiv2::FileIo(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString()));
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
  return std::unique_ptr<Exiv2::Image>(image.release());
}

std::string RawBytesOf(const Exiv2::Iptcdatum &datum) {
  // copy() gives the bytes as stored: a date is "CCYYMMDD", not the
  // "CCYY-MM-DD" that toString() makes of it.
  std::string bytes(static_cast<size_t>(std::max(0L, datum.size())), '\0');
  if (!bytes.empty())
    datum.copy(reinterpret_cast<Exiv2::byte *>(bytes.data()), Exiv2::bigEndian);
  return bytes;
}

bool IsValidUtf8(const std::string &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  Q_UNUSED(decoded);
  return !decoder.hasError();
}

bool IsAscii(const std::string &bytes) {
  return std::all_of(bytes.cbegin(), bytes.cend(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool DeclaresUtf8(const Exiv2::IptcData &iptc) {
  const auto marker = iptc.findId(kCharacterSet, kEnvelopeRecord);
  return marker != iptc.end() && RawBytesOf(*marker) == kUtf8Marker;
}

// Writers that declare no character set are split between UTF-8 and a
// Latin-1 code page; bytes that are not valid UTF-8 can only be the latter.
QString DecodeText(const std::string &bytes, bool utf8Declared) {
  if (utf8Declared || IsValidUtf8(bytes))
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

void SetText(Exiv2::Iptcdatum &datum, const std::string &utf8) {
  // A string value keeps the bytes as typed, whatever type exiv2 gives the
  // dataset: an empty date or a half-typed time is stored, not refused.
  const Exiv2::StringValue value(utf8);
  datum.setValue(&value);
}

// exiv2 (and what reads through it) skips an empty dataset that ends the
// block, so one with a value is moved behind the empty ones of its record.
// The datasets are written record by record, each record in this order.
Exiv2::IptcData WithNonEmptyLast(const Exiv2::IptcData &iptc) {
  std::vector<Exiv2::Iptcdatum> data(iptc.begin(), iptc.end());
  std::stable_sort(data.begin(), data.end(), [](const Exiv2::Iptcdatum &a, const Exiv2::Iptcdatum &b) {
    return a.record() < b.record();
  });
  if (!data.empty() && data.back().size() == 0) {
    const uint16_t lastRecord = data.back().record();
    const auto filled = std::find_if(data.rbegin(), data.rend(), [lastRecord](const Exiv2::Iptcdatum &datum) {
      return datum.record() == lastRecord && datum.size() > 0;
    });
    if (filled != data.rend())
      std::rotate(filled.base() - 1, filled.base(), data.end());
  }
  Exiv2::IptcData ordered;
  for (const Exiv2::Iptcdatum &datum : data)
    ordered.add(datum);
  return ordered;
}

// One step of the replacement, through the test seam when one is set.
int Injected(const FileOperations::FaultInjector &faults, FileOperations::Step step, const QString &path,
             qint64 position = 0) {
  return faults ? faults(step, path, position) : 0;
}

class FileDescriptor {
public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_;
};

QString NotSaved(const QString &path, const QString &reason) {
  return tr("The IPTC data could not be saved to \u201c%1\u201d: %2").arg(NameOf(path), reason);
}

// Replaces the file's bytes through a temporary file in its folder, so that
// a reader sees the old file or the new one and never a part of either.
QString ReplaceFile(const QString &path, const struct stat &before, QByteArrayView bytes,
                    const FileOperations::FaultInjector &faults) {
  const QFileInfo info(path);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  const FileDescriptor folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.Get() < 0)
    return NotSaved(path, SystemError(errno));

  QByteArray temporary;
  FileDescriptor out;
  for (int attempt = 0; attempt < 100 && out.Get() < 0; ++attempt) {
    temporary = QFile::encodeName(
        QStringLiteral(".%1.orvix-%2")
            .arg(info.fileName())
            .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0')));
    int error = Injected(faults, FileOperations::Step::CreateTemp, path);
    if (error == 0) {
      const int fd =
          ::openat(folderFd.Get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        out.Reset(fd);
        break;
      }
      error = errno;
    }
    if (error != EEXIST)
      return NotSaved(path, SystemError(error));
  }
  if (out.Get() < 0)
    return NotSaved(path, SystemError(EEXIST));

  const auto fail = [&](int error) {
    ::unlinkat(folderFd.Get(), temporary.constData(), 0);
    return NotSaved(path, SystemError(error));
  };

  for (qint64 written = 0; written < bytes.size();) {
    int error = Injected(faults, FileOperations::Step::Write, path, written);
    if (error == 0) {
      const ssize_t count = ::write(out.Get(), bytes.constData() + written, size_t(bytes.size() - written));
      if (count > 0) {
        written += count;
        continue;
      }
      error = count < 0 ? errno : ENOSPC;
      if (error == EINTR)
        continue;
    }
    return fail(error);
  }
  // The copy takes the original's permission bits and, where we may, its
  // owner; a failed chown (not root) leaves the file ours, as any save would.
  if (::fchmod(out.Get(), before.st_mode & 07777) != 0)
    return fail(errno);
  if (before.st_uid != ::geteuid() || before.st_gid != ::getegid())
    (void)::fchown(out.Get(), before.st_uid, before.st_gid);
  int error = Injected(faults, FileOperations::Step::Sync, path);
  if (error == 0 && ::fsync(out.Get()) != 0)
    error = errno;
  if (error == 0 && ::close(out.Release()) != 0)
    error = errno;
  if (error != 0)
    return fail(error);

  // Another program may have written the file since we read it; renaming
  // over it would undo that.
  struct stat now {};
  if (::stat(QFile::encodeName(path).constData(), &now) != 0)
    return fail(errno);
  if (now.st_ino != before.st_ino || now.st_size != before.st_size ||
      now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    ::unlinkat(folderFd.Get(), temporary.constData(), 0);
    return NotSaved(path, tr("the file changed on disk while it was being saved."));
  }

  error = Injected(faults, FileOperations::Step::Rename, path);
  if (error == 0 && ::renameat(folderFd.Get(), temporary.constData(), folderFd.Get(),
                               QFile::encodeName(info.fileName()).constData()) != 0)
    error = errno;
  if (error != 0)
    return fail(error);
  // Some file systems cannot flush a folder (EINVAL); their renames are
  // durable anyway.
  ::fsync(folderFd.Get());
  return {};
}

} // namespace

const QList<IptcField> &IptcFields() {
  static const QList<IptcField> fields = {
      {5, QT_TRANSLATE_NOOP("TIptcForm", "Object name")},
      {120, QT_TRANSLATE_NOOP("TIptcForm", "Caption/Abstract")},
      {25, QT_TRANSLATE_NOOP("TIptcForm", "Keywords")},
      {40, QT_TRANSLATE_NOOP("TIptcForm", "Special Instructions")},
      {55, QT_TRANSLATE_NOOP("TIptcForm", "Date Created (CCYYMMDD)")},
      {60, QT_TRANSLATE_NOOP("TIptcForm", "Time Created (HHMMSS\u00b1HHMM)")},
      {80, QT_TRANSLATE_NOOP("TIptcForm", "By-line")},
      {85, QT_TRANSLATE_NOOP("TIptcForm", "By-line")},
      {90, QT_TRANSLATE_NOOP("TIptcForm", "City")},
      {95, QT_TRANSLATE_NOOP("TIptcForm", "Province/State")},
      {100, QT_TRANSLATE_NOOP("TIptcForm", "Country/Primary Location Code")},
      {101, QT_TRANSLATE_NOOP("TIptcForm", "Country/Primary Location Name")},
      {103, QT_TRANSLATE_NOOP("TIptcForm", "Original Transmission Reference")},
      {110, QT_TRANSLATE_NOOP("TIptcForm", "Credit")},
      {115, QT_TRANSLATE_NOOP("TIptcForm", "Source")},
      {122, QT_TRANSLATE_NOOP("TIptcForm", "Writer/Editor")},
      {7, QT_TRANSLATE_NOOP("TIptcForm", "Edit status")},
      {10, QT_TRANSLATE_NOOP("TIptcForm", "Urgency")},
      {15, QT_TRANSLATE_NOOP("TIptcForm", "Category")},
      {20, QT_TRANSLATE_NOOP("TIptcForm", "Supplemental Category")},
      {22, QT_TRANSLATE_NOOP("TIptcForm", "Fixture Identifier")},
      {30, QT_TRANSLATE_NOOP("TIptcForm", "Release Date (CCYYMMDD)")},
      {35, QT_TRANSLATE_NOOP("TIptcForm", "Release Time (HHMMSS\u00b1HHMM)")},
      {45, QT_TRANSLATE_NOOP("TIptcForm", "Reference Service")},
      {47, QT_TRANSLATE_NOOP("TIptcForm", "Reference Date (CCYYMMDD)")},
      {50, QT_TRANSLATE_NOOP("TIptcForm", "Reference Number")},
      {65, QT_TRANSLATE_NOOP("TIptcForm", "Originating Program")},
      {70, QT_TRANSLATE_NOOP("TIptcForm", "Program Version")},
      {75, QT_TRANSLATE_NOOP("TIptcForm", "Object Cycle (a=morning, b=evening, c=both)")},
      {116, QT_TRANSLATE_NOOP("TIptcForm", "Copyright Notice")},
      {130, QT_TRANSLATE_NOOP("TIptcForm", "Image Type")},
  };
  return fields;
}

QString IptcFieldLabel(const IptcField &field) {
  return QCoreApplication::translate("TIptcForm", field.label);
}

QList<int> IptcDatasets() {
  QList<int> datasets;
  for (const IptcField &field : IptcFields())
    datasets.append(field.dataset);
  return datasets;
}

bool IsIptcReadable(const QString &path) {
  const ImageFileType type = ImageIO::FileTypeOf(path);
  return type == ImageFileType::Jpeg || type == ImageFileType::Tiff;
}

bool IsIptcWritable(const QString &path) { return ImageIO::FileTypeOf(path) == ImageFileType::Jpeg; }

IptcReadResult ReadIptcFields(const QString &path) {
  ExifThumbnailRules::MuteExiv2();
  IptcReadResult result;
  result.values = QStringList(IptcFields().size(), QString());
  if (!IsIptcReadable(path)) {
    result.error = tr("\u201c%1\u201d is neither a JPEG nor a TIFF file.").arg(NameOf(path));
    return result;
  }
  if (!QFileInfo(path).isFile()) {
    result.error = tr("\u201c%1\u201d no longer exists.").arg(NameOf(path));
    return result;
  }
  try {
    const std::unique_ptr<Exiv2::Image> image = OpenFile(path);
    if (!image) {
      result.error =
          tr("The IPTC data of \u201c%1\u201d cannot be read: the file is damaged.").arg(NameOf(path));
      return result;
    }
    image->readMetadata();
    const Exiv2::IptcData &iptc = image->iptcData();
    const bool utf8 = DeclaresUtf8(iptc);
    const QList<IptcField> &fields = IptcFields();
    for (qsizetype row = 0; row < fields.size(); ++row) {
      const auto datum = iptc.findId(uint16_t(fields.at(row).dataset), kApplicationRecord);
      if (datum != iptc.end())
        result.values[row] = DecodeText(RawBytesOf(*datum), utf8);
    }
  } catch (const std::exception &error) {
    result.error = tr("The IPTC data of \u201c%1\u201d cannot be read: %2")
                       .arg(NameOf(path), QString::fromLocal8Bit(error.what()));
  }
  return result;
}

QString WriteIptcFields(const QString &path, const QStringList &values,
                        const FileOperations::FaultInjector &faults) {
  ExifThumbnailRules::MuteExiv2();
  const QList<IptcField> &fields = IptcFields();
  if (values.size() != fields.size())
    return NotSaved(path, tr("the fields do not match the IPTC rows."));
  if (!IsIptcWritable(path))
    return NotSaved(path, tr("IPTC data is written into JPEG files only."));

  // A link is followed: the file it names gets the data and stays a file.
  const QString target = QFileInfo(path).canonicalFilePath();
  struct stat before {};
  if (target.isEmpty() || ::stat(QFile::encodeName(target).constData(), &before) != 0)
    return NotSaved(path, tr("the file no longer exists."));
  if (!S_ISREG(before.st_mode))
    return NotSaved(path, tr("it is not a regular file."));
  // A file whose owner took away its write permission is left alone also
  // by root, whom permission bits do not stop, the way a read-only
  // attribute is honoured.
  if (!(before.st_mode & S_IWUSR) || ::access(QFile::encodeName(target).constData(), W_OK) != 0)
    return NotSaved(path, tr("the file is read-only."));

  QFile file(target);
  if (!file.open(QIODevice::ReadOnly))
    return NotSaved(path, file.errorString());
  const QByteArray original = file.readAll();
  file.close();
  if (original.size() != before.st_size)
    return NotSaved(path, tr("the file changed on disk while it was being saved."));

  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte *>(original.constData()), long(original.size()));
    if (!image.get() || image->imageType() != Exiv2::ImageType::jpeg)
      return NotSaved(path, tr("the file is not a JPEG picture."));
    image->readMetadata();
    Exiv2::IptcData iptc = image->iptcData();
    const bool wasUtf8 = DeclaresUtf8(iptc);

    // Everything we write is UTF-8: text of other datasets that came in
    // another character set is carried over into it.
    bool beyondAscii = false;
    for (Exiv2::Iptcdatum &datum : iptc) {
      if (datum.record() != kApplicationRecord || datum.typeId() != Exiv2::string)
        continue;
      const std::string bytes = RawBytesOf(datum);
      if (IsAscii(bytes))
        continue;
      const QByteArray utf8 = DecodeText(bytes, wasUtf8).toUtf8();
      SetText(datum, utf8.toStdString());
      beyondAscii = true;
    }
    for (qsizetype row = 0; row < fields.size(); ++row) {
      const QByteArray utf8 = values.at(row).toUtf8();
      const std::string text(utf8.constData(), size_t(utf8.size()));
      beyondAscii = beyondAscii || !IsAscii(text);
      const uint16_t dataset = uint16_t(fields.at(row).dataset);
      auto existing = iptc.findId(dataset, kApplicationRecord);
      if (existing != iptc.end()) {
        SetText(*existing, text);
      } else {
        Exiv2::Iptcdatum datum{Exiv2::IptcKey(dataset, kApplicationRecord)};
        SetText(datum, text);
        iptc.add(datum);
      }
    }
    if (beyondAscii && !wasUtf8) {
      // The envelope record is only valid with its model version.
      if (iptc.findId(kModelVersion, kEnvelopeRecord) == iptc.end()) {
        Exiv2::UShortValue version(4);
        iptc.add(Exiv2::IptcKey(kModelVersion, kEnvelopeRecord), &version);
      }
      auto marker = iptc.findId(kCharacterSet, kEnvelopeRecord);
      if (marker != iptc.end()) {
        SetText(*marker, kUtf8Marker);
      } else {
        Exiv2::Iptcdatum datum{Exiv2::IptcKey(kCharacterSet, kEnvelopeRecord)};
        SetText(datum, kUtf8Marker);
        iptc.add(datum);
      }
    }
    image->setIptcData(WithNonEmptyLast(iptc));
    image->writeMetadata();
    // The new file's bytes, read in place from exiv2's memory.
    Exiv2::BasicIo &io = image->io();
    const long size = long(io.size());
    const Exiv2::byte *bytes = size > 0 ? io.mmap() : nullptr;
    if (!bytes)
      return NotSaved(path, tr("the new IPTC data could not be made."));
    const QString error =
        ReplaceFile(target, before, QByteArrayView(reinterpret_cast<const char *>(bytes), size), faults);
    io.munmap();
    return error;
  } catch (const std::exception &error) {
    return NotSaved(path, QString::fromLocal8Bit(error.what()));
  }
}
