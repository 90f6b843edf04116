/*
 * Builds a private SANE configuration: a dll.conf naming only the test backend, and a test.conf
 * copied from the system file. In that copy the resolution and picture lines are rewritten, and
 * the mode line too when colour is set. SANE_CONFIG_DIR then points at it.
 */
#include "TestScanner.h"

#include "ImageFixtures.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

void UseTestScanner(bool colour) {
  using ImageFixtures::ReadBytes;
  using ImageFixtures::WriteBytes;
  // Static, so every call rewrites both files in the same folder, which lasts until the process
  // exits.
  static const QTemporaryDir shared;
  WriteBytes(shared.path() + QStringLiteral("/dll.conf"), "test\n");
  QStringList lines =
      QString::fromUtf8(ReadBytes(QStringLiteral("/etc/sane.d/test.conf"))).split(QLatin1Char('\n'));
  for (QString &line : lines) {
    if (line.startsWith(QStringLiteral("resolution ")))
      line = QStringLiteral("resolution 25.0");
    if (colour && line.startsWith(QStringLiteral("mode ")))
      line = QStringLiteral("mode Color");
    if (line.startsWith(QStringLiteral("test-picture ")))
      line = QStringLiteral("test-picture \"Color pattern\"");
  }
  WriteBytes(shared.path() + QStringLiteral("/test.conf"), lines.join(QLatin1Char('\n')).toUtf8());
  qputenv("SANE_CONFIG_DIR", QFile::encodeName(shared.path()));
}
