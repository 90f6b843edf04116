#pragma once

#include "imaging/Resampler.h"
#include "viewer/MagnifierView.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSize>

#include <functional>

class ImageEnView;
class MagnifierView;

// The magnifier's picture: the part of source around centreInImage (picture
// coordinates, pixel edges at whole numbers) enlarged by factor (magnifier
// pixels per picture pixel) and resampled with filter straight into an
// image of size, so that nothing larger than size is ever made, whatever
// the zoom. Output pixels whose centres fall outside the picture take the
// background colour (opaque).
//
// The format follows the resampler: Format_RGB32 for an opaque source,
// Format_ARGB32 for a source with alpha (Format_ARGB32_Premultiplied for a
// premultiplied one). A factor that is not a positive number counts as 1.
// Null for an empty or absurd size.
QImage RenderMagnifier(const QImage &source, QPointF centreInImage, double factor, QSize size,
                       ResampleFilter filter, QColor background);

// The magnifier of the main image view: while the cursor tool "Magnifier" is
// active it floats inside the view centred on the pointer and shows the
// picture under it enlarged by its level times the view's zoom, with the
// view's zoom filter, background colour and transparency display.
//
// It watches the view's viewport and its own window for the pointer
// entering, leaving and moving; the window keeps a counter of how many of
// the two the pointer is in (0 to 2, moves over the view counting as
// entering) and hides the magnifier when it drops to 0.
class Magnifier : public QObject {
  Q_OBJECT

public:
  explicit Magnifier(ImageEnView &view, QObject *parent = nullptr);
  ~Magnifier() override;

  // Whether the slide-show timer runs: the magnifier is hidden meanwhile.
  // Unset: it never runs.
  std::function<bool()> slideShowRunning;

  bool IsActive() const { return active_; }
  // The cursor tool "Magnifier" selected or deselected; deselecting hides.
  void SetActive(bool on);

  // "MagnifyViewWidth" x "MagnifyViewHeight", each side kept within 0 to
  // kMaxSide.
  QSize Size() const;
  void SetSize(QSize size);
  static QSize ClampSize(QSize size);
  static constexpr int kMaxSide = 4096;
  static constexpr QSize kDefaultSize{250, 250};

  // "MagnifyViewLevel", kept within kMinLevel to kMaxLevel.
  int Level() const { return level_; }
  void SetLevel(int level);
  static int ClampLevel(int level);
  static constexpr int kMinLevel = 1;
  static constexpr int kMaxLevel = 100;

  // "MagnifyViewFrame" and "MagnifyHideCursor".
  bool IsFramed() const;
  void SetFramed(bool framed);
  bool HidesCursor() const;
  void SetHideCursor(bool hide);

  int InsideCounter() const { return inside_; }
  // In view coordinates; (-99, -99) until the pointer first moves.
  QPoint LastPointerPosition() const { return lastPointer_; }

  // The pointer entered or left the view or the magnifier; moved over the
  // view (view coordinates). The window's event filters call these; tests
  // may too.
  void PointerEntered();
  void PointerLeft();
  void PointerMoved(QPoint viewPosition);

  // Redraws for the pointer at viewPosition; hides the magnifier when it is
  // inactive, the pointer is outside both views or a slide show runs.
  void UpdateMagnifier(QPoint viewPosition);
  // After a load or a clear, and when a view setting changed.
  void Refresh() { UpdateMagnifier(lastPointer_); }

  MagnifierView &View() { return *window_; }

  // The picture point under a viewport point, and the magnifier pixels per
  // picture pixel, for the view as it is now.
  QPointF ImagePointOf(QPointF viewPosition) const;
  double Factor() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Place(QPoint viewPosition);

  QPointer<ImageEnView> view_;
  QPointer<MagnifierView> window_;
  // The same two widgets seen as plain widgets. Events still arrive while
  // they are being destroyed, when they are no longer of their own types;
  // the event filter looks at them only through these.
  QPointer<QWidget> viewportWidget_;
  QPointer<QWidget> windowWidget_;
  bool active_ = false;
  int level_ = 2;
  int inside_ = 0;
  QPoint lastPointer_{-99, -99};
};
