/*
 * Exercises the file operations layer in the sandbox: name checks, renames that never replace,
 * copies and moves with conflict questions, progress and cancellation, moves across file systems,
 * trash and permanent deletion. Failures come from a static fault injector. It is called with each
 * step, path and byte position, and returns an errno to fail that step or 0 to go on. The fixture
 * clears the injector after every test, and looping tests also clear it per row. Each test checks
 * both the Result, with one FileResult per requested path in request order, and the disk itself,
 * including that no temporary file is left.
 */
#include "platform/FileOperations.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ImageFixtures::ReadBytes;
using ImageFixtures::WriteBytes;
using Answer = FileOperations::ConflictAnswer;
using Outcome = FileOperations::Outcome;
using Step = FileOperations::Step;

namespace {

// Messages are expected to contain this text. For example, ErrorText(ENOSPC) is what a full-disk
// failure must mention.
QString ErrorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Builds size bytes of counting text that differ by index, so a file written to the wrong place
// shows in its checksum. For example, ContentFor(0, 5) appends "0 ", "1 ", "2 " and is cut to "0 1
// 2".
QByteArray ContentFor(int index, int size) {
  QByteArray bytes;
  bytes.reserve(size);
  for (int i = 0; bytes.size() < size; ++i)
    bytes += QByteArray::number(index * 7919 + i) + ' ';
  bytes.truncate(size);
  return bytes;
}

// Sources and targets are compared by the SHA-256 of all their bytes.
QByteArray Checksum(const QString &path) {
  return QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha256);
}

// Everything in the folder, hidden names included, so leftovers show.
QStringList EntriesOf(const QString &folder) {
  QStringList names =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

// The operations' temporary files carry a fixed marker in their names, so any name holding it
// shows a leftover.
QStringList TemporaryFilesIn(const QString &folder) {
  return EntriesOf(folder).filter(QStringLiteral(".orvix-"));
}

// Handlers whose conflict callback always gives the same answer. applyToAll asks the operation not
// to ask again, and asked, when given, counts the calls.
FileOperations::Handlers Answering(Answer answer, bool applyToAll = false, int *asked = nullptr) {
  FileOperations::Handlers handlers;
  handlers.conflict = [=](const FileOperations::Conflict &) {
    if (asked)
      ++*asked;
    return FileOperations::ConflictDecision{answer, applyToAll};
  };
  return handlers;
}

struct StatTimes {
  mode_t mode = 0;
  timespec modified{};
};

// Uses lstat, so a link is described itself rather than the file it points to. Both the mode and
// the nanosecond modification time are returned.
StatTimes StatOf(const QString &path) {
  struct stat info {};
  EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return {info.st_mode, info.st_mtim};
}

class FileOperationsTest : public testing::Test {
protected:
  // The injector is static, so it is reset after each test to keep it from steering the next one.
  void TearDown() override { FileOperations::SetFaultInjector({}); }

  static QString MakeFolder(const QString &name) {
    const QString path = Sandbox::Current()->Work() + QLatin1Char('/') + name;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }
  // Every move in the test goes the way of a move to another file system.
  static void ForceCrossDevice() {
    FileOperations::SetFaultInjector([](Step step, const QString &path, qint64) {
      // EXDEV is returned only for renames of names without a leading dot; dot-named paths still
      // rename normally.
      return step == Step::Rename && !QFileInfo(path).fileName().startsWith(QLatin1Char('.')) ? EXDEV : 0;
    });
  }
};

} // namespace

// CheckNewFileName is called once without a folder and once with a real one. It must accept or
// refuse the same names either way and create nothing in the folder.
TEST_F(FileOperationsTest, NewNamesAreCheckedBeforeTheDisk) {
  const QString folder = MakeFolder(QStringLiteral("names"));
  // 0xE9 takes two bytes once encoded, so 127 of them make 254 bytes and pass, while 128 make 256,
  // one over the 255-byte limit.
  const struct {
    QString name;
    bool accepted;
  } cases[] = {
      {QStringLiteral("photo.jpg"), true},
      {QStringLiteral(" leading and trailing "), true},
      {QStringLiteral("..."), true},
      {QStringLiteral(".hidden"), true},
      {QString(), false},
      {QStringLiteral("  \t "), false},
      {QStringLiteral("."), false},
      {QStringLiteral(".."), false},
      {QStringLiteral("a/b.jpg"), false},
      {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), false},
      {QString(255, QLatin1Char('a')), true},
      {QString(256, QLatin1Char('a')), false},
      // The limit counts bytes of the encoded name, not characters.
      {QString(127, QChar(0xE9)), true},
      {QString(128, QChar(0xE9)), false},
      {QStringLiteral("x") + QChar(0xD800) + QStringLiteral(".jpg"),
       false}, // a lone surrogate has no encoding
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name.toStdString());
    for (const QString &in : {QString(), folder}) {
      const QString problem = FileOperations::CheckNewFileName(row.name, in);
      EXPECT_EQ(problem.isEmpty(), row.accepted) << problem.toStdString();
    }
  }
  EXPECT_TRUE(EntriesOf(folder).isEmpty());
}

