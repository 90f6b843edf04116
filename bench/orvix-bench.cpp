// Decodes, probes and thumbnails pictures through ImageIO so that our
// readers can be timed against the tools a user would otherwise run and
// their pixels compared with other decoders'. Every command prints its
// figures last, one "name value" line each, for scripts to read.

#include "BenchCommands.h"
#include "common/FileTypes.h"
#include "imaging/ImageIO.h"
#include "imaging/ThumbnailLoader.h"
#include "platform/AllocatorTuning.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Writes one line to stdout in the local 8-bit encoding; going through the same C stream as the
// figures' printf keeps the per-file lines and the closing figures in the order they were
// produced.
void PrintLine(const QString &line) {
  std::fputs(line.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
}

// Prints "name value" with a fixed number of decimals, rounded as printf rounds: ("seconds",
// 1.23456, 3) gives "seconds 1.235".
void PrintFigure(const char *name, double value, int decimals) {
  std::printf("%s %.*f\n", name, decimals, value);
}

// The whole-number form, used for counts; the value is widened to long long to match %lld on every
// platform.
void PrintFigure(const char *name, qint64 value) {
  std::printf("%s %lld\n", name, static_cast<long long>(value));
}

// Returns 2, which main passes on, so a bad command line can be told apart from the 1 that
// commands return when some file failed.
int Usage() {
  std::fputs("usage: orvix-bench decode [--png OUTDIR | --all-pages] FILE...\n"
             "       orvix-bench probe FILE...\n"
             "       orvix-bench thumbs [--threads N] [--cache DIR | --no-cache] DIR SIZE\n"
             "       orvix-bench resize [--filter N] [--crop X,Y,W,H] [--runs R] [--out FILE.png] FILE WIDTH "
             "HEIGHT\n"
             "       orvix-bench transitions [WIDTH HEIGHT]\n"
             "       orvix-bench folder DIR\n"
             "       orvix-bench iptc FILE [--set DATASET=VALUE]...\n"
             "       orvix-bench print FILE OUT.pdf\n"
             "       orvix-bench edit OP IN OUT [--runs N]\n"
             "       orvix-bench undo IN --edits N\n"
             "       orvix-bench preview PAGE IN [--apply OUT] [--runs N]\n"
             "       orvix-bench save IN OUT [--edit OP]... [--page-only] [--runs N]\n"
             "       orvix-bench batch-resize OUTDIR FILE... --method M --value V --filter F [--exclude E] "
             "[--prefix P] [--suffix S]\n"
             "       orvix-bench get URL OUT [--user U --password P --basic-auth] [--cookie LINE] "
             "[--proxy HOST:PORT] [--proxy-user U --proxy-password P] [--list FILE]\n"
             "       orvix-bench crawl URL --out DIR [--entire | --hops N] [--other-sites] [--min-kb K] "
             "[--filter I] [--page-mask M] [--image-mask M] [--delay D] [--user U --password P --basic-auth] "
             "[--cookie LINE]\n",
             stderr);
  return 2;
}

// Formats a size as width x height, e.g. a 640 by 480 picture gives "640x480".
QString SizeText(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

// Metafiles draw text, and Qt's fonts need a GUI application object; every
// other reader is content with a core one, which also keeps the platform
// plugin's start-up out of the timings.
bool NeedsGuiApplication(const QStringList &paths) {
  // One metafile anywhere in the list is enough to make the whole run use the GUI application.
  return std::any_of(paths.cbegin(), paths.cend(), [](const QString &path) {
    const ImageFileType type = ImageIO::FileTypeOf(path);
    return type == ImageFileType::Emf || type == ImageFileType::Wmf;
  });
}

// The caller must keep the returned object alive while the command runs, and argc is taken by
// reference because Qt's application classes keep that reference. The offscreen platform is set
// only when the user named none, and before the GUI application is made, since that object reads
// the variable when it is constructed.
std::unique_ptr<QCoreApplication> MakeApplication(int &argc, char **argv, const QStringList &paths) {
  if (!NeedsGuiApplication(paths))
    return std::make_unique<QCoreApplication>(argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  return std::make_unique<QGuiApplication>(argc, argv);
}

// Walks every page of each file in one pass, as a viewer does to learn which
// pages it can show, keeping no pixels.
int DecodeAllPages(const QStringList &files) {
  int failed = 0;
  QElapsedTimer timer;
  timer.start();
  for (const QString &file : files) {
    ReadRequest request;
    request.pages = ReadRequest::AllPages;
    QSize first;
    // The callback returns true to go on to the next page; first takes the size of the first page
    // with a positive width and height, since a default QSize counts as empty.
    const VisitResult result = ImageIO::VisitPages(file, request, [&](ImagePage &page) {
      if (first.isEmpty())
        first = page.image.size();
      return true;
    });
    if (!result.Ok()) {
      PrintLine(QStringLiteral("error: %1").arg(result.error));
      ++failed;
      continue;
    }
    // Both counts are printed so that a file whose reader reports more pages than it handed over
    // can be seen, e.g. "ok 800x600 pages=3 visited=3" when every page was walked.
    PrintLine(QStringLiteral("ok %1 pages=%2 visited=%3")
                  .arg(SizeText(first))
                  .arg(result.pageCount)
                  .arg(result.pagesVisited));
  }
  // The time covers the whole loop, the printing of the per-file lines included.
  const double seconds = timer.nsecsElapsed() / 1e9;
  PrintFigure("files", files.size());
  PrintFigure("failed", failed);
  PrintFigure("seconds", seconds, 3);
  // Exit 1 when any file failed, 0 otherwise.
  return failed == 0 ? 0 : 1;
}

int Decode(const QStringList &arguments) {
  QStringList files = arguments;
  // Options are recognised only as the first argument and only one at a time: after --all-pages, a
  // following --png would be taken for a file name.
  if (!files.isEmpty() && files.first() == QLatin1String("--all-pages")) {
    files.removeFirst();
    return files.isEmpty() ? Usage() : DecodeAllPages(files);
  }
  QString pngFolder;
  if (!files.isEmpty() && files.first() == QLatin1String("--png")) {
    if (files.size() < 2)
      return Usage();
    pngFolder = files.at(1);
    files.remove(0, 2);
    // The folder is made before the timer starts, so only decoding and PNG encoding are timed.
    if (!QDir().mkpath(pngFolder)) {
      PrintLine(QStringLiteral("error: cannot make the folder %1").arg(pngFolder));
      return 1;
    }
  }
  if (files.isEmpty())
    return Usage();

  int failed = 0;
  QElapsedTimer timer;
  timer.start();
  for (const QString &file : std::as_const(files)) {
    // Only the first page of the result is used below.
    const ReadResult result = ImageIO::Read(file);
    if (!result.Ok()) {
      PrintLine(QStringLiteral("error: %1").arg(result.error));
      ++failed;
      continue;
    }
    // A successful read is taken to hold at least one page.
    const ImagePage &page = result.pages.first();
    // Warnings go to stderr, away from the stdout lines that scripts read.
    if (!result.warning.isEmpty())
      std::fprintf(stderr, "warning: %s\n", qPrintable(result.warning));
    if (!pngFolder.isEmpty()) {
      // The PNG keeps the whole source name, e.g. "scan.tif" becomes "scan.tif.png", so "a.jpg"
      // and "a.png" in one run do not overwrite each other.
      const QString target = QDir(pngFolder).filePath(QFileInfo(file).fileName() + QStringLiteral(".png"));
      if (!page.image.save(target, "PNG")) {
        PrintLine(QStringLiteral("error: cannot write %1").arg(target));
        // A file that decoded but could not be written counts as failed and prints no "ok" line.
        ++failed;
        continue;
      }
    }
    PrintLine(QStringLiteral("ok %1 pages=%2").arg(SizeText(page.image.size())).arg(page.params.pageCount));
  }
  const double seconds = timer.nsecsElapsed() / 1e9;
  PrintFigure("files", files.size());
  PrintFigure("failed", failed);
  PrintFigure("seconds", seconds, 3);
  return failed == 0 ? 0 : 1;
}

// Same loop and figures as Decode, but each file is only probed for its size and page count.
int Probe(const QStringList &files) {
  if (files.isEmpty())
    return Usage();
  int failed = 0;
  QElapsedTimer timer;
  timer.start();
  for (const QString &file : files) {
    const ProbeResult result = ImageIO::Probe(file);
    if (!result.Ok()) {
      PrintLine(QStringLiteral("error: %1").arg(result.error));
      ++failed;
      continue;
    }
    PrintLine(QStringLiteral("ok %1 pages=%2").arg(SizeText(result.size)).arg(result.pageCount));
  }
  const double seconds = timer.nsecsElapsed() / 1e9;
  PrintFigure("files", files.size());
  PrintFigure("failed", failed);
  PrintFigure("seconds", seconds, 3);
  return failed == 0 ? 0 : 1;
}

// Lists only readable regular files directly inside the folder, sorted by name and without
// recursion, keeps those whose name IsSupportedImageFile accepts, and returns them as full paths.
QStringList SupportedFilesIn(const QString &folder) {
  QStringList files;
  const QDir dir(folder);
  const QStringList names = dir.entryList(QDir::Files | QDir::Readable, QDir::Name);
  for (const QString &name : names) {
    if (IsSupportedImageFile(name))
      files.append(dir.filePath(name));
  }
  return files;
}

struct ThumbsOptions {
  QString folder;
  // The side of the thumbnail square in pixels; 0 until ParseThumbs accepts a positive value.
  int size = 0;
  // 0 means QThread::idealThreadCount(); either way Thumbs caps it by the file count.
  int threads = 0;
  // Where the shared thumbnail cache lives: a fresh folder of its own by
  // default, so that every run is a first visit; --cache keeps it between
  // runs, --no-cache leaves it out.
  QString cacheHome;
  // Cleared by --no-cache.
  bool diskCache = true;
};

// Options are taken while more than two arguments remain, because the last two are always DIR and
// SIZE: "--no-cache --threads 4 photos 256" drops --no-cache, then --threads 4, leaving "photos
// 256". An unknown option, a missing value or a thread count below 1 fails the parse.
bool ParseThumbs(const QStringList &arguments, ThumbsOptions &options) {
  QStringList rest = arguments;
  while (rest.size() > 2) {
    if (rest.first() == QLatin1String("--threads")) {
      bool ok = false;
      options.threads = rest.at(1).toInt(&ok);
      if (!ok || options.threads < 1)
        return false;
      rest.remove(0, 2);
    } else if (rest.first() == QLatin1String("--cache")) {
      // Made absolute because it is handed on through an environment variable, where a relative
      // path would depend on the working directory.
      options.cacheHome = QFileInfo(rest.at(1)).absoluteFilePath();
      rest.remove(0, 2);
    } else if (rest.first() == QLatin1String("--no-cache")) {
      options.diskCache = false;
      rest.removeFirst();
    } else {
      return false;
    }
  }
  if (rest.size() != 2)
    return false;
  options.folder = rest.at(0);
  bool ok = false;
  options.size = rest.at(1).toInt(&ok);
  // SIZE must be a whole number above 0.
  return ok && options.size > 0;
}

// Thumbnails as the folder view makes them: through the program's loader,
// which looks in the shared cache, else decodes at a reduced size, scales
// and writes the cache entry.
int Thumbs(const ThumbsOptions &options, const QStringList &files) {
  // Example: 8 ideal threads and 3 files give 3 threads; an empty folder still gives 1, since the
  // upper bound is never below 1.
  const int threadCount = std::clamp(options.threads > 0 ? options.threads : QThread::idealThreadCount(), 1,
                                     int(std::max<qsizetype>(1, files.size())));
  // Removed with its contents when the function returns, so a default run leaves no cache behind.
  QTemporaryDir freshCache;
  const QString cacheHome = options.cacheHome.isEmpty() ? freshCache.path() : options.cacheHome;
  // The cache location is passed in through XDG_CACHE_HOME, which has to be set before the loader
  // below exists.
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));

  int decoded = 0;
  // Counts answers of both kinds; when it reaches the file count the event loop stops.
  qsizetype answered = 0;
  QEventLoop loop;
  QElapsedTimer timer;
  timer.start();
  {
    ThumbnailLoader loader;
    loader.SetMaxThreads(threadCount);
    loader.SetDiskCacheEnabled(options.diskCache);
    const auto answer = [&] {
      if (++answered == files.size())
        loop.quit();
    };
    // With the loop as context object the lambdas run in this thread even if the loader emits from
    // a worker, so the counters are only touched here.
    QObject::connect(&loader, &ThumbnailLoader::ThumbnailReady, &loop, [&] {
      ++decoded;
      answer();
    });
    QObject::connect(&loader, &ThumbnailLoader::ThumbnailFailed, &loop,
                     [&](ThumbnailTag, const QString &path, const QString &error) {
                       const QString name = QFileInfo(path).fileName();
                       // The file name is added unless the error already contains it: error
                       // "truncated" for /pics/a.png prints "error: a.png: truncated".
                       PrintLine(
                           QStringLiteral("error: %1")
                               .arg(error.contains(name) ? error : name + QStringLiteral(": ") + error));
                       answer();
                     });
    for (qsizetype index = 0; index < files.size(); ++index)
      loader.Request({0, quint64(index)}, files.at(index), 0, QSize(options.size, options.size));
    // With no files no answer ever comes, so the loop would never end.
    if (!files.isEmpty())
      loop.exec();
    // The last cache entries are written after their answers.
    ThumbnailLoader::WaitForWorkers();
  }
  const double seconds = timer.nsecsElapsed() / 1e9;
  PrintFigure("files", files.size());
  // Every file without a ThumbnailReady answer counts as failed.
  PrintFigure("failed", files.size() - decoded);
  PrintFigure("threads", threadCount);
  PrintFigure("images", decoded);
  PrintFigure("seconds", seconds, 3);
  // Guarded so that a run timed at zero prints 0 instead of dividing by zero.
  PrintFigure("images_per_second", seconds > 0 ? decoded / seconds : 0.0, 2);
  // Exit 0 as soon as one thumbnail was made, even when others failed.
  return decoded > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  // As the program itself does.
  TuneAllocatorForPictures();
  QStringList arguments;
  // Arguments are decoded from the local 8-bit encoding; argv itself is passed on unchanged to the
  // application object.
  for (int i = 1; i < argc; ++i)
    arguments.append(QString::fromLocal8Bit(argv[i]));
  if (arguments.isEmpty())
    return Usage();
  // The command word is removed, so each handler sees only its own arguments.
  const QString command = arguments.takeFirst();

  if (command == QLatin1String("decode") || command == QLatin1String("probe")) {
    // The application type is chosen from the file arguments, and the object lives until the
    // command returns.
    const auto app = MakeApplication(argc, argv, arguments);
    return command == QLatin1String("decode") ? Decode(arguments) : Probe(arguments);
  }
  if (command == QLatin1String("thumbs")) {
    ThumbsOptions options;
    // The command line and the folder are checked before any application object exists, and the
    // type is then chosen from the supported files the folder holds, not from the arguments.
    if (!ParseThumbs(arguments, options))
      return Usage();
    if (!QFileInfo(options.folder).isDir()) {
      PrintLine(QStringLiteral("error: %1 is not a folder").arg(options.folder));
      return 1;
    }
    const QStringList files = SupportedFilesIn(options.folder);
    const auto app = MakeApplication(argc, argv, files);
    return Thumbs(options, files);
  }
  // Commands in their own files (BenchCommands.h). The picture commands are
  // timed as the program runs them, under the GUI application (which slows
  // some maths down), offscreen unless a display is asked for.
  const auto offscreen = [] {
    // Run before each GUI or widget application below; a platform the user set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
  };
  if (command == QLatin1String("resize") || command == QLatin1String("transitions")) {
    offscreen();
    QGuiApplication app(argc, argv);
    return command == QLatin1String("resize") ? BenchResize(arguments) : BenchTransitions(arguments);
  }
  if (command == QLatin1String("view")) {
    offscreen();
    QApplication app(argc, argv);
    return BenchView(arguments);
  }
  if (command == QLatin1String("edit") || command == QLatin1String("undo")) {
    offscreen();
    QGuiApplication app(argc, argv);
    return command == QLatin1String("edit") ? BenchEdit(arguments) : BenchUndo(arguments);
  }
  if (command == QLatin1String("preview")) {
    offscreen();
    QGuiApplication app(argc, argv);
    return BenchPreview(arguments);
  }
  if (command == QLatin1String("folder")) {
    QCoreApplication app(argc, argv);
    return BenchFolder(arguments);
  }
  if (command == QLatin1String("iptc")) {
    QCoreApplication app(argc, argv);
    return BenchIptc(arguments);
  }
  if (command == QLatin1String("print")) {
    offscreen();
    QApplication app(argc, argv);
    return BenchPrint(arguments);
  }
  if (command == QLatin1String("strip")) {
    offscreen();
    QApplication app(argc, argv);
    return BenchStrip(arguments);
  }
  if (command == QLatin1String("get")) {
    QCoreApplication app(argc, argv);
    return BenchGet(arguments);
  }
  if (command == QLatin1String("crawl")) {
    QCoreApplication app(argc, argv);
    return BenchCrawl(arguments);
  }
  if (command == QLatin1String("batch-resize")) {
    offscreen();
    QGuiApplication app(argc, argv);
    return BenchBatchResize(arguments);
  }
  if (command == QLatin1String("save")) {
    offscreen();
    QGuiApplication app(argc, argv);
    return BenchSave(arguments);
  }
  // Unknown commands end with the usage text and exit 2.
  return Usage();
}
