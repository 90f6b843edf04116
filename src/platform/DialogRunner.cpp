/*
 * Picks at most one script for each modal dialog from one process-wide seam: the oldest queued
 * script first, else the unscripted handler, which stays set. It posts that script so it runs on
 * the dialog once exec() has started its loop.
 */
#include "platform/DialogRunner.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <deque>

namespace DialogRunner {
namespace {

struct Seam {
  std::deque<Script> scripts;
  Script unscripted;
};

Seam &SharedSeam() {
  static Seam instance;
  return instance;
}

} // namespace

int RunModal(QDialog &dialog) {
  Seam &s = SharedSeam();
  Script script;
  if (!s.scripts.empty()) {
    script = std::move(s.scripts.front());
    s.scripts.pop_front();
  } else if (s.unscripted) {
    script = s.unscripted;
  }
  if (script) {
    QPointer<QDialog> guard(&dialog);
    // A zero-delay timer fires only inside exec()'s event loop; the QPointer skips the script if
    // the dialog was deleted first.
    QTimer::singleShot(0, &dialog, [guard, script] {
      if (guard)
        script(*guard);
    });
  }
  return dialog.exec();
}

void QueueScript(Script script) { SharedSeam().scripts.push_back(std::move(script)); }

int PendingScripts() { return static_cast<int>(Seam().scripts.size()); }

void ClearScripts() { SharedSeam().scripts.clear(); }

void SetUnscriptedHandler(Script handler) { SharedSeam().unscripted = std::move(handler); }

} // namespace DialogRunner
