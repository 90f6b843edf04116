/*
 * Tests the free helpers in common/Utilities.h, grouped by the kind of input they handle: string
 * lists, file sizes, frame delays, local paths and folders, day counts, temporary run folders, and
 * web addresses. Most tests are tables of cases run in a loop, with SCOPED_TRACE naming the
 * failing input. Tests that touch the disk build their files under the sandbox's work folder. The
 * GetTempFolder test deletes the process-wide temporary folder first and again at the end, so it
 * needs no particular test order.
 */
#include "common/Utilities.h"

#include "common/FileTypes.h"

#include "Sandbox.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTime>

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace {

// Writes a one-byte file and returns true only if both the open and the write succeed, so callers
// can ASSERT on it.
bool WriteFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
}

// True only for a directory that grants no read, write or execute bit to group or others.
bool IsPrivateFolder(const QString &path) {
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther;
  return QFileInfo(path).isDir() && (QFile::permissions(path) & others) == 0;
}

} // namespace

// The target list is not cleared: new pieces are appended after "kept". Pieces that are empty are
// dropped in both modes. With trimming on, "b " becomes "b" and " " trims to empty and is dropped.
// Without trimming, "b " and " " are kept as they are.
TEST(SplitString, AppendsNonEmptyPieces) {
  QStringList trimmed{QStringLiteral("kept")};
  SplitString(QStringLiteral("a,,b , "), QLatin1Char(','), trimmed, true);
  EXPECT_EQ(trimmed, (QStringList{"kept", "a", "b"}));

  QStringList untrimmed;
  SplitString(QStringLiteral("a,,b , "), QLatin1Char(','), untrimmed, false);
  EXPECT_EQ(untrimmed, (QStringList{"a", "b ", " "}));

  QStringList none;
  // An empty source adds nothing, rather than adding one empty piece.
  SplitString(QString(), QLatin1Char(','), none, false);
  EXPECT_TRUE(none.isEmpty());
}

// The joined list is put in front of the existing text with no separator between them, so "a;b"
// plus "|tail" gives "a;b|tail".
TEST(JoinStrings, PutsTheJoinedListInFrontOfTheText) {
  QString text = QStringLiteral("|tail");
  JoinStrings(text, QLatin1Char(';'), {QStringLiteral("a"), QStringLiteral("b")});
  EXPECT_EQ(text, QStringLiteral("a;b|tail"));
}

// Output depends on the default QLocale, so each test pins it to US English and restores it
// afterwards.
class FormatFileSizeTest : public testing::Test {
protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void TearDown() override { QLocale::setDefault(saved_); }
  // A default-constructed QLocale copies the default locale that was set when the fixture was
  // built, which TearDown puts back.
  const QLocale saved_;
};

TEST_F(FormatFileSizeTest, PicksTheUnitAndFormatsTwoDecimals) {
  constexpr quint64 KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
  struct Case {
    quint64 size;
    const char *shown;
  };
  // The unit is picked from the raw size before rounding. For example, MiB - 1 is 1048575 bytes;
  // divided by 1024 that is 1023.999 KB, which prints as "1,024.00 KB" rather than moving up to
  // MB. GB is the largest unit, so 4096 GiB stays in GB. Sizes below 1024 print as whole bytes.
  const Case cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {MiB - 1, "1,024.00 KB"},
      {MiB, "1.00 MB"},
      {GiB - 1, "1,024.00 MB"},
      {GiB, "1.00 GB"},
      {5 * GiB, "5.00 GB"}, // beyond 32 bits
      {4096 * GiB, "4,096.00 GB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(FormatFileSize(c.size), QLatin1String(c.shown));
  }
}

// The German locale swaps the separators: "." groups thousands and "," marks the decimals.
TEST_F(FormatFileSizeTest, FollowsTheDefaultLocale) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatFileSize(1024 * 1024 - 1), QStringLiteral("1.024,00 KB"));
}

