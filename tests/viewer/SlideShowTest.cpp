#include "viewer/SlideShow.h"

#include "DialogScript.h"
#include "dialogs/HelpDlgUnit.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// A folder of images as the main window's navigation sees it: wrapping
// next and previous, first and last, the path of the image shown, full
// screen, the pointer and the floating windows.
class FolderStandIn : public SlideShowHost {
public:
  explicit FolderStandIn(int count) {
    for (int i = 1; i <= count; ++i)
      paths << QStringLiteral("/pictures/%1.jpg").arg(i);
  }

  bool HasFolderView() const override { return hasFolderView; }
  int FolderImageCount() const override { return hasFolderView ? int(paths.size()) : 0; }
  bool FolderListsImage(const QString &path) const override { return paths.contains(path); }
  void NextImage() override { Show(current < 0 ? 0 : (current + 1) % int(paths.size())); }
  void PreviousImage() override {
    Show(current < 0 ? int(paths.size()) - 1 : (current + int(paths.size()) - 1) % int(paths.size()));
  }
  void SelectFirst() override { Show(0); }
  void SelectLast() override { Show(int(paths.size()) - 1); }
  QString CurrentPath() const override { return current < 0 ? QString() : shownPath; }
  bool IsImageShown() const override { return current >= 0; }
  bool IsImageModified() const override { return modified; }
  void ReloadImage() override {
    ++reloads;
    modified = false;
  }
  bool IsFullScreen() const override { return fullScreen; }
  void SetFullScreen(bool on) override {
    if (on && fullScreen)
      ++fullScreenReapplied;
    fullScreen = on;
    if (onFullScreen)
      onFullScreen(on);
  }
  void SetPointerHidden(bool hidden) override { pointerHidden = hidden; }
  void SetFloatingFolderViewsEnabled(bool enabled) override { floatingEnabled = enabled; }
  void HideQuickTools() override {}
  void UpdateControlStates() override { ++controlUpdates; }
  bool IsModalDialogOpen() const override { return modalOpen || SlideShowHost::IsModalDialogOpen(); }

  void Show(int index) {
    current = index;
    shownPath = paths.value(index);
    // The number in the name, which stays when other images go.
    const int number = shownPath.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toInt();
    shown.append(number);
    if (onShow)
      onShow(number);
  }
  // Another program deleted the image.
  void Delete(int number) {
    paths.removeOne(QStringLiteral("/pictures/%1.jpg").arg(number));
    current = int(paths.indexOf(shownPath));
  }
  // Numbers of the images shown, from 1.
  QList<int> TakeShown() { return std::exchange(shown, {}); }

  QStringList paths;
  int current = -1;
  QString shownPath;
  QList<int> shown;
  std::function<void(int number)> onShow;
  std::function<void(bool on)> onFullScreen;
  bool hasFolderView = true;
  bool modified = false;
  int reloads = 0;
  bool fullScreen = false;
  int fullScreenReapplied = 0;
  bool pointerHidden = false;
  bool floatingEnabled = true;
  int controlUpdates = 0;
  bool modalOpen = false;
};

class SlideShowTest : public testing::Test {
protected:
  // Ticks until the show stops, at most `limit` times.
  void RunToEnd(int limit = 20) {
    for (int i = 0; i < limit && show.IsActive(); ++i) {
      ASSERT_TRUE(show.Timer().isActive());
      show.SlideShowTimerTimer();
    }
  }

  FolderStandIn folder{5};
  SlideShow show{folder};
};

} // namespace

