/*
 * Checks the image view's zoom arithmetic, its mapping between screen points and picture pixels,
 * its background styles, what it paints and when it stops painting. Most tests build a shown view
 * with ShownView, set a picture from the fixtures, and compare CaptureFrame, a viewport grab or
 * the window's backing store against images built independently with Filled, TestPattern and
 * Resample. SettlePainting flushes queued events before anything on screen is read, and
 * PaintedArea, installed as an event filter, measures how much area the paint events cover. Tests
 * that read real pixels wait for the window to be exposed first.
 */
#include "imaging/ImageEnView.h"

#include "ImageFixtures.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace ImageFixtures;

// Readable failures; internal linkage keeps them out of other test files' way.
static void PrintTo(const QRect &rect, std::ostream *out) {
  *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ")";
}
static void PrintTo(const QPoint &point, std::ostream *out) {
  *out << "QPoint(" << point.x() << ", " << point.y() << ")";
}

namespace {

std::unique_ptr<ImageEnView> ShownView(QSize size) {
  auto view = std::make_unique<ImageEnView>();
  view->resize(size);
  view->show();
  // EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions returning
  // void; on a timeout the failure is recorded and the caller still gets the view.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  return view;
}

// The RGB32 default stores every pixel opaque, so pixel() reads back exactly the qRgb values the
// tests compare with.
QImage Filled(QSize size, QRgb color, QImage::Format format = QImage::Format_RGB32) {
  QImage image(size, format);
  image.fill(color);
  return image;
}

// What the window's backing store holds for the viewport: the pixels that
// were really painted, scrolled ones included.
QImage ViewportOnScreen(ImageEnView &view) {
  QWidget *window = view.window();
  // The backing store's device is an image only on some platforms; elsewhere the cast yields null
  // and the empty image returned lets the caller skip.
  auto *device = dynamic_cast<QImage *>(window->backingStore()->paintDevice());
  if (!device)
    return {};
  // The viewport sits inside the scroll area's frame, so its top-left in window coordinates is
  // where its pixels start in the window-sized store.
  const QPoint offset = view.viewport()->mapTo(window, QPoint(0, 0));
  return device->copy(QRect(offset, view.viewport()->size())).convertToFormat(QImage::Format_RGB32);
}

void SettlePainting() {
  // Several rounds, because handling one batch of posted events, such as update requests, can post
  // the paint events that follow from them.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Counts the pixels that paint events ask the viewport to paint.
class PaintedArea : public QObject {
public:
  // A running total since the last reset; the tests set it to zero before each step they measure.
  qint64 pixels = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      // A QRegion's rectangles do not overlap, so summing their areas gives the region's area
      // once.
      for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
        pixels += qint64(rect.width()) * rect.height();
    }
    // Returning false lets the paint event reach the viewport, so counting changes nothing about
    // what is drawn.
    return false;
  }
};

// Scans row by row and stops at the first difference outside the hole, which is reported through
// where when a pointer is given; b must be at least as large as a.
bool SameOutside(const QImage &a, const QImage &b, const QRect &hole, QPoint *where = nullptr) {
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (hole.contains(x, y))
        continue;
      if (a.pixel(x, y) != b.pixel(x, y)) {
        if (where)
          *where = QPoint(x, y);
        return false;
      }
    }
  }
  return true;
}

