#include "folders/FolderSync.h"

#include "common/FileTypes.h"
#include "folders/FolderModel.h"
#include "folders/FolderSelection.h"
#include "imaging/ImageIO.h"

#include <QCollator>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A view that is not the current one gives way sooner.
constexpr qint64 kCurrentSliceMs = 200;
constexpr qint64 kOtherSliceMs = 40;
constexpr int kPendingCurrentIntervalMs = 200;
constexpr int kPendingOtherIntervalMs = 500;
constexpr int kIdleIntervalMs = 15000;

bool IsSelectFirstName(const QString &name) { return name.isEmpty() || name == QLatin1String("\\"); }

} // namespace

FolderSync::FolderSync(FolderModel &model, FolderSelection &selection)
    : model_(model), selection_(selection) {}

bool FolderSync::FolderExists() const { return !folder_.isEmpty() && QFileInfo(folder_).isDir(); }

QString FolderSync::LoadFolder(const QString &nameToSelect, const std::function<void(int, int)> &progress,
                               const std::function<void()> &firstItems) {
  model_.Clear();
  // The reader hands pieces over through this queue; the reading is mostly
  // the kernel's work, so making items meanwhile costs no time at all.
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<QList<DirectoryEntry>> chunks;
    bool finished = false;
    QString error;
  } queue;
  std::thread reader([&queue, folder = folder_] {
    QString error = ListDirectoryInChunks(
        folder, [](const QString &name) { return IsSupportedImageFile(name); }, true,
        [&queue](QList<DirectoryEntry> &&chunk) {
          const std::lock_guard<std::mutex> lock(queue.mutex);
          queue.chunks.push_back(std::move(chunk));
          queue.ready.notify_one();
        });
    const std::lock_guard<std::mutex> lock(queue.mutex);
    queue.error = std::move(error);
    queue.finished = true;
    queue.ready.notify_one();
  });

  const QCollator collator = FolderItemCollator();
  // "The first file" is the first by name, as the desktop's own file system
  // lists a folder; Linux lists in an order of its own, which would open a
  // folder on a picture from anywhere in it.
  const bool selectFirst = IsSelectFirstName(nameToSelect);
  std::optional<QCollatorSortKey> firstKey;
  QString firstName;
  QList<DirectoryEntry> snapshot;
  int done = 0;
  int pieces = 0;
  bool first = true;
  for (;;) {
    QList<DirectoryEntry> chunk;
    {
      std::unique_lock<std::mutex> lock(queue.mutex);
      queue.ready.wait(lock, [&queue] { return queue.finished || !queue.chunks.empty(); });
      if (queue.chunks.empty())
        break;
      chunk = std::move(queue.chunks.front());
      queue.chunks.pop_front();
    }
    QList<FolderItem> items;
    items.reserve(chunk.size());
    for (const DirectoryEntry &entry : std::as_const(chunk)) {
      if (webFolder_)
        continue; // a web folder's items all come with their addresses
      FolderItem item;
      item.SetPath(folder_, entry.name);
      item.SizeBytes = entry.size;
      item.ModifiedMs = entry.modifiedMs;
      item.CreatedMs = entry.createdMs;
      // Collated here, while the reader waits on the disk, not in the sort.
      item.UpdateNameKey(collator);
      if (selectFirst) {
        // As the name sort orders them: collation, then the exact text.
        const int order = firstKey ? item.NameKey().compare(*firstKey) : -1;
        if (order < 0 || (order == 0 && QString::compare(entry.name, firstName, Qt::CaseSensitive) < 0)) {
          firstKey = item.NameKey();
          firstName = entry.name;
        }
      } else if (entry.name == nameToSelect) {
        selection_.SelectOnly(entry.name);
      }
      items.append(std::move(item));
    }
    done += static_cast<int>(chunk.size());
    // Put in order piece by piece while the reader waits on the disk.
    model_.AppendPiece(std::move(items));
    if (snapshot.isEmpty())
      snapshot = std::move(chunk);
    else
      snapshot.append(chunk);
    // How many there will be is not known until the reader is done. A
    // folder read in one piece is done at once: a busy bar would only
    // flash (and leave the style animating it).
    if (progress && ++pieces > 1)
      progress(done, 0);
    if (first && firstItems && model_.Count() > 0) {
      first = false;
      firstItems();
    }
  }
  reader.join();
  if (firstKey)
    selection_.SelectOnly(firstName);

  model_.FinishPieces();
  // A reload must not leave names selected that are no longer there.
  selection_.KeepListed(model_);
  if (progress)
    progress(0, done);
  dimensionsPending_ = true;
  // The listing just made is as good as a rescan.
  SetSnapshot(std::move(snapshot), true);
  resumeDiskIndex_ = 0;
  resumeViewIndex_ = -1;
  return queue.error;
}

