/*
 * Tests the directory listing call three ways: against a folder full of entries it must leave out,
 * by reading back sizes and times that were set on purpose, and with paths that cannot be listed,
 * which must give an error text and no entries. Each test builds its files in the sandbox work
 * folder and checks the returned entries and error string together.
 */
#include "platform/DirectoryListing.h"

#include "Sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Filter passed to ListDirectory. A name passes only with a ".jpg" ending in any letter case, so
// "B.JPG" passes and "notes.txt" does not.
bool IsPicture(const QString &name) { return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive); }

// ASSERT_TRUE inside a void helper returns only from this helper. The calling test goes on, but it
// is still marked failed.
void WriteFile(const QString &path, qint64 size) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(size, 'x'));
}

// The names are sorted, so the comparison does not depend on the order the directory yields
// entries. The sort compares character codes, which puts "B.JPG" before "a.jpg".
QStringList NamesOf(const DirectoryListing &listing) {
  QStringList names;
  for (const DirectoryEntry &entry : listing.entries)
    names << entry.name;
  names.sort();
  return names;
}

} // namespace

TEST(DirectoryListing, ListsOnlyRegularFilesWithVisibleValidNames) {
  const QString folder = Sandbox::Current()->Work() + "/pics";
  QDir().mkpath(folder);
  WriteFile(folder + "/a.jpg", 10);
  WriteFile(folder + "/B.JPG", 20);
  WriteFile(folder + "/b.jpg", 30); // a different file on this system
  WriteFile(folder + "/notes.txt", 5);
  WriteFile(folder + "/.hidden.jpg", 5);
  // A folder whose name passes the filter shows that entries are chosen by their type as well as
  // their name.
  QDir().mkpath(folder + "/folder.jpg");
  // Reading a pipe would block for ever: it must never be offered.
  ASSERT_EQ(mkfifo(QFile::encodeName(folder + "/pipe.jpg").constData(), 0600), 0);
  // A symbolic link to a regular file is expected in the listing. The dangling link below has
  // nothing to resolve to and must be left out.
  ASSERT_TRUE(QFile::link(folder + "/a.jpg", folder + "/link.jpg"));
  ASSERT_TRUE(QFile::link(folder + "/gone", folder + "/dangling.jpg"));
  // A name the file-name encoding cannot represent in text.
  const QByteArray invalid = QFile::encodeName(folder) + "/bad\xff.jpg";
  const int fd = ::open(invalid.constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);

  // Both values of the third argument must yield the same four names and no error.
  for (const bool withTimes : {true, false}) {
    SCOPED_TRACE(withTimes);
    const DirectoryListing listing = ListDirectory(folder, IsPicture, withTimes);
    EXPECT_TRUE(listing.error.isEmpty()) << listing.error.toStdString();
    EXPECT_EQ(NamesOf(listing), QStringList({"B.JPG", "a.jpg", "b.jpg", "link.jpg"}));
  }
}

TEST(DirectoryListing, RecordsSizesAndTimes) {
  const QString folder = Sandbox::Current()->Work();
  WriteFile(folder + "/photo.jpg", 1234);
  // The trailing 123 milliseconds show that the modification time is kept to the millisecond, not
  // rounded to whole seconds.
  const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1'600'000'000'123);
  {
    QFile file(folder + "/photo.jpg");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  }
  // Called without the third argument, yet the test expects times to be filled in, so the default
  // records them.
  const DirectoryListing listing = ListDirectory(folder, IsPicture);
  ASSERT_EQ(listing.entries.size(), 1);
  const DirectoryEntry &entry = listing.entries.first();
  EXPECT_EQ(entry.size, 1234);
  EXPECT_EQ(entry.modifiedMs, modified.toMSecsSinceEpoch());
  // Creation time is only checked to be positive, because the system chooses it when the file is
  // written.
  EXPECT_GT(entry.createdMs, 0);
}

TEST(DirectoryListing, AFolderThatCannotBeReadGivesTheSystemsReason) {
  const DirectoryListing missing = ListDirectory(Sandbox::Current()->Work() + "/nowhere", IsPicture);
  EXPECT_TRUE(missing.entries.isEmpty());
  EXPECT_FALSE(missing.error.isEmpty());
  WriteFile(Sandbox::Current()->Work() + "/file.jpg", 1);
  // A regular file given as the folder must also fail, rather than list itself as a single entry.
  EXPECT_FALSE(ListDirectory(Sandbox::Current()->Work() + "/file.jpg", IsPicture).error.isEmpty());
}
