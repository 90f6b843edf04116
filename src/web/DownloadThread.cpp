/*
 * A worker loop that empties the shared picture queue. Execute peeks at the head picture, hands it
 * to HandleImage to probe, fetch, check and store, and paces each cycle by the configured delay.
 * HandleImage records each result in HarvestQueues as done, failed, or left queued for a retry
 * after a login. A 401 goes through Ask401 to the credential prompt on the GUI thread, and the
 * login it gives is set on both HTTP clients. Kept files are counted under countLock_ and reported
 * with a synchronised ImageArrived.
 */
#include "web/DownloadThread.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "web/Credentials.h"
#include "web/HttpClientSetup.h"
#include "web/LocalNames.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// Matches types that start with "image" in any letter case, such as "IMAGE/png". An empty type
// does not match.
bool IsImageType(const QString &contentType) {
  return contentType.startsWith(QLatin1String("image"), Qt::CaseInsensitive);
}

} // namespace

// MinImgSize is in KiB. Example: 20 gives FMinBytes 20480.
TDownloadThread::TDownloadThread(const TWWWSettings &settings, bool createSuspended, TVantrelThread *spider,
                                 const TProxySettings &proxy)
    : TVantrelThread(createSuspended), FSettings(settings), FMinBytes(qint64(settings.MinImgSize) * 1024),
      FSpider(spider) {
  // Both clients share a realm handler that updates FAuthInfo, and a progress callback that
  // returns TransferMayGoOn().
  for (HttpClient *client : {&FHttp, &FProbeHttp})
    ConfigureHttpClient(
        *client, settings, proxy,
        [this](const HttpChallenge &challenge) { HandleRealm(FAuthInfo, challenge); },
        [this](qint64, qint64) { return TransferMayGoOn(); });
  FAuthInfo.UserName = settings.UserName;
  FAuthInfo.Password = settings.Password;
}

TDownloadThread::~TDownloadThread() {
  // Stopping and then waiting makes sure the thread has finished before the members it uses are
  // destroyed.
  Stop();
  wait();
}

int TDownloadThread::KeptCount() const {
  QMutexLocker locker(&countLock_);
  return keptCount_;
}

void TDownloadThread::Execute() {
  if (queues_) {
    while (IsRunning()) {
      QElapsedTimer cycle;
      cycle.start();
      WaitWhilePaused();
      if (!IsRunning())
        break;
      const std::optional<TImageLink> image = queues_->PeekImage();
      // With purge set, a head picture that was already handled is dropped from the queue here.
      if (!image || queues_->IsImageProcessed(image->URL, true)) {
        if (queues_->PeekImage())
          continue;
        // Pictures can still come while the spider works.
        if (!FSpider || queues_->IsSpiderDone())
          break;
        // The short sleep keeps the loop from spinning while the spider may still add pictures.
        QThread::msleep(10);
      } else {
        const Outcome outcome = HandleImage(*image);
        if (outcome == Outcome::Stop || !IsRunning())
          break;
        // NextAtOnce skips the pause and pacing. It follows a 401 (the picture stays queued unless
        // the login was refused) and a probe that rules the picture out.
        if (outcome == Outcome::NextAtOnce)
          continue;
      }
      WaitWhilePaused();
      Pace(cycle.elapsed());
    }
  }
  Synchronize([this] { Q_EMIT DownloadFinished(); });
}

void TDownloadThread::Pace(qint64 elapsedMs) {
  // DownloadDelay is in tenths of a second. Example: 5 gives a 500 ms cycle, so after 120 ms of
  // work the loop sleeps 380 ms in 10 ms slices and notices a stop within about 10 ms.
  const qint64 cycleMs = qint64(FSettings.DownloadDelay) * 100;
  for (qint64 left = cycleMs - elapsedMs; left > 0 && IsRunning(); left -= 10)
    QThread::msleep(quint64(std::min<qint64>(left, 10)));
}

bool TDownloadThread::Ask401() {
  return AskCredentials(*this, FAuthInfo,
                        [this](TAuthenticationInfo &auth) {
                          // When no prompt is set, the answer is false and the picture is marked
                          // failed.
                          FLastPromptResult = credentialPrompt_ && credentialPrompt_(auth);
                          return FLastPromptResult;
                        },
                        {&FHttp, &FProbeHttp});
}

