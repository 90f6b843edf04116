#pragma once

#include <functional>

class QDialog;

// Every modal dialog of the program is shown through RunModal(), so that
// tests can answer it by driving the real dialog with input events while
// its real modal loop runs. Production code never queues a script and gets
// a plain QDialog::exec().
namespace DialogRunner {

using Script = std::function<void(QDialog &)>;

int RunModal(QDialog &dialog);

// Test seam: the next modal dialog shown runs this script once its modal
// loop has started. Scripts are consumed in the order they were queued.
void QueueScript(Script script);
int PendingScripts();
void ClearScripts();

// Test seam: called instead of blocking when a dialog is shown with no
// script queued. Unset in production.
void SetUnscriptedHandler(Script handler);

} // namespace DialogRunner
