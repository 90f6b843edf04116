#pragma once

#include <QApplication>
#include <QCursor>

// Shows the busy cursor for its lifetime, so the normal cursor comes back on
// every way out of a long operation, failures included.
class BusyCursor {
public:
  BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;
};
