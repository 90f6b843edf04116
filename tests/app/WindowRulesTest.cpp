// What the user sees of the window's rules: command states after every step,
// captions, hints and colours, and the window's manners towards controls
// that are not its own.

#include "app/MainUnit.h"

#include "AlbumFixture.h"
#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"
#include "imaging/ImageEnView.h"
#include "imaging/ImageIO.h"
#include "platform/DialogRunner.h"
#include "viewer/ZoomControl.h"

#include <QAbstractAnimation>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using ImageFixtures::FlatPage;

namespace {

// The album is built for each test, but no window starts until Start, so some tests begin with
// nothing open.
class WindowRulesTest : public testing::Test {
protected:
  void SetUp() override {
    folder = MakeAlbum();
    ASSERT_FALSE(folder.isEmpty());
  }

  // Follows the same start-up order as the viewer tests: construct, create dialogs, show, run the
  // start-up slot, and complete the first load.
  void Start(const QStringList &arguments) {
    form = std::make_unique<TMainIBForm>(arguments);
    form->CreateDialogs();
    form->resize(800, 600);
    form->show();
    form->StartUpTimerTimer();
    form->FinishImageLoad();
  }
  bool Enabled(const char *name) const { return form->Item(QString::fromLatin1(name))->isEnabled(); }
  QToolButton *Button(const char *name) const { return form->findChild<QToolButton *>(name); }
  // Moves the current folder view to its next item and completes that load.
  void Next() {
    form->CurrentFolderView()->SelectNext();
    form->FinishImageLoad();
  }

  QString folder;
  std::unique_ptr<TMainIBForm> form;
};

} // namespace

TEST_F(WindowRulesTest, PageCommandsFollowEveryStepAndTheAnimationSwitch) {
  Start({folder + "/a-four.tif"});
  // On page 0 of 4 the previous-page command and button are off, and next is on.
  EXPECT_FALSE(Enabled("PrevPage1"));
  EXPECT_FALSE(Button("SBtnPrevPage")->isEnabled());
  EXPECT_TRUE(Enabled("NextPage1"));
  // Three clicks reach index 3, the last page, where both next-page controls turn off.
  for (int step = 0; step < 3; ++step)
    Button("SBtnNextPage")->click();
  EXPECT_EQ(form->Document().CurrentPage(), 3);
  EXPECT_FALSE(Enabled("NextPage1")) << "on the last page";
  EXPECT_FALSE(Button("SBtnNextPage")->isEnabled());
  EXPECT_TRUE(Enabled("PrevPage1"));
  ASSERT_TRUE(Button("SBtnPrevPage")->isEnabled()) << "the mouse can page back";
  Button("SBtnPrevPage")->click();
  EXPECT_EQ(form->Document().CurrentPage(), 2);

  Next(); // the animated GIF
  ASSERT_TRUE(form->GifAniTimer()->isActive());
  // While the GIF animates, both paging buttons and the cursor tools are disabled.
  EXPECT_FALSE(Button("SBtnPrevPage")->isEnabled());
  EXPECT_FALSE(Button("SBtnNextPage")->isEnabled());
  EXPECT_FALSE(form->CursorToolBar()->isEnabled());
  form->GifAniTimerTimer();
  form->GifAniTimerTimer(); // on the last frame
  // Stopping on the last frame brings the tools and previous page back. Next page stays off
  // because no frame follows.
  form->AnimateGif1Click();
  EXPECT_FALSE(form->GifAniTimer()->isActive());
  EXPECT_TRUE(form->CursorToolBar()->isEnabled()) << "the tools come back when the animation stops";
  EXPECT_TRUE(Button("SBtnPrevPage")->isEnabled());
  EXPECT_FALSE(Button("SBtnNextPage")->isEnabled());
}

TEST_F(WindowRulesTest, AFailedLoadStopsTheAnimationAndFileErrorDefaultsToIgnore) {
  Start({folder + "/b-three.gif"});
  ASSERT_TRUE(form->GifAniTimer()->isActive());
  // Overwriting c-one.png with text makes the following Next fail to load it.
  ASSERT_TRUE(ImageFixtures::WriteBytes(folder + "/c-one.png", "not a picture"));
  DialogScript::Seen seen;
  bool animatingBehind = true;
  QString statusBehind;
  // The script runs while the error dialog is open, so it samples the timer and status text behind
  // it at that moment.
  DialogRunner::QueueScript([&](QDialog &dialog) {
    animatingBehind = form->GifAniTimer()->isActive();
    statusBehind = form->StatusPanelText(1);
    seen = DialogScript::Describe(dialog);
    // Enter answers with the default button.
    QTest::keyClick(&dialog, Qt::Key_Return);
  });
  Next();
  EXPECT_EQ(seen.windowTitle, "File Error");
  EXPECT_FALSE(animatingBehind) << "no frames behind the message";
  EXPECT_FALSE(statusBehind.contains("(Animated)"));
  // The status text must contain no "x" at all, so no size such as 12x8 from the previous picture
  // remains.
  EXPECT_FALSE(statusBehind.contains("x")) << "no size of the picture before: " << statusBehind.toStdString();
  EXPECT_TRUE(QFile::exists(folder + "/c-one.png")) << "Enter is Ignore, not Delete";
  EXPECT_FALSE(form->GifAniTimer()->isActive());
  EXPECT_FALSE(form->windowTitle().contains("(Animated)"));
}

