/*
 * Tests the desktop-integration helpers. They cover parsing the program out of a command line,
 * expanding an entry's Exec value into arguments, listing the installed applications that can open
 * a set of files, launching one of them, and reading and editing the user's default-application
 * lists. The fixture builds a private XDG layout in the sandbox: two system data folders searched
 * in order, user data and config homes, a fixed desktop name and the C locale. It links the real
 * MIME database in so that type lookups still work. SetEnv saves each variable's value before its
 * first change, and TearDown restores or unsets it, so every test leaves the process environment
 * as it found it.
 */
#include "platform/DesktopApps.h"

#include "Sandbox.h"
#include "common/FileTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTest>

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Readable failure messages.
[[maybe_unused]] static void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

// The upper bound, in milliseconds, for launched processes to write their records.
constexpr int kWaitMs = 10000;

QByteArray FileBytes(const QString &path) { return ImageFixtures::ReadBytes(path); }

void WriteFile(const QString &path, const QByteArray &bytes) { ImageFixtures::WriteBytes(path, bytes); }

// Extra lines go into the main group. The trailing [Desktop Action New] group has a different Name
// and Exec, so a reader that took keys from the wrong group would pick values the tests reject.
QByteArray AppEntry(const QByteArray &name, const QByteArray &mimeTypes, const QByteArray &extra = {}) {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %f\nMimeType=" + mimeTypes + "\n" +
         extra + "\n[Desktop Action New]\nName=Not the name\nExec=false\n";
}

QStringList Ids(const QList<OpenWithApp> &apps) {
  QStringList result;
  for (const OpenWithApp &app : apps)
    result << app.id;
  return result;
}

// The system folders of the test: two private data folders that hold the
// test's entries and the real MIME database (which QMimeDatabase needs),
// a private config folder, a known desktop and the untranslated locale.
class DesktopAppsTest : public testing::Test {
protected:
  void SetUp() override {
    const QString mimeDir =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, "mime", QStandardPaths::LocateDirectory);
    ASSERT_FALSE(mimeDir.isEmpty()) << "no shared MIME database";
    root = Sandbox::Current()->Work();
    system1 = root + "/sys1/applications";
    system2 = root + "/sys2/applications";
    userApps = Sandbox::Current()->DataHome() + "/applications";
    userList = Sandbox::Current()->ConfigHome() + "/mimeapps.list";
    QDir().mkpath(system1);
    QDir().mkpath(system2);
    // The MIME database is linked into sys2, so a lookup through XDG_DATA_DIRS finds it.
    ASSERT_TRUE(QFile::link(mimeDir, root + "/sys2/mime"));
    SetEnv("XDG_DATA_DIRS", QFile::encodeName(root + "/sys1:" + root + "/sys2"));
    SetEnv("XDG_CONFIG_DIRS", QFile::encodeName(root + "/etc-xdg"));
    SetEnv("XDG_CURRENT_DESKTOP", "TestDesk");
    SetEnv("LC_ALL", "C");
    // LANGUAGE is unset so that LC_ALL alone chooses the locale, which keeps names untranslated
    // until a test changes LC_ALL.
    SetEnv("LANGUAGE", std::nullopt);
  }

  void TearDown() override {
    for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) {
      if (it.value())
        qputenv(it.key().constData(), *it.value());
      else
        qunsetenv(it.key().constData());
    }
  }

  void SetEnv(const QByteArray &name, const std::optional<QByteArray> &value) {
    // Only the first change saves a value, so a second SetEnv of the same variable still lets
    // TearDown restore the value from before the test.
    if (!saved_.contains(name))
      saved_.insert(name, qEnvironmentVariableIsSet(name.constData())
                              ? std::optional<QByteArray>(qgetenv(name.constData()))
                              : std::nullopt);
    if (value)
      qputenv(name.constData(), *value);
    else
      qunsetenv(name.constData());
  }

  QString root, system1, system2, userApps, userList;

private:
  QHash<QByteArray, std::optional<QByteArray>> saved_;
};

} // namespace

