/*
 * Checks the shared desktop thumbnail cache and the threaded thumbnail loader against each other.
 * ThumbnailCache names each entry after the MD5 of the file's URI and stores it privately with
 * tEXt metadata. Lookup accepts an entry only while the file's stamp still matches.
 * ThumbnailLoader takes requests keyed by ThumbnailTag and answers through ThumbnailReady or
 * ThumbnailFailed, which a Recorder collects in arrival order. Workers may still write the disk
 * cache after they answer, so tests call Settle before checking files or counting answers.
 * Pictures are written into the sandbox's work folder and entries land under its cache home.
 */
#include "imaging/ImageIO.h"
#include "imaging/Resampler.h"
#include "imaging/ThumbnailCache.h"
#include "imaging/ThumbnailLoader.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace ImageFixtures;

namespace {

// Group and other bits of every kind; cache entries and their folders must carry none of these.
constexpr QFile::Permissions kAnyGroupOrOther = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Writes one page through ImageIO, choosing the format from the name's extension. A failed write
// is only a non-fatal expectation, and the path is returned anyway, so later steps report the real
// symptom.
QString WritePicture(const QString &name, const QImage &image) {
  const QString path = WorkPath(name);
  const WriteResult written = ImageIO::Write(path, {ImagePage{image, {}}});
  EXPECT_TRUE(written.Ok()) << name.toStdString() << ": " << written.error.toStdString();
  return path;
}

// The modification time in milliseconds and the size in bytes: the pair that Store records and
// that Lookup compares against an entry.
ThumbnailCache::FileStamp StampOf(const QString &path) {
  const QFileInfo info(path);
  return {info.lastModified().toMSecsSinceEpoch(), info.size()};
}

// The modification time in the form that ThumbnailLoader::Request takes.
qint64 MtimeOf(const QString &path) { return QFileInfo(path).lastModified().toMSecsSinceEpoch(); }

// A solid marker picture, easy to tell apart from any scaled TestPattern.
QImage Filled(QSize size, Qt::GlobalColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// True only if every pixel equals colour.
bool IsAll(const QImage &image, QRgb colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != colour)
        return false;
    }
  }
  // A null image has no rows, so the loops alone would return true; it must count as a mismatch.
  return !image.isNull();
}

// Jobs of the loader may still be writing the cache after their answer.
void Settle() {
  // Waits for the loader's worker jobs, then delivers the signals they posted. This way every
  // answer and every cache write is complete before the caller checks.
  ThumbnailLoader::WaitForWorkers();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// One signal as received. A failure leaves image and originalSize empty and fills error; a success
// leaves error empty.
struct Answer {
  ThumbnailTag tag;
  QString path;
  QImage image;
  QSize originalSize;
  QString error;
};

// Everything a loader answers, in order.
class Recorder {
public:
  // context_ is the receiver context, so the lambdas run on the test's thread even when a worker
  // emits. They are dropped once the Recorder goes away.
  explicit Recorder(ThumbnailLoader &loader) {
    QObject::connect(&loader, &ThumbnailLoader::ThumbnailReady, &context_,
                     [this](ThumbnailTag tag, const QString &path, const QImage &image, QSize original) {
                       answers.push_back({tag, path, image, original, {}});
                     });
    QObject::connect(&loader, &ThumbnailLoader::ThumbnailFailed, &context_,
                     [this](ThumbnailTag tag, const QString &path, const QString &error) {
                       answers.push_back({tag, path, {}, {}, error});
                     });
  }
  // Spins the event loop until at least count answers have arrived, for up to 30 seconds. It
  // returns false on timeout, so callers ASSERT on it and stop rather than read missing answers.
  bool WaitFor(size_t count) {
    return QTest::qWaitFor([&] { return answers.size() >= count; }, 30000);
  }
  // The first answer carrying tag, or nullptr. The pointer points into answers and goes stale if
  // more answers arrive afterwards.
  const Answer *Of(ThumbnailTag tag) const {
    for (const Answer &answer : answers) {
      if (answer.tag == tag)
        return &answer;
    }
    return nullptr;
  }
  std::vector<Answer> answers;

private:
  // Declared after answers, so it is destroyed first. The connections are gone before the vector
  // they append to.
  QObject context_;
};

} // namespace

