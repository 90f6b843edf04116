// Paints a handful of pictures for the sample folder that the run script
// opens when no folder is given. Nothing is downloaded.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

// Paints a vertical sky gradient over the whole image, a sun disc, then a hill shape filling the
// lower part; for 1600 by 1067 the sun sits at about (1152, 299) with radius about 107.
QImage Landscape(int width, int height, QColor sky, QColor ground, QColor sun) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient skyGradient(0, 0, 0, height * 0.6);
  skyGradient.setColorAt(0, sky.darker(140));
  skyGradient.setColorAt(1, sky.lighter(130));
  p.fillRect(image.rect(), skyGradient);
  p.setPen(Qt::NoPen);
  QRadialGradient sunGradient(width * 0.72, height * 0.28, height * 0.12);
  sunGradient.setColorAt(0, sun.lighter(120));
  sunGradient.setColorAt(1, sun);
  p.setBrush(sunGradient);
  p.drawEllipse(QPointF(width * 0.72, height * 0.28), height * 0.1, height * 0.1);
  QPainterPath hills;
  hills.moveTo(0, height * 0.62);
  hills.cubicTo(width * 0.25, height * 0.45, width * 0.5, height * 0.75, width, height * 0.55);
  hills.lineTo(width, height);
  hills.lineTo(0, height);
  p.setBrush(ground);
  p.drawPath(hills);
  return image;
}

} // namespace

// Exits 2 with no folder argument, 1 if the folder cannot be made or any save fails, else 0.
int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2)
    return 2;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder))
    return 1;
  bool ok = true;
  // Using &= runs every save even after an earlier one fails, so as many files as possible are
  // written.
  ok &= Landscape(1600, 1067, QColor(70, 130, 200), QColor(60, 120, 60), QColor(255, 210, 90))
            .save(folder + "/meadow.jpg", "JPEG", 88);
  ok &= Landscape(1200, 1600, QColor(230, 120, 60), QColor(70, 50, 60), QColor(255, 240, 200))
            .save(folder + "/sunset-portrait.jpg", "JPEG", 88);
  ok &= Landscape(800, 600, QColor(20, 30, 80), QColor(30, 40, 50), QColor(240, 240, 255))
            .save(folder + "/night.png", "PNG");
  // The pattern starts fully transparent so only the circles show, which the alpha PNG keeps.
  QImage pattern(640, 480, QImage::Format_ARGB32);
  pattern.fill(Qt::transparent);
  {
    QPainter p(&pattern);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
      p.setBrush(QColor::fromHsv(i * 30, 200, 230, 180));
      p.setPen(Qt::NoPen);
      // Twelve steps of 0.52 radians, about 30 degrees each, place the circles around (320, 240)
      // at radius 150; alpha 180 lets their overlaps blend.
      p.drawEllipse(QPointF(320 + 150 * std::cos(i * 0.52), 240 + 150 * std::sin(i * 0.52)), 70, 70);
    }
  }
  ok &= pattern.save(folder + "/circles-alpha.png", "PNG");
  ok &= Landscape(512, 384, QColor(150, 180, 200), QColor(200, 190, 150), QColor(255, 255, 255))
            .save(folder + "/dunes.bmp", "BMP");
  return ok ? 0 : 1;
}
