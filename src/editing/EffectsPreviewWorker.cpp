/*
 * Runs preview renders on a one-thread pool while the GUI thread keeps going. Request overwrites a
 * single pending slot in the shared state and starts a draining loop only when none is running.
 * The loop takes jobs until the slot is empty, skips results overtaken while rendering, and queues
 * the rest back to Deliver, which passes on only the newest number.
 */
#include "editing/EffectsPreviewWorker.h"

#include <QMetaObject>
#include <QPointer>

#include <mutex>
#include <optional>

namespace {

struct Job {
  quint64 number = 0;
  EffectsPage page;
  ParameterValues values;
};

} // namespace

struct EffectsPreviewWorker::Shared {
  EffectsPreview preview;
  std::mutex lock;
  std::optional<Job> pending;
  bool isRunning = false;
  bool isStopping = false;
};

EffectsPreviewWorker::EffectsPreviewWorker(EffectsPreview preview, QObject *parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->preview = std::move(preview);
  // One thread suffices: isRunning already allows a single loop at a time.
  pool_.setMaxThreadCount(1);
}

EffectsPreviewWorker::~EffectsPreviewWorker() {
  {
    const std::lock_guard guard(shared_->lock);
    shared_->isStopping = true;
    shared_->pending.reset();
  }
  pool_.waitForDone();
}

const EffectsPreview &EffectsPreviewWorker::Preview() const { return shared_->preview; }

quint64 EffectsPreviewWorker::Request(const EffectsPage &page, const ParameterValues &values) {
  const quint64 number = ++newest_;
  bool isStarting = false;
  {
    const std::lock_guard guard(shared_->lock);
    shared_->pending = Job{number, page, values};
    if (!shared_->isRunning) {
      shared_->isRunning = true;
      isStarting = true;
    }
  }
  // A loop already running will pick up the job just placed in the slot.
  if (!isStarting)
    return number;
  pool_.start([shared = shared_, receiver = this] {
    for (;;) {
      Job job;
      {
        const std::lock_guard guard(shared->lock);
        if (shared->isStopping || !shared->pending) {
          // Cleared under the same lock Request checks, so a request arriving just after always
          // starts a new loop.
          shared->isRunning = false;
          return;
        }
        job = std::move(*shared->pending);
        shared->pending.reset();
      }
      const EditResult result = shared->preview.Render(job.page, job.values);
      const QImage image = result.IsChanged() ? result.image : shared->preview.Reduced();
      const QString message = result.status == EditStatus::Failed ? result.message : QString();
      {
        const std::lock_guard guard(shared->lock);
        // A newer request waits: this result is stale already.
        if (shared->isStopping || shared->pending)
          continue;
      }
      // The receiver lives until this loop ends (its destructor waits), and
      // the queued call is dropped if it is gone by the time it would run.
      QMetaObject::invokeMethod(
          receiver,
          [receiver, number = job.number, image, message] { receiver->Deliver(number, image, message); },
          Qt::QueuedConnection);
    }
  });
  return number;
}

void EffectsPreviewWorker::Deliver(quint64 number, const QImage &image, const QString &message) {
  // Drops a result that a newer request overtook after it was queued.
  if (number == newest_)
    Q_EMIT PreviewReady(number, image, message);
}
