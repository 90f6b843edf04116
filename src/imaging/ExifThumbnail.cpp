#include "imaging/ExifThumbnail.h"

#include "imaging/ImageIO.h"
#include "imaging/codecs/FileBytes.h"
#include "platform/AtomicFileWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ExifThumbnail", text); }

QString NotUpdated(const QString &path, const QString &reason) {
  return tr("The EXIF thumbnail of %1 could not be updated: %2").arg(QFileInfo(path).fileName(), reason);
}

QString Vanished(const QString &path) { return tr("File \"%1\" Does Not Exist").arg(path); }

int LongestSide(QSize size) { return std::max(size.width(), size.height()); }

// What a JPEG's header says about its picture and its thumbnail.
struct HeaderFacts {
  QSize stored; // the frame as stored, before any EXIF orientation
  int orientation = 1;
  QSize thumbnail; // empty when there is none
};

// The thumbnail's size from its own header; exiv2 hands out a JPEG
// thumbnail as it is and an uncompressed one wrapped as a TIFF.
QSize ThumbnailSizeOf(const Exiv2::ExifData &exif) {
  const Exiv2::ExifThumbC thumb(exif);
  const std::string extension = thumb.extension();
  if (extension != ".jpg" && extension != ".tif")
    return {};
  const Exiv2::DataBuf data = thumb.copy();
  if (data.size_ <= 0)
    return {};
  QByteArray bytes(reinterpret_cast<const char *>(data.pData_), data.size_);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, extension == ".jpg" ? "jpeg" : "tiff");
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  return size.isEmpty() ? QSize() : size;
}

// Nothing for a file exiv2 does not take for a JPEG. Throws what exiv2
// throws.
std::optional<HeaderFacts> ReadHeader(Exiv2::Image &image) {
  if (image.mimeType() != "image/jpeg")
    return std::nullopt;
  image.readMetadata();
  HeaderFacts facts;
  facts.stored = QSize(image.pixelWidth(), image.pixelHeight());
  const Exiv2::ExifData &exif = image.exifData();
  const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (orientation != exif.end() && orientation->count() > 0) {
    const long value = orientation->toLong();
    facts.orientation = value >= 1 && value <= 8 ? int(value) : 1;
  }
  facts.thumbnail = ThumbnailSizeOf(exif);
  return facts;
}

qint64 ScanDataStart(const QByteArray &jpeg);

