#include "imaging/codecs/FileBytes.h"
#include "imaging/codecs/ImageCodec.h"
#include "imaging/codecs/Jpeg2000Container.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

// OpenJPEG keeps every decoded sample as a 32-bit integer: allow what an
// RGBA picture of the largest size needs, and no more for a file that
// claims many components.
constexpr qint64 kMaxDecodedSampleBytes = 4 * 4 * ImageLimits::kMaxPixelsPerPage;
// Tile and component parameters are allocated per tile while the header is
// read; a real file stays far below this.
constexpr qint64 kMaxTileComponents = 1'000'000;

struct CodecDeleter {
  void operator()(opj_codec_t *codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
  void operator()(opj_stream_t *stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
  void operator()(opj_image_t *image) const { opj_image_destroy(image); }
};
struct InfoDeleter {
  void operator()(opj_codestream_info_v2_t *info) const { opj_destroy_cstr_info(&info); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;
using InfoPtr = std::unique_ptr<opj_codestream_info_v2_t, InfoDeleter>;

// What the library said about one codec object; each read or write has its
// own, so concurrent calls never share one.
struct Messages {
  QStringList errors;
  QStringList warnings;

  QString ErrorText() const {
    return errors.isEmpty() ? tr("The data is damaged.") : errors.join(QLatin1Char(' '));
  }
};

void CollectError(const char *message, void *messages) {
  static_cast<Messages *>(messages)->errors << QString::fromUtf8(message).trimmed();
}
void CollectWarning(const char *message, void *messages) {
  static_cast<Messages *>(messages)->warnings << QString::fromUtf8(message).trimmed();
}
void IgnoreInfo(const char *, void *) {}

void InstallHandlers(opj_codec_t *codec, Messages *messages) {
  opj_set_error_handler(codec, CollectError, messages);
  opj_set_warning_handler(codec, CollectWarning, messages);
  opj_set_info_handler(codec, IgnoreInfo, messages);
}

int ThreadCount() { return std::max(1, QThread::idealThreadCount()); }

// ---- Input -------------------------------------------------------------

class FileBytes {
public:
  QString Open(QIODevice &file) { return ReadDeviceBytes(file, &bytes_); }
  QString OpenSinglePage(const FileSnapshot &file, const ReadRequest &request) {
    return ReadSinglePageFile(file, request, &bytes_);
  }
  const uchar *Data() const { return reinterpret_cast<const uchar *>(bytes_.constData()); }
  qint64 size() const { return bytes_.size(); }

private:
  QByteArray bytes_;
};

// The bytes OpenJPEG reads: the file's, or the part of a cut file that is
// kept, then zeros and an end marker standing in for what is missing.
struct MemorySource {
  const uchar *data = nullptr;
  qint64 size = 0;
  qint64 zeros = 0;
  bool endMarker = false;
  qint64 position = 0;

  qint64 Total() const { return size + zeros + (endMarker ? 2 : 0); }
};

OPJ_SIZE_T ReadSource(void *buffer, OPJ_SIZE_T bytes, void *user) {
  auto *source = static_cast<MemorySource *>(user);
  const qint64 total = source->Total();
  if (source->position >= total)
    return OPJ_SIZE_T(-1);
  const qint64 count =
      std::min<qint64>(total - source->position, qint64(std::min<OPJ_SIZE_T>(bytes, 1 << 30)));
  auto *out = static_cast<uchar *>(buffer);
  for (qint64 done = 0; done < count;) {
    const qint64 at = source->position + done;
    qint64 run;
    if (at < source->size) {
      run = std::min(count - done, source->size - at);
      std::memcpy(out + done, source->data + at, size_t(run));
    } else if (at < source->size + source->zeros) {
      run = std::min(count - done, source->size + source->zeros - at);
      std::memset(out + done, 0, size_t(run));
    } else {
      static constexpr uchar kEndMarker[2] = {0xFF, 0xD9};
      run = std::min<qint64>(count - done, total - at);
      std::memcpy(out + done, kEndMarker + (at - source->size - source->zeros), size_t(run));
    }
    done += run;
  }
  source->position += count;
  return OPJ_SIZE_T(count);
}

// The library keeps asking while bytes remain to skip: report -1 rather
// than 0 at either end, or it would ask for ever.
OPJ_OFF_T SkipSource(OPJ_OFF_T bytes, void *user) {
  auto *source = static_cast<MemorySource *>(user);
  const qint64 target = std::clamp<qint64>(source->position + bytes, 0, source->Total());
  const qint64 moved = target - source->position;
  source->position = target;
  return moved == 0 && bytes != 0 ? OPJ_OFF_T(-1) : OPJ_OFF_T(moved);
}

OPJ_BOOL SeekSource(OPJ_OFF_T position, void *user) {
  auto *source = static_cast<MemorySource *>(user);
  if (position < 0 || position > source->Total())
    return OPJ_FALSE;
  source->position = position;
  return OPJ_TRUE;
}

StreamPtr MakeInputStream(MemorySource *source) {
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream)
    return stream;
  opj_stream_set_user_data(stream.get(), source, nullptr);
  opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(source->Total()));
  opj_stream_set_read_function(stream.get(), ReadSource);
  opj_stream_set_skip_function(stream.get(), SkipSource);
  opj_stream_set_seek_function(stream.get(), SeekSource);
  return stream;
}

// The checks made on the raw bytes before OpenJPEG reads them.
struct Inspection {
  QString error;
  Jpeg2000Container::CodestreamHeader header;
  Jpeg2000Container::Jp2Layout layout;
  // Whether the code stream is all there, up to its end marker.
  bool complete = false;
  // What OpenJPEG is given to read.
  MemorySource source;
};

// A cut file loses its end marker; the marker cannot occur inside coded data,
// so a little padding after it is tolerated.
bool EndsWithEndMarker(const uchar *codestream, qint64 length) {
  for (qint64 at = length - 2; at >= 0 && at >= length - 16; --at) {
    if (codestream[at] == 0xFF && codestream[at + 1] == 0xD9)
      return true;
  }
  return false;
}

Inspection Inspect(const uchar *data, qint64 size, bool expectJp2) {
  using namespace Jpeg2000Container;
  Inspection result;
  // The extension chose the decoder; the first bytes only make the message
  // clear when the file turns out to be of the other kind.
  if (expectJp2 && !StartsAsJp2(data, size)) {
    result.error = StartsAsCodestream(data, size)
                       ? tr("The file holds a raw JPEG 2000 code stream, not a JP2 file; it should be named "
                            ".j2k, .jpc or .j2c.")
                       : tr("The file is not a JP2 file.");
    return result;
  }
  if (!expectJp2 && !StartsAsCodestream(data, size)) {
    result.error =
        StartsAsJp2(data, size)
            ? tr("The file is a JP2 file, not a raw JPEG 2000 code stream; it should be named .jp2.")
            : tr("The file is not a JPEG 2000 code stream.");
    return result;
  }
  const uchar *codestream = data;
  qint64 codestreamLength = size;
  if (expectJp2) {
    result.layout = ParseJp2(data, size);
    if (result.layout.codestreamOffset < 0) {
      result.error = tr("The JP2 file holds no JPEG 2000 code stream; it may be truncated.");
      return result;
    }
    codestream = data + result.layout.codestreamOffset;
    codestreamLength = result.layout.codestreamLength;
  }
  result.complete = !result.layout.codestreamCut && EndsWithEndMarker(codestream, codestreamLength);
  const std::optional<CodestreamHeader> header = ParseCodestreamHeader(codestream, codestreamLength);
  if (!header) {
    result.error = tr("The JPEG 2000 image header is damaged or truncated.");
    return result;
  }
  if (header->tiles > 65535 || header->tiles * header->components > kMaxTileComponents) {
    result.error = tr("The JPEG 2000 image header is damaged: it claims %1 tiles of %2 components.")
                       .arg(header->tiles)
                       .arg(header->components);
    return result;
  }
  result.header = *header;

  result.source.data = data;
  result.source.size = size;
  // Only a code stream that runs to the end of the file can have been cut.
  if (!result.complete && codestream + codestreamLength == data + size) {
    const CodestreamRepair repair = PlanRepair(codestream, codestreamLength, header->rawBytes + (1 << 20));
    if (repair.needed) {
      result.source.size = (codestream - data) + repair.keep;
      result.source.zeros = repair.zeros;
      result.source.endMarker = true;
    }
  }
  return result;
}

// A decoder set up over the bytes, with its header read.
struct Decoder {
  Messages messages; // first: the codec refers to it until destroyed
  MemorySource source;
  StreamPtr stream;
  CodecPtr codec;
  ImagePtr image;
};

// Returns false with decoder->messages filled when the header cannot be
// read.
bool OpenDecoder(Decoder *decoder, const MemorySource &source, bool jp2) {
  decoder->source = source;
  decoder->stream = MakeInputStream(&decoder->source);
  decoder->codec.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!decoder->stream || !decoder->codec) {
    decoder->messages.errors << tr("Not enough memory to open the image.");
    return false;
  }
  InstallHandlers(decoder->codec.get(), &decoder->messages);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(decoder->codec.get(), &parameters))
    return false;
  // The lenient mode of OpenJPEG 2.5.0 reads past its buffers on cut data;
  // a cut code stream is completed before decoding instead.
  opj_decoder_set_strict_mode(decoder->codec.get(), OPJ_TRUE);
  opj_codec_set_threads(decoder->codec.get(), ThreadCount());
  opj_image_t *image = nullptr;
  const bool ok = opj_read_header(decoder->stream.get(), decoder->codec.get(), &image);
  decoder->image.reset(image);
  return ok && image && image->numcomps > 0;
}