// ---------------------------------------------------------------- the cache

TEST(ThumbnailCache, NamesEntriesAsOtherDesktopProgramsDo) {
  // The standard's own example.
  const QString cache = Sandbox::Current()->CacheHome() + QStringLiteral("/thumbnails");
  // The same file gets the same hash in both classes; only the folder differs.
  EXPECT_EQ(ThumbnailCache::ThumbnailPathFor(QStringLiteral("/home/jens/photos/me.png"),
                                             ThumbnailSizeClass::Normal),
            cache + QStringLiteral("/normal/c6ee772d9e49320e97ec29a7eb5b1697.png"));
  EXPECT_EQ(
      ThumbnailCache::ThumbnailPathFor(QStringLiteral("/home/jens/photos/me.png"), ThumbnailSizeClass::Large),
      cache + QStringLiteral("/large/c6ee772d9e49320e97ec29a7eb5b1697.png"));

  // Escaped as GLib's g_filename_to_uri escapes (gio info shows the same).
  const struct {
    const char *path;
    const char *uri;
  } cases[] = {
      {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
      {"/tmp/a b#;%?[]^`{|}<>\"\xC3\xBC!$&'()*+,-.:=@_~.jpg",
       "file:///tmp/a%20b%23%3B%25%3F%5B%5D%5E%60%7B%7C%7D%3C%3E%22%C3%BC!$&'()*+,-.:=@_~.jpg"},
      {"/srv/./photos//old/../me.png", "file:///srv/photos/me.png"},
  };
  // The third case shows the path is cleaned first (".", "..", doubled slashes), so both spellings
  // share one URI and one entry.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ThumbnailCache::UriFor(QString::fromUtf8(c.path)), QByteArray(c.uri));
  }
  // The class follows the larger side of the box: 128 fits normal and 129 needs large. 1024 still
  // fits XXLarge, and 1025 fits no class, so the cache is not used.
  EXPECT_EQ(ThumbnailCache::ClassFor({128, 100}), ThumbnailSizeClass::Normal);
  EXPECT_EQ(ThumbnailCache::ClassFor({100, 129}), ThumbnailSizeClass::Large);
  EXPECT_EQ(ThumbnailCache::ClassFor({1024, 1024}), ThumbnailSizeClass::XXLarge);
  EXPECT_EQ(ThumbnailCache::ClassFor({1025, 10}), std::nullopt);
}

