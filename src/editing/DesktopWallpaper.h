#pragma once

// Making the shown picture the desktop's wallpaper: scaled down to fit the
// whole virtual desktop when it is larger, written as PNG into our data
// folder, and handed to the desktop's own settings.

#include "platform/Wallpaper.h"

#include <QImage>
#include <QSize>
#include <QString>

// The size the wallpaper file gets: the picture's own, or, when it is wider
// or taller than the desktop, scaled by one factor until it fits (sides
// rounded to the nearest pixel, halves to even).
QSize WallpaperSizeFor(QSize picture, QSize desktop);

// Where our wallpaper files live: "wallpaper" in the program's data folder.
QString WallpaperFolder();

struct WallpaperRequest {
  QImage image;
  QString imageName; // CurrentImageName: the file is named after it
  WallpaperStyle style = WallpaperStyle::Center;
  QSize desktopSize; // the whole virtual desktop
  Wallpaper::Desktop desktop = Wallpaper::Desktop::Unsupported;
  QString folder; // empty for WallpaperFolder()
};

struct WallpaperResult {
  QString error;
  QString path; // the file written, when set
  bool Ok() const { return error.isEmpty(); }
};

// Writes the file and sets it. Every wallpaper gets a file name of its own
// (the picture's name and a number), since desktops do not reload a
// picture whose address is unchanged; our earlier wallpaper files are
// removed once the new one is set. On failure nothing is left behind and
// the desktop is unchanged. The picture on screen is never changed.
WallpaperResult SetDesktopWallpaper(const WallpaperRequest &request);
