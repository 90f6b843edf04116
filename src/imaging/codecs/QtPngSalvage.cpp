#include "imaging/codecs/QtPngSalvage.h"

#include <png.h>

#include <csetjmp>
#include <memory>

namespace {

// Lives on the heap: values changed between setjmp and longjmp must not be
// automatic variables of the function that called setjmp.
struct Context {
  QImage image;
  bool interlaced = false;
  int highestPass = -1;
  int lastFirstPassRow = -1;
  bool anyRows = false;
  QString error;
};

void OnError(png_structp png, png_const_charp message) {
  auto *context = static_cast<Context *>(png_get_error_ptr(png));
  context->error = QString::fromLatin1(message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnInfo(png_structp png, png_infop info) {
  auto *context = static_cast<Context *>(png_get_progressive_ptr(png));
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
#else
  png_set_swap_alpha(png);
  png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
#endif
  context->interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != png_size_t(width) * 4)
    png_error(png, "Unexpected row layout.");
  // No destructor may be skipped by a longjmp out of here: the temporary
  // is gone before the next libpng call.
  context->image = QImage(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (context->image.isNull())
    png_error(png, "Not enough memory.");
  context->image.fill(alpha ? 0x00000000u : 0xFF000000u);
}

void OnRow(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass) {
  auto *context = static_cast<Context *>(png_get_progressive_ptr(png));
  if (!row || rowNumber >= png_uint_32(context->image.height()))
    return;
  png_progressive_combine_row(png, context->image.scanLine(int(rowNumber)), row);
  context->anyRows = true;
  context->highestPass = std::max(context->highestPass, pass);
  if (pass == 0)
    context->lastFirstPassRow = int(rowNumber);
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Every libpng call that may fail happens in here; nothing with a
// destructor lives in this frame.
void Feed(png_structp png, png_infop info, QByteArrayView file) {
  if (setjmp(png_jmpbuf(png)))
    return;
  png_process_data(png, info, reinterpret_cast<png_bytep>(const_cast<char *>(file.data())),
                   png_size_t(file.size()));
}

// An interlaced file's pixels so far lie on a grid; each one stands for its
// block, as a progressive display would show it.
void FillInterlaceBlocks(Context &context) {
  // The grid after each complete pass.
  static constexpr int kBlock[6][2] = {{8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
  const int completePasses = context.highestPass;
  QImage &image = context.image;
  const int blockWidth = kBlock[std::max(completePasses - 1, 0)][0];
  const int blockHeight = kBlock[std::max(completePasses - 1, 0)][1];
  const int lastRow = completePasses == 0 ? context.lastFirstPassRow : image.height() - 1;
  for (int y0 = 0; y0 <= lastRow; y0 += blockHeight) {
    const auto *origin = reinterpret_cast<const QRgb *>(image.constScanLine(y0));
    for (int y = y0 + 1; y < std::min(y0 + blockHeight, image.height()); ++y) {
      auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        line[x] = origin[x - x % blockWidth];
    }
    auto *first = reinterpret_cast<QRgb *>(image.scanLine(y0));
    for (int x = 0; x < image.width(); ++x)
      first[x] = first[x - x % blockWidth];
  }
}

} // namespace

PngSalvage SalvagePng(QByteArrayView file) {
  PngSalvage result;
  const auto context = std::make_unique<Context>();
  ReadStruct read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, context.get(), OnError, OnWarning);
  if (read.png)
    read.info = png_create_info_struct(read.png);
  if (!read.png || !read.info) {
    result.error = QStringLiteral("libpng could not start.");
    return result;
  }
  // The caller has applied our limits; libpng's own are lower.
  png_set_user_limits(read.png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_progressive_read_fn(read.png, context.get(), OnInfo, OnRow, nullptr);
  Feed(read.png, read.info, file);
  result.anyRows = context->anyRows;
  if (!context->anyRows) {
    result.error =
        context->error.isEmpty() ? QStringLiteral("The file ends before any pixels.") : context->error;
    return result;
  }
  if (context->interlaced && context->highestPass < 6)
    FillInterlaceBlocks(*context);
  result.image = context->image;
  return result;
}