TEST(ImageEnViewZoom, FitFunctionsIncludingEmptySizes) {
  struct Case {
    QSize image;
    QSize viewport;
    double fit, bestFit, width, height;
  };
  const double min = ImageEnView::kMinZoom;
  const double max = ImageEnView::kMaxZoom;
  // For example 400 x 200 in 200 x 200 is limited by its width to 50 %, while fitting the height
  // alone needs 100 %; 100 x 50 in 400 x 400 fits at 400 %, but best fit does not enlarge and
  // stays at 100 %. Empty pictures or viewports leave the zoom at 100 %, except the side that
  // still has a length.
  const Case cases[] = {
      {{400, 200}, {200, 200}, 50, 50, 50, 100},
      {{100, 50}, {400, 400}, 400, 100, 400, 800},
      {{200, 200}, {200, 200}, 100, 100, 100, 100},
      {{3000, 1}, {300, 300}, 10, 10, 10, max}, // 30000 % is beyond the ceiling
      {{100000, 10}, {1, 1}, min, min, min, 10},
      {{0, 0}, {200, 200}, 100, 100, 100, 100},
      {{100, 0}, {200, 200}, 100, 100, 200, 100},
      {{100, 100}, {0, 0}, 100, 100, 100, 100},
      {{100, 100}, {0, 50}, 100, 100, 100, 50},
      {{100, 100}, {-5, -5}, 100, 100, 100, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height() << " in "
                                    << c.viewport.width() << "x" << c.viewport.height());
    EXPECT_DOUBLE_EQ(ImageEnView::FitZoom(c.image, c.viewport), c.fit);
    EXPECT_DOUBLE_EQ(ImageEnView::BestFitZoom(c.image, c.viewport), c.bestFit);
    EXPECT_DOUBLE_EQ(ImageEnView::FitToWidthZoom(c.image, c.viewport), c.width);
    EXPECT_DOUBLE_EQ(ImageEnView::FitToHeightZoom(c.image, c.viewport), c.height);
    const QSize fitted = ImageEnView::DisplaySize(c.image, ImageEnView::FitZoom(c.image, c.viewport));
    // A zoom held at the minimum can still be too large for the room, as 100000 x 10 in 1 x 1
    // shows, so the fitted size is only checked when nothing was clamped.
    if (!c.image.isEmpty() && !c.viewport.isEmpty() && c.fit > min) {
      EXPECT_LE(fitted.width(), c.viewport.width());
      EXPECT_LE(fitted.height(), c.viewport.height());
    }
  }
  // Odd zooms: each side rounded on its own, never below one pixel.
  EXPECT_EQ(ImageEnView::DisplaySize({100, 50}, 33.3), QSize(33, 17));
  EXPECT_EQ(ImageEnView::DisplaySize({100, 50}, 0.01), QSize(1, 1));
  // A zero zoom gives the default, invalid QSize instead of the one-pixel floor.
  EXPECT_EQ(ImageEnView::DisplaySize({100, 50}, 0), QSize());
}

TEST(ImageEnViewZoom, SetZoomRefusesWhatIsNoZoom) {
  ImageEnView view;
  QSignalSpy changed(&view, &ImageEnView::ZoomChanged);
  // Zero, negative, NaN and both infinities are refused: the zoom stays at 100 % and ZoomChanged
  // is never emitted.
  for (const double bad : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(view.SetZoom(bad));
    EXPECT_EQ(view.Zoom(), 100.0);
  }
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(view.SetZoom(250));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toDouble(), 250.0);
  // Finite but huge or tiny zooms are accepted and clamped to the limits.
  EXPECT_TRUE(view.SetZoom(1e9));
  EXPECT_EQ(view.Zoom(), ImageEnView::kMaxZoom);
  EXPECT_TRUE(view.SetZoom(1e-9));
  EXPECT_EQ(view.Zoom(), ImageEnView::kMinZoom);
}

TEST(ImageEnViewZoom, AutoShrinkFitsLargePicturesOnlyAndFollowsResizes) {
  const auto view = ShownView({200, 100});
  view->SetAutoShrink(true);
  view->SetImage(TestPattern(400, 400));
  // 100 rows for 400 gives 25 %; the 100 x 100 result is centred horizontally at (200 - 100) / 2 =
  // 50.
  EXPECT_DOUBLE_EQ(view->Zoom(), 25.0);
  EXPECT_EQ(view->ImageRect(), QRect(50, 0, 100, 100));
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);

  view->resize(400, 300);
  // After the resize the 300-pixel height allows 75 %, so the picture becomes 300 x 300, still at
  // x = 50.
  EXPECT_DOUBLE_EQ(view->Zoom(), 75.0);
  EXPECT_EQ(view->ImageRect(), QRect(50, 0, 300, 300));

  view->SetImage(TestPattern(50, 20));
  // A picture smaller than the room is not enlarged; 50 x 20 is centred at ((400 - 50) / 2, (300 -
  // 20) / 2) = (175, 140).
  EXPECT_DOUBLE_EQ(view->Zoom(), 100.0);
  EXPECT_EQ(view->ImageRect(), QRect(175, 140, 50, 20));

  // Without auto-shrink the zoom stays with the view from picture to picture.
  view->SetAutoShrink(false);
  ASSERT_TRUE(view->SetZoom(300));
  view->SetImage(TestPattern(400, 400));
  EXPECT_DOUBLE_EQ(view->Zoom(), 300.0);
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
}

