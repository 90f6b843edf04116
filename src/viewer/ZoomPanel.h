#pragma once

#include <QFrame>

class QLabel;
class QSlider;

// The floating zoom panel: a slider from 1 to 1000 %, the zoom beside it
// and a close mark "x". It hides when it loses the focus.
class ZoomPanel : public QFrame {
  Q_OBJECT
public:
  explicit ZoomPanel(QWidget *parent = nullptr);

  QSlider *ZoomTrackBar() const { return slider_; }
  QLabel *CloseLabel() const { return close_; }
  // Shows the zoom without reporting a change.
  void ShowZoom(double percent);
  // Shows the panel with the slider focused.
  void Open();

Q_SIGNALS:
  // The user moved the slider.
  void PositionChosen(int position);
  // Hidden by its close mark or by losing the focus.
  void Closed();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void CloseWithFocusBack();

  QSlider *slider_ = nullptr;
  QLabel *value_ = nullptr;
  QLabel *close_ = nullptr;
  bool showing_ = false;
};
