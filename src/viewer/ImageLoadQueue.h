#pragma once

#include "imaging/ImageDocument.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <stop_token>

// Reads the main view's pictures on a thread of their own, so that the
// window paints, scrolls and takes keys while a large picture decodes.
//
// One read runs at a time. A new request overtakes the one before: a read
// that has not begun never does, and the result of one that has is dropped,
// so stepping through a folder faster than it decodes shows the picture the
// user stopped at, not every picture on the way.
class ImageLoadQueue : public QObject {
  Q_OBJECT
public:
  explicit ImageLoadQueue(QObject *parent = nullptr);
  // Stops a read still running and waits for it to notice; its result goes
  // nowhere.
  ~ImageLoadQueue() override;

  void Start(const QString &path);
  // Drops the pending read, if any.
  void Cancel();
  // Waits for the pending read and delivers its Finished now, for a command
  // that must act on the picture the user asked for rather than the one
  // still shown.
  void FinishNow();
  // A read was started whose Finished has not come yet.
  bool IsBusy() const { return !watcher_.isNull(); }

Q_SIGNALS:
  // 0 to 100 while the pages of a multi-page file are looked over.
  void Progress(int percent);
  void Finished(const ImageDocument::Contents &contents);

protected:
  void customEvent(QEvent *event) override;

private:
  void Deliver(QFutureWatcher<ImageDocument::Contents> *watcher);

  QThreadPool pool_;
  QPointer<QFutureWatcher<ImageDocument::Contents>> watcher_;
  std::stop_source stop_;
};
