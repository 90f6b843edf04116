/*
 * Tests the tool panel beside the image view. The pure layout function and the selection-clearing
 * rule are checked from tables. A fixture then builds a real view, bar, magnifier and CursorPanel.
 * It checks mode switching, the auto-fit check, which tools keep a selection, the crop, red-eye
 * and fish-eye requests, and how button geometry follows the bar's width. Clicks go through QTest
 * on the panel's buttons, and drags go through the view's viewport.
 */
#include "viewer/CursorPanel.h"

#include "ImageFixtures.h"
#include "imaging/ImageEnView.h"
#include "viewer/Magnifier.h"
#include "viewer/MagnifierView.h"

#include <QFrame>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using M = ImageEnView::MouseInteraction;

// Each case gives the bar's width and screen dpi. It lists the expected cell size, column count
// and rows per group, some button corners, and the width and top of the two separators between the
// three groups.
TEST(CursorPanelLayout, CellsColumnsGroupsAndSeparators) {
  struct Case {
    int width;
    double dpi;
    int cell, columns, rows;
    // Buttons by table index (0 arrow .. 4 magnifier, 5 rectangle .. 9
    // wand, 10 red-eye .. 13 text) and where their top-left corner goes.
    std::vector<std::pair<int, QPoint>> buttons;
    int separatorWidth;
    int separatorTops[2];
  };
  const Case cases[] = {
      // The bar as it starts: one column, five rows a group.
      {25,
       96,
       23,
       1,
       5,
       {{0, {1, 1}}, {4, {1, 93}}, {5, {1, 126}}, {9, {1, 218}}, {10, {1, 251}}, {13, {1, 320}}},
       22,
       {121, 246}},
      // Too narrow for a cell still has one column.
      {10, 96, 23, 1, 5, {{1, {1, 24}}}, 22, {121, 246}},
      // Two columns: three rows a group, the last one half full.
      {50,
       96,
       23,
       2,
       3,
       {{2, {1, 24}}, {3, {24, 24}}, {4, {1, 47}}, {6, {24, 80}}, {12, {1, 182}}, {13, {24, 182}}},
       45,
       {75, 154}},
      // The widest bar: a group in one row.
      {117, 96, 23, 5, 1, {{4, {93, 1}}, {5, {1, 34}}, {9, {93, 34}}, {13, {70, 67}}}, 114, {29, 62}},
      // Wider than five cells: the columns go on, the groups stay in one row.
      {1000, 96, 23, 43, 1, {{4, {93, 1}}, {10, {1, 67}}}, 988, {29, 62}},
      // A screen of twice the density doubles the cell.
      {100, 192, 46, 2, 3, {{1, {47, 1}}, {4, {1, 93}}, {5, {1, 149}}, {10, {1, 297}}}, 91, {144, 292}},
      // 23 x 120 / 96 = 28.75 rounds to 29.
      {60, 120, 29, 2, 3, {{3, {30, 30}}, {5, {1, 98}}}, 57, {93, 190}},
  };
  for (const Case &c : cases) {
    // Labels every failing expectation with the case it came from.
    SCOPED_TRACE(testing::Message() << "width " << c.width << " at " << c.dpi << " dpi");
    const CursorPanelLayout layout = CursorPanelLayoutFor(c.width, c.dpi);
    EXPECT_EQ(layout.cell, c.cell);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rowsPerGroup, c.rows);
    for (const auto &[index, corner] : c.buttons) {
      EXPECT_EQ(layout.buttons[size_t(index)].topLeft(), corner) << "button " << index;
      // Every button is a square of exactly one cell.
      EXPECT_EQ(layout.buttons[size_t(index)].size(), QSize(c.cell, c.cell));
    }
    for (int line = 0; line < 2; ++line) {
      EXPECT_EQ(layout.separators[size_t(line)].top(), c.separatorTops[line]);
      EXPECT_EQ(layout.separators[size_t(line)].width(), c.separatorWidth);
    }
  }
}