TEST(ThumbnailCache, StoresPrivateEntriesThatLookupFinds) {
  const QImage picture = TestPattern(400, 200);
  const QString file = WritePicture(QStringLiteral("photo one.png"), picture);
  const ThumbnailCache::FileStamp stamp = StampOf(file);
  const ThumbnailCache cache;
  // Store is given the full 400 x 200 picture and scales it into the class's box itself. Lookup
  // later returns exactly a Triangle resample to 256 x 128.
  ASSERT_TRUE(cache.Store(file, stamp, ThumbnailSizeClass::Large, picture, picture.size()));

  // Named after the MD5 of the address, worked out here independently.
  const QByteArray uri = "file://" + QFile::encodeName(Sandbox::Current()->Work()) + "/photo%20one.png";
  // The URI's space becomes %20, and the name is the hex MD5 of that URI plus ".png".
  const QString entry = Sandbox::Current()->CacheHome() + QStringLiteral("/thumbnails/large/") +
                        QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                        QStringLiteral(".png");
  ASSERT_EQ(ThumbnailCache::ThumbnailPathFor(file, ThumbnailSizeClass::Large), entry);
  ASSERT_TRUE(QFileInfo::exists(entry));

  // Private to the user, and nothing left behind but the entry itself.
  EXPECT_EQ(QFileInfo(entry).permissions() & (kAnyGroupOrOther | QFile::ExeOwner), QFile::Permissions());
  // The owner must still be able to rewrite the entry.
  EXPECT_TRUE(QFileInfo(entry).permissions() & QFile::WriteOwner);
  // The class folder and the cache root must both be closed to group and others.
  for (const QString &folder : {QFileInfo(entry).absolutePath(), cache.Root()})
    EXPECT_EQ(QFileInfo(folder).permissions() & kAnyGroupOrOther, QFile::Permissions())
        << folder.toStdString();
  // Hidden files count too, so no temporary file may remain beside the entry.
  EXPECT_EQ(QDir(QFileInfo(entry).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList(QFileInfo(entry).fileName()));

  // Plain tEXt chunks, which every reader of the cache understands.
  const QByteArray bytes = ReadBytes(entry);
  // Builds a raw tEXt chunk: the chunk type, then the keyword, a NUL and the value. The MTime
  // value is in whole seconds, stamp.modifiedMs / 1000.
  const auto text = [](const char *key, const QByteArray &value) {
    return QByteArray("tEXt") + key + '\0' + value;
  };
  EXPECT_TRUE(bytes.contains(text("Thumb::URI", uri)));
  EXPECT_TRUE(bytes.contains(text("Thumb::MTime", QByteArray::number(stamp.modifiedMs / 1000))));

  // A 256 box is served by the large entry. originalSize comes from what Store was told, not from
  // the entry's pixels.
  const auto found = cache.Lookup(file, stamp, {256, 256});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->originalSize, QSize(400, 200));
  EXPECT_EQ(MaxChannelDifference(found->image, Resample(picture, {256, 128}, ResampleFilter::Triangle)), 0);
  // A larger class serves a smaller box; a smaller one does not serve a
  // larger box, unless it holds the whole picture.
  EXPECT_TRUE(cache.Lookup(file, stamp, {100, 100}));
  // The large entry holds 256 x 128 of a 400 x 200 picture, too little for a 512 box.
  EXPECT_FALSE(cache.Lookup(file, stamp, {512, 512}));
  const QImage small = TestPattern(100, 60);
  const QString smallFile = WritePicture(QStringLiteral("small.png"), small);
  // A 100 x 60 picture fits the normal box whole. Its entry therefore serves even a 1000 x 1000
  // box, at the picture's own size and never enlarged.
  ASSERT_TRUE(cache.Store(smallFile, StampOf(smallFile), ThumbnailSizeClass::Normal, small, small.size()));
  const auto whole = cache.Lookup(smallFile, StampOf(smallFile), {1000, 1000});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->image.size(), small.size());

  // GLib finds and accepts the entry too, when its tool is at hand.
  QString output;
  // Runs only when gio is installed and succeeds; otherwise the check is skipped without failing.
  if (!QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty() &&
      RunTool(QStringLiteral("gio"),
              {QStringLiteral("info"), QStringLiteral("-a"),
               QStringLiteral("thumbnail::path,thumbnail::is-valid"), file},
              &output)) {
    EXPECT_TRUE(output.contains(entry)) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("thumbnail::is-valid: TRUE"))) << output.toStdString();
  }
}

