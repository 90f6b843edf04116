/*
 * Runs the spider's loop: Execute peeks one page at a time from the shared HarvestQueues, settles
 * pages already visited, and hands the rest to HandlePage. HandlePage fetches the page and decides
 * whether it is a picture, a page to parse for links, or something only to mark done, then tells
 * the loop to go on, retry or stop. The constructor wires the HTTP client to a realm handler that
 * fills FAuthInfo and to a progress check that abandons a transfer once the thread stops. A 401
 * goes through Ask401, which writes the login given into FSettings under settingsLock_, the lock
 * that also guards siteAddress_. Pace spaces the cycles by the profile's download delay.
 */
#include "web/SpiderThread.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "net/HtmlDocument.h"
#include "web/Credentials.h"
#include "web/HttpClientSetup.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace {

// Takes the charset parameter of a Content-Type value, quoted or not; "text/html;
// charset=\"utf-8\"" gives utf-8, and a value without one gives an empty string.
QString CharsetOf(const QString &contentType) {
  static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = charset.match(contentType);
  return match.hasMatch() ? match.captured(1) : QString();
}

// Marks the spider done however its body ends, so that the downloader
// never waits for pictures that cannot come.
struct SpiderDoneGuard {
  // A null pointer leaves the flag alone; Execute builds the guard only after it has checked
  // queues_.
  HarvestQueues *queues;
  ~SpiderDoneGuard() {
    if (queues)
      queues->SetSpiderDone(true);
  }
};

} // namespace

TSpiderThread::TSpiderThread(const TWWWSettings &settings, bool createSuspended, const TProxySettings &proxy)
    : TVantrelThread(createSuspended), FSettings(settings) {
  ConfigureHttpClient(
      FHttp, settings, proxy, [this](const HttpChallenge &challenge) { HandleRealm(FAuthInfo, challenge); },
      [this](qint64, qint64) { return TransferMayGoOn(); });
  // Checking the entire site implies staying on it, so SameWebSite is forced on whatever the
  // profile says.
  if (FSettings.CheckEntireWebSite)
    FSettings.SameWebSite = true;
  FAuthInfo.UserName = settings.UserName;
  FAuthInfo.Password = settings.Password;
}

// Stop first, so that the loop and any transfer end at their next IsRunning check, then wait for
// the body before the members go.
TSpiderThread::~TSpiderThread() {
  Stop();
  wait();
}

void TSpiderThread::SetQueues(std::shared_ptr<HarvestQueues> queues) { queues_ = std::move(queues); }

TWWWSettings TSpiderThread::Settings() const {
  QMutexLocker locker(&settingsLock_);
  return FSettings;
}

QString TSpiderThread::SiteAddress() const {
  QMutexLocker locker(&settingsLock_);
  return siteAddress_;
}

void TSpiderThread::Execute() {
  // Without queues the body returns before the guard exists, so the done flag is not set.
  if (!queues_)
    return;
  const SpiderDoneGuard done{queues_.get()};
  // rules_ is built from a copy of the settings taken under the lock when the body starts.
  rules_ = std::make_unique<LinkRules>(Settings(), queues_);
  while (IsRunning()) {
    QElapsedTimer cycle;
    cycle.start();
    // PeekPage leaves the page for the queue calls below to settle; an empty queue ends the run.
    const std::optional<TPageLink> page = queues_->PeekPage();
    if (!page)
      break;
    if (queues_->IsPageVisited(page->URL)) {
      queues_->MarkPageDone(*page);
    } else {
      const Outcome outcome = HandlePage(*page);
      if (outcome == Outcome::Stop || !IsRunning())
        break;
      // Again follows a login just given and retries the same page at once, without pausing or
      // pacing.
      if (outcome == Outcome::Again)
        continue;
    }
    WaitWhilePaused();
    Pace(cycle.elapsed());
  }
}

void TSpiderThread::Pace(qint64 elapsedMs) {
  // DownloadDelay is in tenths of a second: 5 makes a 500 ms cycle, so a cycle that took 320 ms
  // sleeps 180 ms more, and one that took 600 ms does not sleep.
  const qint64 cycleMs = qint64(FSettings.DownloadDelay) * 100;
  // Short steps, so that a stop ends the wait at once.
  for (qint64 left = cycleMs - elapsedMs; left > 0 && IsRunning(); left -= 10)
    QThread::msleep(quint64(std::min<qint64>(left, 10)));
}