TDownloadThread::Outcome TDownloadThread::HandleImage(const TImageLink &image) {
  // The server is set for each picture, so HandleRealm can tell when the host changes.
  FAuthInfo.Server = HostOf(image.URL);

  // A picture the spider read as a page needs no transfer.
  const std::optional<TPrefetchedImage> prefetched = queues_->TakePrefetched(image.URL);
  // The HEAD probe runs only when a minimum size is set and no prefetched body exists. A
  // MinImgSize of 0 gives FMinBytes 0 and skips it.
  if (FMinBytes > 1 && !prefetched) {
    Q_EMIT TransferStarted();
    if (!IsRunning())
      return Outcome::Stop;
    const HttpResult probe = FProbeHttp.Head(image.URL, image.Referrer);
    Q_EMIT TransferEnded();
    if (!IsRunning())
      return Outcome::Stop;
    // After an answer the picture stays at the head of the queue and is fetched again with the new
    // login. A refusal marks it failed.
    if (probe.ok && probe.status == 401) {
      if (!Ask401()) {
        if (!IsRunning())
          return Outcome::Stop;
        queues_->FailImage(image);
      }
      return Outcome::NextAtOnce;
    }
    // Only an answer that says what the picture is can rule it out.
    if (probe.IsSuccess()) {
      bool wanted = IsImageType(probe.contentType);
      // A negative length is treated as unknown and keeps the picture. Example: with FMinBytes
      // 10240, a length of exactly 10240 rules the picture out.
      if (wanted && probe.contentLength >= 0)
        wanted = probe.contentLength > FMinBytes;
      if (!wanted) {
        queues_->MarkImageDone(image);
        return Outcome::NextAtOnce;
      }
    }
  }

  const QString localName = JoinPath(FLocalFolder, SafeLocalName(image.URL));
  // Hidden, unique and created exclusively: the name is the web folder's
  // own, and no link put there can redirect the write.
  QTemporaryFile download(JoinPath(FLocalFolder, QStringLiteral(".download-XXXXXX")));
  if (!download.open()) {
    queues_->FailImage(image);
    return Outcome::Next;
  }

  HttpResult result;
  if (prefetched) {
    // A prefetched body is used only if it was written in full and flushed; otherwise the picture
    // is marked failed.
    const bool written = download.write(prefetched->body) == prefetched->body.size() && download.flush();
    download.close();
    if (!written) {
      queues_->FailImage(image);
      return Outcome::Next;
    }
    result.ok = true;
    result.status = 200;
    result.contentType = prefetched->contentType;
  } else {
    // The file is closed so GetToFile can write to its name. QTemporaryFile removes the file when
    // it goes out of scope unless it has been moved, so early returns leave nothing behind.
    download.close();
    Q_EMIT TransferStarted();
    if (!IsRunning())
      return Outcome::Stop;
    result = FHttp.GetToFile(image.URL, download.fileName(), image.Referrer);
    Q_EMIT TransferEnded();
    if (!IsRunning() || result.cancelled)
      return Outcome::Stop;
  }
  if (result.ok && result.status == 401) {
    if (!Ask401()) {
      if (!IsRunning())
        return Outcome::Stop;
      queues_->FailImage(image);
    }
    return Outcome::NextAtOnce;
  }
  if (!result.ok) {
    queues_->FailImage(image);
    return Outcome::Next;
  }
  // The picture is marked done before the content checks, so one that fails them is not fetched
  // again.
  queues_->MarkImageDone(image);
  // An error page is no picture, whatever its type says.
  if (!result.IsSuccess())
    return Outcome::Next;

  const qint64 size = QFileInfo(download.fileName()).size();
  if (FSettings.DeleteBadImageTypes && !IsImageType(result.contentType))
    return Outcome::Next;
  // An empty file is listed as a failed address even though it is already marked done.
  if (size == 0) {
    queues_->AddFailedURL(image.URL);
    return Outcome::Next;
  }
  // Here a file of exactly FMinBytes is kept. Example: with 20480, a 20000-byte file is dropped.
  if (size < FMinBytes || !TypeFilterMatches(localName, FSettings.FileTypeFilter, true))
    return Outcome::Next;

  const QString stored = MoveIntoPlace(download, AddExtensionForMime(localName, result.contentType));
  // An empty result from MoveIntoPlace means nothing was stored, so the address is listed as
  // failed.
  if (stored.isEmpty()) {
    queues_->AddFailedURL(image.URL);
    return Outcome::Next;
  }
  // These fields carry the values to the lambda that Synchronize runs on the GUI thread while this
  // thread waits.
  FLastFileName = QFileInfo(stored).fileName();
  FLastURL = image.URL;
  FLastReferrer = image.Referrer;
  FLastTarget = image.TargetLink;
  {
    // The lock is needed because KeptCount reads the count from other threads.
    QMutexLocker locker(&countLock_);
    ++keptCount_;
  }
  Synchronize([this] { Q_EMIT ImageArrived(FLastFileName, FLastURL, FLastTarget, FLastReferrer); });
  return Outcome::Next;
}