TEST(ThumbnailCache, IgnoresEntriesThatNoLongerMatchTheFile) {
  const ThumbnailCache cache;
  const QImage picture = TestPattern(160, 120);
  const QString other = WritePicture(QStringLiteral("other.png"), picture);
  // This entry is copied over another file's entry in the "entry of another file" case. It then
  // carries the wrong URI for that file.
  ASSERT_TRUE(cache.Store(other, StampOf(other), ThumbnailSizeClass::Normal, picture, picture.size()));
  const QString otherEntry = ThumbnailCache::ThumbnailPathFor(other, ThumbnailSizeClass::Normal);

  // Each case spoils either the stamp, which is passed by reference so Lookup sees the change, or
  // the entry on disk.
  const struct {
    const char *what;
    std::function<void(const QString &entry, ThumbnailCache::FileStamp &stamp)> spoil;
  } cases[] = {
      {"file modified since", [](const QString &, ThumbnailCache::FileStamp &s) { s.modifiedMs += 2000; }},
      {"file size changed", [](const QString &, ThumbnailCache::FileStamp &s) { s.size += 1; }},
      {"entry of another file",
       [&](const QString &entry, ThumbnailCache::FileStamp &) {
         QFile::remove(entry);
         ASSERT_TRUE(QFile::copy(otherEntry, entry));
       }},
      {"not a PNG", [](const QString &entry, ThumbnailCache::FileStamp &) { WriteBytes(entry, "garbage"); }},
      {"cut off",
       [](const QString &entry, ThumbnailCache::FileStamp &) {
         // Keeps the first half of the entry's bytes, so the PNG ends part way through.
         WriteBytes(entry, ReadBytes(entry).left(int(QFileInfo(entry).size() / 2)));
       }},
  };
  int index = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own file (p0.png, p1.png, ...) and entry, so a spoiled entry cannot leak
    // into the next case.
    const QString file = WritePicture(QStringLiteral("p%1.png").arg(index++), picture);
    ThumbnailCache::FileStamp stamp = StampOf(file);
    ASSERT_TRUE(cache.Store(file, stamp, ThumbnailSizeClass::Normal, picture, picture.size()));
    // The entry is proven good before spoiling, so the false Lookup below is caused by the spoil
    // alone.
    ASSERT_TRUE(cache.Lookup(file, stamp, {128, 128}));
    c.spoil(ThumbnailCache::ThumbnailPathFor(file, ThumbnailSizeClass::Normal), stamp);
    EXPECT_FALSE(cache.Lookup(file, stamp, {128, 128}));
  }
}

TEST(ThumbnailCache, NeverCachesItselfAndFailsQuietly) {
  const ThumbnailCache cache;
  const QImage picture = TestPattern(64, 64);
  // A picture inside the cache (someone browsing ~/.cache/thumbnails).
  ASSERT_TRUE(QDir().mkpath(cache.Root() + QStringLiteral("/normal")));
  const QString inside = cache.Root() + QStringLiteral("/normal/0123.png");
  ASSERT_TRUE(picture.save(inside));
  // Store refuses sources inside its own root. The folder still holds only the picture that was
  // saved there.
  EXPECT_FALSE(cache.Store(inside, StampOf(inside), ThumbnailSizeClass::Normal, picture));
  EXPECT_EQ(QDir(cache.Root() + QStringLiteral("/normal")).entryList(QDir::Files),
            QStringList(QStringLiteral("0123.png")));

  // A cache that cannot be made: a file stands where its folder would be.
  const QString blocked = WorkPath(QStringLiteral("blocked"));
  // A plain file named blocked, so no folder can be created beneath it.
  ASSERT_TRUE(WriteBytes(blocked, "x"));
  const QString file = WritePicture(QStringLiteral("photo.png"), picture);
  // Store reports false instead of failing loudly when it cannot create its folders. Lookup
  // likewise misses when its root is a file.
  EXPECT_FALSE(ThumbnailCache(blocked + QStringLiteral("/thumbnails"))
                   .Store(file, StampOf(file), ThumbnailSizeClass::Normal, picture));
  EXPECT_FALSE(ThumbnailCache(blocked).Lookup(file, StampOf(file), {128, 128}));
}

// ---------------------------------------------------------------- the loader