qint64 CeilDivPow2(qint64 value, int power) { return (value + (qint64(1) << power) - 1) >> power; }
qint64 CeilDiv(qint64 value, qint64 divisor) { return (value + divisor - 1) / divisor; }

// The picture's area on the reference grid, as the header gives it.
struct Grid {
  qint64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  explicit Grid(const opj_image_t &image) : x0(image.x0), y0(image.y0), x1(image.x1), y1(image.y1) {}

  // The size after dropping `reduce` resolution levels.
  QSize size(int reduce) const {
    return QSize(int(CeilDivPow2(x1, reduce) - CeilDivPow2(x0, reduce)),
                 int(CeilDivPow2(y1, reduce) - CeilDivPow2(y0, reduce)));
  }
};

// What the main header says about coding, beyond the picture's size.
struct Coding {
  // The fewest resolution levels any component has.
  int levels = 1;
  bool componentTransform = false;
};

Coding CodingOf(opj_codec_t *codec) {
  Coding coding;
  const InfoPtr info(opj_get_cstr_info(codec));
  if (!info || !info->m_default_tile_info.tccp_info || info->nbcomps == 0)
    return coding;
  OPJ_UINT32 levels = std::numeric_limits<OPJ_UINT32>::max();
  for (OPJ_UINT32 i = 0; i < info->nbcomps; ++i)
    levels = std::min(levels, info->m_default_tile_info.tccp_info[i].numresolutions);
  coding.levels = int(std::clamp<OPJ_UINT32>(levels, 1, 33));
  coding.componentTransform = info->m_default_tile_info.mct != 0;
  return coding;
}

