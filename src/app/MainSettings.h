#pragma once

#include "editing/EditingSettings.h"
#include "viewer/ViewerSettings.h"
#include "web/WebSettings.h"

#include <QString>
#include <QStringList>

class RegistryKey;

// The preferences the program reads when the main window is created and
// writes when it closes. Each feature owns its part (the viewer's, the
// editor's, saving's, the harvester's); the window's own are here. Every
// value read is checked against the range the program can handle, so a
// hand-edited settings file cannot crash or freeze it.
struct MainSettings : ViewerSettings, EditingSettings, SavingSettings, WebSettings {
  bool HideFolderTab = false;
  bool ShowThumbNames = false;
  int FilmstripHeight = 158;
  bool RememberFolders = false;
  QStringList LastOpenFolders;
  bool ShowTipsOnStartup = true;
  bool MenuVisible = true;
  bool CursorBarVisible = true;
  bool ThumbsVisible = true;
  bool NavVisible = true;
  bool StatusVisible = true;
  bool FolderToolBarsVisible = true;
  bool FullScreenMenuVisible = false;
  bool FullScreenCursorBarVisible = false;
  bool FullScreenThumbsVisible = true;
  bool FullScreenListVisible = false;
  bool FullScreenNavVisible = false;
  bool FullScreenStatusVisible = false;
  int FileMruMaxItems = 20;

  // Reads every value, falling back to its default when it is missing,
  // unreadable or out of range.
  static MainSettings Read();

  // Writes every value in the order the window has always written them and
  // commits them together. Returns false (and changes nothing on disk) when
  // the settings could not be stored.
  bool Write() const;

  bool operator==(const MainSettings &) const = default;
};

// "LastOpenFolders" holds the locations separated by ";". A ";" or "%" inside
// a location, and blanks at its ends (which reading trims), are written as
// %3B, %25 and %20 so that every folder name survives the round trip.
QString EncodeLastOpenFolders(const QStringList &locations);
QStringList DecodeLastOpenFolders(const QString &text);