TEST_F(WindowRulesTest, CaptionsWithNothingOpenAndAfterCloseAll) {
  Start({});
  const QString empty = "Orvix Image Browser by Vantrel Technologies";
  EXPECT_EQ(form->windowTitle(), empty) << "from the start";
  // Opening a file sets a caption with its path. Close All then returns to the caption shown with
  // nothing open.
  form->OpenLocation(folder + "/c-one.png", false, true);
  form->FinishImageLoad();
  EXPECT_EQ(form->windowTitle(), "Orvix Image Browser - " + folder + "/c-one.png");
  form->CloseAll1Click();
  EXPECT_EQ(form->windowTitle(), empty);
}

TEST_F(WindowRulesTest, AVeryLongNameNeverWidensTheWindow) {
  // A 200-character name plus extension. The whole name must stay in the status text while the
  // minimum width stays under 1000.
  const QString longName = QString(200, QLatin1Char('n')) + ".png";
  ASSERT_TRUE(ImageIO::Write(folder + "/" + longName, {FlatPage(Qt::gray)}).Ok());
  Start({folder + "/" + longName});
  ASSERT_EQ(form->CurrentImageName(), longName);
  EXPECT_TRUE(form->StatusPanelText(1).contains(longName)) << "the whole text is kept";
  EXPECT_LT(form->minimumSizeHint().width(), 1000);
}

TEST_F(WindowRulesTest, TheEmptyStateHintReadsOnTheViewsBackground) {
  Start({});
  QLabel *hint = form->EmptyViewLabel();
  ASSERT_TRUE(hint->isVisible());
  // The grabbed label must have a black corner pixel and at least one pixel brighter than gray
  // level 200, which is the text.
  form->SetBackgroundColor(0);
  QImage shot = hint->grab().toImage();
  EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::black));
  bool whiteText = false;
  // Both loops stop at the first bright pixel found.
  for (int y = 0; y < shot.height() && !whiteText; ++y)
    for (int x = 0; x < shot.width() && !whiteText; ++x)
      whiteText = qGray(shot.pixel(x, y)) > 200;
  EXPECT_TRUE(whiteText) << "white on black";

  form->SetBackgroundColor(MainSettings::kButtonFaceColor);
  shot = hint->grab().toImage();
  EXPECT_EQ(shot.pixelColor(1, 1), form->ImageEnView1()->BackgroundColor()) << "the box is the view's colour";
}

TEST_F(WindowRulesTest, TheTickedBackgroundColourIsTheOneShown) {
  Start({});
  QAction *custom = nullptr;
  QAction *black = nullptr;
  QAction *white = nullptr;
  // Finds the three entries by their shown text; any other entry in the menu is ignored.
  for (QAction *item : form->findChild<QMenu *>("BackgroundColor1")->actions()) {
    if (item->text() == "Custom Color...")
      custom = item;
    else if (item->text() == "Black")
      black = item;
    else if (item->text() == "White")
      white = item;
  }
  ASSERT_TRUE(custom && black && white);
  black->trigger();
  // Cancel is queued before the custom entry is triggered, so the chooser it opens is dismissed at
  // once.
  DialogScript::ClickButton("Cancel");
  custom->trigger();
  EXPECT_TRUE(black->isChecked()) << "a cancelled chooser changes nothing";
  EXPECT_FALSE(custom->isChecked());
  // Picking white in the chooser and pressing OK must tick the White preset, not the custom entry.
  DialogScript::WithDialog(
      [](QDialog &dialog) { static_cast<QColorDialog &>(dialog).setCurrentColor(Qt::white); }, "OK");
  custom->trigger();
  EXPECT_TRUE(white->isChecked()) << "a preset's colour chosen in the chooser is that preset";
}

TEST_F(WindowRulesTest, ChoosingTheZoomShownStillAsksAboutAutoFit) {
  Start({folder + "/c-one.png"});
  // Auto-fit is switched on first so the choice has something to switch off.
  if (!form->Zoom().AutoFit())
    form->Zoom().ToggleAutoFit();
  QComboBox *box = form->CmbZoomPercent();
  ASSERT_EQ(box->currentText(), "100%");
  // Without its prompt (the default), the question's answer is yes.
  Q_EMIT box->textActivated("100%");
  EXPECT_FALSE(form->Zoom().AutoFit()) << "the choice went through the auto-fit rule";
}

