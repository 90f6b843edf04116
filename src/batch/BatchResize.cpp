/*
 * Resizes or copies a list of pictures into a target folder, and supplies the resize wizard's
 * texts, checks and size arithmetic. BatchResizer::Run probes each file on the calling thread,
 * decides whether it changes and under which name, and claims that name with ReserveUniqueFile.
 * ProcessJob then reads, resamples and saves the picture, or copies it, into the claim on a
 * QThreadPool worker. Each result goes into its own slot and is handed on strictly in list order,
 * whichever worker finishes first. Failures before the claim create nothing, and each failure in
 * ProcessJob releases the claim itself or through CopyFileInto or SavePictureInto.
 */
#include "batch/BatchResize.h"

#include "batch/BatchFiles.h"
#include "batch/BatchRename.h"
#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "platform/FileOperations.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Free functions have no Q_OBJECT class, so their texts are translated under a fixed "BatchResize"
// context.
QString tr(const char *text) { return QCoreApplication::translate("BatchResize", text); }

// The smallest DCT scale (8, 4, 2) whose decoded size still covers the new
// size on both sides; 1 when none does.
int DctDenominator(QSize stored, QSize wanted) {
  // Example: stored 4000x3000, wanted 800x600. 4000/8 = 500 falls short, but 4000/4 = 1000 and
  // 3000/4 = 750 both cover the target, so the result is 4.
  for (const int d : {8, 4, 2})
    if (stored.width() / d >= wanted.width() && stored.height() / d >= wanted.height())
      return d;
  return 1;
}

// Everything one worker needs for one file, copied by value into its pool task; index is the slot
// that receives its result.
struct Job {
  int index = 0;
  QString source;
  QString name;
  QSize size;
  bool resize = false;
  QSize newSize;
  QString displayName;
  Reservation target;
};

QString ErrorLine(const QString &name, const QString &message) {
  return name + QStringLiteral(" - ERROR: ") + message;
}

ResizeFileResult Failed(const QString &source, const QString &name, const QString &message) {
  // A failed result has no output path and is marked failed, which makes
  // ResizeRunResult::Succeeded false.
  return {source, QString(), ErrorLine(name, message), true};
}

// Runs on a pool worker. A file that is not resized is copied byte for byte into its claim.
ResizeFileResult ProcessJob(const Job &job, const ResizeOptions &options) {
  if (!job.resize) {
    if (const QString error = CopyFileInto(job.source, job.target); !error.isEmpty())
      return Failed(job.source, job.name, tr("Could not copy file to %1: %2").arg(job.target.path, error));
    return {job.source, job.target.path, job.name + QStringLiteral(" - Unchanged"), false};
  }

  ReadRequest request;
  if (ImageIO::FileTypeOf(job.source) == ImageFileType::Jpeg) {
    const int denominator = DctDenominator(job.size, job.newSize);
    // The reader picks the smallest scale whose longest side reaches this.
    if (denominator > 1)
      request.scaledSize = QSize(job.size.width() / denominator, job.size.height() / denominator);
  }
  ReadResult read = ImageIO::Read(job.source, request);
  if (!read.Ok()) {
    ReleaseReservation(job.target);
    return Failed(job.source, job.name, read.error);
  }
  ImagePage page = read.pages.takeFirst();
  // Drops the rest of the read result before resampling, so fewer decoded pixels are held while
  // the new image is made.
  read = {};
  // An out-of-range filterIndex yields ResampleFilter::None through ResampleFilterAt.
  page.image = Resample(page.image, job.newSize, ResampleFilterAt(options.filterIndex));
  if (page.image.isNull()) {
    ReleaseReservation(job.target);
    return Failed(job.source, job.name,
                  tr("The picture could not be resized to %1 x %2.")
                      .arg(job.newSize.width())
                      .arg(job.newSize.height()));
  }
  if (const QString error = SavePictureInto(page, job.source, options.jpegQuality, job.target);
      !error.isEmpty())
    return Failed(job.source, job.name, error);
  // Uses displayName, so a file whose format had to change is listed under its new extension with
  // " [renamed]".
  const QString line = QStringLiteral("%1 - Resized from %2x%3 to %4x%5")
                           .arg(job.displayName)
                           .arg(job.size.width())
                           .arg(job.size.height())
                           .arg(job.newSize.width())
                           .arg(job.newSize.height());
  return {job.source, job.target.path, line, false};
}

} // namespace

