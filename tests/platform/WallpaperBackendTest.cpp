#include "platform/Wallpaper.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace ImageFixtures;

namespace {

// A session bus of the test's own, on which xfconfd starts on demand with
// the sandbox's configuration folder, so XFCE's real settings store is used
// without touching the user's.
class PrivateSessionBus {
public:
  PrivateSessionBus() : saved_(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
    if (daemon_.waitForStarted(10000) && daemon_.waitForReadyRead(10000))
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
  }
  ~PrivateSessionBus() {
    // xfconfd leaves when its bus goes.
    daemon_.terminate();
    daemon_.waitForFinished(10000);
    if (saved_.isNull())
      qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
      qputenv("DBUS_SESSION_BUS_ADDRESS", saved_);
  }
  bool IsRunning() const { return !address_.isEmpty(); }

private:
  QByteArray saved_;
  QProcess daemon_;
  QString address_;
};

QString Xfconf(const QStringList &arguments) {
  QString output;
  EXPECT_TRUE(RunTool(QStringLiteral("xfconf-query"),
                      QStringList{QStringLiteral("-c"), QStringLiteral("xfce4-desktop")} + arguments,
                      &output))
      << output.toStdString();
  return output.trimmed();
}

} // namespace

// Every monitor and workspace xfdesktop knows gets the picture and style.
TEST(WallpaperBackendTest, XfceBackdropsThroughXfconf) {
  const PrivateSessionBus bus;
  ASSERT_TRUE(bus.IsRunning());
  const QStringList backdrops = {QStringLiteral("/backdrop/screen0/monitorVirtual1/workspace0"),
                                 QStringLiteral("/backdrop/screen0/monitorHDMI-1/workspace1")};

  // Before xfdesktop has written any backdrop there is nothing to set.
  EXPECT_TRUE(
      Wallpaper::Apply(QStringLiteral("/pictures/a.png"), WallpaperStyle::Tile, Wallpaper::Desktop::Xfce)
          .contains(QStringLiteral("no backdrop")));

  for (const QString &backdrop : backdrops)
    Xfconf({QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("string"), QStringLiteral("-p"),
            backdrop + QStringLiteral("/last-image"), QStringLiteral("-s"), QStringLiteral("/old.png")});
  const QString picture = Sandbox::Current()->Work() + QStringLiteral("/my wallpaper.png");
  ASSERT_EQ(Wallpaper::Apply(picture, WallpaperStyle::Tile, Wallpaper::Desktop::Xfce), QString());
  for (const QString &backdrop : backdrops) {
    SCOPED_TRACE(backdrop.toStdString());
    EXPECT_EQ(Xfconf({QStringLiteral("-p"), backdrop + QStringLiteral("/last-image")}), picture);
    EXPECT_EQ(Xfconf({QStringLiteral("-p"), backdrop + QStringLiteral("/image-style")}), QStringLiteral("2"));
  }
  ASSERT_EQ(Wallpaper::Apply(picture, WallpaperStyle::Stretch, Wallpaper::Desktop::Xfce), QString());
  EXPECT_EQ(Xfconf({QStringLiteral("-p"), backdrops.first() + QStringLiteral("/image-style")}),
            QStringLiteral("3"));
}

// Without Plasma's shell on the bus the refusal says so.
TEST(WallpaperBackendTest, PlasmaWithoutItsShellIsAClearError) {
  const PrivateSessionBus bus;
  ASSERT_TRUE(bus.IsRunning());
  const QString error =
      Wallpaper::Apply(QStringLiteral("/pictures/a.png"), WallpaperStyle::Center, Wallpaper::Desktop::Plasma);
  EXPECT_TRUE(
      error.startsWith(QStringLiteral("The desktop wallpaper could not be set: Plasma did not take it")))
      << error.toStdString();
}
