/*
 * Checks the magnifier in two layers. The first is RenderMagnifier, which turns a source image, a
 * centre in picture coordinates, a factor, an output size, a filter and a background colour into
 * one image. The second is the Magnifier object, which sits on an ImageEnView, follows the pointer
 * and shows that rendering in its own view. The rendering tests compare the result with
 * ResampleRegion on the picture rectangle the magnifier should cover, and check that pixels off
 * the picture are background. The Magnifier fixture exposes and configures the view before
 * attaching the magnifier, and Expected rebuilds the wanted picture from the view's zoom and the
 * magnifier's level.
 */
#include "viewer/Magnifier.h"

#include "ImageFixtures.h"
#include "imaging/ImageEnView.h"
#include "viewer/MagnifierView.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace ImageFixtures;

namespace {

// One colour passed to every render and to the view, so BackgroundOutside has a single value to
// compare against.
const QColor kBackground(10, 200, 30);

// Whether every pixel outside `inside` is the opaque background colour.
bool BackgroundOutside(const QImage &image, const QRect &inside) {
  // Converting to ARGB32 makes pixel() return full QRgb values with alpha, so a transparent pixel
  // does not match the opaque kBackground. An empty `inside` contains no point, so every pixel is
  // then checked.
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x)
      if (!inside.contains(x, y) && pixels.pixel(x, y) != kBackground.rgba())
        return false;
  return true;
}

} // namespace

TEST(RenderMagnifier, InsideThePictureItIsTheResamplerOnTheSourceRectangle) {
  const QImage source = TestPattern(64, 48);
  const ResampleFilter filters[] = {ResampleFilter::None, ResampleFilter::FastLinear,
                                    ResampleFilter::Lanczos3, ResampleFilter::Bicubic};
  for (const ResampleFilter filter : filters) {
    SCOPED_TRACE(int(filter));
    // 20 x 16 pixels at 2x around (30.5, 20.5): picture pixels 25.5 to 35.5
    // and 16.5 to 24.5.
    const QImage magnified = RenderMagnifier(source, {30.5, 20.5}, 2.0, {20, 16}, filter, kBackground);
    const QImage expected = ResampleRegion(source, QRectF(25.5, 16.5, 10, 8), {20, 16}, filter);
    ASSERT_EQ(magnified.size(), QSize(20, 16));
    // The test pattern here has no alpha, so the result is the opaque format.
    EXPECT_EQ(magnified.format(), QImage::Format_RGB32);
    EXPECT_EQ(MaxChannelDifference(magnified, expected), 0);
  }
}

TEST(RenderMagnifier, OutsideThePictureIsBackgroundAndTransparencyIsKept) {
  // 250 x 250 at 2x with the pointer on the top-left pixel: about 125 x 125
  // picture pixels, the part above and left of the picture in the
  // background colour.
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha);
    const QImage source = TestPattern(200, 150, alpha);
    const QImage magnified =
        RenderMagnifier(source, {0.5, 0.5}, 2.0, {250, 250}, ResampleFilter::FastLinear, kBackground);
    ASSERT_EQ(magnified.size(), QSize(250, 250));
    EXPECT_EQ(magnified.hasAlphaChannel(), alpha);
    // Output pixel 124 is the first whose centre lies on the picture.
    const QRect onPicture(124, 124, 126, 126);
    // Output pixel x has its centre at picture x 0.5 + (x + 0.5 - 125) / 2. For 124 that is 0.25,
    // on the picture; for 123 it is -0.25, off it. The 126 pixels from 124 to 249 cover 63 picture
    // pixels starting at 0.
    EXPECT_TRUE(BackgroundOutside(magnified, onPicture));
    const QImage expected =
        ResampleRegion(source, QRectF(0, 0, 63, 63), {126, 126}, ResampleFilter::FastLinear);
    EXPECT_EQ(MaxChannelDifference(magnified.copy(onPicture), expected), 0);
  }
  // The bottom-right corner of a picture whose sides the factor does not
  // divide evenly.
  const QImage source = TestPattern(37, 23);
  const QImage magnified =
      RenderMagnifier(source, {36.5, 22.5}, 3.0, {30, 30}, ResampleFilter::None, kBackground);
  // With the centre at output pixel 15 of 30 at 3x, the left edge maps to 36.5 - 15 / 3 = 31.5.
  // Pixel 16's centre maps to 37.0, past the last column, so only pixels 0 to 15 show the picture,
  // 16 / 3 picture pixels wide. Vertically, 22.5 - 5 = 17.5 likewise.
  EXPECT_TRUE(BackgroundOutside(magnified, QRect(0, 0, 16, 16)));
  EXPECT_EQ(MaxChannelDifference(magnified.copy(0, 0, 16, 16),
                                 ResampleRegion(source, QRectF(31.5, 17.5, 16 / 3.0, 16 / 3.0), {16, 16},
                                                ResampleFilter::None)),
            0);
}

