#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <vector>

class DirectoryWatcherHub;

// Reports changes to the files directly inside one folder (not its
// subfolders), so that a folder view can keep its list in step without
// rescanning.
//
// All watchers share one kernel notification channel, read on the GUI
// thread; several watchers on the same folder share one kernel watch. Use
// watchers on the GUI thread only.
//
// Changes are delivered in bursts: after the folder has been quiet for a
// moment (or at the latest a short while after the first change, so that a
// folder that never calms down is still reported), in the order they
// happened, with changes that cancel out or repeat collapsed:
// - a file created and deleted within a burst is not reported at all;
// - a file created and then written is reported as added only;
// - a file changed several times is reported as changed once;
// - a file deleted and created again (replaced) is reported as changed.
// Names are plain file names within the folder. Names beginning with "." are
// hidden and never reported: a hidden file renamed to a visible name (how
// many programs save) is reported as added, a visible file renamed to a
// hidden name as removed. Subfolders are not reported.
//
// FileAdded() can name a file the owner already lists: a file renamed onto
// an existing name replaces it. The owner should treat that as a change.
class DirectoryWatcher : public QObject {
  Q_OBJECT
public:
  explicit DirectoryWatcher(QObject *parent = nullptr);
  ~DirectoryWatcher() override;

  // Starts watching `folder`, replacing any folder watched before. On
  // failure (the folder is missing, or the system's limit on watches is
  // reached) returns false with ErrorString() set; the owner should then
  // fall back to rescanning from time to time.
  bool Watch(const QString &folder);
  void Stop();

  QString Folder() const { return folder_; }
  // False when watch() failed or the kernel dropped the watch (the folder
  // was deleted or its file system unmounted).
  bool IsWatching() const { return wd_ >= 0; }
  QString ErrorString() const { return error_; }

  // Around the program's own file operations: while suspended nothing is
  // delivered and changes are dropped. Calls nest; the last Resume()
  // delivers Overflow() once (after the usual quiet period) so that the owner
  // rescans and picks up its own changes.
  void Suspend();
  void Resume();
  bool IsSuspended() const { return suspendCount_ > 0; }

  // How long a burst must be quiet before it is delivered, and how long the
  // first change of a burst may wait at most. For all watchers.
  static void SetDelays(int quietMs, int maxWaitMs);
  static int QuietDelay();
  static int MaxWait();
  // Kernel watches currently held by the process.
  static int KernelWatchCount();

Q_SIGNALS:
  void FileAdded(const QString &name);
  void FileRemoved(const QString &name);
  void FileRenamed(const QString &oldName, const QString &newName);
  // Contents or attributes (time, permissions) changed.
  void FileChanged(const QString &name);
  // The folder itself is gone; no more changes will follow.
  void FolderDeleted();
  // The folder itself was renamed or moved. The watch follows it. A folder
  // renamed within its parent is found again there, and Folder() answers
  // the new path from now on; newPath is empty when the folder went
  // elsewhere (to another parent, or to the trash).
  void FolderRenamed(const QString &newPath);
  // Changes were lost (the kernel's queue overflowed, or the watcher was
  // suspended): the owner must rescan the whole folder.
  void Overflow();

private:
  friend class DirectoryWatcherHub;

  struct Change {
    enum Kind { Added, Removed, Renamed, Changed, FolderDeleted, FolderRenamed, Overflow };
    Kind kind;
    QString name;    // for Renamed the old name
    QString newName; // for Renamed only
    bool dropped = false;
  };
  struct PendingMove {
    QString name;
    quint32 cookie;
  };

  // From the hub, in the kernel's order.
  void KernelEvent(quint32 mask, quint32 cookie, const QString &name);
  void WatchLost(const QString &reason);

  void ResolvePendingMove();
  void Added(const QString &name);
  void Removed(const QString &name);
  void Changed(const QString &name);
  void Renamed(const QString &oldName, const QString &newName);
  void FolderEvent(Change::Kind kind);
  bool FileEventsMoot() const { return overflowPending_ || folderGonePending_; }
  qsizetype LastChangeOf(const QString &name) const;
  void Append(Change change);
  void DropChange(qsizetype index);
  void ClearPending();
  void Arm();
  void Deliver();
  QString FindRenamedFolder() const;

  QString folder_;
  QString error_;
  int wd_ = -1;
  // The folder's identity, to find it again after a rename. Holding the
  // folder open instead would keep the kernel from reporting its deletion.
  quint64 device_ = 0;
  quint64 inode_ = 0;
  int suspendCount_ = 0;
  quint64 generation_ = 0; // counts stop()s, which end a delivery under way
  std::vector<Change> changes_;
  // The latest live change naming each file, so that a new change can be
  // collapsed with it.
  QHash<QString, qsizetype> lastChange_;
  std::optional<PendingMove> pendingMove_;
  bool overflowPending_ = false;
  bool folderGonePending_ = false;
  QTimer quietTimer_;
  QTimer maxWaitTimer_;
};
