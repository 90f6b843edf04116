// Reading GIF files with giflib's record-by-record API.
//
// Every page is the whole logical screen after its frame was drawn, so a
// viewer can show any page on its own. The screen is grown to the frames'
// extent when a frame sticks out of it. Disposal: "none" and "keep" leave
// the frame, "restore to background" clears its rectangle, "restore to
// previous" puts back what was under it. The canvas starts as, and is
// cleared to, transparent when any frame of the file has a transparent
// colour; otherwise it uses the screen's background colour, so a file
// without transparency gives opaque pages.
//
// The file is walked twice: a first pass counts the frames and measures
// their extent while skipping the compressed pixel data (pageCount must be
// known for every page, and the canvas size before the first frame is
// drawn); the second pass decodes the frames up to the last one asked for.
// Both passes walk the same copy of the file in memory, and every frame is
// still checked against the canvas before it is drawn.
//
// Damage: a file that ends, or holds garbage, between two records after at
// least one frame is taken as complete (a missing trailer is common). A
// frame whose data is cut or corrupt keeps the rows decoded before the
// damage; the frames read so far are returned with a warning, and the read
// fails only when not a single row could be decoded.

#include "imaging/codecs/GifCodecParts.h"

#include "imaging/codecs/ImageCodec.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QRect>

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

struct DeviceInput {
  QIODevice *device = nullptr;
  // A read came back short: the file ends here.
  bool ranOut = false;
};

int ReadFromDevice(GifFileType *gif, GifByteType *buffer, int length) {
  auto *input = static_cast<DeviceInput *>(gif->UserData);
  if (length <= 0)
    return 0;
  const qint64 got = input->device->read(reinterpret_cast<char *>(buffer), length);
  if (got < length)
    input->ranOut = true;
  return got < 0 ? 0 : int(got);
}

struct DecoderCloser {
  void operator()(GifFileType *gif) const { DGifCloseFile(gif, nullptr); }
};
using DecoderHandle = std::unique_ptr<GifFileType, DecoderCloser>;

// giflib reports a bad LZW code size as a failed read too, so only a short
// read means the file was cut.
QString DescribeFailure(const GifFileType *gif, const DeviceInput &input) {
  if (input.ranOut)
    return tr("The GIF file is truncated.");
  if (gif->Error == D_GIF_ERR_READ_FAILED)
    return tr("The GIF file is damaged.");
  return GifParts::ErrorText(gif->Error);
}

struct GraphicControl {
  int disposal = DISPOSE_DO_NOT; // what a frame without a control block gets
  int delay = 0;
  int transparent = NO_TRANSPARENT_COLOR;
};

bool ReadExtension(GifFileType *gif, GraphicControl *control, int *loopCount) {
  int code = 0;
  GifByteType *block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
    return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block) {
    GraphicsControlBlock gcb;
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
      control->disposal = gcb.DisposalMode;
      control->delay = gcb.DelayTime;
      control->transparent = gcb.TransparentColor;
    }
  }
  bool loopBlock =
      code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
      (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
  while (block) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
      return false;
    if (loopBlock && block && block[0] >= 3 && block[1] == 1)
      *loopCount = block[2] | (block[3] << 8);
    loopBlock = false;
  }
  return true;
}

bool SkipImageData(GifFileType *gif) {
  int codeSize = 0;
  GifByteType *block = nullptr;
  if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
    return false;
  while (block) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
      return false;
  }
  return true;
}

// In record mode giflib still appends a copy of every image descriptor (and
// its colour table) to SavedImages; dropping them after each frame keeps a
// file of many tiny frames from growing that list without bound. ImageCount
// is the index giflib writes the next copy at, so it goes back to zero too.
void DropDescriptorCopies(GifFileType *gif) {
  GifFreeSavedImages(gif);
  gif->SavedImages = nullptr;
  gif->ImageCount = 0;
}

enum class WalkEnd { Trailer, Stopped, Failed };

