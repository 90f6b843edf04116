#pragma once

// Makes thumbnails off the GUI thread for a strip or list of pictures.
//
// Each request names a file and a box; the answer is the picture scaled to
// fit the box with its shape kept (never enlarged), as RGB32, or as
// ARGB32_Premultiplied when it has transparency. It comes from, in
// order: the loader's own memory of recent thumbnails, the shared thumbnail
// cache on disk (ThumbnailCache), or a reduced decode of the file (a JPEG
// decodes at an eighth, a quarter or half its size, or gives its EXIF
// thumbnail when that is large enough) scaled with the Triangle filter,
// which then goes into the disk cache for next time.
//
// Requests wait in one queue, the highest priority first (equal priorities
// in the order asked), so the items on screen can jump ahead of the rest;
// the work runs on the application's thread pool, at most one job per core.
// Answers arrive on the loader's thread through queued signals, each with
// the caller's tag, so that a caller whose items moved or vanished in the
// meantime can tell stale answers from fresh ones. A cancelled request is
// never answered.
//
// The loader may be destroyed while jobs run: they share only a small
// state with it, see that the loader is gone, and drop their results.

#include <QHash>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>

#include <list>
#include <memory>

// The caller's name for a request: which listing (generation) and which
// item of it. One tag has at most one request waiting.
struct ThumbnailTag {
  quint64 generation = 0;
  quint64 item = 0;
  friend bool operator==(const ThumbnailTag &, const ThumbnailTag &) = default;
};
size_t qHash(const ThumbnailTag &tag, size_t seed = 0) noexcept;
Q_DECLARE_METATYPE(ThumbnailTag)

class ThumbnailLoader : public QObject {
  Q_OBJECT

public:
  static constexpr qint64 kDefaultMemoryLimit = qint64(64) * 1024 * 1024;

  explicit ThumbnailLoader(QObject *parent = nullptr);
  // Work already begun goes on (its cache entry is still written) but its
  // answer goes nowhere.
  ~ThumbnailLoader() override;

  // Waits until every loader's workers have stopped, including those of
  // loaders already gone: after it, every cache entry begun is written.
  static void WaitForWorkers();

  // Asks for the thumbnail of path (modified at mtimeMs, ms since the epoch,
  // as the caller listed it) fitting box. A request already waiting under
  // the same tag is replaced; one being worked on is dropped.
  void Request(ThumbnailTag tag, const QString &path, qint64 mtimeMs, QSize box, int priority = 0);
  // Moves a waiting request in the queue. False when it is not waiting
  // (unknown, answered or already being made).
  bool SetPriority(ThumbnailTag tag, int priority);
  void Cancel(ThumbnailTag tag);
  void CancelAll();
  // Requests that are neither answered nor cancelled.
  int PendingCount() const { return int(pending_.size()); }

  // The memory for recent thumbnails, in bytes of pixels; the least
  // recently used go first. 0 keeps none.
  void SetMemoryLimit(qint64 bytes);
  qint64 MemoryLimit() const { return memoryLimit_; }
  qint64 MemoryUsed() const { return memoryUsed_; }

  // Whether the shared cache on disk is read and written (on by default);
  // off for folders that only live for a while, such as downloads.
  void SetDiskCacheEnabled(bool on);
  // At most this many jobs at once (one per core by default).
  void SetMaxThreads(int count);
  // While paused no job starts (those running finish), so that a caller
  // rebuilding its list in one batch can queue and re-order at leisure.
  void SetPaused(bool paused);

Q_SIGNALS:
  void ThumbnailReady(ThumbnailTag tag, const QString &path, const QImage &thumbnail, QSize originalSize);
  void ThumbnailFailed(ThumbnailTag tag, const QString &path, const QString &error);

private:
  struct Shared;
  struct Job;
  struct Outcome;
  struct Remembered {
    QString key;
    QImage image;
    QSize originalSize;
  };

  static void Work(const std::shared_ptr<Shared> &shared, Job job);
  void Enqueue(Job job);
  void Deliver(const Outcome &outcome);
  void Remember(const QString &key, const QImage &image, QSize originalSize);
  const Remembered *Recall(const QString &key);
  void TrimMemory();

  std::shared_ptr<Shared> shared_;
  // The serial of the request each unanswered tag stands for.
  QHash<ThumbnailTag, quint64> pending_;
  quint64 nextSerial_ = 1;
  // Most recently used first.
  std::list<Remembered> memory_;
  QHash<QString, std::list<Remembered>::iterator> memoryIndex_;
  qint64 memoryLimit_ = kDefaultMemoryLimit;
  qint64 memoryUsed_ = 0;
};
