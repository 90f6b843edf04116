/*
 * Tests the main window's visible controls and layout. The first tests use VisibleControls and the
 * layout functions alone: VisibleControls keeps a set of show flags for each mode in the
 * MainSettings it is given, and a slide show in full screen hides every control without storing
 * anything. The fixture tests then open a window on sandbox folders of grey pages and check,
 * through menu items, keys and sent events, how full screen, Hide All, floating folder views,
 * slide shows, the tab row and the splitters change what is shown and what is stored. They also
 * cover command enabling, wheel and key routing, hints and actions shared between menus.
 */
#include "app/MainUnit.h"

#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"
#include "app/MainSettings.h"
#include "app/VisibleControls.h"
#include "folders/Filmstrip.h"
#include "folders/FolderViewUnit.h"
#include "imaging/ImageEnView.h"
#include "imaging/ImageIO.h"
#include "platform/RegistryStore.h"
#include "viewer/ZoomPanel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using ImageFixtures::FlatPage;
using VC = VisibleControl;

// Starts from default settings, where normal mode shows the main menu and the floating views.
TEST(VisibleControls, EachModeKeepsItsOwnFlagsAndAShowKeepsThemAll) {
  MainSettings settings;
  VisibleControls controls(settings);
  EXPECT_TRUE(controls.IsShown(VC::MainMenu));
  EXPECT_TRUE(controls.IsShown(VC::FloatingViews)) << "always there in normal mode";

  // Full screen has its own set: only the filmstrip by default.
  controls.SetFullScreen(true);
  // Pairs a control with whether full screen shows it by default.
  struct Case {
    VC control;
    bool shown;
  };
  const Case fullScreenDefaults[] = {
      {VC::MainMenu, false},  {VC::CursorBar, false},     {VC::Filmstrip, true},     {VC::ToolBar, false},
      {VC::StatusBar, false}, {VC::FloatingViews, false}, {VC::FolderToolBars, true}};
  for (const Case &c : fullScreenDefaults) {
    SCOPED_TRACE(static_cast<int>(c.control));
    EXPECT_EQ(controls.IsShown(c.control), c.shown);
  }

  // Each change lands in the flag of its mode; the folder tool bars have one
  // flag for both, and the floating views only one in full screen.
  struct Store {
    bool fullScreen;
    VC control;
    bool shown;
    bool MainSettings::*flag;
  };
  const Store stores[] = {
      {true, VC::Filmstrip, false, &MainSettings::FullScreenThumbsVisible},
      {true, VC::MainMenu, true, &MainSettings::FullScreenMenuVisible},
      {true, VC::FloatingViews, true, &MainSettings::FullScreenListVisible},
      {true, VC::FolderToolBars, false, &MainSettings::FolderToolBarsVisible},
      {false, VC::FolderToolBars, true, &MainSettings::FolderToolBarsVisible},
      {false, VC::StatusBar, false, &MainSettings::StatusVisible},
      {false, VC::CursorBar, false, &MainSettings::CursorBarVisible},
  };
  for (const Store &s : stores) {
    SCOPED_TRACE(static_cast<int>(s.control));
    controls.SetFullScreen(s.fullScreen);
    EXPECT_TRUE(controls.Set(s.control, s.shown)) << "the menu ticks follow";
    EXPECT_EQ(settings.*(s.flag), s.shown);
    EXPECT_EQ(controls.IsShown(s.control), s.shown);
  }
  controls.SetFullScreen(false);
  EXPECT_TRUE(controls.Set(VC::FloatingViews, false));
  EXPECT_TRUE(settings.FullScreenListVisible) << "normal mode stores nothing for floating views";
  EXPECT_TRUE(settings.ThumbsVisible) << "full screen's filmstrip left the normal flag alone";

  // A show in full screen hides everything and stores nothing.
  const MainSettings before = settings;
  controls.SetFullScreen(true);
  controls.SetSlideShowActive(true);
  // Every control in NormalOrder reports hidden while the show is active.
  for (const VC control : VisibleControls::NormalOrder())
    EXPECT_FALSE(controls.IsShown(control));
  EXPECT_FALSE(controls.Set(VC::Filmstrip, false)) << "no ticks during a show";
  EXPECT_TRUE(settings == before);
}