TEST(ImageEnViewZoom, FitCommandsUseTheRoomLeftByScrollBars) {
  const auto view = ShownView({200, 200});
  view->SetImage(TestPattern(100, 400));

  view->FitToWidth();
  // The picture is taller than the view, so the vertical bar takes its width
  // and the picture fills what is left, without a horizontal bar.
  const int bar = view->verticalScrollBar()->sizeHint().width();
  // The picture is 100 wide, so each pixel of room left beside the bar adds one percent of zoom.
  EXPECT_DOUBLE_EQ(view->Zoom(), 200.0 - bar);
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(view->viewport()->width(), 200 - bar);

  view->Fit();
  // Fit uses the whole 200 pixels of height: 200 / 400 gives 50 %, and with no scrolling needed
  // both bars disappear.
  EXPECT_DOUBLE_EQ(view->Zoom(), 50.0);
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(view->viewport()->size(), QSize(200, 200));

  view->FitToHeight();
  EXPECT_DOUBLE_EQ(view->Zoom(), 50.0);

  view->SetImage(TestPattern(20, 10));
  view->BestFit();
  // Best fit does not enlarge a small picture, while Fit does: 200 / 20 gives 1000 %.
  EXPECT_DOUBLE_EQ(view->Zoom(), 100.0);
  view->Fit();
  EXPECT_DOUBLE_EQ(view->Zoom(), 1000.0);
}

TEST(ImageEnViewMapping, PointerPixelsAtZoomsCentredAndScrolled) {
  const auto view = ShownView({100, 100});
  view->SetImage(TestPattern(40, 30));
  struct Probe {
    double zoom;
    QPoint viewport;
    std::optional<QPoint> pixel;
  };
  // Centred offsets are (100 - 40) / 2 = 30 and (100 - 30) / 2 = 35; at 50 % the 15-pixel height
  // leaves 42.5, which becomes 42, and screen (41, 43) is one screen pixel in, that is two picture
  // pixels.
  const Probe probes[] = {
      // 100 %: 40 x 30 centred at (30, 35).
      {100, {30, 35}, QPoint(0, 0)},
      {100, {69, 64}, QPoint(39, 29)},
      {100, {29, 35}, std::nullopt},
      {100, {70, 35}, std::nullopt},
      {100, {30, 65}, std::nullopt},
      // 200 %: 80 x 60 at (10, 20); two screen pixels per picture pixel.
      {200, {10, 20}, QPoint(0, 0)},
      {200, {11, 21}, QPoint(0, 0)},
      {200, {12, 20}, QPoint(1, 0)},
      {200, {89, 79}, QPoint(39, 29)},
      {200, {90, 79}, std::nullopt},
      // 50 %: 20 x 15 at (40, 42).
      {50, {40, 42}, QPoint(0, 0)},
      {50, {41, 43}, QPoint(2, 2)},
      {50, {59, 56}, QPoint(38, 28)},
      {50, {39, 42}, std::nullopt},
  };
  for (const Probe &probe : probes) {
    SCOPED_TRACE(testing::Message() << probe.zoom << "% at " << probe.viewport.x() << ","
                                    << probe.viewport.y());
    ASSERT_TRUE(view->SetZoom(probe.zoom));
    EXPECT_EQ(view->ImagePointAt(probe.viewport), probe.pixel);
    if (probe.pixel) {
      // The pixel's top-left corner maps back into the screen pixel probed.
      const QPointF back = view->ViewportPointOf(QPointF(*probe.pixel));
      EXPECT_LE(back.x(), probe.viewport.x());
      EXPECT_GT(back.x() + probe.zoom / 100.0, probe.viewport.x());
    }
  }

  // Scrolled: the viewport's corner shows the scroll position's pixel.
  view->SetImage(TestPattern(400, 300));
  ASSERT_TRUE(view->SetZoom(200));
  view->SetScrollPosition({130, 71});
  EXPECT_EQ(view->ScrollPosition(), QPoint(130, 71));
  // At 200 % a scroll of (130, 71) puts picture point (65, 35.5) at the corner, which falls in
  // pixel (65, 35); the other way, (65, 36) maps to (130 - 130, 72 - 71) = (0, 1).
  EXPECT_EQ(view->ImagePointAt({0, 0}), QPoint(65, 35));
  EXPECT_EQ(view->ViewportPointOf({65, 36}), QPointF(0, 1));
  // Positions out of range are clamped to zero and to the bar's maximum.
  view->SetScrollPosition({-50, 1 << 20});
  EXPECT_EQ(view->ScrollPosition(), QPoint(0, view->verticalScrollBar()->maximum()));
}

