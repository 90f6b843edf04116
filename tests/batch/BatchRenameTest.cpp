/*
 * Tests the batch renamer. MakeNewName builds a new name from a file name, its zero-based index,
 * the total count and RenameOptions. BatchRenamer::RenameAll applies those names to a list of
 * paths, skipping names already taken, and reports one line and one path per file. It also calls
 * the progress callback once per file and has the host suspend its folder views before the renames
 * and resume them after. A FileOperations fault injector lets tests fail or race a rename, and the
 * fixture clears it after each test. CollectWizardEntry is checked for how it picks a folder and
 * selection or the shown picture from a RecordingHost.
 */
#include "batch/BatchRename.h"

#include "BatchTestSupport.h"
#include "ImageFixtures.h"
#include "Sandbox.h"
#include "platform/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

using ImageFixtures::ReadBytes;
using ImageFixtures::WorkPath;
using ImageFixtures::WriteBytes;

namespace {

// One row of the naming table: the input name, index and count, the option fields copied into
// RenameOptions, and the expected name.
struct NameCase {
  const char *name;
  int index;
  int count;
  bool useGroup;
  const char *group;
  const char *separator;
  bool numberFirst;
  bool digits;
  const char *expected;
};

// Lists a folder's regular, hidden and system files, sorted, so tests compare whole folder
// contents independent of directory order, and any stray leftover shows as an extra entry.
QStringList Entries(const QString &folder) {
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}

// Files with distinct contents, so that a file that got another's name shows.
QStringList MakeFiles(const QString &folder, const QStringList &names) {
  QStringList paths;
  for (const QString &name : names) {
    const QString path = folder + QLatin1Char('/') + name;
    // Each file holds its own name as bytes (a.jpg contains "a.jpg"), which lets later reads tell
    // which file ended up under which name.
    EXPECT_TRUE(WriteBytes(path, name.toUtf8()));
    paths << path;
  }
  return paths;
}

class BatchRenameRun : public testing::Test {
protected:
  // Clearing the injector here keeps a fault set by one test from leaking into the tests that
  // follow.
  void TearDown() override { FileOperations::SetFaultInjector({}); }
};

} // namespace

TEST(BatchRename, MakeNewNameFollowsTheOptions) {
  // The expectations give the rules: the number is index+1, padded to the width of count when
  // digits are forced (count 12 gives "01", 100 gives "001", index 9 of 10 gives "10") and
  // unpadded when not. A count of 0 still gives "1". Only the last dot starts the extension, so
  // "archive.tar.GZ" keeps "archive.tar" as its stem. A name with no dot gets none, and an empty
  // group name shows the "<group name>" placeholder.
  const NameCase cases[] = {
      {"photo.jpg", 0, 12, false, "", "-", false, true, "photo-01.jpg"},
      {"photo.jpg", 0, 12, true, "Trip", "-", true, true, "01-Trip.jpg"},
      {"a.jpg", 0, 2, true, "Trip", "-", false, true, "Trip-1.jpg"},
      {"b.png", 1, 2, true, "Trip", "-", false, true, "Trip-2.png"},
      {"x.jpg", 8, 9, false, "", "-", false, true, "x-9.jpg"},
      {"x.jpg", 9, 10, false, "", "-", false, true, "x-10.jpg"},
      {"x.jpg", 0, 10, false, "", "-", false, false, "x-1.jpg"},
      {"x.jpg", 0, 100, false, "", "-", false, true, "x-001.jpg"},
      {"x.jpg", 0, 0, false, "", "-", false, true, "x-1.jpg"},
      {"x.jpg", 2, 5, false, "", "", false, true, "x3.jpg"},
      {"x.jpg", 2, 5, false, "", "", true, true, "3x.jpg"},
      {"x.jpg", 0, 1, true, "", "_", false, true, "<group name>_1.jpg"},
      {"archive.tar.GZ", 0, 1, false, "", "-", false, true, "archive.tar-1.GZ"},
      {"README", 0, 1, false, "", "-", false, true, "README-1"},
  };
  for (const NameCase &c : cases) {
    RenameOptions options;
    options.useGroupName = c.useGroup;
    options.groupName = QString::fromUtf8(c.group);
    options.separator = QString::fromUtf8(c.separator);
    options.numberFirst = c.numberFirst;
    options.forceDigits = c.digits;
    // The streamed name and index/count label the failing row, since one loop checks every case.
    EXPECT_EQ(MakeNewName(QString::fromUtf8(c.name), c.index, c.count, options),
              QString::fromUtf8(c.expected))
        << c.name << " " << c.index << "/" << c.count;
  }
}

