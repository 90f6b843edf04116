/*
 * Turns any picture into an 8-bit indexed one. IndexExactly gives table slots in order of first
 * appearance and gives up as soon as one colour too many turns up. ReduceToPalette tries it first
 * and falls back to libimagequant quantization with full dithering only when the picture has more
 * colours than allowed; ExactPalette never reduces. Both work on an RGB32 copy whose alpha byte is
 * forced opaque, so transparency plays no part.
 */
#include "imaging/codecs/PaletteReduce.h"

#include <QHash>

#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// These deleters let unique_ptr release each libimagequant handle on every early return.
struct LiqAttrDeleter {
  void operator()(liq_attr *attr) const { liq_attr_destroy(attr); }
};
struct LiqImageDeleter {
  void operator()(liq_image *image) const { liq_image_destroy(image); }
};
struct LiqResultDeleter {
  void operator()(liq_result *result) const { liq_result_destroy(result); }
};

// Fills *indexed only on success and leaves it as it was on failure. Example with maxColours 2:
// red, blue, red, green gives red 0 and blue 1, then green fails because the table already holds 2
// entries.
bool IndexExactly(const QImage &rgb, int maxColours, QImage *indexed) {
  QHash<QRgb, int> known;
  QList<QRgb> table;
  QImage out(rgb.size(), QImage::Format_Indexed8);
  if (out.isNull())
    return false;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    uchar *target = out.scanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      // RGB32 leaves the alpha byte undefined; forcing it opaque keeps one colour from taking two
      // slots.
      const QRgb colour = line[x] | 0xFF000000u;
      auto found = known.constFind(colour);
      if (found == known.constEnd()) {
        if (table.size() == maxColours)
          return false;
        found = known.insert(colour, int(table.size()));
        table.append(colour);
      }
      target[x] = uchar(found.value());
    }
  }
  out.setColorTable(table);
  *indexed = out;
  return true;
}

} // namespace

QImage ReduceToPalette(const QImage &image, int maxColours) {
  maxColours = std::clamp(maxColours, 2, 256);
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  if (rgb.isNull())
    return {};
  QImage indexed;
  // Pictures that already fit keep their exact colours, undithered.
  if (IndexExactly(rgb, maxColours, &indexed))
    return indexed;

  // RGBX8888 stores each pixel as R, G, B and an opaque fourth byte, the four-byte layout the row
  // pointers hand to libimagequant.
  QImage rgba = rgb.convertToFormat(QImage::Format_RGBX8888);
  if (rgba.isNull())
    return {};
  // The library reads through these pointers into rgba, which is declared before the handles and
  // so outlives them.
  std::vector<void *> rows(size_t(rgba.height()));
  for (int y = 0; y < rgba.height(); ++y)
    rows[size_t(y)] = rgba.scanLine(y);
  const std::unique_ptr<liq_attr, LiqAttrDeleter> attr(liq_attr_create());
  if (!attr)
    return {};
  liq_set_max_colors(attr.get(), maxColours);
  const std::unique_ptr<liq_image, LiqImageDeleter> liqImage(
      liq_image_create_rgba_rows(attr.get(), rows.data(), rgba.width(), rgba.height(), 0));
  if (!liqImage)
    return {};
  liq_result *rawResult = nullptr;
  if (liq_image_quantize(liqImage.get(), attr.get(), &rawResult) != LIQ_OK || !rawResult)
    return {};
  const std::unique_ptr<liq_result, LiqResultDeleter> result(rawResult);
  liq_set_dithering_level(result.get(), 1.0f);
  // One byte per pixel with no row padding; it is copied below into the image's 4-byte-aligned
  // scan lines, so a 5-pixel row fills 5 of 8 bytes.
  std::vector<uchar> pixels(size_t(rgba.width()) * size_t(rgba.height()));
  if (liq_write_remapped_image(result.get(), liqImage.get(), pixels.data(), pixels.size()) != LIQ_OK)
    return {};
  const liq_palette *palette = liq_get_palette(result.get());
  if (!palette || palette->count == 0 || int(palette->count) > maxColours)
    return {};
  QList<QRgb> table;
  for (unsigned i = 0; i < palette->count; ++i)
    table.append(qRgb(palette->entries[i].r, palette->entries[i].g, palette->entries[i].b));
  indexed = QImage(rgba.size(), QImage::Format_Indexed8);
  if (indexed.isNull())
    return {};
  for (int y = 0; y < indexed.height(); ++y)
    std::copy_n(pixels.data() + size_t(y) * size_t(rgba.width()), rgba.width(), indexed.scanLine(y));
  indexed.setColorTable(table);
  return indexed;
}

QImage ExactPalette(const QImage &image, int maxColours) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  QImage indexed;
  // Unlike ReduceToPalette, a limit of 1 is allowed here.
  if (rgb.isNull() || !IndexExactly(rgb, std::clamp(maxColours, 1, 256), &indexed))
    return {};
  return indexed;
}