TEST(ImageEnViewMapping, PointerSignalsOverPictureAndBackground) {
  const auto view = ShownView({100, 100});
  view->SetImage(TestPattern(40, 30)); // at (30, 35)
  QSignalSpy moved(view.get(), &ImageEnView::MouseMovedOverImage);
  QSignalSpy left(view.get(), &ImageEnView::MouseLeftImage);
  // The point (5, 5) is background, so neither signal fires.
  QTest::mouseMove(view->viewport(), {5, 5});
  EXPECT_EQ(moved.count(), 0);
  EXPECT_EQ(left.count(), 0);
  QTest::mouseMove(view->viewport(), {31, 36});
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.at(0).at(0).toPoint(), QPoint(1, 1));
  // A zoom change moves the picture under a pointer that stays put.
  ASSERT_TRUE(view->SetZoom(50));
  EXPECT_EQ(left.count(), 1);
  QTest::mouseMove(view->viewport(), {41, 43});
  ASSERT_EQ(moved.count(), 2);
  EXPECT_EQ(moved.at(1).at(0).toPoint(), QPoint(2, 2));
}

TEST(ImageEnViewBackground, EveryStylePaintsItsOwnBackgroundAroundThePicture) {
  const auto view = ShownView({64, 64});
  const QRgb picture = qRgb(200, 30, 40);
  view->SetImage(Filled({16, 16}, picture));
  // The 16 x 16 picture is centred in 64 x 64, at (64 - 16) / 2 = 24.
  const QRect imageRect(24, 24, 16, 16);
  ASSERT_EQ(view->ImageRect(), imageRect);
  view->SetBackgroundColor(QColor(90, 110, 130));

  QList<QImage> frames;
  for (int style = 0; style < ImageEnView::kBackgroundStyleCount; ++style) {
    ASSERT_TRUE(view->SetBackgroundStyle(style));
    EXPECT_EQ(view->BackgroundStyle(), style);
    frames.append(view->CaptureFrame());
    ASSERT_EQ(frames.last().size(), QSize(64, 64));
    for (int y = imageRect.top(); y <= imageRect.bottom(); ++y) {
      for (int x = imageRect.left(); x <= imageRect.right(); ++x)
        ASSERT_EQ(frames.last().pixel(x, y), picture) << "style " << style << " at " << x << "," << y;
    }
  }
  // Only the solid style has an exact expected frame; the other styles are checked by being
  // pairwise different and, for the frame styles, by matching it beyond ten pixels around the
  // picture.
  EXPECT_EQ(frames.at(ImageEnView::Solid), [&] {
    QImage expected = Filled({64, 64}, qRgb(90, 110, 130));
    QPainter(&expected).fillRect(imageRect, QColor(picture));
    return expected;
  }());
  for (int a = 0; a < frames.size(); ++a) {
    for (int b = a + 1; b < frames.size(); ++b)
      EXPECT_NE(frames.at(a), frames.at(b)) << "styles " << a << " and " << b << " look alike";
  }
  // The frames hug the picture: beyond a few pixels the background is flat.
  for (const int style : {ImageEnView::BevelFrame, ImageEnView::ShadowFrame}) {
    SCOPED_TRACE(style);
    QPoint where;
    EXPECT_TRUE(SameOutside(frames.at(style), frames.at(ImageEnView::Solid),
                            imageRect.adjusted(-10, -10, 10, 10), &where))
        << where.x() << "," << where.y();
  }
  // Out-of-range styles are refused and the last valid style stays in effect.
  EXPECT_FALSE(view->SetBackgroundStyle(ImageEnView::kBackgroundStyleCount));
  EXPECT_FALSE(view->SetBackgroundStyle(-1));
  EXPECT_EQ(view->BackgroundStyle(), ImageEnView::kBackgroundStyleCount - 1);

  // Hatches contrast with the colour: lighter lines on black, darker on white.
  view->SetBackgroundStyle(ImageEnView::Cross);
  for (const QRgb color : {qRgb(0, 0, 0), qRgb(255, 255, 255)}) {
    view->SetBackgroundColor(QColor(color));
    const QImage frame = view->CaptureFrame();
    int ink = 0;
    // Along row 2 of the first 20 columns every pixel must lean away from the background, lighter
    // on black and darker on white, and at least one must differ by 100 grey levels.
    for (int x = 0; x < 20; ++x) {
      const int difference = qGray(frame.pixel(x, 2)) - qGray(color);
      ink = std::max(ink, std::abs(difference));
      EXPECT_TRUE(color == qRgb(0, 0, 0) ? difference >= 0 : difference <= 0);
    }
    EXPECT_GE(ink, 100);
  }
}