// The most resolution levels that can be dropped while the longest side
// stays at least the wanted one.
int ReductionFor(int levels, const Grid &grid, QSize wanted) {
  const int longestWanted = std::max(wanted.width(), wanted.height());
  int reduce = 0;
  while (reduce + 1 < levels && reduce < 30) {
    const QSize smaller = grid.size(reduce + 1);
    if (std::max(smaller.width(), smaller.height()) < longestWanted)
      break;
    ++reduce;
  }
  return reduce;
}

// ---- Conversion to QImage ------------------------------------------------

// One component resampled onto the output grid and scaled to 8 bits.
class Channel {
public:
  Channel(const opj_image_comp_t &component, const Grid &grid, int reduce, QSize size)
      : data_(component.data), width_(int(component.w)) {
    const qint64 dx = std::max<OPJ_UINT32>(component.dx, 1);
    const qint64 dy = std::max<OPJ_UINT32>(component.dy, 1);
    // Nearest sample: output column x sits at reference-grid column
    // x0 + x at this resolution, which the component covers with one
    // sample every dx columns, starting at its own origin.
    const qint64 gridX0 = CeilDivPow2(grid.x0, reduce);
    const qint64 gridY0 = CeilDivPow2(grid.y0, reduce);
    const qint64 componentX0 = CeilDivPow2(CeilDiv(grid.x0, dx), reduce);
    const qint64 componentY0 = CeilDivPow2(CeilDiv(grid.y0, dy), reduce);
    columns_.resize(size_t(size.width()));
    for (int x = 0; x < size.width(); ++x)
      columns_[size_t(x)] = int(std::clamp<qint64>((gridX0 + x) / dx - componentX0, 0, component.w - 1));
    rows_.resize(size_t(size.height()));
    for (int y = 0; y < size.height(); ++y)
      rows_[size_t(y)] = int(std::clamp<qint64>((gridY0 + y) / dy - componentY0, 0, component.h - 1));

    const int precision = int(std::clamp<OPJ_UINT32>(component.prec, 1, 31));
    offset_ = component.sgnd ? qint64(1) << (precision - 1) : 0;
    max_ = (qint64(1) << precision) - 1;
    if (precision <= 16) {
      lut_.resize(size_t(max_ + 1));
      for (qint64 v = 0; v <= max_; ++v)
        lut_[size_t(v)] = uchar((v * 255 + max_ / 2) / max_);
    } else {
      shift_ = precision - 8;
    }
  }

