#pragma once

#include <QColor>
#include <QPalette>

// The picture viewer's preferences: the slide show, transitions, the view's
// background and zoom filter, animation and the magnifier.
struct ViewerSettings {
  static constexpr int kButtonFaceColor = -2147483633; // system colour 15

  int SlideShowInterval = 5000;
  bool StartAtBeginning = false;
  bool StopAtStart = true;
  bool PlayInReverse = false;
  int BackGroundColor = kButtonFaceColor;
  int BackGroundStyle = 10;
  bool AnimateGif = true;
  bool AlphaChannel = true;
  int ImageTransitionSound = 1;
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

  bool operator==(const ViewerSettings &) const = default;

  // Only 400, 800 and 1200 ms are offered; anything else is the slowest.
  static int NormalizeTransitionTime(int milliseconds) {
    return milliseconds == 400 || milliseconds == 800 ? milliseconds : 1200;
  }
};

// Colours are stored as 0x00BBGGRR or as a system colour index with the top
// bit set; the only system colour the program offers is the button face.
inline QColor ColorFromStored(int stored, const QPalette &palette) {
  if (stored < 0)
    return palette.color(QPalette::Button);
  return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}
