/*
 * Tests MainSettings against the values held by RegistryKey. It covers reading when nothing is
 * stored, a Write then Read round trip, how stored text is parsed and range-checked, and the
 * encoding of LastOpenFolders. Values are planted with WriteRegString and inspected with
 * ReadRegString as raw text, so the tests see exactly what is stored rather than only what Read
 * makes of it.
 */
#include "app/MainSettings.h"

#include "Sandbox.h"
#include "platform/RegistryStore.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(MainSettings, AFreshUserGetsEveryDefault) {
  const MainSettings read = MainSettings::Read();
  // The whole struct must equal a default-constructed one. A few fields are then pinned to literal
  // values, so a change to the defaults themselves is caught as well.
  EXPECT_TRUE(read == MainSettings());
  EXPECT_EQ(read.BackGroundColor, -2147483633);
  EXPECT_EQ(read.ZoomFilter, 9);
  EXPECT_EQ(read.ImageTransitionEffect, 1);
  EXPECT_EQ(read.FilmstripHeight, 158);
  EXPECT_EQ(read.Proxy.Port, 80);
  // Reading with nothing stored must leave no file behind.
  EXPECT_FALSE(QFile::exists(RegistryKey::FilePath())) << "reading must not create the file";
}

TEST(MainSettings, WritesEveryValueAsTextAndReadsItBack) {
  MainSettings s;
  s.SlideShowInterval = 7000;
  s.PlayInReverse = true;
  s.BackGroundColor = 0x00336699;
  s.BackGroundStyle = 7;
  s.TransitionTime = 400;
  s.ImageTransitionEffect = 38;
  s.ImageTransitionSound = 0;
  s.MagnifyViewLevel = 100;
  s.RememberFolders = true;
  s.LastOpenFolders = {"/photos/a", "/photos/b"};
  // The password holds ';', ',' and a quote, so the round trip shows these survive being stored as
  // text; the raw check below sees them unchanged.
  s.Proxy = {true, "proxy.example.org", 3128, true, "me", "p;a,s\"s"};
  s.FullScreenListVisible = true;
  // Zero is kept for FileMruMaxItems, as the range table below also expects.
  s.FileMruMaxItems = 0;
  s.WandMode = 2;
  ASSERT_TRUE(s.Write());
  EXPECT_TRUE(MainSettings::Read() == s);

  EXPECT_EQ(ReadRegString("PlayInReverse"), "True");
  // StopAtStart and AnimateGif were never set here, so these rows show that Write stores fields
  // still at their defaults, as "True"/"False" text.
  EXPECT_EQ(ReadRegString("StopAtStart"), "True");
  EXPECT_EQ(ReadRegString("AnimateGif"), "True");
  EXPECT_EQ(ReadRegString("ShowThumbNames"), "False");
  // 0x00336699 is stored as its decimal value, 3368601.
  EXPECT_EQ(ReadRegString("BackGroundColor"), "3368601");
  // Plain folder names are joined with ';' and otherwise unchanged.
  EXPECT_EQ(ReadRegString("LastOpenFolders"), "/photos/a;/photos/b");
  EXPECT_EQ(ReadRegString("WebProxyPassword"), "p;a,s\"s");
  // Written by the prompts and the dialogs, never by the main window.
  EXPECT_EQ(RegistryKey().Value("ShowAutoFitPrompt"), std::nullopt);
  EXPECT_EQ(RegistryKey().Value("ResizeMethod"), std::nullopt);
}