// Reads only the segments before the picture's data, from a copy in memory:
// the file is opened only when it is a regular file (a pipe named like a
// picture would block exiv2's own open for good), and ImageFactory::open(path)
// would take names that look like web addresses for downloads.
std::optional<HeaderFacts> ReadHeader(const QString &path) {
  if (ImageIO::FileTypeOf(path) != ImageFileType::Jpeg)
    return std::nullopt;
  // Camera previews may make the header long; most are read by the first.
  for (const qint64 limit : {qint64(256) << 10, qint64(64) << 20}) {
    QByteArray bytes;
    if (!ReadFileBytes(path, &bytes, limit).isEmpty())
      return std::nullopt;
    if (ScanDataStart(bytes) < 0 && bytes.size() == limit)
      continue;
    ExifThumbnailRules::MuteExiv2();
    try {
      Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
          reinterpret_cast<const Exiv2::byte *>(bytes.constData()), long(bytes.size()));
      return image.get() ? ReadHeader(*image) : std::nullopt;
    } catch (const std::exception &) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Rewriting a thumbnail that already has the size a rewrite would give it
// cannot bring its shape nearer: for very wide or tall pictures the
// thumbnail's short side is too few pixels to match within the tolerance,
// and such a file would be rewritten afresh every time it is seen.
bool RewriteWouldHelp(const HeaderFacts &facts) {
  return !facts.thumbnail.isEmpty() && ExifThumbnailRatioMismatch(facts.stored, facts.thumbnail) &&
         facts.thumbnail != ExifThumbnailRules::SizeFor(facts.stored);
}

// Undoes the EXIF orientation that ImageIO applied on reading (6 and 8
// are each other's inverse; the other turns are their own).
QImage ToStoredOrientation(const QImage &shown, int orientation) {
  const auto turned = [&shown](int degrees) { return shown.transformed(QTransform().rotate(degrees)); };
  switch (orientation) {
  case 2:
    return shown.mirrored(true, false);
  case 3:
    return shown.mirrored(true, true);
  case 4:
    return shown.mirrored(false, true);
  case 5:
    return turned(90).mirrored(true, false);
  case 6:
    return turned(270);
  case 7:
    return turned(270).mirrored(true, false);
  case 8:
    return turned(90);
  default:
    return shown;
  }
}

// Where the first scan's entropy-coded data begins; -1 when the segments
// before it do not hold together.
qint64 ScanDataStart(const QByteArray &jpeg) {
  const auto *d = reinterpret_cast<const uchar *>(jpeg.constData());
  const qint64 n = jpeg.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
    return -1;
  qint64 pos = 2;
  while (pos + 4 <= n) {
    if (d[pos] != 0xFF)
      return -1;
    const uchar marker = d[pos + 1];
    if (marker == 0xFF) { // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9)
      return -1;
    const qint64 length = (qint64(d[pos + 2]) << 8) | d[pos + 3];
    if (length < 2 || pos + 2 + length > n)
      return -1;
    if (marker == 0xDA)
      return pos + 2 + length;
    pos += 2 + length;
  }
  return -1;
}

// The file's picture, decoded at reduced size and in stored orientation, as
// the new thumbnail's JPEG; an error message in *error otherwise.
QByteArray FreshThumbnail(const QString &path, const HeaderFacts &facts, QString *error) {
  const QSize size = ExifThumbnailRules::SizeFor(facts.stored);
  // Asking for more than the old thumbnail holds keeps ImageIO from
  // handing that thumbnail back in place of the picture.
  const int wanted = std::max(LongestSide(size), LongestSide(facts.thumbnail) + 1);
  ReadRequest request;
  request.scaledSize = QSize(wanted, wanted);
  const ReadResult read = ImageIO::Read(path, request);
  if (!read.Ok()) {
    *error = read.error;
    return {};
  }
  // A cut-off picture would leave its missing part black in the thumbnail.
  if (!read.warning.isEmpty()) {
    *error = tr("the file is incomplete.");
    return {};
  }
  const QSize shown = read.pages.first().params.originalSize;
  if (shown != facts.stored && shown != facts.stored.transposed()) {
    *error = tr("the file changed while it was being updated.");
    return {};
  }
  const QByteArray encoded =
      ExifThumbnailRules::Encode(ToStoredOrientation(read.pages.first().image, facts.orientation), size);
  if (encoded.isEmpty())
    *error = tr("the thumbnail could not be made.");
  return encoded;
}

// A file whose owner took away its write permission is left alone also by
// a process that could write it anyway (root ignores permission bits), the
// way a read-only attribute is honoured; access() rules out everything else
// we may not write.
bool IsReadOnly(const QFileInfo &file) {
  return !file.isWritable() || !file.permissions().testFlag(QFileDevice::WriteOwner);
}

QString ReplaceFile(const QString &path, const QFileInfo &before, const QByteArray &bytes) {
  AtomicFileWriter file(path);
  if (!file.Open() || !file.Write(bytes))
    return NotUpdated(path, file.ErrorReason());
  // Another program may have saved or removed the file while it was read;
  // renaming over it would undo that.
  const QFileInfo now(path);
  if (!now.exists()) {
    file.Cancel();
    return Vanished(path);
  }
  if (now.size() != before.size() || now.lastModified() != before.lastModified()) {
    file.Cancel();
    return NotUpdated(path, tr("the file changed while it was being updated."));
  }
  if (!file.Commit())
    return NotUpdated(path, file.ErrorReason());
  return {};
}

} // namespace

namespace ExifThumbnailRules {

QSize SizeFor(QSize picture) {
  constexpr int kSide = 160;
  if (picture.isEmpty())
    return {};
  if (picture.width() <= kSide && picture.height() <= kSide)
    return picture;
  return picture.scaled(kSide, kSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QByteArray Encode(const QImage &picture, QSize size) {
  if (picture.isNull() || size.isEmpty())
    return {};
  const QImage thumbnail = picture.size() == size
                               ? picture
                               : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray encoded;
  QBuffer output(&encoded);
  output.open(QIODevice::WriteOnly);
  if (!thumbnail.save(&output, "JPEG", 75))
    return {};
  return encoded;
}

void MuteExiv2() {
  static const bool muted = [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    return true;
  }();
  Q_UNUSED(muted);
}

} // namespace ExifThumbnailRules

std::optional<QSize> ExifThumbnailSize(const QString &path) {
  const std::optional<HeaderFacts> facts = ReadHeader(path);
  if (!facts || facts->thumbnail.isEmpty())
    return std::nullopt;
  return facts->thumbnail;
}

bool ExifThumbnailRatioMismatch(QSize picture, QSize thumbnail) {
  if (picture.isEmpty() || thumbnail.isEmpty())
    return false;
  const double ratio = double(picture.width()) / double(picture.height());
  // The margin keeps a difference of exactly 0.005 on the matching side.
  const auto matches = [ratio](int width, int height) {
    return width > 0 && height > 0 && std::abs(double(width) / double(height) - ratio) <= 0.005 + 1e-9;
  };
  const int w = thumbnail.width();
  const int h = thumbnail.height();
  return !(matches(w, h) || matches(w - 1, h) || matches(w + 1, h) || matches(w, h - 1) || matches(w, h + 1));
}

QString RewriteExifThumbnail(const QString &path, QSize pictureSize) {
  // The file's own header is read below; the caller's size only tells what
  // it saw, which a file replaced since then no longer has.
  Q_UNUSED(pictureSize);
  const QFileInfo before(path);
  if (!before.exists())
    return Vanished(path);
  if (!before.isFile() || ImageIO::FileTypeOf(path) != ImageFileType::Jpeg)
    return NotUpdated(path, tr("it is not a JPEG file."));
  if (IsReadOnly(before))
    return NotUpdated(path, tr("the file is read-only."));

  QByteArray original;
  if (const QString error = ReadFileBytes(path, &original); !error.isEmpty())
    return QFileInfo::exists(path) ? NotUpdated(path, error) : Vanished(path);
  const qint64 scanStart = ScanDataStart(original);
  if (scanStart < 0)
    return NotUpdated(path, tr("it is not a JPEG file."));

  ExifThumbnailRules::MuteExiv2();
  QByteArray rewritten;
  try {
    // exiv2 works on the bytes in memory; the file itself is replaced only
    // once the new bytes are complete.
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte *>(original.constData()), long(original.size()));
    const std::optional<HeaderFacts> facts = image.get() ? ReadHeader(*image) : std::nullopt;
    if (!facts || facts->stored.isEmpty())
      return NotUpdated(path, tr("it is not a JPEG file."));
    QString error;
    const QByteArray thumbnail = FreshThumbnail(path, *facts, &error);
    if (thumbnail.isEmpty())
      return NotUpdated(path, error);

    Exiv2::ExifData exif = image->exifData();
    Exiv2::ExifThumb thumb(exif);
    thumb.erase();
    thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(thumbnail.constData()),
                           long(thumbnail.size()));
    image->setExifData(exif);
    // The XMP packet goes back as it was read, not re-serialised.
    image->writeXmpFromPacket(true);
    image->writeMetadata();
    Exiv2::BasicIo &io = image->io();
    io.open();
    const Exiv2::DataBuf result = io.read(long(io.size()));
    io.close();
    rewritten = QByteArray(reinterpret_cast<const char *>(result.pData_), result.size_);
  } catch (const std::exception &error) {
    return NotUpdated(path, QString::fromLocal8Bit(error.what()));
  }

  // Only the metadata may change: the compressed picture must come through
  // byte for byte.
  const qint64 newScanStart = ScanDataStart(rewritten);
  if (newScanStart < 0 ||
      QByteArrayView(rewritten).sliced(newScanStart) != QByteArrayView(original).sliced(scanStart))
    return NotUpdated(path, tr("the picture data would not have been kept unchanged."));
  return ReplaceFile(path, before, rewritten);
}

bool ExifThumbnailChecker::ShouldRewrite(const QString &path, QSize pictureSize) const {
  if (tried_.contains(path))
    return false;
  // The header gives the picture in the thumbnail's own orientation, which
  // the caller's turned size is not.
  const std::optional<HeaderFacts> facts = ReadHeader(path);
  if (!facts)
    return false;
  // A file replaced since the caller read it is judged when the caller has
  // read it again.
  const QSize shown = facts->orientation >= 5 ? facts->stored.transposed() : facts->stored;
  if (!pictureSize.isEmpty() && pictureSize != shown)
    return false;
  return RewriteWouldHelp(*facts);
}

QString ExifThumbnailChecker::Rewrite(const QString &path, QSize pictureSize) {
  if (tried_.contains(path))
    return {};
  tried_.insert(path);
  return RewriteExifThumbnail(path, pictureSize);
}