  // The row's samples, for at().
  const OPJ_INT32 *Row(int y) const { return data_ + qint64(rows_[size_t(y)]) * width_; }
  uchar At(const OPJ_INT32 *row, int x) const {
    const qint64 value = std::clamp<qint64>(qint64(row[columns_[size_t(x)]]) + offset_, 0, max_);
    return lut_.empty() ? uchar(value >> shift_) : lut_[size_t(value)];
  }

private:
  const OPJ_INT32 *data_;
  qint64 width_;
  std::vector<int> columns_;
  std::vector<int> rows_;
  qint64 offset_ = 0;
  qint64 max_ = 255;
  int shift_ = 0;
  std::vector<uchar> lut_;
};

enum class ColourModel { Gray, Rgb, Ycc, Cmyk };

struct Layout {
  ColourModel model = ColourModel::Gray;
  std::vector<int> colour; // component indices, in model order
  int alpha = -1;
  bool premultiplied = false;
};

// storedCount is how many components the file has, which may be more than
// were decoded.
Layout LayoutOf(const opj_image_t &image, int storedCount) {
  Layout layout;
  const int count = int(image.numcomps);
  for (int i = 0; i < count; ++i) {
    if (image.comps[i].alpha) {
      layout.alpha = i;
      layout.premultiplied = image.comps[i].alpha == 2;
      break;
    }
  }
  const bool cmyk = image.color_space == OPJ_CLRSPC_CMYK;
  // A raw code stream says nothing about its components: by convention the
  // last of two or four is opacity.
  if (layout.alpha < 0 && count == storedCount && (count == 2 || (count == 4 && !cmyk)))
    layout.alpha = count - 1;
  for (int i = 0; i < count && layout.colour.size() < 4; ++i) {
    if (i != layout.alpha)
      layout.colour.push_back(i);
  }
  if (cmyk && layout.colour.size() == 4) {
    layout.model = ColourModel::Cmyk;
    return layout;
  }
  if (layout.colour.size() < 3 || image.color_space == OPJ_CLRSPC_GRAY) {
    layout.colour.resize(1);
    layout.model = ColourModel::Gray;
    return layout;
  }
  layout.colour.resize(3);
  const opj_image_comp_t &first = image.comps[layout.colour[0]];
  const opj_image_comp_t &second = image.comps[layout.colour[1]];
  // Subsampled chroma in a file that names no colour space is YCbCr
  // converted from a JPEG or a video frame.
  const bool unnamed = image.color_space == OPJ_CLRSPC_UNKNOWN || image.color_space == OPJ_CLRSPC_UNSPECIFIED;
  const bool chromaSubsampled = second.dx > first.dx || second.dy > first.dy;
  layout.model = image.color_space == OPJ_CLRSPC_SYCC || image.color_space == OPJ_CLRSPC_EYCC ||
                         (unnamed && chromaSubsampled)
                     ? ColourModel::Ycc
                     : ColourModel::Rgb;
  return layout;
}

