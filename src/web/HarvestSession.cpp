/*
 * Runs one profile's harvest. Start puts the profile's start page in the shared queues and builds
 * a spider and a downloader over those same queues. Both threads get the same credential prompt
 * and the session's current pause state, and their signals are routed to the session's own. The
 * transfer start and end signals of both threads feed one counter that is clamped to 0..2. Stop
 * resets that counter to 0 and freezes it. The destructor calls Stop before it hands each thread
 * to FreeThread.
 */
#include "web/HarvestSession.h"

#include "web/DownloadThread.h"
#include "web/SpiderThread.h"

HarvestSession::HarvestSession(const TWWWSettings &profile, const TProxySettings &proxy,
                               const QString &localFolder, QObject *parent)
    : QObject(parent), profile_(profile), proxy_(proxy), localFolder_(localFolder) {}

HarvestSession::~HarvestSession() {
  Stop();
  TVantrelThread::FreeThread(downloader_);
  TVantrelThread::FreeThread(spider_);
}

void HarvestSession::Start() {
  // Start runs only once: spider_ stays set even after Stop, so any later call returns here.
  if (spider_)
    return;
  queues_->AddPage(profile_.StartURL, QString(), 0);
  auto spider = std::make_unique<TSpiderThread>(profile_, true, proxy_);
  spider->SetQueues(queues_);
  spider->SetCredentialPrompt(credentialPrompt_);
  // The downloader is given the spider, so the spider has to be built first.
  auto downloader = std::make_unique<TDownloadThread>(profile_, true, spider.get(), proxy_);
  downloader->SetQueues(queues_);
  downloader->SetLocalFolder(localFolder_);
  downloader->SetCredentialPrompt(credentialPrompt_);
  for (TVantrelThread *thread :
       {static_cast<TVantrelThread *>(spider.get()), static_cast<TVantrelThread *>(downloader.get())})
    thread->SetPaused(paused_);
  connect(spider.get(), &TSpiderThread::TransferStarted, this, [this] { CountTransfer(1); });
  connect(spider.get(), &TSpiderThread::TransferEnded, this, [this] { CountTransfer(-1); });
  connect(spider.get(), &TSpiderThread::ShowProfile, this, &HarvestSession::ShowProfile);
  connect(downloader.get(), &TDownloadThread::TransferStarted, this, [this] { CountTransfer(1); });
  connect(downloader.get(), &TDownloadThread::TransferEnded, this, [this] { CountTransfer(-1); });
  connect(downloader.get(), &TDownloadThread::ImageArrived, this, &HarvestSession::ImageArrived);
  connect(downloader.get(), &TDownloadThread::DownloadFinished, this, &HarvestSession::DownloadFinished);
  // The unique_ptrs free the threads only if something above throws; from here the raw members own
  // them until the destructor.
  spider_ = spider.release();
  downloader_ = downloader.release();
  // Each thread is resumed only after its queues, folder, prompt, pause state and connections are
  // in place.
  spider_->Resume();
  spider_->setPriority(QThread::LowPriority);
  downloader_->Resume();
  downloader_->setPriority(QThread::LowPriority);
}

void HarvestSession::SetPaused(bool paused) {
  paused_ = paused;
  if (spider_)
    spider_->SetPaused(paused);
  if (downloader_)
    downloader_->SetPaused(paused);
}

void HarvestSession::Stop() {
  stopped_ = true;
  if (spider_)
    spider_->Stop();
  if (downloader_)
    downloader_->Stop();
  // The signal is sent only when the count actually changes, so a Stop with nothing in flight
  // stays silent.
  if (activeTransfers_ != 0) {
    activeTransfers_ = 0;
    Q_EMIT ActiveTransfersChanged(0);
  }
}

bool HarvestSession::IsFinished() const {
  // False before Start, since both pointers are still null then.
  return spider_ && downloader_ && !spider_->IsBusy() && !downloader_->IsBusy() && spider_->isFinished() &&
         downloader_->isFinished();
}

void HarvestSession::CountTransfer(int step) {
  // The threads post their counts without waiting; one still on its way
  // when the session stopped changes nothing.
  if (stopped_)
    return;
  // For example, a third start while the count is 2 stays at 2, and an end while it is 0 stays at
  // 0; in both cases nothing is emitted.
  const int active = std::clamp(activeTransfers_ + step, 0, 2);
  if (active == activeTransfers_)
    return;
  activeTransfers_ = active;
  Q_EMIT ActiveTransfersChanged(active);
}
