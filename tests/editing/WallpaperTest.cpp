/*
 * Tests the wallpaper code. It covers the size a picture is scaled to for a desktop, which desktop
 * a value of XDG_CURRENT_DESKTOP names, and how SetDesktopWallpaper writes a PNG into
 * WallpaperFolder and records its path and display style in each GSettings desktop's schema. It
 * also checks that unsupported or failing desktops leave files and settings alone, and covers the
 * dialog that asks for the style. EnvironmentOverride and GSettingsSandbox put the environment
 * back when they are destroyed, so settings go to a key file in the sandbox only while they live.
 * Values are read back with the gsettings tool and compared after unquoting.
 */
#include "platform/Wallpaper.h"
#include "editing/DesktopWallpaper.h"
#include "editing/WallpaperDlgUnit.h"

#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

// gtest picks up this overload when it prints a QString in a failure message, so the text shows in
// quotes instead of as raw bytes.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

using namespace ImageFixtures;

namespace {

// Sets an environment variable for the test's lifetime.
class EnvironmentOverride {
public:
  // The constructor records whether the variable was set, and its old value, before changing it.
  // Passing a null value removes the variable instead of setting it.
  EnvironmentOverride(const char *name, const QByteArray &value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  // Restores the old value, or removes the variable if it was not set before, so each test leaves
  // the environment as it found it.
  ~EnvironmentOverride() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive the object. Every use in this file passes a
  // string literal.
  const char *name_;
  // Decides in the destructor between putting old_ back and removing the variable.
  bool had_;
  QByteArray old_;
};

// GSettings writes into a key file in the sandbox's configuration folder,
// never into the user's dconf database.
class GSettingsSandbox {
public:
  // Switches GSettings to the key-file backend for as long as the sandbox object lives. The
  // EnvironmentOverride member puts the previous backend back on destruction.
  GSettingsSandbox() : backend_("GSETTINGS_BACKEND", "keyfile") {}
  // Runs "gsettings get schema key" and fails the current test if the tool fails. It returns the
  // printed GVariant text without the trailing newline, for example 'centered' with its quotes.
  static QString Get(const QString &schema, const QString &key) {
    QString output;
    EXPECT_TRUE(RunTool(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key}, &output))
        << output.toStdString();
    return output.trimmed();
  }
  // Reads the raw key file that the backend writes under the sandbox's configuration folder.
  static QString KeyFile() {
    return QString::fromUtf8(
        ReadBytes(Sandbox::Current()->ConfigHome() + QStringLiteral("/glib-2.0/settings/keyfile")));
  }

private:
  EnvironmentOverride backend_;
};

// Wraps text the way gsettings prints a plain string, so "centered" becomes "'centered'".
QString Quoted(const QString &text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// The text of a GVariant string as gsettings prints it (in single or double
// quotes, with backslash escapes).
QString Unquoted(const QString &printed) {
  QString text;
  // The first and last characters (the quotes) are skipped. Tracing 'it\'s': i, t, then the
  // backslash is dropped and the quote after it is kept, then s, giving it's.
  for (qsizetype i = 1; i + 1 < printed.size(); ++i) {
    // The check i + 2 < size keeps a backslash just before the closing quote from swallowing that
    // quote.
    if (printed.at(i) == QLatin1Char('\\') && i + 2 < printed.size())
      ++i;
    text.append(printed.at(i));
  }
  return text;
}

// The PNG files in the wallpaper folder. Tests use this list to check that exactly one file, or
// none, is left behind.
QStringList WallpaperFiles() {
  return QDir(WallpaperFolder()).entryList({QStringLiteral("*.png")}, QDir::Files);
}

} // namespace

TEST(WallpaperTest, ScaledToTheWholeDesktopOnlyWhenLarger) {
  struct Case {
    QSize picture, desktop, expected;
  };
  // The picture shrinks by the smaller of the two ratios only when it is larger than the desktop.
  // For 4000x1000 in 1600x1200, the factor is min(0.4, 1.2) = 0.4, giving 1600x400, while 800x600
  // already fits and stays as it is. For 10x5 in 5x100 the factor is 0.5 and the height of 2.5
  // rounds to 2.
  const Case cases[] = {
      {{4000, 1000}, {1600, 1200}, {1600, 400}},
      {{800, 600}, {1600, 1200}, {800, 600}},
      {{1000, 3000}, {1600, 1200}, {400, 1200}},
      {{3000, 2400}, {1600, 1200}, {1500, 1200}},
      {{10, 5}, {5, 100}, {5, 2}}, // 2.5 goes to the even neighbour
      {{10, 7}, {5, 100}, {5, 4}}, // 3.5 too
  };
  for (const Case &c : cases)
    EXPECT_EQ(WallpaperSizeFor(c.picture, c.desktop), c.expected)
        << c.picture.width() << "x" << c.picture.height();
}

TEST(WallpaperTest, TheDesktopComesFromXdgCurrentDesktop) {
  using D = Wallpaper::Desktop;
  // Colon-separated lists are covered: ubuntu:GNOME counts as Gnome, but Budgie:GNOME counts as
  // Budgie. Names not in the list are Unsupported.
  const std::pair<const char *, D> cases[] = {
      {"GNOME", D::Gnome},         {"ubuntu:GNOME", D::Gnome}, {"Budgie:GNOME", D::Budgie},
      {"X-Cinnamon", D::Cinnamon}, {"MATE", D::Mate},          {"KDE", D::Plasma},
      {"XFCE", D::Xfce},           {"LXQt", D::Unsupported},   {"", D::Unsupported},
      {"sway", D::Unsupported},
  };
  for (const auto &[name, desktop] : cases)
    EXPECT_EQ(Wallpaper::DesktopFrom(QString::fromLatin1(name)), desktop) << name;
}

// The real GSettings, with each desktop's installed schema, through the
// key-file backend.
TEST(WallpaperTest, GSettingsDesktopsGetThePictureAndItsDisplay) {
  // One sandbox serves the whole loop, so all four desktops write into the same key file. The
  // final check relies on that.
  const GSettingsSandbox settings;
  struct Case {
    Wallpaper::Desktop desktop;
    const char *schema;
    const char *pictureKey;
    bool uri;
    WallpaperStyle style;
    const char *option;
  };
  // Gnome and Budgie share a schema but use different picture keys. MATE stores a plain path while
  // the others store a URI. The expected option strings follow the style: Tile gives wallpaper,
  // Center gives centered and Stretch gives stretched.
  const Case cases[] = {
      {Wallpaper::Desktop::Gnome, "org.gnome.desktop.background", "picture-uri", true, WallpaperStyle::Tile,
       "wallpaper"},
      {Wallpaper::Desktop::Budgie, "org.gnome.desktop.background", "picture-uri-dark", true,
       WallpaperStyle::Center, "centered"},
      {Wallpaper::Desktop::Cinnamon, "org.cinnamon.desktop.background", "picture-uri", true,
       WallpaperStyle::Stretch, "stretched"},
      {Wallpaper::Desktop::Mate, "org.mate.background", "picture-filename", false, WallpaperStyle::Tile,
       "wallpaper"},
  };
  QString previousPath;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.schema);
    // The apostrophe and double quotes in the name test the quoting in both the file name and the
    // GVariant string. The 4000x1000 picture on a 1600x1200 desktop should be saved at 1600x400,
    // as in the scaling test.
    WallpaperRequest request{
        TestPattern(4000, 1000), QStringLiteral("it's a \"view\".jpg"), c.style, {1600, 1200}, c.desktop, {}};
    const WallpaperResult result = SetDesktopWallpaper(request);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(result.path.startsWith(WallpaperFolder()));
    EXPECT_TRUE(QFileInfo(result.path).fileName().startsWith(QStringLiteral("it's a \"view\"-")));
    EXPECT_EQ(QImageReader(result.path).format(), QByteArray("png"));
    EXPECT_EQ(QImageReader(result.path).size(), QSize(1600, 400));
    // One file at a time, and a new name each time so the desktop reloads it.
    EXPECT_EQ(WallpaperFiles(), QStringList{QFileInfo(result.path).fileName()});
    EXPECT_NE(result.path, previousPath);
    previousPath = result.path;