void FolderSync::SetSnapshot(QList<DirectoryEntry> &&entries, bool withTimes) {
  diskSnapshot_ = std::move(entries);
  // Indexed when a resync first needs it, not while a folder opens.
  snapshotIndex_.clear();
  snapshotIndexed_ = false;
  snapshotHasTimes_ = withTimes;
}

bool FolderSync::SnapshotHas(const QString &name) {
  if (!snapshotIndexed_) {
    snapshotIndex_.reserve(diskSnapshot_.size());
    for (qsizetype i = 0; i < diskSnapshot_.size(); ++i)
      snapshotIndex_.insert(diskSnapshot_.at(i).name, i);
    snapshotIndexed_ = true;
  }
  return snapshotIndex_.contains(name);
}

int FolderSync::AddItem(const DirectoryEntry &entry, const QString &webAddress, const QString &targetLink,
                        const QString &referrer) {
  const int listed = model_.IndexOfName(entry.name);
  if (listed >= 0) {
    if (!webAddress.isEmpty())
      model_.SetWebAddress(listed, webAddress);
    return -1;
  }
  if (webFolder_ && webAddress.isEmpty())
    return -1;
  FolderItem item;
  item.SetPath(folder_, entry.name);
  item.WebAddress = webAddress;
  item.TargetLink = targetLink;
  item.Referrer = referrer;
  item.SizeBytes = entry.size;
  item.ModifiedMs = entry.modifiedMs;
  item.CreatedMs = entry.createdMs;
  return model_.Append(std::move(item));
}

int FolderSync::AddFileItem(const QString &name) {
  if (!IsSupportedImageFile(name) || model_.Contains(name))
    return -1;
  const std::optional<DirectoryEntry> entry = StatDirectoryEntry(folder_, name);
  return entry ? AddItem(*entry) : -1;
}

bool FolderSync::UpdateItemFromDisk(const QString &name) {
  const int row = model_.IndexOfName(name);
  if (row < 0)
    return false;
  const std::optional<DirectoryEntry> entry = StatDirectoryEntry(folder_, name);
  if (!entry)
    return false;
  model_.SetFileInfo(row, entry->size, entry->modifiedMs);
  if (itemReloaded)
    itemReloaded(row);
  ReadDimensions(row);
  return true;
}

bool FolderSync::ReadDimensions(int row) {
  if (row < 0 || row >= model_.Count())
    return false;
  const ProbeResult probe = ImageIO::Probe(model_.Item(row).FileName);
  if (!probe.Ok() || probe.size.isEmpty()) {
    model_.MarkDimensionsUnreadable(row);
    return false;
  }
  model_.SetDimensions(row, probe.size);
  if (dimensionsRead)
    dimensionsRead(row, probe);
  return true;
}

bool FolderSync::FillDimensions(const std::function<bool(qint64)> &keepGoing) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    dimensionsPending_ = false;
    const int count = model_.Count();
    if (dimensionsResumeIndex_ >= count)
      dimensionsResumeIndex_ = 0;
    // From where the last slice stopped to the end, then from the start, so
    // items added behind that point are not missed.
    int found = -1;
    for (int step = 0; step < count && found < 0; ++step) {
      const int row = (dimensionsResumeIndex_ + step) % count;
      const FolderItem &item = model_.Item(row);
      if (item.InfoText.isEmpty() && !item.DimensionsUnreadable)
        found = row;
    }
    if (found < 0) {
      dimensionsResumeIndex_ = 0;
      return false;
    }
    dimensionsPending_ = true;
    dimensionsResumeIndex_ = found;
    ReadDimensions(found);
    if (!keepGoing(clock.elapsed()))
      return true;
  }
}

