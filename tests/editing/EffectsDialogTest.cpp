/*
 * Tests RunEffectsDialog. It opens a tabbed dialog with the pages for one command and previews the
 * current page's operation on a reduced copy through a worker. On OK it applies the operation to
 * the whole image and records one undo step. The dialog is modal, so each test queues a
 * DialogScript callback before the call; the callback switches tabs, drives sliders and spin boxes
 * and presses a button. The fixture fails any dialog opened without a script and checks in
 * TearDown that every queued script was used, so each test must queue exactly one script per
 * dialog it opens.
 */
#include "editing/EffectsDialog.h"
#include "editing/EffectsPreviewWorker.h"
#include "imaging/operations/OperationTable.h"
#include "platform/DialogRunner.h"

#include "DialogScript.h"
#include "ImageFixtures.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace ImageFixtures;

namespace {

// Clicks the middle of the tab's rectangle as a user would; the index comes from PageTitles. A
// failed assertion here only leaves this helper, so the caller's later checks still run.
void ShowTab(TEffectsDialog &dialog, const QString &title) {
  QTabBar *bar = dialog.Pages()->tabBar();
  const int index = dialog.PageTitles().indexOf(title);
  ASSERT_GE(index, 0) << title.toStdString();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  ASSERT_EQ(dialog.Pages()->currentIndex(), index);
}

// Waits for the preview of the newest request to reach the result side.
void WaitForPreview(TEffectsDialog &dialog, QSignalSpy &shown) {
  // Passes at once if a preview was already shown, otherwise waits up to ten seconds. Clearing
  // afterwards means a later wait needs a new signal.
  ASSERT_TRUE(shown.count() > 0 || shown.wait(10000));
  shown.clear();
  Q_UNUSED(dialog);
}

// Records a failure when the child is missing but still returns null, so the caller's dereference
// fails next.
template <typename Widget> Widget *Child(TEffectsDialog &dialog, const QString &name) {
  auto *widget = dialog.findChild<Widget *>(name);
  EXPECT_NE(widget, nullptr) << name.toStdString();
  return widget;
}

class EffectsDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Drops scripts left over from earlier tests so they cannot answer this test's dialogs.
    DialogRunner::ClearScripts();
    // Rejecting the unscripted dialog lets the modal call return instead of blocking the run.
    DialogRunner::SetUnscriptedHandler([](QDialog &dialog) {
      ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
      dialog.reject();
    });
  }
  void TearDown() override {
    // The handler is cleared so later tests do not inherit this fixture's failure handler.
    DialogRunner::SetUnscriptedHandler({});
    EXPECT_EQ(DialogRunner::PendingScripts(), 0);
  }
};

} // namespace

TEST_F(EffectsDialogTest, EachCommandShowsItsPagesAndCancelChangesNothing) {
  const struct {
    EffectsCommand command;
    QStringList titles;
  } cases[] = {
      {EffectsCommand::ColorAdjust,
       {"Contrast", "HSV", "HSL", "RGB", "Equalization", "FFT", "Gamma Correction"}},
      {EffectsCommand::SpecialEffects,
       {"User filter", "Bump map", "Lens", "Wave", "Morph filters", "Sharpen"}},
      {EffectsCommand::FreeRotate, {"Rotate"}},
  };
  const QImage picture = TestPattern(64, 48);
  for (const auto &item : cases) {
    QImage image = picture;
    EditHistory history;
    QStringList titles;
    QString windowTitle;
    DialogScript::WithDialog(
        [&](QDialog &dialog) {
          auto &effects = static_cast<TEffectsDialog &>(dialog);
          titles = effects.PageTitles();
          windowTitle = dialog.windowTitle();
          // Moving a slider and leaving with Cancel still changes nothing.
          QTest::keyClick(effects.findChildren<QSlider *>().first(), Qt::Key_PageUp);
        },
        QStringLiteral("Cancel"));
    // Called with no parent and an empty selection; the script queued above runs while this call
    // is open.
    const EffectsResult result = RunEffectsDialog(nullptr, item.command, image, Selection(), history);
    EXPECT_EQ(titles, item.titles);
    EXPECT_EQ(windowTitle, QStringLiteral("Previews"));
    EXPECT_FALSE(result.isApplied);
    EXPECT_TRUE(result.message.isEmpty());
    EXPECT_FALSE(history.CanUndo());
    // Cancel must leave the caller's image exactly as it was.
    EXPECT_EQ(PixelsOf(image), PixelsOf(picture));
  }
}