TEST(ThumbnailLoader, FitsEachFormatIntoTheBoxWithItsShape) {
  // Each picture is fitted inside 128 x 128 with its aspect kept: 400 x 300 becomes 128 x 96, and
  // 500 x 200 becomes 128 x 51 (200 * 128 / 500 = 51.2).
  const struct {
    const char *name;
    QSize size;
    bool alpha;
    QSize expected;
    double tolerance; // mean channel difference from a direct scale
  } cases[] = {
      {"photo.jpg", {400, 300}, false, {128, 96}, 6},
      {"tall.png", {300, 400}, true, {96, 128}, 2},
      {"wide.tif", {500, 200}, false, {128, 51}, 2},
      {"small.gif", {120, 90}, false, {120, 90}, 12}, // smaller than the box: never enlarged
  };
  // All requests go to one loader with tag {1, n}. Answers may come back in any order, so they are
  // matched by tag.
  ThumbnailLoader loader;
  Recorder recorder(loader);
  quint64 item = 0;
  for (const auto &c : cases) {
    const QString path =
        WritePicture(QString::fromLatin1(c.name), TestPattern(c.size.width(), c.size.height(), c.alpha));
    loader.Request({1, item++}, path, MtimeOf(path), {128, 128});
  }
  // std::size(cases) is four, one answer per file.
  ASSERT_TRUE(recorder.WaitFor(std::size(cases)));
  item = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Answer *answer = recorder.Of({1, item++});
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->error.isEmpty()) << answer->error.toStdString();
    EXPECT_EQ(answer->path, WorkPath(QString::fromLatin1(c.name)));
    EXPECT_EQ(answer->originalSize, c.size);
    EXPECT_EQ(answer->image.size(), c.expected);
    // Alpha survives only where the source had it; opaque formats answer without an alpha channel.
    EXPECT_EQ(answer->image.hasAlphaChannel(), c.alpha);
    const QImage direct =
        Resample(TestPattern(c.size.width(), c.size.height(), c.alpha), c.expected, ResampleFilter::Triangle);
    // Compared with a direct Triangle resample of the original pattern. The JPEG source is lossy,
    // hence the wider tolerance for it.
    EXPECT_LT(MeanChannelDifference(answer->image, direct), c.tolerance);
  }
  // Nothing is still waiting once every request has been answered.
  EXPECT_EQ(loader.PendingCount(), 0);
  // After Settle, no duplicate answers may arrive. Each file must have a normal entry, because the
  // 128 box maps to that class and entries are written after answering.
  Settle();
  EXPECT_EQ(recorder.answers.size(), std::size(cases));
  for (const auto &c : cases)
    EXPECT_TRUE(QFileInfo::exists(
        ThumbnailCache::ThumbnailPathFor(WorkPath(QString::fromLatin1(c.name)), ThumbnailSizeClass::Normal)));
}

