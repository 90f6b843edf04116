/*
 * Watches folders through one process-wide inotify descriptor: DirectoryWatcherHub reads kernel
 * events when its socket notifier fires and hands each one to the watchers registered under its
 * watch descriptor. Each watcher folds file events into a coalesced change list (add then remove
 * cancels out, remove then add becomes a change, rename chains collapse). Each event restarts a
 * quiet timer, and a maximum-wait timer bounds the delay; on either timeout the surviving changes
 * are emitted in order. Folder deletion and queue overflow drop earlier file changes, and Resume
 * ends with an overflow so the owner rescans.
 */
#include "platform/DirectoryWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <climits>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shared by all watchers: a batch is delivered once 150 ms pass with no new event, or 500 ms after
// its first event, whichever comes first.
int g_quietMs = 150;
int g_maxWaitMs = 500;

// IN_ONLYDIR makes adding a watch fail on anything but a folder; IN_EXCL_UNLINK stops events for
// files already unlinked but still open.
constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                               IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                               IN_EXCL_UNLINK;

// Owns one file descriptor and closes it on Reset or destruction; a move leaves the source at -1,
// so the descriptor is closed only once.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

bool IsHidden(const QString &name) { return name.startsWith(QLatin1Char('.')); }

QString SystemError(int error) {
  // The kernel reports a full watch table as "no space left on device".
  if (error == ENOSPC)
    return QCoreApplication::translate("DirectoryWatcher",
                                       "The system's limit on watched folders is reached.");
  return qt_error_string(error);
}

} // namespace

// The process's one inotify instance. Created with the first watch and kept
// until the application object goes away.
class DirectoryWatcherHub {
public:
  static DirectoryWatcherHub *Instance() { return instance_; }

  // The inotify descriptor is created non-blocking on first use, and Destroy is registered as a
  // post routine, so the hub is deleted when the application object is destroyed.
  static DirectoryWatcherHub *Ensure(QString *error) {
    if (instance_)
      return instance_;
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.Valid()) {
      *error = SystemError(errno);
      return nullptr;
    }
    instance_ = new DirectoryWatcherHub(std::move(fd));
    qAddPostRoutine(&DirectoryWatcherHub::Destroy);
    return instance_;
  }

  // Returns the watch descriptor, or -1 with `error` set.
  int AddUser(const QString &path, DirectoryWatcher *user, QString *error) {
    const QByteArray encoded = QFile::encodeName(path);
    const int wd = ::inotify_add_watch(fd_.Get(), encoded.constData(), kWatchMask);
    if (wd < 0) {
      *error = SystemError(errno);
      return -1;
    }
    // Holding the folder open (to follow a rename to its new path) would
    // keep the kernel from reporting its deletion: only the watch is kept.
    Watch &watch = watches_[wd];
    // inotify_add_watch returns the existing descriptor for a folder already watched, so watchers
    // of one folder share a Watch entry; this test keeps one watcher from being listed twice.
    if (!watch.users.contains(user))
      watch.users.append(user);
    return wd;
  }

  void RemoveUser(int wd, DirectoryWatcher *user) {
    const auto it = watches_.find(wd);
    if (it == watches_.end())
      return;
    it->second.users.removeAll(user);
    // The kernel watch is removed only when its last watcher leaves.
    if (it->second.users.isEmpty()) {
      ::inotify_rm_watch(fd_.Get(), wd);
      watches_.erase(it);
    }
  }

  int WatchCount() const { return int(watches_.size()); }

  // Reads everything the kernel has queued and hands it to the watchers.
  // Watchers only queue what they are given, so this never re-enters.
  void ReadEvents() {
    for (;;) {
      const ssize_t n = ::read(fd_.Get(), buffer_.data() + carried_, buffer_.size() - carried_);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break; // EAGAIN: drained
      const size_t available = carried_ + size_t(n);
      size_t offset = 0;
      // Each event is copied out with memcpy because a char buffer gives no alignment guarantee
      // for inotify_event.
      while (available - offset >= sizeof(inotify_event)) {
        inotify_event event;
        std::memcpy(&event, buffer_.data() + offset, sizeof event);
        const size_t size = sizeof event + event.len;
        if (available - offset < size)
          break;
        const char *name = buffer_.data() + offset + sizeof event;
        // The name is NUL-padded up to event.len, so strnlen finds its real length; events on the
        // folder itself carry no name and give an empty string.
        Dispatch(event, QFile::decodeName(QByteArray(name, qsizetype(::strnlen(name, event.len)))));
        offset += size;
      }
      // The kernel hands out whole events, but do not rely on it: keep a
      // partial one for the next read.
      carried_ = available - offset;
      std::memmove(buffer_.data(), buffer_.data() + offset, carried_);
    }
  }

