#pragma once

#include "net/HttpClient.h"
#include "web/AuthenticationInfo.h"
#include "web/HarvestQueues.h"
#include "web/LinkRules.h"
#include "web/ProxySettings.h"
#include "web/VantrelThreads.h"
#include "web/WWWSettings.h"

#include <functional>
#include <memory>

// The harvester's spider: takes pages from the page queue one at a time,
// reads each into memory, follows its links and queues its pictures for
// the downloader. Pages never touch the web folder. It ends by itself when
// the page queue is empty.
class TSpiderThread : public TVantrelThread {
  Q_OBJECT
public:
  // Answers a 401 on the GUI thread (the main window's GetCredentials);
  // false when the user gives nothing.
  using CredentialPrompt = std::function<bool(TAuthenticationInfo &)>;

  TSpiderThread(const TWWWSettings &settings, bool createSuspended, const TProxySettings &proxy);
  ~TSpiderThread() override;

  // The queues the spider shares with its view and downloader; set before
  // Resume.
  void SetQueues(std::shared_ptr<HarvestQueues> queues);
  void SetCredentialPrompt(CredentialPrompt prompt) { credentialPrompt_ = std::move(prompt); }

  // The profile as the spider uses it (logins it was given included).
  TWWWSettings Settings() const;
  // The first page's address after redirects; empty before it was fetched.
  QString SiteAddress() const;

Q_SIGNALS:
  // Emitted on the spider's thread without waiting, in pairs around each
  // transfer; a receiver on the GUI thread gets them queued, in order.
  void TransferStarted();
  void TransferEnded();
  // Emitted on the GUI thread while the spider waits. The login changed after a 401: the open-web dialog
  // shows the profile if it is of the same site.
  void ShowProfile(const TWWWSettings &settings, bool sameSiteOnly);

protected:
  void Execute() override;

private:
  enum class Outcome { Next, Again, Stop };
  Outcome HandlePage(const TPageLink &page);
  bool Ask401();
  void Pace(qint64 cycleStartMs);

  HttpClient FHttp;
  TWWWSettings FSettings;
  TAuthenticationInfo FAuthInfo;
  bool FLastPromptResult = false;
  std::shared_ptr<HarvestQueues> queues_;
  std::unique_ptr<LinkRules> rules_;
  CredentialPrompt credentialPrompt_;
  mutable QMutex settingsLock_; // guards FSettings and siteAddress_ for readers on other threads
  QString siteAddress_;
};
