#include "imaging/Metadata.h"

#include "imaging/ExifThumbnail.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include <exiv2/exiv2.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

// Opens a local file through a FileIo of our own: ImageFactory::open(path)
// would treat names that look like web addresses as downloads.
std::unique_ptr<Exiv2::Image> OpenFile(const QString &path) {
  Exiv2::BasicIo::AutoPtr io(
      new Exiv2::FileIo(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString()));
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
  return std::unique_ptr<Exiv2::Image>(image.release());
}

struct SourceMetadata {
  Exiv2::ExifData exif;
  Exiv2::IptcData iptc;
  Exiv2::XmpData xmp;
  QByteArray icc;
  bool hadJpegThumbnail = false;
};

// Main-directory tags that describe the picture's content or origin, not its
// pixel layout.
bool IsDescriptiveImageTag(const std::string &name) {
  static const std::set<std::string> names = {
      "ImageDescription", "Make",         "Model",     "Orientation",   "Software",  "DateTime",
      "Artist",           "HostComputer", "Copyright", "XPTitle",       "XPComment", "XPAuthor",
      "XPKeywords",       "XPSubject",    "Rating",    "RatingPercent",
  };
  return names.count(name) > 0;
}

bool IsCarried(const Exiv2::Exifdatum &datum, ImageFileType type) {
  const std::string group = datum.groupName();
  if (group == "Image")
    return IsDescriptiveImageTag(datum.tagName());
  // A maker note holds offsets into the file it came from; exiv2 rewrites
  // the ones it understands into JPEG, and nothing rewrites them into our
  // TIFF layout.
  if (group == "Photo")
    return type == ImageFileType::Jpeg || datum.tag() != 0x927c;
  if (group == "GPSInfo" || group == "Iop")
    return true;
  if (type == ImageFileType::Jpeg)
    return group == "MakerNote" || Exiv2::ExifTags::isMakerGroup(group);
  return false;
}

// Nothing when the source has no metadata or exiv2 cannot read it: a source
// is only ever a donor, so its faults never stop a save.
std::optional<SourceMetadata> ReadSource(const QString &path, ImageFileType type) {
  try {
    const std::unique_ptr<Exiv2::Image> image = OpenFile(path);
    if (!image)
      return std::nullopt;
    image->readMetadata();
    SourceMetadata source;
    const Exiv2::ExifData &exif = image->exifData();
    for (const Exiv2::Exifdatum &datum : exif) {
      if (IsCarried(datum, type))
        source.exif.add(datum);
    }
    source.hadJpegThumbnail =
        exif.findKey(Exiv2::ExifKey("Exif.Thumbnail.JPEGInterchangeFormat")) != exif.end();
    source.iptc = image->iptcData();
    source.xmp = image->xmpData();
    if (image->iccProfileDefined()) {
      const Exiv2::DataBuf *icc = image->iccProfile();
      source.icc = QByteArray(reinterpret_cast<const char *>(icc->pData_), icc->size_);
    }
    if (source.exif.empty() && source.iptc.empty() && source.xmp.empty() && source.icc.isEmpty())
      return std::nullopt;
    return source;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

void FitToNewPicture(Exiv2::ExifData &exif, QSize size, bool pixelsReoriented) {
  const auto setIfPresent = [&exif](const char *key, auto value) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found != exif.end())
      *found = value;
  };
  if (pixelsReoriented)
    setIfPresent("Exif.Image.Orientation", uint16_t(1));
  if (size.isValid()) {
    setIfPresent("Exif.Photo.PixelXDimension", uint32_t(size.width()));
    setIfPresent("Exif.Photo.PixelYDimension", uint32_t(size.height()));
  }
}

// XMP repeats the orientation and the size; they must agree with the EXIF.
void FitXmpToNewPicture(Exiv2::XmpData &xmp, QSize size, bool pixelsReoriented) {
  const auto setIfPresent = [&xmp](const char *key, long value) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    if (found != xmp.end())
      found->setValue(std::to_string(value));
  };
  if (pixelsReoriented)
    setIfPresent("Xmp.tiff.Orientation", 1);
  if (size.isValid()) {
    setIfPresent("Xmp.exif.PixelXDimension", size.width());
    setIfPresent("Xmp.exif.PixelYDimension", size.height());
    setIfPresent("Xmp.tiff.ImageWidth", size.width());
    setIfPresent("Xmp.tiff.ImageLength", size.height());
  }
}