TEST_F(WindowRulesTest, ASlideShowSaysSoInTheHintAndGivesThePointerBack) {
  Start({folder + "/a-four.tif"});
  DialogScript::ClickButton("OK"); // "Begin Slide Show?"
  // Keys go to EdtKeyGrab, and OK answers the start prompt queued just before.
  QTest::keyClick(form->EdtKeyGrab(), Qt::Key_S);
  ASSERT_TRUE(form->Show().IsActive());
  EXPECT_EQ(form->statusTip(), "Slide Show Running (Press [P] to Pause or [S] to Stop)");
  EXPECT_EQ(form->toolTip(), "Slide Show Running");
  // Equal cache keys show that the menu command and the button carry the same icon.
  EXPECT_EQ(form->Item("StartSlideShow1")->icon().cacheKey(), Button("SBtnSlideShow")->icon().cacheKey());
  ASSERT_NE(QApplication::overrideCursor(), nullptr) << "the show hides the pointer";
  QWidget *viewport = form->ImageEnView1()->viewport();
  // Two moves to distinct points are sent, after which the override cursor must be gone.
  QTest::mouseMove(viewport, QPoint(10, 10));
  QTest::mouseMove(viewport, QPoint(60, 60));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a real move brings it back";

  QTest::keyClick(form->EdtKeyGrab(), Qt::Key_P);
  EXPECT_EQ(form->statusTip(), "Slide Show Paused (Press [P] to Continue)");
  // S again stops the show and clears the hint.
  QTest::keyClick(form->EdtKeyGrab(), Qt::Key_S);
  EXPECT_FALSE(form->Show().IsActive());
  EXPECT_TRUE(form->statusTip().isEmpty());
}

TEST_F(WindowRulesTest, TypingAndTheWheelStayWithAFieldOfAnotherPart) {
  Start({folder + "/a-four.tif"});
  // A tool window's controls, placed in the main window.
  auto *field = new QLineEdit(form.get());
  auto *spin = new QSpinBox(form.get());
  spin->setRange(0, 10);
  field->show();
  spin->show();
  field->setFocus();
  // A typed s must stay text in the field and must not start the slide show.
  QTest::keyClicks(field, "s");
  EXPECT_EQ(field->text(), "s");
  EXPECT_FALSE(form->Show().IsActive()) << "a typed letter is no command there";
  spin->setFocus();
  // One wheel notch, 120 units up, sent straight to the spin box must step it from 0 to 1.
  QWheelEvent wheel(QPointF(5, 5), spin->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(spin, &wheel);
  EXPECT_EQ(spin->value(), 1);
  // The window's own keys still work with a modifier.
  QTest::keyClick(field, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(form->Document().CurrentPage(), 1);
}

TEST_F(WindowRulesTest, AFolderRenamedByAnotherProgramRenamesItsTabAndHintInTheBackground) {
  const QString other = Sandbox::Current()->Work() + "/other";
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(ImageIO::Write(other + "/x.png", {FlatPage(Qt::gray)}).Ok());
  Start({folder + "/c-one.png"});
  form->OpenLocation(other, false, true);
  form->FinishImageLoad();
  form->OpenLocation(folder + "/c-one.png", false, true); // the album in front again
  ASSERT_EQ(form->ThumbPageControl()->currentIndex(), 0);
  const QString renamed = Sandbox::Current()->Work() + "/holiday";
  // The folder is renamed outside the window, while its tab sits in the background at index 1.
  ASSERT_TRUE(QDir().rename(other, renamed));
  // The change notification arrives through the event loop.
  QTRY_COMPARE(form->ThumbPageControl()->tabText(1), QString("holiday"));
  EXPECT_TRUE(form->ThumbPageControl()->tabToolTip(1).contains(QDir::toNativeSeparators(renamed)));
  EXPECT_EQ(form->ThumbPageControl()->currentIndex(), 0) << "without being brought forward";
}

TEST_F(WindowRulesTest, AFileThatIsNoPictureIsSaidSoWhenHandedToTheRunningProgram) {
  Start({});
  const QString notes = folder + "/notes.txt";
  ASSERT_TRUE(ImageFixtures::WriteBytes(notes, "words"));
  DialogScript::Seen seen;
  DialogScript::ClickButton("OK", &seen);
  // The plain text file arrives as a handed-over argument, and the reply must be an Unsupported
  // File Format message.
  form->Zeph_MainExecuteMacro({notes});
  EXPECT_EQ(seen.windowTitle, "Unsupported File Format");
  EXPECT_TRUE(form->OpenFolderViews().isEmpty()) << "its folder is not opened";
}

TEST_F(WindowRulesTest, TheProgressBarStopsAnimatingWhenItIsNoLongerBusy) {
  Start({});
  auto *bar = form->findChild<QProgressBar *>("MainProgressBar");
  ASSERT_NE(bar, nullptr);
  form->SetMainProgress(0, 0); // a busy bar, as a long listing shows
  bar->repaint();
  // After the second call, no animation object under the bar may still be running, even if the
  // first repaint started one.
  form->SetMainProgress(100, 0);
  bar->repaint();
  const QList<QAbstractAnimation *> animations = bar->findChildren<QAbstractAnimation *>();
  EXPECT_TRUE(std::none_of(animations.cbegin(), animations.cend(), [](const QAbstractAnimation *animation) {
    return animation->state() == QAbstractAnimation::Running;
  })) << "an idle window repaints nothing";
}
