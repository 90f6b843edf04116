/*
 * Tests the e-mail optimizer. PlanEmailFile decides from a file's name, byte size and a target
 * size whether the file is left unchanged, converted to JPEG, and by what scale, and other helpers
 * give the size light, subject and body texts. EmailOptimizer::OptimizeFiles writes results to an
 * output folder. It copies unchanged files there or, with copyUnchanged off, returns the
 * originals. NewEmailRunFolder and CleanEmailCache manage per-run folders under the cache. The
 * send tests register a throwaway mailto handler in the sandbox and check what that program
 * receives.
 */
#include "batch/EmailOptimizer.h"

#include "ImageFixtures.h"
#include "Sandbox.h"
#include "imaging/ImageIO.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cmath>

using namespace ImageFixtures;

namespace {

// Writes a test pattern to the exact path with default write settings and returns the path.
QString MakeJpeg(const QString &path, QSize size) {
  ImagePage page;
  page.image = TestPattern(size.width(), size.height());
  EXPECT_TRUE(ImageIO::Write(path, {page}, {}).Ok());
  return path;
}

// Backdates the modification time to the given number of seconds ago with touch -d @epoch.
void Age(const QString &path, qint64 seconds) {
  ASSERT_TRUE(RunTool("touch",
                      {"-d", QStringLiteral("@%1").arg(QDateTime::currentSecsSinceEpoch() - seconds), path}));
}

} // namespace