FolderSync::TickResult FolderSync::UpdateTimerTick(bool currentView, bool mayFillDimensions) {
  TickResult tick;
  const bool pendingBefore = dimensionsPending_;
  dimensionsPending_ = false;
  if (mayFillDimensions && FolderExists()) {
    const qint64 slice = currentView ? kCurrentSliceMs : kOtherSliceMs;
    FillDimensions([slice](qint64 elapsed) { return elapsed <= slice; });
  }
  if (!dimensionsPending_ && !pendingBefore && !webFolder_) {
    tick.resync = Resync(AllChanges, true);
    tick.resynced = true;
  }
  if (!dimensionsPending_)
    tick.nextIntervalMs = kIdleIntervalMs;
  else
    tick.nextIntervalMs = currentView ? kPendingCurrentIntervalMs : kPendingOtherIntervalMs;
  return tick;
}

void FolderSync::ResumeWatching() {
  if (suspended_ == 0)
    return;
  if (--suspended_ == 0)
    forceRescan_ = true;
}

bool FolderSync::Rescan(bool namesOnly) {
  DirectoryListing listing = ListDirectory(
      folder_, [](const QString &name) { return IsSupportedImageFile(name); }, !namesOnly);
  if (!listing.error.isEmpty())
    return false;
  SetSnapshot(std::move(listing.entries), !namesOnly);
  forceRescan_ = false;
  return true;
}

void FolderSync::RemoveRow(int row) {
  selection_.Remove(model_.NameAt(row));
  model_.RemoveAt(row);
}

FolderSync::Result FolderSync::Resync(int mode, bool incremental, bool reloadLargeFolders) {
  Result result;
  if (IsSuspended() || !FolderExists())
    return result;
  if (!incremental && !webFolder_ && reloadLargeFolders && model_.Count() >= kReloadThreshold) {
    result.reloadInstead = true;
    return result;
  }

  const int lastItem = model_.Count() - 1;
  int removeStart = lastItem;
  int addStart = 0;
  if (incremental) {
    if (resumeViewIndex_ >= 0)
      removeStart = resumeViewIndex_;
    addStart = resumeDiskIndex_;
  }
  const bool namesOnly = mode == RemoveVanished;
  const bool unfinished = resumeDiskIndex_ >= 1 || resumeViewIndex_ >= 0;
  // A snapshot without times cannot tell changed files from unchanged ones.
  const bool snapshotUsable = !diskSnapshot_.isEmpty() && (snapshotHasTimes_ || !(mode & ReloadChanged));
  if (forceRescan_ || !incremental || !unfinished || !snapshotUsable) {
    if (!Rescan(namesOnly))
      return result;
  }
  resumeDiskIndex_ = 0;
  resumeViewIndex_ = -1;
  removeStart = qMin(removeStart, model_.Count() - 1);
  addStart = qBound(0, addStart, static_cast<int>(diskSnapshot_.size()));

  if (mode & RemoveVanished) {
    int examined = 0;
    for (int row = removeStart; row >= 0; --row) {
      if (incremental && examined++ == kEntriesPerPass) {
        resumeViewIndex_ = row;
        break;
      }
      if (!SnapshotHas(model_.NameAt(row))) {
        RemoveRow(row);
        ++result.removed;
      }
    }
  }
  if (mode & (AddAppeared | ReloadChanged)) {
    int examined = 0;
    for (qsizetype i = addStart; i < diskSnapshot_.size(); ++i) {
      if (incremental && examined++ == kEntriesPerPass) {
        resumeDiskIndex_ = static_cast<int>(i);
        break;
      }
      const DirectoryEntry &entry = diskSnapshot_.at(i);
      const int row = model_.IndexOfName(entry.name);
      if (row < 0) {
        if ((mode & AddAppeared) && AddItem(entry) >= 0)
          ++result.added;
      } else if ((mode & ReloadChanged) && snapshotHasTimes_ &&
                 model_.Item(row).ModifiedMs != entry.modifiedMs) {
        model_.SetFileInfo(row, entry.size, entry.modifiedMs);
        if (itemReloaded)
          itemReloaded(row);
        ReadDimensions(row);
        ++result.updated;
      }
    }
  }
  return result;
}