TEST(ImageEnViewBackground, TransparencyShowsTheChessboardOrIsIgnored) {
  const auto view = ShownView({64, 64});
  view->SetBackgroundColor(Qt::white);
  ASSERT_TRUE(view->SetBackgroundStyle(ImageEnView::Chessboard));
  // Left half: red kept under alpha 0; right half opaque blue.
  QImage picture(32, 32, QImage::Format_ARGB32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x)
      picture.setPixel(x, y, x < 16 ? qRgba(255, 0, 0, 0) : qRgba(0, 0, 255, 255));
  }
  view->SetImage(picture);
  ASSERT_EQ(view->ImageRect(), QRect(16, 16, 32, 32));
  EXPECT_EQ(view->Image().format(), QImage::Format_ARGB32);

  // With alpha shown, the transparent left half shows only the chessboard under it, while the
  // opaque right half stays blue.
  ASSERT_TRUE(view->ShowAlpha());
  const QImage shown = view->CaptureFrame();
  QSet<QRgb> beneath;
  for (int y = 16; y < 48; ++y) {
    for (int x = 16; x < 32; ++x)
      beneath.insert(shown.pixel(x, y));
    EXPECT_EQ(shown.pixel(40, y), qRgb(0, 0, 255));
  }
  // The chessboard's two colours show through: white and a grey towards its
  // contrast.
  EXPECT_EQ(beneath, QSet<QRgb>({qRgb(255, 255, 255), qRgb(179, 179, 179)}));

  // With alpha ignored, the transparent half shows its stored red at full opacity, checked at 100
  // % and at 150 %.
  for (const double zoom : {100.0, 150.0}) {
    SCOPED_TRACE(zoom);
    view->SetShowAlpha(false);
    ASSERT_TRUE(view->SetZoom(zoom));
    view->SetScrollPosition({0, 0});
    const QImage opaque = view->CaptureFrame();
    const QRect rect = view->ImageRect();
    const QPoint left = rect.topLeft() + QPoint(2, 2);
    const QPoint right = rect.topLeft() + QPoint(rect.width() * 3 / 4, 2);
    EXPECT_EQ(opaque.pixel(left), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(opaque.pixel(left)), 255);
    EXPECT_EQ(opaque.pixel(right), qRgb(0, 0, 255));
    view->SetShowAlpha(true);
    EXPECT_NE(view->CaptureFrame().pixel(left), qRgb(255, 0, 0));
    ASSERT_TRUE(view->SetZoom(100));
  }
}

TEST(ImageEnViewPainting, ZoomedViewEqualsTheWholePictureResampledAndCropped) {
  struct Case {
    double zoom;
    QSize picture;
    ResampleFilter filter;
    QPoint scroll;
  };
  const Case cases[] = {
      {400, {96, 72}, ResampleFilter::Bicubic, {37, 21}},
      {400, {96, 72}, ResampleFilter::None, {130, 140}},
      {25, {1200, 900}, ResampleFilter::Lanczos3, {41, 17}},
      {25, {1200, 900}, ResampleFilter::FastLinear, {5, 90}},
  };
  const auto view = ShownView({160, 120});
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << "% filter " << int(c.filter));
    const QImage picture = TestPattern(c.picture.width(), c.picture.height());
    view->SetImage(picture);
    view->SetZoomFilter(c.filter);
    ASSERT_TRUE(view->SetZoom(c.zoom));
    view->SetScrollPosition(c.scroll);
    ASSERT_EQ(view->ScrollPosition(), c.scroll);
    // The expected frame resamples the whole picture to its display size with the same filter and
    // crops it at the scroll position, which is in display pixels; rounding may differ by up to 2
    // per channel.
    const QImage whole = Resample(picture, ImageEnView::DisplaySize(picture.size(), c.zoom), c.filter);
    const QImage expected = whole.copy(QRect(c.scroll, view->viewport()->size()));
    EXPECT_LE(MaxChannelDifference(view->CaptureFrame(), expected), 2);
  }
}

