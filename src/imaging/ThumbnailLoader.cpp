#include "imaging/ThumbnailLoader.h"

#include "imaging/ImageIO.h"
#include "imaging/Resampler.h"
#include "imaging/ThumbnailCache.h"
#include "platform/ThreadPriority.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <stop_token>
#include <utility>

size_t qHash(const ThumbnailTag &tag, size_t seed) noexcept {
  return qHashMulti(seed, tag.generation, tag.item);
}

namespace {

struct QueueKey {
  int priority = 0;
  quint64 sequence = 0;
};

// Higher priorities first; within one priority, the order of asking.
struct QueueOrder {
  bool operator()(const QueueKey &a, const QueueKey &b) const {
    return a.priority != b.priority ? a.priority > b.priority : a.sequence < b.sequence;
  }
};

QString MemoryKey(const QString &path, qint64 mtimeMs) {
  return QString::number(mtimeMs) + QLatin1Char('/') + path;
}

// Painted as they are: opaque pictures without alpha, the others
// premultiplied, which is what the painter draws fastest.
QImage ForPainting(QImage image) {
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                       : QImage::Format_RGB32);
}

QImage ScaledTo(const QImage &image, QSize size) {
  if (size.isEmpty())
    return {};
  if (image.size() == size)
    return ForPainting(image);
  return ForPainting(Resample(image, size, ResampleFilter::Triangle));
}

// The workers' own threads. Not Qt's global pool: Qt converts and scales
// large images on the GUI thread by handing slices to that pool and waiting
// for them, and a worker drains its whole queue before it lets its thread go,
// so showing a picture while a folder's thumbnails were being made waited for
// the last of them.
Q_GLOBAL_STATIC(QThreadPool, workerPool)

} // namespace

struct ThumbnailLoader::Job {
  ThumbnailTag tag;
  quint64 serial = 0;
  QString path;
  qint64 mtimeMs = 0;
  QSize box;
  int priority = 0;
  bool diskCache = true;
  // A larger thumbnail already at hand: it only needs scaling.
  QImage source;
  QSize sourceOriginal;
};

struct ThumbnailLoader::Outcome {
  ThumbnailTag tag;
  quint64 serial = 0;
  QString path;
  qint64 mtimeMs = 0;
  QImage image;
  QSize originalSize;
  QString error;
};

// What the loader shares with its jobs; it outlives the loader while jobs
// hold it.
struct ThumbnailLoader::Shared {
  QMutex lock;
  // Guarded by lock. Results are posted to the owner only while holding
  // it, and the owner clears it first thing when it goes, so no job posts
  // to a loader that is gone.
  ThumbnailLoader *owner = nullptr;
  std::map<QueueKey, Job, QueueOrder> queue;
  QHash<ThumbnailTag, QueueKey> queued;
  quint64 nextSequence = 0;
  int running = 0;
  int maxThreads = 1;
  bool diskCache = true;
  bool paused = false;

  std::atomic<bool> closed{false};
  // Stops the reads under way when the loader goes.
  std::stop_source stopping;
  const ThumbnailCache cache;

  // Under lock.
  void RemoveQueued(ThumbnailTag tag) {
    const auto found = queued.constFind(tag);
    if (found == queued.cend())
      return;
    queue.erase(*found);
    queued.erase(found);
  }

  // Under lock: how many more workers the queue can use now.
  int ClaimWorkers() {
    if (paused)
      return 0;
    const int count = std::max(0, int(std::min<qint64>(maxThreads - running, qint64(queue.size()))));
    running += count;
    return count;
  }

  static void StartWorkers(const std::shared_ptr<Shared> &shared, int count) {
    for (int i = 0; i < count; ++i)
      workerPool()->start([shared] { Drain(shared); });
  }

  static void Drain(const std::shared_ptr<Shared> &shared) {
    LowerCurrentThreadPriority();
    // The pool has a thread for each core already.
    const PoolWorkerScope worker;
    for (;;) {
      Job job;
      {
        const QMutexLocker locker(&shared->lock);
        if (shared->closed.load() || shared->paused || shared->queue.empty()) {
          --shared->running;
          return;
        }
        auto first = shared->queue.begin();
        job = std::move(first->second);
        shared->queue.erase(first);
        shared->queued.remove(job.tag);
        job.diskCache = shared->diskCache;
      }
      ThumbnailLoader::Work(shared, std::move(job));
    }
  }

  void Post(Outcome outcome) {
    const QMutexLocker locker(&lock);
    if (ThumbnailLoader *receiver = owner) {
      QMetaObject::invokeMethod(
          receiver, [receiver, outcome = std::move(outcome)] { receiver->Deliver(outcome); },
          Qt::QueuedConnection);
    }
  }
};