void SetIcc(Exiv2::Image &image, const QByteArray &icc) {
  if (icc.isEmpty())
    return;
  Exiv2::DataBuf buffer(reinterpret_cast<const Exiv2::byte *>(icc.constData()),
                        static_cast<long>(icc.size()));
  image.setIccProfile(buffer, false);
}

// A thumbnail of the new picture, decoded at reduced size straight from the
// JPEG just encoded; when that fails the picture is saved without one.
void SetFreshThumbnail(Exiv2::ExifData &exif, const QByteArray &jpeg) {
  QBuffer input;
  input.setData(jpeg);
  input.open(QIODevice::ReadOnly);
  QImageReader reader(&input, "jpeg");
  const QSize full = reader.size();
  if (full.isEmpty())
    return;
  const QSize size = ExifThumbnailRules::SizeFor(full);
  if (size != full)
    reader.setScaledSize(size);
  const QByteArray encoded = ExifThumbnailRules::Encode(reader.read(), size);
  if (encoded.isEmpty())
    return;
  Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(encoded.constData()),
                                          static_cast<long>(encoded.size()));
}

// The XMP packet follows the new picture's size and orientation.
void SetFittedXmp(Exiv2::Image &image, Exiv2::XmpData &xmp, bool pixelsReoriented) {
  if (xmp.empty())
    return;
  FitXmpToNewPicture(xmp, QSize(image.pixelWidth(), image.pixelHeight()), pixelsReoriented);
  image.setXmpData(xmp);
}

// Writes the metadata set on `image` and returns the file exiv2 made (empty
// when it made none). The image may still read the bytes it was opened on,
// so the caller replaces them only once the image is gone.
Exiv2::DataBuf WriteBack(Exiv2::Image &image) {
  image.writeMetadata();
  Exiv2::BasicIo &io = image.io();
  io.open();
  Exiv2::DataBuf result = io.read(static_cast<long>(io.size()));
  io.close();
  return result;
}

bool TakeResult(const Exiv2::DataBuf &result, QByteArray &encoded) {
  if (result.size_ <= 0)
    return false;
  encoded = QByteArray(reinterpret_cast<const char *>(result.pData_), result.size_);
  return true;
}

QString CarryIntoJpeg(QByteArray &encoded, SourceMetadata &source, bool pixelsReoriented) {
  Exiv2::DataBuf result;
  {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte *>(encoded.constData()), static_cast<long>(encoded.size()));
    image->readMetadata();
    if (!source.exif.empty()) {
      FitToNewPicture(source.exif, QSize(image->pixelWidth(), image->pixelHeight()), pixelsReoriented);
      if (source.hadJpegThumbnail)
        SetFreshThumbnail(source.exif, encoded);
      image->setExifData(source.exif);
    }
    if (!source.iptc.empty())
      image->setIptcData(source.iptc);
    SetFittedXmp(*image, source.xmp, pixelsReoriented);
    SetIcc(*image, source.icc);
    result = WriteBack(*image);
  }
  if (!TakeResult(result, encoded))
    return tr("The saved JPEG file could not be given the metadata of the original.");
  return {};
}

// ---- TIFF ----
//
// exiv2 rewrites a whole TIFF file but keeps only its first four directories,
// so a longer multi-page file would lose pages. Instead exiv2 encodes the
// metadata alone, and it is appended to the file with a new first directory
// that holds the picture's own tags plus the carried ones; every picture
// byte stays where the encoder put it.

constexpr quint16 kTagImageWidth = 256;
constexpr quint16 kTagImageLength = 257;
constexpr quint16 kTagIptc = 33723;
constexpr quint16 kTagXmp = 700;
constexpr quint16 kTagIcc = 34675;
constexpr quint16 kTypeByte = 1;
constexpr quint16 kTypeUndefined = 7;
constexpr quint16 kTypeShort = 3;
constexpr quint16 kTypeLong = 4;
constexpr quint16 kTypeIfd = 13;
constexpr qint64 kEntrySize = 12;

bool PointsToDirectory(quint16 tag) { return tag == 34665 || tag == 34853 || tag == 40965; }

// Tags whose values are offsets of picture data the metadata blob never
// holds.
bool PointsToPictureData(quint16 tag) { return tag == 273 || tag == 324 || tag == 330 || tag == 513; }