TEST_F(FileOperationsTest, RenameNeverReplacesAnExistingName) {
  // EINVAL from renameat2 stands for a file system without RENAME_NOREPLACE:
  // the hard-link fallback for files, the reserved-name fallback for folders.
  for (const bool withoutNoReplace : {false, true}) {
    SCOPED_TRACE(withoutNoReplace ? "fallback" : "renameat2");
    const QString folder =
        MakeFolder(withoutNoReplace ? QStringLiteral("fallback") : QStringLiteral("native"));
    // In the fallback pass every rename gets EINVAL, so the same results must come through the
    // fallback paths.
    FileOperations::SetFaultInjector([=](Step step, const QString &, qint64) {
      return step == Step::Rename && withoutNoReplace ? EINVAL : 0;
    });
    WriteBytes(folder + "/a.jpg", "mine");
    WriteBytes(folder + "/b.jpg", "theirs");
    // The exact wording is expected, since this text is what the user sees.
    EXPECT_EQ(FileOperations::RenameFile(folder, "a.jpg", "b.jpg").toStdString(),
              "A file by this name already exists. Please choose a different name.");
    EXPECT_EQ(ReadBytes(folder + "/a.jpg"), "mine");
    EXPECT_EQ(ReadBytes(folder + "/b.jpg"), "theirs");

    // A slash in the new name and a missing source both fail with a message. An empty string means
    // success, and the name is then taken by a.jpg's contents.
    EXPECT_FALSE(FileOperations::RenameFile(folder, "a.jpg", "a/c.jpg").isEmpty());
    EXPECT_FALSE(FileOperations::RenameFile(folder, "gone.jpg", "c.jpg").isEmpty());
    EXPECT_EQ(FileOperations::RenameFile(folder, "a.jpg", "c.jpg"), QString());
    EXPECT_EQ(EntriesOf(folder), QStringList({"b.jpg", "c.jpg"}));
    EXPECT_EQ(ReadBytes(folder + "/c.jpg"), "mine");

    // rename(2) silently replaces an empty folder.
    QDir().mkpath(folder + "/pictures/inside");
    WriteBytes(folder + "/pictures/inside/x.jpg", "x");
    QDir().mkpath(folder + "/taken");
    QString renamedTo;
    // taken exists and is empty, so a plain rename would replace it. This must fail, leave
    // renamedTo empty and leave pictures where it was.
    EXPECT_FALSE(FileOperations::RenameFolder(folder + "/pictures", "taken", &renamedTo).isEmpty());
    EXPECT_TRUE(renamedTo.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder + "/pictures/inside/x.jpg"));
    // A trailing slash on the folder path is accepted, and renamedTo receives the new full path.
    EXPECT_EQ(FileOperations::RenameFolder(folder + "/pictures/", "holiday", &renamedTo), QString());
    EXPECT_EQ(renamedTo, folder + "/holiday");
    EXPECT_EQ(ReadBytes(folder + "/holiday/inside/x.jpg"), "x");
    EXPECT_EQ(EntriesOf(folder), QStringList({"b.jpg", "c.jpg", "holiday", "taken"}));
  }
}