TEST_F(SlideShowTest, GoesRoundTheFolderAndStopsWhereItStarted) {
  struct Case {
    const char *name;
    int startImage; // 0: none shown
    bool atBeginning;
    bool reverse;
    QList<int> shown;
  };
  const Case cases[] = {
      {"defaults", 3, false, false, {4, 5, 1, 2, 3}},
      {"start at beginning", 3, true, false, {1, 2, 3}},
      {"reverse", 3, false, true, {2, 1, 5, 4, 3}},
      {"reverse from the end", 3, true, true, {5, 4, 3}},
      {"start on the last image", 5, false, false, {1, 2, 3, 4, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FolderStandIn images(5);
    SlideShow slides(images);
    slides.SetStartAtBeginning(c.atBeginning);
    slides.SetPlayInReverse(c.reverse);
    images.Show(c.startImage - 1);
    images.TakeShown();

    slides.StartSlideShow();
    ASSERT_TRUE(slides.IsRunning());
    EXPECT_TRUE(images.fullScreen);
    EXPECT_TRUE(images.pointerHidden);
    EXPECT_FALSE(images.floatingEnabled);
    EXPECT_EQ(slides.StartPath(), QStringLiteral("/pictures/%1.jpg").arg(c.startImage));
    for (int i = 0; i < 20 && slides.IsActive(); ++i)
      slides.SlideShowTimerTimer();

    EXPECT_FALSE(slides.IsActive());
    EXPECT_EQ(images.TakeShown(), c.shown);
    EXPECT_FALSE(slides.Timer().isActive());
    EXPECT_FALSE(images.fullScreen); // it was off before the show
    EXPECT_FALSE(images.pointerHidden);
    EXPECT_TRUE(images.floatingEnabled);
  }
}

TEST_F(SlideShowTest, WithNoImageShownItBeginsAtTheFirstAndNeverStopsByItself) {
  show.StartSlideShow();
  EXPECT_EQ(folder.TakeShown(), QList<int>{1});
  for (int i = 0; i < 12; ++i)
    show.SlideShowTimerTimer();
  EXPECT_TRUE(show.IsRunning());
  EXPECT_EQ(folder.TakeShown(), (QList<int>{2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3}));

  // Without "Stop Slide Show where it Starts" a show with a start image
  // goes on as well.
  show.StopSlideShow();
  show.SetStopAtStart(false);
  show.StartSlideShow();
  for (int i = 0; i < 7; ++i)
    show.SlideShowTimerTimer();
  EXPECT_TRUE(show.IsActive());
}

TEST_F(SlideShowTest, FullScreenBeforeTheShowIsAppliedAgainAfterIt) {
  // The window picks the control set by whether a show is active: none
  // while it is, the user's full-screen set after it.
  QList<bool> activeWhenApplied;
  folder.onFullScreen = [&](bool) { activeWhenApplied.append(show.IsActive()); };
  folder.fullScreen = true;
  folder.Show(0);
  show.StartSlideShow();
  EXPECT_TRUE(show.FullScreenBeforeShow());
  EXPECT_EQ(folder.fullScreenReapplied, 1); // entering with every control hidden
  show.StopSlideShow();
  EXPECT_TRUE(folder.fullScreen);
  EXPECT_EQ(folder.fullScreenReapplied, 2); // now with the user's full-screen controls
  EXPECT_EQ(activeWhenApplied, (QList<bool>{true, false}));
  folder.onFullScreen = nullptr;

  // Full screen left during the show (F11): stopping leaves it so.
  folder.fullScreen = false;
  show.StartSlideShow();
  folder.fullScreen = false;
  show.StopSlideShow();
  EXPECT_FALSE(folder.fullScreen);
}

TEST_F(SlideShowTest, StartIsRefusedWithoutImagesOrConfirmation) {
  struct Case {
    const char *name;
    std::function<void(FolderStandIn &, SlideShow &)> arrange;
  };
  const Case cases[] = {
      {"no folder view", [](FolderStandIn &f, SlideShow &) { f.hasFolderView = false; }},
      {"empty folder", [](FolderStandIn &f, SlideShow &) { f.paths.clear(); }},
      {"prompt declined",
       [](FolderStandIn &, SlideShow &s) {
         s.shouldPrompt = [] { return true; };
         s.confirmStart = [] { return false; };
       }},
      {"save prompt abandoned",
       [](FolderStandIn &, SlideShow &s) {
         s.checkSaveBeforeLeaving = [] { return LeaveDecision::Abandon; };
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FolderStandIn images(3);
    images.Show(0);
    SlideShow slides(images);
    c.arrange(images, slides);
    slides.StartSlideShow();
    EXPECT_FALSE(slides.IsActive());
    EXPECT_FALSE(slides.Timer().isActive());
    EXPECT_FALSE(images.fullScreen);
    EXPECT_FALSE(images.pointerHidden);
  }

  // The prompt is asked only when the setting wants it.
  int asked = 0;
  folder.Show(0);
  show.shouldPrompt = [] { return false; };
  show.confirmStart = [&] {
    ++asked;
    return false;
  };
  show.StartSlideShow();
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(show.IsRunning());
}

TEST_F(SlideShowTest, PauseStopsTheTimerAndShowsThePointerContinueReloadsAnEditedImage) {
  folder.Show(2);
  show.SetInterval(3000);
  int changes = 0;
  QObject::connect(&show, &SlideShow::StateChanged, [&] { ++changes; });
  show.StartSlideShow();
  EXPECT_EQ(show.StartItemCaption(), "Stop Slide Show [S]");
  EXPECT_EQ(show.PauseItemCaption(), "Pause Slide Show [P]");
  EXPECT_EQ(show.Hint(), "Slide Show Running|Slide Show Running (Press [P] to Pause or [S] to Stop)");
  EXPECT_TRUE(show.ShowsStopGlyph());
  EXPECT_EQ(show.Timer().interval(), 3000);
  show.SlideShowTimerTimer();

  changes = 0;
  show.PauseSlideShow();
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(show.IsPaused());
  EXPECT_TRUE(show.IsActive());
  EXPECT_FALSE(show.Timer().isActive());
  EXPECT_EQ(show.PauseItemCaption(), "Continue Slide Show [P]");
  EXPECT_TRUE(show.PauseItemChecked());
  EXPECT_EQ(show.Hint(), "Slide Show Paused|Slide Show Paused (Press [P] to Continue)");
  EXPECT_FALSE(folder.pointerHidden);
  folder.TakeShown();
  show.SlideShowTimerTimer(); // a timeout queued before the pause
  EXPECT_TRUE(folder.TakeShown().isEmpty());

  // The image was edited while paused: continuing asks to save; abandoning
  // stays paused, otherwise an image still modified is reloaded from disk.
  folder.modified = true;
  int saveAsked = 0;
  show.checkSaveBeforeLeaving = [&] {
    return ++saveAsked > 1 ? LeaveDecision::GoOn : LeaveDecision::Abandon;
  };
  show.PauseSlideShow();
  EXPECT_TRUE(show.IsPaused());
  EXPECT_EQ(folder.reloads, 0);
  show.PauseSlideShow();
  EXPECT_FALSE(show.IsPaused());
  EXPECT_EQ(folder.reloads, 1);
  EXPECT_TRUE(show.Timer().isActive());
  EXPECT_TRUE(folder.pointerHidden);
  EXPECT_FALSE(show.PauseItemChecked());
  EXPECT_EQ(show.PauseItemCaption(), "Pause Slide Show [P]");

  show.SlideShowTimerTimer();
  EXPECT_EQ(folder.TakeShown(), QList<int>{5});
}

TEST_F(SlideShowTest, StoppingByTheStopOperationRestoresEverything) {
  folder.Show(1);
  show.StartSlideShow();
  show.SlideShowTimerTimer();
  show.PauseSlideShow();
  show.ToggleSlideShow(); // S while paused stops
  EXPECT_FALSE(show.IsActive());
  EXPECT_FALSE(show.IsPaused());
  EXPECT_FALSE(show.Timer().isActive());
  EXPECT_EQ(show.StartItemCaption(), "Start Slide Show [S]");
  EXPECT_EQ(show.PauseItemCaption(), "Pause Slide Show [P]");
  EXPECT_FALSE(show.PauseItemChecked());
  EXPECT_FALSE(show.ShowsStopGlyph());
  EXPECT_TRUE(show.Hint().isEmpty());
  EXPECT_FALSE(folder.fullScreen);
  EXPECT_FALSE(folder.pointerHidden);
  EXPECT_TRUE(folder.floatingEnabled);
  // Pause does nothing while idle, and S starts again.
  show.PauseSlideShow();
  EXPECT_FALSE(show.IsActive());
  show.ToggleSlideShow();
  EXPECT_TRUE(show.IsRunning());

  // The folder closed while paused: stopping still gives the floating
  // windows back.
  show.PauseSlideShow();
  folder.hasFolderView = false;
  show.StopSlideShow();
  EXPECT_TRUE(folder.floatingEnabled);
}

TEST_F(SlideShowTest, AShowStoppedWhileMovingOnLeavesThePointerVisible) {
  // A load failure clears the view (ClearImageView), which stops the show
  // from inside the tick; the window stays in full screen, as it was before.
  folder.fullScreen = true;
  folder.Show(0);
  show.StartSlideShow();
  folder.onShow = [&](int number) {
    if (number == 3)
      show.StopSlideShow();
  };
  RunToEnd();
  EXPECT_FALSE(show.IsActive());
  EXPECT_FALSE(folder.pointerHidden);
  EXPECT_FALSE(show.IsPointerHidden());
  EXPECT_TRUE(folder.fullScreen);

  // The same for the first image of a show that starts at the beginning.
  folder.onShow = [&](int) { show.StopSlideShow(); };
  show.SetStartAtBeginning(true);
  show.StartSlideShow();
  EXPECT_FALSE(show.IsActive());
  EXPECT_FALSE(show.Timer().isActive());
  EXPECT_FALSE(folder.pointerHidden);
}

TEST_F(SlideShowTest, AShowWhoseStartImageWasDeletedEndsAfterGoingRoundOnce) {
  struct Case {
    const char *name;
    bool atBeginning;
    QList<int> shown;
  };
  const Case cases[] = {
      {"defaults", false, {4, 5, 1, 2}},
      {"start at beginning", true, {1, 2, 4, 5, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FolderStandIn images(5);
    SlideShow slides(images);
    slides.SetStartAtBeginning(c.atBeginning);
    images.Show(2);
    images.TakeShown();
    slides.StartSlideShow();
    slides.SlideShowTimerTimer();
    images.Delete(3);
    for (int i = 0; i < 20 && slides.IsActive(); ++i)
      slides.SlideShowTimerTimer();
    EXPECT_FALSE(slides.IsActive());
    EXPECT_EQ(images.TakeShown(), c.shown);
  }

  // Other images going meanwhile do not end the show early.
  folder.Show(2);
  show.StartSlideShow();
  show.SlideShowTimerTimer();
  show.SlideShowTimerTimer();
  folder.Delete(4);
  folder.Delete(2);
  RunToEnd();
  EXPECT_EQ(folder.TakeShown(), (QList<int>{3, 4, 5, 1, 3}));
}

TEST_F(SlideShowTest, APointerJiggledByFivePixelsStaysHidden) {
  folder.Show(0);
  show.StartSlideShow();
  ASSERT_TRUE(show.IsPointerHidden());
  EXPECT_FALSE(show.RecordedPointerPosition().has_value());
  show.PointerMoved({100, 100}); // first seen: recorded
  show.PointerMoved({105, 95});
  show.PointerMoved({95, 105});
  EXPECT_TRUE(folder.pointerHidden);
  show.PointerMoved({106, 100});
  EXPECT_FALSE(folder.pointerHidden);
  EXPECT_TRUE(show.IsPointerHidden()); // the flag stays until the show shows it
  EXPECT_EQ(show.RecordedPointerPosition(), QPoint(106, 100));

  show.SlideShowTimerTimer(); // in full screen every tick hides it again
  EXPECT_TRUE(folder.pointerHidden);
  EXPECT_EQ(show.RecordedPointerPosition(), QPoint(106, 100));
  show.PointerMoved({104, 104});
  EXPECT_TRUE(folder.pointerHidden);

  show.PauseSlideShow(); // showing forgets the position
  EXPECT_FALSE(show.IsPointerHidden());
  EXPECT_FALSE(show.RecordedPointerPosition().has_value());
  show.PointerMoved({300, 300});
  EXPECT_FALSE(show.RecordedPointerPosition().has_value());
}

TEST_F(SlideShowTest, ATickWhileADialogIsOpenDoesNothingAndShowsThePointer) {
  folder.Show(0);
  show.StartSlideShow();
  ASSERT_TRUE(folder.pointerHidden);
  folder.modalOpen = true;
  folder.TakeShown();
  show.SlideShowTimerTimer();
  show.SlideShowTimerTimer();
  EXPECT_TRUE(folder.TakeShown().isEmpty());
  EXPECT_FALSE(folder.pointerHidden);
  EXPECT_TRUE(show.IsRunning());
  folder.modalOpen = false;
  show.SlideShowTimerTimer();
  EXPECT_EQ(folder.TakeShown(), QList<int>{2});
  EXPECT_TRUE(folder.pointerHidden);
}

TEST_F(SlideShowTest, ALoadErrorDialogDuringAShowIsNeverStackedByLaterTicks) {
  // Image 3 cannot be loaded: the window shows its real "File Error" dialog
  // and waits for the answer, while the show's timer keeps firing inside
  // the dialog's own event loop.
  THelpDlg dialog;
  int dialogs = 0;
  folder.Show(0);
  show.StartSlideShow();
  folder.onShow = [&](int number) {
    if (number != 3)
      return;
    ++dialogs;
    dialog.SetButtons({QStringLiteral("Delete"), QStringLiteral("Ignore")});
    dialog.ShowErrorNotice(QStringLiteral("File Error"), QStringLiteral("The file is damaged."), QString());
  };
  bool pointerShownMeanwhile = false;
  DialogScript::WithDialog(
      [&](QDialog &) {
        for (int i = 0; i < 3; ++i)
          show.SlideShowTimerTimer();
        pointerShownMeanwhile = !folder.pointerHidden;
      },
      QStringLiteral("Ignore"));
  folder.TakeShown();
  show.SlideShowTimerTimer(); // 2
  show.SlideShowTimerTimer(); // 3: the dialog
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(pointerShownMeanwhile);
  EXPECT_EQ(folder.TakeShown(), (QList<int>{2, 3}));
  // Answered: the show goes on, and hides the pointer again.
  EXPECT_TRUE(show.IsRunning());
  EXPECT_TRUE(folder.pointerHidden);
  show.SlideShowTimerTimer();
  EXPECT_EQ(folder.TakeShown(), QList<int>{4});

  // A dialog opened outside a tick (the preferences, F8) holds the show too.
  DialogScript::WithDialog(
      [&](QDialog &) {
        show.SlideShowTimerTimer();
        pointerShownMeanwhile = !folder.pointerHidden;
      },
      QStringLiteral("OK"));
  pointerShownMeanwhile = false;
  dialog.ShowErrorNotice(QStringLiteral("Preferences"), QStringLiteral("Stand-in."), QString());
  EXPECT_TRUE(pointerShownMeanwhile);
  EXPECT_TRUE(folder.TakeShown().isEmpty());
}
