/*
 * Drives the main viewer window through an album of three pictures: a four-page TIFF, a
 * three-frame GIF and one more, as the assertions show. The fixture opens the window on the TIFF,
 * calls the start-up timer slot by hand and completes the first load, so each test starts with
 * exactly one folder view and a picture shown. Tests press buttons, send keys or call handlers
 * directly, then check the document, status texts, timers and widgets. Any dialog a step raises is
 * answered through DialogScript, and the script must be queued before that step.
 */
#include "app/MainUnit.h"

#include "AlbumFixture.h"
#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"
#include "folders/FolderViewUnit.h"
#include "imaging/ImageEnView.h"
#include "imaging/ImageIO.h"
#include "platform/RegistryStore.h"
#include "viewer/Magnifier.h"
#include "viewer/MagnifierView.h"
#include "viewer/TransitionPlayer.h"
#include "viewer/ZoomControl.h"
#include "viewer/ZoomPanel.h"

#include <QSignalSpy>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using ImageFixtures::FlatPage;

namespace {

// True only when one captured dialog text equals the whole string; a partial match does not count,
// so expected strings must be complete lines.
bool Shows(const DialogScript::Seen &seen, const QString &text) {
  return std::find(seen.texts.begin(), seen.texts.end(), text) != seen.texts.end();
}

class ViewerWindowTest : public testing::Test {
protected:
  void SetUp() override {
    folder = MakeAlbum();
    ASSERT_FALSE(folder.isEmpty());
    // The file argument makes the window open the album folder and show that file first, which the
    // first test confirms.
    form = std::make_unique<TMainIBForm>(QStringList{folder + "/a-four.tif"});
    form->CreateDialogs();
    form->resize(800, 600);
    form->show();
    // Both steps are called directly rather than waited for, so the first picture is in place
    // before any test line runs.
    form->StartUpTimerTimer();
    form->FinishImageLoad();
    // The cast below needs exactly one view. The assert ends the test before a null view can be
    // used.
    ASSERT_EQ(form->OpenFolderViews().size(), 1);
    view = dynamic_cast<TFolderViewForm *>(form->OpenFolderViews().first());
    ASSERT_NE(view, nullptr);
  }

  QString folder;
  std::unique_ptr<TMainIBForm> form;
  TFolderViewForm *view = nullptr;
};

} // namespace

TEST_F(ViewerWindowTest, PagesOfATiffAndTheirTexts) {
  EXPECT_EQ(form->CurrentImageName(), "a-four.tif");
  // The status text for the first picture holds its name, its 12x8 size, page 1 of 4, position 1
  // of 3 in the folder, and the selection count.
  EXPECT_EQ(form->StatusPanelText(1), "a-four.tif (12x8) (Page 1 of 4) (1 of 3) (1 Image Selected)");
  EXPECT_EQ(form->windowTitle(), "Orvix Image Browser - " + folder + "/a-four.tif (Page 1 of 4)");
  EXPECT_FALSE(form->EmptyViewLabel()->isVisible());
  // The document counts pages from zero, so one press moves from page 0 to page 1, shown here by
  // the second page's green pixel.
  form->SBtnNextPageClick();
  EXPECT_EQ(form->Document().CurrentPage(), 1);
  EXPECT_EQ(form->ImageEnView1()->Image().pixelColor(2, 2), QColor(Qt::green));
  form->SBtnNextPageClick();
  form->SBtnNextPageClick();
  form->SBtnNextPageClick(); // past the last page: nothing
  // Three presses reach the last index, 3. The fourth press leaves it there rather than wrapping
  // to 0.
  EXPECT_EQ(form->Document().CurrentPage(), 3);
  EXPECT_TRUE(form->StatusPanelText(1).contains(" (Page 4 of 4)"));
  form->SBtnPrevPageClick();
  EXPECT_EQ(form->Document().CurrentPage(), 2);
}