// The delay is in hundredths of a second and is scaled by ten to milliseconds, then clamped to
// 50..10000. For example, 6 gives 60, 3 is raised to 50, and 1001 gives 10010, which is cut to
// 10000.
TEST(FrameDelayToInterval, ScalesToMillisecondsWithinLimits) {
  struct Case {
    int hundredths;
    int interval;
  };
  // INT_MAX / 10 + 1 is the smallest value whose tenfold exceeds INT_MAX, so the clamp must not be
  // applied after a multiplication that wraps around.
  const Case cases[] = {
      {0, 50},
      {3, 50},
      {5, 50},
      {6, 60},
      {10, 100},
      {1000, 10000},
      {1001, 10000},
      {2000, 10000},
      {-1, 50},
      // Times ten, these would wrap around in 32 bits.
      {INT_MAX, 10000},
      {INT_MIN, 50},
      {INT_MAX / 10 + 1, 10000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hundredths);
    EXPECT_EQ(FrameDelayToInterval(c.hundredths), c.interval);
  }
}

TEST(SamePath, IgnoresOnlyATrailingSeparator) {
  struct Case {
    const char *a;
    const char *b;
    bool same;
  };
  // The comparison is case-sensitive and is not a prefix test. Exactly one trailing separator is
  // ignored, so "/pics/a//" does not match "/pics/a".
  const Case cases[] = {
      {"/pics/a", "/pics/a/", true},  {"/pics/a/", "/pics/a/", true},      {"/pics/a", "/pics/A", false},
      {"/pics/a", "/pics/ab", false}, {"http://h/x", "http://h/x/", true}, {"/pics/a//", "/pics/a", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(SamePath(c.a, c.b), c.same);
  }
}

TEST(FolderDisplayName, ShowsTheLastComponentTheHostOrTheRoot) {
  struct Case {
    const char *location;
    const char *shown;
  };
  // A local path shows its last component, and a trailing separator stays attached to it
  // ("pics/"). The root shows as itself. A web address shows only its host, in lower case.
  const Case cases[] = {
      {"/home/pics/Holiday", "Holiday"},
      {"/home/pics/", "pics/"},
      {"/", "/"},
      {"Holiday", "Holiday"},
      {"http://Images.Example.org/gallery/", "images.example.org"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(FolderDisplayName(c.location), QLatin1String(c.shown));
  }
}

// Missing parents are created in one call, and a second call on an existing folder still succeeds.
TEST(ForceDirectories, CreatesMissingParents) {
  const QString work = Sandbox::Current()->Work();
  const QString nested = work + QStringLiteral("/a/b/c");
  EXPECT_TRUE(ForceDirectories(nested));
  EXPECT_TRUE(QFileInfo(nested).isDir());
  EXPECT_TRUE(ForceDirectories(nested));

  // Fails when a plain file occupies the target or one of its parents, and also on an empty path.
  ASSERT_TRUE(WriteFile(work + QStringLiteral("/file")));
  EXPECT_FALSE(ForceDirectories(work + QStringLiteral("/file")));
  EXPECT_FALSE(ForceDirectories(work + QStringLiteral("/file/sub")));
  EXPECT_FALSE(ForceDirectories(QString()));
}

class UniqueFileNameTest : public testing::Test {
protected:
  // Absolute path of a name inside the sandbox's work folder.
  QString Path(const char *name) const { return Sandbox::Current()->Work() + QLatin1Char('/') + name; }
};

// A free name comes back unchanged. Once it is taken, "(n)" goes before the extension, counting
// from 2 and skipping numbers already in use.
TEST_F(UniqueFileNameTest, NumbersTakenNamesBeforeTheExtension) {
  EXPECT_EQ(UniqueFileName(Path("photo.jpg")), Path("photo.jpg"));
  ASSERT_TRUE(WriteFile(Path("photo.jpg")));
  EXPECT_EQ(UniqueFileName(Path("photo.jpg")), Path("photo(2).jpg"));
  ASSERT_TRUE(WriteFile(Path("photo(2).jpg")));
  EXPECT_EQ(UniqueFileName(Path("photo.jpg")), Path("photo(3).jpg"));
}

// The only dot is in the folder name, so the number goes at the end of the file name. A taken
// directory counts the same as a taken file.
TEST_F(UniqueFileNameTest, NumbersNamesWithoutExtensionAtTheEnd) {
  ASSERT_TRUE(QDir().mkpath(Path("album.d/name")));
  EXPECT_EQ(UniqueFileName(Path("album.d/name")), Path("album.d/name(2)"));
}

// A symbolic link whose target does not exist still makes its name taken, so the check must look
// at the link itself, not at what it points to.
TEST_F(UniqueFileNameTest, TreatsADanglingLinkAsTaken) {
  ASSERT_TRUE(WriteFile(Path("photo.jpg")));
  ASSERT_TRUE(QFile::link(Path("nowhere"), Path("photo(2).jpg")));
  EXPECT_EQ(UniqueFileName(Path("photo.jpg")), Path("photo(3).jpg"));
}

// The count starts at 1899-12-30 as day 0, and the time of day is a fraction of a day. For
// example, 1970-01-01 is day 25569, and 18:00 adds 18/24 = 0.75.
TEST(DateTimeToDayCount, CountsDaysFromTheEndOf1899) {
  EXPECT_DOUBLE_EQ(DateTimeToDayCount(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)), 25569.0);
  EXPECT_DOUBLE_EQ(DateTimeToDayCount(QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)), 0.0);
  EXPECT_DOUBLE_EQ(DateTimeToDayCount(QDateTime(QDate(2000, 1, 1), QTime(18, 0), Qt::UTC)), 36526.75);
}

