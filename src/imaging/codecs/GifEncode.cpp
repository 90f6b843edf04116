// Writing GIF files with giflib's EGif API.
//
// Palettes: the first page's palette is the global colour table and the
// first frame uses it; every later page whose palette differs carries its
// own local table, so each frame gets the best 256 colours for itself. A
// page with at most 256 colours (255 when it also has transparent pixels)
// is written exactly; a page with more is quantised with libimagequant.
// Pixels with alpha below 128 become one transparent index, alpha at or
// above 128 is dropped.
//
// Several pages make an animation: every page is a frame at the screen's
// origin with its own delay, cleared to the background after it is shown so
// that no page shows through another, and the screen is as large as the
// largest page. The loop block (for ever) follows the global colour table.

#include "imaging/codecs/GifCodecParts.h"
#include "imaging/codecs/ImageCodec.h"

#include <QCoreApplication>
#include <QPainter>

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

// Fast enough for a 1000 x 1000 page in well under a second, with little
// loss of quality against the slower settings.
constexpr int kQuantiserSpeed = 6;
constexpr float kDitheringLevel = 1.0f;
constexpr int kMaxGifSide = 65535;

struct Indexed {
  int width = 0;
  int height = 0;
  std::vector<GifColorType> colours; // at most 256
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<GifPixelType> pixels; // width * height
};

bool SameColours(const std::vector<GifColorType> &a, const std::vector<GifColorType> &b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const GifColorType &x, const GifColorType &y) {
    return x.Red == y.Red && x.Green == y.Green && x.Blue == y.Blue;
  });
}

GifColorType GifColour(QRgb rgb) {
  return GifColorType{GifByteType(qRed(rgb)), GifByteType(qGreen(rgb)), GifByteType(qBlue(rgb))};
}

// Indexes the page without loss when its colours fit a GIF palette; false
// when they do not.
bool IndexExactly(const QImage &argb, Indexed *out) {
  constexpr int kSlots = 1024;     // a quarter full at most: short probe runs
  std::array<QRgb, kSlots> keys{}; // 0 is free: every key has alpha 0xff
  std::array<GifPixelType, kSlots> values{};
  std::vector<GifColorType> colours;
  bool transparency = false;
  out->pixels.resize(size_t(argb.width()) * argb.height());
  GifPixelType *target = out->pixels.data();
  QRgb lastKey = 0;
  GifPixelType lastIndex = 0;
  for (int y = 0; y < argb.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x, ++target) {
      if (qAlpha(line[x]) < 128) {
        transparency = true;
        *target = 0;
        continue;
      }
      const QRgb key = line[x] | 0xff000000u;
      if (key != lastKey) {
        quint32 slot = (quint32(key) * 2654435761u) >> 22;
        while (keys[slot] != 0 && keys[slot] != key)
          slot = (slot + 1) & (kSlots - 1);
        if (keys[slot] == 0) {
          if (colours.size() == 256)
            return false;
          keys[slot] = key;
          values[slot] = GifPixelType(colours.size());
          colours.push_back(GifColour(key));
        }
        lastKey = key;
        lastIndex = values[slot];
      }
      *target = lastIndex;
    }
  }
  out->transparent = NO_TRANSPARENT_COLOR;
  if (transparency) {
    if (colours.size() == 256)
      return false;
    out->transparent = int(colours.size());
    colours.push_back(GifColorType{0, 0, 0});
    target = out->pixels.data();
    for (int y = 0; y < argb.height(); ++y) {
      const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
      for (int x = 0; x < argb.width(); ++x, ++target) {
        if (qAlpha(line[x]) < 128)
          *target = GifPixelType(out->transparent);
      }
    }
  }
  out->colours = std::move(colours);
  return true;
}

struct LiqAttrDeleter {
  void operator()(liq_attr *attr) const { liq_attr_destroy(attr); }
};
struct LiqImageDeleter {
  void operator()(liq_image *image) const { liq_image_destroy(image); }
};
struct LiqResultDeleter {
  void operator()(liq_result *result) const { liq_result_destroy(result); }
};