TEST(VisibleControls, TheImageViewLosesItsBorderOnlyWithNothingAroundItInFullScreen) {
  MainSettings settings;
  VisibleControls controls(settings);
  // All showable controls are hidden first, so only the mode and the controls turned back on can
  // bring the border back.
  for (const VC control : VisibleControls::AllShowable())
    controls.Set(control, false);
  EXPECT_TRUE(controls.ImageViewHasBorder()) << "normal mode always has one";
  controls.SetFullScreen(true);
  EXPECT_FALSE(controls.ImageViewHasBorder());
  // Floating views and the status bar are turned on in turn, and only the status bar, which sits
  // around the view, brings the border back.
  controls.Set(VC::FloatingViews, true);
  EXPECT_FALSE(controls.ImageViewHasBorder()) << "floating windows are not around the view";
  controls.Set(VC::StatusBar, true);
  EXPECT_TRUE(controls.ImageViewHasBorder());
}

// Worked values for the layout functions: floating windows step by 16 on both axes from the last
// position and wrap to 16 past the limit, the button strip is centred, and the tab row hides only
// when hiding is asked for and a single folder is open.
TEST(MainLayoutRules, FloatingWindowsStepAndWrapAndTheStripStaysCentred) {
  QPoint last(16, 16);
  const QSize desktop(200, 150);
  const QSize window(120, 100);
  // Left may go up to 80, top up to 50.
  const QPoint expected[] = {{32, 32}, {48, 48}, {64, 16}, {80, 32}, {16, 48}, {32, 16}};
  // last is never reassigned here, so each call must move it forward in place for the sequence to
  // step.
  for (const QPoint &point : expected)
    EXPECT_EQ(NextFloatingPosition(last, desktop, window), point);
  // With a 500 × 500 window both limits fall below 16, and the position stays at (16, 16).
  QPoint big(16, 16);
  EXPECT_EQ(NextFloatingPosition(big, desktop, QSize(500, 500)), QPoint(16, 16)) << "never below 16";

  // (800 − 565) / 2 = 117.5, truncated to 117; a panel no wider than the strip gives 0 rather than
  // a negative left edge.
  EXPECT_EQ(ButtonStripLeft(800, 565), 117);
  EXPECT_EQ(ButtonStripLeft(565, 565), 0);
  EXPECT_EQ(ButtonStripLeft(400, 565), 0);
  EXPECT_FALSE(FolderTabRowHidden(false, 1));
  EXPECT_TRUE(FolderTabRowHidden(true, 1));
  EXPECT_FALSE(FolderTabRowHidden(true, 2));
}

namespace {

// Fixture that builds a window from scratch for each test; SetUp makes folder first with three
// grey pages and second with two, and turns off the full-screen and slide-show prompts so F11 and
// S act without a scripted answer.
class MainControlsTest : public testing::Test {
protected:
  void SetUp() override {
    WriteRegBool("ShowFullScreenPrompt", false);
    WriteRegBool("ShowSlideShowPrompt", false);
    first = MakeFolder("first", 3);
    second = MakeFolder("second", 2);
  }

  QString MakeFolder(const QString &name, int images) {
    const QString folder = Sandbox::Current()->Work() + "/" + name;
    EXPECT_TRUE(QDir().mkpath(folder));
    // Pages are named 0.png, 1.png and so on, which the key and properties tests rely on.
    for (int i = 0; i < images; ++i)
      EXPECT_TRUE(ImageIO::Write(folder + QStringLiteral("/%1.png").arg(i), {FlatPage(Qt::gray)}).Ok());
    return folder;
  }

  // Same startup order as the other window tests: dialogs, size, show, startup handler, image
  // load; the arguments are the folders or files to open.
  void Start(const QStringList &arguments = {}) {
    form = std::make_unique<TMainIBForm>(arguments);
    form->CreateDialogs();
    form->resize(800, 600);
    form->show();
    form->StartUpTimerTimer();
    form->FinishImageLoad();
  }

