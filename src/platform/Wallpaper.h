#pragma once

// The desktop's wallpaper, set through the desktop environment the session
// runs (XDG_CURRENT_DESKTOP): GNOME, Budgie, Cinnamon and MATE through
// their GSettings schemas (the gsettings tool), KDE Plasma through its shell's
// D-Bus scripting, XFCE through xfconf-query. Any other desktop gets a clear
// refusal, and nothing is changed.

#include <QCoreApplication>
#include <QString>

enum class WallpaperStyle { Center, Tile, Stretch };

class Wallpaper {
  Q_DECLARE_TR_FUNCTIONS(Wallpaper)

public:
  enum class Desktop { Gnome, Budgie, Cinnamon, Mate, Plasma, Xfce, Unsupported };

  // The first desktop of a colon-separated XDG_CURRENT_DESKTOP value that we
  // can serve ("ubuntu:GNOME" is GNOME, "Budgie:GNOME" Budgie, "X-Cinnamon"
  // Cinnamon, "KDE" Plasma).
  static Desktop DesktopFrom(const QString &currentDesktop);
  static Desktop CurrentDesktop();

  // Makes the picture file (a full path) the wallpaper of every screen and
  // workspace, shown as style asks. Returns the message for the user, empty
  // on success; on failure the desktop's settings are as they were.
  static QString Apply(const QString &picturePath, WallpaperStyle style, Desktop desktop);
  static QString Apply(const QString &picturePath, WallpaperStyle style) {
    return Apply(picturePath, style, CurrentDesktop());
  }
};
