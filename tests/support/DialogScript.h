#pragma once

#include "platform/DialogRunner.h"

#include <QAbstractButton>
#include <QDialog>
#include <QString>
#include <QTest>

#include <vector>

// Helpers for answering modal dialogs from a test through the dialog seam:
// the real dialog runs its real modal loop and the script clicks its real
// buttons.
namespace DialogScript {

// What the script saw of the dialog it answered.
struct Seen {
  QString windowTitle;
  QString objectName;
  std::vector<QString> texts; // every visible label and button text
};

// Queues a script that records what the dialog shows into `seen` (when given)
// and then clicks the visible button whose text is `buttonText`.
void ClickButton(const QString &buttonText, Seen *seen = nullptr);

// Queues a script that records the dialog and then sends it a key.
void PressKey(Qt::Key key, Seen *seen = nullptr);

// Queues a script that runs `before` on the dialog, then clicks a button.
void WithDialog(std::function<void(QDialog &)> before, const QString &buttonText);

// Records every visible text of a dialog.
Seen Describe(QDialog &dialog);

// Finds a visible button by its text (accelerator marks ignored).
QAbstractButton *FindButton(QDialog &dialog, const QString &text);

} // namespace DialogScript
