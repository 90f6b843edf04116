/*
 * Tests Selection, a per-pixel mask over a fixed image size, through its rectangle, drag, ellipse,
 * polygon, invert and magic-wand operations. Selected pixels are counted by probing Contains at
 * every point. A trailing true on SelectRectangle or SelectMagicWand joins the new area instead of
 * replacing it. The wand tests compare the three WandMode variants, the tolerance and clicks
 * outside the picture on red shapes drawn over white.
 */
#include "imaging/Selection.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

int SelectedCount(const Selection &selection) {
  int count = 0;
  const QSize size = selection.ImageSize();
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x)
      count += selection.Contains(QPoint(x, y));
  }
  return count;
}

TEST(Selection, RectangleIsClippedAndSquareFollowsTheDrag) {
  Selection selection(QSize(50, 40));
  EXPECT_TRUE(selection.IsEmpty());
  // The 20 x 20 rectangle at (40, 30) is clipped to the 50 x 40 image, leaving 10 x 10 = 100
  // pixels.
  selection.SelectRectangle(QRect(40, 30, 20, 20));
  EXPECT_EQ(selection.BoundingRect(), QRect(40, 30, 10, 10));
  EXPECT_EQ(SelectedCount(selection), 100);
  ASSERT_EQ(selection.Mask().format(), QImage::Format_Grayscale8);
  EXPECT_EQ(selection.Mask().size(), QSize(50, 40));

  // Alt: the longer extent on both sides, in the drag's direction.
  const QRect square = Selection::DragRect(QPoint(20, 10), QPoint(14, 30), true);
  // The drag moves 6 left and 20 down. With Alt both sides take 20, reaching leftwards from x = 20
  // to x = 0.
  EXPECT_EQ(square, QRect(QPoint(0, 10), QPoint(20, 30)));
  EXPECT_EQ(Selection::DragRect(QPoint(20, 10), QPoint(14, 30), false),
            QRect(QPoint(14, 10), QPoint(20, 30)));

  // A rectangle wholly outside the image replaces the old selection and leaves nothing.
  selection.SelectRectangle(QRect(100, 100, 5, 5));
  EXPECT_TRUE(selection.IsEmpty());
}

TEST(Selection, OvalIsSymmetricAndInsideItsBox) {
  Selection selection(QSize(40, 40));
  // The 11 x 11 box is centred on (10, 10). Pi times 5.5 squared is about 95, and the margin of 12
  // allows for the edge pixels.
  selection.SelectEllipse(QRect(5, 5, 11, 11));
  EXPECT_EQ(selection.BoundingRect(), QRect(5, 5, 11, 11));
  EXPECT_TRUE(selection.Contains(QPoint(10, 10)));
  EXPECT_FALSE(selection.Contains(QPoint(5, 5)));
  EXPECT_FALSE(selection.Contains(QPoint(15, 15)));
  EXPECT_NEAR(SelectedCount(selection), 95, 12);
  for (int d = 0; d <= 5; ++d) {
    EXPECT_EQ(selection.Contains(QPoint(10 - d, 10)), selection.Contains(QPoint(10 + d, 10))) << d;
    EXPECT_EQ(selection.Contains(QPoint(10, 10 - d)), selection.Contains(QPoint(10, 10 + d))) << d;
  }
}

TEST(Selection, PolygonLassoAddAndInvert) {
  Selection selection(QSize(30, 30));
  selection.SelectPolygon(QPolygon({QPoint(0, 0), QPoint(20, 0), QPoint(0, 20)}));
  EXPECT_TRUE(selection.Contains(QPoint(3, 3)));
  // (15, 15) lies past the long edge x + y = 20. The 21 x 21 bounding rect counts the edge pixels
  // at 20.
  EXPECT_FALSE(selection.Contains(QPoint(15, 15)));
  EXPECT_EQ(selection.BoundingRect(), QRect(0, 0, 21, 21));
  const int triangle = SelectedCount(selection);

  // Shift: joined, not replaced.
  selection.SelectRectangle(QRect(25, 25, 5, 5), true);
  // The square at (25, 25) misses the triangle, so joining it adds exactly 25.
  EXPECT_EQ(SelectedCount(selection), triangle + 25);
  selection.SelectRectangle(QRect(25, 25, 5, 5));
  EXPECT_EQ(SelectedCount(selection), 25);

  selection.Invert();
  EXPECT_EQ(SelectedCount(selection), 900 - 25);
  EXPECT_EQ(selection.BoundingRect(), QRect(0, 0, 30, 30));
  selection.SelectRectangle(QRect(0, 0, 30, 30));
  selection.Invert();
  EXPECT_TRUE(selection.IsEmpty());
  selection.Invert(); // nothing to invert
  EXPECT_TRUE(selection.IsEmpty());

  // A path of fewer than three points selects nothing.
  selection.SelectPolygon(QPolygon({QPoint(1, 1), QPoint(5, 5)}));
  EXPECT_TRUE(selection.IsEmpty());
}

