#include "viewer/ImageLoadQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QEvent::Type ReadDoneEvent() {
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}

} // namespace

ImageLoadQueue::ImageLoadQueue(QObject *parent) : QObject(parent) {
  pool_.setMaxThreadCount(1);
  pool_.setObjectName(QStringLiteral("ImageLoadQueue"));
}

ImageLoadQueue::~ImageLoadQueue() {
  Cancel();
  pool_.waitForDone();
}

void ImageLoadQueue::Start(const QString &path) {
  Cancel();
  auto *watcher = new QFutureWatcher<ImageDocument::Contents>(this);
  watcher_ = watcher;
  connect(watcher, &QFutureWatcherBase::progressValueChanged, this, &ImageLoadQueue::Progress);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { Deliver(watcher); });
  // The watcher's own signal comes through the event queue behind whatever
  // is waiting there, such as the answers of a folder's thumbnail loaders;
  // the picture the user asked for goes ahead of them. (This object outlives
  // the task: its destructor waits for the pool.)
  // A newer request, Cancel or the end of the program stops a running read
  // at its next page or block of rows: a huge file never holds up the next
  // picture or the exit.
  stop_ = std::stop_source();
  watcher->setFuture(QtConcurrent::run(
      &pool_, [this, path, stop = stop_.get_token()](QPromise<ImageDocument::Contents> &promise) {
        if (promise.isCanceled() || stop.stop_requested())
          return;
        promise.setProgressRange(0, 100);
        promise.addResult(ImageDocument::Read(
            path, [&promise](int percent) { promise.setProgressValue(percent); }, stop));
        QCoreApplication::postEvent(this, new QEvent(ReadDoneEvent()), Qt::HighEventPriority);
      }));
}

void ImageLoadQueue::customEvent(QEvent *event) {
  if (event->type() != ReadDoneEvent())
    return;
  // Only the latest read counts; an overtaken one's notice finds nothing.
  if (watcher_ && watcher_->future().resultCount() > 0)
    Deliver(watcher_);
}

void ImageLoadQueue::Deliver(QFutureWatcher<ImageDocument::Contents> *watcher) {
  if (watcher_ != watcher)
    return;
  watcher_ = nullptr;
  watcher->disconnect(this);
  watcher->deleteLater();
  const QFuture<ImageDocument::Contents> future = watcher->future();
  if (future.resultCount() > 0)
    Q_EMIT Finished(future.result());
}

void ImageLoadQueue::FinishNow() {
  if (!watcher_)
    return;
  watcher_->waitForFinished();
  Deliver(watcher_);
}

void ImageLoadQueue::Cancel() {
  if (!watcher_)
    return;
  QFutureWatcher<ImageDocument::Contents> *watcher = watcher_;
  watcher_ = nullptr;
  stop_.request_stop();
  watcher->disconnect(this);
  watcher->future().cancel();
  watcher->deleteLater();
}
