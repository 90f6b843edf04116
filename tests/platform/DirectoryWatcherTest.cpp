/*
 * Drives a DirectoryWatcher over a real folder and checks what it reports. Each table case makes
 * its changes within one turn of the event loop and expects them collapsed into one ordered
 * delivery. The remaining tests cover a full kernel queue, the watched folder being deleted or
 * moved, suspension, two watchers sharing one kernel watch, bad paths, and handlers that stop or
 * delete the watcher mid-delivery. Recorder turns every signal into a line of text and counts
 * deliveries. A last file, zz-end.jpg, marks the end of a burst, so tests wait for it instead of
 * for time to pass.
 */
#include "platform/DirectoryWatcher.h"

#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Changes made between two turns of the event loop all sit in the kernel's
// queue when the watcher next reads it, so they form one burst whatever the
// machine's speed: the tests rely on that, never on how long anything takes.

namespace {

// Upper bound for every wait. A passing test returns as soon as its condition holds, so this only
// limits how long a failure takes.
constexpr int kWaitMs = 5000;

// An ASSERT failure here ends only this helper; the caller goes on and the test is still marked
// failed.
void WriteFile(const QString &path, const QByteArray &bytes = "data",
               QIODevice::OpenMode mode = QIODevice::WriteOnly) {
  QFile file(path);
  ASSERT_TRUE(file.open(mode)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

void Rename(const QString &from, const QString &to) {
  ASSERT_TRUE(QFile::rename(from, to)) << from.toStdString() << " -> " << to.toStdString();
}

// Everything a watcher says, in order, and how many deliveries it took.
struct Recorder {
  // Every signal becomes one line in log, such as "renamed a.jpg b.jpg", so a whole run of reports
  // can be compared as one list.
  explicit Recorder(DirectoryWatcher &watcher) {
    QObject::connect(&watcher, &DirectoryWatcher::FileAdded,
                     [this](const QString &n) { Note("added " + n); });
    QObject::connect(&watcher, &DirectoryWatcher::FileRemoved, &context,
                     [this](const QString &n) { Note("removed " + n); });
    QObject::connect(&watcher, &DirectoryWatcher::FileRenamed, &context,
                     [this](const QString &a, const QString &b) { Note("renamed " + a + " " + b); });
    QObject::connect(&watcher, &DirectoryWatcher::FileChanged, &context,
                     [this](const QString &n) { Note("changed " + n); });
    QObject::connect(&watcher, &DirectoryWatcher::FolderDeleted, &context, [this] { Note("folderDeleted"); });
    QObject::connect(&watcher, &DirectoryWatcher::FolderRenamed, &context, [this](const QString &newPath) {
      renamedTo = newPath;
      Note("folderRenamed");
    });
    QObject::connect(&watcher, &DirectoryWatcher::Overflow, &context, [this] { Note("overflow"); });
  }

  // A delivery emits all its signals without returning to the event loop,
  // so a zero timer started by its first signal runs only after its last.
  void Note(const QString &entry) {
    log.append(entry);
    // Only the first signal of a delivery raises the count. For example, "renamed a.jpg c.jpg"
    // followed by "added d.jpg" counts once, because the zero timer that clears inDelivery cannot
    // run between the two signals.
    if (!inDelivery) {
      inDelivery = true;
      ++deliveries;
      QTimer::singleShot(0, &context, [this] { inDelivery = false; });
    }
  }

  bool WaitFor(const QString &entry) {
    // qWaitFor keeps the event loop turning while it polls, and that is what lets the watcher read
    // the kernel queue and emit at all.
    return QTest::qWaitFor([&] { return log.contains(entry); }, kWaitMs);
  }

  QObject context; // ends the connections and the timer with the recorder
  QStringList log;
  QString renamedTo;
  int deliveries = 0;
  bool inDelivery = false;
};

// Fixture with two sibling folders in the sandbox. folder is watched and elsewhere is not, so
// renames between them act as moves in or out.
class DirectoryWatcherTest : public testing::Test {
public:
  void SetUp() override {
    folder = Sandbox::Current()->Work() + QStringLiteral("/watched");
    elsewhere = Sandbox::Current()->Work() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
  }
  // SetDelays is static, so this puts back 150 and 500 after every test and a setting never
  // carries into the next test.
  void TearDown() override { DirectoryWatcher::SetDelays(150, 500); }

  QString In(const QString &name) const { return folder + QLatin1Char('/') + name; }
  QString Out(const QString &name) const { return elsewhere + QLatin1Char('/') + name; }

  QString folder;
  QString elsewhere;
};

// A last file created in the same burst shows that the burst is complete.
const QString kEnd = QStringLiteral("zz-end.jpg");

struct Case {
  const char *name;
  std::function<void(DirectoryWatcherTest &)> before; // made before watching
  std::function<void(DirectoryWatcherTest &)> change;
  QStringList expected; // then "added zz-end.jpg"
};

class DirectoryWatcherCaseTest : public DirectoryWatcherTest, public testing::WithParamInterface<Case> {};

TEST_P(DirectoryWatcherCaseTest, ReportsTheBurstCollapsed) {
  const Case &c = GetParam();
  if (c.before)
    c.before(*this);
  DirectoryWatcher watcher;
  // The recorder is connected only after Watch succeeds. Nothing is delivered until the event loop
  // turns, so no signal is missed.
  ASSERT_TRUE(watcher.Watch(folder)) << watcher.ErrorString().toStdString();
  Recorder recorder(watcher);

  c.change(*this);
  // Written in the same turn as change, so its report arrives with, and after, every event that
  // change caused.
  WriteFile(In(kEnd));

  ASSERT_TRUE(recorder.WaitFor("added " + kEnd)) << recorder.log.join(", ").toStdString();
  EXPECT_EQ(recorder.log, c.expected + QStringList{"added " + kEnd});
  // One delivery holds only because change and the end file are both written without returning to
  // the event loop.
  EXPECT_EQ(recorder.deliveries, 1);
}

// Shared before step for the cases that start with a.jpg already present.
const auto existing = [](DirectoryWatcherTest &t) { WriteFile(t.In("a.jpg")); };

INSTANTIATE_TEST_SUITE_P(
    DirectoryWatcher, DirectoryWatcherCaseTest,
    testing::Values(
        Case{"Create", {}, [](auto &t) { WriteFile(t.In("a.jpg")); }, {"added a.jpg"}},
        Case{"Delete", existing, [](auto &t) { QFile::remove(t.In("a.jpg")); }, {"removed a.jpg"}},
        Case{"Rename",
             existing,
             [](auto &t) { Rename(t.In("a.jpg"), t.In("b.jpg")); },
             {"renamed a.jpg b.jpg"}},
        Case{"MoveIn",
             [](auto &t) { WriteFile(t.Out("a.jpg")); },
             [](auto &t) { Rename(t.Out("a.jpg"), t.In("a.jpg")); },
             {"added a.jpg"}},
        Case{"MoveOut", existing, [](auto &t) { Rename(t.In("a.jpg"), t.Out("a.jpg")); }, {"removed a.jpg"}},
        Case{"ContentChange",
             existing,
             [](auto &t) { WriteFile(t.In("a.jpg"), "more", QIODevice::Append); },
             {"changed a.jpg"}},
        Case{"AttributeChange",
             existing,
             [](auto &t) { QFile::setPermissions(t.In("a.jpg"), QFile::ReadOwner); },
             {"changed a.jpg"}},
        Case{"SeveralChangesAreOne",
             existing,
             [](auto &t) {
               // Five appends, each opening and closing the file, collapse into a single change
               // report.
               for (int i = 0; i < 5; ++i)
                 WriteFile(t.In("a.jpg"), "more", QIODevice::Append);
             },
             {"changed a.jpg"}},
        Case{"CreateThenChangeIsCreate",
             {},
             [](auto &t) {
               WriteFile(t.In("a.jpg"));
               WriteFile(t.In("a.jpg"), "more", QIODevice::Append);
             },
             {"added a.jpg"}},
        Case{"CreateThenDeleteIsNothing",
             {},
             [](auto &t) {
               // Created and removed within the burst, so the file never existed as far as a
               // listener is concerned and nothing is reported.
               WriteFile(t.In("a.jpg"));
               QFile::remove(t.In("a.jpg"));
             },
             {}},
        Case{"DeleteThenCreateIsChange",
             existing,
             [](auto &t) {
               // Removed and recreated under the same name, this is reported as a change of the
               // file, not as a removal followed by an add.
               QFile::remove(t.In("a.jpg"));
               WriteFile(t.In("a.jpg"));
             },
             {"changed a.jpg"}},
        Case{"CreateThenRenameIsCreate",
             {},
             [](auto &t) {
               // The add is reported under the final name, and no rename is reported for a file
               // the listener never saw.
               WriteFile(t.In("a.jpg"));
               Rename(t.In("a.jpg"), t.In("b.jpg"));
             },
             {"added b.jpg"}},
        Case{"HiddenNamesIgnored",
             {},
             [](auto &t) {
               // Names starting with a dot are dropped however they are created, renamed or
               // written.
               WriteFile(t.In(".a.jpg"));
               Rename(t.In(".a.jpg"), t.In(".b.jpg"));
               WriteFile(t.In(".b.jpg"), "more", QIODevice::Append);
             },
             {}},
        Case{"SavedThroughHiddenTemporary",
             {},
             [](auto &t) {
               // A hidden temporary renamed to a visible name counts as an add of the visible name
               // only.
               WriteFile(t.In(".a.jpg.tmp"));
               Rename(t.In(".a.jpg.tmp"), t.In("a.jpg"));
             },
             {"added a.jpg"}},
        Case{"RenamedToHidden",
             existing,
             [](auto &t) { Rename(t.In("a.jpg"), t.In(".a.jpg")); },
             {"removed a.jpg"}},
        Case{"SubfoldersIgnored",
             {},
             [](auto &t) {
               // Neither a subfolder, even one renamed to a name ending in .jpg, nor any file
               // inside it produces a report.
               ASSERT_TRUE(QDir().mkdir(t.In("sub")));
               WriteFile(t.In("sub/inner.jpg"));
               Rename(t.In("sub"), t.In("sub2.jpg"));
               ASSERT_TRUE(QDir(t.In("sub2.jpg")).removeRecursively());
             },
             {}},
        Case{"InOrder",
             existing,
             [](auto &t) {
               // b.jpg is added and removed again, so it drops out of the report. The rename and
               // the later add keep the order in which they happened.
               WriteFile(t.In("b.jpg"));
               Rename(t.In("a.jpg"), t.In("c.jpg"));
               QFile::remove(t.In("b.jpg"));
               WriteFile(t.In("d.jpg"));
             },
             {"renamed a.jpg c.jpg", "added d.jpg"}},
        Case{"NonAsciiNames",
             {},
             [](auto &t) { WriteFile(t.In(QString::fromUtf8("Ölfarbe – 写真.jpg"))); },
             {QString::fromUtf8("added Ölfarbe – 写真.jpg")}}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A thousand creates between two event-loop turns arrive as one delivery, in creation order. The
// names are padded to four digits; for example, i = 7 gives img0007.jpg.
TEST_F(DirectoryWatcherTest, ABurstOfAThousandFilesIsOneDelivery) {
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.Watch(folder));
  Recorder recorder(watcher);
  QStringList expected;
  for (int i = 0; i < 1000; ++i) {
    const QString name = QStringLiteral("img%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    WriteFile(In(name));
    expected.append("added " + name);
  }
  ASSERT_TRUE(recorder.WaitFor(expected.last())) << recorder.log.size();
  EXPECT_EQ(recorder.log, expected);
  EXPECT_EQ(recorder.deliveries, 1);
}

TEST_F(DirectoryWatcherTest, KernelQueueOverflowAsksForARescan) {
  // The kernel's limit on queued events is read from procfs. A limit that is unreadable (toInt
  // gives 0), zero or too large to fill quickly skips the test.
  QFile limits(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
  ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
  const int queueLimit = limits.readAll().trimmed().toInt();
  if (queueLimit <= 0 || queueLimit > 100000)
    GTEST_SKIP() << "kernel queue too long to fill quickly: " << queueLimit;

  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.Watch(folder));
  Recorder recorder(watcher);
  // Each file queues at least a create and a close-after-write.
  for (int i = 0; i < queueLimit / 2 + 100; ++i)
    WriteFile(In(QStringLiteral("img%1.jpg").arg(i)));
  // The overflow replaces the individual reports: the log holds only "overflow", which tells the
  // listener to rescan.
  ASSERT_TRUE(recorder.WaitFor("overflow"));
  EXPECT_EQ(recorder.log, QStringList{"overflow"});

  // After an overflow the watcher must go on reporting new changes.
  WriteFile(In(kEnd));
  ASSERT_TRUE(recorder.WaitFor("added " + kEnd));
}

// Deleting the watched folder reports only folderDeleted, not the removal of a.jpg inside it. The
// watch ends and the kernel watch is released.
TEST_F(DirectoryWatcherTest, FolderDeleted) {
  WriteFile(In("a.jpg"));
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.Watch(folder));
  Recorder recorder(watcher);
  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(recorder.WaitFor("folderDeleted"));
  EXPECT_EQ(recorder.log, QStringList{"folderDeleted"});
  EXPECT_FALSE(watcher.IsWatching());
  EXPECT_EQ(DirectoryWatcher::KernelWatchCount(), 0);
}

TEST_F(DirectoryWatcherTest, FolderRenamedAndStillWatched) {
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.Watch(folder));
  Recorder recorder(watcher);
  // Renamed beside itself, as in a file manager: the new path is found.
  const QString renamed = Sandbox::Current()->Work() + QStringLiteral("/renamed");
  Rename(folder, renamed);
  ASSERT_TRUE(recorder.WaitFor("folderRenamed")) << recorder.log.join(", ").toStdString();
  EXPECT_TRUE(watcher.IsWatching());
  EXPECT_EQ(recorder.renamedTo, renamed);
  // When the new path can be found, Folder() follows it.
  EXPECT_EQ(watcher.Folder(), renamed);

  WriteFile(renamed + "/a.jpg");
  ASSERT_TRUE(recorder.WaitFor("added a.jpg"));
  EXPECT_EQ(recorder.log, (QStringList{"folderRenamed", "added a.jpg"}));

  // Moved into another folder: still watched, but where it went is unknown.
  recorder.log.clear();
  const QString moved = Out("moved");
  Rename(renamed, moved);
  ASSERT_TRUE(recorder.WaitFor("folderRenamed"));
  // An empty renamedTo means the new path is unknown, and Folder() keeps the last known path.
  // Files written in the moved folder are still reported.
  EXPECT_TRUE(recorder.renamedTo.isEmpty());
  EXPECT_EQ(watcher.Folder(), renamed);
  WriteFile(moved + "/b.jpg");
  ASSERT_TRUE(recorder.WaitFor("added b.jpg"));
}

TEST_F(DirectoryWatcherTest, ResumeAsksForARescanInsteadOfReportingOwnChanges) {
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.Watch(folder));
  Recorder recorder(watcher);
  WriteFile(In("before.jpg")); // pending when suspended: dropped too
  watcher.Suspend();
  WriteFile(In("a.jpg"));
  // qWait turns the event loop, so the watcher gets a chance to read the queued create while
  // suspended. The test requires that it still reports nothing of it.
  QTest::qWait(10);
  Rename(In("a.jpg"), In("b.jpg"));
  watcher.Resume();
  ASSERT_TRUE(recorder.WaitFor("overflow"));

  WriteFile(In(kEnd));
  ASSERT_TRUE(recorder.WaitFor("added " + kEnd));
  // Neither before.jpg, a.jpg nor b.jpg appears. Only the rescan request and the later end file
  // are reported.
  EXPECT_EQ(recorder.log, (QStringList{"overflow", "added " + kEnd}));
}

TEST_F(DirectoryWatcherTest, WatchersOfOneFolderShareTheKernelWatch) {
  auto first = std::make_unique<DirectoryWatcher>();
  DirectoryWatcher second;
  ASSERT_TRUE(first->Watch(folder));
  ASSERT_TRUE(second.Watch(folder + "/"));
  // A trailing slash does not add a second watch; both watchers count as one kernel watch.
  EXPECT_EQ(DirectoryWatcher::KernelWatchCount(), 1);
  Recorder one(*first);
  Recorder two(second);

  WriteFile(In("a.jpg"));
  ASSERT_TRUE(one.WaitFor("added a.jpg"));
  ASSERT_TRUE(two.WaitFor("added a.jpg"));

  // Destroying one watcher keeps the kernel watch alive for the other. The count drops to zero
  // only when the last one stops.
  first.reset();
  EXPECT_EQ(DirectoryWatcher::KernelWatchCount(), 1);
  WriteFile(In("b.jpg"));
  ASSERT_TRUE(two.WaitFor("added b.jpg"));
  EXPECT_EQ(two.log, (QStringList{"added a.jpg", "added b.jpg"}));

  second.Stop();
  EXPECT_EQ(DirectoryWatcher::KernelWatchCount(), 0);
}

TEST_F(DirectoryWatcherTest, SuspendingOneWatcherLeavesTheOtherReporting) {
  DirectoryWatcher first;
  DirectoryWatcher second;
  ASSERT_TRUE(first.Watch(folder));
  ASSERT_TRUE(second.Watch(folder));
  Recorder one(first);
  Recorder two(second);
  // Suspend acts on this watcher only, even though it shares the kernel watch with second.
  first.Suspend();
  WriteFile(In("a.jpg"));
  ASSERT_TRUE(two.WaitFor("added a.jpg"));
  EXPECT_TRUE(one.log.isEmpty());
}

TEST_F(DirectoryWatcherTest, WatchingWhatIsNotAFolderFails) {
  WriteFile(In("a.jpg"));
  // A missing path and a regular file must both fail, leave the watcher idle with an error naming
  // the path, and leave no kernel watch behind.
  for (const QString &path : {In("missing"), In("a.jpg")}) {
    DirectoryWatcher watcher;
    EXPECT_FALSE(watcher.Watch(path)) << path.toStdString();
    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_TRUE(watcher.ErrorString().contains(path)) << watcher.ErrorString().toStdString();
  }
  EXPECT_EQ(DirectoryWatcher::KernelWatchCount(), 0);
}

TEST_F(DirectoryWatcherTest, StoppingFromAHandlerEndsTheDelivery) {
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.Watch(folder));
  Recorder recorder(watcher);
  // Qt calls slots in the order they were connected, so the recorder notes a.jpg first and then
  // Stop runs. b.jpg, written in the same burst, must not follow.
  QObject::connect(&watcher, &DirectoryWatcher::FileAdded, &watcher, [&] { watcher.Stop(); });
  WriteFile(In("a.jpg"));
  WriteFile(In("b.jpg"));
  ASSERT_TRUE(recorder.WaitFor("added a.jpg"));
  EXPECT_FALSE(watcher.IsWatching());
  EXPECT_EQ(DirectoryWatcher::KernelWatchCount(), 0);
  QTest::qWait(2 * DirectoryWatcher::MaxWait()); // nothing more may come; a pass does not depend on it
  EXPECT_EQ(recorder.log, QStringList{"added a.jpg"});
}

TEST_F(DirectoryWatcherTest, DeletingTheWatcherFromAHandlerIsSafe) {
  auto watcher = std::make_unique<DirectoryWatcher>();
  ASSERT_TRUE(watcher->Watch(folder));
  int seen = 0;
  // The handler destroys the watcher while it is emitting. seen must stay at one: b.jpg, from the
  // same burst, is never emitted.
  QObject::connect(watcher.get(), &DirectoryWatcher::FileAdded, [&] {
    ++seen;
    watcher.reset();
  });
  WriteFile(In("a.jpg"));
  WriteFile(In("b.jpg"));
  // reset clears the pointer, so this waits until the handler has run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher; }, kWaitMs));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(DirectoryWatcher::KernelWatchCount(), 0);
}

} // namespace
