/*
 * Drives the main window's cursor tool bar through GUI tests. Each test opens the four-page TIFF
 * of a fresh album, clicks tool buttons by object name, drags over the shown picture and checks
 * the magnifier, the menu items' visibility and enabled state, the selection and the zoom's
 * auto-fit. The helpers find buttons and actions by object name. The tests cover how the tools
 * swap their preference items, keep the selection commands in step with the selection, give way to
 * auto-fit, request a crop and yield to a slide show.
 */
#include "app/MainUnit.h"

#include "AlbumFixture.h"
#include "imaging/ImageEnView.h"
#include "platform/RegistryStore.h"
#include "viewer/CursorPanel.h"
#include "viewer/Magnifier.h"
#include "viewer/MagnifierView.h"
#include "viewer/ZoomControl.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CursorToolsWindowTest : public testing::Test {
protected:
  void SetUp() override {
    // Written before the window is built.
    WriteRegBool("ShowSlideShowPrompt", false);
    const QString folder = MakeAlbum();
    ASSERT_FALSE(folder.isEmpty());
    form = std::make_unique<TMainIBForm>(QStringList{folder + "/a-four.tif"});
    // Dialogs, the start-up timer's work and the image load are run directly rather than through
    // the event loop, so the picture is there when SetUp checks for it.
    form->CreateDialogs();
    form->resize(800, 600);
    form->show();
    form->StartUpTimerTimer();
    form->FinishImageLoad();
    ASSERT_TRUE(form->ImageEnView1()->HasImage());
  }

  QToolButton *Button(const char *name) const {
    return form->CursorToolBar()->findChild<QToolButton *>(QLatin1String(name));
  }

  void Click(const char *name) const {
    QToolButton *button = Button(name);
    // ASSERT_NE in a void helper returns only from this helper: the failure is recorded, but the
    // calling test goes on.
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // A drag over the picture, from its top-left pixel to one well inside.
  void DragOverPicture() const {
    QWidget *port = form->ImageEnView1()->viewport();
    const QRect picture = form->ImageEnView1()->ImageRect();
    // ImageRect's coordinates are used as viewport coordinates for the press, move and release.
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, picture.topLeft());
    QTest::mouseMove(port, picture.center());
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, picture.center());
  }

  bool Enabled(const char *item) const { return form->Item(QLatin1String(item))->isEnabled(); }
  bool Visible(const char *item) const { return form->Item(QLatin1String(item))->isVisible(); }

  std::unique_ptr<TMainIBForm> form;
};

TEST_F(CursorToolsWindowTest, TheToolsReplaceTheMagnifierButtonAndBringTheirPreferenceItems) {
  // The old magnifier button is gone, the arrow is checked, and the text-object button and its
  // clearing item stay hidden.
  EXPECT_EQ(form->CursorToolBar()->findChild<QToolButton *>("SBtnMagnifier"), nullptr);
  EXPECT_EQ(form->CursorTool(), ToolNormal);
  EXPECT_TRUE(Button("SBArrow")->isChecked());
  EXPECT_FALSE(Button("SBTextObject")->isVisible());
  EXPECT_FALSE(form->Item("ClearTextObjects1")->isVisible());

  // Each step names the button clicked and whether the magnifier is then active and each
  // preference item visible; the separator shows when either item does.
  struct Step {
    const char *button;
    bool magnifier, editingItem, magnifierItem;
  };
  // The magnifier is chosen twice, with other tools between, so its item must come back each time;
  // the wand shows the editing item alone and the rectangle shows neither.
  const Step steps[] = {
      {"SBMagnifier", true, false, true},         {"SBSelectWand", false, true, false},
      {"SBSelectRectangle", false, false, false}, {"SBMagnifier", true, false, true},
      {"SBArrow", false, false, false},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.button);
    Click(step.button);
    EXPECT_EQ(form->Magnify().IsActive(), step.magnifier);
    EXPECT_EQ(Visible("EditingPreferences1"), step.editingItem);
    EXPECT_EQ(Visible("MagnifierPreferences1"), step.magnifierItem);
    EXPECT_EQ(Visible("MagnifierSeparator1"), step.editingItem || step.magnifierItem);
  }
}

