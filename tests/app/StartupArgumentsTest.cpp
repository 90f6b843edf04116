/*
 * Table-driven tests for two pure functions. ClassifyStartArguments turns command-line words into
 * a remembered location, a hand-off flag and a list of unsupported files. ParseMacro turns the
 * lines sent by a second start into an action with a path, an address and cookie text. Each row
 * carries a description that is printed with any failed expectation. Real files are made in a
 * sandbox so that arguments naming files point at something that exists.
 */
#include "app/StartupArguments.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Writes a one-byte file and returns its path so it can be used inline. Only the file's existence
// and extension matter to the cases.
QString MakeFile(const QString &path) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write("x");
  return path;
}

} // namespace

TEST(StartupArguments, TheLastPictureFolderOrHandOffIsRememberedAndOddFilesReported) {
  Sandbox sandbox;
  const QString dir = sandbox.TempDir();
  // The dots give the folder a name that looks like it has an extension, so classification cannot
  // rest on the name alone.
  const QString folder = dir + QStringLiteral("/holiday.2024");
  QDir().mkpath(folder);
  // The name starts with the same IE prefix as a hand-off, so a real picture must not be taken for
  // one.
  const QString picture = dir + QStringLiteral("/IE photo.jpg");
  ImageFixtures::TestPattern(8, 8).save(picture);
  const QString text = MakeFile(dir + QStringLiteral("/notes.txt"));

  struct Case {
    const char *what;
    QStringList arguments;
    QString remembered;
    bool handOff;
    QStringList unsupported;
  };
  // The rows show that a later recognised argument wins. A picture after a hand-off leaves handOff
  // false and remembers the picture. A text file before a folder is reported, and the folder is
  // remembered.
  const QList<Case> cases = {
      {"nothing", {}, {}, false, {}},
      {"a folder with dots in its name", {folder}, folder, false, {}},
      {"a picture whose name starts with IE", {picture}, picture, false, {}},
      {"a hand-off",
       {QStringLiteral("IEhttp://a.example/")},
       QStringLiteral("IEhttp://a.example/"),
       true,
       {}},
      {"a picture after a hand-off is a picture",
       {QStringLiteral("IEhttp://a.example/"), picture},
       picture,
       false,
       {}},
      {"an unsupported file is reported, not remembered", {text, folder}, folder, false, {text}},
      {"a word without extension is ignored", {QStringLiteral("--verbose")}, {}, false, {}},
  };
  for (const Case &c : cases) {
    const StartArguments start = ClassifyStartArguments(c.arguments);
    EXPECT_EQ(start.remembered, c.remembered) << c.what;
    EXPECT_EQ(start.handOff, c.handOff) << c.what;
    EXPECT_EQ(start.unsupported, c.unsupported) << c.what;
  }
}

TEST(StartupArguments, MacrosFromASecondStart) {
  Sandbox sandbox;
  const QString text = MakeFile(sandbox.TempDir() + QStringLiteral("/notes.txt"));
  using A = MacroRequest::Action;
  struct Case {
    const char *what;
    QStringList lines;
    A action;
    QString path;
    QString address;
    QString cookieText;
  };
  // EXIT exits only when it is the sole line; with more lines its first line becomes a location.
  // IE needs an address line to open anything, and the third line becomes the cookie text.
  const QList<Case> cases = {
      {"empty", {}, A::Nothing, {}, {}, {}},
      {"exit", {QStringLiteral("EXIT")}, A::Exit, {}, {}, {}},
      {"exit with more lines is a location",
       {QStringLiteral("EXIT"), QStringLiteral("x")},
       A::OpenLocation,
       QStringLiteral("EXIT"),
       {},
       {}},
      {"web in three lines",
       {QStringLiteral("IE"), QStringLiteral("http://a.example/"), QStringLiteral("k=v")},
       A::OpenWeb,
       {},
       QStringLiteral("http://a.example/"),
       QStringLiteral("k=v")},
      {"a short web macro opens nothing", {QStringLiteral("IE")}, A::Nothing, {}, {}, {}},
      {"an unsupported file", {text}, A::Unsupported, text, {}, {}},
      {"a folder or picture",
       {QStringLiteral("/pictures")},
       A::OpenLocation,
       QStringLiteral("/pictures"),
       {},
       {}},
  };
  for (const Case &c : cases) {
    const MacroRequest request = ParseMacro(c.lines);
    EXPECT_EQ(request.action, c.action) << c.what;
    EXPECT_EQ(request.path, c.path) << c.what;
    EXPECT_EQ(request.address, c.address) << c.what;
    EXPECT_EQ(request.cookieText, c.cookieText) << c.what;
  }
}