int NearestOpaque(const std::vector<GifColorType> &colours, const std::vector<bool> &clear,
                  const uchar *rgba) {
  int best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (int i = 0; i < int(colours.size()); ++i) {
    if (clear[i])
      continue;
    const int dr = colours[i].Red - rgba[0];
    const int dg = colours[i].Green - rgba[1];
    const int db = colours[i].Blue - rgba[2];
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

QString Quantise(const QImage &argb, Indexed *out) {
  const QString failed = tr("The colours of the picture could not be reduced for GIF.");
  // Alpha is made all-or-nothing first, as the file will hold it.
  QImage rgba = argb.convertToFormat(QImage::Format_RGBA8888);
  if (rgba.isNull())
    return tr("Not enough memory to save the image.");
  bool transparency = false;
  std::vector<void *> rows(rgba.height());
  for (int y = 0; y < rgba.height(); ++y) {
    uchar *pixel = rgba.scanLine(y);
    rows[y] = pixel;
    for (int x = 0; x < rgba.width(); ++x, pixel += 4) {
      if (pixel[3] < 128) {
        std::fill_n(pixel, 4, uchar(0));
        transparency = true;
      } else {
        pixel[3] = 255;
      }
    }
  }

  const std::unique_ptr<liq_attr, LiqAttrDeleter> attr(liq_attr_create());
  if (!attr)
    return failed;
  liq_set_speed(attr.get(), kQuantiserSpeed);
  // One entry stays free for the transparent index should the quantiser not
  // make one itself.
  liq_set_max_colors(attr.get(), transparency ? 255 : 256);
  const std::unique_ptr<liq_image, LiqImageDeleter> image(
      liq_image_create_rgba_rows(attr.get(), rows.data(), rgba.width(), rgba.height(), 0));
  if (!image)
    return failed;
  liq_result *rawResult = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &rawResult) != LIQ_OK || !rawResult)
    return failed;
  const std::unique_ptr<liq_result, LiqResultDeleter> result(rawResult);
  liq_set_dithering_level(result.get(), kDitheringLevel);
  out->pixels.resize(size_t(rgba.width()) * rgba.height());
  if (liq_write_remapped_image(result.get(), image.get(), out->pixels.data(), out->pixels.size()) != LIQ_OK)
    return failed;
  const liq_palette *palette = liq_get_palette(result.get());
  if (!palette || palette->count == 0 || palette->count > 256)
    return failed;

  out->colours.clear();
  out->transparent = NO_TRANSPARENT_COLOR;
  std::vector<bool> clear;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color &entry = palette->entries[i];
    out->colours.push_back(GifColorType{entry.r, entry.g, entry.b});
    clear.push_back(entry.a < 128);
    if (entry.a < 128 && out->transparent < 0)
      out->transparent = int(i);
  }
  if (!transparency) {
    out->transparent = NO_TRANSPARENT_COLOR;
    return {};
  }
  if (out->transparent < 0) {
    out->transparent = int(out->colours.size());
    out->colours.push_back(GifColorType{0, 0, 0});
    clear.push_back(true);
  }
  // Dithering may carry an opaque pixel onto a transparent entry or the
  // reverse; the original alpha decides.
  GifPixelType *target = out->pixels.data();
  for (int y = 0; y < rgba.height(); ++y) {
    const uchar *pixel = rgba.constScanLine(y);
    for (int x = 0; x < rgba.width(); ++x, pixel += 4, ++target) {
      if (pixel[3] == 0)
        *target = GifPixelType(out->transparent);
      else if (clear[*target])
        *target = GifPixelType(NearestOpaque(out->colours, clear, pixel));
    }
  }
  return {};
}

QString IndexPage(const QImage &image, Indexed *out, bool keepTransparency) {
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  if (!keepTransparency && !argb.isNull()) {
    QImage flat(argb.size(), QImage::Format_ARGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, argb);
    painter.end();
    argb = flat;
  }
  if (argb.isNull())
    return tr("Not enough memory to save the image.");
  out->width = argb.width();
  out->height = argb.height();
  if (IndexExactly(argb, out))
    return {};
  return Quantise(argb, out);
}

// A colour table as giflib wants it: a power of two entries, two at least.
class PaddedColourMap {
public:
  explicit PaddedColourMap(const std::vector<GifColorType> &used) {
    int bits = 1;
    while ((1 << bits) < int(used.size()))
      ++bits;
    std::copy(used.begin(), used.end(), colours_.begin());
    map_.ColorCount = 1 << bits;
    map_.BitsPerPixel = bits;
    map_.SortFlag = false;
    map_.Colors = colours_.data();
  }
  PaddedColourMap(const PaddedColourMap &) = delete;
  PaddedColourMap &operator=(const PaddedColourMap &) = delete;

  const ColorMapObject *Map() const { return &map_; }

private:
  std::array<GifColorType, 256> colours_{};
  ColorMapObject map_{};
};

struct OutputSink {
  QIODevice *device = nullptr;
  bool failed = false;
};

int WriteToDevice(GifFileType *gif, const GifByteType *data, int length) {
  auto *sink = static_cast<OutputSink *>(gif->UserData);
  const qint64 written = sink->device->write(reinterpret_cast<const char *>(data), length);
  if (written != length) {
    sink->failed = true;
    return 0;
  }
  return length;
}