QRgb YccToRgb(int y, int cb, int cr, int alpha) {
  cb -= 128;
  cr -= 128;
  // Fixed point, 16 fractional bits.
  const int r = y + ((91881 * cr + 32768) >> 16);
  const int g = y - ((22554 * cb + 46802 * cr - 32768) >> 16);
  const int b = y + ((116130 * cb + 32768) >> 16);
  return qRgba(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255), alpha);
}

QRgb CmykToRgb(int c, int m, int y, int k, int alpha) {
  const int white = 255 - k;
  return qRgba((255 - c) * white / 255, (255 - m) * white / 255, (255 - y) * white / 255, alpha);
}

QImage ToQImage(const opj_image_t &decoded, int storedCount, const Grid &grid, int reduce, QString *error) {
  const QSize size = grid.size(reduce);
  for (OPJ_UINT32 i = 0; i < decoded.numcomps; ++i) {
    const opj_image_comp_t &component = decoded.comps[i];
    if (!component.data || component.w == 0 || component.h == 0) {
      *error = tr("The JPEG 2000 image could not be decoded.");
      return {};
    }
  }
  const Layout layout = LayoutOf(decoded, storedCount);
  std::vector<Channel> colour;
  for (int index : layout.colour)
    colour.emplace_back(decoded.comps[index], grid, reduce, size);
  std::optional<Channel> alpha;
  if (layout.alpha >= 0)
    alpha.emplace(decoded.comps[layout.alpha], grid, reduce, size);

  if (layout.model == ColourModel::Gray && !alpha) {
    QImage image(size, QImage::Format_Grayscale8);
    if (image.isNull()) {
      *error = tr("Not enough memory to open the image.");
      return {};
    }
    for (int y = 0; y < size.height(); ++y) {
      uchar *line = image.scanLine(y);
      const OPJ_INT32 *source = colour[0].Row(y);
      for (int x = 0; x < size.width(); ++x)
        line[x] = colour[0].At(source, x);
    }
    return image;
  }

  const QImage::Format format = !alpha                 ? QImage::Format_RGB32
                                : layout.premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                       : QImage::Format_ARGB32;
  QImage image(size, format);
  if (image.isNull()) {
    *error = tr("Not enough memory to open the image.");
    return {};
  }
  std::vector<const OPJ_INT32 *> rows(colour.size());
  // Every path returns a colour, so no pixel is left unset whatever value
  // the model holds; grey is what a model without colour components gets.
  const auto colourAt = [&](int x, int a) -> QRgb {
    switch (layout.model) {
    case ColourModel::Rgb:
      return qRgba(colour[0].At(rows[0], x), colour[1].At(rows[1], x), colour[2].At(rows[2], x), a);
    case ColourModel::Ycc:
      return YccToRgb(colour[0].At(rows[0], x), colour[1].At(rows[1], x), colour[2].At(rows[2], x), a);
    case ColourModel::Cmyk:
      return CmykToRgb(colour[0].At(rows[0], x), colour[1].At(rows[1], x), colour[2].At(rows[2], x),
                       colour[3].At(rows[3], x), a);
    case ColourModel::Gray:
      break;
    }
    const int v = colour[0].At(rows[0], x);
    return qRgba(v, v, v, a);
  };
  for (int y = 0; y < size.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (size_t c = 0; c < colour.size(); ++c)
      rows[c] = colour[c].Row(y);
    const OPJ_INT32 *alphaRow = alpha ? alpha->Row(y) : nullptr;
    for (int x = 0; x < size.width(); ++x) {
      const int a = alpha ? alpha->At(alphaRow, x) : 255;
      QRgb pixel = colourAt(x, a);
      if (layout.premultiplied)
        pixel = qRgba(std::min(qRed(pixel), a), std::min(qGreen(pixel), a), std::min(qBlue(pixel), a), a);
      line[x] = pixel;
    }
  }
  if (decoded.icc_profile_buf && decoded.icc_profile_len > 0 && layout.model != ColourModel::Ycc) {
    const QColorSpace space = QColorSpace::fromIccProfile(QByteArray(
        reinterpret_cast<const char *>(decoded.icc_profile_buf), qsizetype(decoded.icc_profile_len)));
    if (space.isValid())
      image.setColorSpace(space);
  }
  return image;
}