TEST(EmailRules, TheScaleGoesToTheNextMultipleOfFourHundredths) {
  struct Case {
    const char *name;
    qint64 size;
    int speed;
    bool dontOptimize;
    bool unchanged;
    bool convert;
    double scale;
  };
  // The expected scales follow hundredths rounded and then raised to the next multiple of four
  // strictly above: 10 gives 12, 25 gives 28, 31 gives 32 and 96 gives 100. .ico and .CUR files
  // stay unchanged at any size and in either letter case. A .bmp is converted even at scale 1, and
  // an unknown speed index such as 7 counts as Medium.
  const Case cases[] = {
      {"a.jpg", 102'400, 1, false, false, false, 1.00},   // 0.96 -> 96 -> 1.00
      {"a.jpg", 1'000'000, 1, false, false, false, 0.12}, // 0.0983 -> 10 -> 0.12
      {"a.jpg", 65'536, 1, false, true, false, 1.0},      // within the target
      {"a.jpg", 65'537, 1, false, true, false, 1.0},      // 1.49... >= 1
      {"a.jpg", 5'000'000, 1, true, true, false, 1.0},    // do not optimize
      {"big.ico", 9'000'000, 2, false, true, false, 1.0}, {"big.CUR", 9'000'000, 2, false, true, false, 1.0},
      {"b.bmp", 2'000'000, 0, false, false, true, 1.0},   // min(1, 3.15)
      {"b.bmp", 20'000'000, 0, false, false, true, 0.32}, // 0.3146 -> 31 -> 0.32
      {"a.png", 400'000, 7, false, false, false, 0.28}, // other speeds count as Medium: 0.2458 -> 25 -> 0.28
      {"a.png", 400'000, 0, false, true, false, 1.0},   // 1.47 >= 1
  };
  for (const Case &c : cases) {
    const EmailPlan plan =
        PlanEmailFile(QString::fromUtf8(c.name), c.size, EmailTargetSize(c.speed), c.dontOptimize);
    EXPECT_EQ(plan.unchanged, c.unchanged) << c.name << " " << c.size;
    EXPECT_EQ(plan.convert, c.convert) << c.name << " " << c.size;
    // The scale only matters for files that will be processed.
    if (!c.unchanged) {
      EXPECT_NEAR(plan.scale, c.scale, 1e-9) << c.name << " " << c.size;
    }
  }
  // A converted file gets the .jpg extension.
  EXPECT_EQ(PlanEmailFile("b.bmp", 2'000'000, 393'216, false).outputName, "b.jpg");
  // Rounds like the resizer: 1001×0.5 gives 500, and 667×0.5=333.5 gives 334.
  EXPECT_EQ(ScaledEmailSize({1001, 667}, 0.5), QSize(500, 334));
}

TEST(EmailRules, SizeLightAndSubject) {
  // Both limits are inclusive: 262144 bytes is still green and 786432 still yellow, and one byte
  // more moves up a step.
  EXPECT_EQ(SizeLightFor(0), SizeLight::Green);
  EXPECT_EQ(SizeLightFor(262'144), SizeLight::Green);
  EXPECT_EQ(SizeLightFor(262'145), SizeLight::Yellow);
  EXPECT_EQ(SizeLightFor(786'432), SizeLight::Yellow);
  EXPECT_EQ(SizeLightFor(786'433), SizeLight::Red);
  EXPECT_EQ(SizeLightHint(SizeLight::Green), "These files are safe to send as-is.");
  EXPECT_EQ(SizeLightHint(SizeLight::Yellow), "Caution: Total File Size Exceeds 256.00 KB.");
  EXPECT_EQ(SizeLightHint(SizeLight::Red), "Warning: Total File Size Exceeds 768.00 KB!");

  EXPECT_EQ(EmailSubject({"a.jpg", "b.jpg"}), "a.jpg, b.jpg");
  // Exactly 50 characters stay; 51 become the count.
  const QString fifty = QString(48, 'x') + ".j";
  EXPECT_EQ(EmailSubject({fifty}), fifty);
  EXPECT_EQ(EmailSubject({fifty + "p"}), "1 Images from Orvix Image Browser");
  EXPECT_EQ(EmailSubject(
                {"holiday-01.jpg", "holiday-02.jpg", "holiday-03.jpg", "holiday-04.jpg", "holiday-05.jpg"}),
            "5 Images from Orvix Image Browser");
  // The body is six lines, the fourth being a rule of 69 dashes.
  const QStringList body = EmailMessageBody().split('\n');
  ASSERT_EQ(body.size(), 6);
  EXPECT_EQ(body[3], QString(69, '-'));
  EXPECT_EQ(body[4], "Sending pictures to friends is easy with Orvix Image Browser.");
}

TEST(EmailRun, CopiesAreMadeWithoutTouchingTheOriginals) {
  const QString folder = WorkPath("pics");
  QDir().mkpath(folder);
  // The test has three inputs: a large JPEG that must shrink, a tiny one left unchanged, and
  // 300000 bytes of 'x' that cannot be decoded.
  const QString big = MakeJpeg(folder + "/big.jpg", {1600, 1200});
  const QString small = MakeJpeg(folder + "/small.jpg", {40, 30});
  const QString broken = folder + "/broken.jpg";
  WriteBytes(broken, QByteArray(300'000, 'x'));
  const QByteArray original = ReadBytes(big);
  const QString out = WorkPath("To Email");
  QDir().mkpath(out);
  // small.jpg is already taken in the output, so the unchanged copy must go to small(2).jpg.
  WriteBytes(out + "/small.jpg", "already there");

  EmailOptimizer::Options options;
  options.speedIndex = 2;
  options.copyUnchanged = true;
  options.outputFolder = out;
  const EmailRunResult run = EmailOptimizer::OptimizeFiles({big, small, broken}, options);
  ASSERT_EQ(run.lines.size(), 3);
  // The undecodable file clears succeeded, gets an error line and an empty result, and does not
  // stop the other two.
  EXPECT_FALSE(run.succeeded);
  EXPECT_TRUE(run.lines[0].startsWith("big.jpg - Resized from 1600x1200 to ")) << run.lines[0].toStdString();
  EXPECT_EQ(run.results[0], out + "/big.jpg");
  EXPECT_LT(ImageIO::Probe(run.results[0]).size.width(), 1600);
  EXPECT_EQ(run.lines[1], "small.jpg - Unchanged");
  EXPECT_EQ(run.results[1], out + "/small(2).jpg");
  EXPECT_EQ(ReadBytes(run.results[1]), ReadBytes(small));
  EXPECT_TRUE(run.lines[2].startsWith("broken.jpg - ERROR: ")) << run.lines[2].toStdString();
  EXPECT_TRUE(run.results[2].isEmpty());
  // The original stays byte-identical: only copies are written.
  EXPECT_EQ(ReadBytes(big), original);

  // For the mail program, unchanged files are attached from where they are.
  options.copyUnchanged = false;
  // With copyUnchanged off, the unchanged file's result is its original path, and nothing is
  // copied.
  options.outputFolder = NewEmailRunFolder();
  const EmailRunResult direct = EmailOptimizer::OptimizeFiles({small}, options);
  EXPECT_EQ(direct.results, QStringList{small});
}

TEST(EmailRun, CopiesOlderThanADayAreDeleted) {
  const QString stale = NewEmailRunFolder();
  const QString fresh = NewEmailRunFolder();
  WriteBytes(stale + "/old.jpg", "old");
  WriteBytes(fresh + "/new.jpg", "new");
  Age(stale + "/old.jpg", 2 * 24 * 3600);
  // The folder is aged after its file because writing the file updates the folder's time. The
  // stale folder is two days old, and the cleanup is expected to remove it whole.
  Age(stale, 2 * 24 * 3600);
  EXPECT_TRUE(fresh.startsWith(EmailCacheFolder()));
  // The cache folder sits in the sandbox's cache home, so the cleanup only touches test data.
  EXPECT_TRUE(EmailCacheFolder().startsWith(Sandbox::Current()->CacheHome()));
  CleanEmailCache();
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_TRUE(QFileInfo::exists(fresh + "/new.jpg"));
}

TEST(EmailSend, TheMailProgramGetsSubjectBodyAndEveryAttachment) {
  // A mailto handler of the test's own, registered the freedesktop way; its
  // program writes down what it was given.
  const Sandbox &sandbox = *Sandbox::Current();
  const QString record = sandbox.Work() + "/record.txt";
  const QString script = sandbox.Work() + "/fake-mailer.sh";
  // The script writes each argument it receives on its own line to record.txt.
  WriteBytes(script, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(record).toUtf8());
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The desktop entry passes the URL as %u and declares the mailto scheme, and mimeapps.list makes
  // it the default handler.
  WriteBytes(sandbox.DataHome() + "/applications/test-mailer.desktop",
             QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Mailer\nExec=%1 %u\n"
                            "MimeType=x-scheme-handler/mailto;\n")
                 .arg(script)
                 .toUtf8());
  WriteBytes(sandbox.ConfigHome() + "/mimeapps.list",
             "[Default Applications]\nx-scheme-handler/mailto=test-mailer.desktop\n");
  // Clearing the desktop and mailer variables leaves the freedesktop handler lookup as the route
  // the test relies on.
  for (const char *variable : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                               "GNOME_DESKTOP_SESSION_ID", "MAILER", "BROWSER"})
    qunsetenv(variable);
  // xdg-open asks the desktop's handlers only when there is a display.
  const QByteArray savedDisplay = qgetenv("DISPLAY");
  qputenv("DISPLAY", ":0");

  EXPECT_EQ(DefaultMailClientName(), "Test Mailer");

  const QString one = MakeJpeg(sandbox.Work() + "/one photo.jpg", {20, 10});
  const QString two = MakeJpeg(sandbox.Work() + "/two.jpg", {20, 10});
  const QString subject = EmailSubject({"one photo.jpg", "two.jpg"});
  const QString error = SendWithMailProgram(subject, EmailMessageBody(), {one, two});
  // DISPLAY is restored before any assertion, so a failure cannot leave it set for later tests.
  qputenv("DISPLAY", savedDisplay);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const QStringList given = QString::fromUtf8(ReadBytes(record)).split('\n', Qt::SkipEmptyParts);
  // A single line means the program got exactly one argument, the mailto URL.
  ASSERT_EQ(given.size(), 1) << given.join(" | ").toStdString();
  const QUrl mailto(given[0]);
  EXPECT_EQ(mailto.scheme(), "mailto");
  const QUrlQuery query(mailto);
  EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "one photo.jpg, two.jpg");
  // Mail wants its lines ended by CR LF.
  EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), EmailMessageBody().replace("\n", "\r\n"));
  QStringList attached = query.allQueryItemValues("attach", QUrl::FullyDecoded);
  for (QString &file : attached)
    if (file.startsWith("file://"))
      file = QUrl(file).toLocalFile();
  EXPECT_EQ(attached, QStringList({one, two}));
}

TEST(EmailSend, NoHandlerMeansNoDefaultApplication) {
  qunsetenv("XDG_CURRENT_DESKTOP");
  const QByteArray saved = qgetenv("XDG_DATA_DIRS");
  // With the data directories pointed at the work folder and no desktop set, no mailto handler is
  // found, and the name is expected to be empty.
  qputenv("XDG_DATA_DIRS", Sandbox::Current()->Work().toUtf8());
  EXPECT_EQ(DefaultMailClientName(), "");
  qputenv("XDG_DATA_DIRS", saved);
}