  // A missing item is reported by name as a test failure before the caller uses it.
  QAction *Item(const char *name) const {
    QAction *found = form->Item(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(form->EdtKeyGrab(), Qt::Key(key), modifiers);
  }
  // The tab widget holding the folder views is the filmstrip, so its visibility stands for the
  // filmstrip's.
  bool FilmstripShown() const { return form->ThumbPageControl()->isVisible(); }

  QString first;
  QString second;
  std::unique_ptr<TMainIBForm> form;
};

} // namespace

// F11 enters full screen, where the default set shows only the filmstrip; F4 hides it there and
// stores only FullScreenThumbsVisible, so leaving full screen brings the normal set back
// unchanged.
TEST_F(MainControlsTest, FullScreenKeepsItsOwnFilmstripChoiceAndLeavingRestoresTheNormalSet) {
  Start({first});
  const MainSettings normal = form->Settings();
  Key(Qt::Key_F11);
  ASSERT_TRUE(form->IsFullScreen());
  EXPECT_TRUE(FilmstripShown());
  EXPECT_FALSE(form->menuBar()->isVisible());
  EXPECT_FALSE(form->statusBar()->isVisible());
  // The big control panel collapses to height 0 in full screen and comes back at 30.
  EXPECT_EQ(form->BigControlPanel()->height(), 0);
  Key(Qt::Key_F4);
  EXPECT_FALSE(FilmstripShown());
  EXPECT_FALSE(form->Settings().FullScreenThumbsVisible);
  EXPECT_FALSE(Item("CtlFilmstrip1")->isChecked());
  EXPECT_TRUE(Item("CtlAdvancedViews1")->isVisible()) << "floating views have an item in full screen";
  EXPECT_EQ(form->ImageEnView1()->frameShape(), QFrame::NoFrame) << "nothing around the view";

  Key(Qt::Key_F11);
  ASSERT_FALSE(form->IsFullScreen());
  EXPECT_TRUE(FilmstripShown());
  EXPECT_TRUE(form->menuBar()->isVisible());
  EXPECT_TRUE(form->statusBar()->isVisible());
  EXPECT_EQ(form->BigControlPanel()->height(), 30);
  EXPECT_TRUE(Item("CtlFilmstrip1")->isChecked());
  EXPECT_FALSE(Item("CtlAdvancedViews1")->isVisible());
  EXPECT_EQ(form->ImageEnView1()->frameShape(), QFrame::Box);
  MainSettings expected = normal;
  expected.FullScreenThumbsVisible = false;
  // The saved normal settings with the one full-screen change must equal the current settings as a
  // whole.
  EXPECT_TRUE(form->Settings() == expected) << "only the full-screen flag changed";
}

// Hide All turns off every control flag but leaves the image view; the pop-up then offers items to
// bring back the main menu and the cursor bar, each item visible only while its control is hidden.
TEST_F(MainControlsTest, HideAllLeavesTheImageViewAndThePopUpBringsTheMenuBack) {
  Start({first});
  QMenu *popup = form->MainPopupMenu();
  EXPECT_FALSE(Item("ViewMainMenu1")->isVisible());
  EXPECT_FALSE(Item("ViewCursorToolBar1")->isVisible());
  Item("HideAll1")->trigger();
  EXPECT_FALSE(form->menuBar()->isVisible());
  EXPECT_FALSE(form->CursorToolBar()->isVisible());
  EXPECT_FALSE(FilmstripShown());
  EXPECT_EQ(form->BigControlPanel()->height(), 0);
  EXPECT_FALSE(form->statusBar()->isVisible());
  EXPECT_TRUE(form->ImageEnView1()->isVisible());
  const MainSettings &s = form->Settings();
  EXPECT_FALSE(s.MenuVisible || s.CursorBarVisible || s.ThumbsVisible || s.NavVisible || s.StatusVisible);
  EXPECT_TRUE(s.FolderToolBarsVisible) << "the filmstrip tool bars keep their setting";
  EXPECT_FALSE(s.FullScreenListVisible);

  // The pop-up offers what the hidden menu no longer can.
  Q_EMIT popup->aboutToShow();
  EXPECT_TRUE(Item("ViewMainMenu1")->isVisible());
  EXPECT_TRUE(Item("ViewCursorToolBar1")->isVisible());
  Item("ViewMainMenu1")->trigger();
  EXPECT_TRUE(form->menuBar()->isVisible());
  EXPECT_TRUE(form->Settings().MenuVisible);
  EXPECT_FALSE(Item("ViewMainMenu1")->isVisible());
  EXPECT_TRUE(Item("ViewCursorToolBar1")->isVisible());

  Item("ShowAll1")->trigger();
  EXPECT_TRUE(FilmstripShown());
  EXPECT_TRUE(form->CursorToolBar()->isVisible());
  EXPECT_TRUE(Item("CtlToolBar1")->isChecked());
  // Hide Toolbar clears NavVisible, yet the key-grab field must stay visible, since the window's
  // keys go through it.
  Item("HideToolBar1")->trigger();
  EXPECT_FALSE(form->Settings().NavVisible);
  EXPECT_TRUE(form->EdtKeyGrab()->isVisible()) << "a hidden tool bar still holds the keys";
}

// Opens the second folder as a floating view and checks that Hide All and full screen hide it
// unless the full-screen set turns floating views on, and that Show All, leaving full screen or
// docking bring it back.
TEST_F(MainControlsTest, FloatingViewsAreHiddenOnlyByTheFullScreenSet) {
  Start({first});
  form->OpenLocation(second, false, true);
  form->OpenAdvancedWindow1Click();
  FolderView *floating = form->CurrentFolderView();
  ASSERT_TRUE(floating->IsFloating());
  QWidget *window = floating->Widget();
  EXPECT_TRUE(window->isVisible());
  // The floating window is placed by NextFloatingPosition, one 16-pixel step on from (16, 16).
  EXPECT_EQ(window->pos(), QPoint(32, 32)) << "the first step from (16, 16)";
  EXPECT_EQ(form->ThumbPageControl()->count(), 1);
  // With the second folder floating one tab remains, and the area keeps its default height of 158.
  EXPECT_EQ(form->FilmstripAreaHeight(), 158) << "one docked view left";

  Item("HideAll1")->trigger();
  EXPECT_FALSE(window->isVisible()) << "Hide All hides them in normal mode too";
  Item("ShowAll1")->trigger();
  EXPECT_TRUE(window->isVisible());
  Key(Qt::Key_F11);
  EXPECT_FALSE(window->isVisible());
  Item("CtlAdvancedViews1")->trigger();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(form->Settings().FullScreenListVisible);
  // The item toggles, so a second trigger clears the full-screen flag again.
  Item("CtlAdvancedViews1")->trigger();
  EXPECT_FALSE(form->Settings().FullScreenListVisible);
  Key(Qt::Key_F11);
  EXPECT_TRUE(window->isVisible()) << "leaving full screen shows them again";

  // Docked again, the filmstrip area holds both.
  form->DockFolderView(floating);
  EXPECT_EQ(form->ThumbPageControl()->count(), 2);
  EXPECT_FALSE(floating->IsFloating());
}

// S starts a show, which disables the control menus and folder commands, hides the controls and
// ignores F4 without touching the settings; P pauses but the show goes on, and Escape ends it and
// brings the filmstrip back.
TEST_F(MainControlsTest, DuringASlideShowTheControlsStayAsTheyAre) {
  Start({first});
  EXPECT_EQ(Item("PauseSlideShow1")->text(), "Pause Silde Show [P]") << "as designed until a show starts";
  Key(Qt::Key_S);
  ASSERT_TRUE(form->Show().IsActive());
  EXPECT_EQ(Item("PauseSlideShow1")->text(), "Pause Slide Show [P]");
  EXPECT_EQ(Item("StartSlideShow1")->text(), "Stop Slide Show [S]");
  EXPECT_FALSE(Item("Controls1")->isEnabled());
  EXPECT_FALSE(Item("ViewableControls1")->isEnabled());
  EXPECT_FALSE(Item("HideFilmstrip1")->isEnabled());
  EXPECT_FALSE(Item("CloseFolder1")->isEnabled());
  EXPECT_TRUE(Item("PauseSlideShow1")->isEnabled());
  EXPECT_FALSE(FilmstripShown()) << "a show hides everything";
  const MainSettings during = form->Settings();
  Key(Qt::Key_F4);
  EXPECT_FALSE(FilmstripShown());
  // Comparing the whole struct shows F4 stored nothing during the show.
  EXPECT_TRUE(form->Settings() == during);
  Key(Qt::Key_P);
  EXPECT_FALSE(Item("Controls1")->isEnabled()) << "paused is still a show";
  Key(Qt::Key_Escape);
  ASSERT_FALSE(form->Show().IsActive());
  EXPECT_TRUE(Item("Controls1")->isEnabled());
  EXPECT_TRUE(FilmstripShown());
  EXPECT_TRUE(form->Settings().FullScreenThumbsVisible);
}

// With HideFolderTab on, the tab row hides while exactly one folder is open; the filmstrip area is
// 0 with none open and 158 by default, and a user height is remembered.
TEST_F(MainControlsTest, TheTabRowHidesForASingleFolderOnlyWhenAsked) {
  WriteRegBool("HideFolderTab", true);
  Start();
  EXPECT_EQ(form->FilmstripAreaHeight(), 0) << "nothing open yet";
  EXPECT_FALSE(form->FilmstripSplitterEnabled());
  form->OpenLocation(first, false, true);
  QTabBar *row = form->ThumbPageControl()->tabBar();
  EXPECT_TRUE(row->isHidden());
  EXPECT_EQ(form->FilmstripAreaHeight(), 158);
  EXPECT_TRUE(form->FilmstripSplitterEnabled());
  form->OpenLocation(second, false, true);
  EXPECT_FALSE(row->isHidden());
  form->CloseFolder1Click();
  EXPECT_TRUE(row->isHidden());

  // The user's height is remembered; closing the last folder collapses it.
  form->SetFilmstripAreaHeight(200);
  EXPECT_EQ(form->Settings().FilmstripHeight, 200);
  form->SetFilmstripAreaHeight(8);
  EXPECT_EQ(form->Settings().FilmstripHeight, 200) << "10 pixels or less is no choice";
  form->SetFilmstripAreaHeight(200);
  // Closing every folder collapses the area to 0 and turns the splitter off but keeps 200 stored,
  // which the next folder opened gets back.
  form->CloseAll1Click();
  EXPECT_EQ(form->FilmstripAreaHeight(), 0);
  EXPECT_FALSE(form->FilmstripSplitterEnabled());
  EXPECT_EQ(form->Settings().FilmstripHeight, 200);
  form->OpenLocation(first, false, true);
  EXPECT_EQ(form->FilmstripAreaHeight(), 200);
}

TEST_F(MainControlsTest, DraggingTheSplittersSizesTheFilmstripAndTheCursorBar) {
  Start({first});
  // Sends press, move and release straight to the splitter widget, the left button held during the
  // move, so no real pointer is needed; by is the drag offset.
  const auto drag = [](QWidget *splitter, QPoint by) {
    const QPoint from = splitter->rect().center();
    const QPoint globalFrom = splitter->mapToGlobal(from);
    QMouseEvent press(QEvent::MouseButtonPress, from, globalFrom, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(splitter, &press);
    QMouseEvent move(QEvent::MouseMove, from + by, globalFrom + by, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, from + by, globalFrom + by, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(splitter, &release);
  };
  QWidget *filmSplitter = form->findChild<QWidget *>("FilmstripSplitter");
  ASSERT_TRUE(form->FilmstripSplitterEnabled());
  // Moving the splitter 40 up from the default 158 gives 198, which is stored and given to the tab
  // widget.
  drag(filmSplitter, QPoint(0, -40));
  EXPECT_EQ(form->FilmstripAreaHeight(), 198);
  EXPECT_EQ(form->Settings().FilmstripHeight, 198);
  EXPECT_EQ(form->ThumbPageControl()->height(), 198);

  QWidget *cursorSplitter = form->findChild<QWidget *>("CursorSplitter");
  // 30 to the right gives 55, so the bar started at 25; a further 100 to the left would give −45
  // and is held at 15.
  drag(cursorSplitter, QPoint(30, 0));
  EXPECT_EQ(form->CursorToolBar()->width(), 55);
  drag(cursorSplitter, QPoint(-100, 0));
  EXPECT_EQ(form->CursorToolBar()->width(), 15) << "never narrower than 15";
}

TEST_F(MainControlsTest, TheTabRowStaysWithOneFolderByDefault) {
  Start({first});
  EXPECT_FALSE(form->ThumbPageControl()->tabBar()->isHidden());
}

// Checks a table of item states at three stages: nothing open, a folder with its first image
// shown, and the same folder after Close.
TEST_F(MainControlsTest, CommandsAreEnabledByWhatIsOpenAndShown) {
  Start();
  struct Case {
    const char *item;
    bool empty;  // nothing open
    bool shown;  // a folder open, its image shown
    bool closed; // folder open, image closed
  };
  const Case cases[] = {
      {"CloseAll1", false, true, true},
      {"CloseFolder1", false, true, true},
      {"OpenAdvancedWindow1", false, true, true},
      {"RenameFolder1", false, true, true},
      {"StartSlideShow1", false, true, true},
      {"NextImage1", false, true, true},
      {"Close1", false, true, false},
      {"Reload1", false, true, false},
      {"FileProperties1", false, true, false},
      {"PauseSlideShow1", false, false, false},
      {"OpenFolder1", true, true, true},
      {"Controls1", true, true, true},
      {"Save1", false, false, false},
      {"SaveAs1", false, true, false},
      {"Rotate1", false, true, false},
      {"OpenWeb1", false, false, false},
      {"About1", true, true, true},
      {"IPTCInfo1", false, false, false},
      {"NextPage1", false, false, false},
      {"CheckForUpdates1", true, true, true},
  };
  // column points at one of the Case flags and picks the stage's expectation; the traces name the
  // stage and the item on a failure.
  const auto check = [&](bool Case::*column, const char *stage) {
    SCOPED_TRACE(stage);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.item);
      ASSERT_NE(Item(c.item), nullptr);
      EXPECT_EQ(Item(c.item)->isEnabled(), c.*column);
    }
  };
  check(&Case::empty, "nothing open");
  EXPECT_FALSE(form->findChild<QToolButton *>("SBtnNext")->isEnabled());
  form->OpenLocation(first, false, true);
  form->FinishImageLoad();
  check(&Case::shown, "an image shown");
  EXPECT_TRUE(form->findChild<QToolButton *>("SBtnNext")->isEnabled());
  // The Next button repeats while held down.
  EXPECT_TRUE(form->findChild<QToolButton *>("SBtnNext")->autoRepeat());
  // Save stays off because the shown image has not been changed.
  EXPECT_FALSE(form->findChild<QToolButton *>("SBtnSave")->isEnabled());
  Item("Close1")->trigger();
  check(&Case::closed, "the image closed");
}

// One notch of the wheel (a negative delta turns it towards the user).
void Wheel(QWidget *target, int delta) {
  // Builds a vertical wheel event at the centre of the target with no pixel delta; 120 is one
  // notch in Qt's angle units, so −240 is two notches.
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

// A folder of 40 pages lets the filmstrip scroll; the wheel must then scroll only the filmstrip
// and never change the zoom.
TEST_F(MainControlsTest, TheWheelScrollsTheFilmstripAndNeverZooms) {
  Start({MakeFolder("many", 40)});
  auto *view = dynamic_cast<TFolderViewForm *>(form->OpenFolderViews().value(0));
  ASSERT_NE(view, nullptr);
  TFilmstrip *strip = view->LargeFilmPanel();
  QScrollBar *bar = strip->ThumbScrollBar();
  // More than three steps of room are needed, since the test scrolls up to three steps forward.
  ASSERT_GT(bar->maximum() - bar->value(), 3 * bar->singleStep()) << "the strip must be able to scroll";
  const double zoom = form->ImageEnView1()->Zoom();
  const QString zoomText = form->CmbZoomPercent()->currentText();
  QWidget *picture = form->ImageEnView1()->viewport();
  const int position = bar->value();

  // The keys are elsewhere: over the picture the wheel does nothing at all.
  ASSERT_EQ(form->focusWidget(), form->EdtKeyGrab());
  Wheel(picture, -120);
  EXPECT_EQ(bar->value(), position);
  // Over the zoom box and its slider it zooms nothing either.
  Wheel(form->CmbZoomPercent(), -120);
  // Brings up the zoom window so its slider can be sent a wheel event.
  form->SBtnZoomWindowClick();
  Wheel(form->ZoomWindow()->ZoomTrackBar(), 120);
  EXPECT_EQ(form->ImageEnView1()->Zoom(), zoom);
  EXPECT_EQ(form->CmbZoomPercent()->currentText(), zoomText);

  // Over the filmstrip it scrolls by the small step, and the keys go there ...
  Wheel(strip->ThumbView(), -120);
  // One notch towards the user moves one small step forward.
  EXPECT_EQ(bar->value(), position + bar->singleStep());
  EXPECT_TRUE(view->FilmstripHasFocus());
  // ... after which it scrolls from anywhere in the window.
  Wheel(picture, -240);
  // From one step, two more notches give three; the notch the other way over the zoom box brings
  // it back to two.
  EXPECT_EQ(bar->value(), position + 3 * bar->singleStep());
  Wheel(form->CmbZoomPercent(), 120);
  EXPECT_EQ(bar->value(), position + 2 * bar->singleStep());
  EXPECT_EQ(form->ImageEnView1()->Zoom(), zoom);
}

// The key-grab field has zero width yet holds the focus: typed text is discarded while navigation
// keys move through the folder.
TEST_F(MainControlsTest, KeysReachTheViewAndTypingIsThrownAway) {
  Start({first});
  QLineEdit *grab = form->EdtKeyGrab();
  EXPECT_EQ(grab->width(), 0);
  EXPECT_EQ(form->focusWidget(), grab);
  QTest::keyClicks(grab, "xyz");
  EXPECT_TRUE(grab->text().isEmpty());
  Key(Qt::Key_Right);
  // Right moves from the first page, 0.png, to the next.
  EXPECT_EQ(form->CurrentImageName(), "1.png");
  form->OpenLocation(second, false, true);
  // Focus is moved to the zoom box first, so the check shows the tab change itself returns the
  // focus to the grab field.
  form->CmbZoomPercent()->setFocus();
  form->ThumbPageControl()->setCurrentIndex(0);
  EXPECT_EQ(form->focusWidget(), grab) << "tab changes hand the keys back";

  Key(Qt::Key_Pause);
  EXPECT_FALSE(form->isVisible()) << "Pause closes the program like Exit";
  EXPECT_EQ(ReadRegString("MenuVisible"), "True") << "the settings were written";
}

// Each button has a short tool tip and a longer status tip; the strip's widgets are then checked
// to run left to right in the listed order and to sit where ButtonStripLeft puts them.
TEST_F(MainControlsTest, HintsSplitIntoToolTipAndStatusTip) {
  Start();
  const struct {
    const char *button;
    const char *tip;
    const char *status;
  } hints[] = {
      {"SBtnOpen", "Open Image Folder [Ctrl+O]", "Open a Folder of Images to Browse [Ctrl+O]"},
      {"SBtnSlideShow", "Start/Stop Slide Show [S]",
       "Slide Show: Press [S] to Start and Stop, [P] to Pause."},
      {"SBtnPrevPage", "Page Up [Ctrl+Page Up]", "Go to Previous Page of Multi-Page Image [Ctrl+Page Up]"},
      {"SBtnHide", "Full Screen Mode [F11]", "Hide Everything but the Currrent Image [F11]"},
  };
  for (const auto &h : hints) {
    SCOPED_TRACE(h.button);
    auto *button = form->findChild<QToolButton *>(h.button);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), h.tip);
    EXPECT_EQ(button->statusTip(), h.status);
  }
  // The long part shows in the status bar.
  auto *open = form->findChild<QToolButton *>("SBtnOpen");
  // The status-tip event is sent to the button as hovering would send it, and the window's status
  // bar must then show the long text.
  QStatusTipEvent tip(open->statusTip());
  QApplication::sendEvent(open, &tip);
  EXPECT_EQ(form->statusBar()->currentMessage(), "Open a Folder of Images to Browse [Ctrl+O]");