// The callback records the answer in FLastPromptResult, stores the login given (or clears it on a
// refusal) in FSettings under the lock, and emits a copy so the dialog can show the changed login.
bool TSpiderThread::Ask401() {
  const bool given = AskCredentials(*this, FAuthInfo,
                                    [this](TAuthenticationInfo &auth) {
                                      FLastPromptResult = credentialPrompt_ && credentialPrompt_(auth);
                                      TWWWSettings shown;
                                      {
                                        QMutexLocker locker(&settingsLock_);
                                        FSettings.UseBasicAuth = FLastPromptResult;
                                        FSettings.UserName = FLastPromptResult ? auth.UserName : QString();
                                        FSettings.Password = FLastPromptResult ? auth.Password : QString();
                                        shown = FSettings;
                                      }
                                      Q_EMIT ShowProfile(shown, true);
                                      return FLastPromptResult;
                                    },
                                    {&FHttp});
  return given;
}

TSpiderThread::Outcome TSpiderThread::HandlePage(const TPageLink &page) {
  // The credentials asked for after a 401 are tied to this page's host.
  FAuthInfo.Server = HostOf(page.URL);
  // The transfer count only moves the animation: it is posted to the
  // window, never waited for.
  Q_EMIT TransferStarted();
  if (!IsRunning())
    return Outcome::Stop;
  // Pairs TransferStarted with TransferEnded on every return from here on.
  struct EndTransfer {
    TSpiderThread *spider;
    ~EndTransfer() { Q_EMIT spider->TransferEnded(); }
  } endTransfer{this};

  // A link that names a picture is asked for its type first, so that a
  // picture is fetched once, by the downloader. One the page also showed or
  // linked as a picture is one: no request is needed to tell.
  if (IsSupportedImageFile(URLFileName(page.URL))) {
    if (queues_->IsImageQueuedOrDone(page.URL)) {
      queues_->PageIsImage(page);
      return Outcome::Next;
    }
    // A failed probe, or one that is not an image, falls through to the full GET below.
    const HttpResult probe = FHttp.Head(page.URL, page.Referrer);
    if (!IsRunning())
      return Outcome::Stop;
    if (probe.IsSuccess() && probe.contentType.startsWith(QLatin1String("image"), Qt::CaseInsensitive)) {
      queues_->PageIsImage(page);
      return Outcome::Next;
    }
  }

  const HttpResult result = FHttp.Get(page.URL, page.Referrer);
  // cancelled means the progress check abandoned the transfer.
  if (!IsRunning() || result.cancelled)
    return Outcome::Stop;
  // A login given retries the page; a refusal marks it done rather than failed.
  if (result.ok && result.status == 401) {
    if (Ask401())
      return Outcome::Again;
    if (!IsRunning())
      return Outcome::Stop;
    queues_->MarkPageDone(page);
    return Outcome::Next;
  }
  // Every other failure goes to FailPage.
  if (!result.IsSuccess()) {
    queues_->FailPage(page);
    return Outcome::Next;
  }

  // The address after redirects is the base for the page's links; the first page fetched fixes
  // siteAddress_ for the whole run, so a start page redirected to another host makes that host the
  // site.
  const QString finalAddress = FinalAddress(result.finalUrl.isEmpty() ? page.URL : result.finalUrl);
  QString site;
  {
    QMutexLocker locker(&settingsLock_);
    if (siteAddress_.isEmpty())
      siteAddress_ = finalAddress;
    site = siteAddress_;
  }
  const QString &type = result.contentType;
  if (type.startsWith(QLatin1String("image"), Qt::CaseInsensitive)) {
    // The body is here already: the downloader stores it without a second
    // transfer.
    queues_->PageIsImage(page, result.body, type);
  } else if (rules_->Settings().SameWebSite && !IsSameWebSite(page.URL, site) &&
             !IsSameWebSite(page.URL, finalAddress)) {
    queues_->MarkPageDone(page);
  } else if (type.startsWith(QLatin1String("text"), Qt::CaseInsensitive)) {
    // The body is decoded with the header's charset and handed to rules_ with finalAddress as base
    // and the page's hop count.
    const HtmlDocument document = HtmlDocument::Parse(result.body, CharsetOf(type));
    rules_->ParseNode(finalAddress, document, QString(), page.HopCount);
    queues_->MarkPageDone(page);
  } else {
    // Types that are neither images nor text are neither parsed nor stored.
    queues_->MarkPageDone(page);
  }
  return Outcome::Next;
}
