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

constexpr int kWaitMs = 5000;

void writeFile(const QString &path, const QByteArray &bytes = "data",
               QIODevice::OpenMode mode = QIODevice::WriteOnly) {
  QFile file(path);
  ASSERT_TRUE(file.open(mode)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

void rename(const QString &from, const QString &to) {
  ASSERT_TRUE(QFile::rename(from, to)) << from.toStdString() << " -> " << to.toStdString();
}

// Everything a watcher says, in order, and how many deliveries it took.
struct Recorder {
  explicit Recorder(DirectoryWatcher &watcher) {
    QObject::connect(&watcher, &DirectoryWatcher::fileAdded,
                     [this](const QString &n) { note("added " + n); });
    QObject::connect(&watcher, &DirectoryWatcher::fileRemoved, &context,
                     [this](const QString &n) { note("removed " + n); });
    QObject::connect(&watcher, &DirectoryWatcher::fileRenamed, &context,
                     [this](const QString &a, const QString &b) { note("renamed " + a + " " + b); });
    QObject::connect(&watcher, &DirectoryWatcher::fileChanged, &context,
                     [this](const QString &n) { note("changed " + n); });
    QObject::connect(&watcher, &DirectoryWatcher::folderDeleted, &context, [this] { note("folderDeleted"); });
    QObject::connect(&watcher, &DirectoryWatcher::folderRenamed, &context, [this](const QString &newPath) {
      renamedTo = newPath;
      note("folderRenamed");
    });
    QObject::connect(&watcher, &DirectoryWatcher::overflow, &context, [this] { note("overflow"); });
  }

  // A delivery emits all its signals without returning to the event loop,
  // so a zero timer started by its first signal runs only after its last.
  void note(const QString &entry) {
    log.append(entry);
    if (!inDelivery) {
      inDelivery = true;
      ++deliveries;
      QTimer::singleShot(0, &context, [this] { inDelivery = false; });
    }
  }

  bool waitFor(const QString &entry) {
    return QTest::qWaitFor([&] { return log.contains(entry); }, kWaitMs);
  }

  QObject context; // ends the connections and the timer with the recorder
  QStringList log;
  QString renamedTo;
  int deliveries = 0;
  bool inDelivery = false;
};

class DirectoryWatcherTest : public testing::Test {
public:
  void SetUp() override {
    folder = Sandbox::current()->work() + QStringLiteral("/watched");
    elsewhere = Sandbox::current()->work() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
  }
  void TearDown() override { DirectoryWatcher::setDelays(150, 500); }

  QString in(const QString &name) const { return folder + QLatin1Char('/') + name; }
  QString out(const QString &name) const { return elsewhere + QLatin1Char('/') + name; }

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
  ASSERT_TRUE(watcher.watch(folder)) << watcher.errorString().toStdString();
  Recorder recorder(watcher);

  c.change(*this);
  writeFile(in(kEnd));

  ASSERT_TRUE(recorder.waitFor("added " + kEnd)) << recorder.log.join(", ").toStdString();
  EXPECT_EQ(recorder.log, c.expected + QStringList{"added " + kEnd});
  EXPECT_EQ(recorder.deliveries, 1);
}

const auto existing = [](DirectoryWatcherTest &t) { writeFile(t.in("a.jpg")); };

INSTANTIATE_TEST_SUITE_P(
    DirectoryWatcher, DirectoryWatcherCaseTest,
    testing::Values(
        Case{"Create", {}, [](auto &t) { writeFile(t.in("a.jpg")); }, {"added a.jpg"}},
        Case{"Delete", existing, [](auto &t) { QFile::remove(t.in("a.jpg")); }, {"removed a.jpg"}},
        Case{"Rename",
             existing,
             [](auto &t) { rename(t.in("a.jpg"), t.in("b.jpg")); },
             {"renamed a.jpg b.jpg"}},
        Case{"MoveIn",
             [](auto &t) { writeFile(t.out("a.jpg")); },
             [](auto &t) { rename(t.out("a.jpg"), t.in("a.jpg")); },
             {"added a.jpg"}},
        Case{"MoveOut", existing, [](auto &t) { rename(t.in("a.jpg"), t.out("a.jpg")); }, {"removed a.jpg"}},
        Case{"ContentChange",
             existing,
             [](auto &t) { writeFile(t.in("a.jpg"), "more", QIODevice::Append); },
             {"changed a.jpg"}},
        Case{"AttributeChange",
             existing,
             [](auto &t) { QFile::setPermissions(t.in("a.jpg"), QFile::ReadOwner); },
             {"changed a.jpg"}},
        Case{"SeveralChangesAreOne",
             existing,
             [](auto &t) {
               for (int i = 0; i < 5; ++i)
                 writeFile(t.in("a.jpg"), "more", QIODevice::Append);
             },
             {"changed a.jpg"}},
        Case{"CreateThenChangeIsCreate",
             {},
             [](auto &t) {
               writeFile(t.in("a.jpg"));
               writeFile(t.in("a.jpg"), "more", QIODevice::Append);
             },
             {"added a.jpg"}},
        Case{"CreateThenDeleteIsNothing",
             {},
             [](auto &t) {
               writeFile(t.in("a.jpg"));
               QFile::remove(t.in("a.jpg"));
             },
             {}},
        Case{"DeleteThenCreateIsChange",
             existing,
             [](auto &t) {
               QFile::remove(t.in("a.jpg"));
               writeFile(t.in("a.jpg"));
             },
             {"changed a.jpg"}},
        Case{"CreateThenRenameIsCreate",
             {},
             [](auto &t) {
               writeFile(t.in("a.jpg"));
               rename(t.in("a.jpg"), t.in("b.jpg"));
             },
             {"added b.jpg"}},
        Case{"HiddenNamesIgnored",
             {},
             [](auto &t) {
               writeFile(t.in(".a.jpg"));
               rename(t.in(".a.jpg"), t.in(".b.jpg"));
               writeFile(t.in(".b.jpg"), "more", QIODevice::Append);
             },
             {}},
        Case{"SavedThroughHiddenTemporary",
             {},
             [](auto &t) {
               writeFile(t.in(".a.jpg.tmp"));
               rename(t.in(".a.jpg.tmp"), t.in("a.jpg"));
             },
             {"added a.jpg"}},
        Case{"RenamedToHidden",
             existing,
             [](auto &t) { rename(t.in("a.jpg"), t.in(".a.jpg")); },
             {"removed a.jpg"}},
        Case{"SubfoldersIgnored",
             {},
             [](auto &t) {
               ASSERT_TRUE(QDir().mkdir(t.in("sub")));
               writeFile(t.in("sub/inner.jpg"));
               rename(t.in("sub"), t.in("sub2.jpg"));
               ASSERT_TRUE(QDir(t.in("sub2.jpg")).removeRecursively());
             },
             {}},
        Case{"InOrder",
             existing,
             [](auto &t) {
               writeFile(t.in("b.jpg"));
               rename(t.in("a.jpg"), t.in("c.jpg"));
               QFile::remove(t.in("b.jpg"));
               writeFile(t.in("d.jpg"));
             },
             {"renamed a.jpg c.jpg", "added d.jpg"}},
        Case{"NonAsciiNames",
             {},
             [](auto &t) { writeFile(t.in(QString::fromUtf8("Ölfarbe – 写真.jpg"))); },
             {QString::fromUtf8("added Ölfarbe – 写真.jpg")}}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST_F(DirectoryWatcherTest, ABurstOfAThousandFilesIsOneDelivery) {
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.watch(folder));
  Recorder recorder(watcher);
  QStringList expected;
  for (int i = 0; i < 1000; ++i) {
    const QString name = QStringLiteral("img%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    writeFile(in(name));
    expected.append("added " + name);
  }
  ASSERT_TRUE(recorder.waitFor(expected.last())) << recorder.log.size();
  EXPECT_EQ(recorder.log, expected);
  EXPECT_EQ(recorder.deliveries, 1);
}

TEST_F(DirectoryWatcherTest, KernelQueueOverflowAsksForARescan) {
  QFile limits(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
  ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
  const int queueLimit = limits.readAll().trimmed().toInt();
  if (queueLimit <= 0 || queueLimit > 100000)
    GTEST_SKIP() << "kernel queue too long to fill quickly: " << queueLimit;

  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.watch(folder));
  Recorder recorder(watcher);
  // Each file queues at least a create and a close-after-write.
  for (int i = 0; i < queueLimit / 2 + 100; ++i)
    writeFile(in(QStringLiteral("img%1.jpg").arg(i)));
  ASSERT_TRUE(recorder.waitFor("overflow"));
  EXPECT_EQ(recorder.log, QStringList{"overflow"});

  writeFile(in(kEnd));
  ASSERT_TRUE(recorder.waitFor("added " + kEnd));
}

TEST_F(DirectoryWatcherTest, FolderDeleted) {
  writeFile(in("a.jpg"));
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.watch(folder));
  Recorder recorder(watcher);
  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(recorder.waitFor("folderDeleted"));
  EXPECT_EQ(recorder.log, QStringList{"folderDeleted"});
  EXPECT_FALSE(watcher.isWatching());
  EXPECT_EQ(DirectoryWatcher::kernelWatchCount(), 0);
}

TEST_F(DirectoryWatcherTest, FolderRenamedAndStillWatched) {
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.watch(folder));
  Recorder recorder(watcher);
  // Renamed beside itself, as in a file manager: the new path is found.
  const QString renamed = Sandbox::current()->work() + QStringLiteral("/renamed");
  rename(folder, renamed);
  ASSERT_TRUE(recorder.waitFor("folderRenamed")) << recorder.log.join(", ").toStdString();
  EXPECT_TRUE(watcher.isWatching());
  EXPECT_EQ(recorder.renamedTo, renamed);
  EXPECT_EQ(watcher.folder(), renamed);

  writeFile(renamed + "/a.jpg");
  ASSERT_TRUE(recorder.waitFor("added a.jpg"));
  EXPECT_EQ(recorder.log, (QStringList{"folderRenamed", "added a.jpg"}));

  // Moved into another folder: still watched, but where it went is unknown.
  recorder.log.clear();
  const QString moved = out("moved");
  rename(renamed, moved);
  ASSERT_TRUE(recorder.waitFor("folderRenamed"));
  EXPECT_TRUE(recorder.renamedTo.isEmpty());
  EXPECT_EQ(watcher.folder(), renamed);
  writeFile(moved + "/b.jpg");
  ASSERT_TRUE(recorder.waitFor("added b.jpg"));
}

TEST_F(DirectoryWatcherTest, ResumeAsksForARescanInsteadOfReportingOwnChanges) {
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.watch(folder));
  Recorder recorder(watcher);
  writeFile(in("before.jpg")); // pending when suspended: dropped too
  watcher.suspend();
  writeFile(in("a.jpg"));
  QTest::qWait(10);
  rename(in("a.jpg"), in("b.jpg"));
  watcher.resume();
  ASSERT_TRUE(recorder.waitFor("overflow"));

  writeFile(in(kEnd));
  ASSERT_TRUE(recorder.waitFor("added " + kEnd));
  EXPECT_EQ(recorder.log, (QStringList{"overflow", "added " + kEnd}));
}

TEST_F(DirectoryWatcherTest, WatchersOfOneFolderShareTheKernelWatch) {
  auto first = std::make_unique<DirectoryWatcher>();
  DirectoryWatcher second;
  ASSERT_TRUE(first->watch(folder));
  ASSERT_TRUE(second.watch(folder + "/"));
  EXPECT_EQ(DirectoryWatcher::kernelWatchCount(), 1);
  Recorder one(*first);
  Recorder two(second);

  writeFile(in("a.jpg"));
  ASSERT_TRUE(one.waitFor("added a.jpg"));
  ASSERT_TRUE(two.waitFor("added a.jpg"));

  first.reset();
  EXPECT_EQ(DirectoryWatcher::kernelWatchCount(), 1);
  writeFile(in("b.jpg"));
  ASSERT_TRUE(two.waitFor("added b.jpg"));
  EXPECT_EQ(two.log, (QStringList{"added a.jpg", "added b.jpg"}));

  second.stop();
  EXPECT_EQ(DirectoryWatcher::kernelWatchCount(), 0);
}

TEST_F(DirectoryWatcherTest, SuspendingOneWatcherLeavesTheOtherReporting) {
  DirectoryWatcher first;
  DirectoryWatcher second;
  ASSERT_TRUE(first.watch(folder));
  ASSERT_TRUE(second.watch(folder));
  Recorder one(first);
  Recorder two(second);
  first.suspend();
  writeFile(in("a.jpg"));
  ASSERT_TRUE(two.waitFor("added a.jpg"));
  EXPECT_TRUE(one.log.isEmpty());
}

TEST_F(DirectoryWatcherTest, WatchingWhatIsNotAFolderFails) {
  writeFile(in("a.jpg"));
  for (const QString &path : {in("missing"), in("a.jpg")}) {
    DirectoryWatcher watcher;
    EXPECT_FALSE(watcher.watch(path)) << path.toStdString();
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_TRUE(watcher.errorString().contains(path)) << watcher.errorString().toStdString();
  }
  EXPECT_EQ(DirectoryWatcher::kernelWatchCount(), 0);
}

TEST_F(DirectoryWatcherTest, StoppingFromAHandlerEndsTheDelivery) {
  DirectoryWatcher watcher;
  ASSERT_TRUE(watcher.watch(folder));
  Recorder recorder(watcher);
  QObject::connect(&watcher, &DirectoryWatcher::fileAdded, &watcher, [&] { watcher.stop(); });
  writeFile(in("a.jpg"));
  writeFile(in("b.jpg"));
  ASSERT_TRUE(recorder.waitFor("added a.jpg"));
  EXPECT_FALSE(watcher.isWatching());
  EXPECT_EQ(DirectoryWatcher::kernelWatchCount(), 0);
  QTest::qWait(2 * DirectoryWatcher::maxWait()); // nothing more may come; a pass does not depend on it
  EXPECT_EQ(recorder.log, QStringList{"added a.jpg"});
}

TEST_F(DirectoryWatcherTest, DeletingTheWatcherFromAHandlerIsSafe) {
  auto watcher = std::make_unique<DirectoryWatcher>();
  ASSERT_TRUE(watcher->watch(folder));
  int seen = 0;
  QObject::connect(watcher.get(), &DirectoryWatcher::fileAdded, [&] {
    ++seen;
    watcher.reset();
  });
  writeFile(in("a.jpg"));
  writeFile(in("b.jpg"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher; }, kWaitMs));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(DirectoryWatcher::kernelWatchCount(), 0);
}

} // namespace
