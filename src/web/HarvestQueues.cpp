/*
 * Each queue is a std::list paired with a hash from exact URL to list iterator, so adding a URL
 * checks for duplicates and removing one from any position takes constant time. PeekPage and
 * PeekImage return copies of the front. Sets of visited pages, done pictures and failed addresses
 * record the results. Prefetched bodies are held by URL within a shared byte budget and released
 * when taken or when the picture leaves the queue. Each public method locks queueLock_, and the
 * *Locked helpers expect it held; public methods call those helpers, never each other, because
 * QMutex is not recursive.
 */
#include "web/HarvestQueues.h"

namespace {

// Pictures waiting in memory for the downloader, all together.
constexpr qint64 kPrefetchBudgetBytes = qint64(64) * 1024 * 1024;

} // namespace

std::optional<TPageLink> HarvestQueues::PeekPage() const {
  QMutexLocker locker(&queueLock_);
  if (pageQueue_.empty())
    return std::nullopt;
  // Returns a copy, and the page stays queued until MarkPageDone or FailPage removes it.
  return pageQueue_.front();
}

bool HarvestQueues::IsPageVisited(const QString &url) const {
  QMutexLocker locker(&queueLock_);
  return visitedPages_.contains(CaseKey(url));
}

void HarvestQueues::AddPage(const QString &url, const QString &referrer, int hop) {
  QMutexLocker locker(&queueLock_);
  const auto found = pageIndex_.constFind(url);
  if (found != pageIndex_.cend()) {
    // Example: a page queued at hop 3 and added again at hop 1 keeps hop 1 and its first referrer.
    if (hop < (*found)->HopCount)
      (*found)->HopCount = hop;
    return;
  }
  pageQueue_.push_back(TPageLink{url, referrer, hop});
  // std::list iterators stay valid when other elements are inserted or erased, so the stored ones
  // remain usable.
  pageIndex_.insert(url, std::prev(pageQueue_.end()));
}

void HarvestQueues::RemovePageLocked(const QString &url) {
  const auto found = pageIndex_.find(url);
  if (found == pageIndex_.end())
    return;
  pageQueue_.erase(*found);
  pageIndex_.erase(found);
}

void HarvestQueues::MarkPageDone(const TPageLink &page) {
  QMutexLocker locker(&queueLock_);
  RemovePageLocked(page.URL);
  // The queue is keyed by exact URL, but the visited set stores the case-folded form.
  visitedPages_.insert(CaseKey(page.URL));
}

void HarvestQueues::FailPage(const TPageLink &page) {
  QMutexLocker locker(&queueLock_);
  RemovePageLocked(page.URL);
  AddFailedLocked(page.URL);
}

void HarvestQueues::PageIsImage(const TPageLink &page, const QByteArray &body, const QString &contentType) {
  QMutexLocker locker(&queueLock_);
  RemovePageLocked(page.URL);
  // If the URL is already queued as a picture, AddImageLocked leaves the existing entry and its
  // referrer in place.
  AddImageLocked(page.URL, page.Referrer, QString());
  // Example: with 60 MiB held, a 5 MiB body would reach 65 MiB, so it is not kept and the
  // downloader fetches the picture itself.
  if (body.isEmpty() || doneImages_.contains(page.URL) || prefetched_.contains(page.URL) ||
      prefetchedBytes_ + body.size() > kPrefetchBudgetBytes)
    return;
  prefetched_.insert(page.URL, TPrefetchedImage{body, contentType});
  prefetchedBytes_ += body.size();
}

std::optional<TPrefetchedImage> HarvestQueues::TakePrefetched(const QString &url) {
  QMutexLocker locker(&queueLock_);
  const auto found = prefetched_.find(url);
  if (found == prefetched_.end())
    return std::nullopt;
  // The body is moved out and its entry erased, so it is handed over only once.
  TPrefetchedImage image = std::move(*found);
  prefetched_.erase(found);
  prefetchedBytes_ -= image.body.size();
  return image;
}

