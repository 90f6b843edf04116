#include "platform/Scanner.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ImageFixtures;

namespace {

constexpr int kWaitMs = 60000;

// SANE's test backend alone, through a configuration folder of the
// test's own (the system's dll.conf has it commented out, and probing every
// backend takes seconds).
class TestScanner {
public:
  explicit TestScanner(const QStringList &options) {
    // SANE reads SANE_CONFIG_DIR once per process, so every test of the
    // process shares one folder and rewrites its files.
    static const QTemporaryDir shared;
    const QString folder = shared.path();
    WriteBytes(folder + QStringLiteral("/dll.conf"), "test\n");
    // The backend keeps its settings from one sane_init to the next, so
    // every test names them all: the system's file with our changes.
    QStringList lines =
        QString::fromUtf8(ReadBytes(QStringLiteral("/etc/sane.d/test.conf"))).split(QLatin1Char('\n'));
    const QStringList changes =
        QStringList{QStringLiteral("resolution 25.0"), QStringLiteral("test-picture \"Color pattern\"")} +
        options;
    for (const QString &change : changes) {
      const QString key = change.section(QLatin1Char(' '), 0, 0);
      for (QString &line : lines)
        if (line.section(QLatin1Char(' '), 0, 0) == key)
          line = change;
    }
    WriteBytes(folder + QStringLiteral("/test.conf"), lines.join(QLatin1Char('\n')).toUtf8());
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(folder));
  }
};

struct ScanOutcome {
  QImage image;
  QString failure;
  bool cancelled = false;
  QList<int> progress;
};

ScanOutcome Scan(const QString &device, bool cancelAtOnce = false) {
  Scanner scanner;
  ScanOutcome outcome;
  QEventLoop loop;
  QObject::connect(&scanner, &Scanner::Progress, &loop,
                   [&](int percent) { outcome.progress.append(percent); });
  QObject::connect(&scanner, &Scanner::Acquired, &loop, [&](const QImage &image) {
    outcome.image = image;
    loop.quit();
  });
  QObject::connect(&scanner, &Scanner::AcquireFailed, &loop, [&](const QString &message) {
    outcome.failure = message;
    loop.quit();
  });
  QObject::connect(&scanner, &Scanner::AcquireCancelled, &loop, [&] {
    outcome.cancelled = true;
    loop.quit();
  });
  // Only a hung scanner would take this long.
  QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
  scanner.Acquire(device);
  EXPECT_TRUE(scanner.IsAcquiring());
  if (cancelAtOnce)
    scanner.Cancel();
  loop.exec();
  EXPECT_FALSE(scanner.IsAcquiring());
  return outcome;
}

} // namespace

TEST(ScannerTest, ListsTheDevicesOffTheGuiThread) {
  const TestScanner config({});
  Scanner scanner;
  QSignalSpy listed(&scanner, &Scanner::DevicesListed);
  scanner.RefreshDevices();
  ASSERT_TRUE(listed.wait(kWaitMs));
  const auto devices = listed.first().at(0).value<QList<ScannerDevice>>();
  EXPECT_EQ(listed.first().at(1).toString(), QString());
  ASSERT_EQ(devices.size(), 2);
  EXPECT_EQ(devices.at(0).name, QStringLiteral("test:0"));
  EXPECT_EQ(devices.at(0).Caption(), QStringLiteral("Noname frontend-tester"));
  EXPECT_EQ(scanner.Devices().size(), 2);
}

// The same colour pattern however the device delivers it.
TEST(ScannerTest, ScansEveryFrameLayoutIntoTheSamePicture) {
  QImage reference;
  {
    const TestScanner config({});
    const ScanOutcome plain = Scan(QStringLiteral("test:0"));
    ASSERT_EQ(plain.failure, QString()) << plain.failure.toStdString();
    reference = plain.image;
  }
  ASSERT_FALSE(reference.isNull());
  // 80 x 100 mm at 25 dots per inch.
  EXPECT_NEAR(reference.width(), 79, 1);
  EXPECT_NEAR(reference.height(), 98, 1);
  EXPECT_FALSE(reference.allGray());

  struct Case {
    const char *name;
    QStringList options;
    bool samePattern; // the backend draws another pattern for 16 bits
  };
  const Case cases[] = {
      {"three passes", {QStringLiteral("three-pass true")}, true},
      {"reads of a few bytes",
       {QStringLiteral("read-limit true"), QStringLiteral("read-limit-size 97")},
       true},
      {"16 bits a sample", {QStringLiteral("depth 16")}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TestScanner config(c.options);
    const ScanOutcome outcome = Scan(QStringLiteral("test:0"));
    ASSERT_EQ(outcome.failure, QString()) << outcome.failure.toStdString();
    ASSERT_EQ(outcome.image.size(), reference.size());
    if (c.samePattern)
      EXPECT_LE(MaxChannelDifference(outcome.image, reference), 1);
    else
      EXPECT_FALSE(outcome.image.allGray());
    ASSERT_FALSE(outcome.progress.isEmpty());
    EXPECT_EQ(outcome.progress.last(), 100);
  }

  // A hand scanner does not know its height until it has sent the picture.
  const TestScanner handScanner({QStringLiteral("hand-scanner true")});
  const ScanOutcome outcome = Scan(QStringLiteral("test:0"));
  ASSERT_EQ(outcome.failure, QString()) << outcome.failure.toStdString();
  EXPECT_GT(outcome.image.height(), 0);
  EXPECT_FALSE(outcome.image.allGray());
}

TEST(ScannerTest, ACancelledOrImpossibleScanSaysSo) {
  const TestScanner config({});
  const ScanOutcome cancelled = Scan(QStringLiteral("test:0"), true);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_TRUE(cancelled.image.isNull());
  EXPECT_EQ(cancelled.failure, QString());

  const ScanOutcome missing = Scan(QStringLiteral("test:9"));
  EXPECT_TRUE(missing.failure.contains(QStringLiteral("test:9"))) << missing.failure.toStdString();
  EXPECT_TRUE(missing.image.isNull());
}