// A missing file gives -1.
TEST(GetFileCreationTime, GivesADayCountOrMinusOne) {
  const QString file = Sandbox::Current()->Work() + QStringLiteral("/new.jpg");
  EXPECT_EQ(GetFileCreationTime(file), -1);

  // The window runs from one day before to one day after the file is written, so time resolution
  // and time-zone offsets cannot fail the check.
  const double before = DateTimeToDayCount(QDateTime::currentDateTimeUtc().addDays(-1));
  ASSERT_TRUE(WriteFile(file));
  const double created = GetFileCreationTime(file);
  const double after = DateTimeToDayCount(QDateTime::currentDateTimeUtc().addDays(1));
  EXPECT_GT(created, before);
  EXPECT_LT(created, after);
}

// The first base cannot be used because a plain file sits in its path. The second base does not
// exist yet and is created. Each call makes a separate folder directly inside it.
TEST(CreatePrivateRunFolder, MakesAFreshOwnerOnlyFolderInTheFirstUsableBase) {
  const QString work = Sandbox::Current()->Work();
  ASSERT_TRUE(WriteFile(work + QStringLiteral("/file")));
  const QStringList bases = {work + QStringLiteral("/file/below"), work + QStringLiteral("/cache/base")};

  const QString first = CreatePrivateRunFolder(bases);
  const QString second = CreatePrivateRunFolder(bases);
  EXPECT_NE(first, second);
  for (const QString &folder : {first, second}) {
    SCOPED_TRACE(folder.toStdString());
    EXPECT_TRUE(IsPrivateFolder(folder));
    EXPECT_EQ(QFileInfo(folder).path(), bases[1]);
  }
}

// The same error is expected when the only base is blocked and when the list is empty.
TEST(CreatePrivateRunFolder, ThrowsWhenNoBaseCanBeUsed) {
  const QString work = Sandbox::Current()->Work();
  ASSERT_TRUE(WriteFile(work + QStringLiteral("/file")));
  for (const QStringList &bases : {QStringList{work + QStringLiteral("/file/below")}, QStringList{}}) {
    SCOPED_TRACE(bases.join(QLatin1Char(',')).toStdString());
    try {
      CreatePrivateRunFolder(bases);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("Cannot create ")) << error.what();
    }
  }
}

