// Opens a folder in the program's main window, offscreen, and times its
// filmstrip: how soon the first screen of thumbnails is painted, how soon
// every thumbnail of the folder is made, what that costs in memory, and how
// soon a second window shows the first screen again with the thumbnail
// cache warm.

#include "BenchCommands.h"

#include "app/MainUnit.h"
#include "folders/Filmstrip.h"
#include "folders/FolderModel.h"
#include "folders/FolderSelection.h"
#include "folders/FolderSync.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kPollMs = 2;
constexpr qint64 kGiveUpMs = 20 * 60 * 1000;

// Processor time of the whole process (all threads) in seconds: on a busy
// machine the share of the processors a run gets varies, its work does not.
double CpuSeconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0)
    return 0;
  const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Options {
  QString folder;
  QString png;
  QString cache;
  bool bare = false;
};

struct Figures {
  double openMs = -1; // the open call itself, before the event loop runs
  double firstScreenMs = -1;
  double pictureMs = -1; // the folder's first picture in the main view
  double allDoneMs = -1;
  int images = 0;
  qint64 rssKb = 0;
  double cpuSeconds = 0; // from the open to the last thumbnail
};

// Runs the event loop until done() holds, looking every few milliseconds;
// false when it never does.
bool RunUntil(const std::function<bool()> &done) {
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(kPollMs);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || clock.elapsed() > kGiveUpMs)
      loop.quit();
  });
  poll.start();
  if (!done())
    loop.exec();
  return done();
}

bool FirstScreenShown(TFilmstrip *strip) {
  if (!strip || strip->ThumbSize() < 1 || strip->Model().Count() == 0 || !strip->IsScreenComplete())
    return false;
  // What the user sees: the row painted with those thumbnails.
  strip->ThumbView()->repaint();
  return true;
}

bool AllMade(const TFilmstrip *strip) {
  return strip && strip->Model().Count() > 0 && strip->ThumbnailsMade() == strip->Model().Count();
}

// One opening of the folder. The strip lives in a main window unless bare,
// where it sits over a model of its own, as the folder view would give it.
Figures Measure(const Options &options, bool waitForAll) {
  Figures figures;
  std::unique_ptr<TMainIBForm> form;
  std::unique_ptr<FolderModel> model;
  std::unique_ptr<FolderSelection> selection;
  std::unique_ptr<FolderSync> sync;
  std::unique_ptr<TFilmstrip> bareStrip;
  TFilmstrip *strip = nullptr;

  QElapsedTimer clock;
  double cpuAtStart = 0;
  if (options.bare) {
    model = std::make_unique<FolderModel>();
    selection = std::make_unique<FolderSelection>();
    sync = std::make_unique<FolderSync>(*model, *selection);
    sync->SetFolder(options.folder);
    bareStrip = std::make_unique<TFilmstrip>(*model);
    bareStrip->SetSelection(selection.get());
    bareStrip->resize(1280, 158);
    bareStrip->show();
    QCoreApplication::processEvents();
    strip = bareStrip.get();
    cpuAtStart = CpuSeconds();
    clock.start();
    sync->LoadFolder(QStringLiteral("\\"));
    strip->SelectionChanged();
    figures.openMs = clock.nsecsElapsed() / 1e6;
  } else {
    form = std::make_unique<TMainIBForm>(QStringList());
    form->CreateDialogs();
    form->resize(1280, 800);
    // Opened as a user would open it: after start-up, so that the folder's
    // first picture is read in the same open (off the GUI thread, so the
    // strip need not wait for it; picture_ms says when it is shown).
    bool started = false;
    QObject::connect(form.get(), &TMainIBForm::StartUpFinished, [&started] { started = true; });
    form->show();
    if (!RunUntil([&] { return started; }))
      return figures;
    QCoreApplication::processEvents();
    cpuAtStart = CpuSeconds();
    clock.start();
    if (!form->OpenFolderView(options.folder))
      return figures;
    figures.openMs = clock.nsecsElapsed() / 1e6;
    strip = form->findChild<TFilmstrip *>();
    if (!strip)
      return figures;
  }

  if (!RunUntil([&] { return FirstScreenShown(strip); }))
    return figures;
  figures.firstScreenMs = clock.nsecsElapsed() / 1e6;
  if (form) {
    if (!RunUntil([&] { return form->Document().HasImage() && !form->IsImageLoading(); }))
      return figures;
    figures.pictureMs = clock.nsecsElapsed() / 1e6;
  }
  if (waitForAll) {
    if (!RunUntil([&] { return AllMade(strip); }))
      return figures;
    figures.allDoneMs = clock.nsecsElapsed() / 1e6;
    figures.cpuSeconds = CpuSeconds() - cpuAtStart;
    figures.rssKb = ResidentKilobytes();
    if (!options.png.isEmpty()) {
      QWidget *shown = options.bare ? static_cast<QWidget *>(strip) : form.get();
      if (!shown->grab().save(options.png))
        std::fprintf(stderr, "could not write %s\n", qPrintable(options.png));
    }
  }
  figures.images = strip->Model().Count();
  return figures;
}