TEST(CursorPanelRules, SwitchingAmongThePlainSelectionToolsKeepsTheSelection) {
  struct Case {
    CursorToolMode from, to;
    bool clears;
  };
  // Switching to the same tool also follows the rule: polygon to polygon keeps the selection,
  // while crop to crop clears it.
  const Case cases[] = {
      {ToolSelectRectangle, ToolSelectOval, false},
      {ToolSelectWand, ToolSelectLasso, false},
      {ToolSelectPolygon, ToolSelectPolygon, false},
      {ToolNormal, ToolSelectRectangle, false},
      {ToolSelectRectangle, ToolHand, true},
      {ToolSelectRectangle, ToolCrop, true},
      {ToolCrop, ToolCrop, true},
      {ToolSelectOval, ToolMagnifier, true},
      {ToolText, ToolSelectRectangle, true},
      {ToolSelectRectangle, ToolText, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CursorToolClearsSelection(c.from, c.to), c.clears) << c.from << " -> " << c.to;
}

class CursorPanelTest : public testing::Test {
protected:
  void SetUp() override {
    view_ = std::make_unique<ImageEnView>();
    view_->resize(240, 180);
    view_->SetImage(ImageFixtures::TestPattern(80, 60));
    view_->show();
    bar_ = std::make_unique<QFrame>();
    // Width 25 matches the first layout case, so the panel starts with one column.
    bar_->resize(25, 400);
    magnifier_ = std::make_unique<Magnifier>(*view_);
    panel_ = std::make_unique<CursorPanel>(*bar_, *view_, magnifier_.get());
    bar_->show();
    // Waits for the bar to be shown on screen so that the clicks reach visible buttons.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar_.get()));
  }

  void TearDown() override {
    // The panel goes first, while the bar, view and magnifier it was built with still exist.
    panel_.reset();
    magnifier_.reset();
  }

  void ClickTool(CursorToolMode mode) { QTest::mouseClick(panel_->Button(mode), Qt::LeftButton); }

  // A press, one move and a release make the drag that the view's selection tools react to.
  void DragOnView(QPoint from, QPoint to) {
    QWidget *port = view_->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
  }

  std::unique_ptr<ImageEnView> view_;
  std::unique_ptr<QFrame> bar_;
  std::unique_ptr<Magnifier> magnifier_;
  std::unique_ptr<CursorPanel> panel_;
};

TEST_F(CursorPanelTest, EachButtonSetsItsModeInteractionCursorAndHint) {
  EXPECT_EQ(panel_->CursorTool(), ToolNormal);
  EXPECT_TRUE(panel_->Button(ToolNormal)->isChecked());
  EXPECT_FALSE(panel_->Button(ToolText)->isVisible());
  EXPECT_EQ(panel_->Button(ToolSelectRectangle)->toolTip(), "Rectangle Select");
  EXPECT_EQ(panel_->Button(ToolSelectRectangle)->statusTip(),
            "Rectangle Select (Hold [ALT] to select a Square)");
  EXPECT_EQ(panel_->Button(ToolSelectLasso)->statusTip(), "Lasso Select");

  QSignalSpy chosen(panel_.get(), &CursorPanel::ToolChosen);
  // Each click should switch the mode, the view's interaction, the circle flag, the magnifier and
  // the viewport cursor together.
  for (const CursorToolEntry &entry : CursorToolTable()) {
    if (entry.mode == ToolText)
      continue;
    SCOPED_TRACE(entry.button);
    ClickTool(entry.mode);
    EXPECT_EQ(panel_->CursorTool(), entry.mode);
    EXPECT_EQ(view_->MouseInteract(), entry.interaction);
    // Only fish-eye forces a circle, and only the magnifier tool turns the magnifier on.
    EXPECT_EQ(view_->ForcesCircle(), entry.mode == ToolFishEye);
    EXPECT_EQ(magnifier_->IsActive(), entry.mode == ToolMagnifier);
    const Qt::CursorShape shape = view_->viewport()->cursor().shape();
    switch (entry.cursor) {
    case ToolCursor::Cross:
      EXPECT_EQ(shape, Qt::CrossCursor);
      break;
    case ToolCursor::Zoom:
    case ToolCursor::Wand:
      EXPECT_EQ(shape, Qt::BitmapCursor);
      EXPECT_FALSE(view_->viewport()->cursor().pixmap().isNull());
      break;
    case ToolCursor::Default:
      EXPECT_EQ(shape, Qt::ArrowCursor);
      break;
    }
  }
  // 13 is the 14 table entries minus the skipped text tool, one ToolChosen per click.
  EXPECT_EQ(chosen.size(), 13);

  // The hidden text tool changes nothing when chosen.
  panel_->SelectTool(ToolText);
  // Fish-eye was the last tool clicked in the loop, so it must still be chosen.
  EXPECT_EQ(panel_->CursorTool(), ToolFishEye);
  EXPECT_TRUE(panel_->Button(ToolFishEye)->isChecked());
}

TEST_F(CursorPanelTest, ZoomToolsWaitForTheAutoFitCheck) {
  bool autoFitStaysOn = true;
  int checks = 0;
  // The check counts its calls and returns whatever the test sets, standing in for the question of
  // whether auto-fit stays on.
  panel_->autoFitStaysOn = [&] {
    ++checks;
    return autoFitStaysOn;
  };
  ClickTool(ToolSelectRectangle);
  ClickTool(ToolZoom);
  // A zoom click asks exactly once. The answer true refuses the switch, so the rectangle tool
  // stays checked.
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(panel_->CursorTool(), ToolSelectRectangle) << "auto-fit stayed on";
  EXPECT_TRUE(panel_->Button(ToolSelectRectangle)->isChecked());
  EXPECT_FALSE(panel_->Button(ToolZoom)->isChecked());
  EXPECT_EQ(view_->MouseInteract(), M::SelectRectangle);

  autoFitStaysOn = false;
  // With the check returning false, the zoom tool is taken.
  ClickTool(ToolZoomSelect);
  EXPECT_EQ(panel_->CursorTool(), ToolZoomSelect);
  // Auto-fit coming back on hands the zoom tools' place to the arrow, and
  // leaves other tools alone.
  panel_->AutoFitSwitchedOn();
  EXPECT_EQ(panel_->CursorTool(), ToolNormal);
  ClickTool(ToolHand);
  panel_->AutoFitSwitchedOn();
  EXPECT_EQ(panel_->CursorTool(), ToolHand);
}

TEST_F(CursorPanelTest, SelectionKeptOnlyAmongThePlainSelectionTools) {
  ClickTool(ToolSelectRectangle);
  // Draws a rectangle from view point (90, 70) to (130, 100), inside the picture.
  DragOnView({90, 70}, {130, 100});
  ASSERT_TRUE(view_->HasSelection());
  // Each switch among the plain selection tools must leave the selection in place.
  for (CursorToolMode mode : {ToolSelectOval, ToolSelectPolygon, ToolSelectLasso, ToolSelectWand}) {
    ClickTool(mode);
    EXPECT_TRUE(view_->HasSelection()) << mode;
  }
  ClickTool(ToolHand);
  EXPECT_FALSE(view_->HasSelection());
}

TEST_F(CursorPanelTest, RedEyeCropAndFishEyeAskForTheirEditWhenTheSelectionIsComplete) {
  QSignalSpy redEye(panel_.get(), &CursorPanel::RedEyeRemovalRequested);
  QSignalSpy crop(panel_.get(), &CursorPanel::CropRequested);
  QSignalSpy fishEye(panel_.get(), &CursorPanel::FishEyeRequested);
  struct Case {
    CursorToolMode mode;
    QSignalSpy *request;
    bool circle;
  };
  // A null spy means the tool asks for no edit and leaves its selection.
  const Case cases[] = {
      {ToolSelectRectangle, nullptr, false},
      {ToolCrop, &crop, false},
      {ToolRedEye, &redEye, false},
      {ToolFishEye, &fishEye, true},
  };
  // At 100 % the 80 x 60 picture sits at (80, 60) in the 240 x 180 view.
  ASSERT_EQ(view_->ImagePointAt({80, 60}), QPoint(0, 0));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    ClickTool(c.mode);
    DragOnView({90, 70}, {130, 90}); // pixels (10, 10) to (50, 30)
    // Only the case's own signal may have fired, once.
    for (QSignalSpy *spy : {&redEye, &crop, &fishEye})
      EXPECT_EQ(spy->size(), spy == c.request ? 1 : 0);
    if (!c.request) {
      EXPECT_TRUE(view_->HasSelection()) << "a plain selection stays";
      continue;
    }
    EXPECT_FALSE(view_->HasSelection()) << "the tool's selection goes once used";
    // takeFirst empties the spy, so the size checks for the next case start again from zero.
    const auto selection = c.request->takeFirst().front().value<Selection>();
    // Fish-eye forces a circle, so the 40-pixel-wide drag becomes a square reaching (50, 50).
    // Intersecting with the 80 x 60 picture keeps every box inside it.
    const QRect expected(QPoint(10, 10), c.circle ? QPoint(50, 50) : QPoint(50, 30));
    EXPECT_EQ(selection.BoundingRect(), expected & QRect(0, 0, 80, 60));
  }
}

TEST_F(CursorPanelTest, ButtonsFollowTheBarsWidth) {
  // 117 is the widest case of the layout table: five columns, one row per group.
  bar_->resize(117, 400);
  // Lets the resize event reach the panel before the geometry is compared.
  QCoreApplication::processEvents();
  const CursorPanelLayout layout = CursorPanelLayoutFor(117, bar_->logicalDpiX());
  for (size_t index = 0; index < CursorToolTable().size(); ++index)
    EXPECT_EQ(panel_->Button(CursorToolTable()[index].mode)->geometry(), layout.buttons[index]);
}

} // namespace