// Calls frame(control) after each image descriptor; frame consumes the
// image's data and returns false to stop the walk.
template <typename FrameFn> WalkEnd WalkRecords(GifFileType *gif, int *loopCount, FrameFn frame) {
  GraphicControl control;
  int frames = 0;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR)
      return frames > 0 ? WalkEnd::Trailer : WalkEnd::Failed;
    switch (type) {
    case IMAGE_DESC_RECORD_TYPE:
      if (DGifGetImageDesc(gif) == GIF_ERROR)
        return WalkEnd::Failed;
      ++frames;
      if (!frame(control))
        return WalkEnd::Stopped;
      control = {};
      break;
    case EXTENSION_RECORD_TYPE:
      if (!ReadExtension(gif, &control, loopCount))
        return WalkEnd::Failed;
      break;
    case TERMINATE_RECORD_TYPE:
      return WalkEnd::Trailer;
    default:
      gif->Error = D_GIF_ERR_WRONG_RECORD;
      return WalkEnd::Failed;
    }
  }
}

QRect FrameRect(const GifFileType *gif) {
  return QRect(gif->Image.Left, gif->Image.Top, gif->Image.Width, gif->Image.Height);
}

struct Layout {
  QSize canvas;
  int frames = 0;
  int loopCount = -1;
  bool transparency = false;
  // Why the walk stopped before the trailer; empty when it did not.
  QString failure;
};

Layout ScanLayout(QIODevice &device, const std::stop_token &stop = {}) {
  Layout layout;
  DeviceInput input{&device};
  int openError = D_GIF_SUCCEEDED;
  DecoderHandle gif(DGifOpen(&input, ReadFromDevice, &openError));
  if (!gif) {
    // giflib reports a short screen descriptor as a missing one.
    layout.failure = input.ranOut ? tr("The GIF file is truncated.") : GifParts::ErrorText(openError);
    return layout;
  }
  QRect extent(0, 0, std::max(0, int(gif->SWidth)), std::max(0, int(gif->SHeight)));
  const WalkEnd end = WalkRecords(gif.get(), &layout.loopCount, [&](const GraphicControl &control) {
    ++layout.frames;
    const QRect rect = FrameRect(gif.get());
    if (!rect.isEmpty())
      extent |= rect;
    layout.transparency = layout.transparency || control.transparent >= 0;
    const bool skipped = SkipImageData(gif.get());
    DropDescriptorCopies(gif.get());
    return skipped && !stop.stop_requested();
  });
  // The rectangles all start at or right of the screen's origin.
  layout.canvas = QSize(extent.right() + 1, extent.bottom() + 1);
  if (end != WalkEnd::Trailer)
    layout.failure = DescribeFailure(gif.get(), input);
  return layout;
}

std::array<QRgb, 256> FramePalette(const GifFileType *gif, int transparent) {
  std::array<QRgb, 256> palette;
  const ColorMapObject *map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (map && map->Colors) {
    palette.fill(qRgb(0, 0, 0));
    const int count = std::clamp(map->ColorCount, 0, 256);
    for (int i = 0; i < count; ++i)
      palette[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
  } else {
    // Without any colour table the indices are taken as grey levels.
    for (int i = 0; i < 256; ++i)
      palette[i] = qRgb(i, i, i);
  }
  // Every real colour is opaque, so alpha 0 can mark "leave the canvas".
  if (transparent >= 0 && transparent < 256)
    palette[transparent] = qRgba(0, 0, 0, 0);
  return palette;
}

std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(height);
  if (!interlaced) {
    for (int y = 0; y < height; ++y)
      rows.push_back(y);
    return rows;
  }
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass])
      rows.push_back(y);
  }
  return rows;
}

