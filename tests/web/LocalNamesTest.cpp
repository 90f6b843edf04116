/*
 * Tests how downloaded pictures get local names and places. SafeLocalName derives a file name from
 * an address, ShortenFileName trims a name to a byte limit, and AddExtensionForMime appends an
 * extension for a content type. MoveIntoPlace moves a finished temporary download to a free name.
 * The cases check that names cannot leave their folder or start with a dot, that limits hold in
 * UTF-8 bytes, and that an existing file or a symbolic link at the wanted name is neither replaced
 * nor followed.
 */
#include "web/LocalNames.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

TEST(LocalNamesTest, NamesFromAddressesStayInTheirFolderAndInSight) {
  struct Case {
    const char *url;
    const char *name;
  };
  // Query and fragment are dropped and escapes decoded, then slashes, backslashes, line breaks and
  // nulls are removed. For example, '..%2F..%2Fetc%2Fpasswd' becomes '....etcpasswd' and loses its
  // leading dots, giving 'etcpasswd'. A name of only dots falls back to 'picture'.
  const Case cases[] = {
      {"http://127.0.0.1/a/photo.jpg?size=2#x", "photo.jpg"},
      {"http://127.0.0.1/a/my%20photo.jpg", "my photo.jpg"},
      {"http://127.0.0.1/a/..%2F..%2Fetc%2Fpasswd", "etcpasswd"},
      {"http://127.0.0.1/a/..%5C..%5Cboot.ini", "boot.ini"},
      {"http://127.0.0.1/a/%2e%2e", "picture"},
      {"http://127.0.0.1/a/%2E", "picture"},
      {"http://127.0.0.1/a/.hidden.jpg", "hidden.jpg"},
      {"http://127.0.0.1/a/line%0Abreak%00.jpg", "linebreak.jpg"},
      {"http://127.0.0.1/a/%E2%80%8Ffoto.png", "\u200Ffoto.png"},
      {"http://127.0.0.1/a/caf%C3%A9.gif", "caf\u00e9.gif"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SafeLocalName(c.url), QString::fromUtf8(c.name)) << c.url;

  // 300 two-byte characters make 600 UTF-8 bytes, so the name must be cut to at most 239 bytes,
  // 255 minus 16, keeping its start and its extension.
  const QString longName = SafeLocalName("http://127.0.0.1/" + QString(300, QChar(0x00e9)) + ".jpeg");
  EXPECT_LE(longName.toUtf8().size(), 255 - 16);
  EXPECT_TRUE(longName.endsWith(".jpeg"));
  EXPECT_TRUE(longName.startsWith(QChar(0x00e9)));
  // A surrogate pair is never cut in half.
  const QString emoji =
      ShortenFileName(QString(200, QChar(0xd83d)).replace(QChar(0xd83d), "\U0001F600") + ".png", 101);
  EXPECT_LE(emoji.toUtf8().size(), 101);
  EXPECT_FALSE(emoji.toUtf8().contains("\xef\xbf\xbd"));
}

TEST(LocalNamesTest, OnlyFourTypesBringTheirExtension) {
  struct Case {
    const char *name;
    const char *type;
    const char *result;
  };
  // Only image/jpeg, image/gif, image/x-png and image/x-ms-bmp add an extension, matched in lower
  // case without parameters; image/png adds none. A fitting extension in any case stays, including
  // .jpe. A mismatched one gets the new one appended, and a dot in the folder name is not taken
  // for an extension.
  const Case cases[] = {
      {"/w/show.php", "image/jpeg", "/w/show.php.jpg"},
      {"/w/a.JPG", "image/jpeg", "/w/a.JPG"},
      {"/w/a.jpe", "image/jpeg", "/w/a.jpe"},
      {"/w/a.gif", "image/jpeg", "/w/a.gif.jpg"},
      {"/w/a", "image/gif", "/w/a.gif"},
      {"/w/a.png", "image/x-png", "/w/a.png"},
      {"/w/a", "image/x-png", "/w/a.png"},
      {"/w/a", "image/x-ms-bmp", "/w/a.bmp"},
      {"/w/a.png", "image/png", "/w/a.png"},
      {"/w/a", "image/png", "/w/a"},
      {"/w/a", "image/jpeg; charset=x", "/w/a"},
      {"/w/a", "IMAGE/JPEG", "/w/a"},
      {"/w.d/a", "image/gif", "/w.d/a.gif"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(AddExtensionForMime(c.name, c.type), c.result) << c.name << " " << c.type;
}

TEST(LocalNamesTest, FinishedDownloadsNeverReplaceAFileOrFollowALink) {
  const QString folder = Sandbox::Current()->Work();
  ASSERT_TRUE(ImageFixtures::WriteBytes(folder + "/photo.jpg", "first"));
  const QString outside = Sandbox::Current()->Root() + "/outside.jpg";
  // The link points outside the folder to a file that does not exist, yet its name still counts as
  // taken.
  ASSERT_TRUE(QFile::link(outside, folder + "/photo(2).jpg")); // dangling

  QTemporaryFile download(folder + "/.download-XXXXXX");
  ASSERT_TRUE(download.open());
  download.write("second");
  download.close();
  // photo.jpg holds a file and photo(2).jpg the link, so the download lands on the next free name,
  // photo(3).jpg.
  const QString stored = MoveIntoPlace(download, folder + "/photo.jpg");
  EXPECT_EQ(stored, folder + "/photo(3).jpg");
  EXPECT_EQ(ImageFixtures::ReadBytes(folder + "/photo.jpg"), "first");
  EXPECT_EQ(ImageFixtures::ReadBytes(folder + "/photo(3).jpg"), "second");
  // The link's target was never created, so nothing was written through it.
  EXPECT_FALSE(QFile::exists(outside));
  // Hidden and System widen the listing so leftovers cannot hide from the count of three: the
  // original, the link and the new file.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}

} // namespace
