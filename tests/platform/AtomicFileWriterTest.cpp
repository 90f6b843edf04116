/*
 * Checks AtomicFileWriter, which writes new contents to a temporary file in the target's folder
 * and puts them in place when Commit succeeds. The tests check that a replaced file keeps its mode
 * and its symlink, and that a failure injected at any step leaves the old bytes and no stray file.
 * They also check that a writer destroyed before Commit removes its temporary. The fault injector
 * is set through a static call, so TearDown clears it after each test to keep one test's faults
 * from reaching the next.
 */
#include "platform/AtomicFileWriter.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using ImageFixtures::ReadBytes;
using ImageFixtures::WriteBytes;
using Step = AtomicFileWriter::Step;

namespace {

// Lists hidden entries too, so a leftover dot-named temporary is caught; sorting makes the list
// comparable.
QStringList EntriesOf(const QString &folder) {
  QStringList names =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

mode_t ModeOf(const QString &path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  return info.st_mode & 07777;
}

class AtomicFileWriterTest : public testing::Test {
protected:
  void TearDown() override { AtomicFileWriter::SetFaultInjector({}); }
  QString folder_ = Sandbox::Current()->Work();
};

TEST_F(AtomicFileWriterTest, ReplacesKeepingModeAndLinks) {
  const QString path = folder_ + "/photo.jpg";
  WriteBytes(path, "old contents");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  const QString link = folder_ + "/link.jpg";
  ASSERT_TRUE(QFile::link(path, link));

  // Writing through the link replaces the file it points at: the link stays a link, the target
  // keeps 0640, and no temporary is left behind.
  EXPECT_EQ(AtomicFileWriter::WriteFile(link, "new contents"), QString());
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadBytes(path), "new contents");
  EXPECT_EQ(ModeOf(path), mode_t(0640));
  EXPECT_EQ(EntriesOf(folder_), (QStringList{"link.jpg", "photo.jpg"}));

  // A new file gets the ordinary mode of new files; a private one 0600.
  const mode_t mask = ::umask(022);
  // With umask 022, a new file gets 0666 & ~022 = 0644.
  EXPECT_EQ(AtomicFileWriter::WriteFile(folder_ + "/new.png", "x"), QString());
  AtomicFileWriter::Options options;
  options.newFileMode = 0600;
  // createFolder makes the missing deep/er folders before the write.
  options.createFolder = true;
  EXPECT_EQ(AtomicFileWriter::WriteFile(folder_ + "/deep/er/private.png", "y", options), QString());
  ::umask(mask);
  EXPECT_EQ(ModeOf(folder_ + "/new.png"), mode_t(0644));
  EXPECT_EQ(ModeOf(folder_ + "/deep/er/private.png"), mode_t(0600));
}

TEST_F(AtomicFileWriterTest, AFailedStepLeavesTheOriginalAndNoTemporary) {
  const QByteArray original(300'000, 'o');
  const QByteArray replacement(700'000, 'n');
  const struct {
    Step step;
    int error;
    qint64 failAt; // Write: fail once this many bytes are written
  } cases[] = {
      {Step::CreateTemp, EACCES, 0}, {Step::Write, ENOSPC, 0},  {Step::Write, ENOSPC, 65'536},
      {Step::Sync, EIO, 0},          {Step::Rename, EACCES, 0}, {Step::Rename, EXDEV, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.step) << " errno " << c.error << " at " << c.failAt);
    const QString path = folder_ + "/picture.tif";
    WriteBytes(path, original);
    // Returning a non-zero errno makes that step fail, and 0 lets it proceed. With failAt 65'536 a
    // Write fault starts partway through, after the temporary already holds data.
    AtomicFileWriter::SetFaultInjector([&](Step step, const QString &target, qint64 position) {
      EXPECT_EQ(target, path);
      return step == c.step && position >= c.failAt ? c.error : 0;
    });
    // Several writes, as a codec streaming its output would make.
    AtomicFileWriter writer(path);
    bool ok = writer.Open();
    // Seven chunks of 100,000 bytes make up the 700,000-byte replacement; the loop stops at the
    // first failed step.
    for (int chunk = 0; ok && chunk < 7; ++chunk)
      ok = writer.Write(QByteArrayView(replacement).sliced(chunk * 100'000, 100'000));
    ok = ok && writer.Commit();
    EXPECT_FALSE(ok);
    // The message quotes the file name in curly quotes and appends the system text for the
    // injected errno.
    EXPECT_EQ(writer.ErrorString(),
              QStringLiteral("\u201cpicture.tif\u201d cannot be saved: %1.").arg(qt_error_string(c.error)));
    // Whatever step failed, the target keeps its 300,000 original bytes and the folder holds only
    // that file.
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(EntriesOf(folder_), QStringList{"picture.tif"});
  }
}

TEST_F(AtomicFileWriterTest, AnAbandonedWriterRemovesItsTemporary) {
  const QString path = folder_ + "/a.png";
  WriteBytes(path, "keep");
  {
    AtomicFileWriter writer(path);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write("partial"));
    // The temporary is a hidden file named after the target, so it sits next to the file it
    // replaces.
    EXPECT_TRUE(QFileInfo(writer.TemporaryPath()).fileName().startsWith(".a.png.orvix-"));
    // While the writer is open, the folder holds the target and its temporary.
    EXPECT_EQ(EntriesOf(folder_).size(), 2);
  }
  EXPECT_EQ(ReadBytes(path), "keep");
  EXPECT_EQ(EntriesOf(folder_), QStringList{"a.png"});
  // A file its owner made read-only stays as it is, even for root.
  const QString locked = folder_ + "/locked.png";
  WriteBytes(locked, "locked");
  // With mode 0444 the write is refused with EACCES, even where root could otherwise write.
  ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
  EXPECT_EQ(AtomicFileWriter::WriteFile(locked, "x"),
            QStringLiteral("\u201clocked.png\u201d cannot be saved: %1.").arg(qt_error_string(EACCES)));
  EXPECT_EQ(ReadBytes(locked), "locked");
  ::chmod(QFile::encodeName(locked).constData(), 0644);
  QFile::remove(locked);
  // Folders and missing folders are refused, not written into.
  EXPECT_FALSE(AtomicFileWriter::WriteFile(folder_, "x").isEmpty());
  EXPECT_FALSE(AtomicFileWriter::WriteFile(folder_ + "/missing/b.png", "x").isEmpty());
}

} // namespace