    const QString schema = QString::fromLatin1(c.schema);
    EXPECT_EQ(settings.Get(schema, QStringLiteral("picture-options")), Quoted(QString::fromLatin1(c.option)));
    const QString picture = settings.Get(schema, QString::fromLatin1(c.pictureKey));
    // URI desktops are expected to hold the fully encoded file URL. MATE holds the raw path, and
    // Unquoted undoes the backslash escapes gsettings adds.
    const QString expected =
        c.uri ? QUrl::fromLocalFile(result.path).toString(QUrl::FullyEncoded) : result.path;
    EXPECT_EQ(Unquoted(picture), expected);
  }
  // The section name shows that the MATE value really went through the key-file backend.
  EXPECT_TRUE(settings.KeyFile().contains(QStringLiteral("[org/mate/desktop/background]")));
}

TEST(WallpaperTest, AnUnsupportedOrFailingDesktopChangesNothing) {
  const GSettingsSandbox settings;
  // The GNOME picture is read first so the test can show later that neither failed attempt changed
  // it.
  const QString before =
      settings.Get(QStringLiteral("org.gnome.desktop.background"), QStringLiteral("picture-uri"));
  {
    // LXQt maps to Unsupported through CurrentDesktop, and the error is expected to name the
    // desktop.
    const EnvironmentOverride desktop("XDG_CURRENT_DESKTOP", "LXQt");
    const WallpaperResult result = SetDesktopWallpaper({TestPattern(64, 64),
                                                        QStringLiteral("a.png"),
                                                        WallpaperStyle::Center,
                                                        {1600, 1200},
                                                        Wallpaper::CurrentDesktop(),
                                                        {}});
    EXPECT_TRUE(result.error.contains(QStringLiteral("not supported on this desktop (LXQt)")))
        << result.error.toStdString();
  }
  {
    // Plasma's shell is not there to answer.
    const EnvironmentOverride bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // Pointing the session bus at a socket that does not exist means the Plasma request cannot be
    // answered.
    const WallpaperResult result = SetDesktopWallpaper({TestPattern(64, 64),
                                                        QStringLiteral("a.png"),
                                                        WallpaperStyle::Center,
                                                        {1600, 1200},
                                                        Wallpaper::Desktop::Plasma,
                                                        {}});
    EXPECT_FALSE(result.Ok());
  }
  // Neither failure may leave a PNG in the wallpaper folder.
  EXPECT_EQ(WallpaperFiles(), QStringList());
  EXPECT_EQ(settings.Get(QStringLiteral("org.gnome.desktop.background"), QStringLiteral("picture-uri")),
            before);
}

