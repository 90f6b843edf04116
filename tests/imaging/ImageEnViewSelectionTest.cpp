// The view's cursor tools driven with real mouse input: every selection must
// come out the same in bitmap pixels whatever the zoom and scroll position
// it was drawn at.

#include "imaging/ImageEnView.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using M = ImageEnView::MouseInteraction;

constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kBlue = 0xff0000ff;

// White, with a red square (10..19) holding a blue 3 x 3 hole (14..16), and
// a second red patch (40..45 x 5..9) apart from it.
QImage WandPicture() {
  QImage image(60, 40, QImage::Format_RGB32);
  image.fill(kWhite);
  const auto fill = [&image](QRect rect, QRgb colour) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x)
        image.setPixel(x, y, colour);
  };
  fill(QRect(QPoint(10, 10), QPoint(19, 19)), kRed);
  fill(QRect(QPoint(14, 14), QPoint(16, 16)), kBlue);
  fill(QRect(QPoint(40, 5), QPoint(45, 9)), kRed);
  return image;
}

struct ViewState {
  const char *name;
  double zoom;
  QPoint scroll;
};

// Actual size, enlarged but centred, and enlarged and scrolled so that the
// picture's origin is far off screen.
const ViewState kStates[] = {
    {"100%", 100, {0, 0}},
    {"300% centred", 300, {0, 0}},
    {"800% scrolled", 800, {100, 60}},
};

class SelectionTools : public testing::Test {
protected:
  void SetUp() override {
    view_ = std::make_unique<ImageEnView>();
    view_->resize(200, 150);
    view_->SetImage(WandPicture());
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
  }

  void Enter(const ViewState &state) {
    view_->ClearSelection();
    ASSERT_TRUE(view_->SetZoom(state.zoom));
    view_->SetScrollPosition(state.scroll);
    ASSERT_EQ(view_->ScrollPosition(), state.scroll);
  }

  // A screen point inside a picture pixel, at the view's zoom and scroll.
  QPoint At(QPoint pixel) const {
    const QPointF point = view_->ViewportPointOf(QPointF(pixel) + QPointF(0.25, 0.25));
    const QPoint screen(int(std::floor(point.x())), int(std::floor(point.y())));
    EXPECT_EQ(view_->ImagePointAt(screen), pixel) << "pixel off screen in this state";
    return screen;
  }

  QWidget *Port() const { return view_->viewport(); }

  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mousePress(Port(), Qt::LeftButton, modifiers, At(from));
    QTest::mouseMove(Port(), At((from + to) / 2));
    QTest::mouseMove(Port(), At(to));
    QTest::mouseRelease(Port(), Qt::LeftButton, modifiers, At(to));
  }

  void Click(QPoint pixel, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(Port(), Qt::LeftButton, modifiers, At(pixel));
  }

  Selection Expected(const std::function<void(Selection &)> &shape) const {
    Selection selection(view_->Image().size());
    shape(selection);
    return selection;
  }

  void ExpectSelection(const Selection &expected) const {
    ASSERT_FALSE(expected.IsEmpty());
    ASSERT_TRUE(view_->HasSelection());
    EXPECT_EQ(view_->CurrentSelection().BoundingRect(), expected.BoundingRect());
    EXPECT_EQ(view_->CurrentSelection().Mask(), expected.Mask());
  }

  std::unique_ptr<ImageEnView> view_;
};

int SelectedCount(const Selection &selection) {
  int count = 0;
  const QImage &mask = selection.Mask();
  for (int y = 0; y < mask.height(); ++y)
    for (int x = 0; x < mask.width(); ++x)
      count += mask.constScanLine(y)[x] != 0;
  return count;
}

TEST_F(SelectionTools, DraggedShapesAreTheSameInBitmapPixelsAtEveryZoomAndScroll) {
  const QPoint a(15, 10), b(30, 20);
  struct Shape {
    const char *name;
    M tool;
    Qt::KeyboardModifiers modifiers;
    bool forceCircle;
    std::function<void(Selection &)> expected;
  };
  const Shape shapes[] = {
      {"rectangle", M::SelectRectangle, Qt::NoModifier, false,
       [&](Selection &s) { s.SelectRectangle(QRect(a, b)); }},
      {"square (Alt)", M::SelectRectangle, Qt::AltModifier, false,
       [&](Selection &s) { s.SelectRectangle(Selection::DragRect(a, b, true)); }},
      {"oval", M::SelectEllipse, Qt::NoModifier, false, [&](Selection &s) { s.SelectEllipse(QRect(a, b)); }},
      {"circle (Alt)", M::SelectEllipse, Qt::AltModifier, false,
       [&](Selection &s) { s.SelectEllipse(Selection::DragRect(a, b, true)); }},
      {"circle (forced)", M::SelectEllipse, Qt::NoModifier, true,
       [&](Selection &s) { s.SelectEllipse(Selection::DragRect(a, b, true)); }},
  };
  QSignalSpy completed(view_.get(), &ImageEnView::SelectionCompleted);
  for (const Shape &shape : shapes) {
    view_->SetMouseInteraction(shape.tool);
    view_->SetForceCircle(shape.forceCircle);
    for (const ViewState &state : kStates) {
      SCOPED_TRACE(testing::Message() << shape.name << " at " << state.name);
      Enter(state);
      completed.clear();
      Drag(a, b, shape.modifiers);
      ExpectSelection(Expected(shape.expected));
      ASSERT_EQ(completed.size(), 1);
      EXPECT_EQ(completed.front().front().value<M>(), shape.tool);
    }
  }
}

