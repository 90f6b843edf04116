// orvix-bench crawl: a web folder's spider and downloader without a window,
// with a profile made of the options, downloading into DIR until both
// threads finish (or SIGINT/SIGTERM asks them to stop).

#include "BenchCommands.h"
#include "web/DownloadThread.h"
#include "web/HarvestQueues.h"
#include "web/SpiderThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Set from a signal handler, which may touch nothing but a lock-free atomic.
std::atomic<bool> stopRequested{false};

// Only stores the flag. The sampler in BenchCrawl reads it on each tick and stops the threads from
// the event loop's thread.
extern "C" void RequestStop(int) { stopRequested.store(true); }

int CrawlUsage() {
  std::fputs("usage: orvix-bench crawl URL --out DIR [--entire | --hops N] [--other-sites] [--min-kb K]\n"
             "                          [--filter I] [--page-mask M] [--image-mask M] [--delay D]\n"
             "                          [--user U --password P --basic-auth] [--cookie LINE]\n",
             stderr);
  return 2;
}

void Print(const QString &line) {
  std::fputs(line.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
}

// Accepts any non-negative integer; a negative or non-numeric text makes the caller print the
// usage.
bool ReadNumber(const QString &text, int &value) {
  bool ok = false;
  value = text.toInt(&ok);
  return ok && value >= 0;
}

} // namespace