TEST_F(CursorToolsWindowTest, SelectionCommandsFollowTheSelection) {
  EXPECT_FALSE(Enabled("Deselect1"));
  EXPECT_FALSE(Enabled("InvertSelection1"));
  Click("SBSelectRectangle");
  DragOverPicture();
  ASSERT_TRUE(form->ImageEnView1()->HasSelection());
  EXPECT_TRUE(Enabled("Deselect1"));
  EXPECT_TRUE(Enabled("InvertSelection1"));

  const QRect before = form->ImageEnView1()->CurrentSelection().BoundingRect();
  // The drag took the picture's top-left quarter, so its inverse spans the rest of the picture and
  // its bounding rectangle differs.
  form->Item("InvertSelection1")->trigger();
  EXPECT_NE(form->ImageEnView1()->CurrentSelection().BoundingRect(), before);
  form->Item("Deselect1")->trigger();
  EXPECT_FALSE(form->ImageEnView1()->HasSelection());
  EXPECT_FALSE(Enabled("Deselect1"));

  // Another picture comes without the selection.
  DragOverPicture();
  // A new selection first, so the checks after NextImage see the change come from the new picture.
  ASSERT_TRUE(Enabled("Deselect1"));
  form->NextImage();
  form->FinishImageLoad();
  EXPECT_FALSE(form->ImageEnView1()->HasSelection());
  EXPECT_FALSE(Enabled("Deselect1"));
}

TEST_F(CursorToolsWindowTest, ZoomToolsSwitchAutoFitOffAndGiveWayWhenItComesBack) {
  ASSERT_TRUE(form->Zoom().AutoFit());
  Click("SBZoom");
  EXPECT_EQ(form->CursorTool(), ToolZoom);
  EXPECT_FALSE(form->Zoom().AutoFit()) << "switched off without a question";

  // Its right click zooms out; the pop-up menu stays away.
  QWidget *port = form->ImageEnView1()->viewport();
  // A context-menu event with the Mouse reason is what a right click on the viewport produces.
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, port->rect().center(),
                              port->mapToGlobal(port->rect().center()));
  QCoreApplication::sendEvent(port, &menuEvent);
  EXPECT_FALSE(form->MainPopupMenu()->isVisible());

  // Turning auto-fit back on returns the tool to the arrow.
  form->Zoom().ToggleAutoFit();
  EXPECT_TRUE(form->Zoom().AutoFit());
  EXPECT_EQ(form->CursorTool(), ToolNormal);
}

TEST_F(CursorToolsWindowTest, TheCropToolAsksForItsCropAndDropsTheSelection) {
  // One drag must give exactly one request, whose first argument is a non-empty selection, and
  // leave no selection in the view.
  QSignalSpy crop(&form->CursorTools(), &CursorPanel::CropRequested);
  Click("SBCrop");
  DragOverPicture();
  ASSERT_EQ(crop.size(), 1);
  EXPECT_FALSE(crop.front().front().value<Selection>().IsEmpty());
  EXPECT_FALSE(form->ImageEnView1()->HasSelection());
  EXPECT_FALSE(Enabled("Deselect1"));
}

TEST_F(CursorToolsWindowTest, ASlideShowForcesTheArrowAndDisablesTheBar) {
  Click("SBSelectRectangle");
  DragOverPicture();
  ASSERT_TRUE(form->ImageEnView1()->HasSelection());
  // S pressed on the viewport starts the show; Escape later ends it, and the bar must be enabled
  // again.
  QTest::keyClick(form->ImageEnView1()->viewport(), Qt::Key_S);
  ASSERT_TRUE(form->Show().IsRunning());
  EXPECT_EQ(form->CursorTool(), ToolNormal);
  EXPECT_FALSE(form->CursorToolBar()->isEnabled());
  EXPECT_FALSE(form->ImageEnView1()->HasSelection());
  EXPECT_FALSE(Enabled("Deselect1"));
  QTest::keyClick(form->ImageEnView1()->viewport(), Qt::Key_Escape);
  ASSERT_FALSE(form->Show().IsActive());
  EXPECT_TRUE(form->CursorToolBar()->isEnabled());
}

} // namespace
