#pragma once

#include "web/ProxySettings.h"

#include <QString>
#include <QStringList>

class RegistryKey;

// The preferences the main window reads when it is created and writes when it
// closes. Until each subsystem owns its piece of live state, the window keeps
// the values here; every value read is checked against the range the program
// can handle, so a hand-edited settings file cannot crash or freeze it.
struct MainSettings {
  static constexpr int kButtonFaceColor = -2147483633; // system colour 15

  int SlideShowInterval = 5000;
  bool StartAtBeginning = false;
  bool StopAtStart = true;
  bool PlayInReverse = false;
  int BackGroundColor = kButtonFaceColor;
  int BackGroundStyle = 10;
  bool AnimateGif = true;
  bool AutoSaveImages = true;
  bool HideFolderTab = false;
  bool AlphaChannel = true;
  int ImageTransitionSound = 1;
  int UndoBufferSize = 15;
  int DefaultJpegQuality = 80;
  bool ShowThumbNames = false;
  int FilmstripHeight = 158;
  int ResizeFilter2 = 9;
  int ZoomFilter = 9;
  int TransitionTime = 800;
  int ImageTransitionEffect = 1;
  bool RandomTransition = false;
  int MagnifyViewWidth = 250;
  int MagnifyViewHeight = 250;
  int MagnifyViewLevel = 2;
  bool MagnifyViewFrame = false;
  bool MagnifyHideCursor = true;
  bool MagnifyShowOptions = false;
  bool RememberFolders = false;
  QStringList LastOpenFolders;
  bool ShowOpenFromIE = true;
  bool MaskStartPage = false;
  bool ShowTipsOnStartup = true;
  TProxySettings Proxy;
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
  int WandTolerance = 15;
  int WandMode = 0;

  // Reads every value, falling back to its default when it is missing,
  // unreadable or out of range.
  static MainSettings Read();

  // Writes every value in the order the window has always written them and
  // commits them together. Returns false (and changes nothing on disk) when
  // the settings could not be stored.
  bool Write() const;

  bool operator==(const MainSettings &) const = default;

  // Only 400, 800 and 1200 ms are offered; anything else is the slowest.
  static int NormalizeTransitionTime(int milliseconds);
};

// "LastOpenFolders" holds the locations separated by ";". A ";" or "%" inside
// a location, and blanks at its ends (which reading trims), are written as
// %3B, %25 and %20 so that every folder name survives the round trip.
QString EncodeLastOpenFolders(const QStringList &locations);
QStringList DecodeLastOpenFolders(const QString &text);