TEST(ThumbnailLoader, TakesMemoryThenDiskCacheAndNoticesChangedFiles) {
  const QString path = WritePicture(QStringLiteral("photo.jpg"), TestPattern(600, 400));
  const qint64 mtime = MtimeOf(path);
  const QString entry = ThumbnailCache::ThumbnailPathFor(path, ThumbnailSizeClass::Large);
  {
    // Scoped so the first loader and its memory cache are gone before the second loader asks.
    ThumbnailLoader first;
    Recorder recorder(first);
    first.Request({1, 1}, path, mtime, {256, 256});
    ASSERT_TRUE(recorder.WaitFor(1));
    // A 600 x 400 picture in a 256 box gives 256 x 171 (400 * 256 / 600 = 170.7).
    EXPECT_EQ(recorder.answers[0].image.size(), QSize(256, 171));
  }
  // The first loader's job writes the large entry after answering, so Settle comes before the
  // existence check.
  Settle();
  ASSERT_TRUE(QFileInfo::exists(entry));

  // Marker pixels in the entry: a new loader must show them.
  const ThumbnailCache cache;
  // The entry is replaced with solid magenta under the file's current stamp. A magenta answer
  // proves the new loader took the disk entry instead of decoding the JPEG.
  ASSERT_TRUE(cache.Store(path, StampOf(path), ThumbnailSizeClass::Large, Filled({256, 171}, Qt::magenta),
                          {600, 400}));
  ThumbnailLoader second;
  Recorder recorder(second);
  second.Request({2, 1}, path, mtime, {256, 256});
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_TRUE(IsAll(recorder.answers[0].image, qRgb(255, 0, 255)));
  EXPECT_EQ(recorder.answers[0].originalSize, QSize(600, 400));

  // Its memory answers before the disk does, also for a smaller box.
  ASSERT_TRUE(
      cache.Store(path, StampOf(path), ThumbnailSizeClass::Large, Filled({256, 171}, Qt::green), {600, 400}));
  // The disk entry is now green, yet both answers are magenta, so the loader's memory answered.
  // For the 90 box the 256 x 171 memory copy is scaled to 90 x 60 (171 * 90 / 256 = 60.1).
  second.Request({2, 2}, path, mtime, {256, 256});
  second.Request({2, 3}, path, mtime, {90, 90});
  ASSERT_TRUE(recorder.WaitFor(3));
  EXPECT_TRUE(IsAll(recorder.Of({2, 2})->image, qRgb(255, 0, 255)));
  EXPECT_EQ(recorder.Of({2, 3})->image.size(), QSize(90, 60));
  EXPECT_TRUE(IsAll(recorder.Of({2, 3})->image, qRgb(255, 0, 255)));

  // The file changed: neither memory (new time) nor disk (stale entry) count.
  QFile file(path);
  // Moving the modification time 10 s later makes the memory copy, keyed by the old time, and the
  // disk entry, whose stamp no longer matches, both unusable.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const QDateTime later = QFileInfo(path).lastModified().addSecs(10);
  ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
  file.close();
  second.Request({2, 4}, path, later.toMSecsSinceEpoch(), {256, 256});
  ASSERT_TRUE(recorder.WaitFor(4));
  const QImage fresh = recorder.Of({2, 4})->image;
  // The fresh answer is a real decode of the file, close to a direct resample of the pattern.
  EXPECT_LT(
      MeanChannelDifference(fresh, Resample(TestPattern(600, 400), {256, 171}, ResampleFilter::Triangle)), 6);
  Settle();
  // After Settle, the disk entry has been rewritten with the fresh picture under the new stamp.
  const auto renewed = cache.Lookup(path, StampOf(path), {256, 256});
  ASSERT_TRUE(renewed);
  EXPECT_EQ(MaxChannelDifference(renewed->image, fresh), 0);
}