TEST_F(EffectsDialogTest, OkAppliesThePageShownUnderTheCommandsCaption) {
  const QImage picture = TestPattern(90, 60);
  Selection selection(picture.size());
  // Only the morph case uses this selection; the other cases pass an empty Selection.
  selection.SelectRectangle(QRect(10, 10, 40, 30));
  struct Case {
    EffectsCommand command;
    const char *page;
    Selection selection;
    std::function<void(TEffectsDialog &)> act;
    const char *caption;
    const char *sameAs; // the operation call the result must equal
  };
  const Case cases[] = {
      {EffectsCommand::ColorAdjust, "RGB", Selection(),
       [](TEffectsDialog &dialog) {
         auto *slider = Child<QSlider>(dialog, QStringLiteral("Slider-rgb-red"));
         // Two page steps must land the linked spin box on 50.
         QTest::keyClick(slider, Qt::Key_PageUp);
         QTest::keyClick(slider, Qt::Key_PageUp);
         // Slider and spin box in step.
         EXPECT_EQ(Child<QDoubleSpinBox>(dialog, QStringLiteral("Spin-rgb-red"))->value(), 50);
       },
       "Color Adjustment", "rgb:50"},
      {EffectsCommand::SpecialEffects, "Morph filters", selection,
       [](TEffectsDialog &dialog) {
         auto *spin = Child<QDoubleSpinBox>(dialog, QStringLiteral("Spin-morph-window"));
         spin->selectAll();
         QTest::keyClicks(spin, QStringLiteral("5"));
         // Tab moves focus away so the typed value is committed and pushed to the slider.
         QTest::keyClick(spin, Qt::Key_Tab);
         EXPECT_EQ(Child<QSlider>(dialog, QStringLiteral("Slider-morph-window"))->value(), 5);
       },
       "Special Effect", "morph:5"},
      {EffectsCommand::FreeRotate, "Rotate", Selection(),
       [](TEffectsDialog &dialog) {
         auto *spin = Child<QDoubleSpinBox>(dialog, QStringLiteral("Spin-rotate-angle"));
         spin->selectAll();
         QTest::keyClicks(spin, QStringLiteral("12.5"));
         QTest::keyClick(spin, Qt::Key_Tab);
         // The slider counts tenths of a degree, so 12.5 degrees shows as 125.
         EXPECT_EQ(Child<QSlider>(dialog, QStringLiteral("Slider-rotate-angle"))->value(), 125);
       },
       "Free Rotate", "rotate:12.5"},
  };
  for (const Case &item : cases) {
    QImage image = picture;
    EditHistory history;
    bool previewChanged = false;
    DialogScript::WithDialog(
        [&](QDialog &dialog) {
          auto &effects = static_cast<TEffectsDialog &>(dialog);
          QSignalSpy shown(&effects, &TEffectsDialog::PreviewShown);
          ShowTab(effects, QString::fromLatin1(item.page));
          item.act(effects);
          WaitForPreview(effects, shown);
          // The result preview must differ from the worker's unchanged reduced image, which proves
          // the page's effect was previewed.
          previewChanged = effects.ResultPreview() != effects.Worker()->Preview().Reduced();
        },
        QStringLiteral("OK"));
    int reported = 0;
    // The progress callback keeps only the last percentage reported, which must be 100.
    const EffectsResult result = RunEffectsDialog(nullptr, item.command, image, item.selection, history,
                                                  [&reported](int percent) { reported = percent; });
    EXPECT_TRUE(previewChanged) << item.page;
    ASSERT_TRUE(result.isApplied) << item.page << ": " << result.message.toStdString();
    EXPECT_EQ(reported, 100);
    EXPECT_EQ(result.caption, QString::fromLatin1(item.caption));
    // The undo caption is the command's caption, not the page title, and one OK adds exactly one
    // undo step.
    EXPECT_EQ(history.UndoCaption(), QString::fromLatin1(item.caption));
    EXPECT_EQ(history.UndoCount(), 1);
    // The whole picture got what the page previewed, by the same code.
    const OperationCall call = ParseOperationCall(QString::fromLatin1(item.sameAs));
    // The expected image comes from running the parsed operation on the original picture with the
    // same values and selection.
    EXPECT_EQ(PixelsOf(image), PixelsOf(call.operation->Run(picture, call.values, item.selection).image))
        << item.page;
  }
}