TEST(ImageEnViewPainting, ScrollingRepaintsOnlyWhatItUncoversAndStaysConsistent) {
  const auto view = ShownView({160, 120});
  const QImage picture = TestPattern(300, 200);
  view->SetImage(picture);
  ASSERT_TRUE(view->SetZoom(200));
  // At 200 % the 300 x 200 picture is shown at 600 x 400.
  const QImage whole = Resample(picture, {600, 400}, view->ZoomFilter());
  SettlePainting();
  if (ViewportOnScreen(*view).isNull())
    GTEST_SKIP() << "this platform's backing store is no image";

  PaintedArea painted;
  view->viewport()->installEventFilter(&painted);
  const QPoint steps[] = {{37, 0}, {0, 29}, {-13, 41}, {130, -7}, {3, 3}, {-150, -60}, {255, 128}};
  QPoint position;
  for (const QPoint &step : steps) {
    position = view->ScrollPosition() + step;
    painted.pixels = 0;
    view->SetScrollPosition(position);
    ASSERT_EQ(view->ScrollPosition(), position);
    SettlePainting();
    SCOPED_TRACE(testing::Message() << "scrolled to " << position.x() << "," << position.y());
    const QSize size = view->viewport()->size();
    // When a step is smaller than the viewport, only the uncovered strips should need painting;
    // |dx| x height plus |dy| x width counts the corner twice, so it bounds the area from above.
    if (std::abs(step.x()) < size.width() && std::abs(step.y()) < size.height()) {
      const qint64 uncovered =
          qint64(std::abs(step.x())) * size.height() + qint64(std::abs(step.y())) * size.width();
      EXPECT_GT(painted.pixels, 0);
      EXPECT_LE(painted.pixels, uncovered);
    }
    // At 200 % the corner pixel is half the scroll position, rounded down.
    EXPECT_EQ(view->ImagePointAt({0, 0}), QPoint(position.x() / 2, position.y() / 2));
    const QImage onScreen = ViewportOnScreen(*view);
    EXPECT_LE(MaxChannelDifference(onScreen, whole.copy(QRect(position, onScreen.size()))), 2);
    // Pixels moved by scrolling and pixels painted afresh must add up to exactly what a full
    // render gives.
    EXPECT_EQ(onScreen, view->CaptureFrame());
  }
}

TEST(ImageEnViewPainting, EmptyViewAndPrintout) {
  const auto view = ShownView({50, 40});
  view->SetBackgroundColor(QColor(10, 20, 30));
  EXPECT_FALSE(view->HasImage());
  EXPECT_EQ(view->CaptureFrame(), Filled({50, 40}, qRgb(10, 20, 30)));
  // With no picture the whole frame is background and no point maps to a pixel.
  EXPECT_EQ(view->ImagePointAt({25, 20}), std::nullopt);

  view->SetImage(Filled({40, 40}, qRgb(255, 0, 0)));
  EXPECT_TRUE(view->HasImage());
  QImage page = Filled({200, 100}, qRgb(255, 255, 255));
  {
    QPainter painter(&page);
    // The 40 x 40 picture is scaled by 100 / 40 to fill the page's height and centred horizontally
    // at (200 - 100) / 2 = 50, so it covers columns 50 to 149.
    view->RenderTo(painter, page.rect());
  }
  EXPECT_EQ(page.pixel(49, 50), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(50, 0), qRgb(255, 0, 0));
  EXPECT_EQ(page.pixel(149, 99), qRgb(255, 0, 0));
  EXPECT_EQ(page.pixel(150, 50), qRgb(255, 255, 255));

  view->Clear();
  EXPECT_FALSE(view->HasImage());
  EXPECT_EQ(view->CaptureFrame(), Filled({50, 40}, qRgb(10, 20, 30)));
}

