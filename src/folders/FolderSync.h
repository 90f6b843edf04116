#pragma once

#include "imaging/ImageIO.h"
#include "platform/DirectoryListing.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSize>
#include <QString>

#include <functional>

class FolderModel;
class FolderSelection;

// Keeps a folder view's items in step with the disk: the first listing, the
// additions and removals the watcher reports, the periodic comparison with
// a fresh listing, and the image dimensions, filled in after the list is
// shown. No widgets; the view applies the selection afterwards.
class FolderSync {
public:
  enum Mode { AddAppeared = 1, RemoveVanished = 2, ReloadChanged = 4, AllChanges = 7 };
  // Items examined by each loop of one periodic pass.
  static constexpr int kEntriesPerPass = 101;
  // An explicit full resync of this many items is a reload instead.
  static constexpr int kReloadThreshold = 1001;

  struct Result {
    int added = 0;
    int removed = 0;
    int updated = 0;
    // The caller should reload the whole folder instead.
    bool reloadInstead = false;
    bool ChangedList() const { return added > 0 || removed > 0; }
  };

  struct TickResult {
    Result resync;
    bool resynced = false;
    int nextIntervalMs = 0;
  };

  FolderSync(FolderModel &model, FolderSelection &selection);

  // The folder the items live in; for a web folder its download folder.
  void SetFolder(const QString &folder) { folder_ = folder; }
  const QString &Folder() const { return folder_; }
  void SetWebFolder(bool web) { webFolder_ = web; }
  bool FolderExists() const;

  // Lists the folder afresh. The item named `nameToSelect` is selected alone;
  // an empty name (or "\") selects the first file in directory order. The
  // selection otherwise stays, less names no longer listed, and the items
  // end up sorted by the model's sort state. progress(done, total) is called
  // for every piece read, with total 0 while it is not known. Returns the system's reason when the folder
  // could not be read (what was listed stays).
  //
  // The folder is read on a second thread while this one makes the items,
  // which arrive in pieces; firstItems is called once the first piece is
  // in the model (a view may paint it), before the rest is read and sorted.
  QString LoadFolder(const QString &nameToSelect, const std::function<void(int, int)> &progress = {},
                     const std::function<void()> &firstItems = {});

  // Adds one file of the folder that is not listed yet, at the end; returns
  // its row, or -1 when it is listed, not a supported picture, or not a
  // readable regular file.
  int AddFileItem(const QString &name);
  // Adds an item made from a directory entry. In a web folder an item needs
  // a web address. Returns the row, or -1.
  int AddItem(const DirectoryEntry &entry, const QString &webAddress = {}, const QString &targetLink = {},
              const QString &referrer = {});
  // Re-reads a listed file's size, time and dimensions. False when the name
  // is not listed or the file is gone.
  bool UpdateItemFromDisk(const QString &name);
  // Reads the dimensions of one item from its header; false when the header
  // cannot be read (the item is then passed by until the file changes).
  bool ReadDimensions(int row);

  Result Resync(int mode, bool incremental, bool reloadLargeFolders = true);

  // Reads dimensions from the header of items that lack them, one after the
  // other, while keepGoing(elapsed ms) agrees. Returns true while items
  // remain.
  bool FillDimensions(const std::function<bool(qint64 elapsedMs)> &keepGoing);
  bool DimensionsPending() const { return dimensionsPending_; }

  // One tick of the view's update timer: dimensions first (at most 200 ms,
  // 40 ms for a view that is not current), then, when nothing is left to
  // fill, a periodic pass. Returns when the next tick is due.
  TickResult UpdateTimerTick(bool currentView, bool mayFillDimensions);

  // Around the program's own file operations: no resync while suspended,
  // and the next one lists the folder afresh.
  void SuspendWatching() { ++suspended_; }
  void ResumeWatching();
  bool IsSuspended() const { return suspended_ > 0; }

  // Called after an item's dimensions were read from its file (the EXIF
  // thumbnail check hooks in here) and after a changed file was re-read.
  std::function<void(int row, const ProbeResult &probe)> dimensionsRead;
  std::function<void(int row)> itemReloaded;

private:
  bool Rescan(bool namesOnly);
  void SetSnapshot(QList<DirectoryEntry> &&entries, bool withTimes);
  bool SnapshotHas(const QString &name);
  void RemoveRow(int row);

  FolderModel &model_;
  FolderSelection &selection_;
  QString folder_;
  bool webFolder_ = false;
  bool dimensionsPending_ = false;
  int dimensionsResumeIndex_ = 0;
  int suspended_ = 0;
  bool forceRescan_ = false;
  QList<DirectoryEntry> diskSnapshot_;
  QHash<QString, qsizetype> snapshotIndex_;
  bool snapshotIndexed_ = false;
  bool snapshotHasTimes_ = false;
  int resumeDiskIndex_ = 0;
  int resumeViewIndex_ = -1; // -1: no unfinished removal pass
};