TEST(RenderMagnifier, NeverMakesMoreThanItsOwnSizeWhateverTheFactor) {
  const QImage source = TestPattern(300, 200);
  const QSize size(90, 70);
  struct Case {
    double factor;
    QPointF centre;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each case is a factor or centre that makes the covered region huge, tiny, empty or undefined;
  // the output size must still be exactly `size`.
  const Case cases[] = {
      {1e-5, {150, 100}},  // zoomed far out: millions of picture pixels wide
      {1e-5, {-4e6, 3e6}}, // and far off the picture
      {6400.0, {150, 100}}, {6400.0 * 100, {299.99, 199.99}},
      {0.0, {150, 100}},    {-2.0, {150, 100}},
      {nan, {150, 100}},    {2.0, {nan, 100}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.factor);
    const QImage magnified =
        RenderMagnifier(source, c.centre, c.factor, size, ResampleFilter::Bicubic, kBackground);
    EXPECT_EQ(magnified.size(), size);
  }
  // A factor that is no number counts as 1.
  EXPECT_EQ(
      MaxChannelDifference(RenderMagnifier(source, {150, 100}, 0.0, size, ResampleFilter::None, kBackground),
                           RenderMagnifier(source, {150, 100}, 1.0, size, ResampleFilter::None, kBackground)),
      0);
  // Zoomed far in, one picture pixel fills the magnifier.
  QImage onePixel(size, QImage::Format_RGB32);
  // At 1e6 the 90 output pixels span 0.00009 picture pixels around (150.5, 100.5), all inside
  // pixel (150, 100).
  onePixel.fill(source.pixel(150, 100));
  EXPECT_EQ(
      MaxChannelDifference(
          RenderMagnifier(source, {150.5, 100.5}, 1e6, size, ResampleFilter::None, kBackground), onePixel),
      0);
  // A zero side, or a side too large, gives a null image rather than a clamped one.
  EXPECT_TRUE(RenderMagnifier(source, {0, 0}, 2.0, {0, 10}, ResampleFilter::None, kBackground).isNull());
  EXPECT_TRUE(RenderMagnifier(source, {0, 0}, 2.0, {100000, 10}, ResampleFilter::None, kBackground).isNull());
  // No picture: all background.
  EXPECT_TRUE(
      BackgroundOutside(RenderMagnifier({}, {0, 0}, 2.0, size, ResampleFilter::None, kBackground), {}));
}

namespace {

// The fixture uses a 400 x 300 view, exposed before anything is set, showing a 200 x 150 pattern
// with alpha at zoom 100, with a 60 x 40 magnifier attached. The ASSERT in SetUp ends the test if
// the window is never exposed.
class MagnifierTest : public testing::Test {
protected:
  void SetUp() override {
    view->resize(400, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->SetBackgroundColor(kBackground);
    view->SetImage(TestPattern(200, 150, true));
    view->SetZoom(100);
    magnifier = std::make_unique<Magnifier>(*view);
    magnifier->SetSize({60, 40});
  }

  // What the magnifier should show for the pointer at a viewport point: the
  // picture around the centre of the pixel under it.
  QImage Expected(QPoint at) {
    // Zoom is in percent. The viewport point minus the picture's top left, moved to the pixel
    // centre and divided by the scale, gives the picture coordinate. The factor is the view's
    // scale times the magnifier level. For zoom 200, level 3 and (10, 10) from the origin, that is
    // centre (5.25, 5.25) and factor 6.
    const double scale = view->Zoom() / 100.0;
    const QPointF centre = (QPointF(at - view->ImageRect().topLeft()) + QPointF(0.5, 0.5)) / scale;
    return RenderMagnifier(view->Image(), centre, view->Zoom() / 100.0 * magnifier->Level(),
                           magnifier->View().ClientSize(), view->ZoomFilter(), kBackground);
  }

  std::unique_ptr<ImageEnView> view = std::make_unique<ImageEnView>();
  std::unique_ptr<Magnifier> magnifier;
};

} // namespace

TEST_F(MagnifierTest, SizeAndLevelAreKeptWithinTheirRanges) {
  EXPECT_EQ(magnifier->Level(), 2);
  struct LevelCase {
    int given, kept;
  };
  // Levels are clamped to 1..100.
  const LevelCase levels[] = {{0, 1}, {-7, 1}, {1, 1}, {100, 100}, {101, 100}, {1 << 30, 100}};
  for (const LevelCase &c : levels) {
    SCOPED_TRACE(c.given);
    magnifier->SetLevel(c.given);
    EXPECT_EQ(magnifier->Level(), c.kept);
  }
  struct SizeCase {
    QSize given, kept;
  };
  // Each side is clamped to 0..4096 on its own.
  const SizeCase sizes[] = {{{250, 250}, {250, 250}}, {{-5, 30}, {0, 30}}, {{100000, 9000}, {4096, 4096}}};
  for (const SizeCase &c : sizes) {
    magnifier->SetSize(c.given);
    EXPECT_EQ(magnifier->Size(), c.kept);
  }
  // A frame takes a pixel on each side from the picture.
  magnifier->SetSize({60, 40});
  magnifier->SetFramed(true);
  EXPECT_TRUE(magnifier->IsFramed());
  // 60 - 2 by 40 - 2.
  EXPECT_EQ(magnifier->View().ClientSize(), QSize(58, 38));
  magnifier->SetHideCursor(false);
  EXPECT_EQ(magnifier->View().cursor().shape(), Qt::CrossCursor);
  magnifier->SetHideCursor(true);
  EXPECT_EQ(magnifier->View().cursor().shape(), Qt::BlankCursor);
}

TEST_F(MagnifierTest, FollowsThePointerCentredAndShowsTheViewsPictureEnlarged) {
  const QPoint origin = view->ImageRect().topLeft();
  // (-99, -99) is the position reported before any pointer move is recorded.
  EXPECT_EQ(magnifier->LastPointerPosition(), QPoint(-99, -99));
  magnifier->PointerMoved(origin + QPoint(50, 40)); // inactive: nothing
  EXPECT_FALSE(magnifier->View().isVisible());

  magnifier->SetActive(true);
  struct Case {
    double zoom;
    int level;
    QPoint at; // from the picture's top left
  };
  // Zoom 50 with level 1 gives a factor of 0.5, a shrunken view; the last case sits on the
  // picture's bottom-right pixel.
  const Case cases[] = {{100, 2, {50, 40}}, {200, 3, {10, 10}}, {50, 1, {0, 0}}, {100, 4, {199, 149}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zoom);
    view->SetZoom(c.zoom);
    magnifier->SetLevel(c.level);
    const QPoint at = view->ImageRect().topLeft() + c.at;
    magnifier->PointerMoved(at);
    ASSERT_TRUE(magnifier->View().isVisible());
    EXPECT_EQ(magnifier->LastPointerPosition(), at);
    // The magnifier's window is centred on the pointer, offset by half of 60 x 40, which is (30,
    // 20).
    EXPECT_EQ(magnifier->View().geometry(), QRect(at - QPoint(30, 20), QSize(60, 40)));
    EXPECT_EQ(magnifier->View().Picture().size(), QSize(60, 40));
    EXPECT_EQ(MaxChannelDifference(magnifier->View().Picture(), Expected(at)), 0);
  }

  // Transparency display off: the stored colours, opaque.
  view->SetShowAlpha(false);
  magnifier->Refresh();
  const QImage opaque = magnifier->View().Picture();
  EXPECT_FALSE(opaque.hasAlphaChannel());
  view->SetShowAlpha(true);
  magnifier->Refresh();
  EXPECT_TRUE(magnifier->View().Picture().hasAlphaChannel());
}

TEST_F(MagnifierTest, HiddenOutsideBothViewsInactiveOrDuringASlideShow) {
  magnifier->SetActive(true);
  magnifier->PointerEntered();
  magnifier->PointerMoved({100, 100});
  magnifier->PointerEntered(); // onto the magnifier
  // Each enter, on the view or on the magnifier over it, adds one, and the magnifier stays visible
  // until the count is back to zero.
  EXPECT_EQ(magnifier->InsideCounter(), 2);
  magnifier->PointerLeft(); // one of the two
  EXPECT_TRUE(magnifier->View().isVisible());
  magnifier->PointerLeft(); // off the view
  EXPECT_EQ(magnifier->InsideCounter(), 0);
  EXPECT_FALSE(magnifier->View().isVisible());
  magnifier->PointerLeft();
  // A leave with the counter at zero keeps it at zero instead of going negative.
  EXPECT_EQ(magnifier->InsideCounter(), 0);
  magnifier->Refresh(); // a load while the pointer is away
  EXPECT_FALSE(magnifier->View().isVisible());

  magnifier->PointerEntered(); // back
  magnifier->PointerMoved({120, 100});
  EXPECT_TRUE(magnifier->View().isVisible());

  bool running = true;
  // While this callback returns true, a pointer move hides the magnifier instead of showing it.
  magnifier->slideShowRunning = [&] { return running; };
  magnifier->PointerMoved({130, 100});
  EXPECT_FALSE(magnifier->View().isVisible());
  running = false;
  magnifier->PointerMoved({140, 100});
  EXPECT_TRUE(magnifier->View().isVisible());

  magnifier->SetActive(false);
  EXPECT_FALSE(magnifier->View().isVisible());
}

TEST_F(MagnifierTest, AnExtremeZoomStillMakesPicturesOfTheMagnifiersSizeOnly) {
  magnifier->SetActive(true);
  magnifier->SetSize({80, 50});
  magnifier->SetLevel(100);
  // Even at the view's zoom extremes combined with the top level of 100, the picture stays 80 x
  // 50.
  for (const double zoom : {ImageEnView::kMaxZoom, ImageEnView::kMinZoom}) {
    SCOPED_TRACE(zoom);
    view->SetZoom(zoom);
    magnifier->PointerMoved(view->ImageRect().center() + QPoint(int(zoom) % 7, 1));
    EXPECT_EQ(magnifier->View().Picture().size(), QSize(80, 50));
  }
}

TEST_F(MagnifierTest, PointerMovesOverTheMagnifierReachTheViewBelowIt) {
  magnifier->SetActive(true);
  QWidget *viewport = view->viewport();
  // A pointer at (150, 120) centres the 60 x 40 magnifier there, with its top left at (120, 100).
  QTest::mouseMove(viewport, QPoint(150, 120));
  ASSERT_TRUE(magnifier->View().isVisible());
  EXPECT_EQ(magnifier->LastPointerPosition(), QPoint(150, 120));
  // Now over the magnifier, 10 pixels right of its centre.
  QTest::mouseMove(&magnifier->View(), QPoint(40, 20));
  // Local (40, 20) on the magnifier is 10 right of its centre (30, 20), so it maps back to
  // viewport (160, 120), and the magnifier recentres with its top left at (130, 100).
  EXPECT_EQ(magnifier->LastPointerPosition(), QPoint(160, 120));
  EXPECT_EQ(magnifier->View().pos(), QPoint(130, 100));
  EXPECT_EQ(MaxChannelDifference(magnifier->View().Picture(), Expected({160, 120})), 0);
}
