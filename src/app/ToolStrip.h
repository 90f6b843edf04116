#pragma once

#include "app/ToolBarPanel.h"

class Commands;
class ImageEnView;
class KeyGrabEdit;
class QToolButton;
class ZoomBox;
class ZoomControl;

// The tool bar's strip: the command table's buttons in their order, the
// zoom box in its place, the two page buttons sharing one place, and the
// key-grab edit at the end that holds the window's keys.
class ToolStrip : public GradientPanel {
  Q_OBJECT
public:
  // The zoom box's panel belongs to `window`.
  ToolStrip(Commands &commands, ZoomControl &zoom, ImageEnView &view, QWidget *window, QWidget *parent);

  ZoomBox *Zoom() const { return zoomBox_; }
  KeyGrabEdit *KeyGrab() const { return keyGrab_; }
  QToolButton *Button(const QString &objectName) const;
  // The auto-fit button shows the mode, whatever the click asked for.
  void ShowAutoFit(bool on);

Q_SIGNALS:
  // The keys go back to the window: after a click while the zoom box had
  // them, or after a click on the slide-show button.
  void KeysReturned();

private:
  ZoomBox *zoomBox_ = nullptr;
  KeyGrabEdit *keyGrab_ = nullptr;
  QToolButton *autoFit_ = nullptr;
};
