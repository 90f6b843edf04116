/*
 * Runs one scan behind a modal progress window and returns what came of it. Lambdas connected to
 * the scanner's signals fill the result and call finish, which records the end and closes the
 * window. If the window closes before the scanner reports back, a nested event loop waits for the
 * scanner's final signal. All connections are undone before returning, because the lambdas refer
 * to local variables.
 */
#include "editing/ScanAcquire.h"

#include "platform/DialogRunner.h"
#include "platform/Scanner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ScanAcquire", text); }

} // namespace

AcquireResult AcquireWithProgress(QWidget *parent, Scanner &scanner, const QString &deviceName) {
  AcquireResult result;
  QProgressDialog progress(tr("Acquiring the picture from the scanner..."), tr("Cancel"), 0, 100, parent);
  progress.setWindowTitle(tr("Import Image"));
  // Neither close nor reset at 100 percent; only finish ends the window, once the picture or error
  // has arrived.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // Shown at once instead of after Qt's default delay.
  progress.setMinimumDuration(0);
  bool ended = false;
  QEventLoop waitForEnd;
  const auto finish = [&] {
    ended = true;
    // Quitting a loop that is not running has no effect; it matters only when the wait below is
    // active.
    waitForEnd.quit();
    if (progress.isVisible())
      progress.done(QDialog::Accepted);
  };
  // The progress window is the context object, so these slots run on the GUI thread even though
  // the scanner signals from its own thread.
  const QList<QMetaObject::Connection> connections = {
      QObject::connect(&scanner, &Scanner::Progress, &progress, &QProgressDialog::setValue),
      QObject::connect(&scanner, &Scanner::Acquired, &progress,
                       [&](const QImage &image) {
                         result.image = image;
                         finish();
                       }),
      QObject::connect(&scanner, &Scanner::AcquireFailed, &progress,
                       [&](const QString &message) {
                         result.error = message;
                         finish();
                       }),
      QObject::connect(&scanner, &Scanner::AcquireCancelled, &progress,
                       [&] {
                         result.cancelled = true;
                         finish();
                       }),
      QObject::connect(&progress, &QProgressDialog::canceled, &scanner, &Scanner::Cancel),
  };
  // Acquire must start before the modal run, because RunModal does not return until the window
  // closes.
  scanner.Acquire(deviceName);
  DialogRunner::RunModal(progress);
  // Cancelled from the window: the scan ends when the device lets go.
  if (!ended)
    waitForEnd.exec();
  // The scanner outlives this call, and a later signal would otherwise reach lambdas whose
  // captured locals are gone.
  for (const QMetaObject::Connection &connection : connections)
    QObject::disconnect(connection);
  return result;
}