  // The strip holds the buttons in their order and sits centred.
  const QStringList order = {"SBtnOpen",       "SBtnOpenWeb",   "SBtnSave",      "SBtnPrint",
                             "SBtnPrevious",   "SBtnNext",      "SBtnSlideShow", "CmbZoomPercent",
                             "SBtnZoomWindow", "SBtnRotateCCW", "SBtnRotateCW",  "SBtnPrevPage",
                             "SBtnAutoFit",    "SBtnHide",      "EdtKeyGrab"};
  // Starting at −1 lets the first widget sit at 0; each later one may share an x with the one
  // before but may not lie to its left.
  int left = -1;
  for (const QString &name : order) {
    SCOPED_TRACE(name.toStdString());
    auto *widget = form->SmallControlPanel()->findChild<QWidget *>(name);
    ASSERT_NE(widget, nullptr);
    EXPECT_GE(widget->x(), left);
    left = widget->x();
  }
  const QWidget *strip = form->SmallControlPanel();
  EXPECT_EQ(strip->x(), ButtonStripLeft(form->BigControlPanel()->width(), strip->width()));
}

// Items that appear in several menus must be the same action, so their enabled and checked states
// stay in step.
TEST_F(MainControlsTest, ItemsInTwoMenusAreOneAction) {
  Start();
  const QList<QAction *> popup = form->MainPopupMenu()->actions();
  const auto inPopup = [&](QAction *action) { return popup.contains(action); };
  EXPECT_TRUE(inPopup(Item("FullScreen1")));
  EXPECT_TRUE(inPopup(Item("AutoFit1")));
  EXPECT_TRUE(inPopup(Item("Transparency1")));
  EXPECT_TRUE(inPopup(Item("SetAsWallpaper1")));
  const QList<QAction *> viewable = form->findChild<QMenu *>("ViewableControls1")->actions();
  for (const char *name : {"CtlMainMenu1", "CtlFilmstrip1", "ShowAll1", "HideAll1"})
    EXPECT_TRUE(viewable.contains(Item(name))) << name;
  const QList<QAction *> tabs = form->TabPopupMenu()->actions();
  for (const char *name : {"OpenAdvancedWindow1", "RenameFolder1", "DeleteFolder1", "CloseFolder1"})
    EXPECT_TRUE(tabs.contains(Item(name))) << name;
  // The pop-up's own spelling of the GIF item is ticked with the other.
  Item("AnimateGif2")->trigger();
  // Triggering the pop-up's item also unticks AnimateGif1 and clears the setting both items share.
  EXPECT_FALSE(Item("AnimateGif1")->isChecked());
  EXPECT_FALSE(form->Settings().AnimateGif);

  // Help: the tips setting follows its item.
  Item("ShowTips1")->trigger();
  EXPECT_FALSE(form->Settings().ShowTipsOnStartup);
  EXPECT_FALSE(Item("ShowTips1")->isChecked());
}

TEST_F(MainControlsTest, CheckForUpdatesSaysWhenTheUpdaterIsMissing) {
  Start();
  DialogScript::Seen seen;
  // The queued OK records the texts of the message box shown for the missing updater.
  DialogScript::ClickButton("OK", &seen);
  Item("CheckForUpdates1")->trigger();
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(),
                      "The updater is not installed. Please visit the web site for the latest version."),
            seen.texts.end());
}

TEST_F(MainControlsTest, FilePropertiesSaysSoWhenNoFileManagerAnswers) {
  // Points the session bus at a socket path in the sandbox where nothing listens, so no file
  // manager can answer, and puts the variable back right after the trigger so later tests see the
  // real bus.
  const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Sandbox::Current()->Work().toUtf8() + "/no-bus");
  Start({first});
  DialogScript::Seen seen;
  DialogScript::ClickButton("OK", &seen);
  form->Item("FileProperties1")->trigger();
  if (savedBus.isEmpty())
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
  // The call runs on its own: the window never waits for the bus.
  QTRY_VERIFY_WITH_TIMEOUT(!seen.texts.empty(), 10000);
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(),
                      "The properties of \"" + first + "/0.png\" cannot be shown: no file manager answered."),
            seen.texts.end());
}
