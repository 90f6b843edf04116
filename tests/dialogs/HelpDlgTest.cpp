/*
 * Tests the multipurpose help dialog through its preset Show methods and what each one actually
 * displays. For every use, LookAt records the caption, text, detail lines, visible buttons and
 * icon while the dialog is open, then a scripted click closes it. The value a Show method returns
 * is the 1-based position of the clicked button. Other tests cover Escape and title-bar closing,
 * the reset of custom buttons after each use, and the pixel layout of the frame and buttons.
 */
#include "dialogs/HelpDlgUnit.h"

#include "DialogScript.h"
#include "platform/DialogRunner.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A snapshot of what the dialog displays, taken while it is open.
struct Look {
  QString caption;
  QString text;
  QStringList detail; // empty when the memo is hidden
  QStringList buttons;
  // The names of all visible icons are joined together, so the check against one name passes only
  // when exactly that icon is visible.
  QString icon; // object name of the one visible icon
};

// Finds each part by object name, so renaming a widget breaks this lookup. Only visible buttons
// are listed.
Look LookAt(QDialog &dialog) {
  Look look;
  look.caption = dialog.windowTitle();
  look.text = dialog.findChild<QLabel *>(QStringLiteral("LblHelpText"))->text();
  auto *memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("MmoHelpDetail"));
  if (memo->isVisible())
    look.detail = memo->toPlainText().split(QLatin1Char('\n'));
  for (const char *name : {"BtnOkay", "BtnCancel", "BtnOptional"}) {
    auto *button = dialog.findChild<QPushButton *>(QLatin1String(name));
    if (button->isVisible())
      look.buttons << button->text();
  }
  for (const char *name : {"ImgInfo", "ImgAlert", "ImgQuestion", "ImgError"})
    if (dialog.findChild<QLabel *>(QLatin1String(name))->isVisible())
      look.icon += QLatin1String(name);
  return look;
}

// Records the dialog as shown, then clicks the button with the given text.
void LookAndClick(Look &look, const QString &button) {
  // The script must be queued before the Show call that blocks. It fills look, then clicks the
  // named button.
  DialogScript::WithDialog([&look](QDialog &dialog) { look = LookAt(dialog); }, button);
}

} // namespace

TEST(HelpDlg, PresetsShowTheirTextsButtonsAndIcons) {
  struct Case {
    const char *name;
    std::function<int(THelpDlg &)> show;
    QString caption;
    QString text;
    QStringList detail;
    QStringList buttons;
    QString icon;
  };
  // Each case clicks its last button, which is why the expected return value equals the number of
  // buttons.
  const Case cases[] = {
      {"save changes",
       [](THelpDlg &d) { return d.ShowSaveChangesPrompt(); },
       "Save changes before continuing?",
       "The current image has been modified. Do you want to save these changes before continuing?",
       {"Whenever an image is resized or modified and then saved, its quality can diminish.",
        "We recommend saving a modified image to a new file name so that the original file can be reused "
        "without loss of quality.",
        "", "Selecting \"Save\" will cause the current file to be replaced.",
        "Selecting \"Save As...\" will allow you to choose a new file name."},
       {"Save", "Save As...", "Discard Changes"},
       "ImgQuestion"},
      {"save new image",
       [](THelpDlg &d) { return d.ShowSaveNewImagePrompt(); },
       "Save new image before continuing?",
       "The current image has not yet been saved. Would you like to save this image before continuing?",
       {},
       {"Yes", "No"},
       "ImgQuestion"},
      {"save web image",
       [](THelpDlg &d) { return d.ShowSaveWebImagePrompt(); },
       "Save web image before continuing?",
       "The current image has been downloaded from the web and modified. Would you like to save this image "
       "before continuing?",
       {},
       {"Yes", "No"},
       "ImgQuestion"},
      {"default handler",
       [](THelpDlg &d) {
         // This preset only prepares the dialog, so Execute is needed to show it.
         d.ShowDefaultHandlerFailure(QStringLiteral(".png"));
         return d.Execute();
       },
       "Unable to Set as Default Handler",
       "Orvix Image Browser could not be set as the default handler for .png images.",
       {"Orvix Image Browser may not have been installed properly, or you may not have the access "
        "permissions "
        "required to perform this operation."},
       {"OK"},
       "ImgAlert"},
      {"error notice",
       [](THelpDlg &d) { return d.ShowErrorNotice("File Error", "Main text", "the detail"); },
       "File Error",
       "Main text",
       {"the detail"},
       {"OK"},
       "ImgError"},
      // Without a main text the detail takes its place and the memo stays hidden.
      {"error notice, detail only",
       [](THelpDlg &d) { return d.ShowErrorNotice("File Error", "", "the detail"); },
       "File Error",
       "the detail",
       {},
       {"OK"},
       "ImgError"},
      {"error",
       [](THelpDlg &d) { return d.ShowError("Something failed."); },
       "Error",
       "Something failed.",
       {},
       {"OK"},
       "ImgError"},
  };
  // One dialog is reused for every case, so nothing from one preset may carry over to the next.
  THelpDlg dlg;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Look look;
    LookAndClick(look, c.buttons.last());
    EXPECT_EQ(c.show(dlg), c.buttons.size());
    EXPECT_EQ(look.caption, c.caption);
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.detail, c.detail);
    EXPECT_EQ(look.buttons, c.buttons);
    EXPECT_EQ(look.icon, c.icon);
  }
}

