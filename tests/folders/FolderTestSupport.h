#pragma once

#include "Sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

// Fixture files of the folder tests, made in the test's own folder.
namespace FolderFixtures {

inline QString MakeFolder(const QString &name) {
  const QString path = Sandbox::current()->work() + QLatin1Char('/') + name;
  EXPECT_TRUE(QDir().mkpath(path));
  return path;
}

// A real picture, so that its header tells its dimensions.
inline QString WriteImage(const QString &folder, const QString &name, int width = 4, int height = 3) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString path = folder + QLatin1Char('/') + name;
  EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
  return path;
}

inline QString WriteBytes(const QString &folder, const QString &name, const QByteArray &bytes) {
  const QString path = folder + QLatin1Char('/') + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  return path;
}

inline void SetModified(const QString &path, qint64 msSinceEpoch) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(
      file.setFileTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch), QFileDevice::FileModificationTime));
}

} // namespace FolderFixtures
