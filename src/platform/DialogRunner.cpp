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

Seam &seam() {
  static Seam instance;
  return instance;
}

} // namespace

int runModal(QDialog &dialog) {
  Seam &s = seam();
  Script script;
  if (!s.scripts.empty()) {
    script = std::move(s.scripts.front());
    s.scripts.pop_front();
  } else if (s.unscripted) {
    script = s.unscripted;
  }
  if (script) {
    QPointer<QDialog> guard(&dialog);
    QTimer::singleShot(0, &dialog, [guard, script] {
      if (guard)
        script(*guard);
    });
  }
  return dialog.exec();
}

void queueScript(Script script) { seam().scripts.push_back(std::move(script)); }

int pendingScripts() { return static_cast<int>(seam().scripts.size()); }

void clearScripts() { seam().scripts.clear(); }

void setUnscriptedHandler(Script handler) { seam().unscripted = std::move(handler); }

} // namespace DialogRunner
