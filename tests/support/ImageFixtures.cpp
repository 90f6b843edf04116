/*
 * Builds and compares pictures and bytes for the image tests. TestPattern makes a synthetic
 * reference image, and the two difference functions measure how far a decoded picture strays from
 * it. The file helpers read, write and cut fixture files. WorkPath uses Sandbox::Current() without
 * a null check, so it needs a sandbox installed. WriteBytes reports its failures to the running
 * gtest test.
 */
#include "ImageFixtures.h"

#include "Sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>

#include <algorithm>
#include <cstdlib>

namespace ImageFixtures {

// Red rises from 0 at the left edge to 255 at the right, and green does the same from top to
// bottom. Blue alternates between two levels on an 8-pixel checkerboard, and alpha grows along the
// diagonal. For width 5, x = 2 gives r = 2*255/4 = 127 and x = 4 gives 255.
QImage TestPattern(int width, int height, bool alpha) {
  QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // A single column or row would divide by zero, so its channel stays 0.
      const int r = width > 1 ? x * 255 / (width - 1) : 0;
      const int g = height > 1 ? y * 255 / (height - 1) : 0;
      const int b = ((x / 8 + y / 8) % 2) ? 220 : 30;
      // For a 1 x 1 image, width + height - 2 is 0; std::max turns the divisor into 1. The far
      // corner (width-1, height-1) reaches exactly 255.
      const int a = alpha ? (x + y) * 255 / std::max(1, width + height - 2) : 255;
      line[x] = qRgba(r, g, b, a);
    }
  }
  return image;
}

bool RunTool(const QString &program, const QStringList &arguments, QString *output) {
  QProcess process;
  // Merged channels put the tool's error messages into the same output that is returned to the
  // caller.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // Failing to start within 10 s or to finish within 2 minutes counts as failure. The output is
  // still read so the caller can show it.
  const bool finished = process.waitForStarted(10000) && process.waitForFinished(120000);
  if (output)
    *output = QString::fromLocal8Bit(process.readAll());
  return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

int MaxChannelDifference(const QImage &a, const QImage &b) {
  // 256 is above any real channel difference (0..255), so it fails every tolerance check.
  if (a.isNull() || b.isNull() || a.size() != b.size())
    return 256;
  // Both sides become ARGB32 so their pixels compare as QRgb words, whatever their formats. An
  // opaque format gets alpha 255.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  int worst = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
    const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      worst =
          std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                    std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
  }
  return worst;
}

double MeanChannelDifference(const QImage &a, const QImage &b) {
  if (a.isNull() || b.isNull() || a.size() != b.size())
    return 256;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
    const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col)
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
             std::abs(qBlue(p[col]) - qBlue(q[col])) + std::abs(qAlpha(p[col]) - qAlpha(q[col]));
  }
  // Divides by four channels per pixel: one pixel of a 1 x 1 pair differing by 10 in red only
  // gives 10 / 4 = 2.5. Zero-size images are null and return earlier, so the divisor is never
  // zero.
  return sum / (4.0 * x.width() * x.height());
}

QString WorkPath(const QString &name) { return Sandbox::Current()->Work() + QLatin1Char('/') + name; }

QByteArray ReadBytes(const QString &path) {
  QFile file(path);
  // A missing or unreadable file yields the same empty array as an empty file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteBytes(const QString &path, const QByteArray &bytes) {
  // The result of mkpath is not checked; a folder that cannot be made shows up as the open below
  // failing.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  // A short write counts as a failure, just like a failed open.
  const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  if (!written)
    ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << file.errorString().toStdString();
  return written;
}

// Returns an empty string when either file cannot be opened. When keep exceeds the file's size,
// the whole file is copied.
QString TruncatedCopy(const QString &path, qint64 keep, const QString &targetPath) {
  QFile source(path);
  if (!source.open(QIODevice::ReadOnly))
    return {};
  QFile target(targetPath);
  if (!target.open(QIODevice::WriteOnly))
    return {};
  target.write(source.read(keep));
  return targetPath;
}

ImagePage FlatPage(QColor colour, int frameDelay) {
  ImagePage page;
  page.image = QImage(12, 8, QImage::Format_RGB32);
  page.image.fill(colour);
  page.params.frameDelay = frameDelay;
  return page;
}

QList<QRgb> PixelsOf(const QImage &image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QList<QRgb> pixels;
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x)
      pixels << argb.pixel(x, y);
  return pixels;
}

// Low byte first: 300 appends 44, then 1.
void PutLe16(QByteArray &out, int value) {
  out.append(char(value & 0xff));
  out.append(char(value >> 8));
}

// Each number is cut to one byte, so 255 appends the byte 0xFF.
QByteArray ByteList(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values)
    out.append(char(v));
  return out;
}

} // namespace ImageFixtures