TEST(DesktopApps, ExtractProgramPath) {
  // Each case pairs a command line with the program expected from it. The run.bat case runs on to
  // x.exe because .exe is tried before .bat, even though .bat comes first in the text. An
  // unterminated quote yields the rest of the text, and an empty command yields an empty path.
  const struct {
    const char *command;
    const char *program;
  } cases[] = {
      {R"("C:\Program Files\App\app.exe" "%1")", R"(C:\Program Files\App\app.exe)"},
      {R"(C:\Program Files\App\app.exe %1)", R"(C:\Program Files\App\app.exe)"},
      // The first of the four extensions in their fixed order decides, not
      // the first in the text.
      {R"(C:\Windows\rundll32.exe C:\Windows\shimgvw.dll,ImageView_Fullscreen %1)",
       R"(C:\Windows\rundll32.exe)"},
      {R"(C:\Tools\run.bat C:\Tools\x.exe)", R"(C:\Tools\run.bat C:\Tools\x.exe)"},
      {R"(C:\Tools\shimgvw.dll,ImageView %1)", R"(C:\Tools\shimgvw.dll)"},
      {R"(command.com /c view %1)", R"(command.com)"},
      // Case matters; then the first delimiter ends the program.
      {R"(C:\Tools\VIEW.EXE /open %1)", R"(C:\Tools\VIEW.EXE)"},
      {R"("/opt/My App/bin/view" %f)", R"(/opt/My App/bin/view)"},
      {R"(/usr/bin/gimp %U)", R"(/usr/bin/gimp)"},
      {R"(gimp)", R"(gimp)"},
      {R"("unterminated path)", R"(unterminated path)"},
      {R"(")", R"()"},
      {R"()", R"()"},
      // An extension after the closing quote belongs to an argument.
      {R"("C:\Tools\view.cmd" "%1" /plugin x.dll)", R"(C:\Tools\view.cmd)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(ExtractProgramPath(QString::fromUtf8(c.command)), QString::fromUtf8(c.program));
  }
}

TEST(DesktopApps, ExecArgumentsFollowTheQuotingAndFieldCodeRules) {
  OpenWithApp app;
  app.name = "Viewer";
  app.iconName = "viewer-icon";
  app.desktopFile = "/apps/viewer.desktop";
  const QString spaced = "/pics/a b.jpg";
  const QString quoted = "/pics/it's \"x\".jpg";
  const QString spacedUrl = "file:///pics/a%20b.jpg";
  const struct {
    const char *exec;
    QString file;
    std::optional<QStringList> arguments;
  } cases[] = {
      {"viewer %f", spaced, QStringList{"viewer", spaced}},
      {"viewer %F", quoted, QStringList{"viewer", quoted}},
      {"viewer --open=%u", spaced, QStringList{"viewer", "--open=" + spacedUrl}},
      {"viewer %i --title=%c %k %U", spaced,
       QStringList{"viewer", "--icon", "viewer-icon", "--title=Viewer", "/apps/viewer.desktop", spacedUrl}},
      // No file code: the file goes last.
      {"viewer --new-window", spaced, QStringList{"viewer", "--new-window", spaced}},
      {"viewer 100%% %d %m %f", spaced, QStringList{"viewer", "100%", spaced}},
      {R"("/opt/My App/view" "%f")", quoted, QStringList{"/opt/My App/view", quoted}},
      {R"(viewer "say \"hi\" \$HOME \\ \`x\`" "" %f)", spaced,
       QStringList{"viewer", R"(say "hi" $HOME \ `x`)", "", spaced}},
      // Inside quoted text a file name is quoted for the shell it goes to.
      {R"(sh -c "view %f")", quoted, QStringList{"sh", "-c", R"(view '/pics/it'\''s "x".jpg')"}},
      {R"(viewer "unterminated %f)", spaced, std::nullopt},
      {"", spaced, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.exec);
    // Only exec changes between cases; name, icon and entry path stay fixed for the %c, %i and %k
    // codes.
    app.exec = QString::fromUtf8(c.exec);
    EXPECT_EQ(DesktopExecArguments(app, c.file), c.arguments);
  }
}