QStringList ResizeMethodItems() {
  return {tr("by Percentage"), tr("by Width"), tr("by Height"), tr("by Largest Side"),
          tr("by Smallest Side")};
}

QStringList ResizeExclusionItems() {
  return {tr("If they match new size"), tr("If they are smaller than new size"),
          tr("If they are larger than new size")};
}

QStringList ResampleFilterItems() {
  QStringList items;
  for (const ResampleFilter filter : ResampleFilterList())
    items << ResampleFilterCaption(filter);
  return items;
}

ResampleFilter ResampleFilterAt(int index) {
  const QList<ResampleFilter> filters = ResampleFilterList();
  // Any index outside the list, including -1, maps to ResampleFilter::None.
  return index >= 0 && index < filters.size() ? filters[index] : ResampleFilter::None;
}

QString NewValueLabel(ResizeMethod method) {
  switch (method) {
  case ResizeMethod::Width:
    return tr("New Image Width:");
  case ResizeMethod::Height:
    return tr("New Image Height:");
  default:
    return tr("New Image Size:");
  }
}

QString NewValueUnit(ResizeMethod method) {
  switch (method) {
  case ResizeMethod::Percentage:
    return tr("% of Original");
  case ResizeMethod::Width:
  case ResizeMethod::Height:
    return tr("Pixels");
  case ResizeMethod::LargestSide:
    return tr("Pixels (Largest Side)");
  case ResizeMethod::SmallestSide:
    return tr("Pixels (Smallest Side)");
  }
  return {};
}

QString ResizeValueWarning(ResizeMethod method, double value) {
  if (method == ResizeMethod::Percentage) {
    // The !isfinite test also catches NaN, which passes every comparison before it: 50 and 1000
    // are accepted, while 100, 0 and 1000.5 are refused.
    if (value <= 0 || value == 100 || value > 1000 || !std::isfinite(value))
      return tr("The percent change must be greater than 0% and less than or equal to 1000%, but not 100%.");
    return {};
  }
  if (value <= 0 || value > 20000 || !std::isfinite(value))
    return tr("The new file dimension must be greater than 0 and less than or equal to 20000.");
  return {};
}

int MeasuredSide(ResizeMethod method, QSize size) {
  switch (method) {
  // Percentage measures no side; ResizedSize divides by 100 for it instead.
  case ResizeMethod::Percentage:
    return 0;
  case ResizeMethod::Width:
    return size.width();
  case ResizeMethod::Height:
    return size.height();
  case ResizeMethod::LargestSide:
    return std::max(size.width(), size.height());
  case ResizeMethod::SmallestSide:
    return std::min(size.width(), size.height());
  }
  return 0;
}

// Percentage always resizes. Otherwise the measured side is compared with the value. Example:
// LargestSide 1024 with SmallerThanNewSize leaves an 800x600 picture alone and resizes a 2000x1500
// one.
bool ShouldResize(ResizeMethod method, ResizeExclusion exclusion, QSize size, double value) {
  if (method == ResizeMethod::Percentage)
    return true;
  const double side = MeasuredSide(method, size);
  switch (exclusion) {
  case ResizeExclusion::MatchNewSize:
    return side != value;
  case ResizeExclusion::SmallerThanNewSize:
    return side > value;
  case ResizeExclusion::LargerThanNewSize:
    return side < value;
  }
  return true;
}

