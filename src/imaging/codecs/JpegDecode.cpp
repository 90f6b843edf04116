#include "imaging/codecs/JpegDecode.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void ExitWithError(j_common_ptr info) {
  auto *errors = reinterpret_cast<ErrorManager *>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings (corrupt data, a premature end) are libjpeg's to recover from;
// the caller learns of a cut-off file from its own look at the markers.
void IgnoreMessage(j_common_ptr) {}

// libjpeg reports errors by longjmp, which must never cross a frame that
// holds a C++ object with a destructor. So every libjpeg call is made from
// one of the small step functions below, each under its own setjmp and with
// nothing but plain data in its frame; the session's destructor frees what
// libjpeg holds whichever step failed.
struct Session {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  bool created = false;
  JOCTET *icc = nullptr;
  unsigned int iccSize = 0;

  Session() {
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ExitWithError;
    errors.pub.output_message = IgnoreMessage;
  }
  ~Session() {
    std::free(icc);
    if (created)
      jpeg_destroy_decompress(&info);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
};

constexpr J_COLOR_SPACE kNativeRgb32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

bool Start(Session &s, const unsigned char *data, unsigned long size, int denominator) {
  if (setjmp(s.errors.jump))
    return false;
  jpeg_create_decompress(&s.info);
  s.created = true;
  jpeg_mem_src(&s.info, data, size);
  jpeg_save_markers(&s.info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&s.info, TRUE);
  if (!jpeg_read_icc_profile(&s.info, &s.icc, &s.iccSize)) {
    s.icc = nullptr;
    s.iccSize = 0;
  }
  s.info.scale_num = 1;
  s.info.scale_denom = unsigned(denominator);
  s.info.dct_method = JDCT_ISLOW;
  s.info.do_fancy_upsampling = denominator >= 8 ? FALSE : TRUE;
  switch (s.info.jpeg_color_space) {
  case JCS_GRAYSCALE:
    s.info.out_color_space = JCS_GRAYSCALE;
    break;
  case JCS_CMYK:
  case JCS_YCCK:
    s.info.out_color_space = JCS_CMYK;
    break;
  default:
    s.info.out_color_space = kNativeRgb32;
    break;
  }
  jpeg_start_decompress(&s.info);
  return true;
}

// Adobe's CMYK JPEGs store the inks inverted; this is what every desktop
// viewer shows for them.
void CmykToRgb32(const JSAMPLE *in, QRgb *out, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4) {
    const int k = in[3];
    out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
  }
}

// Reads every row into `bits`; CMYK rows go through `scratch` (one row of
// 4 bytes a pixel). False when libjpeg gave up; output_scanline then says
// how many rows arrived. A stop request also ends it, between two batches.
bool ReadRows(Session &s, uchar *bits, qsizetype bytesPerLine, JSAMPLE *scratch,
              const std::stop_token &stop) {
  if (setjmp(s.errors.jump))
    return false;
  const JDIMENSION height = s.info.output_height;
  const bool cmyk = s.info.out_color_space == JCS_CMYK;
  constexpr int kBatch = 16;
  JSAMPROW rows[kBatch];
  while (s.info.output_scanline < height) {
    const JDIMENSION first = s.info.output_scanline;
    if (first % (kBatch * 16) == 0 && stop.stop_requested())
      return false;
    if (cmyk) {
      rows[0] = scratch;
      if (jpeg_read_scanlines(&s.info, rows, 1) == 1)
        CmykToRgb32(scratch, reinterpret_cast<QRgb *>(bits + qsizetype(first) * bytesPerLine),
                    s.info.output_width);
      continue;
    }
    const int batch = int(std::min<JDIMENSION>(kBatch, height - first));
    for (int i = 0; i < batch; ++i)
      rows[i] = bits + qsizetype(first + JDIMENSION(i)) * bytesPerLine;
    jpeg_read_scanlines(&s.info, rows, JDIMENSION(batch));
  }
  return true;
}

bool Finish(Session &s) {
  if (setjmp(s.errors.jump))
    return false;
  jpeg_finish_decompress(&s.info);
  return true;
}

QString MessageOf(const Session &s) {
  return s.errors.message[0] ? QString::fromLocal8Bit(s.errors.message)
                             : QCoreApplication::translate("ImageIO", "Unknown error");
}

} // namespace

JpegDecoded DecodeJpeg(QByteArrayView data, int scaleDenominator, const std::stop_token &stop) {
  JpegDecoded result;
  if (data.isEmpty()) {
    result.error = QCoreApplication::translate("ImageIO", "The file is empty.");
    return result;
  }
  const int denominator =
      scaleDenominator == 2 || scaleDenominator == 4 || scaleDenominator == 8 ? scaleDenominator : 1;
  Session s;
  if (!Start(s, reinterpret_cast<const unsigned char *>(data.data()), static_cast<unsigned long>(data.size()),
             denominator)) {
    result.error = MessageOf(s);
    return result;
  }
  const bool gray = s.info.out_color_space == JCS_GRAYSCALE;
  QImage image(int(s.info.output_width), int(s.info.output_height),
               gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
  if (image.isNull()) {
    result.error = QCoreApplication::translate("ImageIO", "Not enough memory to hold the picture.");
    return result;
  }
  std::vector<JSAMPLE> scratch;
  if (s.info.out_color_space == JCS_CMYK)
    scratch.resize(size_t(s.info.output_width) * 4);
  const bool whole = ReadRows(s, image.bits(), image.bytesPerLine(), scratch.data(), stop) && Finish(s);
  if (!whole) {
    result.error = MessageOf(s);
    const int rowsDecoded = int(s.info.output_scanline);
    if (rowsDecoded == 0)
      return result;
    for (int y = rowsDecoded; y < image.height(); ++y) {
      uchar *line = image.scanLine(y);
      if (gray)
        std::memset(line, 0, size_t(image.width()));
      else
        std::fill_n(reinterpret_cast<QRgb *>(line), image.width(), 0xFF000000u);
    }
  }
  if (s.icc && s.iccSize > 0) {
    const QColorSpace space =
        QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(s.icc), qsizetype(s.iccSize)));
    if (space.isValid())
      image.setColorSpace(space);
  }
  result.image = std::move(image);
  return result;
}