TEST_F(DesktopAppsTest, OffersOnlyProgramsForEveryTypeInTheUsersOrder) {
  // The wrapper entry runs this file, so the catalog built with its path must leave out that entry
  // as the program itself.
  const QString ownExecutable = root + "/bin/Pictor4";
  WriteFile(ownExecutable, "#!/bin/sh\n");
  QFile::setPermissions(ownExecutable, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

  const QByteArray both = "image/jpeg;image/png;";
  WriteFile(system1 + "/alpha.desktop", AppEntry("Alpha Viewer", both, "Name[de]=Alpha-Betrachter"));
  // An alias in the entry and an id from a subfolder.
  WriteFile(system1 + "/vendor/beta.desktop", AppEntry("Beta", "image/pjpeg;image/png"));
  WriteFile(system1 + "/zed.desktop", AppEntry("Zed", both));
  WriteFile(system1 + "/jpeg-only.desktop", AppEntry("JPEG only", "image/jpeg;"));
  WriteFile(system1 + "/late.desktop", AppEntry("Late", "text/plain;"));
  WriteFile(system1 + "/removed.desktop", AppEntry("Removed for PNG", both));
  WriteFile(system1 + "/masked.desktop", AppEntry("Masked", both));
  // A user copy with Hidden=true masks the system entry of the same id.
  WriteFile(userApps + "/masked.desktop", AppEntry("Masked", both, "Hidden=true"));
  WriteFile(system1 + "/nodisplay.desktop", AppEntry("No display", both, "NoDisplay=true"));
  // A TryExec naming a missing program, an OnlyShowIn for another desktop, NoDisplay and the
  // program's own entry each keep an entry off the list.
  WriteFile(system1 + "/notrunnable.desktop", AppEntry("Not runnable", both, "TryExec=/nonexistent/viewer"));
  WriteFile(system1 + "/otherdesk.desktop", AppEntry("Other desktop", both, "OnlyShowIn=OtherDesk;"));
  WriteFile(system1 + "/orvix-image-browser-4.desktop", AppEntry("Ourselves", both));
  WriteFile(system1 + "/wrapper.desktop",
            "[Desktop Entry]\nType=Application\nName=Us again\nExec=" + QFile::encodeName(ownExecutable) +
                " %f\nMimeType=" + both + "\n");
  // The same id in the later folder is shadowed by sys1's alpha.desktop.
  WriteFile(system2 + "/alpha.desktop", AppEntry("Shadowed Alpha", both));
  WriteFile(system2 + "/gamma.desktop", AppEntry("Gamma", both));
  // The user list names a missing default and zed for JPEG, adds late for both types, and removes
  // removed.desktop for PNG only.
  WriteFile(userList, "[Default Applications]\n"
                      "image/jpeg=not-installed.desktop;zed.desktop;\n"
                      "[Added Associations]\n"
                      "image/jpeg=late.desktop;\n"
                      "image/png=late.desktop;\n"
                      "[Removed Associations]\n"
                      "image/png=removed.desktop;\n");

  DesktopAppCatalog catalog(ownExecutable);
  const struct {
    QStringList files;
    QStringList expected;
  } cases[] = {
      {{"a.jpg", "b.png"},
       {"zed.desktop", "late.desktop", "alpha.desktop", "vendor-beta.desktop", "gamma.desktop"}},
      // Without a default the added association comes first.
      {{"b.png", "a.jpg", "c.JPG"},
       {"late.desktop", "alpha.desktop", "vendor-beta.desktop", "zed.desktop", "gamma.desktop"}},
      {{"a.jpg", "c.jpeg"},
       {"zed.desktop", "late.desktop", "alpha.desktop", "jpeg-only.desktop", "removed.desktop",
        "vendor-beta.desktop", "gamma.desktop"}},
      {{}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.files.join(", ").toStdString());
    QStringList paths;
    for (const QString &file : c.files)
      paths << root + "/pics/" + file;
    EXPECT_EQ(Ids(catalog.AppsForFiles(paths)), c.expected);
  }

  // Entries keep their source path, and apps[2] is alpha.desktop from sys1, not the shadowed copy.
  const QList<OpenWithApp> apps = catalog.AppsForFiles({root + "/a.jpg"});
  ASSERT_GE(apps.size(), 3);
  EXPECT_EQ(apps[2].name, "Alpha Viewer");
  EXPECT_EQ(apps[2].desktopFile, system1 + "/alpha.desktop");
  SetEnv("LC_ALL", "de_DE.UTF-8");
  // Names are read in the locale current at each call, so after LC_ALL changes Name[de] is shown.
  EXPECT_EQ(catalog.AppsForFiles({root + "/a.jpg"}).value(2).name, "Alpha-Betrachter");

  // An entry the user edits is read again.
  WriteFile(system1 + "/alpha.desktop", AppEntry("Alpha Viewer", both, "NoDisplay=true"));
  // Entries are read again on each call, so an edited entry counts on the very next lookup.
  EXPECT_FALSE(Ids(catalog.AppsForFiles({root + "/a.jpg"})).contains("alpha.desktop"));
}

TEST_F(DesktopAppsTest, LaunchesOncePerFileInTheFolderWithTheFileAsOneArgument) {
  const QString script = root + "/bin dir/record.sh";
  const QString out = root + "/out";
  const QString folder = root + "/pics";
  QDir().mkpath(out);
  QDir().mkpath(folder);
  // The script records its working folder and every argument, each ended by NUL. It writes to a
  // temporary and moves it to a .rec file named by its process id, so the wait below never sees a
  // half-written record.
  WriteFile(script, "#!/bin/sh\n"
                    "out=\"$1\"; shift\n"
                    "{ printf '%s\\0' \"$(pwd)\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } "
                    "> \"$out/.$$\" && mv \"$out/.$$\" \"$out/$$.rec\"\n");
  QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The key file's escapes come first, then the quoting of the Exec value.
  WriteFile(userApps + "/recorder.desktop",
            "[Desktop Entry]\nType=Application\nName=Recorder\nMimeType=image/jpeg;\nExec=\"" +
                QFile::encodeName(script) + "\" \"" + QFile::encodeName(out) +
                "\" \"quote \\\\\"x\\\\\"\" %f --name %c\n");

  const QList<OpenWithApp> apps = DesktopAppCatalog(QString()).AppsForFiles({folder + "/a b.jpg"});
  ASSERT_EQ(Ids(apps), QStringList{"recorder.desktop"});
  const QStringList names = {"a b.jpg", "it's \"q\".jpg"};
  // Two files give two launches, one process per file, and LaunchApp returns that count.
  ASSERT_EQ(LaunchApp(apps.first(), names, folder), 2);

  ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(out).entryList({"*.rec"}).size() == 2; }, kWaitMs));
  QStringList launchedFiles;
  for (const QString &record : QDir(out).entryList({"*.rec"})) {
    QList<QByteArray> fields = FileBytes(out + "/" + record).split('\0');
    // Five NUL-ended fields split into six parts, the last one empty.
    ASSERT_EQ(fields.size(), 6) << record.toStdString(); // five fields, each ended by NUL
    // The working folder is compared by canonical path, because pwd reports the resolved folder.
    EXPECT_EQ(QFile::decodeName(fields[0]), QFileInfo(folder).canonicalFilePath());
    EXPECT_EQ(fields[1], "quote \"x\"");
    launchedFiles << QFile::decodeName(fields[2]);
    EXPECT_EQ(fields[3], "--name");
    EXPECT_EQ(fields[4], "Recorder");
  }
  launchedFiles.sort();
  EXPECT_EQ(launchedFiles, (QStringList{folder + "/a b.jpg", folder + "/it's \"q\".jpg"}));

  OpenWithApp missing = apps.first();
  missing.exec = "/nonexistent/viewer %f";
  // When the program does not exist, no launch succeeds and the count is 0.
  EXPECT_EQ(LaunchApp(missing, names, folder), 0);
}