QSize ResizedSize(ResizeMethod method, QSize size, double value) {
  const double divisor = method == ResizeMethod::Percentage ? 100.0 : double(MeasuredSide(method, size));
  // A zero measured side would divide by zero, so the size is returned unchanged.
  if (divisor <= 0)
    return size;
  // Multiplied before dividing, so that a side equal to the measured one
  // comes out exactly as the value.
  const auto scaled = [&](int side) {
    // Example: LargestSide 1024 on 4000x3000 gives 4000*1024/4000 = 1024 and 3000*1024/4000 = 768.
    // Each side is kept between 1 and kMaxSide.
    return int(
        std::clamp(std::nearbyint(double(side) * value / divisor), 1.0, double(ImageLimits::kMaxSide)));
  };
  return {scaled(size.width()), scaled(size.height())};
}

QString ResizedFileName(const QString &prefix, const QString &suffix, const QString &fileName) {
  // Example: prefix "small_" with no suffix turns "a.b.jpg" into "small_a.b.jpg", because only the
  // part after the last dot counts as the extension.
  return prefix + BaseNameOf(fileName) + suffix + ExtensionOf(fileName);
}

QString SampleNameText(const QString &prefix, const QString &suffix, const QString &sampleFile) {
  return tr("Sample Name: ") + ResizedFileName(prefix, suffix, QFileInfo(sampleFile).fileName());
}

QString NotValidFolderMessage(const QString &folder) { return tr("'%1' is not a valid folder.").arg(folder); }

QString CreateFolderQuestion(const QString &folder) {
  return tr("'%1' does not exist. Would you like to create it?").arg(folder);
}

QString CouldNotCreateFolderMessage() { return tr("Could not create folder."); }

bool FolderHoldsImageFiles(const QString &folder) {
  // Hidden and system entries are listed too. isFile then drops any entry, such as a broken link,
  // that does not lead to a regular file. The search stops at the first match.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    it.next();
    if (IsSupportedImageFile(it.fileName()) && it.fileInfo().isFile())
      return true;
  }
  return false;
}

QString ResizeFolderImagesWarning(const QString &folder, const QString &prefix, const QString &suffix) {
  return tr("'%1' contains image files. Duplicate files may be renamed (i.e. %2 -> %3)!")
      .arg(folder, ResizedFileName(prefix, suffix, QStringLiteral("sample.jpg")),
           ResizedFileName(prefix, suffix, QStringLiteral("sample(2).jpg")));
}

bool ResizeRunResult::Succeeded() const {
  // False after a cancel or when any recorded file failed; an empty run that was not cancelled
  // succeeds.
  return !cancelled &&
         std::none_of(files.cbegin(), files.cend(), [](const auto &file) { return file.failed; });
}