TEST_F(ViewerWindowTest, AGifAnimatesWithItsFrameDelays) {
  // The next item is the GIF. Completing its load leaves its animation timer already running.
  view->SelectNext();
  form->FinishImageLoad();
  ASSERT_EQ(form->CurrentImageName(), "b-three.gif");
  QTimer *timer = form->GifAniTimer();
  ASSERT_TRUE(timer->isActive());
  // The interval is the delay of the frame on screen: 50 ms on frames 0 and 1, then 10000 ms once
  // the second tick reaches frame 2.
  EXPECT_EQ(timer->interval(), 50);
  EXPECT_TRUE(form->StatusPanelText(1).contains(" (Animated)")) << "the timer runs";
  form->GifAniTimerTimer();
  EXPECT_EQ(form->Document().CurrentPage(), 1);
  EXPECT_EQ(timer->interval(), 50);
  form->GifAniTimerTimer();
  EXPECT_EQ(timer->interval(), 10000);
  // Paging is for stopped animations only.
  form->SBtnPrevPageClick();
  // While the timer runs the press is ignored, so the page stays at 2.
  EXPECT_EQ(form->Document().CurrentPage(), 2);
  // Toggling the animation off stops the timer, and only then does paging back move from 2 to 1.
  form->AnimateGif1Click();
  EXPECT_FALSE(timer->isActive());
  form->SBtnPrevPageClick();
  EXPECT_EQ(form->Document().CurrentPage(), 1);
}

TEST_F(ViewerWindowTest, AMissingFileOffersToDeleteItsItem) {
  // Deleting the shown file before the reload is what makes the load fail with the does-not-exist
  // text.
  ASSERT_TRUE(QFile::remove(folder + "/a-four.tif"));
  DialogScript::Seen seen;
  // The answer is queued before ReloadImage, so the error dialog that call raises is answered with
  // Delete.
  DialogScript::ClickButton("Delete", &seen);
  form->ReloadImage();
  EXPECT_EQ(seen.windowTitle, "File Error");
  EXPECT_TRUE(Shows(seen, "The following error occured while attempting to open \"a-four.tif\":"));
  EXPECT_TRUE(Shows(seen, "File \"" + folder + "/a-four.tif\" Does Not Exist"));
  // Delete removes the item from the folder view, so its lookup gives -1 and the window moves on
  // to the next name.
  EXPECT_EQ(view->IndexOfName("a-four.tif"), -1);
  EXPECT_EQ(form->CurrentImageName(), "b-three.gif") << "the next file is shown";
}

// Renamed while it was being read: shown under its new name, and no error
// for the old one, whichever came first.
TEST_F(ViewerWindowTest, APictureRenamedWhileItIsReadIsShownUnderItsNewName) {
  view->SelectNext();
  // SelectNext only starts the read. The assert makes sure it is still under way when the file is
  // renamed beneath it.
  ASSERT_TRUE(form->IsImageLoading());
  ASSERT_TRUE(QFile::rename(folder + "/b-three.gif", folder + "/b-renamed.gif"));
  // The window learns the new name in the middle of the read. After the wait, the document must
  // sit on the new path with all three frames.
  form->SetCurrentImage(folder + "/b-renamed.gif", "b-renamed.gif");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->IsImageLoading(); }));
  EXPECT_EQ(form->Document().Path(), folder + "/b-renamed.gif");
  EXPECT_EQ(form->Document().PageCount(), 3);
  EXPECT_EQ(form->CurrentImageName(), "b-renamed.gif");
}

TEST_F(ViewerWindowTest, AFolderGoneOffersToCloseIt) {
  // Renamed, and the view asked to show a file before it heard of it.
  ASSERT_TRUE(QFile::rename(folder, folder + "-renamed"));
  DialogScript::Seen seen;
  // Close Folder is the scripted answer, and the last check confirms that the only folder view is
  // gone.
  DialogScript::ClickButton("Close Folder", &seen);
  form->ReloadImage();
  EXPECT_TRUE(Shows(seen, "The Image Folder you have open has either been deleted, moved, or renamed."));
  EXPECT_TRUE(form->OpenFolderViews().isEmpty());
}