// The first GetTempFolder call creates the folder. Later calls return the same path until
// DeleteTempFolder is called.
TEST(GetTempFolder, KeepsOnePrivateFolderUntilDeleted) {
  DeleteTempFolder(); // whatever an earlier test left
  const QString folder = GetTempFolder();
  EXPECT_TRUE(TempFolderWasCreated());
  EXPECT_TRUE(IsPrivateFolder(folder));
  EXPECT_EQ(GetTempFolder(), folder);

  // Another run's folder in the same base must survive this run's clean-up.
  const QString base = QFileInfo(folder).path();
  // This second run folder shares the base with the current one. Clean-up must remove only the
  // current folder and its contents.
  const QString otherRun = CreatePrivateRunFolder({base});
  ASSERT_TRUE(WriteFile(folder + QStringLiteral("/download.jpg")));

  DeleteTempFolder();
  EXPECT_FALSE(TempFolderWasCreated());
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(QFileInfo(otherRun).isDir());
  EXPECT_TRUE(QFileInfo(base).isDir());
  QDir(otherRun).removeRecursively();

  // After clean-up, a new call creates a new private folder rather than reusing the old path.
  const QString next = GetTempFolder();
  EXPECT_NE(next, folder);
  EXPECT_TRUE(IsPrivateFolder(next));
  DeleteTempFolder();
}

// Each test gets a fresh "t" folder inside the sandbox. The folder must exist before
// MakeWebFolderNameIn is called.
class MakeWebFolderNameTest : public testing::Test {
protected:
  void SetUp() override {
    temp_ = Sandbox::Current()->Work() + QStringLiteral("/t");
    ASSERT_TRUE(QDir().mkpath(temp_));
  }
  // A folder directly inside temp_, created, with a name that is no alias.
  void ExpectSubfolder(const QString &folder) const {
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.path(), temp_);
    EXPECT_NE(info.fileName(), QStringLiteral("."));
    EXPECT_NE(info.fileName(), QStringLiteral(".."));
    EXPECT_FALSE(info.fileName().isEmpty());
  }
  QString temp_;
};

// The lower-case scheme and its "://" are removed, then one trailing "/" is removed. Every other
// character that is not a letter, digit, "." or "-" becomes "_". For example, "?y=1&z=%20" becomes
// "_y_1_z__20".
TEST_F(MakeWebFolderNameTest, NamesTheFolderAfterTheAddress) {
  struct Case {
    const char *url;
    const char *name;
  };
  const Case cases[] = {
      {"http://images.example.org/photos/", "images.example.org_photos"},
      {"https://a-b.org/x?y=1&z=%20", "a-b.org_x_y_1_z__20"},
      {"ftp://files.org", "files.org"},
      {"http://a.org//", "a.org_"},       // only one trailing "/" goes
      {"HTTP://Up.org", "HTTP___Up.org"}, // only the lower-case scheme goes
      {"http://caf\xc3\xa9.org", "caf_.org"},
      {"images.example.org/x", "images.example.org_x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    const QString folder = MakeWebFolderNameIn(temp_, QString::fromUtf8(c.url), false);
    EXPECT_EQ(folder, temp_ + QLatin1Char('/') + QLatin1String(c.name));
    ExpectSubfolder(folder);
  }
}

// Addresses that reduce to nothing, or only to "." or "..", must still produce a real folder
// directly inside temp_, in both modes.
TEST_F(MakeWebFolderNameTest, StaysInsideTheTemporaryFolder) {
  for (const char *url : {"http://..", "http://.", "http://../", "", "/", "..", "http://", "https://./"}) {
    SCOPED_TRACE(url);
    ExpectSubfolder(MakeWebFolderNameIn(temp_, url, false));
    ExpectSubfolder(MakeWebFolderNameIn(temp_, url, true));
  }
}

// Without the unique flag, the same address maps to the same folder again. With it, each call
// creates a new folder.
TEST_F(MakeWebFolderNameTest, UniqueFoldersAreNewOthersAreReused) {
  const QString url = QStringLiteral("http://example.org/gallery/");
  const QString shared = MakeWebFolderNameIn(temp_, url, false);
  EXPECT_EQ(MakeWebFolderNameIn(temp_, url, false), shared);

  QSet<QString> seen{shared};
  for (int i = 0; i < 5; ++i) {
    const QString fresh = MakeWebFolderNameIn(temp_, url, true);
    EXPECT_FALSE(seen.contains(fresh)) << fresh.toStdString();
    ExpectSubfolder(fresh);
    seen.insert(fresh);
  }
}

// The 1000-character path is shortened so that the whole folder path stays within 100 characters.
// The kept name still starts with the host and the first part of the path.
TEST_F(MakeWebFolderNameTest, KeepsNamesShort) {
  const QString url = QStringLiteral("http://example.org/") + QString(1000, QLatin1Char('p'));
  // The 100-character limit only leaves room for a name when temp_ is short.
  ASSERT_LT(temp_.size(), 60) << "the sandbox is too deep for this test";
  for (bool unique : {false, true, true}) {
    const QString folder = MakeWebFolderNameIn(temp_, url, unique);
    ExpectSubfolder(folder);
    EXPECT_LE(folder.size(), 100);
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("example.org_ppp")));
  }

  // A deep temporary folder still leaves room for a name, up to the file
  // system's limit.
  QString deep = temp_;
  // Four 100-character levels make the base path over 400 characters long, so the 100-character
  // total cannot hold. The name is then limited only to 255 characters.
  for (int i = 0; i < 4; ++i)
    deep += QLatin1Char('/') + QString(100, QLatin1Char('d'));
  ASSERT_TRUE(QDir().mkpath(deep));
  for (bool unique : {false, true}) {
    const QString folder = MakeWebFolderNameIn(deep, url, unique);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QFileInfo(folder).path(), deep);
    EXPECT_LE(QFileInfo(folder).fileName().size(), 255);
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("example.org_ppp")));
  }
}