ThumbnailLoader::ThumbnailLoader(QObject *parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
  shared_->maxThreads = std::max(1, QThread::idealThreadCount());
}

void ThumbnailLoader::WaitForWorkers() { workerPool()->waitForDone(); }

ThumbnailLoader::~ThumbnailLoader() {
  const QMutexLocker locker(&shared_->lock);
  shared_->owner = nullptr;
  shared_->closed = true;
  shared_->stopping.request_stop();
  shared_->queue.clear();
  shared_->queued.clear();
}

void ThumbnailLoader::Request(ThumbnailTag tag, const QString &path, qint64 mtimeMs, QSize box,
                              int priority) {
  Job job;
  job.tag = tag;
  job.serial = nextSerial_++;
  job.path = path;
  job.mtimeMs = mtimeMs;
  job.box = box;
  job.priority = priority;
  pending_.insert(tag, job.serial);

  if (const Remembered *known = Recall(MemoryKey(path, mtimeMs))) {
    const QSize target = ThumbnailSizeFor(known->originalSize, box);
    if (!target.isEmpty() && known->image.size() == target) {
      {
        const QMutexLocker locker(&shared_->lock);
        shared_->RemoveQueued(tag);
      }
      // Answered through the event loop all the same, so that a caller
      // never sees a signal in the middle of asking.
      Outcome outcome{tag, job.serial, path, mtimeMs, known->image, known->originalSize, {}};
      QMetaObject::invokeMethod(
          this, [this, outcome = std::move(outcome)] { Deliver(outcome); }, Qt::QueuedConnection);
      return;
    }
    if (known->image.width() >= target.width() && known->image.height() >= target.height()) {
      job.source = known->image;
      job.sourceOriginal = known->originalSize;
    }
  }
  Enqueue(std::move(job));
}

void ThumbnailLoader::Enqueue(Job job) {
  int workers = 0;
  {
    const QMutexLocker locker(&shared_->lock);
    shared_->RemoveQueued(job.tag);
    const QueueKey key{job.priority, shared_->nextSequence++};
    shared_->queued.insert(job.tag, key);
    shared_->queue.emplace(key, std::move(job));
    workers = shared_->ClaimWorkers();
  }
  Shared::StartWorkers(shared_, workers);
}

bool ThumbnailLoader::SetPriority(ThumbnailTag tag, int priority) {
  const QMutexLocker locker(&shared_->lock);
  const auto found = shared_->queued.find(tag);
  if (found == shared_->queued.end())
    return false;
  auto node = shared_->queue.extract(*found);
  node.key().priority = priority;
  node.mapped().priority = priority;
  *found = node.key();
  shared_->queue.insert(std::move(node));
  return true;
}

void ThumbnailLoader::Cancel(ThumbnailTag tag) {
  pending_.remove(tag);
  const QMutexLocker locker(&shared_->lock);
  shared_->RemoveQueued(tag);
}

void ThumbnailLoader::CancelAll() {
  pending_.clear();
  const QMutexLocker locker(&shared_->lock);
  shared_->queue.clear();
  shared_->queued.clear();
}

void ThumbnailLoader::SetMemoryLimit(qint64 bytes) {
  memoryLimit_ = std::max<qint64>(0, bytes);
  TrimMemory();
}

void ThumbnailLoader::SetDiskCacheEnabled(bool on) {
  const QMutexLocker locker(&shared_->lock);
  shared_->diskCache = on;
}

void ThumbnailLoader::SetPaused(bool paused) {
  int workers = 0;
  {
    const QMutexLocker locker(&shared_->lock);
    shared_->paused = paused;
    workers = shared_->ClaimWorkers();
  }
  Shared::StartWorkers(shared_, workers);
}

void ThumbnailLoader::SetMaxThreads(int count) {
  int workers = 0;
  {
    const QMutexLocker locker(&shared_->lock);
    shared_->maxThreads = std::max(1, count);
    workers = shared_->ClaimWorkers();
  }
  Shared::StartWorkers(shared_, workers);
}