TEST_F(SelectionTools, PolygonAndLassoFollowTheClicksAndThePath) {
  const QPolygon corners{QPoint(14, 9), QPoint(33, 12), QPoint(28, 23), QPoint(16, 20)};
  for (const ViewState &state : kStates) {
    SCOPED_TRACE(state.name);
    Enter(state);
    view_->SetMouseInteraction(M::SelectPolygon);
    // Closed by a double click on the last corner.
    for (int i = 0; i < 3; ++i)
      Click(corners[i]);
    EXPECT_FALSE(view_->HasSelection()) << "the polygon is still open";
    QTest::mouseDClick(Port(), Qt::LeftButton, Qt::NoModifier, At(corners[3]));
    ExpectSelection(Expected([&](Selection &s) { s.SelectPolygon(corners); }));

    // Closed by a click on the first corner.
    view_->ClearSelection();
    for (int i = 0; i < 3; ++i)
      Click(corners[i]);
    Click(corners[0]);
    ExpectSelection(Expected([&](Selection &s) { s.SelectPolygon(corners.mid(0, 3)); }));

    // The lasso takes every pixel the pointer passed.
    view_->ClearSelection();
    view_->SetMouseInteraction(M::SelectLasso);
    QTest::mousePress(Port(), Qt::LeftButton, Qt::NoModifier, At(corners[0]));
    for (int i = 1; i < 4; ++i)
      QTest::mouseMove(Port(), At(corners[i]));
    QTest::mouseRelease(Port(), Qt::LeftButton, Qt::NoModifier, At(corners[3]));
    ExpectSelection(Expected([&](Selection &s) { s.SelectPolygon(corners); }));
  }
}

TEST_F(SelectionTools, MagicWandModesAtEveryZoomAndScroll) {
  struct Case {
    WandMode mode;
    int count;
    QPoint inside;
    QPoint outside;
  };
  // The red square is 100 pixels with a 9-pixel blue hole; the other red
  // patch is 30.
  const Case cases[] = {
      {WandMode::Inclusive, 100, {15, 15}, {41, 6}},
      {WandMode::Exclusive, 91, {11, 11}, {15, 15}},
      {WandMode::Global, 121, {41, 6}, {15, 15}},
  };
  view_->SetMouseInteraction(M::SelectMagicWand);
  view_->SetWandTolerance(15);
  for (const Case &c : cases) {
    view_->SetWandMode(c.mode);
    for (const ViewState &state : kStates) {
      SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " at " << state.name);
      Enter(state);
      Click({12, 12});
      ASSERT_TRUE(view_->HasSelection());
      EXPECT_EQ(SelectedCount(view_->CurrentSelection()), c.count);
      EXPECT_TRUE(view_->CurrentSelection().Contains(c.inside));
      EXPECT_FALSE(view_->CurrentSelection().Contains(c.outside));
    }
  }
}

TEST_F(SelectionTools, ShiftAddsAndAPlainClickDrops) {
  const ViewState &scrolled = kStates[2];
  Enter(scrolled);
  view_->SetMouseInteraction(M::SelectRectangle);
  Drag({14, 9}, {20, 12});
  Drag({25, 18}, {30, 22}, Qt::ShiftModifier);
  view_->SetMouseInteraction(M::SelectMagicWand);
  view_->SetWandMode(WandMode::Inclusive);
  // The wand adds with Shift too, here from a zoom the rectangles were not
  // drawn at.
  ASSERT_TRUE(view_->SetZoom(300));
  Click({12, 12}, Qt::ShiftModifier);
  ExpectSelection(Expected([](Selection &s) {
    s.SelectRectangle(QRect(QPoint(14, 9), QPoint(20, 12)));
    s.SelectRectangle(QRect(QPoint(25, 18), QPoint(30, 22)), true);
    s.SelectRectangle(QRect(QPoint(10, 10), QPoint(19, 19)), true);
  }));

  // Without Shift a new shape replaces the selection; a click drops it,
  // unless Shift is held.
  QSignalSpy changed(view_.get(), &ImageEnView::SelectionChanged);
  view_->SetMouseInteraction(M::SelectRectangle);
  Click({30, 20}, Qt::ShiftModifier);
  EXPECT_TRUE(view_->HasSelection());
  EXPECT_EQ(changed.size(), 0);
  Drag({14, 9}, {20, 12});
  ExpectSelection(Expected([](Selection &s) { s.SelectRectangle(QRect(QPoint(14, 9), QPoint(20, 12))); }));
  Click({30, 20});
  EXPECT_FALSE(view_->HasSelection());
  EXPECT_EQ(changed.size(), 2);

  // A picture of another size takes the selection away; the same size (an
  // edit) keeps it.
  Drag({14, 9}, {20, 12});
  QImage edited = view_->Image();
  edited.invertPixels();
  view_->SetImage(edited);
  EXPECT_TRUE(view_->HasSelection());
  view_->SetImage(edited.copy(0, 0, 30, 30));
  EXPECT_FALSE(view_->HasSelection());
}