// Reads and patches TIFF bytes in the file's byte order. Callers bound every
// position through has().
class TiffBytes {
public:
  TiffBytes(QByteArray &bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  // Whether bytes start with a classic (32-bit offset) TIFF header in big-
  // endian order; nothing when they start with none.
  static std::optional<bool> ClassicByteOrder(const QByteArray &bytes) {
    if (bytes.size() < 8)
      return std::nullopt;
    const QByteArray head = bytes.left(4);
    if (head == QByteArray("II\x2a\x00", 4))
      return false;
    if (head == QByteArray("MM\x00\x2a", 4))
      return true;
    return std::nullopt;
  }

  bool BigEndian() const { return bigEndian_; }
  bool Has(qint64 position, qint64 length) const {
    return position >= 0 && length >= 0 && position + length <= bytes_.size();
  }
  quint16 U16(qint64 position) const {
    const auto *p = reinterpret_cast<const uchar *>(bytes_.constData() + position);
    return bigEndian_ ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
  }
  quint32 U32(qint64 position) const {
    const auto *p = reinterpret_cast<const uchar *>(bytes_.constData() + position);
    return bigEndian_ ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
  }
  void Put16(qint64 position, quint16 value) {
    auto *p = reinterpret_cast<uchar *>(bytes_.data() + position);
    bigEndian_ ? qToBigEndian(value, p) : qToLittleEndian(value, p);
  }
  void Put32(qint64 position, quint32 value) {
    auto *p = reinterpret_cast<uchar *>(bytes_.data() + position);
    bigEndian_ ? qToBigEndian(value, p) : qToLittleEndian(value, p);
  }
  quint32 FirstDirectory() const { return U32(4); }

  // The positions of the directory's entries, or nothing when it does not
  // fit in the file.
  std::optional<QList<qint64>> Entries(qint64 directory) const {
    if (!Has(directory, 2))
      return std::nullopt;
    const qint64 count = U16(directory);
    if (!Has(directory + 2, count * kEntrySize + 4))
      return std::nullopt;
    QList<qint64> positions;
    for (qint64 i = 0; i < count; ++i)
      positions.append(directory + 2 + i * kEntrySize);
    return positions;
  }
  qint64 NextDirectoryField(qint64 directory) const { return directory + 2 + U16(directory) * kEntrySize; }

  // Appends data at the next word boundary; returns where it went.
  qint64 Append(const QByteArray &data) {
    if (bytes_.size() % 2)
      bytes_.append('\0');
    const qint64 position = bytes_.size();
    bytes_.append(data);
    return position;
  }

private:
  QByteArray &bytes_;
  bool bigEndian_;
};

// The byte size of an entry's value; -1 for a type classic TIFF lacks.
qint64 ValueSize(quint16 type, quint32 count) {
  static constexpr int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  if (type == 0 || type >= std::size(sizes))
    return -1;
  return qint64(sizes[type]) * count;
}

// Moves every offset in a directory tree of an exiv2-encoded blob by delta,
// for the blob placed delta bytes into the file.
bool Relocate(TiffBytes &blob, qint64 directory, quint32 delta, int depth) {
  if (depth > 3)
    return false;
  const auto entries = blob.Entries(directory);
  if (!entries)
    return false;
  for (const qint64 entry : *entries) {
    const quint16 tag = blob.U16(entry);
    const quint16 type = blob.U16(entry + 2);
    const qint64 size = ValueSize(type, blob.U32(entry + 4));
    if (size < 0 || PointsToPictureData(tag))
      return false;
    const quint32 value = blob.U32(entry + 8);
    if (size > 4) {
      blob.Put32(entry + 8, value + delta);
    } else if (PointsToDirectory(tag) && (type == kTypeLong || type == kTypeIfd) && size == 4) {
      blob.Put32(entry + 8, value + delta);
      if (!Relocate(blob, value, delta, depth + 1))
        return false;
    }
  }
  return true;
}

QString CarryIntoTiff(QByteArray &encoded, SourceMetadata &source, bool pixelsReoriented) {
  const QString broken = tr("The saved TIFF file could not be given the metadata of the original.");
  const std::optional<bool> bigEndian = TiffBytes::ClassicByteOrder(encoded);
  if (!bigEndian) {
    // BigTIFF, written only for pictures beyond 4 GB, is outside what
    // exiv2's encoder knows: such a picture is saved without.
    const QByteArray head = encoded.left(4);
    const bool bigTiff = head == QByteArray("II\x2b\x00", 4) || head == QByteArray("MM\x00\x2b", 4);
    return bigTiff ? QString() : broken;
  }
  QByteArray out = encoded;
  TiffBytes tiff(out, *bigEndian);
  const qint64 first = tiff.FirstDirectory();
  const auto ownEntries = tiff.Entries(first);
  if (!ownEntries)
    return broken;

  // By tag, the raw 12-byte entries of the new first directory; the
  // picture's own offsets stay valid because the file only grows.
  std::map<quint16, QByteArray> merged;
  QSize size;
  for (const qint64 entry : *ownEntries) {
    const quint16 tag = tiff.U16(entry);
    merged[tag] = out.mid(entry, kEntrySize);
    if (tag == kTagImageWidth || tag == kTagImageLength) {
      const int value = tiff.U16(entry + 2) == kTypeShort ? tiff.U16(entry + 8) : int(tiff.U32(entry + 8));
      (tag == kTagImageWidth ? size.rwidth() : size.rheight()) = value;
    }
  }
  const quint32 next = tiff.U32(tiff.NextDirectoryField(first));

  if (!source.exif.empty()) {
    FitToNewPicture(source.exif, size, pixelsReoriented);
    Exiv2::Blob encodedExif;
    Exiv2::ExifParser::encode(encodedExif, *bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian, source.exif);
    QByteArray blob(reinterpret_cast<const char *>(encodedExif.data()), qsizetype(encodedExif.size()));
    if (TiffBytes::ClassicByteOrder(blob) != bigEndian)
      return broken;
    TiffBytes blobTiff(blob, *bigEndian);
    const qint64 blobFirst = blobTiff.FirstDirectory();
    const qint64 delta = out.size() + out.size() % 2;
    if (delta + blob.size() >= qint64(UINT32_MAX) || !Relocate(blobTiff, blobFirst, quint32(delta), 0))
      return broken;
    tiff.Append(blob);
    const auto carriedEntries = tiff.Entries(delta + blobFirst);
    if (!carriedEntries)
      return broken;
    for (const qint64 entry : *carriedEntries)
      merged[tiff.U16(entry)] = out.mid(entry, kEntrySize);
  }

  if (!source.iptc.empty()) {
    // LONGs holding the raw IPTC stream, the way exiv2 and Photoshop store it.
    const Exiv2::DataBuf raw = Exiv2::IptcParser::encode(source.iptc);
    QByteArray iptc(reinterpret_cast<const char *>(raw.pData_), raw.size_);
    iptc.append((4 - iptc.size() % 4) % 4, '\0');
    QByteArray entry(kEntrySize, '\0');
    TiffBytes fields(entry, *bigEndian);
    fields.Put16(0, kTagIptc);
    fields.Put16(2, kTypeLong);
    fields.Put32(4, quint32(iptc.size() / 4));
    if (iptc.size() <= 4)
      entry.replace(8, iptc.size(), iptc);
    else
      fields.Put32(8, quint32(tiff.Append(iptc)));
    merged[kTagIptc] = entry;
  }

  // The XMP packet and the ICC profile as byte arrays of their own tags.
  const auto putBytesTag = [&](quint16 tag, quint16 type, const QByteArray &data) {
    QByteArray entry(kEntrySize, '\0');
    TiffBytes fields(entry, *bigEndian);
    fields.Put16(0, tag);
    fields.Put16(2, type);
    fields.Put32(4, quint32(data.size()));
    if (data.size() <= 4)
      entry.replace(8, data.size(), data);
    else
      fields.Put32(8, quint32(tiff.Append(data)));
    merged[tag] = entry;
  };
  if (!source.xmp.empty()) {
    FitXmpToNewPicture(source.xmp, size, pixelsReoriented);
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, source.xmp, Exiv2::XmpParser::useCompactFormat) == 0)
      putBytesTag(kTagXmp, kTypeByte, QByteArray::fromStdString(packet));
  }
  if (!source.icc.isEmpty())
    putBytesTag(kTagIcc, kTypeUndefined, source.icc);

  QByteArray directory(2 + qint64(merged.size()) * kEntrySize + 4, '\0');
  qint64 position = 2;
  for (const auto &[tag, entry] : merged) {
    Q_UNUSED(tag);
    directory.replace(position, kEntrySize, entry);
    position += kEntrySize;
  }
  const qint64 directoryPosition = tiff.Append(directory);
  if (out.size() > qint64(UINT32_MAX) || merged.size() > 0xffff)
    return tr("The saved TIFF file is too large to hold the metadata of the original.");
  tiff.Put16(directoryPosition, quint16(merged.size()));
  tiff.Put32(tiff.NextDirectoryField(directoryPosition), next);
  tiff.Put32(4, quint32(directoryPosition));
  encoded = out;
  return {};
}