void HarvestQueues::DropPrefetchedLocked(const QString &url) {
  const auto found = prefetched_.find(url);
  if (found == prefetched_.end())
    return;
  prefetchedBytes_ -= found->body.size();
  prefetched_.erase(found);
}

std::optional<TImageLink> HarvestQueues::PeekImage() const {
  QMutexLocker locker(&queueLock_);
  if (imageQueue_.empty())
    return std::nullopt;
  return imageQueue_.front();
}

bool HarvestQueues::IsImageQueuedOrDone(const QString &url) const {
  QMutexLocker locker(&queueLock_);
  // Both lookups use the exact URL, so a different letter case counts as a new picture.
  return doneImages_.contains(url) || imageIndex_.contains(url);
}

bool HarvestQueues::IsImageProcessed(const QString &url, bool purge) {
  QMutexLocker locker(&queueLock_);
  if (!doneImages_.contains(url))
    return false;
  // Purging drops the queued entry and any prefetched body, but leaves the picture in the done
  // set.
  if (purge)
    RemoveImageLocked(url);
  return true;
}

void HarvestQueues::AddImageLocked(const QString &url, const QString &referrer, const QString &target) {
  if (imageIndex_.contains(url))
    return;
  imageQueue_.push_back(TImageLink{url, referrer, target});
  imageIndex_.insert(url, std::prev(imageQueue_.end()));
}

void HarvestQueues::AddImage(const QString &url, const QString &referrer, const QString &target) {
  QMutexLocker locker(&queueLock_);
  AddImageLocked(url, referrer, target);
}

void HarvestQueues::RemoveImageLocked(const QString &url) {
  // The body is dropped even when the URL is no longer queued, so memory held for it never
  // lingers.
  DropPrefetchedLocked(url);
  const auto found = imageIndex_.find(url);
  if (found == imageIndex_.end())
    return;
  imageQueue_.erase(*found);
  imageIndex_.erase(found);
}

void HarvestQueues::MarkImageDone(const TImageLink &image) {
  QMutexLocker locker(&queueLock_);
  RemoveImageLocked(image.URL);
  doneImages_.insert(image.URL);
}

void HarvestQueues::FailImage(const TImageLink &image) {
  QMutexLocker locker(&queueLock_);
  RemoveImageLocked(image.URL);
  AddFailedLocked(image.URL);
}

void HarvestQueues::AddFailedLocked(const QString &url) {
  const QString key = CaseKey(url);
  // Example: "A.jpg" failing after "a.jpg" adds nothing, and failedURLs_ keeps the first spelling.
  if (failedKeys_.contains(key))
    return;
  failedKeys_.insert(key);
  failedURLs_.append(url);
}

void HarvestQueues::AddFailedURL(const QString &url) {
  QMutexLocker locker(&queueLock_);
  AddFailedLocked(url);
}

bool HarvestQueues::IsFailed(const QString &url) const {
  QMutexLocker locker(&queueLock_);
  return failedKeys_.contains(CaseKey(url));
}

void HarvestQueues::SetSpiderDone(bool done) {
  QMutexLocker locker(&queueLock_);
  spiderDone_ = done;
}

bool HarvestQueues::IsSpiderDone() const {
  QMutexLocker locker(&queueLock_);
  return spiderDone_;
}

qsizetype HarvestQueues::PageCount() const {
  QMutexLocker locker(&queueLock_);
  return qsizetype(pageQueue_.size());
}

qsizetype HarvestQueues::ImageCount() const {
  QMutexLocker locker(&queueLock_);
  return qsizetype(imageQueue_.size());
}

qsizetype HarvestQueues::VisitedCount() const {
  QMutexLocker locker(&queueLock_);
  return visitedPages_.size();
}

qsizetype HarvestQueues::DoneImageCount() const {
  QMutexLocker locker(&queueLock_);
  return doneImages_.size();
}

QStringList HarvestQueues::FailedURLs() const {
  QMutexLocker locker(&queueLock_);
  // Returns a copy, so callers may read it after the lock is released.
  return failedURLs_;
}