ResizeRunResult BatchResizer::Run(const QStringList &files, const ResizeOptions &options,
                                  const ResultHandler &onResult, const std::atomic<bool> *cancel) {
  ResizeRunResult run;
  const int count = int(files.size());
  // A workers option of 0 or less means the ideal thread count, with at least one worker.
  const int workers = options.workers > 0 ? options.workers : std::max(1, QThread::idealThreadCount());
  // Enough pictures in flight to keep every worker busy while the next one
  // is probed, few enough that decoded photos do not fill the memory.
  const int maxInFlight = workers + 1;

  QThreadPool pool;
  pool.setMaxThreadCount(workers);
  std::mutex mutex;
  std::condition_variable changed;
  // One slot per file, filled in any order. nextToReport marks the first slot not yet handed on.
  std::vector<std::optional<ResizeFileResult>> results(static_cast<size_t>(count));
  int inFlight = 0;
  int nextToReport = 0;

  const auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
  // Hands every finished result that is next in list order to the caller.
  const auto reportReady = [&](std::unique_lock<std::mutex> &lock) {
    while (nextToReport < count && results[size_t(nextToReport)]) {
      const ResizeFileResult result = *results[size_t(nextToReport)];
      const int index = nextToReport++;
      lock.unlock();
      run.files.append(result);
      if (onResult)
        onResult(index, result);
      lock.lock();
    }
  };
  // Used for failures found on the calling thread before a job is started: the result is stored
  // and anything now in order is reported.
  const auto finish = [&](int index, ResizeFileResult result) {
    std::unique_lock lock(mutex);
    results[size_t(index)] = std::move(result);
    reportReady(lock);
  };

  int dispatched = 0;
  for (; dispatched < count; ++dispatched) {
    {
      std::unique_lock lock(mutex);
      // Blocks while maxInFlight pictures are being processed. The predicate reports finished
      // results each time the thread wakes, so output keeps flowing while dispatch is held back.
      changed.wait(lock, [&] {
        reportReady(lock);
        return inFlight < maxInFlight;
      });
    }
    // A cancel stops further dispatch only. Jobs already started run to completion and are still
    // reported.
    if (cancelled())
      break;
    Job job;
    job.index = dispatched;
    job.source = files[dispatched];
    job.name = QFileInfo(job.source).fileName();
    const ProbeResult probe = ImageIO::Probe(job.source);
    // A picture that probes fine but has an empty size counts as a failure.
    if (!probe.Ok() || probe.size.isEmpty()) {
      finish(dispatched,
             Failed(job.source, job.name, probe.Ok() ? tr("The picture has no size.") : probe.error));
      continue;
    }
    job.size = probe.size;
    job.resize = ShouldResize(options.method, options.exclusion, job.size, options.value);
    QString targetName = ResizedFileName(options.prefix, options.suffix, job.name);
    job.displayName = job.name;
    if (job.resize) {
      job.newSize = ResizedSize(options.method, job.size, options.value);
      const QString extension = ImageExtensionOf(job.name);
      const QString writable = SaveExtensionFor(extension);
      // When the source's format cannot be written, the target takes the writable extension
      // instead. Unchanged copies keep their own name and extension.
      if (writable != extension) {
        targetName = BaseNameOf(targetName) + writable;
        job.displayName = BaseNameOf(job.name) + writable + QStringLiteral(" [renamed]");
      }
    }
    if (const QString problem = FileOperations::CheckNewFileName(targetName, options.targetFolder);
        !problem.isEmpty()) {
      finish(dispatched, Failed(job.source, job.name, problem));
      continue;
    }
    // ReserveUniqueFile may claim a different free name, and job.target.path holds the name
    // actually claimed.
    if (const QString error = ReserveUniqueFile(JoinPath(options.targetFolder, targetName), job.target);
        !error.isEmpty()) {
      finish(dispatched, Failed(job.source, job.name, error));
      continue;
    }
    {
      std::lock_guard lock(mutex);
      ++inFlight;
    }
    // The task captures the locals by reference. Run returns only after the final wait and
    // waitForDone, so these locals outlive every task.
    pool.start([&, job] {
      // With a picture for every worker the cores are busy already: the
      // resampler then stays on its worker instead of adding threads of its
      // own. A lone picture may use them all.
      std::optional<PoolWorkerScope> ownThreadOnly;
      // The test uses the whole list's count, not the number of files left.
      if (count >= workers)
        ownThreadOnly.emplace();
      ResizeFileResult result = ProcessJob(job, options);
      std::lock_guard lock(mutex);
      // The worker only stores its result and wakes the caller; reporting happens on the calling
      // thread.
      results[size_t(job.index)] = std::move(result);
      --inFlight;
      changed.notify_all();
    });
  }
  {
    std::unique_lock lock(mutex);
    // Waits until every started job has stored its result, reporting each one in order as it
    // becomes ready.
    changed.wait(lock, [&] {
      reportReady(lock);
      return inFlight == 0;
    });
    // One more pass hands on any results the last wake left unreported.
    reportReady(lock);
  }
  // Waits for the tasks to return completely before the mutex and the result slots they use go out
  // of scope.
  pool.waitForDone();
  // Set only when the loop broke early, in which case run.files holds fewer entries than the list.
  run.cancelled = dispatched < count;
  return run;
}
