// Lossless turns and flips of JPEG files through libjpeg-turbo's transform.

#include "imaging/ImageIO.h"
#include "imaging/Metadata.h"
#include "imaging/codecs/FileBytes.h"
#include "platform/AtomicFileWriter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <turbojpeg.h>

#include <array>
#include <memory>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

// One of the eight ways to map a rectangle onto itself, as the matrix that
// moves a point (x, y), taken from the centre with y pointing down.
struct Placement {
  int a = 1, b = 0, c = 0, d = 1; // (x, y) -> (a x + b y, c x + d y)

  Placement Then(const Placement &next) const {
    return {next.a * a + next.b * c, next.a * b + next.b * d, next.c * a + next.d * c,
            next.c * b + next.d * d};
  }
  bool operator==(const Placement &) const = default;
};

constexpr Placement kIdentity{1, 0, 0, 1};
constexpr Placement kFlipHorizontal{-1, 0, 0, 1};
constexpr Placement kFlipVertical{1, 0, 0, -1};
constexpr Placement kRotateRight{0, -1, 1, 0};
constexpr Placement kRotate180{-1, 0, 0, -1};
constexpr Placement kRotateLeft{0, 1, -1, 0};
constexpr Placement kTranspose{0, 1, 1, 0};
constexpr Placement kTransverse{0, -1, -1, 0};

Placement PlacementOf(Reorientation turn) {
  switch (turn) {
  case Reorientation::RotateRight:
    return kRotateRight;
  case Reorientation::RotateLeft:
    return kRotateLeft;
  case Reorientation::Rotate180:
    return kRotate180;
  case Reorientation::FlipHorizontal:
    return kFlipHorizontal;
  case Reorientation::FlipVertical:
    return kFlipVertical;
  }
  return kIdentity;
}

// What the EXIF orientation asks of the stored pixels to show them.
Placement PlacementOfOrientation(int orientation) {
  switch (orientation) {
  case 2:
    return kFlipHorizontal;
  case 3:
    return kRotate180;
  case 4:
    return kFlipVertical;
  case 5:
    return kTranspose;
  case 6:
    return kRotateRight;
  case 7:
    return kTransverse;
  case 8:
    return kRotateLeft;
  default:
    return kIdentity;
  }
}

int OperationOf(const Placement &placement) {
  const std::array<std::pair<Placement, int>, 8> table = {{
      {kIdentity, TJXOP_NONE},
      {kFlipHorizontal, TJXOP_HFLIP},
      {kFlipVertical, TJXOP_VFLIP},
      {kTranspose, TJXOP_TRANSPOSE},
      {kTransverse, TJXOP_TRANSVERSE},
      {kRotateRight, TJXOP_ROT90},
      {kRotate180, TJXOP_ROT180},
      {kRotateLeft, TJXOP_ROT270},
  }};
  for (const auto &[candidate, operation] : table)
    if (candidate == placement)
      return operation;
  return TJXOP_NONE;
}

struct TurboDeleter {
  void operator()(void *handle) const { tjDestroy(handle); }
};
struct TurboBufferDeleter {
  void operator()(unsigned char *buffer) const { tjFree(buffer); }
};

LosslessResult Failed(const QString &error) { return {LosslessResult::Failed, error}; }

} // namespace

namespace ImageIO {

LosslessResult TransformJpegLosslessly(const QString &source, const QString &target,
                                       const QList<Reorientation> &turns, const WriteRequest &request) {
  if (FileTypeOf(source) != ImageFileType::Jpeg || FileTypeOf(target) != ImageFileType::Jpeg)
    return {LosslessResult::NotPossible, {}};
  QByteArray bytes;
  if (const QString error = ReadFileBytes(source, &bytes); !error.isEmpty())
    return Failed(error);

  Placement placement = PlacementOfOrientation(ExifOrientationOf(source));
  for (const Reorientation turn : turns)
    placement = placement.Then(PlacementOf(turn));

  const std::unique_ptr<void, TurboDeleter> handle(tjInitTransform());
  if (!handle)
    return Failed(tr("The JPEG transform could not be started."));
  tjtransform transform{};
  transform.op = OperationOf(placement);
  transform.options = TJXOPT_PERFECT | (request.options.jpeg.progressive ? TJXOPT_PROGRESSIVE : 0);
  unsigned char *output = nullptr;
  unsigned long outputSize = 0;
  const int status =
      tjTransform(handle.get(), reinterpret_cast<const unsigned char *>(bytes.constData()),
                  static_cast<unsigned long>(bytes.size()), 1, &output, &outputSize, &transform, 0);
  const std::unique_ptr<unsigned char, TurboBufferDeleter> owned(output);
  if (status != 0) {
    const QString reason = QString::fromLocal8Bit(tjGetErrorStr2(handle.get()));
    // Edge blocks that would move into the picture cannot be turned
    // exactly; trimming them would lose pixels, so the caller re-encodes.
    if (reason.contains(QLatin1String("perfect"), Qt::CaseInsensitive))
      return {LosslessResult::NotPossible, {}};
    return Failed(tr("The JPEG picture could not be turned: %1").arg(reason));
  }
  QByteArray encoded(reinterpret_cast<const char *>(output), qsizetype(outputSize));

  // The markers came along unchanged; the orientation, the dimension tags
  // and the EXIF thumbnail must now describe the turned picture.
  WriteRequest carried = request;
  carried.metadataSource = source;
  carried.pixelsReoriented = true;
  if (const QString error = CarryMetadata(encoded, ImageFileType::Jpeg, carried); !error.isEmpty())
    return Failed(error);
  if (const QString error = AtomicFileWriter::WriteFile(target, encoded); !error.isEmpty())
    return Failed(error);
  return {LosslessResult::Done, {}};
}

} // namespace ImageIO