private:
  struct Watch {
    QList<DirectoryWatcher *> users;
  };

  // The buffer holds 64 KiB plus one largest possible event, a header and NAME_MAX bytes with
  // their terminator.
  explicit DirectoryWatcherHub(UniqueFd fd)
      : fd_(std::move(fd)), notifier_(fd_.Get(), QSocketNotifier::Read),
        buffer_(64 * 1024 + sizeof(inotify_event) + NAME_MAX + 1) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { ReadEvents(); });
  }

  // Every remaining watcher is told its watch is gone, so none of them later tries to remove a
  // descriptor from a deleted hub.
  ~DirectoryWatcherHub() {
    for (auto &[wd, watch] : watches_) {
      for (DirectoryWatcher *user : std::as_const(watch.users))
        user->WatchLost(QCoreApplication::translate("DirectoryWatcher", "Change notifications have ended."));
    }
  }

  static void Destroy() { delete std::exchange(instance_, nullptr); }

  void Dispatch(const inotify_event &event, const QString &name) {
    // A negative wd marks a queue-wide event; an overflow reaches every watcher of every folder,
    // with no name.
    if (event.wd < 0) {
      if (event.mask & IN_Q_OVERFLOW) {
        for (auto &[wd, watch] : watches_) {
          for (DirectoryWatcher *user : std::as_const(watch.users))
            user->KernelEvent(event.mask, event.cookie, {});
        }
      }
      return;
    }
    const auto it = watches_.find(event.wd);
    if (it == watches_.end())
      return; // a watch removed while its events were still queued
    // The users are copied because the IN_IGNORED branch erases the map entry before notifying
    // them.
    const QList<DirectoryWatcher *> users = it->second.users;
    // The kernel sends IN_IGNORED when it drops a watch, as after the folder is deleted or its
    // file system is unmounted.
    if (event.mask & IN_IGNORED) {
      watches_.erase(it);
      for (DirectoryWatcher *user : users)
        user->WatchLost(QCoreApplication::translate("DirectoryWatcher", "The folder is no longer there."));
      return;
    }
    for (DirectoryWatcher *user : users)
      user->KernelEvent(event.mask, event.cookie, name);
  }

  static inline DirectoryWatcherHub *instance_ = nullptr;

  UniqueFd fd_;
  QSocketNotifier notifier_;
  std::vector<char> buffer_;
  size_t carried_ = 0;
  std::map<int, Watch> watches_;
};

DirectoryWatcher::DirectoryWatcher(QObject *parent) : QObject(parent) {
  quietTimer_.setSingleShot(true);
  maxWaitTimer_.setSingleShot(true);
  connect(&quietTimer_, &QTimer::timeout, this, &DirectoryWatcher::Deliver);
  connect(&maxWaitTimer_, &QTimer::timeout, this, &DirectoryWatcher::Deliver);
}

DirectoryWatcher::~DirectoryWatcher() { Stop(); }