quint32 Crc32Of(const QByteArray &bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= uchar(byte);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// exiv2 0.27 writes a PNG profile chunk that libpng rejects (its keyword is
// not valid), so the chunk is made here: right after the header, before any
// palette or pixel data, as the format asks.
bool InsertPngProfile(QByteArray &png, const QByteArray &icc) {
  constexpr qsizetype kHeaderEnd = 8 + 8 + 13 + 4; // signature and IHDR
  if (png.size() < kHeaderEnd || png.mid(12, 4) != "IHDR" || png.contains("iCCP"))
    return false;
  QByteArray compressed = qCompress(icc, 9);
  compressed.remove(0, 4); // Qt's length prefix; the zlib stream follows
  QByteArray chunk = QByteArray("iCCP") + QByteArray("ICC profile") + '\0' + '\0' + compressed;
  QByteArray framed(4, '\0');
  qToBigEndian(quint32(chunk.size() - 4), framed.data());
  framed += chunk;
  QByteArray crc(4, '\0');
  qToBigEndian(Crc32Of(chunk), crc.data());
  framed += crc;
  png.insert(kHeaderEnd, framed);
  return true;
}

// PNG and JP2 take the XMP packet and the ICC profile; exiv2 writes them
// into the encoded bytes (the PNG profile excepted, see above).
QString CarryIntoContainer(QByteArray &encoded, SourceMetadata &source, bool pixelsReoriented, bool png) {
  if (source.xmp.empty() && source.icc.isEmpty())
    return {};
  Exiv2::DataBuf result;
  {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte *>(encoded.constData()), static_cast<long>(encoded.size()));
    image->readMetadata();
    SetFittedXmp(*image, source.xmp, pixelsReoriented);
    if (!png)
      SetIcc(*image, source.icc);
    result = WriteBack(*image);
  }
  if (!TakeResult(result, encoded))
    return tr("The saved file could not be given the metadata of the original.");
  if (png && !source.icc.isEmpty())
    InsertPngProfile(encoded, source.icc);
  return {};
}

} // namespace