TEST(WallpaperDlgTest, TheDialogAsksAndSetsTheWallpaper) {
  const GSettingsSandbox settings;
  // Under ubuntu:GNOME the dialog writes to the GNOME schema read back below.
  const EnvironmentOverride desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  TWallPaperDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set Desktop Wallpaper"));
  // Center is the style the dialog starts with.
  EXPECT_EQ(dialog.CmbDisplay()->currentText(), QStringLiteral("Center"));
  // A 200-character name carrying markup checks that the label shows it as plain text.
  const QString longName = QString(200, QLatin1Char('x')) + QStringLiteral("<b>.jpg");
  DialogScript::Seen seen;
  // The script picks index 1 (Tile, as the check after Cancel shows) before OK. That is why
  // picture-options reads 'wallpaper'.
  DialogScript::WithDialog(
      [&](QDialog &shown) {
        seen = DialogScript::Describe(shown);
        dialog.CmbDisplay()->setCurrentIndex(1);
      },
      QStringLiteral("OK"));
  ASSERT_TRUE(dialog.SetAsDesktopWallpaper(TestPattern(32, 16), longName));
  EXPECT_EQ(dialog.LblPictureName()->textFormat(), Qt::PlainText);
  // Either the escaped or the raw form of the markup is accepted in the tooltip.
  EXPECT_TRUE(dialog.LblPictureName()->toolTip().contains(QStringLiteral("&lt;b&gt;.jpg")) ||
              dialog.LblPictureName()->toolTip().contains(QStringLiteral("<b>.jpg")));
  EXPECT_EQ(settings.Get(QStringLiteral("org.gnome.desktop.background"), QStringLiteral("picture-options")),
            QStringLiteral("'wallpaper'"));

  // The choice stays for the next time; cancelling changes nothing.
  DialogScript::ClickButton(QStringLiteral("Cancel"));
  // Cancel returns false, the combo box keeps Tile from the previous run, and no second file
  // appears.
  EXPECT_FALSE(dialog.SetAsDesktopWallpaper(TestPattern(32, 16), QStringLiteral("b.jpg")));
  EXPECT_EQ(dialog.CmbDisplay()->currentText(), QStringLiteral("Tile"));
  EXPECT_EQ(WallpaperFiles().size(), 1);
}
