/*
 * Answers modal dialogs from tests. Each helper queues a lambda with DialogRunner::QueueScript,
 * and the lambda receives the dialog once its modal loop is running. WithDialog is the core: it
 * runs an optional inspection step, then clicks a visible button whose caption matches once '&'
 * marks are removed. If no such button exists, it records a test failure and rejects the dialog,
 * so the loop still ends instead of hanging the test. Describe collects visible texts in a fixed
 * order: labels, plain-text editors, rich-text editors, then buttons.
 */
#include "DialogScript.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace DialogScript {
namespace {

// This removes every '&', so the caption "&Yes" matches "Yes".
QString Plain(QString text) { return text.remove(QLatin1Char('&')); }

} // namespace

Seen Describe(QDialog &dialog) {
  Seen seen;
  seen.windowTitle = dialog.windowTitle();
  seen.objectName = dialog.objectName();
  // Only visible, non-empty labels are kept, so hidden placeholders do not pollute the texts.
  for (QLabel *label : dialog.findChildren<QLabel *>())
    if (label->isVisible() && !label->text().isEmpty())
      seen.texts.push_back(label->text());
  for (QPlainTextEdit *memo : dialog.findChildren<QPlainTextEdit *>())
    if (memo->isVisible())
      seen.texts.push_back(memo->toPlainText());
  for (QTextEdit *memo : dialog.findChildren<QTextEdit *>())
    if (memo->isVisible())
      seen.texts.push_back(memo->toPlainText());
  for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
    if (button->isVisible())
      seen.texts.push_back(Plain(button->text()));
  return seen;
}

// This returns the first visible match in findChildren order. It gives nullptr when no button
// matches.
QAbstractButton *FindButton(QDialog &dialog, const QString &text) {
  for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
    if (button->isVisible() && Plain(button->text()) == text)
      return button;
  return nullptr;
}

// The lambda captures the pointer itself, so `seen` must outlive the dialog that the script
// answers.
void ClickButton(const QString &buttonText, Seen *seen) {
  WithDialog(
      [seen](QDialog &dialog) {
        if (seen)
          *seen = Describe(dialog);
      },
      buttonText);
}

void WithDialog(std::function<void(QDialog &)> before, const QString &buttonText) {
  DialogRunner::QueueScript([before, buttonText](QDialog &dialog) {
    if (before)
      before(dialog);
    QAbstractButton *button = FindButton(dialog, buttonText);
    if (!button) {
      ADD_FAILURE() << "no visible button \"" << buttonText.toStdString() << "\" in dialog \""
                    << dialog.windowTitle().toStdString() << "\"";
      // Rejecting ends the modal loop, so the code under test returns and the test can report the
      // failure instead of waiting forever.
      dialog.reject();
      return;
    }
    // This sends a real mouse click, so the button's own clicked handling decides how the dialog
    // closes.
    QTest::mouseClick(button, Qt::LeftButton);
  });
}

void PressKey(Qt::Key key, Seen *seen) {
  DialogRunner::QueueScript([key, seen](QDialog &dialog) {
    if (seen)
      *seen = Describe(dialog);
    QTest::keyClick(&dialog, key);
    // A key the dialog ignores leaves it open; the test then learns that
    // from the dialog still being visible, and we end its loop ourselves.
    if (dialog.isVisible())
      dialog.done(-1);
  });
}

} // namespace DialogScript