TEST_F(FileOperationsTest, KeepBothCopiesAThousandFilesWithoutLosingAny) {
  const QString source = MakeFolder(QStringLiteral("source"));
  const QString target = MakeFolder(QStringLiteral("target"));
  QStringList sources;
  QHash<QString, QByteArray> earlier;
  for (int i = 0; i < 1000; ++i) {
    const QString name = QStringLiteral("photo_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    sources << source + '/' + name;
    ASSERT_TRUE(WriteBytes(sources.back(), ContentFor(i, 200 + i * 7)));
    // i % 10 < 3 picks three of every ten names, 300 in all, to exist already in the target with
    // other contents.
    if (i % 10 < 3) {
      ASSERT_TRUE(WriteBytes(target + '/' + name, ContentFor(-i, 100)));
      earlier.insert(name, Checksum(target + '/' + name));
    }
  }
  ASSERT_EQ(earlier.size(), 300);
  QHash<QString, QByteArray> sums;
  for (const QString &path : sources)
    sums.insert(path, Checksum(path));

  int asked = 0;
  const FileOperations::Result result =
      FileOperations::CopyFiles(sources, target, Answering(Answer::KeepBoth, true, &asked));
  EXPECT_TRUE(result.Succeeded()) << result.errors.join('\n').toStdString();
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(result.files.size(), 1000);
  EXPECT_EQ(result.Count(Outcome::Done), 1000);
  EXPECT_EQ(EntriesOf(target).size(), 1300);
  QSet<QString> targets;
  for (const FileOperations::FileResult &file : result.files) {
    SCOPED_TRACE(file.source.toStdString());
    const QString name = QFileInfo(file.source).fileName();
    // A clashing name gets "(2)" before the extension, so photo_0001.jpg becomes
    // photo_0001(2).jpg; the other names stay as they are.
    EXPECT_EQ(QFileInfo(file.target).fileName(),
              earlier.contains(name) ? QString(name).replace(".jpg", "(2).jpg") : name);
    EXPECT_EQ(Checksum(file.target), sums.value(file.source));
    EXPECT_EQ(Checksum(file.source), sums.value(file.source));
    targets.insert(file.target);
  }
  // A thousand distinct targets shows that no two copies were written to the same name.
  EXPECT_EQ(targets.size(), 1000);
  // The files that were already in the target keep their own contents.
  for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
    EXPECT_EQ(Checksum(target + '/' + it.key()), it.value()) << it.key().toStdString();
}

TEST_F(FileOperationsTest, AFailedStepLeavesTheSourceAndNoTemporaryFile) {
  const struct {
    const char *label;
    Step step;
    int error;
    bool allFiles;    // else only big.jpg fails
    bool vanish;      // the source disappears just before it is opened
    const char *text; // in the message
  } cases[] = {
      {"disk full midway", Step::Write, ENOSPC, false, false, nullptr},
      {"source vanished", Step::OpenSource, 0, false, true, "no longer exists"},
      {"read-only target", Step::CreateTemp, EACCES, true, false, nullptr},
      {"flush fails", Step::Sync, EIO, false, false, nullptr},
  };
  int run = 0;
  for (const auto &row : cases) {
    for (const bool moving : {false, true}) {
      SCOPED_TRACE(std::string(row.label) + (moving ? ", move to another file system" : ", copy"));
      const QString source = MakeFolder(QStringLiteral("source%1").arg(run));
      const QString target = MakeFolder(QStringLiteral("target%1").arg(run++));
      const QStringList names = {"a.jpg", "big.jpg", "c.jpg"};
      QStringList sources;
      for (int i = 0; i < names.size(); ++i) {
        sources << source + '/' + names[i];
        // big.jpg spans several copy chunks, so the disk fills in its middle.
        ASSERT_TRUE(WriteBytes(sources.back(), ContentFor(i, i == 1 ? (5 << 20) / 2 : 1000)));
      }
      const QByteArray bigSum = Checksum(source + "/big.jpg");
      // For a move, renames from source first get EXDEV, so the files are copied. After that only
      // the chosen step fails, either for every file or for big.jpg alone.
      FileOperations::SetFaultInjector([&](Step step, const QString &path, qint64 position) {
        if (moving && step == Step::Rename && path.startsWith(source))
          return EXDEV;
        if (step != row.step || (!row.allFiles && !path.endsWith(QLatin1String("/big.jpg"))))
          return 0;
        // Write failures start only from 1 MiB. big.jpg, at 2.5 MiB, fails after part of it is
        // written, and the 1000-byte files never reach that point.
        if (row.step == Step::Write && position < (1 << 20))
          return 0;
        // In the vanishing row the source is deleted inside the injector just before it is opened,
        // and 0 is returned, so the code meets a really missing file.
        if (row.vanish)
          QFile::remove(path);
        return row.error;
      });

      const FileOperations::Result result =
          moving ? FileOperations::MoveFiles(sources, target) : FileOperations::CopyFiles(sources, target);
      ASSERT_EQ(result.files.size(), 3);
      // Rows without their own text expect the system's wording for their errno in the message.
      const QString expectedText = row.text ? QString::fromLatin1(row.text) : ErrorText(row.error);
      for (int i = 0; i < 3; ++i) {
        const FileOperations::FileResult &file = result.files[i];
        const bool fails = row.allFiles || i == 1;
        EXPECT_EQ(file.outcome, fails ? Outcome::Failed : Outcome::Done) << names[i].toStdString();
        if (fails) {
          EXPECT_TRUE(file.message.contains(expectedText)) << file.message.toStdString();
          EXPECT_TRUE(file.message.contains(names[i])) << file.message.toStdString();
          // A failed file leaves no target. Its source stays unless the row removed it on purpose,
          // and for a move this means the failure removed nothing.
          EXPECT_FALSE(QFileInfo::exists(target + '/' + names[i]));
          EXPECT_EQ(QFileInfo::exists(sources[i]), !row.vanish);
          EXPECT_TRUE(result.errors.contains(file.message));
        } else {
          EXPECT_EQ(ReadBytes(target + '/' + names[i]), ContentFor(i, 1000));
          EXPECT_EQ(QFileInfo::exists(sources[i]), !moving);
        }
      }
      EXPECT_EQ(result.errors.size(), row.allFiles ? 3 : 1);
      // big.jpg's contents are unchanged even after a failed move.
      if (!row.vanish) {
        EXPECT_EQ(Checksum(source + "/big.jpg"), bigSum);
      }
      EXPECT_EQ(TemporaryFilesIn(target), QStringList());
    }
  }
}

TEST_F(FileOperationsTest, MoveToAnotherFileSystemKeepsDataTimesAndLinks) {
  // An injected EXDEV always; the real thing when a second file system is at hand.
  QTemporaryDir otherDevice(QStringLiteral("/dev/shm/orvix-fileops-XXXXXX"));
  struct stat workInfo {
  }, shmInfo{};
  stat(QFile::encodeName(Sandbox::Current()->Work()).constData(), &workInfo);
  // The real pass runs only when /dev/shm is on a different device from the work folder; otherwise
  // it is skipped.
  const bool realSecondFileSystem = otherDevice.isValid() &&
                                    stat(QFile::encodeName(otherDevice.path()).constData(), &shmInfo) == 0 &&
                                    shmInfo.st_dev != workInfo.st_dev;
  for (const bool real : {false, true}) {
    if (real && !realSecondFileSystem)
      continue;
    SCOPED_TRACE(real ? "/dev/shm" : "injected EXDEV");
    const QString source = MakeFolder(real ? QStringLiteral("source-real") : QStringLiteral("source"));
    const QString target = real ? otherDevice.path() : MakeFolder(QStringLiteral("target"));
    if (!real)
      ForceCrossDevice();
    ASSERT_TRUE(WriteBytes(source + "/a.jpg", ContentFor(1, 3 << 20)));
    ASSERT_TRUE(WriteBytes(source + "/empty.jpg", QByteArray()));
    // Access time comes first and modification time second, as utimensat takes them. The uneven
    // nanoseconds show the times are copied exactly.
    const timespec old[2] = {{1'000'000'000, 123'456'789}, {1'100'000'000, 987'654'321}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(source + "/a.jpg").constData(), old, 0), 0);
    ASSERT_EQ(chmod(QFile::encodeName(source + "/a.jpg").constData(), 0640), 0);
    // A relative link whose target does not exist. It must arrive as a link with the same 18-byte
    // text, not be followed.
    ASSERT_EQ(symlink("../elsewhere/b.jpg", QFile::encodeName(source + "/link.jpg").constData()), 0);
    const QByteArray sum = Checksum(source + "/a.jpg");

    FileOperations::Handlers handlers;
    qint64 lastBytes = -1, totalBytes = 0;
    // Progress must never go backwards and must end at its total. Returning true lets the
    // operation continue.
    handlers.progress = [&](const FileOperations::Progress &progress) {
      EXPECT_GE(progress.bytesDone, lastBytes);
      lastBytes = progress.bytesDone;
      totalBytes = progress.bytesTotal;
      return true;
    };
    const FileOperations::Result result = FileOperations::MoveFiles(
        {source + "/a.jpg", source + "/empty.jpg", source + "/link.jpg"}, target, handlers);
    EXPECT_TRUE(result.Succeeded()) << result.errors.join('\n').toStdString();
    EXPECT_EQ(result.Count(Outcome::Done), 3);
    EXPECT_EQ(EntriesOf(source), QStringList());
    EXPECT_EQ(EntriesOf(target), QStringList({"a.jpg", "empty.jpg", "link.jpg"}));
    EXPECT_EQ(Checksum(target + "/a.jpg"), sum);
    const StatTimes moved = StatOf(target + "/a.jpg");
    EXPECT_EQ(moved.mode & 07777, 0640u);
    EXPECT_EQ(moved.modified.tv_sec, old[1].tv_sec);
    EXPECT_EQ(moved.modified.tv_nsec, old[1].tv_nsec);
    EXPECT_EQ(QFileInfo(target + "/empty.jpg").size(), 0);
    char linkText[64] = {};
    EXPECT_EQ(readlink(QFile::encodeName(target + "/link.jpg").constData(), linkText, sizeof linkText - 1),
              18);
    EXPECT_STREQ(linkText, "../elsewhere/b.jpg");
    EXPECT_EQ(lastBytes, totalBytes);
  }
}