TEST(HelpDlg, UnsupportedFormatListsEveryTypeAndMarksTheReadOnlyOnes) {
  THelpDlg dlg;
  dlg.ShowUnsupportedFormat(QStringLiteral("/photos/notes.txt"));
  Look look;
  LookAndClick(look, QStringLiteral("OK"));
  EXPECT_EQ(dlg.Execute(), 1);
  EXPECT_EQ(look.caption, QStringLiteral("Unsupported File Format"));
  EXPECT_EQ(look.text, QStringLiteral("/photos/notes.txt is not in a supported image format."));
  // The detail has a heading line followed by one line per type. Only the two types marked
  // "(Read-only)" may carry that suffix.
  ASSERT_EQ(look.detail.size(), 33);
  EXPECT_EQ(look.detail.first(), QStringLiteral("The following image formats are supported:"));
  EXPECT_EQ(look.detail.at(1), QStringLiteral(" - .jpeg (JPEG Bitmap)"));
  EXPECT_EQ(look.detail.filter(QStringLiteral(" (Read-only)")),
            QStringList({" - .cur (Windows Cursor) (Read-only)", " - .ico (Windows Icon) (Read-only)"}));
  EXPECT_EQ(look.icon, QStringLiteral("ImgAlert"));
}

TEST(HelpDlg, EscAndTheTitleBarAnswerByTheButtonsShown) {
  struct Case {
    const char *name;
    std::function<int(THelpDlg &)> show;
    std::function<void(QDialog &)> act;
    int expected; // -1: the dialog stayed open
  };
  // Closing from the title bar is simulated with close().
  const auto esc = [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); };
  const auto titleBar = [](QDialog &d) { d.close(); };
  const auto saveChanges = [](THelpDlg &d) { return d.ShowSaveChangesPrompt(); };
  const auto saveNew = [](THelpDlg &d) { return d.ShowSaveNewImagePrompt(); };
  // Enter activates the first button, which returns 1. The title bar gives 2 with either two or
  // three buttons.
  const Case cases[] = {
      // With three buttons none of them is a "cancel": Esc must not guess.
      {"Esc, three buttons", saveChanges, esc, -1},
      {"Esc, two buttons", saveNew, esc, 2},
      {"title bar, three buttons", saveChanges, titleBar, 2},
      {"title bar, two buttons", saveNew, titleBar, 2},
      {"Enter", saveChanges, [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Return); }, 1},
  };
  THelpDlg dlg;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // If the action leaves the dialog open, it is ended with -1, so a dialog that ignores Escape
    // is reported as -1 instead of blocking the test.
    DialogRunner::QueueScript([&c](QDialog &dialog) {
      c.act(dialog);
      if (dialog.isVisible())
        dialog.done(-1);
    });
    EXPECT_EQ(c.show(dlg), c.expected);
  }
}

