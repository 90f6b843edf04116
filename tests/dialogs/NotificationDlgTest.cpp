/*
 * Tests the prompt dialog that asks before auto-fit, closing a folder, full-screen mode and slide
 * shows, with a "Do not prompt me again." box. Each dialog is modal, so a script is queued with
 * DialogScript::WithDialog, Answer or DialogRunner::QueueScript before the call that shows it; the
 * script inspects the dialog, may tick the box and presses a button or key. The stored setting
 * links the steps: WriteRegString seeds it, the prompt writes back the negation of the box, and
 * ReadRegString and ShouldShowPrompt read it. The first button or Enter returns 1; the second
 * button, Esc or closing the window returns 2.
 */
#include "dialogs/NotificationDlgUnit.h"

#include "DialogScript.h"
#include "Sandbox.h"
#include "platform/DialogRunner.h"
#include "platform/RegistryStore.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Prompt = TNotificationDlg::Prompt;

// Finds the box by its object name. Callers dereference the result without a check, so the box
// must keep this name.
QCheckBox *CheckBoxOf(QDialog &dialog) {
  return dialog.findChild<QCheckBox *>(QStringLiteral("CbDoNotPrompt"));
}

// Ticks or leaves the box, then presses a button with the mouse.
void Answer(const QString &button, bool tick, DialogScript::Seen *seen = nullptr) {
  // The click lands 6 pixels in from the left edge and halfway down the box. A real mouse click
  // toggles it as a user would, not setChecked. The seen pointer is stored in the script and
  // written when the dialog opens, so it must outlive the next prompt call.
  DialogScript::WithDialog(
      [tick, seen](QDialog &dialog) {
        // The dialog is described before the tick, so seen records the dialog as it first appears.
        if (seen)
          *seen = DialogScript::Describe(dialog);
        // With tick false the box is left as the dialog shows it. The button named in the
        // WithDialog call below is pressed in both cases.
        if (tick)
          QTest::mouseClick(CheckBoxOf(dialog), Qt::LeftButton, {},
                            QPoint(6, CheckBoxOf(dialog)->height() / 2));
      },
      button);
}

// Matches whole texts only. Each expected string must equal one shown text exactly, not just be
// part of it.
bool Shows(const DialogScript::Seen &seen, const QString &text) {
  return std::find(seen.texts.begin(), seen.texts.end(), text) != seen.texts.end();
}

} // namespace

// Nothing is stored yet, so these are the defaults: the auto-fit prompt is off and the other three
// are on.
TEST(NotificationDlg, ShouldShowPromptDefaultsAndStoredValues) {
  EXPECT_FALSE(TNotificationDlg::ShouldShowPrompt(QStringLiteral("ShowAutoFitPrompt")));
  EXPECT_TRUE(TNotificationDlg::ShouldShowPrompt(QStringLiteral("ShowCloseFolderPrompt")));
  EXPECT_TRUE(TNotificationDlg::ShouldShowPrompt(QStringLiteral("ShowFullScreenPrompt")));
  EXPECT_TRUE(TNotificationDlg::ShouldShowPrompt(QStringLiteral("ShowSlideShowPrompt")));

  // What the options dialog writes when the user ticks the prompts on/off.
  WriteRegString(QStringLiteral("ShowAutoFitPrompt"), QStringLiteral("True"));
  WriteRegString(QStringLiteral("ShowSlideShowPrompt"), QStringLiteral("False"));
  // Stored values override the defaults in both directions: auto-fit turns on and the slide show
  // turns off.
  EXPECT_TRUE(TNotificationDlg::ShouldShowPrompt(QStringLiteral("ShowAutoFitPrompt")));
  EXPECT_FALSE(TNotificationDlg::ShouldShowPrompt(QStringLiteral("ShowSlideShowPrompt")));
}