// One worker, started paused, so the whole queue is settled before anything runs and the answer
// order follows the queue alone.
TEST(ThumbnailLoader, AnswersByPriorityAndNeverAfterCancelling) {
  std::vector<QString> files;
  for (int i = 0; i < 3; ++i)
    files.push_back(WritePicture(QStringLiteral("f%1.png").arg(i), TestPattern(64 + i, 48)));
  ThumbnailLoader loader;
  Recorder recorder(loader);
  loader.SetMaxThreads(1);
  loader.SetPaused(true);
  // Items 0 to 5 use the three files in turn at the default priority.
  for (quint64 item = 0; item < 6; ++item)
    loader.Request({7, item}, files[item % 3], 0, {32, 32});
  // Item 6 is queued with priority 5.
  loader.Request({7, 6}, files[0], 0, {32, 32}, 5);
  // Raises waiting item 2 to priority 10. SetPriority returns false for a tag that is not waiting,
  // such as item 99.
  EXPECT_TRUE(loader.SetPriority({7, 2}, 10));
  EXPECT_FALSE(loader.SetPriority({7, 99}, 10));
  // Item 4 is dropped before it starts.
  loader.Cancel({7, 4});
  loader.Request({7, 5}, files[1], 0, {16, 16}); // replaces the waiting one: asked again, last in line
  // Six remain waiting: 0, 1, 2, 3, 5 and 6.
  EXPECT_EQ(loader.PendingCount(), 6);
  loader.SetPaused(false);
  ASSERT_TRUE(recorder.WaitFor(6));
  Settle();

  std::vector<quint64> order;
  for (const Answer &answer : recorder.answers) {
    EXPECT_TRUE(answer.error.isEmpty());
    order.push_back(answer.tag.item);
  }
  // Highest priority first: 2 (10), then 6 (5). Equal priorities follow queue order: 0, 1, 3, and
  // 5 last, because it was queued again.
  EXPECT_EQ(order, (std::vector<quint64>{2, 6, 0, 1, 3, 5}));
  EXPECT_EQ(recorder.Of({7, 5})->path, files[1]);
  // The replacing request wins: files[1] is 65 x 48, so a 16 box gives 16 x 12 (48 * 16 / 65 =
  // 11.8).
  EXPECT_EQ(recorder.Of({7, 5})->image.size(), QSize(16, 12));
  EXPECT_EQ(loader.PendingCount(), 0);

  // Cancelled while waiting or while being made: no answer ever comes.
  recorder.answers.clear();
  // Paused again, so CancelAll removes both requests before either can start.
  loader.SetPaused(true);
  loader.Request({8, 0}, files[0], 1, {40, 40});
  loader.Request({8, 1}, files[1], 1, {40, 40});
  loader.CancelAll();
  loader.SetPaused(false);
  // With the loader running, item 2 may already be in a worker when it is cancelled. No answer may
  // come either way.
  loader.Request({8, 2}, files[2], 1, {40, 40});
  loader.Cancel({8, 2});
  EXPECT_EQ(loader.PendingCount(), 0);
  Settle();
  EXPECT_TRUE(recorder.answers.empty());
}

// An unreadable file and a missing one fail. A JPEG cut to two thirds still decodes, but neither
// may be written to the cache.
TEST(ThumbnailLoader, ReportsBrokenFilesAndKeepsCutOffOnesOutOfTheCache) {
  const QString broken = WorkPath(QStringLiteral("broken.jpg"));
  ASSERT_TRUE(WriteBytes(broken, "this is no JPEG at all"));
  const QString missing = WorkPath(QStringLiteral("missing.png"));
  const QString whole = WritePicture(QStringLiteral("whole.jpg"), TestPattern(320, 240));
  const QString cut =
      TruncatedCopy(whole, QFileInfo(whole).size() * 2 / 3, WorkPath(QStringLiteral("cut.jpg")));

  ThumbnailLoader loader;
  Recorder recorder(loader);
  loader.Request({1, 0}, broken, MtimeOf(broken), {128, 128});
  loader.Request({1, 1}, missing, 0, {128, 128});
  loader.Request({1, 2}, cut, MtimeOf(cut), {128, 128});
  ASSERT_TRUE(recorder.WaitFor(3));
  Settle();
  for (const quint64 item : {0, 1}) {
    const Answer *answer = recorder.Of({1, item});
    ASSERT_NE(answer, nullptr);
    EXPECT_FALSE(answer->error.isEmpty());
    EXPECT_TRUE(answer->image.isNull());
  }
  EXPECT_TRUE(recorder.Of({1, 2})->error.isEmpty());
  // The 320 x 240 picture fitted into 128 gives 128 x 96, even though its data is incomplete.
  EXPECT_EQ(recorder.Of({1, 2})->image.size(), QSize(128, 96));
  EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::ThumbnailPathFor(cut, ThumbnailSizeClass::Normal)));
  EXPECT_FALSE(QFileInfo::exists(ThumbnailCache::ThumbnailPathFor(broken, ThumbnailSizeClass::Normal)));
  // Exactly one answer per request: three in all, with no retries.
  EXPECT_EQ(recorder.answers.size(), 3u);
}

