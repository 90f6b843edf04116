// Starts the real program, twice over, to see one instance hand its
// argument to the other.

#include "Sandbox.h"
#include "platform/InstanceChannel.h"
#include "platform/RegistryStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Generous: an instance that should have ended but runs on fails the test
// only once this has passed.
constexpr int kWaitMs = 15000;

class InstanceProcessTest : public testing::Test {
protected:
  void TearDown() override {
    for (const auto &process : processes_) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(kWaitMs);
      }
    }
  }

  QProcess &Start(const QStringList &arguments) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(Sandbox::Current()->Work());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QStringLiteral(PICTOR4_BINARY), arguments);
    EXPECT_TRUE(process->waitForStarted(kWaitMs)) << process->errorString().toStdString();
    processes_.push_back(std::move(process));
    return *processes_.back();
  }

  // Runs a start that is expected to end by itself, and tells how it ended.
  testing::AssertionResult EndsCleanly(QProcess &process) {
    if (!process.waitForFinished(kWaitMs))
      return testing::AssertionFailure() << "still running; output: " << process.readAll().toStdString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
      return testing::AssertionFailure()
             << "exit status " << process.exitStatus() << " code " << process.exitCode()
             << "; output: " << process.readAll().toStdString();
    return testing::AssertionSuccess();
  }

  testing::AssertionResult RunsAndEnds(const QStringList &arguments) { return EndsCleanly(Start(arguments)); }

  // A running instance counts once a second start would find it.
  testing::AssertionResult IsListening(QProcess &process) {
    const QDeadlineTimer deadline(kWaitMs);
    for (;;) {
      if (InstanceClient(exeName_).FindRunningInstance(kWaitMs))
        return testing::AssertionSuccess();
      // Also the interval between searches: the instance may still be starting.
      if (process.waitForFinished(100))
        return testing::AssertionFailure()
               << "ended with code " << process.exitCode() << "; output: " << process.readAll().toStdString();
      if (deadline.hasExpired())
        return testing::AssertionFailure() << "never listened";
    }
  }

  static QString SettingsFile() {
    return Sandbox::Current()->ConfigHome() +
           QStringLiteral("/Vantrel Technologies/Orvix Image Browser 4.ini");
  }

  static QStringList SettingsLines() {
    QFile file(SettingsFile());
    if (!file.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  }

  // What the program computes for itself: the canonical path of the file
  // that runs.
  const QString exeName_ = QFileInfo(QStringLiteral(PICTOR4_BINARY)).canonicalFilePath();

private:
  std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(InstanceProcessTest, ExitWithNothingRunningEndsWithoutAWindow) {
  ASSERT_TRUE(RunsAndEnds({QStringLiteral("EXIT")}));
  // A window would have written its settings on closing.
  EXPECT_FALSE(QFileInfo::exists(SettingsFile()));
}

TEST_F(InstanceProcessTest, OnlyAnExactFirstExitArgumentEndsAFirstStart) {
  const QList<QStringList> cases = {
      {QStringLiteral("exit")},
      {QStringLiteral("Exit")},
      {QStringLiteral("/nowhere"), QStringLiteral("EXIT")},
  };
  for (const QStringList &arguments : cases) {
    SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
    QProcess &first = Start(arguments);
    ASSERT_TRUE(IsListening(first));
    ASSERT_TRUE(RunsAndEnds({QStringLiteral("EXIT")}));
    EXPECT_TRUE(EndsCleanly(first));
  }
}

TEST_F(InstanceProcessTest, SecondStartHandsOverAndEndsWhileTheFirstRunsOn) {
  QProcess &first = Start({});
  ASSERT_TRUE(IsListening(first));

  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(Sandbox::Current()->Work() + QStringLiteral("/photo one.png")));

  const QList<QStringList> handOffs = {
      // Relative to the second start's folder, not the first's.
      {QStringLiteral("photo one.png")},
      {QStringLiteral("/nowhere"), Sandbox::Current()->Work() + QStringLiteral("/photo one.png")},
      {QStringLiteral("no such file.png")},
      {QStringLiteral("IEhttp://example.invalid/")},
      {},
  };
  for (const QStringList &arguments : handOffs) {
    SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
    EXPECT_TRUE(RunsAndEnds(arguments));
    ASSERT_TRUE(IsListening(first));
  }

  // The last argument counts.
  ASSERT_TRUE(RunsAndEnds({QStringLiteral("photo one.png"), QStringLiteral("EXIT")}));
  ASSERT_TRUE(EndsCleanly(first));
  const QStringList lines = SettingsLines();
  EXPECT_TRUE(lines.contains(QStringLiteral("MenuVisible=True")))
      << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("FullScreenMenuVisible=False")))
      << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(InstanceProcessTest, StartAfterACrashTakesOverTheLeftLockAndSocket) {
  QProcess &crashed = Start({});
  ASSERT_TRUE(IsListening(crashed));
  crashed.kill();
  ASSERT_TRUE(crashed.waitForFinished(kWaitMs));
  // Without this the test would not show that a left-behind socket is replaced.
  ASSERT_TRUE(QFileInfo::exists(InstanceServerName(exeName_)));

  QProcess &first = Start({});
  ASSERT_TRUE(IsListening(first));
  ASSERT_TRUE(RunsAndEnds({QStringLiteral("EXIT")}));
  EXPECT_TRUE(EndsCleanly(first));
  EXPECT_TRUE(QFileInfo::exists(SettingsFile()));
}

} // namespace

TEST_F(InstanceProcessTest, AFolderHandedToTheRunningProgramOpensThere) {
  const QString folder = Sandbox::Current()->Work() + QStringLiteral("/handed over");
  ASSERT_TRUE(QDir().mkpath(folder));
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(folder + QStringLiteral("/x.png")));
  // The open folders are written at the end of the run only when they are
  // to be remembered: that is how the test sees what opened.
  WriteRegBool(QStringLiteral("RememberFolders"), true);
  QProcess &first = Start({});
  ASSERT_TRUE(IsListening(first));
  ASSERT_TRUE(RunsAndEnds({folder + QStringLiteral("/")}));
  ASSERT_TRUE(RunsAndEnds({QStringLiteral("EXIT")}));
  ASSERT_TRUE(EndsCleanly(first));
  const QStringList lines = SettingsLines();
  EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
    return line.startsWith(QLatin1String("LastOpenFolders=")) && line.contains(QLatin1String("handed over"));
  })) << lines.join(QLatin1Char('\n')).toStdString();
}
