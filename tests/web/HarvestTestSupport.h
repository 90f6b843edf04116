#pragma once

// Helpers shared by the harvester's tests.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>

#include <functional>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

// Serves the worker threads' calls to the GUI thread until done() holds;
// false when it still does not after timeoutMs (a hang, not a timing).
inline bool ServeUntil(const std::function<bool()> &done, int timeoutMs = 30000) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::yieldCurrentThread();
  }
  return true;
}
