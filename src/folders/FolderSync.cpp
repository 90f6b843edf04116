#include "folders/FolderSync.h"

#include "common/FileTypes.h"
#include "folders/FolderModel.h"
#include "folders/FolderSelection.h"
#include "imaging/ImageIO.h"

#include <QFileInfo>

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

QString FolderSync::LoadFolder(const QString &nameToSelect, const std::function<void(int, int)> &progress) {
  model_.Clear();
  DirectoryListing listing =
      ListDirectory(folder_, [](const QString &name) { return IsSupportedImageFile(name); });
  const int total = static_cast<int>(listing.entries.size());
  if (progress)
    progress(0, total);
  QString toSelect = nameToSelect;
  model_.BeginBulkLoad(total);
  for (int i = 0; i < total; ++i) {
    const DirectoryEntry &entry = listing.entries.at(i);
    if (AddItem(entry) < 0)
      continue;
    if (entry.name == toSelect || IsSelectFirstName(toSelect)) {
      selection_.SelectOnly(entry.name);
      toSelect = entry.name;
    }
    if (progress && i % 20 == 0)
      progress(i + 1, total);
  }
  model_.EndBulkLoad();
  model_.SortItems();
  // A reload must not leave names selected that are no longer there.
  selection_.KeepListed(model_);
  if (progress)
    progress(0, total);
  dimensionsPending_ = true;

  // The listing just made is as good as a rescan.
  diskSnapshot_ = std::move(listing.entries);
  snapshotIndex_.clear();
  snapshotIndex_.reserve(diskSnapshot_.size());
  for (qsizetype i = 0; i < diskSnapshot_.size(); ++i)
    snapshotIndex_.insert(diskSnapshot_.at(i).name, i);
  snapshotHasTimes_ = true;
  resumeDiskIndex_ = 0;
  resumeViewIndex_ = -1;
  return listing.error;
}

int FolderSync::AddItem(const DirectoryEntry &entry, const QString &webAddress, const QString &targetLink,
                        const QString &referrer) {
  if (!model_.IsBulkLoading()) {
    const int listed = model_.IndexOfName(entry.name);
    if (listed >= 0) {
      if (!webAddress.isEmpty())
        model_.SetWebAddress(listed, webAddress);
      return -1;
    }
  }
  if (webFolder_ && webAddress.isEmpty())
    return -1;
  FolderItem item;
  item.FileName = JoinPath(folder_, entry.name);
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
  if (!probe.ok() || probe.size.isEmpty()) {
    model_.MarkDimensionsUnreadable(row);
    return false;
  }
  model_.SetDimensions(row, probe.size);
  if (dimensionsRead)
    dimensionsRead(row, probe.size);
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
  diskSnapshot_ = std::move(listing.entries);
  snapshotIndex_.clear();
  snapshotIndex_.reserve(diskSnapshot_.size());
  for (qsizetype i = 0; i < diskSnapshot_.size(); ++i)
    snapshotIndex_.insert(diskSnapshot_.at(i).name, i);
  snapshotHasTimes_ = !namesOnly;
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
      if (!snapshotIndex_.contains(model_.NameAt(row))) {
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