// The stored value must be the negation of the box. In the close-folder case, pressing "No" with
// the box ticked returns 2 and stores "False". In the auto-fit case, pressing "Yes" unticked
// returns 1 and stores "True".
TEST(NotificationDlg, EachPromptShowsItsTextsAndStoresTheNegatedCheckBox) {
  struct Case {
    Prompt prompt;
    QString caption, main, detail, first, second;
    QString press;
    bool tick;
    int expectedResult;
    QString expectedStored;
  };
  const Case cases[] = {
      {Prompt::AutoFit, "Disable Auto-fit Mode?", "Would you like to disable \"Auto-fit\" mode?",
       "Zooming capabilities are disabled while \"Auto-fit\" mode is enabled.", "Yes", "No", "Yes", false, 1,
       "True"},
      // "No" with the box ticked: the window stays open and the prompt is
      // silenced from then on.
      {Prompt::CloseFolder, "Close Folder?", "Are you sure that you want to close this folder?",
       "If you would rather return this folder view to filmstrip mode, then click \"No\" and then click "
       "\"File | Return to Filmstrip\".",
       "Yes", "No", "No", true, 2, "False"},
      {Prompt::FullScreen, "Enable Full-Screen Mode?", "You are enabling \"Full-Screen\" mode.",
       "To exit from Full Screen mode, press \"Esc\" or \"F11\".", "OK", "Cancel", "OK", false, 1, "True"},
      {Prompt::SlideShow, "Begin Slide Show?",
       "You are starting a slide show, which is shown in \"Full-Screen\" mode.",
       "To stop the Slide Show, press \"Esc\" or \"S\".", "OK", "Cancel", "OK", true, 1, "False"},
  };
  // One dialog object serves all four prompts, so state left over from one prompt would show up in
  // the next.
  TNotificationDlg dlg;
  for (const Case &c : cases) {
    const QString setting = TNotificationDlg::SettingName(c.prompt);
    // A stored true that is not in the canonical spelling: the prompt
    // always writes the setting back, even when its value stays true.
    WriteRegString(setting, QStringLiteral("1"));
    DialogScript::Seen seen;
    // Queued before ShowPrompt because the modal call only returns once the script presses a
    // button.
    Answer(c.press, c.tick, &seen);
    EXPECT_EQ(dlg.ShowPrompt(c.prompt), c.expectedResult) << setting.toStdString();
    EXPECT_EQ(seen.windowTitle, c.caption);
    // Besides the two prompt texts, the box label and both button captions must each appear as a
    // whole text.
    for (const QString &text :
         {c.main, c.detail, QStringLiteral("Do not prompt me again."), c.first, c.second})
      EXPECT_TRUE(Shows(seen, text)) << setting.toStdString() << ": " << text.toStdString();
    EXPECT_EQ(ReadRegString(setting), c.expectedStored) << setting.toStdString();
    // ShouldShowPrompt must agree with the raw stored string, so the value written is one the
    // reader understands.
    EXPECT_EQ(TNotificationDlg::ShouldShowPrompt(setting), c.expectedStored == "True");
    // Once ShowPrompt returns, no prompt may still be marked active.
    EXPECT_TRUE(dlg.ActivePromptName().isEmpty());
  }
}