TEST_F(FileOperationsTest, MoveToAnotherFileSystemKeepsTheSourceUnlessTheCopyIsSafe) {
  const QString source = MakeFolder(QStringLiteral("source"));
  const QString target = MakeFolder(QStringLiteral("target"));
  ForceCrossDevice();

  // Written to while it is being copied: the comparison catches it.
  const QByteArray original = ContentFor(1, 3 << 20);
  ASSERT_TRUE(WriteBytes(source + "/busy.jpg", original));
  FileOperations::Handlers handlers;
  // Every progress report after the first chunk and before the end writes seven bytes at the start
  // of the source, so the finished copy cannot match it.
  handlers.progress = [&](const FileOperations::Progress &progress) {
    if (progress.bytesDone > 0 && progress.bytesDone < progress.bytesTotal) {
      QFile file(source + "/busy.jpg");
      EXPECT_TRUE(file.open(QIODevice::ReadWrite));
      file.write("changed");
    }
    return true;
  };
  FileOperations::Result result = FileOperations::MoveFiles({source + "/busy.jpg"}, target, handlers);
  ASSERT_EQ(result.files.size(), 1);
  EXPECT_EQ(result.files[0].outcome, Outcome::Failed);
  EXPECT_TRUE(result.files[0].message.contains("does not match")) << result.files[0].message.toStdString();
  // The source keeps its changed bytes and the target folder stays empty, so a move whose check
  // fails removes nothing and leaves no copy.
  EXPECT_EQ(ReadBytes(source + "/busy.jpg"), "changed" + original.mid(7));
  EXPECT_EQ(EntriesOf(target), QStringList());

  // The source cannot be removed: both stay, and the user is told.
  ASSERT_TRUE(WriteBytes(source + "/a.jpg", "data"));
  // Renames from source get EXDEV so the move copies. Unlinking the source then fails with EACCES;
  // both files remain and the result names the error.
  FileOperations::SetFaultInjector([&](Step step, const QString &path, qint64) {
    if (step == Step::Rename && path.startsWith(source))
      return EXDEV;
    return step == Step::Unlink ? EACCES : 0;
  });
  result = FileOperations::MoveFiles({source + "/a.jpg"}, target);
  ASSERT_EQ(result.files.size(), 1);
  EXPECT_EQ(result.files[0].outcome, Outcome::Failed);
  EXPECT_TRUE(result.files[0].message.contains(ErrorText(EACCES))) << result.files[0].message.toStdString();
  EXPECT_EQ(ReadBytes(source + "/a.jpg"), "data");
  EXPECT_EQ(ReadBytes(target + "/a.jpg"), "data");
}