// ---- Output ----------------------------------------------------------------

struct MemorySink {
  QByteArray data;
  qint64 position = 0;
};

OPJ_SIZE_T WriteSink(void *buffer, OPJ_SIZE_T bytes, void *user) {
  auto *sink = static_cast<MemorySink *>(user);
  const qint64 end = sink->position + qint64(bytes);
  if (end > sink->data.size())
    sink->data.resize(end);
  std::memcpy(sink->data.data() + sink->position, buffer, bytes);
  sink->position = end;
  return bytes;
}

OPJ_OFF_T SkipSink(OPJ_OFF_T bytes, void *user) {
  auto *sink = static_cast<MemorySink *>(user);
  const qint64 target = std::max<qint64>(0, sink->position + bytes);
  // A gap left by skipping past the end is filled in later; keep it zeroed
  // rather than uninitialised.
  if (target > sink->data.size())
    sink->data.append(target - sink->data.size(), '\0');
  const qint64 moved = target - sink->position;
  sink->position = target;
  return moved;
}

OPJ_BOOL SeekSink(OPJ_OFF_T position, void *user) {
  auto *sink = static_cast<MemorySink *>(user);
  if (position < 0)
    return OPJ_FALSE;
  if (position > sink->data.size())
    sink->data.append(position - sink->data.size(), '\0');
  sink->position = position;
  return OPJ_TRUE;
}

int FloorLog2(int value) {
  int result = 0;
  while (value > 1) {
    value >>= 1;
    ++result;
  }
  return result;
}

class Jpeg2000Codec final : public ImageCodec {
public:
  ReadResult Read(const FileSnapshot &file, const ReadRequest &request) const override;
  ProbeResult Probe(const QString &path, QIODevice &file) const override;
  bool CanWrite() const override { return true; }
  QString Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                const WriteRequest &request) const override;
};

ImageFileType TypeOf(const QString &path) {
  return ImageIO::FileTypeOf(path) == ImageFileType::Jpeg2000 ? ImageFileType::Jpeg2000
                                                              : ImageFileType::J2kCodestream;
}

ProbeResult Jpeg2000Codec::Probe(const QString &path, QIODevice &file) const {
  ProbeResult result;
  result.fileType = TypeOf(path);
  const bool jp2 = result.fileType == ImageFileType::Jpeg2000;
  FileBytes bytes;
  result.error = bytes.Open(file);
  if (!result.error.isEmpty())
    return result;
  const Inspection inspection = Inspect(bytes.Data(), bytes.size(), jp2);
  if (!inspection.error.isEmpty()) {
    result.error = inspection.error;
    return result;
  }
  Decoder decoder;
  if (!OpenDecoder(&decoder, inspection.source, jp2)) {
    result.error = tr("The JPEG 2000 header could not be read: %1").arg(decoder.messages.ErrorText());
    return result;
  }
  result.size = Grid(*decoder.image).size(0);
  result.pageCount = 1;
  return result;
}

