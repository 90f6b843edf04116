#pragma once

#include "imaging/ImageIO.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <initializer_list>

// Pictures and files for the image tests, made at test time.
namespace ImageFixtures {

// A picture with smooth gradients, hard edges and (when alpha is set)
// varying transparency, so that both lossless and lossy round trips show
// their faults.
QImage TestPattern(int width, int height, bool alpha = false);

// Runs a third-party tool (ImageMagick's convert, netpbm, tiffcp, ...) and
// waits for it. Returns false, with the tool's output in *output, when it
// could not run or failed.
bool RunTool(const QString &program, const QStringList &arguments, QString *output = nullptr);

// The largest difference of any colour channel (and alpha) between two
// pictures of the same size, after both are converted to ARGB32; 256 when
// the sizes differ or either is null.
int MaxChannelDifference(const QImage &a, const QImage &b);

// The mean absolute channel difference, for lossy formats.
double MeanChannelDifference(const QImage &a, const QImage &b);

// A flat 12 × 8 page of one colour, with a GIF frame delay, for writing
// multi-page fixtures with ImageIO.
ImagePage FlatPage(QColor colour, int frameDelay = 0);

// Every pixel as ARGB32, row by row, to compare pictures exactly.
QList<QRgb> PixelsOf(const QImage &image);
// Appends a little-endian 16-bit value, for hand-made file headers.
void PutLe16(QByteArray &out, int value);
// The bytes of a list of small numbers.
QByteArray ByteList(std::initializer_list<int> values);

// A path in the test's own work folder.
QString WorkPath(const QString &name);
// The file's bytes; empty when it cannot be read.
QByteArray ReadBytes(const QString &path);
// Writes the bytes as the whole file, making its folder when needed; a
// failure also fails the test.
bool WriteBytes(const QString &path, const QByteArray &bytes);

// A copy of the file cut to its first `keep` bytes.
QString TruncatedCopy(const QString &path, qint64 keep, const QString &targetPath);

} // namespace ImageFixtures
