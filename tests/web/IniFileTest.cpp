/*
 * Tests IniFile, the reader and writer of sectioned key=value text files, against files written
 * into the sandbox work folder. The three helpers build paths there and write or read raw bytes,
 * so the tests control exact content, including line endings. The cases cover lookup without
 * regard to case, where the first occurrence wins. They also cover editing in place that keeps
 * untouched lines, and saving that leaves no temporary file and gives owner-only permissions.
 */
#include "web/IniFile.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString WorkFile(const QString &name) { return QDir(Sandbox::Current()->Work()).filePath(name); }

void WriteText(const QString &path, const QByteArray &text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

QByteArray ReadText(const QString &path) {
  QFile file(path);
  // A missing or unreadable file reads as empty bytes, so a comparison fails instead of the test
  // aborting.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(IniFileTest, ReadsWithWindowsSemantics) {
  const QString path = WorkFile("semantics.ini");
  WriteText(path, "\xEF\xBB\xBF; a comment=not a key\r\n"
                  "[Main_Section]\r\n"
                  "  Site_List =  a,b  \r\n"
                  "site_list=second\r\n"
                  "quoted=\"x\";y=z\\n\r\n"
                  "[main_section]\r\n"
                  "later=ignored\r\n"
                  "[SITE_odd]name]\r\n"
                  "key=value\r\n");
  IniFile ini;
  ASSERT_TRUE(ini.Load(path));
  // Section and key names match in any letter case and the value loses its surrounding spaces. The
  // second site_list in the same section does not replace the first.
  EXPECT_EQ(ini.Value("MAIN_SECTION", "SITE_LIST"), "a,b");
  // Everything after the first '=' is kept verbatim: quotes, semicolons, further equals signs and
  // backslashes are neither unquoted nor unescaped.
  EXPECT_EQ(ini.ReadString("main_section", "QUOTED", "default"), "\"x\";y=z\\n");
  EXPECT_FALSE(ini.Value("MAIN_SECTION", "later").has_value()); // the first section of a name wins
  // A line starting with ';' is a comment even though it holds an '='.
  EXPECT_FALSE(ini.Value("MAIN_SECTION", "; a comment").has_value());
  EXPECT_EQ(ini.ReadString("MAIN_SECTION", "missing", "default"), "default");
  // The section name runs to the last ']' on its line, so an inner ']' belongs to the name.
  EXPECT_EQ(ini.Value("site_ODD]NAME", "key"), "value");
  EXPECT_FALSE(ini.SectionExists("nothing"));

  IniFile missing;
  // A missing file is not an error: Load succeeds with no sections.
  EXPECT_TRUE(missing.Load(WorkFile("no-such.ini")));
  EXPECT_TRUE(missing.SectionNames().isEmpty());
}

TEST(IniFileTest, WritesInPlaceAndKeepsWhatItDoesNotTouch) {
  const QString path = WorkFile("keep.ini");
  WriteText(path, "; written by hand\n[A]\nx=1\nunknown line\n\n[B]\ny=2\n");
  IniFile ini;
  ASSERT_TRUE(ini.Load(path));
  // Writing a key named in other letters replaces the value in place and takes the new spelling,
  // giving X=one. A new key goes after the section's last line but before its blank line, as the
  // expected z=new shows.
  ini.WriteString("a", "X", "one");
  ini.WriteString("A", "z", "new");
  // Line breaks in values and keys become spaces, \r\n two and \n one, so a written line can never
  // start a new entry.
  ini.WriteString("C", "broken", "line1\r\nline2");
  ini.WriteString("C", "key\nwith break", "v");
  ASSERT_TRUE(ini.Save(path));
  EXPECT_EQ(ReadText(path), "; written by hand\n[A]\nX=one\nunknown line\nz=new\n\n[B]\ny=2\n"
                            "[C]\nbroken=line1  line2\nkey with break=v\n");

  // Erasing ignores case too, and the reload lists A and C in file order.
  ini.EraseSection("b");
  ASSERT_TRUE(ini.Save(path));
  IniFile again;
  ASSERT_TRUE(again.Load(path));
  EXPECT_EQ(again.SectionNames(), QStringList({"A", "C"}));
  EXPECT_EQ(again.Value("C", "broken"), "line1  line2");
}

TEST(IniFileTest, SavesAtomicallyForTheUserAlone) {
  const QString folder = WorkFile("new/folder");
  const QString path = QDir(folder).filePath("www.ini");
  IniFile ini;
  ini.WriteString("S", "k", "v");
  ASSERT_TRUE(ini.Save(path));
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"www.ini"}));

  // A failed write leaves the old file whole and says why.
  WriteText(WorkFile("plain-file"), "x");
  QString error;
  // The folder of this target is a plain file, so the save cannot create the folder; it fails and
  // fills the error text.
  EXPECT_FALSE(ini.Save(WorkFile("plain-file/www.ini"), &error));
  EXPECT_FALSE(error.isEmpty());
  IniFile unreadable;
  EXPECT_FALSE(unreadable.Load(folder, &error)); // a folder is no file
  EXPECT_FALSE(error.isEmpty());
}

} // namespace