QString CarryMetadata(QByteArray &encoded, ImageFileType type, const WriteRequest &request) {
  const bool holdsMetadata = type == ImageFileType::Jpeg || type == ImageFileType::Tiff ||
                             type == ImageFileType::Png || type == ImageFileType::Jpeg2000;
  if (request.metadataSource.isEmpty() || !holdsMetadata || !QFileInfo(request.metadataSource).isFile())
    return {};
  ExifThumbnailRules::MuteExiv2();
  std::optional<SourceMetadata> source = ReadSource(request.metadataSource, type);
  if (!source)
    return {};
  try {
    if (type == ImageFileType::Tiff)
      return CarryIntoTiff(encoded, *source, request.pixelsReoriented);
    if (type == ImageFileType::Png || type == ImageFileType::Jpeg2000)
      return CarryIntoContainer(encoded, *source, request.pixelsReoriented, type == ImageFileType::Png);
    return CarryIntoJpeg(encoded, *source, request.pixelsReoriented);
  } catch (const Exiv2::AnyError &error) {
    return tr("The metadata of the original could not be written: %1")
        .arg(QString::fromLocal8Bit(error.what()));
  }
}

int ExifOrientationOf(const QString &path) {
  ExifThumbnailRules::MuteExiv2();
  try {
    const std::unique_ptr<Exiv2::Image> image = OpenFile(path);
    if (!image)
      return 0;
    image->readMetadata();
    const Exiv2::ExifData &exif = image->exifData();
    const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == exif.end() || found->count() == 0)
      return 0;
    const long orientation = found->toLong();
    return orientation >= 1 && orientation <= 8 ? int(orientation) : 0;
  } catch (const std::exception &) {
    return 0;
  }
}