TEST(ThumbnailLoader, KeepsItsMemoryWithinTheLimit) {
  ThumbnailLoader loader;
  Recorder recorder(loader);
  // Each 200 x 150 picture fits the box as 128 x 96 at 4 bytes a pixel, 49152 bytes.
  const qint64 oneThumbnail = 128 * 96 * 4;
  // The limit holds three thumbnails and 100 bytes more, too little for a fourth. After six
  // answers, exactly three remain in memory.
  loader.SetMemoryLimit(3 * oneThumbnail + 100);
  for (quint64 i = 0; i < 6; ++i) {
    const QString path = WritePicture(QStringLiteral("m%1.png").arg(i), TestPattern(200, 150));
    loader.Request({1, i}, path, MtimeOf(path), {128, 128});
  }
  ASSERT_TRUE(recorder.WaitFor(6));
  EXPECT_EQ(loader.MemoryUsed(), 3 * oneThumbnail);
  // Lowering the limit takes effect at once, emptying the memory cache.
  loader.SetMemoryLimit(0);
  EXPECT_EQ(loader.MemoryUsed(), 0);
  Settle();
}

// A new loader each round is destroyed with up to 12 jobs queued or running.
TEST(ThumbnailLoader, MayBeDestroyedWhileJobsRun) {
  std::vector<QString> files;
  for (int i = 0; i < 4; ++i)
    files.push_back(WritePicture(QStringLiteral("big%1.jpg").arg(i), TestPattern(1200 + i, 900)));
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    int answers = 0;
    QObject context;
    {
      auto loader = std::make_unique<ThumbnailLoader>();
      // No disk cache, so every request decodes from its file.
      loader->SetDiskCacheEnabled(false);
      // The context object outlives the loader, so any answer after destruction would still be
      // counted.
      QObject::connect(loader.get(), &ThumbnailLoader::ThumbnailReady, &context, [&] { ++answers; });
      QObject::connect(loader.get(), &ThumbnailLoader::ThumbnailFailed, &context, [&] { ++answers; });
      // Box widths 100 to 111 differ for every request, so nothing is served from memory and every
      // job does real work.
      for (quint64 item = 0; item < 12; ++item)
        loader->Request({quint64(round), item}, files[item % 4], 0, {100 + int(item), 100});
      // Half the rounds go while the first answers are on their way.
      if (round % 2) {
        // Odd rounds wait until the first answer has arrived, so destruction falls while other
        // jobs run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 30000));
      }
    }
    // Answers counted at destruction must not grow while leftover work finishes.
    const int seen = answers;
    Settle();
    EXPECT_EQ(answers, seen);
  }
}

// Qt scales and converts large images on the GUI thread by handing slices
// to its global pool and waiting for them; a folder's thumbnails must leave
// that pool free, or showing a picture waits for the last thumbnail.
TEST(ThumbnailLoader, LeavesQtsOwnThreadsFree) {
  // Large pictures, and 24 requests with distinct boxes, keep the loader busy well past its first
  // answer.
  std::vector<QString> files;
  for (int i = 0; i < 3; ++i)
    files.push_back(WritePicture(QStringLiteral("busy%1.jpg").arg(i), TestPattern(1600 + i, 1200)));
  ThumbnailLoader loader;
  loader.SetDiskCacheEnabled(false);
  Recorder recorder(loader);
  constexpr int kJobs = 24;
  for (quint64 item = 0; item < kJobs; ++item)
    loader.Request({1, item}, files[item % 3], 0, {100 + int(item), 100});
  ASSERT_TRUE(recorder.WaitFor(1));
  // Checked while the loader is still working: no thread of Qt's global pool may be busy.
  EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
  ASSERT_TRUE(recorder.WaitFor(kJobs));
  Settle();
}