// Only addresses with a web scheme have a host. Text without a scheme, file addresses and empty
// text all give an empty host. Port and user information are removed.
TEST(HostOf, GivesTheLowerCaseHostOfWebAddressesOnly) {
  struct Case {
    const char *text;
    const char *host;
  };
  const Case cases[] = {
      {"http://Images.Example.ORG/a/b.jpg", "images.example.org"},
      {"https://host:8080/x", "host"},
      {"ftp://user@files.org/pub", "files.org"},
      {"example.org/a", ""},
      {"file:///etc/passwd", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HostOf(c.text), QLatin1String(c.host));
  }
}

// Keeps the last two dot-separated labels. Names with fewer labels, and numeric addresses, are
// returned whole.
TEST(DomainOf, KeepsTheLastTwoLabels) {
  struct Case {
    const char *host;
    const char *domain;
  };
  const Case cases[] = {
      {"images.example.org", "example.org"},
      {"a.b.c.example.org", "example.org"},
      {"example.org", "example.org"},
      {"localhost", "localhost"},
      {"", ""},
      {"192.168.1.20", "192.168.1.20"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(DomainOf(c.host), QLatin1String(c.domain));
  }
}

TEST(IsSameWebSite, ComparesDomains) {
  struct Case {
    const char *a;
    const char *b;
    bool same;
  };
  const Case cases[] = {
      {"http://a.example.org/x", "http://b.example.org/", true},
      {"http://example.org/", "https://WWW.Example.org/y", true},
      {"http://example.org/", "http://example.com/", false},
      {"http://10.1.0.1/", "http://20.1.0.1/", false}, // addresses share no "domain"
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(IsSameWebSite(c.a, c.b), c.same);
  }
}

// The query and fragment are cut off before the last component is found, so a "/" inside "?next="
// does not count. With no path, what follows the last "/" is used, which gives "host", or "8080"
// when a port is present.
TEST(URLFileName, GivesTheLastComponentWithoutQuery) {
  struct Case {
    const char *url;
    const char *name;
  };
  const Case cases[] = {
      {"a/b/pic.jpg?x=1", "pic.jpg"},
      {"http://host/a/pic.jpg#top", "pic.jpg"},
      {"http://host/a/pic.jpg?next=/b/c.html", "pic.jpg"},
      {"http://host/gallery/", "gallery"},
      {"http://host/", "host"},
      {"http://host", "host"},
      {"http://host:8080", "8080"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(URLFileName(c.url), QLatin1String(c.name));
  }
}

TEST(URLDirectory, CutsTheLastComponentButNeverTheHost) {
  struct Case {
    const char *url;
    const char *directory;
  };
  const Case cases[] = {
      {"http://host/gallery/index.html", "http://host/gallery"},
      {"http://host/gallery/", "http://host/gallery"},
      {"http://host/a/b.html?next=/c/d", "http://host/a"},
      {"http://host/index.html", "http://host"},
      {"http://host/", "http://host"},
      {"http://host", "http://host"},
      {"http://host?q=/a/b", "http://host"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(URLDirectory(c.url), QLatin1String(c.directory));
  }
}

// Follows the usual relative-reference rules. A reference starting with "//" keeps the base
// scheme, and a space in the reference is percent-encoded.
TEST(ResolveURL, ResolvesRelativeReferences) {
  struct Case {
    const char *base;
    const char *reference;
    const char *resolved;
  };
  const Case cases[] = {
      {"http://h/a/b.html", "c.jpg", "http://h/a/c.jpg"},
      {"http://h/a/b.html", "../c.jpg", "http://h/c.jpg"},
      {"http://h/a/b.html", "/x/c.jpg", "http://h/x/c.jpg"},
      {"http://h/a/b.html", "//cdn.org/c.jpg", "http://cdn.org/c.jpg"},
      {"http://h/a/b.html", "?page=2", "http://h/a/b.html?page=2"},
      {"http://h/a/b.html", "https://o.org/z", "https://o.org/z"},
      {"http://h/a/", "my pic.jpg", "http://h/a/my%20pic.jpg"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    EXPECT_EQ(ResolveURL(c.base, c.reference), QLatin1String(c.resolved));
  }
}

TEST(NormalizeWebAddress, CompletesWhatTheUserTyped) {
  struct Case {
    const char *typed;
    const char *address;
  };
  const Case cases[] = {
      {"example.org", "http://example.org/"},
      {"  my site.example.org/a b  ", "http://my%20site.example.org/a%20b"},
      {"https://example.org/a", "https://example.org/a"},
      {"ftp://files.org", "ftp://files.org/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    QString text = QString::fromUtf8(c.typed);
    EXPECT_TRUE(IsValidWebAddress(text));
    EXPECT_TRUE(NormalizeWebAddress(text));
    EXPECT_EQ(text, QLatin1String(c.address));
  }
}

// On failure the text must stay exactly as typed, including an empty string.
TEST(NormalizeWebAddress, LeavesUnparsableTextAlone) {
  for (const char *typed : {"http://[::1", "", "http://", "http://host:port/", "my host.org:8 0/"}) {
    SCOPED_TRACE(typed);
    QString text = QString::fromUtf8(typed);
    EXPECT_FALSE(IsValidWebAddress(text));
    EXPECT_FALSE(NormalizeWebAddress(text));
    EXPECT_EQ(text, QLatin1String(typed));
  }
}

// Runs of slashes shrink only in the path. The query and fragment are kept as they are, and an
// empty path becomes "/".
TEST(CollapseURL, ShrinksSlashRunsInThePathOnly) {
  struct Case {
    const char *url;
    const char *collapsed;
  };
  const Case cases[] = {
      {"http://host//a///b.html", "http://host/a/b.html"},
      {"http://h//p?u=http://x//y", "http://h/p?u=http://x//y"},
      {"http://h/p#a//b", "http://h/p#a//b"},
      {"http://host", "http://host/"},
      {"http://host?q=//a", "http://host/?q=//a"},
      {"http://host/a/", "http://host/a/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CollapseURL(c.url), QLatin1String(c.collapsed));
  }
}

TEST(StartPageMask, CoversThePagesBesideTheStartPage) {
  struct Case {
    const char *url;
    const char *mask;
  };
  const Case cases[] = {
      {"http://host/gallery/index.html", "http://host/gallery/*"},
      {"http://host//gallery//index.html", "http://host/gallery/*"},
      {"http://host/gallery/", "http://host/gallery/*"},
      {"http://host", "http://host/*"},
      {"example.org/gallery/index.html", "http://example.org/gallery/*"},
      {"http://[::1", "*"},
      {"", "*"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(StartPageMask(c.url), QLatin1String(c.mask));
  }
}