TEST(ImageEnViewPainting, SamePictureSizeKeepsTheScrollPosition) {
  const auto view = ShownView({100, 100});
  view->SetImage(TestPattern(300, 300));
  view->SetScrollPosition({120, 80});
  // An edit of the same size keeps the scroll position; a picture one pixel wider resets it to the
  // origin.
  view->SetImage(TestPattern(300, 300, true)); // an edit of the same picture
  EXPECT_EQ(view->ScrollPosition(), QPoint(120, 80));
  view->SetImage(TestPattern(301, 300));
  EXPECT_EQ(view->ScrollPosition(), QPoint(0, 0));
}

} // namespace

TEST(ImageEnViewHooks, TheEditingToolsSeeTheMouseFirstAndDrawOverThePicture) {
  ImageEnView view;
  view.resize(200, 150);
  QImage picture(100, 80, QImage::Format_RGB32);
  picture.fill(Qt::white);
  view.SetImage(picture);
  view.show();
  int presses = 0;
  // The hook returns true for every event; the test only checks that the press reached it.
  view.SetMouseHook([&](QMouseEvent &event) {
    if (event.type() == QEvent::MouseButtonPress)
      ++presses;
    return true;
  });
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 75));
  EXPECT_EQ(presses, 1);

  // The overlay appears in what the viewport shows, but CaptureFrame leaves it out.
  view.SetOverlayPainter([](QPainter &painter) { painter.fillRect(QRect(95, 70, 10, 10), Qt::red); });
  const QImage shown = view.viewport()->grab().toImage();
  EXPECT_EQ(shown.pixelColor(100, 75), QColor(Qt::red));
  EXPECT_EQ(shown.pixelColor(60, 50), QColor(Qt::white));
  EXPECT_EQ(view.CaptureFrame().pixelColor(100, 75), QColor(Qt::white))
      << "the captured picture has no marks";
}

TEST(ImageEnViewFrames, AFittedPictureLeavesRoomForItsFrame) {
  ImageEnView view;
  view.resize(300, 200);
  view.show();
  view.SetAutoShrink(true);
  QImage picture(1200, 800, QImage::Format_RGB32);
  picture.fill(Qt::white);
  view.SetImage(picture);
  const QRect plain = view.ImageRect();
  // With auto-shrink the framed picture is fitted smaller than the plain one, so the shadow keeps
  // at least five pixels on the right and below.
  ASSERT_TRUE(view.SetBackgroundStyle(10)); // Shadow Frame
  const QRect framed = view.ImageRect();
  EXPECT_LT(framed.width(), plain.width());
  EXPECT_LT(framed.bottom() + 5, view.viewport()->height()) << "the shadow below the picture stays in sight";
  EXPECT_LT(framed.right() + 5, view.viewport()->width());
}

// Rendering ahead stops once the neighbouring tiles are there: a view left
// alone runs no timer and paints nothing.
TEST(ImageEnViewIdle, RenderingAheadEndsAndTheViewFallsQuiet) {
  auto view = ShownView(QSize(300, 200));
  view->SetImage(TestPattern(1200, 900));
  ASSERT_TRUE(view->SetZoom(150));
  // At 150 % the 1200 x 900 picture becomes 1800 x 1350, far larger than the view, scrolled here
  // to the middle horizontally.
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
  SettlePainting();
  // Lists the timers registered for the view and each of its children by class name and interval,
  // so a failure shows what is still running.
  const auto timersLeft = [&] {
    QStringList running;
    QList<QObject *> objects = view->findChildren<QObject *>();
    objects.prepend(view.get());
    for (QObject *object : std::as_const(objects))
      for (const auto &timer : QAbstractEventDispatcher::instance()->registeredTimers(object))
        running << QString::fromLatin1(object->metaObject()->className()) +
                       QStringLiteral(" every %1 ms").arg(timer.interval);
    return running;
  };
  // Each turn renders at most one strip; four strips are all there is.
  for (int turn = 0; turn < 50 && !timersLeft().isEmpty(); ++turn)
    QCoreApplication::processEvents();
  EXPECT_TRUE(timersLeft().isEmpty()) << timersLeft().join("\n").toStdString();
  PaintedArea painted;
  view->viewport()->installEventFilter(&painted);
  // Once no timers remain, twenty more event rounds must not cause any painting at all.
  for (int turn = 0; turn < 20; ++turn)
    QCoreApplication::processEvents();
  EXPECT_EQ(painted.pixels, 0);
  EXPECT_TRUE(timersLeft().isEmpty());
}
