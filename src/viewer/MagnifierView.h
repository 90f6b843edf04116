#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>

// The magnifier's window: a small frame inside the image view's viewport
// that shows a picture rendered at its client size. The pointer is over it
// nearly all the time, since it follows the pointer centred; mouse events
// it receives are left unhandled, so Qt passes them on to the viewport
// below, translated, and the magnifier acts like the view it covers.
class MagnifierView : public QFrame {
  Q_OBJECT

public:
  explicit MagnifierView(QWidget *parent = nullptr);
  ~MagnifierView() override;

  // Shown at the client area's top left; transparent pixels show the
  // background colour.
  void SetPicture(const QImage &picture, const QColor &background);
  const QImage &Picture() const { return picture_; }

  // A single-line border, or none.
  bool IsFramed() const { return frameShape() != QFrame::NoFrame; }
  void SetFramed(bool framed);
  // No pointer over the magnifier, or a cross.
  bool IsCursorHidden() const { return cursorHidden_; }
  void SetCursorHidden(bool hidden);

  QSize ClientSize() const { return contentsRect().size(); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QImage picture_;
  QColor background_;
  bool cursorHidden_ = false;
};