int Usage() {
  std::fputs("usage: orvix-bench strip [--bare] [--png FILE] [--cache DIR] DIR\n", stderr);
  return 2;
}

} // namespace

int BenchStrip(const QStringList &arguments) {
  Options options;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString &argument = arguments.at(i);
    if (argument == QLatin1String("--bare")) {
      options.bare = true;
    } else if (argument == QLatin1String("--png") && i + 1 < arguments.size()) {
      options.png = QFileInfo(arguments.at(++i)).absoluteFilePath();
    } else if (argument == QLatin1String("--cache") && i + 1 < arguments.size()) {
      options.cache = QFileInfo(arguments.at(++i)).absoluteFilePath();
    } else if (options.folder.isEmpty() && !argument.startsWith(QLatin1String("--"))) {
      options.folder = QFileInfo(argument).absoluteFilePath();
    } else {
      return Usage();
    }
  }
  if (options.folder.isEmpty() || !QFileInfo(options.folder).isDir())
    return Usage();

  // A user of its own: no settings, folders or thumbnails of an earlier run.
  QTemporaryDir home;
  if (!home.isValid())
    return 1;
  const auto isolate = [&](const char *variable, const QString &name) {
    const QString path = home.path() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    qputenv(variable, QFile::encodeName(path));
  };
  isolate("HOME", QStringLiteral("home"));
  isolate("XDG_CONFIG_HOME", QStringLiteral("config"));
  isolate("XDG_DATA_HOME", QStringLiteral("data"));
  if (options.cache.isEmpty()) {
    isolate("XDG_CACHE_HOME", QStringLiteral("cache"));
  } else {
    QDir().mkpath(options.cache);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(options.cache));
  }

  const Figures cold = Measure(options, true);
  if (cold.allDoneMs < 0) {
    std::fputs("error: the thumbnails were not all made\n", stderr);
    return 1;
  }
  const Figures warm = Measure(options, false);

  std::printf("images %d\n", cold.images);
  std::printf("first_screen_ms %.1f\n", cold.firstScreenMs);
  std::printf("all_done_ms %.1f\n", cold.allDoneMs);
  std::printf("images_per_second %.2f\n", cold.allDoneMs > 0 ? cold.images * 1000.0 / cold.allDoneMs : 0.0);
  std::printf("cpu_seconds %.2f\n", cold.cpuSeconds);
  std::printf("rss_mb %.1f\n", cold.rssKb / 1024.0);
  std::printf("open_ms %.1f\n", cold.openMs);
  std::printf("warm_open_ms %.1f\n", warm.openMs);
  std::printf("warm_first_screen_ms %.1f\n", warm.firstScreenMs);
  if (!options.bare)
    std::printf("warm_picture_ms %.1f\n", warm.pictureMs);
  return warm.firstScreenMs < 0 ? 1 : 0;
}
