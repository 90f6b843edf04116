#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <list>
#include <optional>

// A page the spider is to fetch.
struct TPageLink {
  QString URL;
  QString Referrer; // the page on which the link was found; empty for the start page
  int HopCount = 0; // link depth; 0 for the start page
};

// A picture the downloader is to fetch.
struct TImageLink {
  QString URL;
  QString Referrer;   // the page on which the picture was found
  QString TargetLink; // the link around the picture; empty when none
};

// A picture's body the spider already read when a page turned out to be a
// picture, so that the downloader need not fetch it again.
struct TPrefetchedImage {
  QByteArray body;
  QString contentType;
};

// The work a web folder shares between its spider and its downloader: the
// page and picture queues, the pages seen, the pictures handled and the
// addresses that failed. The view and both threads co-own it, so a thread
// that outlives its view still touches valid memory. Every operation takes
// QueueLock for its own duration only; lookups are hashed, so a crawl does
// not slow down as the sets grow. Page visits and failures ignore letter
// case, queue and done lookups do not.
class HarvestQueues {
public:
  std::optional<TPageLink> PeekPage() const;
  bool IsPageVisited(const QString &url) const;
  // Appends the page, or lowers the hop count of the queued one.
  void AddPage(const QString &url, const QString &referrer, int hop);
  void MarkPageDone(const TPageLink &page);
  void FailPage(const TPageLink &page);
  // The page turned out to be a picture: it moves to the picture queue,
  // with its body when the spider read it already (kept within a budget;
  // beyond it the downloader fetches the picture itself).
  void PageIsImage(const TPageLink &page, const QByteArray &body = QByteArray(),
                   const QString &contentType = QString());
  // The body the spider read for this picture, handed over once.
  std::optional<TPrefetchedImage> TakePrefetched(const QString &url);

  std::optional<TImageLink> PeekImage() const;
  bool IsImageQueuedOrDone(const QString &url) const;
  // Whether the picture was handled already; with purge set, queued entries
  // of a handled picture are dropped.
  bool IsImageProcessed(const QString &url, bool purge);
  void AddImage(const QString &url, const QString &referrer, const QString &target);
  void MarkImageDone(const TImageLink &image);
  void FailImage(const TImageLink &image);
  // Enters an address into the failed list without touching the queues.
  void AddFailedURL(const QString &url);
  bool IsFailed(const QString &url) const;

  // Set by the spider when its body ends, however it ends: no more pictures
  // can arrive after that.
  void SetSpiderDone(bool done);
  bool IsSpiderDone() const;

  qsizetype PageCount() const;
  qsizetype ImageCount() const;
  qsizetype VisitedCount() const;
  qsizetype DoneImageCount() const;
  QStringList FailedURLs() const;

  QMutex &QueueLock() const { return queueLock_; }

private:
  static QString CaseKey(const QString &url) { return url.toCaseFolded(); }
  void AddImageLocked(const QString &url, const QString &referrer, const QString &target);
  void AddFailedLocked(const QString &url);
  void RemovePageLocked(const QString &url);
  void RemoveImageLocked(const QString &url);
  void DropPrefetchedLocked(const QString &url);

  mutable QMutex queueLock_;
  std::list<TPageLink> pageQueue_;
  QHash<QString, std::list<TPageLink>::iterator> pageIndex_; // by exact URL
  QSet<QString> visitedPages_;                               // case-folded
  std::list<TImageLink> imageQueue_;
  QHash<QString, std::list<TImageLink>::iterator> imageIndex_; // by exact URL
  QSet<QString> doneImages_;                                   // exact
  QSet<QString> failedKeys_;                                   // case-folded
  QStringList failedURLs_;                                     // in order of failure
  bool spiderDone_ = false;
  QHash<QString, TPrefetchedImage> prefetched_; // by exact URL, queued pictures only
  qint64 prefetchedBytes_ = 0;
};