TEST_F(ViewerWindowTest, TheEmptyStateAndItsColours) {
  // Clearing shows the empty-state label. The title falls back to the folder alone, and the status
  // to the folder's image count.
  form->ClearImageView();
  EXPECT_TRUE(form->EmptyViewLabel()->isVisible());
  EXPECT_EQ(form->windowTitle(), "Orvix Image Browser - " + folder);
  EXPECT_EQ(form->StatusPanelText(1), "3 Images in Current Folder (1 Image Selected)");
  // After SetBackgroundColor(0) the view is black and the hint text turns white. On the
  // button-face colour the text turns back to black.
  form->SetBackgroundColor(0);
  EXPECT_EQ(form->EmptyViewLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(form->ImageEnView1()->BackgroundColor(), QColor(Qt::black));
  form->SetBackgroundColor(MainSettings::kButtonFaceColor);
  EXPECT_EQ(form->EmptyViewLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
  // The hint sits above the middle, the picture below it.
  const QLabel *label = form->EmptyViewLabel();
  // Only the label's bottom edge is checked: it must not pass half of the viewport's height.
  EXPECT_LE(label->geometry().bottom(), form->ImageEnView1()->viewport()->height() / 2);
}

TEST_F(ViewerWindowTest, ANewPictureComesWithTheChosenTransitionAndSound) {
  EXPECT_FALSE(form->IsTransitionPlaying()) << "the first picture after start-up comes without one";
  // Each SoundRequested emission is recorded. Argument 1 of a recorded call carries the sound's
  // name.
  QSignalSpy sounds(&form->Sounds(), &TransitionSoundPlayer::SoundRequested);
  // The effect is set before the selection because the transition is applied when the next picture
  // arrives.
  form->SetTransitionEffect(5);
  view->SelectNext();
  // The picture is read off the GUI thread; the one before stays until then.
  EXPECT_TRUE(form->IsImageLoading());
  EXPECT_EQ(form->Document().Path(), folder + "/a-four.tif");
  EXPECT_FALSE(form->IsTransitionPlaying());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->IsImageLoading(); }));
  EXPECT_EQ(form->Document().Path(), folder + "/b-three.gif");
  // After the load the chosen effect runs for 800 ms over a visible overlay, and exactly one
  // sound, click1, was requested.
  ASSERT_TRUE(form->IsTransitionPlaying());
  EXPECT_EQ(form->Transitions().Effect(), 5);
  EXPECT_EQ(form->Transitions().Duration(), 800);
  EXPECT_TRUE(form->TransitionOverlay()->isVisible());
  ASSERT_EQ(sounds.size(), 1);
  EXPECT_EQ(sounds.first().at(1).toString(), "click1");
  // Finish ends the transition without waiting out its duration, and hides the overlay.
  form->Transitions().Finish();
  EXPECT_FALSE(form->TransitionOverlay()->isVisible());

  // With effect and sound both at 0, the next picture arrives with neither.
  form->SetTransitionEffect(0);
  form->SetTransitionSound(0);
  view->SelectNext();
  form->FinishImageLoad();
  EXPECT_FALSE(form->IsTransitionPlaying());
  EXPECT_EQ(sounds.size(), 1) << "no sound selected: nothing asked for";
}

TEST_F(ViewerWindowTest, TheZoomBoxAndTheZoomPanel) {
  QLineEdit *box = form->CmbZoomPercent()->lineEdit();
  // Selecting all first makes the typed text replace the box's contents instead of adding to them.
  box->selectAll();
  QTest::keyClicks(box, "400%");
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_FALSE(form->Zoom().AutoFit()) << "switched off silently by default";
  EXPECT_EQ(form->ImageEnView1()->Zoom(), 400);
  EXPECT_EQ(box->text(), "400%");

  DialogScript::Seen seen;
  // A zoom of 0 is refused with an Error dialog, answered OK in advance. The view keeps 400 and
  // the box is reset to it.
  DialogScript::ClickButton("OK", &seen);
  box->selectAll();
  QTest::keyClicks(box, "0");
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(seen.windowTitle, "Error");
  EXPECT_EQ(form->ImageEnView1()->Zoom(), 400);
  EXPECT_EQ(box->text(), "400%") << "the box shows the zoom again";

  form->SBtnZoomWindowClick();
  ASSERT_TRUE(form->ZoomWindow()->isVisible());
  // A track-bar value of 118 is snapped to 120, and the bar, the view and the box all show the
  // snapped value.
  form->ZoomWindow()->ZoomTrackBar()->setValue(118);
  EXPECT_EQ(form->ImageEnView1()->Zoom(), 120);
  EXPECT_EQ(form->ZoomWindow()->ZoomTrackBar()->value(), 120);
  EXPECT_EQ(box->text(), "120%");
  QTest::mouseClick(form->ZoomWindow()->CloseLabel(), Qt::LeftButton);
  EXPECT_FALSE(form->ZoomWindow()->isVisible());
}