ReadResult Jpeg2000Codec::Read(const FileSnapshot &file, const ReadRequest &request) const {
  ReadResult result;
  const ImageFileType type = TypeOf(file.path);
  const bool jp2 = type == ImageFileType::Jpeg2000;
  FileBytes bytes;
  result.error = bytes.OpenSinglePage(file, request);
  if (!result.error.isEmpty())
    return result;
  const Inspection inspection = Inspect(bytes.Data(), bytes.size(), jp2);
  if (!inspection.error.isEmpty()) {
    result.error = inspection.error;
    return result;
  }
  const QSize fullSize(int(std::min<qint64>(inspection.header.width, std::numeric_limits<int>::max())),
                       int(std::min<qint64>(inspection.header.height, std::numeric_limits<int>::max())));
  result.error = ImageIO::CheckLimits(fullSize);
  if (!result.error.isEmpty())
    return result;

  // A reduced decode whose level some tile cannot give is retried at full
  // resolution.
  int reduce = -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Decoder decoder;
    if (!OpenDecoder(&decoder, inspection.source, jp2)) {
      result.error = tr("The JPEG 2000 header could not be read: %1").arg(decoder.messages.ErrorText());
      return result;
    }
    opj_image_t *image = decoder.image.get();
    const Grid grid(*image);
    const QSize size = grid.size(0);
    result.error = ImageIO::CheckLimits(size);
    if (!result.error.isEmpty())
      return result;
    const int storedCount = int(image->numcomps);
    int bits = 0;
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
      bits += int(image->comps[i].prec);

    const Coding coding = CodingOf(decoder.codec.get());
    if (reduce < 0) {
      reduce = request.scaledSize.isValid() && !request.scaledSize.isEmpty()
                   ? ReductionFor(coding.levels, grid, request.scaledSize)
                   : 0;
    }
    if (reduce > 0 && !opj_set_decoded_resolution_factor(decoder.codec.get(), OPJ_UINT32(reduce)))
      reduce = 0;
    // Only up to four components are shown; the rest need not be decoded
    // unless the colour transform ties them together.
    OPJ_UINT32 decodedComponents = image->numcomps;
    if (decodedComponents > 4 && !coding.componentTransform) {
      static constexpr OPJ_UINT32 kFirstFour[] = {0, 1, 2, 3};
      if (opj_set_decoded_components(decoder.codec.get(), 4, kFirstFour, OPJ_FALSE))
        decodedComponents = 4;
    }
    // Every sample is held as a 32-bit integer, a palette's as many times
    // as it has channels.
    double sampleBytes = 0;
    for (OPJ_UINT32 i = 0; i < decodedComponents; ++i) {
      const opj_image_comp_t &c = image->comps[i];
      sampleBytes += 4.0 * double(CeilDivPow2(c.w, reduce)) * double(CeilDivPow2(c.h, reduce));
    }
    sampleBytes *= std::max(1, inspection.layout.paletteChannels);
    if (sampleBytes > double(kMaxDecodedSampleBytes)) {
      result.error = tr("The image is too large to decode: %1 x %2 pixels in %3 components.")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(image->numcomps);
      return result;
    }
    if (!ReportProgress(request, 10))
      return result;

    const bool decoded = opj_decode(decoder.codec.get(), decoder.stream.get(), image) &&
                         opj_end_decompress(decoder.codec.get(), decoder.stream.get());
    bool complete = decoded && inspection.complete;
    if (!decoded) {
      const bool hasData =
          image->numcomps > 0 && std::all_of(image->comps, image->comps + image->numcomps,
                                             [](const opj_image_comp_t &c) { return c.data != nullptr; });
      if (!hasData) {
        if (reduce > 0) {
          reduce = 0;
          continue;
        }
        result.error = tr("The JPEG 2000 image could not be decoded: %1").arg(decoder.messages.ErrorText());
        return result;
      }
    }
    // In lenient mode the library decodes what a damaged file holds and
    // says so only in a warning.
    static const QLatin1String kDamage[] = {QLatin1String("inconsistent with stream length"),
                                            QLatin1String("too short"), QLatin1String("truncat"),
                                            QLatin1String("segment too long"), QLatin1String("EOC")};
    for (const QString &warning : std::as_const(decoder.messages.warnings)) {
      for (QLatin1String damage : kDamage) {
        if (warning.contains(damage, Qt::CaseInsensitive))
          complete = false;
      }
    }
    if (!ReportProgress(request, 90))
      return result;

    QString error;
    ImagePage page;
    page.image = ToQImage(*image, storedCount, grid, reduce, &error);
    if (page.image.isNull()) {
      result.error = error;
      return result;
    }
    page.params.fileType = type;
    page.params.pageIndex = 0;
    page.params.pageCount = 1;
    page.params.originalSize = size;
    page.params.dpiX = inspection.layout.dpiX;
    page.params.dpiY = inspection.layout.dpiY;
    page.params.bitsPerPixel = bits;
    page.params.hasAlpha = page.image.hasAlphaChannel();
    result.pages << page;
    if (!complete)
      result.warning = tr("The JPEG 2000 file is truncated or damaged; the picture may be incomplete.");
    return result;
  }
  return result;
}