TEST_F(BatchRenameRun, TakenNumbersAreSkippedAndTheSequenceGoesOn) {
  const QString folder = Sandbox::Current()->Work();
  const QStringList files = MakeFiles(folder, {QStringLiteral("a.jpg"), QStringLiteral("b.png")});
  // Trip-1.jpg exists beforehand and is not in the list, so the sequence steps past it: a.jpg
  // becomes Trip-2 and b.png Trip-3, and b does not drop back to 2.
  ASSERT_TRUE(WriteBytes(folder + QStringLiteral("/Trip-1.jpg"), "someone else's"));
  RenameOptions options;
  options.useGroupName = true;
  options.groupName = QStringLiteral("Trip");
  RecordingHost host;
  QList<int> progress;
  // Progress is expected as {1, 2}, one call per file carrying the number done so far.
  const RenameRunResult run = BatchRenamer::RenameAll(files, options, &host, [&](int p) { progress << p; });

  EXPECT_TRUE(run.succeeded);
  EXPECT_EQ(run.successCount, 2);
  EXPECT_EQ(run.resultLines, QStringList({"a.jpg -> Trip-2.jpg", "b.png -> Trip-3.png"}));
  EXPECT_EQ(run.resultPaths, QStringList({folder + "/Trip-2.jpg", folder + "/Trip-3.png"}));
  EXPECT_EQ(ReadBytes(folder + "/Trip-1.jpg"), "someone else's");
  EXPECT_EQ(ReadBytes(folder + "/Trip-2.jpg"), "a.jpg");
  EXPECT_EQ(ReadBytes(folder + "/Trip-3.png"), "b.png");
  EXPECT_EQ(progress, QList<int>({1, 2}));
  // The host sees one suspend before any rename, one rename per file with folder, old and new
  // name, and one resume at the end.
  EXPECT_EQ(host.calls, QStringList({"suspend", "rename " + folder + " a.jpg Trip-2.jpg",
                                     "rename " + folder + " b.png Trip-3.png", "resume"}));
}