TEST_F(DesktopAppsTest, DefaultHandlerRoundTripKeepsTheUsersFileByteForByte) {
  WriteFile(system1 + "/orvix-image-browser-4.desktop",
            AppEntry("Orvix Image Browser 4", "image/jpeg;image/png;image/x-icon;image/x-tga;"));
  WriteFile(system1 + "/alpha.desktop", AppEntry("Alpha", "image/jpeg;image/png;"));
  const QByteArray original = "# Chosen by hand\n"
                              "[Default Applications]\n"
                              "image/png = alpha.desktop;\n"
                              "text/plain=editor.desktop\n"
                              "\n"
                              "[Added Associations]\n"
                              "image/jpeg=alpha.desktop;\n"
                              "; a note the user keeps\n"
                              "[X-Vendor Group]\n"
                              "image/jpeg=something.desktop;\n";
  WriteFile(userList, original);

  // The program's own entry now exists, so at least one extension counts as registered.
  EXPECT_TRUE(AnyBrowseVerbRegistered());
  // Where no default is named, the most preferred program associated with
  // the type opens it: for icons that is the program itself.
  const struct {
    // Extensions are matched case-insensitively, as .JPEG shows. JPEG is registered but not ours
    // because the user's added association ranks alpha first. For .ico the program is the only
    // handler, so it is the default without being named. Types the entry does not list, and an
    // empty extension, are neither registered nor default.
    const char *extension;
    bool registered;
    bool isDefault;
  } registrations[] = {{".jpg", true, false}, {".JPEG", true, false}, {".ico", true, true},
                       {".vst", true, true},  {".gif", false, false}, {".fax", false, false},
                       {"", false, false}};
  for (const auto &r : registrations) {
    SCOPED_TRACE(r.extension);
    EXPECT_EQ(IsBrowseVerbRegistered(r.extension), r.registered);
    EXPECT_EQ(IsDefaultHandler(r.extension), r.isDefault);
  }

  EXPECT_TRUE(MakeDefaultHandler(".jpg"));
  EXPECT_TRUE(MakeDefaultHandler(".png"));
  EXPECT_TRUE(MakeDefaultHandler(".ico"));
  // Extensions whose type the entry does not list cannot be claimed.
  EXPECT_FALSE(MakeDefaultHandler(".gif"));
  EXPECT_FALSE(MakeDefaultHandler(".fax"));
  // .jpeg, .jpg and .jpe share image/jpeg, so the one change made for .jpg covers all three.
  for (const char *extension : {".jpeg", ".jpg", ".jpe", ".png", ".ico"})
    EXPECT_TRUE(IsDefaultHandler(extension)) << extension;
  // The existing PNG line keeps its spacing and gets the program's id in front. New keys go at the
  // end of the Default Applications group, before its blank line. The icon type is written under
  // its canonical name, image/vnd.microsoft.icon. Comments and other groups stay untouched.
  EXPECT_EQ(FileBytes(userList), "# Chosen by hand\n"
                                 "[Default Applications]\n"
                                 "image/png = orvix-image-browser-4.desktop;alpha.desktop;\n"
                                 "text/plain=editor.desktop\n"
                                 "image/jpeg=orvix-image-browser-4.desktop;\n"
                                 "image/vnd.microsoft.icon=orvix-image-browser-4.desktop;\n"
                                 "\n"
                                 "[Added Associations]\n"
                                 "image/jpeg=alpha.desktop;\n"
                                 "; a note the user keeps\n"
                                 "[X-Vendor Group]\n"
                                 "image/jpeg=something.desktop;\n");

  // Removing is repeatable: .gif and the second .png return true even though there is nothing left
  // to remove.
  for (const char *extension : {".jpe", ".png", ".ico", ".gif", ".png"})
    EXPECT_TRUE(RemoveDefaultHandler(extension)) << extension;
  // Removal reverses each edit exactly, down to the PNG line's spacing, so the file is
  // byte-for-byte the original.
  EXPECT_EQ(FileBytes(userList), original);
  EXPECT_FALSE(IsDefaultHandler(".jpg"));
  EXPECT_EQ(DesktopAppCatalog().DefaultAppFor("image/png"), "alpha.desktop");
}