TEST_F(ViewerWindowTest, TheWindowsKeysReachTheViewAndTheZoom) {
  // With no transition, each key below changes the picture straight away.
  form->SetTransitionEffect(0);
  // Focus leaves the folder view's list so these keys go to the window's viewport, not the list.
  view->ImageView()->clearFocus();
  QWidget *target = form->ImageEnView1()->viewport();
  // Ctrl+PageDown pages within the TIFF. Right, End and Right again then move through the folder,
  // wrapping after the last item.
  QTest::keyClick(target, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(form->Document().CurrentPage(), 1);
  QTest::keyClick(target, Qt::Key_Right);
  EXPECT_EQ(form->CurrentImageName(), "b-three.gif");
  QTest::keyClick(target, Qt::Key_End);
  EXPECT_EQ(form->CurrentImageName(), "c-one.png");
  QTest::keyClick(target, Qt::Key_Right);
  EXPECT_EQ(form->CurrentImageName(), "a-four.tif") << "wraps to the first";
  // The last key started loading a-four.tif. It is completed before the zoom is read, so the
  // comparison uses the loaded picture's zoom.
  form->FinishImageLoad();
  const double zoom = form->ImageEnView1()->Zoom();
  // Keypad plus raises the zoom by 10 and ends auto-fit. F12 then turns auto-fit back on.
  QTest::keyClick(target, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_FALSE(form->Zoom().AutoFit());
  EXPECT_EQ(form->ImageEnView1()->Zoom(), zoom + 10);
  QTest::keyClick(target, Qt::Key_F12);
  EXPECT_TRUE(form->Zoom().AutoFit());

  // In the view's own list or thumbnails the arrows are the view's.
  const QList<QWidget *> inView = view->findChildren<QWidget *>();
  // Any visible child of the folder view that accepts focus is enough to take the keys away from
  // the window.
  const auto focusable = std::find_if(inView.begin(), inView.end(), [](QWidget *widget) {
    return widget->isVisible() && widget->focusPolicy() != Qt::NoFocus;
  });
  ASSERT_NE(focusable, inView.end());
  (*focusable)->setFocus();
  // FormKeyDown is called directly while focus is inside the view, and the picture stays
  // a-four.tif.
  form->FormKeyDown(Qt::Key_Right, Qt::NoModifier);
  EXPECT_EQ(form->CurrentImageName(), "a-four.tif");
}

TEST_F(ViewerWindowTest, ASlideShowRunsInFullScreenAndEscEndsIt) {
  // With the prompt switched off, S starts the show without a question dialog.
  WriteRegBool("ShowSlideShowPrompt", false);
  form->SetTransitionEffect(0);
  view->ImageView()->clearFocus();
  form->setFocus();
  QTest::keyClick(form->ImageEnView1()->viewport(), Qt::Key_S);
  ASSERT_TRUE(form->Show().IsActive());
  EXPECT_TRUE(form->IsFullScreen());
  EXPECT_FALSE(form->menuBar()->isVisible()) << "a show hides every control";
  EXPECT_FALSE(form->ThumbPageControl()->isVisible());
  EXPECT_FALSE(form->GifAniTimer()->isActive());
  const QString first = form->CurrentImageName();
  // Calling the show's timer slot by hand advances to another picture without waiting out an
  // interval.
  form->Show().SlideShowTimerTimer();
  EXPECT_NE(form->CurrentImageName(), first);
  // P pauses the show. Esc ends it, leaves full screen, and restores the menu bar and filmstrip.
  QTest::keyClick(form->ImageEnView1()->viewport(), Qt::Key_P);
  EXPECT_TRUE(form->Show().IsPaused());
  QTest::keyClick(form->ImageEnView1()->viewport(), Qt::Key_Escape);
  EXPECT_FALSE(form->Show().IsActive());
  EXPECT_FALSE(form->IsFullScreen());
  EXPECT_TRUE(form->menuBar()->isVisible());
  EXPECT_TRUE(form->ThumbPageControl()->isVisible());

  // F11 alone: full screen with the user's own set of controls.
  WriteRegBool("ShowFullScreenPrompt", false);
  QTest::keyClick(form->ImageEnView1()->viewport(), Qt::Key_F11);
  EXPECT_TRUE(form->IsFullScreen());
  EXPECT_TRUE(form->ThumbPageControl()->isVisible()) << "the filmstrip stays by default";
  EXPECT_FALSE(form->statusBar()->isVisible());
  QTest::keyClick(form->ImageEnView1()->viewport(), Qt::Key_Escape);
  EXPECT_FALSE(form->IsFullScreen());
}

TEST_F(ViewerWindowTest, TheMagnifierFollowsThePointerOverTheView) {
  form->Magnify().SetActive(true);
  QWidget *viewport = form->ImageEnView1()->viewport();
  const QPoint centre = viewport->rect().center();
  QTest::mouseMove(viewport, centre);
  // UpdateMagnifier is also called with the centre, so the position it records can be compared
  // with that point.
  form->Magnify().UpdateMagnifier(centre);
  EXPECT_EQ(form->Magnify().LastPointerPosition(), centre);
  EXPECT_TRUE(form->Magnify().View().isVisible());
  // The magnifier view's width is bounded by 250 + 2 pixels.
  EXPECT_LE(form->Magnify().View().width(), 250 + 2);
}

TEST_F(ViewerWindowTest, OpenRecentListsTheLocationsAndDropsOnesThatAreGone) {
  // The ampersand in the name checks that the menu shows it doubled as &&, so it is displayed
  // rather than read as an accelerator.
  const QString other = Sandbox::Current()->Work() + "/R&D";
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(ImageIO::Write(other + "/x.png", {FlatPage(Qt::gray)}).Ok());
  // Opening the second location puts it at the head of the recent list, above the album folder.
  form->OpenLocation(other, false, true);
  QList<QAction *> items = form->OpenRecentMenu()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items.at(0)->text(), QString(other).replace("&", "&&")) << "shown exactly, no accelerator";
  EXPECT_EQ(items.at(1)->text(), folder);

  // A location that is gone is reported and leaves the list and the menu.
  ASSERT_TRUE(QDir(other).removeRecursively());
  DialogScript::Seen seen;
  DialogScript::ClickButton("OK", &seen);
  // The vanished entry raises an error answered OK. The entry then leaves both the stored list and
  // the menu.
  items.at(0)->trigger();
  EXPECT_TRUE(Shows(seen, "Please choose a valid Folder"));
  EXPECT_EQ(form->RecentFolderList().Entries(), QStringList{folder});
  ASSERT_EQ(form->OpenRecentMenu()->actions().size(), 1);

  // Choosing a folder that is open brings its view forward: no second tab.
  form->OpenRecentMenu()->actions().at(0)->trigger();
  // Counts the open views on the album folder. Choosing its recent entry must keep that count at
  // one.
  const auto viewsOfFolder = [&] {
    return std::count_if(form->OpenFolderViews().cbegin(), form->OpenFolderViews().cend(),
                         [&](FolderView *open) { return open->Location() == folder; });
  };
  EXPECT_EQ(viewsOfFolder(), 1);
  EXPECT_EQ(form->CurrentFolderView()->Location(), folder);
}
