#pragma once

#include "web/AuthenticationInfo.h"
#include "web/HarvestQueues.h"
#include "web/ProxySettings.h"
#include "web/WWWSettings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TDownloadThread;
class TSpiderThread;

// What a web folder view runs: the harvest queues, the spider and the
// downloader for one profile, started at the lower priority, paused and
// continued together, and stopped and let go when the view closes. The
// view connects its list and its animation to the signals, which come on
// the GUI thread and never after Stop.
class HarvestSession : public QObject {
  Q_OBJECT
public:
  using CredentialPrompt = std::function<bool(TAuthenticationInfo &)>;

  HarvestSession(const TWWWSettings &profile, const TProxySettings &proxy, const QString &localFolder,
                 QObject *parent = nullptr);
  // Stops both threads and lets them go (each is waited for at most 2 s,
  // then frees itself); the queues live on while a thread still holds them.
  ~HarvestSession() override;

  // The main window's GetCredentials, for 401 answers; before Start.
  void SetCredentialPrompt(CredentialPrompt prompt) { credentialPrompt_ = std::move(prompt); }
  // Queues the start page and starts both threads.
  void Start();
  void SetPaused(bool paused);
  bool IsPaused() const { return paused_; }
  void Stop();
  // Both threads have ended (finished or stopped).
  bool IsFinished() const;
  // Transfers in flight, 0 to 2, for the download animation.
  int ActiveTransfers() const { return activeTransfers_; }
  const std::shared_ptr<HarvestQueues> &Queues() const { return queues_; }
  QString LocalFolder() const { return localFolder_; }

Q_SIGNALS:
  void ImageArrived(const QString &fileName, const QString &imageURL, const QString &targetLink,
                    const QString &sourcePage);
  void DownloadFinished();
  void ActiveTransfersChanged(int active);
  void ShowProfile(const TWWWSettings &settings, bool sameSiteOnly);

private:
  void CountTransfer(int step);

  TWWWSettings profile_;
  TProxySettings proxy_;
  QString localFolder_;
  std::shared_ptr<HarvestQueues> queues_ = std::make_shared<HarvestQueues>();
  TSpiderThread *spider_ = nullptr;       // owned; let go through FreeThread
  TDownloadThread *downloader_ = nullptr; // owned; let go through FreeThread
  CredentialPrompt credentialPrompt_;
  bool paused_ = false;
  int activeTransfers_ = 0;
  bool stopped_ = false;
};
