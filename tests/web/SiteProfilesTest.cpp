#include "web/SiteProfiles.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class SiteProfilesTest : public testing::Test {
protected:
  QString path_ = QDir(Sandbox::Current()->Work()).filePath("www.ini");
  // Members initialize in declaration order, so store_ is built after path_ holds the finished
  // path.
  SiteProfileStore store_{path_};

  QByteArray FileText() const {
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void WriteFile(const QByteArray &text) {
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  TWWWSettings Profile(const QString &name, const QString &start) {
    TWWWSettings profile;
    profile.Name = name;
    profile.StartURL = start;
    return profile;
  }
  void Save(const TWWWSettings &profile) {
    // SaveSite writes the profile's section and AddSiteName its SITE_LIST entry; a listed profile
    // needs both.
    ASSERT_TRUE(store_.SaveSite(profile)) << store_.LastError().toStdString();
    ASSERT_TRUE(store_.AddSiteName(profile.Name)) << store_.LastError().toStdString();
  }
};

TEST_F(SiteProfilesTest, TheFileLivesInTheUsersDataFolder) {
  const QString path = GetWWWIniPath();
  // The file name is fixed, and the file sits in Qt's per-application data folder, which lies
  // under the sandbox root during tests.
  EXPECT_TRUE(path.endsWith("/orvix_image_browser-www.ini"));
  EXPECT_TRUE(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
  EXPECT_TRUE(path.startsWith(Sandbox::Current()->Root()));
}

TEST_F(SiteProfilesTest, SavesEveryFieldInOrderAndReadsItBack) {
  TWWWSettings profile = Profile("Gallery", "http://www.example.org/gallery/index.html");
  profile.Cookies = QStringList({"sid=1"});
  profile.UseWebLogin = true;
  profile.UseBasicAuth = true;
  profile.UserName = "me";
  profile.Password = QString::fromUtf8("p\xC3\xA4ss=word;1");
  profile.RememberPassword = true;
  profile.CheckEntireWebSite = false;
  profile.MaxHopCount = 3;
  profile.SameWebSite = false;
  profile.MinImgSize = 20;
  profile.FileTypeFilter = 4;
  profile.PageMask = "http://www.example.org/*";
  profile.ImageMask = "*.jp*g";
  profile.DownloadDelay = 5;
  profile.DeleteBadImageTypes = false;
  // SaveSite alone writes one section in a fixed field order: booleans as True/False, the password
  // as Base64 of its UTF-8 bytes, and no cookies.
  ASSERT_TRUE(store_.SaveSite(profile));

  const QByteArray expected = "[SITE_Gallery]\n"
                              "START_URL=http://www.example.org/gallery/index.html\n"
                              "USE_WEB_LOGIN=True\nUSE_BASIC_AUTH=True\nUSER_NAME=me\n"
                              "PASSWORD=" +
                              QString::fromUtf8("p\xC3\xA4ss=word;1").toUtf8().toBase64() +
                              "\n"
                              "REMEMBER_PASSWORD=True\nCHECK_ENTIRE_WEB_SITE=False\nMAX_HOP_COUNT=3\n"
                              "SAME_WEB_SITE=False\nMIN_IMG_SIZE=20\nFILE_TYPE_FILTER=4\n"
                              "PAGE_MASK=http://www.example.org/*\nIMAGE_MASK=*.jp*g\nDOWNLOAD_DELAY=5\n"
                              "DELETE_BAD_IMAGE_TYPES=False\n";
  EXPECT_EQ(FileText(), expected);
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(path_).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  TWWWSettings loaded;
  // The section is found without regard to case, and the loaded profile takes the spelling that
  // was asked for, 'gallery'.
  ASSERT_TRUE(store_.LoadSite("gallery", loaded)) << store_.LastError().toStdString();
  TWWWSettings withoutCookies = profile;
  withoutCookies.Cookies.clear(); // never stored
  withoutCookies.Name = "gallery";
  EXPECT_EQ(loaded, withoutCookies);
}

TEST_F(SiteProfilesTest, MissingKeysAndProfilesTakeTheDefaults) {
  WriteFile("[SITE_Sparse]\nSTART_URL=http://h/\n[SITE_Junk]\nMAX_HOP_COUNT=lots\nMIN_IMG_SIZE=-5\n"
            "FILE_TYPE_FILTER=15\nDOWNLOAD_DELAY=99999\nUSE_WEB_LOGIN=1\nSAME_WEB_SITE=0\n"
            "CHECK_ENTIRE_WEB_SITE=-1\nDELETE_BAD_IMAGE_TYPES=fALSE\n");
  TWWWSettings sparse;
  sparse.Cookies = QStringList({"kept=1"});
  // Sparse has only a start address, so the other fields keep their defaults; Cookies, which the
  // file never holds, keeps the caller's value.
  ASSERT_TRUE(store_.LoadSite("Sparse", sparse));
  TWWWSettings expected;
  expected.Name = "Sparse";
  expected.StartURL = "http://h/";
  expected.Cookies = QStringList({"kept=1"});
  EXPECT_EQ(sparse, expected);

  TWWWSettings junk;
  ASSERT_TRUE(store_.LoadSite("Junk", junk));
  // An unparsable number reads as 0 and -5 becomes 0. A filter of 15 falls back to 0, and a delay
  // of 99999 is capped at 32767.
  EXPECT_EQ(junk.MaxHopCount, 0);
  EXPECT_EQ(junk.MinImgSize, 0);
  EXPECT_EQ(junk.FileTypeFilter, 0);
  EXPECT_EQ(junk.DownloadDelay, 32767);
  // Booleans also accept 1, 0 and -1, with -1 true, and True/False in any letter case, so fALSE is
  // false.
  EXPECT_TRUE(junk.UseWebLogin);
  EXPECT_FALSE(junk.SameWebSite);
  EXPECT_TRUE(junk.CheckEntireWebSite);
  EXPECT_FALSE(junk.DeleteBadImageTypes);

  TWWWSettings absent;
  // A profile missing from the file still loads, with all defaults and the asked-for name.
  ASSERT_TRUE(store_.LoadSite("Absent", absent));
  EXPECT_EQ(absent.Name, "Absent");
  EXPECT_TRUE(absent.CheckEntireWebSite);
  EXPECT_EQ(absent.PageMask, "*");

  // Without a file there are no profiles.
  QFile::remove(path_);
  QStringList names;
  EXPECT_TRUE(store_.LoadSiteList(names));
  EXPECT_TRUE(names.isEmpty());
}

TEST_F(SiteProfilesTest, ABadBooleanFailsTheLoadWithAClearMessage) {
  WriteFile("[SITE_Bad]\nSTART_URL=http://h/\nUSE_BASIC_AUTH=maybe\n");
  TWWWSettings profile = Profile("Before", "http://before/");
  // A boolean in none of the accepted forms fails the whole load, and LastError names both the
  // value and the key. The caller's profile stays exactly as it was, not half filled.
  EXPECT_FALSE(store_.LoadSite("Bad", profile));
  EXPECT_TRUE(store_.LastError().contains("\"maybe\" is not a valid boolean value"))
      << store_.LastError().toStdString();
  EXPECT_TRUE(store_.LastError().contains("USE_BASIC_AUTH"));
  EXPECT_EQ(profile.Name, "Before");
  EXPECT_EQ(profile.StartURL, "http://before/");
}

TEST_F(SiteProfilesTest, PasswordsAreStoredOnlyWhenRemembered) {
  struct Case {
    const char *name;
    bool remember;
    const char *password;
    const char *storedText;
  };
  const Case cases[] = {{"Remembered", true, "secret", "c2VjcmV0"},
                        {"Forgotten", false, "secret", ""},
                        {"EmptyRemembered", true, "", ""}};
  for (const Case &c : cases) {
    TWWWSettings profile = Profile(c.name, "http://h/");
    profile.UseBasicAuth = true;
    profile.UserName = "me";
    profile.Password = c.password;
    profile.RememberPassword = c.remember;
    ASSERT_TRUE(store_.SaveSite(profile));
    // Sections pile up across the loop, one per saved name, as the checks after it rely on.
    EXPECT_TRUE(FileText().contains(QByteArray("[SITE_") + c.name + "]\n")) << c.name;
    TWWWSettings loaded;
    ASSERT_TRUE(store_.LoadSite(c.name, loaded));
    // A forgotten password loads empty although the saved profile had one.
    EXPECT_EQ(loaded.Password, c.remember ? QString(c.password) : QString()) << c.name;
  }
  EXPECT_TRUE(FileText().contains("[SITE_Remembered]\nSTART_URL=http://h/\nUSE_WEB_LOGIN=False\n"
                                  "USE_BASIC_AUTH=True\nUSER_NAME=me\nPASSWORD=c2VjcmV0\n"));
  EXPECT_TRUE(FileText().contains("[SITE_Forgotten]\nSTART_URL=http://h/\nUSE_WEB_LOGIN=False\n"
                                  "USE_BASIC_AUTH=True\nUSER_NAME=me\nPASSWORD=\n"));

  // Text in PASSWORD counts only when the password is remembered; text that
  // is no Base64 is the password itself.
  WriteFile("[SITE_A]\nPASSWORD=c2VjcmV0\nREMEMBER_PASSWORD=False\n"
            "[SITE_B]\nPASSWORD=not base64!\nREMEMBER_PASSWORD=True\n"
            "[SITE_C]\nPASSWORD=" +
            QByteArray("p\xE4ss").toBase64() + "\nREMEMBER_PASSWORD=True\n");
  // Stored text is ignored when REMEMBER_PASSWORD is False.
  TWWWSettings a;
  ASSERT_TRUE(store_.LoadSite("A", a));
  EXPECT_TRUE(a.Password.isEmpty());
  TWWWSettings b;
  ASSERT_TRUE(store_.LoadSite("B", b));
  EXPECT_EQ(b.Password, "not base64!");
  // Bytes that are not valid UTF-8 are read in a single-byte code page, as the expected value
  // shows.
  TWWWSettings c; // written by the Windows program, in its ANSI code page
  ASSERT_TRUE(store_.LoadSite("C", c));
  EXPECT_EQ(c.Password, QString::fromUtf8("p\xC3\xA4ss"));
}

TEST_F(SiteProfilesTest, TheSiteListKeepsItsOrderAndSplitsAtCommas) {
  Save(Profile("First", "http://a/"));
  Save(Profile("Second, with comma", "http://b/"));
  // AddSiteName treats 'first' as already listed, so SITE_LIST keeps two entries.
  Save(Profile("first", "http://c/")); // the same name in other letters
  EXPECT_TRUE(FileText().contains("SITE_LIST=First,Second, with comma\n"));
  EXPECT_TRUE(FileText().contains("[SITE_Second, with comma]\n"));
  QStringList names = {"<new>"};
  ASSERT_TRUE(store_.LoadSiteList(names));
  // LoadSiteList appends to what the caller's list holds. It splits at commas and trims, so the
  // name with a comma comes back as two entries.
  EXPECT_EQ(names, QStringList({"<new>", "First", "Second", "with comma"}));

  // Removal ignores case, and removing an absent name still succeeds.
  ASSERT_TRUE(store_.RemoveSiteName("FIRST"));
  ASSERT_TRUE(store_.RemoveSiteName("not there"));
  // EraseSite removes the section whichever way its name is spelled.
  ASSERT_TRUE(store_.EraseSite("first"));
  names.clear();
  ASSERT_TRUE(store_.LoadSiteList(names));
  EXPECT_EQ(names, QStringList({"Second", "with comma"}));
  EXPECT_FALSE(FileText().contains("[SITE_First]"));
  EXPECT_FALSE(FileText().contains("[SITE_first]"));
  // SaveSiteList trims names and drops empty ones.
  ASSERT_TRUE(store_.SaveSiteList({" spaced ", "", "x"}));
  names.clear();
  ASSERT_TRUE(store_.LoadSiteList(names));
  EXPECT_EQ(names, QStringList({"spaced", "x"}));
}

TEST_F(SiteProfilesTest, FindsTheProfileOfASiteAndMergesAnExactOne) {
  TWWWSettings broad = Profile("Broad", "http://www.example.org/");
  broad.UseBasicAuth = false;
  broad.CheckEntireWebSite = false;
  broad.MinImgSize = 50;
  broad.FileTypeFilter = 3;
  broad.DeleteBadImageTypes = false;
  broad.MaxHopCount = 2;
  Save(broad);
  TWWWSettings exact = Profile("Exact", "https://images.example.org/members/");
  exact.UseWebLogin = true;
  exact.UseBasicAuth = true;
  exact.UserName = "member";
  exact.Password = "pw";
  exact.RememberPassword = true;
  Save(exact);
  Save(Profile("Other", "http://other.net/"));
  Save(Profile("Unrelated exact", "http://images.example.org/elsewhere/"));

  // Any page of the site: the first profile as it is.
  TWWWSettings found;
  ASSERT_TRUE(store_.FindSiteForURL("http://pics.example.org/a.html", found));
  EXPECT_EQ(found.Name, "Broad");
  EXPECT_FALSE(found.CheckEntireWebSite);
  EXPECT_EQ(found.MinImgSize, 50);

  // The exact start page of a later profile: its logins join, the crawl
  // options open up.
  TWWWSettings merged;
  // The address is Exact's start page, so Exact's login fields join Broad while Broad keeps its
  // name, start address and hop limit. The crawl filters fall back to their defaults: entire site
  // on, size and type filters 0, bad types deleted.
  ASSERT_TRUE(store_.FindSiteForURL("https://images.example.org/members/", merged));
  EXPECT_EQ(merged.Name, "Broad");
  EXPECT_EQ(merged.StartURL, "http://www.example.org/");
  EXPECT_TRUE(merged.UseWebLogin);
  EXPECT_TRUE(merged.UseBasicAuth);
  EXPECT_EQ(merged.UserName, "member");
  EXPECT_TRUE(merged.RememberPassword);
  EXPECT_EQ(merged.Password, "pw");
  EXPECT_TRUE(merged.CheckEntireWebSite);
  EXPECT_EQ(merged.MinImgSize, 0);
  EXPECT_EQ(merged.FileTypeFilter, 0);
  EXPECT_TRUE(merged.DeleteBadImageTypes);
  EXPECT_EQ(merged.MaxHopCount, 2);

  // No profile of that site: the profile keeps what it had, without a name.
  TWWWSettings none = Profile("Leftover", "http://keep/");
  // With no match the call returns false and clears only the name.
  EXPECT_FALSE(store_.FindSiteForURL("http://nowhere.com/", none));
  EXPECT_TRUE(none.Name.isEmpty());
  EXPECT_EQ(none.StartURL, "http://keep/");
  EXPECT_FALSE(store_.FindSiteForURL("not an address", none));

  // A broken profile is passed over; the next one of the site answers.
  WriteFile(FileText().replace("[SITE_Broad]\n", "[SITE_Broad]\nUSE_WEB_LOGIN=perhaps\n"));
  TWWWSettings skipped;
  ASSERT_TRUE(store_.FindSiteForURL("http://www.example.org/x", skipped));
  EXPECT_EQ(skipped.Name, "Exact");
}

} // namespace