TEST(NotificationDlg, KeysAndTheTitleBarAnswerAndStillStoreTheSetting) {
  struct Case {
    const char *how;
    std::function<void(QDialog &)> act;
    int expected;
  };
  // Every case ticks the box first, so each way of leaving must still store "False".
  const Case cases[] = {
      {"Enter", [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Return); }, 1},
      {"Esc", [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
      {"title bar", [](QDialog &d) { d.close(); }, 2},
  };
  TNotificationDlg dlg;
  for (const Case &c : cases) {
    // Resetting to "True" each round means a "False" afterwards can only come from this round's
    // write.
    WriteRegString(QStringLiteral("ShowFullScreenPrompt"), QStringLiteral("True"));
    bool stayedOpen = false;
    // Captures by reference because the script runs inside PromptFullScreen's modal loop, while
    // these locals are still alive.
    DialogRunner::QueueScript([&](QDialog &dialog) {
      QTest::mouseClick(CheckBoxOf(dialog), Qt::LeftButton, {}, QPoint(6, CheckBoxOf(dialog)->height() / 2));
      c.act(dialog);
      // If the key or close left the dialog open, done(-1) ends it so the call returns. stayedOpen
      // then fails the check below instead of the test hanging.
      stayedOpen = dialog.isVisible();
      if (stayedOpen)
        dialog.done(-1);
    });
    // Enter gives 1 because OK is the default button; Esc and the title-bar close give 2, the same
    // as the second button.
    EXPECT_EQ(dlg.PromptFullScreen(), c.expected) << c.how;
    EXPECT_FALSE(stayedOpen) << c.how;
    EXPECT_EQ(ReadRegString(QStringLiteral("ShowFullScreenPrompt")), QStringLiteral("False")) << c.how;
  }
}

TEST(NotificationDlg, CheckBoxStartsUntickedEveryTime) {
  TNotificationDlg dlg;
  // The first run ticks the box and presses OK, so "False" is stored before the second run.
  Answer(QStringLiteral("OK"), true);
  dlg.PromptSlideShow();
  // Starts as true, so a script that never ran cannot pass by accident.
  bool tickedOnShow = true;
  DialogScript::WithDialog([&](QDialog &dialog) { tickedOnShow = CheckBoxOf(dialog)->isChecked(); },
                           QStringLiteral("OK"));
  // The prompt is shown again even though the first run stored "False". The script only reads the
  // box and presses OK, leaving it unticked.
  dlg.PromptSlideShow();
  EXPECT_FALSE(tickedOnShow);
  // Unticked this time: the prompt is enabled again.
  EXPECT_EQ(ReadRegString(QStringLiteral("ShowSlideShowPrompt")), QStringLiteral("True"));
}

TEST(NotificationDlg, LaysOutTheControlsForEachPromptsTexts) {
  TNotificationDlg dlg;
  for (Prompt prompt : {Prompt::FullScreen, Prompt::CloseFolder, Prompt::SlideShow}) {
    // Checks a fixed layout: both labels 314 pixels wide, 16 pixels between rows and 8 below the
    // buttons. For example, a main label at y 10 and 32 high puts the detail label at y 58.
    DialogScript::WithDialog(
        [&](QDialog &dialog) {
          auto *main = dialog.findChild<QLabel *>(QStringLiteral("LblMain"));
          auto *detail = dialog.findChild<QLabel *>(QStringLiteral("LblDetail"));
          auto *check = CheckBoxOf(dialog);
          auto *okay = dialog.findChild<QPushButton *>(QStringLiteral("BtnOkay"));
          auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("BtnCancel"));
          // Bottom edge of a widget in dialog coordinates, y plus height.
          const auto bottom = [](const QWidget *w) { return w->y() + w->height(); };
          EXPECT_EQ(main->width(), 314);
          EXPECT_EQ(detail->width(), 314);
          // The labels are as high as their wrapped texts need.
          EXPECT_EQ(main->height(), main->heightForWidth(314));
          EXPECT_EQ(detail->height(), detail->heightForWidth(314));
          EXPECT_EQ(detail->y(), bottom(main) + 16);
          EXPECT_EQ(check->y(), bottom(detail) + 16);
          EXPECT_EQ(okay->y(), bottom(check) + 16);
          EXPECT_EQ(cancel->y(), okay->y());
          EXPECT_EQ(dialog.height(), bottom(okay) + 8);
          EXPECT_TRUE(main->font().bold());
          EXPECT_EQ(main->font().pixelSize(), 13);
          EXPECT_TRUE(okay->isDefault());
        },
        prompt == Prompt::CloseFolder ? "No" : "Cancel");
    dlg.ShowPrompt(prompt);
  }
}

TEST(NotificationDlg, AskSkipsASilencedPromptAndCountsItAsTheFirstAnswer) {
  TNotificationDlg dlg;
  // Never stored: the auto-fit prompt is not shown at all (an unscripted
  // dialog would fail the test) and zooming may switch auto-fit off.
  EXPECT_TRUE(dlg.Ask(Prompt::AutoFit));

  // "No" with the box ticked: the first Ask returns false and silences the prompt.
  Answer(QStringLiteral("No"), true);
  EXPECT_FALSE(dlg.Ask(Prompt::CloseFolder));
  // No script is queued here, so the dialog must not open. A silenced prompt counts as the first
  // answer, and Ask returns true.
  EXPECT_TRUE(dlg.Ask(Prompt::CloseFolder));
}

TEST(NotificationDlg, AFailedSettingWriteDoesNotBreakThePrompt) {
  // A file where the settings folder should be makes every write fail.
  QFile blocker(Sandbox::Current()->ConfigHome() + QStringLiteral("/Vantrel Technologies"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  TNotificationDlg dlg;
  Answer(QStringLiteral("Yes"), true);
  // The pressed button is still returned, and no prompt stays marked active after the failed
  // write.
  EXPECT_EQ(dlg.PromptCloseFolder(), 1);
  EXPECT_TRUE(dlg.ActivePromptName().isEmpty());
  // The second prompt appears at all only because the tick from the first one could not be stored.
  // Left unticked, "No" returns 2.
  Answer(QStringLiteral("No"), false);
  EXPECT_EQ(dlg.PromptCloseFolder(), 2);
}
