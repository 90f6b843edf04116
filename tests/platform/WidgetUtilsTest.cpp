/*
 * Tests the widget helpers against real top-level windows and real modal boxes. Scaling is checked
 * as a ratio to 96 ppi with halves rounded to the even neighbour. The enable tests read the
 * explicit WA_ForceDisabled state, not the inherited one. The ShowMessageDlg tests queue a
 * DialogScript script before the call; that script runs inside the box's own modal loop, inspects
 * the box and windows there, and ends the loop by pressing a button.
 */
#include "platform/WidgetUtils.h"

#include "DialogScript.h"
#include "platform/DialogRunner.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Both the widget's flags and its native window's flags must agree. windowHandle() is
// dereferenced, so the widget must have been shown or given a native window first.
bool HasStayOnTop(const QWidget &window) {
  return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
         window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

// Requires a native window, like HasStayOnTop. Here both the widget flags and the native window
// flags must lack the hint.
bool LacksStayOnTop(const QWidget &window) {
  return !window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
         !window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

// The window is shown before it is returned, so it has the native window that HasStayOnTop and
// LacksStayOnTop dereference.
std::unique_ptr<QWidget> ShownWindow(Qt::WindowFlags flags) {
  auto window = std::make_unique<QWidget>(nullptr, flags);
  window->resize(120, 80);
  window->show();
  return window;
}

// Explicit state of a widget, regardless of what its parents say.
bool IsSetEnabled(const QWidget *widget) { return !widget->testAttribute(Qt::WA_ForceDisabled); }

} // namespace

TEST(ScaleForDPI, RoundsHalvesToTheEvenNeighbour) {
  struct Case {
    int value, pixelsPerInch, expected;
  };
  const Case cases[] = {
      {10, 96, 10},  {10, 120, 12}, // 12.5 down to the even 12
      {14, 120, 18},                // 17.5 up to the even 18
      {3, 144, 4},   {5, 144, 8},   // 4.5 and 7.5
      {-3, 144, -4}, {1, 100, 1},   // 1.04
      {24, 100, 25}, {0, 144, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ScaleForPixelsPerInch(c.value, c.pixelsPerInch), c.expected)
        << c.value << " at " << c.pixelsPerInch << " ppi";
}

TEST(ScaleForDPI, UsesTheFormsLogicalDpi) {
  QWidget form;
  // Comparing against logicalDpiX keeps the test valid on a display of any density.
  EXPECT_EQ(ScaleForDPI(&form, 250), ScaleForPixelsPerInch(250, form.logicalDpiX()));
}

// A control in the except list keeps its own state, but its children are still set. A QDialog
// child is a window of its own, so it and its contents are skipped entirely.
TEST(SetControlsEnabled, VisitsChildrenOfExceptedControlsAndSkipsOwnedWindows) {
  QWidget form;
  auto *panel = new QWidget(&form);
  auto *inPanel = new QLabel(panel);
  auto *excepted = new QWidget(&form);
  auto *inExcepted = new QPushButton(excepted);
  auto *ownedDialog = new QDialog(&form);
  auto *inDialog = new QPushButton(ownedDialog);

  SetControlsEnabled(&form, false, {excepted});
  EXPECT_FALSE(IsSetEnabled(&form));
  EXPECT_FALSE(IsSetEnabled(panel));
  EXPECT_FALSE(IsSetEnabled(inPanel));
  EXPECT_TRUE(IsSetEnabled(excepted));
  // The child of the excepted control was disabled even though the control itself was not.
  EXPECT_FALSE(IsSetEnabled(inExcepted));
  EXPECT_TRUE(IsSetEnabled(ownedDialog));
  EXPECT_TRUE(IsSetEnabled(inDialog));

  // An excepted control keeps its state in the other direction too.
  excepted->setEnabled(false);
  // The excepted control was disabled by hand just before this call, so it must stay disabled
  // while its child is enabled.
  SetControlsEnabled(&form, true, {excepted});
  EXPECT_TRUE(IsSetEnabled(&form));
  EXPECT_TRUE(IsSetEnabled(panel));
  EXPECT_TRUE(IsSetEnabled(inPanel));
  EXPECT_FALSE(IsSetEnabled(excepted));
  EXPECT_TRUE(IsSetEnabled(inExcepted));
}

// Each case queues its script before ShowMessageDlg blocks, because the script can only act from
// inside the box's modal loop. The message contains markup to show the text arrives unchanged.
TEST(ShowMessageDlg, ShowsTheKindAndReturnsThePressedButton) {
  struct Case {
    MsgDlgType type;
    QMessageBox::StandardButtons buttons;
    QString press;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton expected;
  };
  const Case cases[] = {
      {MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No, QStringLiteral("No"),
       QMessageBox::Question, QMessageBox::No},
      {MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No, QStringLiteral("Yes"),
       QMessageBox::Question, QMessageBox::Yes},
      {MsgDlgType::Error, QMessageBox::Ok, QStringLiteral("OK"), QMessageBox::Critical, QMessageBox::Ok},
      {MsgDlgType::Warning, QMessageBox::Ok, QStringLiteral("OK"), QMessageBox::Warning, QMessageBox::Ok},
      {MsgDlgType::Information, QMessageBox::Ok | QMessageBox::Cancel, QStringLiteral("Cancel"),
       QMessageBox::Information, QMessageBox::Cancel},
  };
  for (const Case &c : cases) {
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QString shownText;
    // The lambda only records the icon and text; the assertions run after the box has closed and
    // the call has returned.
    DialogScript::WithDialog(
        [&](QDialog &dialog) {
          auto *box = qobject_cast<QMessageBox *>(&dialog);
          ASSERT_NE(box, nullptr);
          shownIcon = box->icon();
          shownText = box->text();
        },
        c.press);
    const QString message = QStringLiteral("Cannot open <b>photo.jpg</b>");
    EXPECT_EQ(ShowMessageDlg(message, c.type, c.buttons, 0), c.expected);
    EXPECT_EQ(shownIcon, c.icon);
    EXPECT_EQ(shownText, message);
  }
}

TEST(ShowMessageDlg, LowersStayOnTopWindowsWhileTheBoxIsUp) {
  auto onTop = ShownWindow(Qt::Window | Qt::WindowStaysOnTopHint);
  auto plain = ShownWindow(Qt::Window);
  auto hiddenOnTop = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  // winId creates a native window without showing it, which gives a stay-on-top window that exists
  // but is hidden.
  hiddenOnTop->winId();

  bool loweredDuringBox = false;
  bool stillShownDuringBox = false;
  bool hiddenOneUntouched = false;
  DialogScript::WithDialog(
      [&](QDialog &) {
        // This runs while the box is up, so it observes the lowered state rather than the restored
        // one.
        loweredDuringBox = LacksStayOnTop(*onTop);
        stillShownDuringBox = onTop->isVisible();
        hiddenOneUntouched = hiddenOnTop->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      },
      QStringLiteral("OK"));
  ShowMessageDlg(QStringLiteral("Hello"), MsgDlgType::Information, QMessageBox::Ok);

  EXPECT_TRUE(loweredDuringBox);
  EXPECT_TRUE(stillShownDuringBox);
  EXPECT_TRUE(hiddenOneUntouched);
  EXPECT_TRUE(HasStayOnTop(*onTop));
  EXPECT_TRUE(onTop->isVisible());
  EXPECT_TRUE(LacksStayOnTop(*plain));
  EXPECT_FALSE(hiddenOnTop->isVisible());
}

// A stay-on-top dialog may itself be waiting for an answer when it asks
// something; lowering it must not end its own modal loop.
TEST(ShowMessageDlg, KeepsTheModalLoopOfAStayOnTopDialogRunning) {
  // The script below runs inside this dialog's modal loop. It queues an answer for the inner box,
  // then opens that box from within the running loop.
  QDialog outer(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
  bool visibleAfterBox = false;
  bool restoredAfterBox = false;
  DialogRunner::QueueScript([&](QDialog &dialog) {
    // This script is queued before ShowMessageDlg so that the inner box finds it waiting.
    DialogScript::ClickButton(QStringLiteral("OK"));
    ShowMessageDlg(QStringLiteral("Inner"), MsgDlgType::Warning, QMessageBox::Ok);
    // Checked straight after the inner box returns, to confirm the outer dialog's hint was put
    // back.
    restoredAfterBox = HasStayOnTop(dialog);
    // Only a loop that is still running gets to this answer.
    QTimer::singleShot(0, &dialog, [&] {
      visibleAfterBox = dialog.isVisible();
      dialog.done(7);
    });
  });
  // The return value 7 can only come from the done(7) queued above.
  EXPECT_EQ(DialogRunner::RunModal(outer), 7);
  EXPECT_TRUE(visibleAfterBox);
  EXPECT_TRUE(restoredAfterBox);
}

// The script frees the stay-on-top window while the box is open. Restoring the flags afterwards
// must cope with it being gone, and the call must still return Ok.
TEST(ShowMessageDlg, CopesWithAStayOnTopWindowDeletedWhileTheBoxIsUp) {
  auto onTop = ShownWindow(Qt::Window | Qt::WindowStaysOnTopHint);
  DialogScript::WithDialog([&](QDialog &) { onTop.reset(); }, QStringLiteral("OK"));
  EXPECT_EQ(ShowMessageDlg(QStringLiteral("Bye"), MsgDlgType::Error, QMessageBox::Ok), QMessageBox::Ok);
}
