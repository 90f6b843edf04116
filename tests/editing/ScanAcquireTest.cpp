#include "editing/ScanAcquire.h"
#include "platform/Scanner.h"

#include "DialogScript.h"
#include "ImageFixtures.h"

#include <QProgressDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ImageFixtures;

namespace {

// SANE's test backend alone. SANE reads SANE_CONFIG_DIR once per process,
// so the folder outlives the test.
void UseTestScanner() {
  static const QTemporaryDir shared;
  WriteBytes(shared.path() + QStringLiteral("/dll.conf"), "test\n");
  QStringList lines =
      QString::fromUtf8(ReadBytes(QStringLiteral("/etc/sane.d/test.conf"))).split(QLatin1Char('\n'));
  for (QString &line : lines) {
    if (line.startsWith(QStringLiteral("resolution ")))
      line = QStringLiteral("resolution 25.0");
    if (line.startsWith(QStringLiteral("test-picture ")))
      line = QStringLiteral("test-picture \"Color pattern\"");
  }
  WriteBytes(shared.path() + QStringLiteral("/test.conf"), lines.join(QLatin1Char('\n')).toUtf8());
  qputenv("SANE_CONFIG_DIR", QFile::encodeName(shared.path()));
}

} // namespace

TEST(ScanAcquireTest, ThePictureComesThroughTheProgressWindow) {
  UseTestScanner();
  Scanner scanner;
  QString title;
  DialogRunner::QueueScript([&](QDialog &dialog) {
    title = dialog.windowTitle();
    EXPECT_NE(qobject_cast<QProgressDialog *>(&dialog), nullptr);
  });
  const AcquireResult result = AcquireWithProgress(nullptr, scanner, QStringLiteral("test:0"));
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  EXPECT_EQ(title, QStringLiteral("Import Image"));
  EXPECT_NEAR(result.image.width(), 79, 1);
  EXPECT_FALSE(scanner.IsAcquiring());

  DialogRunner::QueueScript([](QDialog &) {});
  const AcquireResult missing = AcquireWithProgress(nullptr, scanner, QStringLiteral("test:7"));
  EXPECT_FALSE(missing.Ok());
  EXPECT_TRUE(missing.error.contains(QStringLiteral("test:7")));
}