TEST_F(EffectsDialogTest, ResetAndMarksDecideWhatOkDoes) {
  const QImage picture = TestPattern(64, 64);
  QImage image = picture;
  EditHistory history;
  // Changed, then reset: OK records nothing and leaves the picture.
  DialogScript::WithDialog(
      [](QDialog &dialog) {
        auto &effects = static_cast<TEffectsDialog &>(dialog);
        ShowTab(effects, QStringLiteral("Contrast"));
        QTest::keyClick(Child<QSlider>(effects, QStringLiteral("Slider-contrast-contrast")), Qt::Key_PageUp);
        // Reset returns the values to their starting point. OK then counts as unchanged and is not
        // applied.
        QTest::mouseClick(effects.BtnReset(), Qt::LeftButton);
        EXPECT_EQ(Child<QDoubleSpinBox>(effects, QStringLiteral("Spin-contrast-contrast"))->value(), 0);
      },
      QStringLiteral("OK"));
  EffectsResult result = RunEffectsDialog(nullptr, EffectsCommand::ColorAdjust, image, Selection(), history);
  EXPECT_FALSE(result.isApplied);
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(PixelsOf(image), PixelsOf(picture));

  // A region marked on the spectrum is removed from the picture.
  DialogScript::WithDialog(
      [](QDialog &dialog) {
        auto &effects = static_cast<TEffectsDialog &>(dialog);
        ShowTab(effects, QStringLiteral("FFT"));
        QWidget *spectrum = Child<QWidget>(effects, QStringLiteral("Spectrum"));
        const QPoint middle = spectrum->rect().center();
        // Dragging from 10 to 40 pixels past the middle, in both directions, marks one region on
        // the spectrum.
        QTest::mousePress(spectrum, Qt::LeftButton, {}, middle + QPoint(10, 10));
        QTest::mouseMove(spectrum, middle + QPoint(40, 40));
        QTest::mouseRelease(spectrum, Qt::LeftButton, {}, middle + QPoint(40, 40));
        EXPECT_EQ(effects.CurrentValues().value(QStringLiteral("mark-count")), 1);
      },
      QStringLiteral("OK"));
  result = RunEffectsDialog(nullptr, EffectsCommand::ColorAdjust, image, Selection(), history);
  EXPECT_TRUE(result.isApplied);
  EXPECT_EQ(history.UndoCaption(), QStringLiteral("Color Adjustment"));
  // Some channel of some pixel must differ by more than 2, so removing the marked region really
  // changed the picture.
  EXPECT_GT(MaxChannelDifference(image, picture), 2);
}

TEST_F(EffectsDialogTest, RefusesOneBitAndSinglePixelPicturesWithoutOpening) {
  QImage oneBit(20, 20, QImage::Format_Mono);
  oneBit.fill(1);
  QImage single(1, 1, QImage::Format_RGB32);
  single.fill(qRgb(1, 2, 3));
  // No script is queued for these images. A dialog opening would reach the unscripted handler and
  // fail, so refusal must happen before any dialog is shown.
  for (QImage image : {oneBit, single}) {
    const QImage before = image;
    EditHistory history;
    const EffectsResult result =
        RunEffectsDialog(nullptr, EffectsCommand::SpecialEffects, image, Selection(), history);
    EXPECT_FALSE(result.isApplied);
    // The refusal carries a message for the user, unlike a Cancel, whose message is empty.
    EXPECT_FALSE(result.message.isEmpty());
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(image, before);
  }
  // Two pixels in one direction are enough.
  QImage strip = TestPattern(2, 1);
  EditHistory history;
  // The 2 by 1 strip is accepted, so its dialog opens and this Cancel script is used up.
  DialogScript::ClickButton(QStringLiteral("Cancel"));
  EXPECT_TRUE(
      RunEffectsDialog(nullptr, EffectsCommand::FreeRotate, strip, Selection(), history).message.isEmpty());
}

TEST_F(EffectsDialogTest, ANewerPreviewRequestOvertakesOlderOnes) {
  const QImage picture = TestPattern(800, 600);
  EffectsPreviewWorker worker(EffectsPreview(picture, Selection()));
  // The 800 by 600 picture is reduced to 360 by 270, which keeps the 4:3 proportions.
  EXPECT_EQ(worker.Preview().Reduced().size(), QSize(360, 270));
  QSignalSpy ready(&worker, &EffectsPreviewWorker::PreviewReady);
  const EffectsPage *page = FindEffectsPage(QStringLiteral("hsv"));
  ASSERT_NE(page, nullptr);
  for (double hue : {30.0, 60.0, 90.0})
    worker.Request(*page, {{QStringLiteral("hue"), hue}});
  ASSERT_TRUE(ready.wait(10000));
  // Runs any queued deliveries, so a late signal from an older request would be counted below.
  QCoreApplication::processEvents(); // any further queued delivery
  ASSERT_EQ(ready.count(), 1);
  // The single signal carries the id of the newest request, and its image must match rendering hue
  // 90 directly.
  EXPECT_EQ(ready.first().at(0).toULongLong(), worker.Newest());
  const QImage expected = worker.Preview().Render(*page, {{QStringLiteral("hue"), 90.0}}).image;
  EXPECT_EQ(PixelsOf(ready.first().at(1).value<QImage>()), PixelsOf(expected));
}
