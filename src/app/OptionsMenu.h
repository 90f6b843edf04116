#pragma once

#include <QObject>

class ImageEnView;
class PictureDisplay;
class QAction;
class QMenu;
class QWidget;
struct MainSettings;

// The Options menu's choices of how pictures are shown: background style
// and colour, transition effect, speed and sound, and the zoom filter. A
// choice applies at once and is kept in the settings, whether it came from
// the menu, the image view's pop-up menu or the preferences.
class OptionsMenu : public QObject {
  Q_OBJECT
public:
  OptionsMenu(ImageEnView &view, PictureDisplay &display, MainSettings &settings, QWidget *dialogParent);

  // Appends the choice submenus to `options`.
  void AddTo(QMenu *options);

  // The colour as the settings store it (0x00BBGGRR, or the window colour's
  // stand-in).
  void SetBackgroundColor(int stored);
  void SetBackgroundStyle(int style);
  void SetZoomFilter(int number);
  // Transparent parts shown as such, or over the background.
  void SetTransparency(bool on);
  // A transition's number, or the menu's "Random" item.
  void SetTransitionEffect(int number);
  void SetTransitionSound(int number);
  void SetTransitionTime(int milliseconds);

private:
  // Ticks the item whose colour is the view's, whichever way it was chosen;
  // "Custom Color..." for any other.
  void TickBackgroundColor();
  void ChooseCustomColor();

  ImageEnView &view_;
  PictureDisplay &display_;
  MainSettings &settings_;
  QWidget *dialogParent_;
  QMenu *backgroundColorMenu_ = nullptr;
  QAction *customColorItem_ = nullptr;
};