TEST_F(FileOperationsTest, ReplacingAFileWithItselfIsRefused) {
  // The four ways the target can be the source itself: the same folder, a hard link to it in
  // another folder, a symbolic link to the source folder, and a source that is itself a link to
  // the file at the target name.
  enum class Shape { SameFolder, HardLink, LinkedFolder, LinkToTheTarget };
  const struct {
    const char *label;
    Shape shape;
    bool moving;
    bool crossDevice;
    bool asks; // a move onto its own name has nothing to ask
  } cases[] = {
      {"copy into its own folder", Shape::SameFolder, false, false, true},
      {"copy onto a hard link", Shape::HardLink, false, false, true},
      {"copy through a linked folder", Shape::LinkedFolder, false, false, true},
      {"move onto its own name", Shape::SameFolder, true, false, false},
      {"move onto a hard link", Shape::HardLink, true, false, true},
      {"move onto a hard link, other file system", Shape::HardLink, true, true, true},
      {"move through a linked folder", Shape::LinkedFolder, true, false, false},
      {"move a link onto its own target", Shape::LinkToTheTarget, true, false, true},
      {"move a link onto its own target, other file system", Shape::LinkToTheTarget, true, true, true},
  };
  int run = 0;
  for (const auto &row : cases) {
    SCOPED_TRACE(row.label);
    const QString folder = MakeFolder(QStringLiteral("case%1").arg(run++));
    const QString source = folder + "/source";
    QDir().mkpath(source);
    ASSERT_TRUE(WriteBytes(source + "/a.jpg", "precious"));
    QString sourcePath = source + "/a.jpg";
    QString target = source;
    if (row.shape == Shape::HardLink) {
      target = folder + "/target";
      QDir().mkpath(target);
      ASSERT_EQ(
          link(QFile::encodeName(sourcePath).constData(), QFile::encodeName(target + "/a.jpg").constData()),
          0);
    } else if (row.shape == Shape::LinkedFolder) {
      target = folder + "/alias";
      ASSERT_TRUE(QFile::link(source, target));
    } else if (row.shape == Shape::LinkToTheTarget) {
      target = folder + "/target";
      QDir().mkpath(target);
      ASSERT_TRUE(QFile::rename(sourcePath, target + "/a.jpg"));
      ASSERT_TRUE(QFile::link(target + "/a.jpg", sourcePath));
    }
    if (row.crossDevice)
      ForceCrossDevice();

    int asked = 0;
    // The answer is Replace, so only the same-file check stands in the way of the destructive
    // step. asked shows whether the question was reached.
    const auto handlers = Answering(Answer::Replace, false, &asked);
    const FileOperations::Result result = row.moving
                                              ? FileOperations::MoveFiles({sourcePath}, target, handlers)
                                              : FileOperations::CopyFiles({sourcePath}, target, handlers);
    ASSERT_EQ(result.files.size(), 1);
    EXPECT_EQ(result.files[0].outcome, Outcome::Failed);
    EXPECT_TRUE(result.files[0].message.contains("source and target are the same file"))
        << result.files[0].message.toStdString();
    EXPECT_EQ(asked, row.asks ? 1 : 0);
    EXPECT_EQ(ReadBytes(sourcePath), "precious");
    EXPECT_EQ(ReadBytes(target + "/a.jpg"), "precious");
    EXPECT_EQ(TemporaryFilesIn(target), QStringList());
    // Cleared per row, since only some rows force the cross-device path.
    FileOperations::SetFaultInjector({});
  }

  // Keeping both is a plain duplicate.
  const QString folder = MakeFolder(QStringLiteral("duplicate"));
  ASSERT_TRUE(WriteBytes(folder + "/a.jpg", "precious"));
  const FileOperations::Result duplicate =
      FileOperations::CopyFiles({folder + "/a.jpg"}, folder, Answering(Answer::KeepBoth));
  EXPECT_TRUE(duplicate.Succeeded());
  // KeepBoth in the same folder yields a(2).jpg beside a.jpg.
  EXPECT_EQ(ReadBytes(folder + "/a(2).jpg"), "precious");
}