struct EncoderCloser {
  void operator()(GifFileType *gif) const { EGifCloseFile(gif, nullptr); }
};

QString FailureOf(const GifFileType *gif, const OutputSink &sink) {
  if (sink.failed)
    return tr("The GIF data could not be written: %1").arg(sink.device->errorString());
  return GifParts::ErrorText(gif->Error);
}

bool PutLoopBlock(GifFileType *gif) {
  static const GifByteType kApplication[] = "NETSCAPE2.0";
  static const GifByteType kForEver[] = {1, 0, 0}; // sub-block 1: loop count 0
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, kApplication) == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, kForEver) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

bool PutGraphicControl(GifFileType *gif, int disposal, int delay, int transparent) {
  GraphicsControlBlock control;
  control.DisposalMode = disposal;
  control.UserInputFlag = false;
  control.DelayTime = std::clamp(delay, 0, 65535);
  control.TransparentColor = transparent;
  GifByteType bytes[4];
  const size_t length = EGifGCBToExtension(&control, bytes);
  return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), bytes) == GIF_OK;
}

} // namespace

namespace GifParts {

QString Write(QIODevice &out, const QList<ImagePage> &pages, const GifSaveOptions &options,
              const ProgressCallback &progress) {
  if (pages.isEmpty())
    return tr("There is no picture to save.");
  QSize screen(0, 0);
  for (const ImagePage &page : pages) {
    if (page.image.isNull())
      return tr("A page to save has no picture.");
    if (page.image.width() > kMaxGifSide || page.image.height() > kMaxGifSide)
      return tr("A GIF picture can be at most %1 pixels wide and high; this one is %2 x %3 pixels.")
          .arg(kMaxGifSide)
          .arg(page.image.width())
          .arg(page.image.height());
    screen = screen.expandedTo(page.image.size());
  }
  const bool animated = pages.size() > 1;

  OutputSink sink{&out};
  int openError = E_GIF_SUCCEEDED;
  std::unique_ptr<GifFileType, EncoderCloser> gif(EGifOpen(&sink, WriteToDevice, &openError));
  if (!gif)
    return ErrorText(openError);
  EGifSetGifVersion(gif.get(), true);

  Indexed firstFrame;
  QString error = IndexPage(pages.first().image, &firstFrame, options.transparency);
  if (!error.isEmpty())
    return error;
  const PaddedColourMap global(firstFrame.colours);
  if (EGifPutScreenDesc(gif.get(), screen.width(), screen.height(), 8, 0, global.Map()) == GIF_ERROR)
    return FailureOf(gif.get(), sink);
  if (animated && !PutLoopBlock(gif.get()))
    return FailureOf(gif.get(), sink);

  for (qsizetype i = 0; i < pages.size(); ++i) {
    Indexed laterFrame;
    if (i > 0) {
      error = IndexPage(pages[i].image, &laterFrame, options.transparency);
      if (!error.isEmpty())
        return error;
    }
    Indexed &frame = i == 0 ? firstFrame : laterFrame;
    if (animated || frame.transparent >= 0) {
      const int disposal = animated ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
      if (!PutGraphicControl(gif.get(), disposal, pages[i].params.frameDelay, frame.transparent))
        return FailureOf(gif.get(), sink);
    }
    std::optional<PaddedColourMap> local;
    if (i > 0 && !SameColours(frame.colours, firstFrame.colours))
      local.emplace(frame.colours);
    if (EGifPutImageDesc(gif.get(), 0, 0, frame.width, frame.height, options.interlaced,
                         local ? local->Map() : nullptr) == GIF_ERROR)
      return FailureOf(gif.get(), sink);
    // giflib stores lines in the order given; an interlaced frame wants
    // every eighth row first, then the rows between in three more passes.
    static constexpr int kPassStart[] = {0, 4, 2, 1};
    static constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = options.interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = options.interlaced ? kPassStart[pass] : 0;
      const int step = options.interlaced ? kPassStep[pass] : 1;
      for (int y = start; y < frame.height; y += step) {
        if (EGifPutLine(gif.get(), frame.pixels.data() + size_t(y) * frame.width, frame.width) == GIF_ERROR)
          return FailureOf(gif.get(), sink);
      }
    }
    if (i == 0)
      firstFrame.pixels = {};
    if (progress)
      progress(PageProgress(int(i), int(pages.size())));
  }

  // Closing writes the trailer; giflib frees the handle whatever happens.
  int closeError = E_GIF_SUCCEEDED;
  GifFileType *const raw = gif.release();
  if (EGifCloseFile(raw, &closeError) == GIF_ERROR)
    return ErrorText(closeError);
  if (sink.failed)
    return tr("The GIF data could not be written: %1").arg(out.errorString());
  return {};
}

} // namespace GifParts