TEST_F(DesktopAppsTest, MakeDefaultHandlerNeedsOurEntryAndOverridesTheUsersOtherChoices) {
  EXPECT_FALSE(AnyBrowseVerbRegistered());
  // Without the program's entry nothing is registered, and MakeDefaultHandler fails without
  // creating the user list.
  EXPECT_FALSE(MakeDefaultHandler(".jpg"));
  EXPECT_FALSE(QFile::exists(userList));

  WriteFile(system1 + "/orvix-image-browser-4.desktop",
            AppEntry("Orvix Image Browser 4", "image/jpeg;image/png;"));
  WriteFile(system1 + "/alpha.desktop", AppEntry("Alpha", "image/jpeg;image/png;"));
  EXPECT_TRUE(MakeDefaultHandler(".jpg"));
  // A new list holds only the group and key that are needed.
  EXPECT_EQ(FileBytes(userList), "[Default Applications]\nimage/jpeg=orvix-image-browser-4.desktop;\n");

  // A desktop-specific choice comes before mimeapps.list, and a removed
  // association would void the default.
  const QString desktopList = Sandbox::Current()->ConfigHome() + "/testdesk-mimeapps.list";
  // The desktop-specific list uses CRLF line ends, and the edit below must keep them.
  WriteFile(desktopList, "[Default Applications]\r\nimage/png=alpha.desktop\r\n");
  WriteFile(userList, "[Removed Associations]\nimage/png=orvix-image-browser-4.desktop;other.desktop;\n");
  // The program's id goes in front of the desktop-specific default. Its removed association is
  // dropped from mimeapps.list, and a Default Applications group is appended there after a blank
  // line.
  EXPECT_TRUE(MakeDefaultHandler(".png"));
  EXPECT_TRUE(IsDefaultHandler(".png"));
  EXPECT_EQ(FileBytes(desktopList),
            "[Default Applications]\r\nimage/png=orvix-image-browser-4.desktop;alpha.desktop\r\n");
  EXPECT_EQ(FileBytes(userList), "[Removed Associations]\nimage/png=other.desktop;\n"
                                 "\n[Default Applications]\nimage/png=orvix-image-browser-4.desktop;\n");
  // Removal puts the desktop-specific line back as it was; with alpha first there again, .png is
  // no longer ours.
  EXPECT_TRUE(RemoveDefaultHandler(".png"));
  EXPECT_EQ(FileBytes(desktopList), "[Default Applications]\r\nimage/png=alpha.desktop\r\n");
  EXPECT_FALSE(IsDefaultHandler(".png"));
}

TEST_F(DesktopAppsTest, InstalledEntryRegistersEverySupportedTypeTheMimeDatabaseKnows) {
  QByteArray entry = FileBytes(ORVIX_TEST_FIXTURES "/../../packaging/orvix-image-browser-4.desktop");
  ASSERT_FALSE(entry.isEmpty());
  // The test has no Pictor4 in PATH.
  entry.replace("TryExec=Pictor4", "TryExec=true").replace("Exec=Pictor4", "Exec=true");
  WriteFile(system1 + "/orvix-image-browser-4.desktop", entry);
  DesktopAppCatalog catalog;
  EXPECT_TRUE(catalog.AnyBrowseVerbRegistered());
  // Every supported extension must be registered exactly when the MIME database knows a type for
  // it.
  for (const ImageTypeInfo &type : SupportedImageTypes()) {
    SCOPED_TRACE(type.extension.toStdString());
    EXPECT_EQ(catalog.IsBrowseVerbRegistered(type.extension),
              !catalog.MimeTypeForExtension(type.extension).isEmpty());
  }
}