TEST_F(SelectionTools, TheOutlineRunsAlongPixelEdgesAndFollowsZoomAndScroll) {
  view_->SetMouseInteraction(M::SelectRectangle);
  Enter(kStates[0]);
  Drag({15, 10}, {30, 20});
  ASSERT_EQ(view_->SelectionOutline().size(), 1);
  EXPECT_EQ(view_->SelectionOutline().front().boundingRect(), QRectF(15, 10, 16, 11));

  for (const ViewState &state : kStates) {
    SCOPED_TRACE(state.name);
    ASSERT_TRUE(view_->SetZoom(state.zoom));
    view_->SetScrollPosition(state.scroll);
    const QImage shown = view_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The outline's top edge, and a grip on the left side's middle, where
    // the selection's edges are now on screen.
    const QPointF corner = view_->ViewportPointOf(QPointF(15, 10));
    const QPoint topEdge(int(view_->ViewportPointOf(QPointF(22, 10)).x()), int(std::lround(corner.y())));
    const QRgb onEdge = shown.pixel(topEdge);
    EXPECT_TRUE(onEdge == 0xff000000u || onEdge == 0xffffffffu) << std::hex << onEdge;
    // Inside the selection, away from its edges, the picture shows.
    const QPoint inside = view_->ViewportPointOf(QPointF(22.5, 15.5)).toPoint();
    EXPECT_EQ(shown.pixel(inside), kWhite);
    const QPoint grip = view_->ViewportPointOf(QPointF(15, 15.5)).toPoint();
    EXPECT_EQ(shown.pixel(grip), 0xffffffffu);
    EXPECT_EQ(shown.pixel(grip + QPoint(-2, 0)), 0xff000000u);
  }
}

TEST_F(SelectionTools, ZoomClickZoomSelectAndHandDrag) {
  Enter(kStates[1]);
  view_->SetMouseInteraction(M::Zoom);
  const QPoint pixel(20, 15);
  const QPoint screen = At(pixel);
  QTest::mouseClick(Port(), Qt::LeftButton, Qt::NoModifier, screen);
  EXPECT_EQ(view_->Zoom(), 500);
  EXPECT_EQ(view_->ImagePointAt(screen), pixel) << "the clicked pixel stays under the pointer";
  QTest::mouseClick(Port(), Qt::RightButton, Qt::NoModifier, screen);
  EXPECT_EQ(view_->Zoom(), 300);

  // While auto-shrink stays on the zoom tools do nothing; they say so first
  // so that the window may switch it off.
  QSignalSpy changing(view_.get(), &ImageEnView::SelectionChanging);
  view_->SetAutoShrink(true);
  const double fitted = view_->Zoom();
  QTest::mouseClick(Port(), Qt::LeftButton, Qt::NoModifier, At(pixel));
  EXPECT_EQ(view_->Zoom(), fitted);
  EXPECT_EQ(changing.size(), 1);
  QObject::connect(view_.get(), &ImageEnView::SelectionChanging, view_.get(),
                   [this] { view_->SetAutoShrink(false); });

  view_->SetMouseInteraction(M::SelectZoom);
  Drag({10, 10}, {19, 19});
  EXPECT_DOUBLE_EQ(view_->Zoom(), ImageEnView::FitZoom({10, 10}, view_->maximumViewportSize()));
  const QPointF centre = view_->ViewportPointOf(QPointF(15, 15));
  EXPECT_NEAR(centre.x(), Port()->width() / 2.0, 1.0);
  EXPECT_NEAR(centre.y(), Port()->height() / 2.0, 1.0);
  EXPECT_FALSE(view_->HasSelection()) << "zooming selects nothing";

  view_->SetMouseInteraction(M::Scroll);
  const QPoint before = view_->ScrollPosition();
  QTest::mousePress(Port(), Qt::LeftButton, Qt::NoModifier, {100, 70});
  QTest::mouseMove(Port(), {80, 60});
  QTest::mouseRelease(Port(), Qt::LeftButton, Qt::NoModifier, {80, 60});
  EXPECT_EQ(view_->ScrollPosition(), before + QPoint(20, 10));
}

} // namespace
