#pragma once

#include "net/HttpClient.h"
#include "web/AuthenticationInfo.h"
#include "web/HarvestQueues.h"
#include "web/ProxySettings.h"
#include "web/VantrelThreads.h"
#include "web/WWWSettings.h"

#include <functional>
#include <memory>

// The harvester's downloader: takes pictures from the picture queue one at
// a time, checks, names and stores each in the web folder, and tells the
// view about every file it keeps. A picture is written under a hidden
// temporary name and moved into place only when it is complete and passed
// its checks, so a failed or stopped transfer leaves nothing behind. It
// ends when the queue is empty and the spider can add no more.
class TDownloadThread : public TVantrelThread {
  Q_OBJECT
public:
  using CredentialPrompt = std::function<bool(TAuthenticationInfo &)>;

  // spider only tells whether pictures may still come (null: none will);
  // the downloader never calls it, it reads the queues' spider-done flag.
  TDownloadThread(const TWWWSettings &settings, bool createSuspended, TVantrelThread *spider,
                  const TProxySettings &proxy);
  ~TDownloadThread() override;

  void SetQueues(std::shared_ptr<HarvestQueues> queues) { queues_ = std::move(queues); }
  void SetLocalFolder(const QString &folder) { FLocalFolder = folder; }
  void SetCredentialPrompt(CredentialPrompt prompt) { credentialPrompt_ = std::move(prompt); }

  // Counts of this run, for the benchmark and the view's status.
  int KeptCount() const;

Q_SIGNALS:
  // Emitted on the downloader's thread without waiting, in pairs around
  // each transfer; a receiver on the GUI thread gets them queued, in order.
  void TransferStarted();
  void TransferEnded();
  // The others are emitted on the GUI thread while the downloader waits,
  // and only while it runs.
  // A picture was kept: the view adds it (AddWebImage), selects it when it
  // is the only file and nothing is selected (SelectFirst), and updates its
  // status without opening anything.
  void ImageArrived(const QString &fileName, const QString &imageURL, const QString &targetLink,
                    const QString &sourcePage);
  // Every picture was handled: the view disables its pause button.
  void DownloadFinished();

protected:
  void Execute() override;

private:
  enum class Outcome { Next, NextAtOnce, Stop };
  Outcome HandleImage(const TImageLink &image);
  bool Ask401();
  void Pace(qint64 elapsedMs);

  HttpClient FHttp;
  HttpClient FProbeHttp;
  QString FLocalFolder;
  TWWWSettings FSettings;
  QString FLastFileName;
  QString FLastURL;
  QString FLastReferrer;
  QString FLastTarget;
  qint64 FMinBytes = 0;
  TVantrelThread *FSpider = nullptr;
  TAuthenticationInfo FAuthInfo;
  bool FLastPromptResult = false;
  std::shared_ptr<HarvestQueues> queues_;
  CredentialPrompt credentialPrompt_;
  mutable QMutex countLock_;
  int keptCount_ = 0;
};