TEST(MainSettings, ValuesAProgramCannotHandleGiveTheDefault) {
  struct Case {
    const char *name;
    const char *stored;
    // A pointer to member lets one table cover many int fields; each row stores one text value and
    // reads back only that field.
    int MainSettings::*field;
    int expected;
  };
  // Out-of-range or unparsable text gives a fallback and in-range text is kept. For example,
  // ImageTransitionEffect "39" gives 1 but "38" stays 38. The fallback for a field need not be a
  // single value: TransitionTime "1000" gives 1200 while "junk" gives 800.
  const Case cases[] = {
      {"ImageTransitionEffect", "39", &MainSettings::ImageTransitionEffect, 1},
      {"ImageTransitionEffect", "38", &MainSettings::ImageTransitionEffect, 38},
      {"ImageTransitionSound", "11", &MainSettings::ImageTransitionSound, 0},
      {"ImageTransitionSound", "-1", &MainSettings::ImageTransitionSound, 0},
      {"ImageTransitionSound", "junk", &MainSettings::ImageTransitionSound, 1},
      {"BackGroundStyle", "11", &MainSettings::BackGroundStyle, 10},
      {"ZoomFilter", "99", &MainSettings::ZoomFilter, 9},
      {"ResizeFilter2", "-3", &MainSettings::ResizeFilter2, 9},
      {"MagnifyViewLevel", "0", &MainSettings::MagnifyViewLevel, 2},
      {"MagnifyViewLevel", "101", &MainSettings::MagnifyViewLevel, 2},
      {"MagnifyViewWidth", "-5", &MainSettings::MagnifyViewWidth, 250},
      {"MagnifyViewHeight", "2000000", &MainSettings::MagnifyViewHeight, 250},
      {"UndoBufferSize", "0", &MainSettings::UndoBufferSize, 15},
      {"UndoBufferSize", "31", &MainSettings::UndoBufferSize, 15},
      {"DefaultJpegQuality", "0", &MainSettings::DefaultJpegQuality, 80},
      {"DefaultJpegQuality", "101", &MainSettings::DefaultJpegQuality, 80},
      {"FileMruMaxItems", "31", &MainSettings::FileMruMaxItems, 20},
      {"FileMruMaxItems", "0", &MainSettings::FileMruMaxItems, 0},
      {"SlideShowInterval", "0", &MainSettings::SlideShowInterval, 5000},
      {"SlideShowInterval", "-1000", &MainSettings::SlideShowInterval, 5000},
      {"FilmstripHeight", "10", &MainSettings::FilmstripHeight, 158},
      {"FilmstripHeight", "99999", &MainSettings::FilmstripHeight, 158},
      {"WandTolerance", "101", &MainSettings::WandTolerance, 15},
      {"WandMode", "3", &MainSettings::WandMode, 0},
      {"TransitionTime", "1000", &MainSettings::TransitionTime, 1200},
      {"TransitionTime", "400", &MainSettings::TransitionTime, 400},
      {"TransitionTime", "junk", &MainSettings::TransitionTime, 800},
      {"BackGroundColor", "blue", &MainSettings::BackGroundColor, -2147483633},
      {"BackGroundColor", "16777216", &MainSettings::BackGroundColor, -2147483633},
      {"BackGroundColor", "-1", &MainSettings::BackGroundColor, -2147483633},
      {"BackGroundColor", "255", &MainSettings::BackGroundColor, 255},
  };
  for (const Case &c : cases) {
    // Nothing is reset between rows, so each Read also sees what earlier rows stored; only the
    // row's own field is checked.
    WriteRegString(c.name, c.stored);
    EXPECT_EQ(MainSettings::Read().*c.field, c.expected) << c.name << "=" << c.stored;
  }
  // WebProxyPort 0 and 65536 both give 80, while 8080 is kept.
  WriteRegString("WebProxyPort", "0");
  EXPECT_EQ(MainSettings::Read().Proxy.Port, 80);
  WriteRegString("WebProxyPort", "65536");
  EXPECT_EQ(MainSettings::Read().Proxy.Port, 80);
  WriteRegString("WebProxyPort", "8080");
  EXPECT_EQ(MainSettings::Read().Proxy.Port, 8080);
}

TEST(MainSettings, BooleansAcceptWordsAndNumbers) {
  const struct {
    const char *stored;
    bool expected;
  } cases[] = {{"1", true}, {"0", false}, {"true", true}, {"FALSE", false}, {"yes", true}};
  for (const auto &c : cases) {
    // StopAtStart defaults to true, so "yes" must give true and the others
    // their own meaning.
    WriteRegString("StopAtStart", c.stored);
    EXPECT_EQ(MainSettings::Read().StopAtStart, c.expected) << c.stored;
  }
}

TEST(MainSettings, LastOpenFoldersKeepsEveryFolderName) {
  // The names hold the separator, percent signs, text that looks already escaped, leading and
  // trailing spaces and non-ASCII letters, so the encoding must escape without altering any of
  // them.
  const QStringList folders = {"/photos/plain", "/photos/a;b",       "/photos/100%",
                               "/photos/%3B",   " /lead and trail ", "/photos/Grüße"};
  const QString stored = EncodeLastOpenFolders(folders);
  // Still one list separated by ";" under the same value name.
  EXPECT_EQ(stored.count(';'), folders.size() - 1);
  EXPECT_EQ(DecodeLastOpenFolders(stored), folders);
  // What an older run wrote (plain names) still reads as it did.
  EXPECT_EQ(DecodeLastOpenFolders(" /a ; ;/b;"), QStringList({"/a", "/b"}));
}