TEST_F(FileOperationsTest, ConflictAnswers) {
  const struct {
    const char *label;
    bool handler;
    Answer answer;
    bool appearsLate; // the name is taken only between our check and the rename
    Outcome outcome;
    QByteArray kept; // what the target name holds afterwards
  } cases[] = {
      {"no one to ask", false, Answer::Skip, false, Outcome::Failed, "old"},
      {"skip", true, Answer::Skip, false, Outcome::Skipped, "old"},
      {"replace", true, Answer::Replace, false, Outcome::Done, "new"},
      {"keep both", true, Answer::KeepBoth, false, Outcome::Done, "old"},
      {"cancel", true, Answer::Cancel, false, Outcome::Cancelled, "old"},
      {"taken late, skip", true, Answer::Skip, true, Outcome::Skipped, "old"},
      {"taken late, keep both", true, Answer::KeepBoth, true, Outcome::Done, "old"},
  };
  int run = 0;
  for (const auto &row : cases) {
    for (const bool moving : {false, true}) {
      SCOPED_TRACE(std::string(row.label) + (moving ? ", move" : ", copy"));
      const QString source = MakeFolder(QStringLiteral("source%1").arg(run));
      const QString target = MakeFolder(QStringLiteral("target%1").arg(run++));
      ASSERT_TRUE(WriteBytes(source + "/a.jpg", "new"));
      ASSERT_TRUE(WriteBytes(source + "/b.jpg", "next"));
      if (row.appearsLate) {
        // The injector writes "old" into the target name the first time a rename is reached while
        // that name is still free, then lets the rename go on.
        FileOperations::SetFaultInjector([&](Step step, const QString &, qint64) {
          if (step == Step::Rename && !QFileInfo::exists(target + "/a.jpg"))
            WriteBytes(target + "/a.jpg", "old");
          return 0;
        });
      } else {
        ASSERT_TRUE(WriteBytes(target + "/a.jpg", "old"));
      }
      int asked = 0;
      FileOperations::Handlers handlers = Answering(row.answer, false, &asked);
      if (!row.handler)
        handlers.conflict = nullptr;
      const FileOperations::Result result =
          moving ? FileOperations::MoveFiles({source + "/a.jpg", source + "/b.jpg"}, target, handlers)
                 : FileOperations::CopyFiles({source + "/a.jpg", source + "/b.jpg"}, target, handlers);
      ASSERT_EQ(result.files.size(), 2);
      EXPECT_EQ(result.files[0].outcome, row.outcome);
      EXPECT_EQ(asked, row.handler ? 1 : 0);
      EXPECT_EQ(ReadBytes(target + "/a.jpg"), row.kept);
      const bool cancelled = row.answer == Answer::Cancel;
      EXPECT_EQ(result.cancelled, cancelled);
      // Cancel on a.jpg ends the run, so b.jpg is reported Cancelled and never written.
      EXPECT_EQ(result.files[1].outcome, cancelled ? Outcome::Cancelled : Outcome::Done);
      EXPECT_EQ(QFileInfo::exists(target + "/b.jpg"), !cancelled);
      // A move removes a.jpg from the source only when that file was done.
      const bool gone = moving && row.outcome == Outcome::Done;
      EXPECT_EQ(QFileInfo::exists(source + "/a.jpg"), !gone);
      if (row.answer == Answer::KeepBoth) {
        EXPECT_EQ(ReadBytes(target + "/a(2).jpg"), "new");
      }
      // Succeeded holds for skips too, but is false when nobody could be asked or the run was
      // cancelled.
      EXPECT_EQ(result.Succeeded(), row.handler && !cancelled);
      EXPECT_EQ(TemporaryFilesIn(target), QStringList());
      FileOperations::SetFaultInjector({});
    }
  }
}

