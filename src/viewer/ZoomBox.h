#pragma once

#include <QObject>
#include <QString>

class ImageEnView;
class QComboBox;
class QWidget;
class ZoomControl;
class ZoomPanel;

// The tool bar's zoom percentage box and the zoom panel with its slider: both
// show the view's zoom as it changes, and hand what the user chooses or
// types to the zoom rules.
class ZoomBox : public QObject {
  Q_OBJECT
public:
  // The box goes on `strip`, the panel floats over `window`.
  ZoomBox(ZoomControl &zoom, ImageEnView &view, QWidget *strip, QWidget *window);

  QComboBox *Box() const { return box_; }
  ZoomPanel *Panel() const { return panel_; }
  // The box, the panel or a control of either.
  bool Contains(const QWidget *widget) const;

  // Shows the view's zoom in the box and on the slider.
  void ShowZoom();
  // The box's text as a zoom command.
  void Apply();
  // Opens the panel beside `button`, or closes it.
  void TogglePanel(QWidget *button);
  // After the window was resized: the open panel stays in it.
  void KeepPanelPlaced();
  // The window is closing: what the box reports now is no command.
  void Close() { closing_ = true; }

Q_SIGNALS:
  // Enter in the box hands the keys back to the window.
  void KeysReturned();
  void ZoomRefused(const QString &message);

private:
  void PlacePanel();

  ZoomControl &zoom_;
  ImageEnView &view_;
  QWidget *window_;
  QWidget *button_ = nullptr;
  QComboBox *box_ = nullptr;
  ZoomPanel *panel_ = nullptr;
  bool showing_ = false;
  bool closing_ = false;
};
