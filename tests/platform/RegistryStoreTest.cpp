/*
 * Tests the settings store, which keeps values as plain text in an INI file under the sandbox's
 * config home. Callers use the ReadReg and WriteReg free functions and RegistryKey, whose groups
 * become sections. The tests cover defaults for missing values, exact text round trips, the parse
 * rules for booleans and integers, ranges, and floats in the locale's format. They also cover file
 * permissions, the backups made when a damaged file is first written over, and writes that fail by
 * throwing RegistryError.
 */
#include "platform/RegistryStore.h"

#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ImageFixtures.h"

#include <gtest/gtest.h>

namespace {

// These thin wrappers keep the tests reading raw file bytes, not parsed settings.
QByteArray FileBytes(const QString &path) { return ImageFixtures::ReadBytes(path); }

void WriteFile(const QString &path, const QByteArray &bytes) { ImageFixtures::WriteBytes(path, bytes); }

} // namespace

TEST(RegistryStore, LivesInTheUsersConfigFolder) {
  EXPECT_EQ(RegistryKey::FilePath(),
            Sandbox::Current()->ConfigHome() + "/Vantrel Technologies/Orvix Image Browser 4.ini");
}

TEST(RegistryStore, MissingValuesGiveTheDefaults) {
  EXPECT_EQ(ReadRegString("Nothing"), QString());
  EXPECT_EQ(ReadRegStringDef("RenameSeparator", "-"), "-");
  EXPECT_TRUE(ReadRegBool("StopAtStart", true));
  EXPECT_EQ(ReadRegInt("SlideShowInterval", 5000), 5000);
  EXPECT_DOUBLE_EQ(ReadRegFloat("ResizeNewValue", 50), 50);
  // A stored empty text is a value, not a missing one.
  WriteRegString("RenameSeparator", "");
  EXPECT_EQ(ReadRegStringDef("RenameSeparator", "-"), "");
}

TEST(RegistryStore, TextsRoundTripByteForByteAndAreStoredAsText) {
  // Each text holds something INI or QSettings treats specially: quotes, commas, semicolons,
  // leading '#' or ';', '%', backslashes, surrounding spaces and an @Variant( prefix. The last one
  // is empty.
  const QString texts[] = {
      "a,b,c",
      "\"quoted\", with comma",
      "C:\\Pics;D:\\More Pics",
      "Grüße – 写真 🌄",
      "@Variant(junk)",
      "  padded  ",
      "key = value [x]",
      "back\\slash\\",
      "#not a comment",
      "; nor this",
      "100%",
      "",
  };
  for (int i = 0; i < int(std::size(texts)); ++i)
    WriteRegString(QStringLiteral("Value%1").arg(i), texts[i]);
  for (int i = 0; i < int(std::size(texts)); ++i)
    EXPECT_EQ(ReadRegString(QStringLiteral("Value%1").arg(i)), texts[i]) << i;
  // The file stays readable text for a person: nothing in Qt's own
  // serialisation of types.
  const QByteArray onDisk = FileBytes(RegistryKey::FilePath());
  EXPECT_EQ(onDisk.count("=@Variant("), 0) << onDisk.constData();
}

TEST(RegistryStore, TypedValuesAreWrittenAsTheirTexts) {
  WriteRegBool("AnimateGif", false);
  // The value lies near the int32 minimum, and its decimal text must survive both ways.
  WriteRegInt("BackGroundColor", -2147483633);
  EXPECT_EQ(ReadRegString("AnimateGif"), "False");
  EXPECT_EQ(ReadRegString("BackGroundColor"), "-2147483633");
  EXPECT_EQ(ReadRegInt("BackGroundColor", 0), -2147483633);
  const QByteArray onDisk = FileBytes(RegistryKey::FilePath());
  EXPECT_TRUE(onDisk.contains("AnimateGif=False")) << onDisk.constData();
  EXPECT_TRUE(onDisk.contains("BackGroundColor=-2147483633")) << onDisk.constData();
}

TEST(RegistryStore, ParsesStoredTextLikeTheProgramAlwaysDid) {
  struct BoolCase {
    const char *text;
    bool defaultValue;
    bool expected;
  };
  // Booleans compare case-insensitively, and any nonzero number is true, so "-7" gives true.
  // Unrecognised or empty text falls back to the default: "yes" gives true or false by default
  // alone.
  const BoolCase bools[] = {
      {"True", false, true}, {"true", false, true}, {"FALSE", true, false},
      {"1", false, true},    {"0", true, false},    {"-7", false, true},
      {"yes", true, true},   {"yes", false, false}, {"", true, true},
  };
  for (const BoolCase &c : bools)
    EXPECT_EQ(ParseRegBool(c.text, c.defaultValue), c.expected) << c.text << " default " << c.defaultValue;

  struct IntCase {
    const char *text;
    int expected;
  };
  // Only whole decimal int32 text is accepted. Trailing junk, exponents, hex, empty text and
  // 2147483648 (one over the int32 maximum) all give the default 9.
  const IntCase ints[] = {{"42", 42},        {"-2147483633", -2147483633},
                          {"abc", 9},        {"12abc", 9},
                          {"2147483648", 9}, {"", 9},
                          {"1e3", 9},        {"0x10", 9}};
  for (const IntCase &c : ints)
    EXPECT_EQ(ParseRegInt(c.text, 9), c.expected) << c.text;
}

