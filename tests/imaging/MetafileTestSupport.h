#pragma once

// What the EMF and WMF tests share: reading the one page of a metafile and
// comparing the colours they draw.

#include "imaging/ImageIO.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

inline QImage ReadPage(const QString &path, ReadResult *out = nullptr) {
  ReadResult result = ImageIO::Read(path);
  EXPECT_TRUE(result.Ok()) << result.error.toStdString();
  if (out)
    *out = result;
  return result.Ok() ? result.pages.first().image : QImage();
}

inline int ChannelDistance(QRgb a, QRgb b) {
  return std::max(
      {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Red pixels inside and outside the box where a line of text should land.
inline std::pair<int, int> RedPixels(const QImage &image, QRect box) {
  int inside = 0;
  int outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) > 160 && qGreen(p) < 100 && qBlue(p) < 100)
        (box.contains(x, y) ? inside : outside)++;
    }
  return {inside, outside};
}