TEST_F(BatchRenameRun, FilesOfTwoFoldersShareOneSequence) {
  const QString one = WorkPath(QStringLiteral("one"));
  const QString two = WorkPath(QStringLiteral("two"));
  QStringList files = MakeFiles(one, {QStringLiteral("a.jpg")});
  files += MakeFiles(two, {QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
  files += MakeFiles(one, {QStringLiteral("d.jpg")});
  RenameOptions options;
  options.useGroupName = true;
  options.groupName = QStringLiteral("Set");
  // A null host must be accepted. Numbers follow list order across folders: one/a gets Set-1,
  // two/b Set-2, two/c Set-3 and one/d Set-4.
  const RenameRunResult run = BatchRenamer::RenameAll(files, options, nullptr);
  EXPECT_TRUE(run.succeeded);
  EXPECT_EQ(Entries(one), QStringList({"Set-1.jpg", "Set-4.jpg"}));
  EXPECT_EQ(Entries(two), QStringList({"Set-2.jpg", "Set-3.jpg"}));
}

TEST_F(BatchRenameRun, AFileNeverGetsItsOwnNameBack) {
  // Trip-1.jpg would be its own new name: it is taken, so the file moves on.
  const QString folder = Sandbox::Current()->Work();
  const QStringList own = MakeFiles(folder, {QStringLiteral("Trip-1.jpg")});
  RenameOptions options;
  options.useGroupName = true;
  options.groupName = QStringLiteral("Trip");
  // Only the result line is checked: the file's current name counts as taken, so it moves to
  // Trip-2.jpg.
  EXPECT_EQ(BatchRenamer::RenameAll(own, options, nullptr).resultLines,
            QStringList({"Trip-1.jpg -> Trip-2.jpg"}));
}

TEST_F(BatchRenameRun, AFailedRenameIsReportedAndTheRunGoesOn) {
  const QString folder = Sandbox::Current()->Work();
  const QStringList files =
      MakeFiles(folder, {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
  // Only the rename step of b.jpg returns EBUSY, and every other step returns zero. The test
  // expects that nonzero value to fail just that rename.
  FileOperations::SetFaultInjector([&](FileOperations::Step step, const QString &path, qint64) {
    return step == FileOperations::Step::Rename && path == files[1] ? EBUSY : 0;
  });
  RenameOptions options;
  options.useGroupName = true;
  options.groupName = QStringLiteral("G");
  RecordingHost host;
  const RenameRunResult run = BatchRenamer::RenameAll(files, options, &host);
  // One failure clears succeeded while successCount still counts the two that worked. b's number
  // is used up, so c becomes G-3, not G-2. The failed file's result path stays its original path.
  EXPECT_FALSE(run.succeeded);
  EXPECT_EQ(run.successCount, 2);
  ASSERT_EQ(run.resultLines.size(), 3);
  EXPECT_EQ(run.resultLines[0], "a.jpg -> G-1.jpg");
  EXPECT_TRUE(run.resultLines[1].startsWith("b.jpg - ERROR: ")) << run.resultLines[1].toStdString();
  EXPECT_EQ(run.resultLines[2], "c.jpg -> G-3.jpg");
  EXPECT_EQ(run.resultPaths[1], files[1]);
  EXPECT_EQ(Entries(folder), QStringList({"G-1.jpg", "G-3.jpg", "b.jpg"}));
  // The views are resumed even when a rename failed.
  EXPECT_EQ(host.calls.last(), "resume");
}

TEST_F(BatchRenameRun, ANameTakenDuringTheRenameIsNeverReplaced) {
  // Another program creates the new name between our look and the rename.
  const QString folder = Sandbox::Current()->Work();
  const QStringList files = MakeFiles(folder, {QStringLiteral("a.jpg")});
  bool raced = false;
  // On the first rename step, after the new name was chosen, the injector creates a-1.jpg. Default
  // options give "a-1.jpg", so the renamer must notice the clash and use a-2.jpg rather than
  // overwrite the other file.
  FileOperations::SetFaultInjector([&](FileOperations::Step step, const QString &, qint64) {
    if (step == FileOperations::Step::Rename && !raced) {
      raced = true;
      WriteBytes(folder + QStringLiteral("/a-1.jpg"), "theirs");
    }
    return 0;
  });
  const RenameRunResult run = BatchRenamer::RenameAll(files, {}, nullptr);
  EXPECT_TRUE(run.succeeded);
  EXPECT_EQ(run.resultLines, QStringList({"a.jpg -> a-2.jpg"}));
  EXPECT_EQ(ReadBytes(folder + "/a-1.jpg"), "theirs");
  EXPECT_EQ(ReadBytes(folder + "/a-2.jpg"), "a.jpg");
}

TEST(BatchEntry, TheWizardsAreOpenedWithTheSelectionOrTheShownPicture) {
  RecordingHost host;
  WizardEntry entry;
  host.hasView = true;
  host.folder = QStringLiteral("/pics");
  host.selected = QStringList{QStringLiteral("a.jpg")};
  ASSERT_TRUE(CollectWizardEntry(host, true, entry));
  EXPECT_EQ(entry.folder, "/pics");
  EXPECT_EQ(entry.names, QStringList{"a.jpg"});

  // A web folder refuses the entry when the second argument is true but still gives one when it is
  // false.
  host.webFolder = true;
  EXPECT_FALSE(CollectWizardEntry(host, true, entry));
  EXPECT_TRUE(CollectWizardEntry(host, false, entry));

  // Without a folder view the shown picture is used instead, and the names from the earlier call
  // are cleared.
  host.hasView = false;
  host.shownFile = QStringLiteral("/pics/shown.jpg");
  ASSERT_TRUE(CollectWizardEntry(host, true, entry));
  EXPECT_EQ(entry.file, "/pics/shown.jpg");
  EXPECT_TRUE(entry.names.isEmpty());

  // Declining the save check makes the entry fail.
  host.saveAnswer = false;
  EXPECT_FALSE(CollectWizardEntry(host, true, entry));
  host.saveAnswer = true;
  // During a slide show the entry fails before the host is asked anything, not even the save
  // check.
  host.slideShow = true;
  host.calls.clear();
  EXPECT_FALSE(CollectWizardEntry(host, true, entry));
  EXPECT_TRUE(host.calls.isEmpty()) << "no save offered during a slide show";
}