TEST(RegistryStore, RangedIntegersFallBackToTheDefault) {
  WriteRegString("MagnifyViewLevel", "0");
  // The bounds are inclusive: 0 and 101 fall back to 2, while 100 is kept.
  EXPECT_EQ(ReadRegInt("MagnifyViewLevel", 2, 1, 100), 2);
  WriteRegString("MagnifyViewLevel", "100");
  EXPECT_EQ(ReadRegInt("MagnifyViewLevel", 2, 1, 100), 100);
  WriteRegString("MagnifyViewLevel", "101");
  EXPECT_EQ(ReadRegInt("MagnifyViewLevel", 2, 1, 100), 2);
}

TEST(RegistryStore, FloatsUseTheUsersDecimalSeparator) {
  // The system locale cannot be switched in-process; the writer and the
  // reader must at least agree with each other and reject junk.
  WriteRegString("ResizeNewValue", RegFloatText(62.5));
  EXPECT_DOUBLE_EQ(ReadRegFloat("ResizeNewValue", 50), 62.5);
  WriteRegString("ResizeNewValue", "sixty");
  EXPECT_DOUBLE_EQ(ReadRegFloat("ResizeNewValue", 50), 50);
}

TEST(RegistryStore, SubkeysAreGroupsOfTheirOwn) {
  {
    RegistryKey key;
    key.SetValue("WinState", "MainForm", "10,20,800,600,0");
    key.SetValue("MainForm", "top level");
    // Commit is called inside the scope, so the second key below reads what was written, not
    // in-memory state.
    key.Commit();
  }
  RegistryKey key;
  EXPECT_EQ(key.Value("WinState", "MainForm").value_or(""), "10,20,800,600,0");
  // The top-level MainForm is separate from WinState/MainForm, and the group is written as a
  // [WinState] section.
  EXPECT_EQ(key.Value("MainForm").value_or(""), "top level");
  EXPECT_EQ(key.ValueNames("WinState"), QStringList{"MainForm"});
  EXPECT_TRUE(FileBytes(RegistryKey::FilePath()).contains("[WinState]"));
}

TEST(RegistryStore, TheFileIsPrivateToTheUser) {
  WriteRegString("WebProxyPassword", "secret");
  const auto othersMayRead = [] {
    const QFile::Permissions p = QFile::permissions(RegistryKey::FilePath());
    return (p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                 QFileDevice::WriteOther)) != 0;
  };
  // Neither group nor others may read or write the file, both after creation and after a rewrite.
  EXPECT_FALSE(othersMayRead());
  // Rewriting (through a temporary file and a rename) keeps it that way.
  WriteRegString("WebProxyPassword", "another");
  EXPECT_FALSE(othersMayRead());
}

TEST(RegistryStore, ADamagedFileGivesDefaultsAndIsKeptAsideBeforeTheFirstWrite) {
  const QString path = RegistryKey::FilePath();
  static const char kJunk[] = "\x89PNG\r\n\x1a\n\0\0\0 not settings at all \xff\xfe";
  const QByteArray junk(kJunk, sizeof(kJunk) - 1);
  WriteFile(path, junk);

  EXPECT_EQ(ReadRegInt("SlideShowInterval", 5000), 5000);
  EXPECT_TRUE(ReadRegBool("StopAtStart", true));
  // Reading a damaged file yields defaults and leaves its bytes alone.
  EXPECT_EQ(FileBytes(path), junk) << "reading must not touch the file";

  WriteRegString("SlideShowInterval", "3000");
  EXPECT_EQ(ReadRegInt("SlideShowInterval", 5000), 3000);
  // The first write moves the damaged file to .bak and stores the new value.
  EXPECT_EQ(FileBytes(path + ".bak"), junk);

  // A later damaged file does not overwrite the first copy.
  WriteFile(path, "[General\nbroken line without equals\n");
  WriteRegString("SlideShowInterval", "4000");
  EXPECT_EQ(FileBytes(path + ".bak"), junk);
  // A second damaged file goes to .bak2, so .bak keeps the first copy.
  EXPECT_TRUE(QFileInfo::exists(path + ".bak2"));
}

TEST(RegistryStore, AWriteThatCannotBeStoredThrowsAndChangesNothing) {
  WriteRegString("SlideShowInterval", "3000");
  const QString folder = QFileInfo(RegistryKey::FilePath()).path();
  // Replace the folder by a file: the key can no longer be written.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  WriteFile(folder, "in the way");
  EXPECT_THROW(WriteRegString("SlideShowInterval", "1"), RegistryError);
  // The result is 5000, not 3000, because removing the folder deleted the earlier file. The failed
  // write must not have stored "1" either.
  EXPECT_EQ(ReadRegInt("SlideShowInterval", 5000), 5000);
}
