#include "platform/FileProperties.h"

#include "DialogScript.h"
#include "Sandbox.h"
#include "platform/DialogRunner.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A dbus-send of our own first on PATH: it answers with exitCode and notes
// that it was asked. Without a script, PATH holds no dbus-send at all.
class FakeFileManagerTest : public testing::Test {
protected:
  void SetUp() override {
    bin = Sandbox::Current()->Work() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin));
    DialogRunner::SetUnscriptedHandler([this](QDialog &dialog) {
      unexpected << DialogScript::Describe(dialog).windowTitle;
      dialog.reject();
    });
  }
  void TearDown() override {
    qputenv("PATH", savedPath);
    DialogRunner::SetUnscriptedHandler({});
    EXPECT_EQ(DialogRunner::PendingScripts(), 0) << "a scripted dialog never came";
    DialogRunner::ClearScripts();
  }

  void AnswerWith(int exitCode) {
    QFile script(bin + "/dbus-send");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho asked >> '" + QFile::encodeName(bin) + "/asked'\nexit " +
                 QByteArray::number(exitCode) + "\n");
    script.close();
    ASSERT_TRUE(
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }

  // Runs the call to its end, however it ends.
  static void WaitFor(QProcess *call) {
    const QPointer<QProcess> guard(call);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 10000)) << "the call never ended";
  }

  QString bin;
  QByteArray savedPath;
  QStringList unexpected;
};

} // namespace

TEST_F(FakeFileManagerTest, AnAnsweredCallShowsNothingMore) {
  AnswerWith(0);
  QProcess *call = ShowFileProperties("/some/picture.png");
  // The window goes on while the file manager is asked.
  EXPECT_NE(call->state(), QProcess::NotRunning);
  WaitFor(call);
  EXPECT_TRUE(QFile::exists(bin + "/asked"));
  EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(", ").toStdString();
}

TEST_F(FakeFileManagerTest, NoFileManagerOrAFailedCallIsReported) {
  for (const int exitCode : {-1, 1}) { // -1: no dbus-send to run at all
    SCOPED_TRACE(exitCode);
    QFile::remove(bin + "/dbus-send");
    if (exitCode >= 0)
      AnswerWith(exitCode);
    DialogScript::Seen message;
    DialogScript::ClickButton("OK", &message);
    WaitFor(ShowFileProperties("/some/picture.png"));
    EXPECT_NE(std::find(message.texts.begin(), message.texts.end(),
                        "The properties of \"/some/picture.png\" cannot be shown: no file manager answered."),
              message.texts.end());
  }
  EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(", ").toStdString();
}