// White, with a red ring (a white hole and a blue dot inside it) and a
// separate red square; one ring pixel a shade off, one well off.
QImage WandPicture() {
  // A red 10 x 10 block at (2, 2) with a 4 x 4 white hole at (5, 5) and a blue pixel at (6, 6)
  // inside the hole. A separate red 5 x 5 square sits at (25, 5).
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.fillRect(2, 2, 10, 10, QColor(200, 0, 0));
  painter.fillRect(5, 5, 4, 4, Qt::white);
  painter.fillRect(6, 6, 1, 1, Qt::blue);
  painter.fillRect(25, 5, 5, 5, QColor(200, 0, 0));
  painter.end();
  image.setPixel(2, 11, qRgb(210, 5, 0));  // within 15
  image.setPixel(11, 11, qRgb(240, 0, 0)); // beyond 15
  return image;
}

TEST(Selection, MagicWandModes) {
  const QImage picture = WandPicture();
  // The 100 block pixels, less the 16 of the hole (the blue dot included) and the pixel at (11,
  // 11), make 83.
  const int ring = 100 - 16 - 1; // less the hole and the far-off pixel
  const struct {
    WandMode mode;
    int count;
    bool hole;
    bool square;
  } cases[] = {
      {WandMode::Exclusive, ring, false, false},
      {WandMode::Inclusive, ring + 16, true, false},
      {WandMode::Global, ring + 25, false, true},
  };
  // Exclusive takes the connected ring, Inclusive also the enclosed hole, and Global the separate
  // square too. The white background at (20, 15) is never taken.
  for (const auto &item : cases) {
    Selection selection(picture.size());
    selection.SelectMagicWand(picture, QPoint(3, 3), 15, item.mode);
    const int mode = int(item.mode);
    EXPECT_EQ(SelectedCount(selection), item.count) << mode;
    EXPECT_TRUE(selection.Contains(QPoint(2, 11))) << mode;
    EXPECT_EQ(selection.Contains(QPoint(6, 6)), item.hole) << mode;
    EXPECT_EQ(selection.Contains(QPoint(26, 6)), item.square) << mode;
    EXPECT_FALSE(selection.Contains(QPoint(20, 15))) << mode;
  }
  // Tolerance 0 leaves the shade out; a wider one takes the far-off pixel.
  Selection exact(picture.size());
  exact.SelectMagicWand(picture, QPoint(3, 3), 0, WandMode::Exclusive);
  EXPECT_FALSE(exact.Contains(QPoint(2, 11)));
  exact.SelectMagicWand(picture, QPoint(3, 3), 40, WandMode::Exclusive);
  EXPECT_TRUE(exact.Contains(QPoint(11, 11)));
  // Shift adds the square; a click outside the picture changes nothing.
  exact.SelectMagicWand(picture, QPoint(27, 7), 0, WandMode::Exclusive, true);
  EXPECT_TRUE(exact.Contains(QPoint(26, 6)));
  EXPECT_TRUE(exact.Contains(QPoint(3, 3)));
  const QRect before = exact.BoundingRect();
  // A click outside the picture keeps the previous selection instead of clearing it.
  exact.SelectMagicWand(picture, QPoint(-1, 3), 15, WandMode::Global);
  EXPECT_EQ(exact.BoundingRect(), before);
}

TEST(Selection, MagicWandOnOneBitPictures) {
  QImage mono(16, 8, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // On a white picture with a black row 4, Exclusive from (0, 0) stops at the line (rows 0 to 3),
  // while Global takes the 7 white rows.
  mono.fill(1);
  for (int x = 0; x < 16; ++x)
    mono.setPixel(x, 4, 0);
  Selection selection(mono.size());
  selection.SelectMagicWand(mono, QPoint(0, 0), 15, WandMode::Exclusive);
  EXPECT_EQ(selection.BoundingRect(), QRect(0, 0, 16, 4));
  selection.SelectMagicWand(mono, QPoint(0, 0), 15, WandMode::Global);
  EXPECT_EQ(SelectedCount(selection), 16 * 7);
}

} // namespace