// On a pool thread: touches nothing of the loader but the shared state.
void ThumbnailLoader::Work(const std::shared_ptr<Shared> &shared, Job job) {
  Outcome outcome{job.tag, job.serial, job.path, job.mtimeMs, {}, {}, {}};
  if (job.box.isEmpty()) {
    outcome.error = tr("The thumbnail has no size.");
    shared->Post(std::move(outcome));
    return;
  }
  if (!job.source.isNull()) {
    outcome.originalSize = job.sourceOriginal;
    outcome.image = ScaledTo(job.source, ThumbnailSizeFor(job.sourceOriginal, job.box));
    if (outcome.image.isNull())
      outcome.error = tr("The thumbnail could not be made.");
    shared->Post(std::move(outcome));
    return;
  }

  // The file's own time, read before decoding: should the file change
  // meanwhile, the cache entry is stamped older than the file and never
  // counts.
  const QFileInfo info(job.path);
  ThumbnailCache::FileStamp stamp;
  if (info.isFile()) {
    stamp.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    stamp.size = info.size();
  }
  const std::optional<ThumbnailSizeClass> covering = ThumbnailCache::ClassFor(job.box);
  const bool useCache = job.diskCache && stamp.modifiedMs >= 0 && covering.has_value();
  const ThumbnailSizeClass sizeClass = covering.value_or(ThumbnailSizeClass::Normal);

  if (useCache) {
    if (auto entry = shared->cache.Lookup(job.path, stamp, job.box)) {
      QSize original = entry->originalSize;
      if (!original.isValid()) {
        const ProbeResult probe = ImageIO::Probe(job.path);
        original = probe.Ok() && !probe.size.isEmpty() ? probe.size : entry->image.size();
      }
      outcome.originalSize = original;
      outcome.image =
          ScaledTo(entry->image,
                   ThumbnailSizeFor(entry->originalSize.isValid() ? original : entry->image.size(), job.box));
      if (!outcome.image.isNull()) {
        shared->Post(std::move(outcome));
        return;
      }
    }
  }
  if (shared->closed.load())
    return;

  ReadRequest request;
  // Decoded at least as large as the cache entry, which is then made
  // from the same pixels.
  const int side = ThumbnailCache::SideOf(sizeClass);
  request.scaledSize = useCache ? QSize(side, side) : job.box;
  request.stop = shared->stopping.get_token();
  const ReadResult result = ImageIO::Read(job.path, request);
  if (!result.Ok()) {
    outcome.error = result.error;
    shared->Post(std::move(outcome));
    return;
  }
  if (shared->closed.load())
    return;
  const ImagePage &page = result.pages.first();
  const QSize original = page.params.originalSize.isEmpty() ? page.image.size() : page.params.originalSize;
  outcome.originalSize = original;
  outcome.image = ScaledTo(page.image, ThumbnailSizeFor(original, job.box));
  if (outcome.image.isNull())
    outcome.error = tr("The thumbnail could not be made.");
  const QImage shown = outcome.image;
  shared->Post(std::move(outcome));

  // A cut-off file may be one still arriving: it is shown as it is, but
  // not remembered as if it were whole.
  if (!useCache || shown.isNull() || !result.warning.isEmpty() || shared->closed.load())
    return;
  const QSize entrySize = ThumbnailSizeFor(original, QSize(side, side));
  const QImage entry = entrySize == shown.size() ? shown : ScaledTo(page.image, entrySize);
  shared->cache.Store(job.path, stamp, sizeClass, entry, original);
}

void ThumbnailLoader::Deliver(const Outcome &outcome) {
  if (!outcome.image.isNull())
    Remember(MemoryKey(outcome.path, outcome.mtimeMs), outcome.image, outcome.originalSize);
  const auto found = pending_.find(outcome.tag);
  if (found == pending_.end() || *found != outcome.serial)
    return;
  pending_.erase(found);
  if (outcome.error.isEmpty())
    Q_EMIT ThumbnailReady(outcome.tag, outcome.path, outcome.image, outcome.originalSize);
  else
    Q_EMIT ThumbnailFailed(outcome.tag, outcome.path, outcome.error);
}

void ThumbnailLoader::Remember(const QString &key, const QImage &image, QSize originalSize) {
  const qint64 cost = image.sizeInBytes();
  if (cost > memoryLimit_)
    return;
  if (const auto found = memoryIndex_.find(key); found != memoryIndex_.end()) {
    const auto node = *found;
    const bool keepOld = node->originalSize == originalSize && node->image.width() >= image.width() &&
                         node->image.height() >= image.height();
    if (keepOld) {
      memory_.splice(memory_.begin(), memory_, node);
      return;
    }
    memoryUsed_ -= node->image.sizeInBytes();
    memory_.erase(node);
    memoryIndex_.erase(found);
  }
  memory_.push_front({key, image, originalSize});
  memoryIndex_.insert(key, memory_.begin());
  memoryUsed_ += cost;
  TrimMemory();
}

const ThumbnailLoader::Remembered *ThumbnailLoader::Recall(const QString &key) {
  const auto found = memoryIndex_.constFind(key);
  if (found == memoryIndex_.cend())
    return nullptr;
  memory_.splice(memory_.begin(), memory_, *found);
  return &memory_.front();
}

void ThumbnailLoader::TrimMemory() {
  while (memoryUsed_ > memoryLimit_ && !memory_.empty()) {
    memoryUsed_ -= memory_.back().image.sizeInBytes();
    memoryIndex_.remove(memory_.back().key);
    memory_.pop_back();
  }
}