int BenchCrawl(const QStringList &arguments) {
  if (arguments.isEmpty())
    return CrawlUsage();
  TWWWSettings profile;
  profile.StartURL = arguments.at(0);
  // The whole site is the default. --hops clears it and sets the hop count, and a later --entire
  // turns it back on.
  profile.CheckEntireWebSite = true;
  QString out;
  bool otherSites = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString &option = arguments.at(i);
    // The three flags that take no value are matched first. Any other option given as the last
    // argument has no value and ends in the usage text.
    const bool hasValue = i + 1 < arguments.size();
    if (option == QLatin1String("--entire")) {
      profile.CheckEntireWebSite = true;
    } else if (option == QLatin1String("--other-sites")) {
      otherSites = true;
    } else if (option == QLatin1String("--basic-auth")) {
      profile.UseBasicAuth = true;
    } else if (!hasValue) {
      return CrawlUsage();
    } else if (option == QLatin1String("--out")) {
      out = arguments.at(++i);
    } else if (option == QLatin1String("--hops")) {
      profile.CheckEntireWebSite = false;
      if (!ReadNumber(arguments.at(++i), profile.MaxHopCount))
        return CrawlUsage();
    } else if (option == QLatin1String("--min-kb")) {
      if (!ReadNumber(arguments.at(++i), profile.MinImgSize))
        return CrawlUsage();
    } else if (option == QLatin1String("--filter")) {
      if (!ReadNumber(arguments.at(++i), profile.FileTypeFilter))
        return CrawlUsage();
    } else if (option == QLatin1String("--delay")) {
      if (!ReadNumber(arguments.at(++i), profile.DownloadDelay))
        return CrawlUsage();
    } else if (option == QLatin1String("--page-mask")) {
      profile.PageMask = arguments.at(++i);
    } else if (option == QLatin1String("--image-mask")) {
      profile.ImageMask = arguments.at(++i);
    } else if (option == QLatin1String("--user")) {
      profile.UserName = arguments.at(++i);
    } else if (option == QLatin1String("--password")) {
      profile.Password = arguments.at(++i);
    } else if (option == QLatin1String("--cookie")) {
      // --cookie may be repeated, and each line is appended in order.
      profile.Cookies.append(arguments.at(++i));
    } else {
      return CrawlUsage();
    }
  }
  // DIR is required; URL alone is not enough.
  if (out.isEmpty())
    return CrawlUsage();
  // Without --other-sites, SameWebSite stays set.
  profile.SameWebSite = !otherSites;
  if (!QDir().mkpath(out)) {
    Print(QStringLiteral("error Cannot create %1").arg(out));
    return 1;
  }

  // The handlers are installed only after parsing, so usage errors exit without them.
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);

  // Both threads share these queues, and the start page is their only entry before the threads are
  // resumed.
  auto queues = std::make_shared<HarvestQueues>();
  queues->AddPage(profile.StartURL, QString(), 0);
  QElapsedTimer timer;
  timer.start();
  auto spider = std::make_unique<TSpiderThread>(profile, true, TProxySettings());
  spider->SetQueues(queues);
  // The downloader is handed the spider as well as the profile, and both objects live until the
  // end of the function.
  auto downloader = std::make_unique<TDownloadThread>(profile, true, spider.get(), TProxySettings());
  downloader->SetQueues(queues);
  downloader->SetLocalFolder(QDir(out).absolutePath());
  qint64 peakKb = ResidentKilobytes();
  // Stays -1 unless a stop was asked. After that it holds the timer's milliseconds at the tick
  // that saw the request.
  qint64 stopAskedMs = -1;
  // The threads' calls to the GUI thread are answered by this loop as soon
  // as they come; the timer samples memory and the stop request.
  QEventLoop loop;
  // The loop ends only when both threads have finished, whichever one finishes last.
  const auto quitWhenDone = [&] {
    if (spider->isFinished() && downloader->isFinished())
      loop.quit();
  };
  // The connection is queued, so the check runs in this loop rather than in the thread that emits
  // finished.
  QObject::connect(spider.get(), &QThread::finished, &loop, quitWhenDone, Qt::QueuedConnection);
  QObject::connect(downloader.get(), &QThread::finished, &loop, quitWhenDone, Qt::QueuedConnection);
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, &loop, [&] {
    peakKb = std::max(peakKb, ResidentKilobytes());
    // The stopAskedMs test makes the Stop calls happen once, on the first tick after the signal.
    if (stopRequested.load() && stopAskedMs < 0) {
      stopAskedMs = timer.elapsed();
      spider->Stop();
      downloader->Stop();
    }
    // Each tick also checks for completion, so the loop can end on a tick as well as on a finished
    // signal.
    quitWhenDone();
  });
  sampler.start(20);
  // The threads are resumed only after every connection and the sampler are in place.
  spider->Resume();
  downloader->Resume();
  spider->setPriority(QThread::LowPriority);
  downloader->setPriority(QThread::LowPriority);
  loop.exec();
  // One last sample after the loop, so memory at the very end is counted in the peak too.
  peakKb = std::max(peakKb, ResidentKilobytes());
  const double seconds = double(timer.elapsed()) / 1000.0;
  const qint64 pages = queues->VisitedCount();
  const int images = downloader->KeptCount();
  Print(QStringLiteral("pages %1").arg(pages));
  Print(QStringLiteral("images %1").arg(images));
  // The failed figure is the number of URLs the shared queues hold as failed.
  Print(QStringLiteral("failed %1").arg(queues->FailedURLs().size()));
  Print(QStringLiteral("seconds %1").arg(seconds, 0, 'f', 3));
  Print(QStringLiteral("pages_per_second %1").arg(seconds > 0 ? double(pages) / seconds : 0.0, 0, 'f', 1));
  Print(QStringLiteral("images_per_second %1").arg(seconds > 0 ? double(images) / seconds : 0.0, 0, 'f', 1));
  // stop_ms appears only after SIGINT or SIGTERM. It is the time from the tick that saw the
  // request to the end of the run.
  if (stopAskedMs >= 0)
    Print(QStringLiteral("stop_ms %1").arg(timer.elapsed() - stopAskedMs));
  // Kilobytes to megabytes: a peak of 204800 kB prints 200.0.
  Print(QStringLiteral("rss_mb %1").arg(double(peakKb) / 1024.0, 0, 'f', 1));
  // The status is 0 whether the crawl ran out of work or was stopped.
  return 0;
}