// Runs on the application thread, where the hub's socket notifier lives. Any previous watch is
// stopped first. Device and inode are recorded for FindRenamedFolder and stay zero if stat fails,
// which turns that search off.
bool DirectoryWatcher::Watch(const QString &folder) {
  Q_ASSERT(QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread());
  Stop();
  folder_ = folder;
  error_.clear();
  QString reason;
  DirectoryWatcherHub *hub = DirectoryWatcherHub::Ensure(&reason);
  if (hub)
    wd_ = hub->AddUser(folder, this, &reason);
  if (wd_ < 0) {
    error_ = tr("Cannot watch the folder \"%1\" for changes: %2").arg(folder, reason);
    return false;
  }
  struct stat status {};
  if (::stat(QFile::encodeName(folder).constData(), &status) == 0) {
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
  return true;
}

// An entry of the old parent is taken as the folder only when stat confirms a folder with the same
// device and inode; d_ino is just the first filter.
QString DirectoryWatcher::FindRenamedFolder() const {
  if (inode_ == 0)
    return {};
  const QFileInfo old(QDir::cleanPath(folder_));
  const QString parent = old.absolutePath();
  // Renames within the parent are what a user does in a file manager; a
  // folder moved anywhere else cannot be found without a search.
  DIR *dir = ::opendir(QFile::encodeName(parent).constData());
  if (!dir)
    return {};
  QString found;
  while (const dirent *entry = ::readdir(dir)) {
    if (entry->d_ino != inode_ || std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0)
      continue;
    const QString candidate = parent + QLatin1Char('/') + QFile::decodeName(entry->d_name);
    struct stat status {};
    if (::stat(QFile::encodeName(candidate).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_dev == device_ && status.st_ino == inode_) {
      found = candidate;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

void DirectoryWatcher::Stop() {
  // Raising the generation makes a Deliver loop in progress stop emitting after this call.
  ++generation_;
  if (wd_ >= 0) {
    if (DirectoryWatcherHub *hub = DirectoryWatcherHub::Instance())
      hub->RemoveUser(wd_, this);
    wd_ = -1;
  }
  device_ = inode_ = 0;
  ClearPending();
}

void DirectoryWatcher::Suspend() {
  // Suspensions nest: only the first clears pending changes, and only the last Resume reports.
  if (suspendCount_++ == 0)
    ClearPending();
}

void DirectoryWatcher::Resume() {
  if (suspendCount_ == 0 || --suspendCount_ > 0)
    return;
  // What the owner's own operation left in the kernel's queue is dropped
  // here, while still suspended, rather than reported after the rescan.
  ++suspendCount_;
  if (DirectoryWatcherHub *hub = DirectoryWatcherHub::Instance())
    hub->ReadEvents();
  --suspendCount_;
  // The overflow tells the owner to rescan for whatever changed while suspended.
  FolderEvent(Change::Overflow);
  Arm();
}

// Applies to every watcher. A negative quiet delay becomes 0, and the maximum wait is never
// shorter than the quiet delay: (200, 100) gives 200 and 200.
void DirectoryWatcher::SetDelays(int quietMs, int maxWaitMs) {
  g_quietMs = qMax(0, quietMs);
  g_maxWaitMs = qMax(g_quietMs, maxWaitMs);
}

int DirectoryWatcher::QuietDelay() { return g_quietMs; }

int DirectoryWatcher::MaxWait() { return g_maxWaitMs; }

int DirectoryWatcher::KernelWatchCount() {
  const DirectoryWatcherHub *hub = DirectoryWatcherHub::Instance();
  return hub ? hub->WatchCount() : 0;
}

void DirectoryWatcher::KernelEvent(quint32 mask, quint32 cookie, const QString &name) {
  if (IsSuspended())
    return;
  const bool movedTo = mask & IN_MOVED_TO;
  // A pending MOVED_FROM survives only when this event is its matching MOVED_TO for a file; any
  // other event first settles it as a removal.
  if (pendingMove_ && !(movedTo && pendingMove_->cookie == cookie && !(mask & IN_ISDIR)))
    ResolvePendingMove();

  // Folder-level events are tested first; then every subfolder event returns here, so a folder
  // moved within the watched one is never taken for a file.
  if (mask & IN_Q_OVERFLOW)
    FolderEvent(Change::Overflow);
  else if (mask & (IN_DELETE_SELF | IN_UNMOUNT))
    FolderEvent(Change::FolderDeleted);
  else if (mask & IN_MOVE_SELF)
    FolderEvent(Change::FolderRenamed);
  else if (mask & IN_ISDIR)
    return; // subfolders are not the view's business
  else if (mask & IN_MOVED_FROM)
    // A rename within the folder is the MOVED_FROM directly followed by the
    // MOVED_TO with the same cookie; alone it is a move out of the folder.
    pendingMove_ = PendingMove{name, cookie};
  else if (movedTo && pendingMove_)
    Renamed(std::exchange(pendingMove_, std::nullopt)->name, name);
  else if (movedTo || (mask & IN_CREATE))
    Added(name);
  else if (mask & IN_DELETE)
    Removed(name);
  else if (mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB))
    Changed(name);
  else
    return;
  Arm();
}

// The hub calls this once the kernel watch is gone; clearing wd_ keeps Stop from removing it a
// second time.
void DirectoryWatcher::WatchLost(const QString &reason) {
  wd_ = -1;
  error_ = reason;
}

void DirectoryWatcher::ResolvePendingMove() {
  if (pendingMove_)
    Removed(std::exchange(pendingMove_, std::nullopt)->name);
}

qsizetype DirectoryWatcher::LastChangeOf(const QString &name) const {
  const qsizetype index = lastChange_.value(name, -1);
  return index >= 0 && !changes_[size_t(index)].dropped ? index : -1;
}

// A rename is indexed under both of its names, so later events on either name find it.
void DirectoryWatcher::Append(Change change) {
  const qsizetype index = qsizetype(changes_.size());
  if (change.kind == Change::Renamed)
    lastChange_.insert(change.newName, index);
  if (!change.name.isEmpty())
    lastChange_.insert(change.name, index);
  changes_.push_back(std::move(change));
}

void DirectoryWatcher::DropChange(qsizetype index) { changes_[size_t(index)].dropped = true; }

void DirectoryWatcher::Added(const QString &name) {
  if (IsHidden(name) || FileEventsMoot())
    return;
  const qsizetype last = LastChangeOf(name);
  // Example: deleting a.jpg and creating it again within one batch delivers a single
  // FileChanged("a.jpg").
  if (last >= 0 && changes_[size_t(last)].kind == Change::Removed) {
    changes_[size_t(last)].kind = Change::Changed; // replaced
    return;
  }
  Append({Change::Added, name, {}});
}

void DirectoryWatcher::Removed(const QString &name) {
  if (IsHidden(name) || FileEventsMoot())
    return;
  const qsizetype last = LastChangeOf(name);
  if (last >= 0) {
    const Change &change = changes_[size_t(last)];
    // A file added and then removed within one batch is never reported.
    if (change.kind == Change::Added) {
      DropChange(last);
      lastChange_.remove(name);
      return;
    }
    // A pending Changed is dropped, since the removal supersedes it.
    if (change.kind == Change::Changed)
      DropChange(last);
  }
  Append({Change::Removed, name, {}});
}

void DirectoryWatcher::Changed(const QString &name) {
  if (IsHidden(name) || FileEventsMoot())
    return;
  const qsizetype last = LastChangeOf(name);
  if (last >= 0) {
    const Change &change = changes_[size_t(last)];
    // Repeated writes to a new or already changed file fold into the one pending entry.
    if ((change.kind == Change::Added || change.kind == Change::Changed) && change.name == name)
      return;
  }
  Append({Change::Changed, name, {}});
}

void DirectoryWatcher::Renamed(const QString &oldName, const QString &newName) {
  // A rename to or from a hidden name counts as a creation or deletion of the visible one.
  if (IsHidden(oldName)) {
    Added(newName);
    return;
  }
  if (IsHidden(newName)) {
    Removed(oldName);
    return;
  }
  if (FileEventsMoot())
    return;
  const qsizetype last = LastChangeOf(oldName);
  if (last >= 0) {
    Change &change = changes_[size_t(last)];
    // Added a, then a renamed to b, becomes Added b.
    if (change.kind == Change::Added && change.name == oldName) {
      DropChange(last);
      lastChange_.remove(oldName);
      Added(newName);
      return;
    }
    // A chain of renames is one rename, unless something happened to the
    // final name in between.
    if (change.kind == Change::Renamed && change.newName == oldName && LastChangeOf(newName) < last) {
      lastChange_.remove(oldName);
      if (change.name == newName) {
        DropChange(last);
        lastChange_.remove(newName);
      } else {
        change.newName = newName;
        lastChange_.insert(newName, last);
      }
      return;
    }
  }
  Append({Change::Renamed, oldName, newName});
}

void DirectoryWatcher::FolderEvent(Change::Kind kind) {
  // Overflow and FolderDeleted are each appended at most once per batch, and a pending deletion
  // absorbs any later overflow.
  if (kind == Change::Overflow || kind == Change::FolderDeleted) {
    // The owner rescans or closes: earlier file changes no longer matter.
    for (Change &change : changes_) {
      if (change.kind != Change::FolderRenamed && change.kind != Change::FolderDeleted)
        change.dropped = true;
    }
    lastChange_.clear();
    if (kind == Change::Overflow) {
      if (overflowPending_ || folderGonePending_)
        return;
      overflowPending_ = true;
    } else {
      if (folderGonePending_)
        return;
      folderGonePending_ = true;
    }
  }
  Append({kind, {}, {}});
}

void DirectoryWatcher::ClearPending() {
  quietTimer_.stop();
  maxWaitTimer_.stop();
  changes_.clear();
  lastChange_.clear();
  pendingMove_.reset();
  overflowPending_ = false;
  folderGonePending_ = false;
}

void DirectoryWatcher::Arm() {
  quietTimer_.start(g_quietMs);
  if (!maxWaitTimer_.isActive())
    maxWaitTimer_.start(g_maxWaitMs);
}

void DirectoryWatcher::Deliver() {
  // A MOVED_FROM still unmatched at delivery time is a move out of the folder.
  ResolvePendingMove();
  // The batch is taken out and cleared before anything is emitted, so events arriving from signal
  // handlers start a fresh batch.
  const std::vector<Change> changes = std::exchange(changes_, {});
  ClearPending();
  // The owner may suspend, stop or delete the watcher from any handler.
  const QPointer<DirectoryWatcher> alive(this);
  const quint64 generation = generation_;
  for (const Change &change : changes) {
    if (!alive || IsSuspended() || generation_ != generation)
      return;
    if (change.dropped)
      continue;
    switch (change.kind) {
    case Change::Added:
      Q_EMIT FileAdded(change.name);
      break;
    case Change::Removed:
      Q_EMIT FileRemoved(change.name);
      break;
    case Change::Renamed:
      Q_EMIT FileRenamed(change.name, change.newName);
      break;
    case Change::Changed:
      Q_EMIT FileChanged(change.name);
      break;
    case Change::FolderDeleted:
      Q_EMIT FolderDeleted();
      break;
    // The new path is looked up only at delivery. An empty path is emitted when the folder is no
    // longer in its parent, and folder_ then keeps the old path.
    case Change::FolderRenamed: {
      const QString newPath = FindRenamedFolder();
      if (!newPath.isEmpty())
        folder_ = newPath;
      Q_EMIT FolderRenamed(newPath);
      break;
    }
    case Change::Overflow:
      Q_EMIT Overflow();
      break;
    }
  }
}
