/*
 * Checks that AcquireWithProgress runs a scan from the test scanner inside a progress window
 * titled "Import Image", returns a picture about 79 pixels wide and leaves the scanner idle
 * afterwards. It also checks that a device name the scanner does not know ends in an error naming
 * that device.
 */
#include "editing/ScanAcquire.h"
#include "platform/Scanner.h"

#include "DialogScript.h"
#include "ImageFixtures.h"
#include "TestScanner.h"

#include <QProgressDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ImageFixtures;

TEST(ScanAcquireTest, ThePictureComesThroughTheProgressWindow) {
  UseTestScanner(false);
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

  // A script is queued for the dialog that the second acquire opens, even though it does nothing
  // with it.
  DialogRunner::QueueScript([](QDialog &) {});
  const AcquireResult missing = AcquireWithProgress(nullptr, scanner, QStringLiteral("test:7"));
  EXPECT_FALSE(missing.Ok());
  EXPECT_TRUE(missing.error.contains(QStringLiteral("test:7")));
}