// Decodes the frame's rows onto the canvas, which covers rect; returns how
// many rows were decoded before the data ended or broke.
int DrawFrame(GifFileType *gif, const QRect &rect, const std::array<QRgb, 256> &palette, QImage *canvas) {
  const std::vector<int> rows = RowOrder(rect.height(), gif->Image.Interlace);
  std::vector<GifPixelType> line(rect.width());
  for (int n = 0; n < int(rows.size()); ++n) {
    if (DGifGetLine(gif, line.data(), rect.width()) == GIF_ERROR)
      return n;
    auto *target = reinterpret_cast<QRgb *>(canvas->scanLine(rect.top() + rows[n])) + rect.left();
    for (int x = 0; x < rect.width(); ++x) {
      const QRgb colour = palette[line[x]];
      if (qAlpha(colour) != 0)
        target[x] = colour;
    }
  }
  return rect.height();
}

bool HasTransparentPixel(const QImage &canvas) {
  for (int y = 0; y < canvas.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
    for (int x = 0; x < canvas.width(); ++x) {
      if (qAlpha(line[x]) != 255)
        return true;
    }
  }
  return false;
}

QRgb BackgroundOf(const GifFileType *gif, const Layout &layout) {
  if (layout.transparency)
    return qRgba(0, 0, 0, 0);
  const ColorMapObject *map = gif->SColorMap;
  if (map && map->Colors && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < map->ColorCount) {
    const GifColorType &colour = map->Colors[gif->SBackGroundColor];
    return qRgb(colour.Red, colour.Green, colour.Blue);
  }
  return qRgb(0, 0, 0);
}

} // namespace