// Custom labels from SetButtons apply to the next use only. After that use the dialog goes back to
// a single "OK" button.
TEST(HelpDlg, EveryUseStartsFromTheOneButtonState) {
  THelpDlg dlg;
  dlg.SetButtons({QStringLiteral("Delete"), QStringLiteral("Ignore")});
  Look relabelled;
  LookAndClick(relabelled, QStringLiteral("Ignore"));
  EXPECT_EQ(dlg.ShowError(QStringLiteral("x")), 2);
  EXPECT_EQ(relabelled.buttons, QStringList({"Delete", "Ignore"}));

  Look after;
  LookAndClick(after, QStringLiteral("OK"));
  EXPECT_EQ(dlg.ShowError(QStringLiteral("y")), 1);
  EXPECT_EQ(after.buttons, QStringList({"OK"}));
}

// Spacing checked: the memo sits 16 below the label. The frame is 40 taller than label plus memo,
// or 24 taller than the label alone. Buttons sit 8 below the frame, with 8 more below them.
TEST(HelpDlg, LaysOutFrameAndButtons) {
  THelpDlg dlg;
  const auto check = [](QDialog &dialog, int shownButtons) {
    auto *frame = dialog.findChild<QFrame *>(QStringLiteral("Bevel1"));
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("LblHelpText"));
    auto *memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("MmoHelpDetail"));
    QList<QPushButton *> buttons;
    for (const char *name : {"BtnOkay", "BtnCancel", "BtnOptional"}) {
      auto *button = dialog.findChild<QPushButton *>(QLatin1String(name));
      if (button->isVisible())
        buttons << button;
    }
    ASSERT_EQ(buttons.size(), shownButtons);
    EXPECT_EQ(label->width(), 338);
    EXPECT_GE(label->height(), 32);
    if (memo->isVisible()) {
      EXPECT_EQ(memo->y(), label->y() + label->height() + 16);
      EXPECT_EQ(frame->height(), label->height() + memo->height() + 40);
    } else {
      EXPECT_EQ(frame->height(), label->height() + 24);
    }
    const int top = frame->y() + frame->height() + 8;
    for (QPushButton *button : buttons)
      EXPECT_EQ(button->y(), top);
    EXPECT_EQ(dialog.height(), top + buttons.first()->height() + 8);
    const int w = dialog.width();
    // Three buttons are centred as a group, then moved 10 left, with 5 between each. Two buttons
    // leave a 10-pixel gap around the middle. One button is centred to within a pixel.
    if (shownButtons == 3) {
      const int sum = buttons[0]->width() + buttons[1]->width() + buttons[2]->width();
      EXPECT_EQ(buttons[0]->x(), static_cast<int>(std::nearbyint((w - sum) / 2.0)) - 10);
      EXPECT_EQ(buttons[1]->x(), buttons[0]->x() + buttons[0]->width() + 5);
      EXPECT_EQ(buttons[2]->x(), buttons[1]->x() + buttons[1]->width() + 5);
    } else if (shownButtons == 2) {
      const int middle = static_cast<int>(std::nearbyint(w / 2.0));
      EXPECT_EQ(buttons[0]->x() + buttons[0]->width(), middle - 5);
      EXPECT_EQ(buttons[1]->x(), middle + 5);
    } else {
      EXPECT_LE(std::abs(buttons[0]->x() * 2 + buttons[0]->width() - w), 1);
    }
  };
  DialogScript::WithDialog([&](QDialog &d) { check(d, 3); }, QStringLiteral("Save"));
  dlg.ShowSaveChangesPrompt();
  DialogScript::WithDialog([&](QDialog &d) { check(d, 2); }, QStringLiteral("Yes"));
  dlg.ShowSaveNewImagePrompt();
  DialogScript::WithDialog([&](QDialog &d) { check(d, 1); }, QStringLiteral("OK"));
  // Text long enough to wrap checks that the label and frame grow with it.
  dlg.ShowError(QStringLiteral("A fairly long error text that wraps onto more than one line of the label, "
                               "so that the frame has to grow with it."));
}