QString Jpeg2000Codec::Write(QIODevice &out, const QString &extension, const QList<ImagePage> &pages,
                             const WriteRequest &request) const {
  const Jpeg2000SaveOptions &options = request.options.jpeg2000;
  if (pages.isEmpty() || pages.first().image.isNull())
    return tr("There is no picture to save.");
  const ImagePage &page = pages.first();
  const bool jp2 = extension == QLatin1String(".jp2");
  const bool alpha = page.image.hasAlphaChannel();
  const bool gray = page.image.isGrayscale();
  const QImage pixels = page.image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (pixels.isNull())
    return tr("Not enough memory to save the image.");
  const int width = pixels.width();
  const int height = pixels.height();
  const int colourCount = gray ? 1 : 3;
  const int count = colourCount + (alpha ? 1 : 0);

  opj_image_cmptparm_t parameters[4];
  std::memset(parameters, 0, sizeof parameters);
  for (int i = 0; i < count; ++i) {
    parameters[i].dx = 1;
    parameters[i].dy = 1;
    parameters[i].w = OPJ_UINT32(width);
    parameters[i].h = OPJ_UINT32(height);
    parameters[i].prec = 8;
    parameters[i].sgnd = 0;
  }
  const ImagePtr image(
      opj_image_create(OPJ_UINT32(count), parameters, gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image)
    return tr("Not enough memory to save the image.");
  image->x0 = 0;
  image->y0 = 0;
  image->x1 = OPJ_UINT32(width);
  image->y1 = OPJ_UINT32(height);
  if (alpha)
    image->comps[count - 1].alpha = 1; // makes the JP2 writer label it as opacity
  for (int y = 0; y < height; ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
    const qint64 offset = qint64(y) * width;
    for (int x = 0; x < width; ++x) {
      const QRgb pixel = line[x];
      if (gray) {
        image->comps[0].data[offset + x] = qRed(pixel);
      } else {
        image->comps[0].data[offset + x] = qRed(pixel);
        image->comps[1].data[offset + x] = qGreen(pixel);
        image->comps[2].data[offset + x] = qBlue(pixel);
      }
      if (alpha)
        image->comps[count - 1].data[offset + x] = qAlpha(pixel);
    }
  }

  // Lossless: the reversible 5-3 wavelet with one quality layer and no
  // rate target, so a saved picture reads back exactly. Otherwise the
  // irreversible 9-7 wavelet aiming at the chosen size.
  opj_cparameters_t settings;
  opj_set_default_encoder_parameters(&settings);
  settings.tcp_numlayers = 1;
  settings.tcp_rates[0] = options.lossless ? 0 : float(std::clamp(options.compressionRatio, 2, 200));
  settings.cp_disto_alloc = 1;
  settings.irreversible = options.lossless ? 0 : 1;
  settings.numresolution = std::min(6, FloorLog2(std::min(width, height)) + 1);
  settings.tcp_mct = colourCount == 3 ? 1 : 0;

  Messages messages;
  const CodecPtr codec(opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec)
    return tr("Not enough memory to save the image.");
  InstallHandlers(codec.get(), &messages);
  if (!opj_setup_encoder(codec.get(), &settings, image.get()))
    return tr("The JPEG 2000 encoder could not be set up: %1").arg(messages.ErrorText());
  opj_codec_set_threads(codec.get(), ThreadCount());

  MemorySink sink;
  {
    const StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
      return tr("Not enough memory to save the image.");
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), WriteSink);
    opj_stream_set_skip_function(stream.get(), SkipSink);
    opj_stream_set_seek_function(stream.get(), SeekSink);
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
      return tr("The JPEG 2000 encoder failed: %1").arg(messages.ErrorText());
  }
  if (jp2)
    Jpeg2000Container::AddResolutionBox(sink.data, page.params.dpiX, page.params.dpiY);
  if (out.write(sink.data) != sink.data.size())
    return out.errorString();
  return {};
}

} // namespace

std::unique_ptr<ImageCodec> MakeJpeg2000Codec() { return std::make_unique<Jpeg2000Codec>(); }