namespace GifParts {

ProbeResult Probe(QIODevice &file) {
  ProbeResult result;
  result.fileType = ImageFileType::Gif;
  const Layout layout = ScanLayout(file);
  if (layout.frames == 0) {
    result.error = layout.failure.isEmpty() ? tr("The GIF file holds no picture.") : layout.failure;
    return result;
  }
  result.size = layout.canvas;
  result.pageCount = layout.frames;
  return result;
}

ReadResult Visit(const QByteArray &bytes, const ReadRequest &request, const PageVisitor &visitor,
                 int *visited) {
  ReadResult result;
  QBuffer file;
  file.setData(bytes);
  file.open(QIODevice::ReadOnly);
  const Layout layout = ScanLayout(file, request.stop);
  if (StopRequested(request))
    return result;
  if (layout.frames == 0) {
    result.error = layout.failure.isEmpty() ? tr("The GIF file holds no picture.") : layout.failure;
    return result;
  }
  int first = 0;
  int last = 0;
  if (request.pages == ReadRequest::AllPages) {
    if (layout.frames > ImageLimits::kMaxPages) {
      result.error = tr("The GIF file has too many frames to open: %1 (at most %2).")
                         .arg(layout.frames)
                         .arg(ImageLimits::kMaxPages);
      return result;
    }
    last = layout.frames - 1;
  } else if (request.pages == ReadRequest::OnePage) {
    if (request.pageIndex < 0 || request.pageIndex >= layout.frames) {
      result.error =
          tr("The GIF file has no frame %1; it has %2.").arg(request.pageIndex + 1).arg(layout.frames);
      return result;
    }
    first = last = request.pageIndex;
  }
  result.error = ImageIO::CheckLimits(layout.canvas);
  if (!result.error.isEmpty())
    return result;

  file.seek(0);
  DeviceInput input{&file};
  int openError = D_GIF_SUCCEEDED;
  DecoderHandle gif(DGifOpen(&input, ReadFromDevice, &openError));
  if (!gif) {
    result.error = GifParts::ErrorText(openError);
    return result;
  }
  QImage canvas(layout.canvas, QImage::Format_ARGB32);
  if (canvas.isNull()) {
    result.error = tr("Not enough memory to open the image.");
    return result;
  }
  const QRect screen = canvas.rect();
  const QRgb background = BackgroundOf(gif.get(), layout);
  canvas.fill(background);
  const int framesNeeded = last + 1;

  QString failure;
  int index = 0;
  bool stopped = false;
  int loopCountAgain = -1; // the first pass already has it
  const WalkEnd end = WalkRecords(gif.get(), &loopCountAgain, [&](const GraphicControl &control) {
    const QRect rect = FrameRect(gif.get());
    // The first pass sized the canvas to cover every frame; a frame that
    // does not fit now means the bytes are not what that pass saw.
    if (index >= layout.frames || (!rect.isEmpty() && !screen.contains(rect))) {
      failure = tr("The GIF file is damaged: a frame lies outside the picture.");
      return false;
    }
    const ColorMapObject *map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    const int bitsPerPixel = map ? map->BitsPerPixel : gif->SColorResolution;
    QImage under;
    if (control.disposal == DISPOSE_PREVIOUS && !rect.isEmpty())
      under = canvas.copy(rect);
    bool complete = true;
    bool drewAnything = true;
    if (rect.isEmpty()) {
      complete = SkipImageData(gif.get());
      drewAnything = complete;
    } else {
      const int rows = DrawFrame(gif.get(), rect, FramePalette(gif.get(), control.transparent), &canvas);
      complete = rows == rect.height();
      drewAnything = rows > 0;
    }
    DropDescriptorCopies(gif.get());
    if (!complete)
      failure = DescribeFailure(gif.get(), input);
    if (!drewAnything)
      return false;

    if (index >= first) {
      ImagePage page;
      const bool alpha = control.transparent >= 0 || (layout.transparency && HasTransparentPixel(canvas));
      page.image = alpha ? canvas : canvas.convertToFormat(QImage::Format_RGB32);
      ImageParams &params = page.params;
      params.fileType = ImageFileType::Gif;
      params.pageIndex = index;
      params.pageCount = layout.frames;
      params.frameDelay = control.delay;
      params.transparentColor = control.transparent >= 0;
      params.framePosition = rect.topLeft();
      params.frameSize = rect.size();
      params.loopCount = layout.loopCount;
      params.originalSize = layout.canvas;
      params.bitsPerPixel = bitsPerPixel;
      params.hasAlpha = alpha;
      ++*visited;
      if (!visitor(page)) {
        stopped = true;
        return false;
      }
    }
    if (!ReportProgress(request, int(qint64(index + 1) * 100 / framesNeeded))) {
      stopped = true;
      return false;
    }

    if (control.disposal == DISPOSE_BACKGROUND && !rect.isEmpty()) {
      for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(canvas.scanLine(y)) + rect.left(), rect.width(), background);
    } else if (!under.isNull()) {
      for (int y = 0; y < under.height(); ++y)
        std::memcpy(reinterpret_cast<QRgb *>(canvas.scanLine(rect.top() + y)) + rect.left(),
                    under.constScanLine(y), size_t(under.width()) * sizeof(QRgb));
    }
    ++index;
    return complete && index <= last;
  });
  if (end == WalkEnd::Failed)
    failure = DescribeFailure(gif.get(), input);
  if (stopped)
    return result;
  if (!failure.isEmpty()) {
    if (*visited == 0) {
      result.error = failure;
      return result;
    }
    result.warning = failure + QLatin1Char(' ') + tr("Only what could be decoded is shown.");
  }
  return result;
}

ReadResult Read(const QByteArray &bytes, const ReadRequest &request) {
  QList<ImagePage> pages;
  qint64 bytesHeld = 0;
  QString limitError;
  int visited = 0;
  ReadResult result = Visit(
      bytes, request,
      [&](ImagePage &page) {
        bytesHeld += page.image.sizeInBytes();
        if (bytesHeld > ImageLimits::kMaxTotalBytes) {
          limitError = ImageIO::CheckLimits(page.image.size(), bytesHeld - page.image.sizeInBytes());
          return false;
        }
        pages.append(std::move(page));
        return true;
      },
      &visited);
  if (!limitError.isEmpty()) {
    result.warning.clear();
    result.error = limitError;
    return result;
  }
  if (!result.error.isEmpty())
    return result;
  // Frames lost to damage are not counted.
  if (request.pages == ReadRequest::AllPages && !pages.isEmpty() &&
      pages.size() < pages.first().params.pageCount) {
    for (ImagePage &page : pages)
      page.params.pageCount = int(pages.size());
  }
  result.pages = std::move(pages);
  return result;
}

} // namespace GifParts