TEST_F(FileOperationsTest, CancellingMidwayKeepsWhatIsDone) {
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "move to another file system" : "copy");
    const QString source = MakeFolder(moving ? QStringLiteral("move-source") : QStringLiteral("copy-source"));
    const QString target = MakeFolder(moving ? QStringLiteral("move-target") : QStringLiteral("copy-target"));
    QStringList sources;
    for (int i = 0; i < 6; ++i) {
      sources << source + QStringLiteral("/f%1.jpg").arg(i);
      // f3.jpg is 3 MiB, so it spans several progress reports; the other files are 1000 bytes.
      ASSERT_TRUE(WriteBytes(sources.back(), ContentFor(i, i == 3 ? 3 << 20 : 1000)));
    }
    if (moving)
      ForceCrossDevice();
    FileOperations::Handlers handlers;
    qint64 bytesAtStart = -1;
    handlers.progress = [&](const FileOperations::Progress &progress) {
      if (progress.currentName != QLatin1String("f3.jpg"))
        return true;
      if (bytesAtStart < 0)
        bytesAtStart = progress.bytesDone;
      return progress.bytesDone == bytesAtStart; // stop after its first chunk
    };
    const FileOperations::Result result = moving ? FileOperations::MoveFiles(sources, target, handlers)
                                                 : FileOperations::CopyFiles(sources, target, handlers);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.errors.isEmpty());
    ASSERT_EQ(result.files.size(), 6);
    for (int i = 0; i < 6; ++i) {
      // Files before f3.jpg are done. f3.jpg and those after it are cancelled, stay in the source
      // for a move, and leave nothing partial in the target.
      EXPECT_EQ(result.files[i].outcome, i < 3 ? Outcome::Done : Outcome::Cancelled) << i;
      EXPECT_EQ(QFileInfo::exists(sources[i]), !moving || i >= 3) << i;
    }
    EXPECT_EQ(EntriesOf(target), QStringList({"f0.jpg", "f1.jpg", "f2.jpg"}));
    EXPECT_EQ(ReadBytes(sources[3]), ContentFor(3, 3 << 20));
    FileOperations::SetFaultInjector({});
  }
}

TEST_F(FileOperationsTest, NamesAtTheLengthLimitAndWhatIsNoFile) {
  const QString source = MakeFolder(QStringLiteral("source"));
  const QString target = MakeFolder(QStringLiteral("target"));
  // The temporary name must still fit beside a name of the largest size.
  const QString longName = QLatin1Char('x') + QString(125, QChar(0xE9)) + QStringLiteral(".jpg");
  // 1 + 125 × 2 + 4 = 255 bytes, the longest name allowed.
  ASSERT_EQ(QFile::encodeName(longName).size(), 255);
  ASSERT_TRUE(WriteBytes(source + '/' + longName, "long"));
  QDir().mkpath(source + "/folder");
  const FileOperations::Result result = FileOperations::CopyFiles(
      {source + '/' + longName, source + "/folder", source + "/missing.jpg"}, target);
  ASSERT_EQ(result.files.size(), 3);
  EXPECT_EQ(result.files[0].outcome, Outcome::Done) << result.files[0].message.toStdString();
  EXPECT_EQ(ReadBytes(target + '/' + longName), "long");
  EXPECT_EQ(result.files[1].outcome, Outcome::Failed);
  EXPECT_EQ(result.files[2].outcome, Outcome::Failed);
  EXPECT_TRUE(result.files[2].message.contains("no longer exists"));
  EXPECT_EQ(EntriesOf(target), QStringList({longName}));

  const FileOperations::Result nowhere =
      FileOperations::CopyFiles({source + '/' + longName}, target + "/absent");
  EXPECT_EQ(nowhere.Count(Outcome::Failed), 1);
  EXPECT_EQ(nowhere.errors.size(), 1);
}

TEST_F(FileOperationsTest, TrashRoundTrip) {
  const QString folder = MakeFolder(QStringLiteral("pictures"));
  const QString trash = Sandbox::Current()->DataHome() + "/Trash";
  // A new user has no data folder; Qt 6.4 alone would then put the file into
  // files/ of the current folder.
  ASSERT_TRUE(QDir(Sandbox::Current()->DataHome()).removeRecursively());
  ASSERT_TRUE(WriteBytes(folder + "/a.jpg", "first"));
  EXPECT_TRUE(FileOperations::TrashAvailable(folder + "/a.jpg"));

  FileOperations::Result result = FileOperations::MoveToTrash({folder + "/a.jpg", folder + "/gone.jpg"});
  ASSERT_EQ(result.files.size(), 2);
  EXPECT_EQ(result.files[0].outcome, Outcome::Done) << result.files[0].message.toStdString();
  // The trashed file lands in Trash/files under its own name. A .trashinfo record in Trash/info
  // holds its original path.
  EXPECT_EQ(result.files[0].target, trash + "/files/a.jpg");
  EXPECT_EQ(result.files[1].outcome, Outcome::Failed);
  EXPECT_FALSE(QFileInfo::exists(folder + "/a.jpg"));
  EXPECT_TRUE(
      ReadBytes(trash + "/info/a.jpg.trashinfo").contains("Path=" + QFile::encodeName(folder) + "/a.jpg"));

  // A second file of the same name does not replace the first one in the trash.
  ASSERT_TRUE(WriteBytes(folder + "/a.jpg", "second"));
  result = FileOperations::MoveToTrash({folder + "/a.jpg"});
  ASSERT_TRUE(result.Succeeded());
  // A second a.jpg gets another name in the trash, so the first one is kept.
  EXPECT_NE(result.files[0].target, trash + "/files/a.jpg");
  EXPECT_EQ(ReadBytes(result.files[0].target), "second");
  EXPECT_EQ(ReadBytes(trash + "/files/a.jpg"), "first");
  // Restoring is a rename back.
  ASSERT_EQ(FileOperations::RenameFile(trash + "/files", "a.jpg", "restored.jpg"), QString());
  ASSERT_TRUE(QFile::rename(trash + "/files/restored.jpg", folder + "/a.jpg"));
  EXPECT_EQ(ReadBytes(folder + "/a.jpg"), "first");

  // A Trash step failing with EPERM leaves the file where it was and puts the system's text in
  // errors.
  FileOperations::SetFaultInjector(
      [](Step step, const QString &, qint64) { return step == Step::Trash ? EPERM : 0; });
  result = FileOperations::MoveToTrash({folder + "/a.jpg"});
  EXPECT_EQ(result.files[0].outcome, Outcome::Failed);
  EXPECT_TRUE(result.errors.value(0).contains(ErrorText(EPERM)));
  EXPECT_EQ(ReadBytes(folder + "/a.jpg"), "first");
  FileOperations::SetFaultInjector({});

  QDir().mkpath(folder + "/sub/deeper");
  ASSERT_TRUE(WriteBytes(folder + "/sub/deeper/b.jpg", "b"));
  // DeleteFolderToTrash refuses a plain file and moves a folder with all its contents.
  EXPECT_FALSE(FileOperations::DeleteFolderToTrash(folder + "/a.jpg").isEmpty());
  EXPECT_EQ(FileOperations::DeleteFolderToTrash(folder + "/sub"), QString());
  EXPECT_EQ(ReadBytes(trash + "/files/sub/deeper/b.jpg"), "b");
  EXPECT_EQ(EntriesOf(folder), QStringList({"a.jpg"}));
}

// Permanent deletion removes a folder that holds links without following them, so the linked
// folder and the linked file outside both survive.
TEST_F(FileOperationsTest, DeletingPermanentlyNeverFollowsLinks) {
  const QString folder = MakeFolder(QStringLiteral("doomed"));
  const QString outside = MakeFolder(QStringLiteral("outside"));
  ASSERT_TRUE(WriteBytes(outside + "/keep.jpg", "keep"));
  QDir().mkpath(folder + "/sub");
  ASSERT_TRUE(WriteBytes(folder + "/sub/a.jpg", "a"));
  ASSERT_TRUE(QFile::link(outside, folder + "/sub/linked-folder"));
  ASSERT_TRUE(QFile::link(outside + "/keep.jpg", folder + "/linked-file.jpg"));
  const QString loose = MakeFolder(QStringLiteral("loose")) + "/x.jpg";
  ASSERT_TRUE(WriteBytes(loose, "x"));

  // Unlinking x.jpg fails with EROFS, yet the folder given in the same call is still deleted.
  FileOperations::SetFaultInjector([](Step step, const QString &path, qint64) {
    return step == Step::Unlink && path.endsWith(QLatin1String("x.jpg")) ? EROFS : 0;
  });
  FileOperations::Result result = FileOperations::DeletePermanently({folder, loose});
  ASSERT_EQ(result.files.size(), 2);
  EXPECT_EQ(result.files[0].outcome, Outcome::Done) << result.files[0].message.toStdString();
  EXPECT_EQ(result.files[1].outcome, Outcome::Failed);
  EXPECT_TRUE(result.files[1].message.contains(ErrorText(EROFS)));
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(ReadBytes(outside + "/keep.jpg"), "keep");
  EXPECT_EQ(ReadBytes(loose), "x");
  FileOperations::SetFaultInjector({});
  // The same path twice: the first entry deletes it and the second reports that it no longer
  // exists.
  result = FileOperations::DeletePermanently({loose, loose});
  EXPECT_EQ(result.files[0].outcome, Outcome::Done);
  EXPECT_TRUE(result.files[1].message.contains("no longer exists"));
}
