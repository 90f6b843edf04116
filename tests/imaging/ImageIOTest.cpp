/*
 * Checks ImageIO's Write, Read, Probe and CheckLimits, all of which report failure as an error
 * string in their result. Each test works inside the current Sandbox work folder: helpers build
 * paths there, read and write raw bytes, and list the folder so a test can confirm that nothing
 * extra was left behind. Failed writes are forced by a missing folder, a file where a folder
 * should be, a folder where the target should be, a lowered file-size limit and an over-wide JPEG.
 * The read tests cover progress reporting and the exact error messages, and a threaded test runs
 * writes and reads side by side on separate files.
 */
#include "imaging/ImageIO.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace ImageFixtures;

namespace {

// Joins the name to the work folder with '/', so a name may carry a subfolder such as
// "missing/picture.png".
QString Work(const QString &name) { return Sandbox::Current()->Work() + QLatin1Char('/') + name; }

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare equal; callers check existence first where that matters.
QByteArray ContentsOf(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from the helper, so the calling test carries on after
// a failed open.
void WriteFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

QStringList FolderListing() {
  // Hidden entries are included so a dot-named temporary file left by a write would show up;
  // dropping "." and ".." makes an empty folder give an empty list.
  return QDir(Sandbox::Current()->Work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

ImagePage PageOf(const QImage &image) {
  ImagePage page;
  page.image = image;
  return page;
}

// Lowers this process's file-size ceiling, the way a full disk stops a write
// part-way, without needing a mount of our own.
class FileSizeCeiling {
public:
  // Saves the limit and the old handler before lowering anything, so the destructor can restore
  // both. Ignoring SIGXFSZ makes a write past the limit fail with "File too large" instead of
  // killing the test process. Only the soft limit changes, so raising it back needs no privilege.
  explicit FileSizeCeiling(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeCeiling() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }
  // Copying is disabled so the saved limit and handler are restored exactly once.
  FileSizeCeiling(const FileSizeCeiling &) = delete;
  FileSizeCeiling &operator=(const FileSizeCeiling &) = delete;

private:
  rlimit saved_{};
  void (*savedHandler_)(int) = nullptr;
};

// Each name either has an extension with no writer or has no usable extension, and the message
// repeats the name as given. An empty page list and a null image must also fail, and the final
// listing shows that none of these calls created a file.
TEST(ImageIOWrite, RefusesTypesItCannotWrite) {
  const QImage picture = TestPattern(8, 8);
  for (const char *name : {"icon.ico", "pointer.cur", "notes.xyz", "no-extension", "trailing-dot."}) {
    SCOPED_TRACE(name);
    const WriteResult result = ImageIO::Write(Work(name), {PageOf(picture)});
    EXPECT_EQ(result.error.toStdString(), std::string(name) + " is not a supported save format!");
    EXPECT_FALSE(QFileInfo::exists(Work(name)));
  }
  const WriteResult empty = ImageIO::Write(Work("nothing.png"), {});
  EXPECT_EQ(empty.error.toStdString(), "There is no picture to save.");
  EXPECT_FALSE(ImageIO::Write(Work("null.png"), {PageOf(QImage())}).Ok());
  EXPECT_TRUE(FolderListing().isEmpty()) << FolderListing().join(' ').toStdString();
}

// A write that fails for any reason leaves the file that was there as it
// was, says why in the system's words, and leaves no temporary file behind.
TEST(ImageIOWrite, FailedWriteKeepsTheOriginalAndTellsWhy) {
  // limitFileSize turns on a FileSizeCeiling for the Write call only.
  struct Case {
    const char *what;
    std::function<QString()> prepare; // returns the target path
    QImage picture;
    const char *reason; // part of the message; nullptr for any
    bool limitFileSize;
  };
  // The bytes are not a picture, so finding them unchanged afterwards shows that the failed write
  // never touched the old file.
  const QByteArray original = "the original, not a picture at all";
  const Case cases[] = {
      {"folder missing", [] { return Work("missing/picture.png"); }, TestPattern(8, 8), "No such file",
       false},
      {"folder is a file",
       [&] {
         WriteFile(Work("plain"), original);
         return Work("plain/picture.png");
       },
       TestPattern(8, 8), "Not a directory", false},
      {"target is a folder",
       [&] {
         QDir().mkpath(Work("picture.png"));
         WriteFile(Work("picture.png/inside"), original);
         return Work("picture.png");
       },
       TestPattern(8, 8), "directory", false},
      {"disk full part-way",
       [&] {
         // 300 × 300 pixels at three or more bytes each is over 256 KB, far past the 64 KiB
         // ceiling, so the BMP write stops part-way.
         WriteFile(Work("picture.bmp"), original);
         return Work("picture.bmp");
       },
       TestPattern(300, 300), "File too large", true},
      {"encoder refuses", // JPEG has at most 65535 pixels a side
       [&] {
         WriteFile(Work("wide.jpg"), original);
         return Work("wide.jpg");
       },
       [] {
         // 70000 pixels is wider than JPEG allows; the reason is nullptr because any message is
         // accepted here.
         QImage wide(70000, 1, QImage::Format_RGB32);
         wide.fill(Qt::gray);
         return wide;
       }(),
       nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an empty work folder, so files from earlier cases do not show up in
    // its listing.
    QDir(Sandbox::Current()->Work()).removeRecursively();
    QDir().mkpath(Sandbox::Current()->Work());
    const QString target = c.prepare();
    // The listing is taken after prepare, so the files a case sets up are expected to survive the
    // failed write.
    const QStringList before = FolderListing();
    WriteResult result;
    {
      // The ceiling lives only inside this block, so the limit is back in place before the next
      // case's setup writes its files.
      std::unique_ptr<FileSizeCeiling> ceiling;
      if (c.limitFileSize)
        ceiling = std::make_unique<FileSizeCeiling>(64 * 1024);
      result = ImageIO::Write(target, {PageOf(c.picture)});
    }
    EXPECT_FALSE(result.Ok());
    if (c.reason) {
      EXPECT_TRUE(result.error.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
          << result.error.toStdString();
    }
    EXPECT_EQ(FolderListing(), before);
    // In the "folder missing" case the target never exists, so neither branch runs and only the
    // listing is checked.
    if (QFileInfo(target).isDir()) {
      EXPECT_EQ(ContentsOf(target + "/inside"), original);
    } else if (QFileInfo::exists(target)) {
      EXPECT_EQ(ContentsOf(target), original);
    }
  }
}

// The upper-case ".PNG" must still select the PNG writer, and a metadata source that does not
// exist must not stop the write.
TEST(ImageIOWrite, ReplacesTheOriginalKeepingItsPermissions) {
  const QString target = Work("Picture.PNG");
  WriteFile(target, "old contents");
  ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup));
  const QFileDevice::Permissions permissions = QFile::permissions(target);

  const QImage picture = TestPattern(24, 16, true);
  WriteRequest request;
  request.metadataSource = Work("no-such-source.jpg"); // metadata means nothing to PNG
  const WriteResult result = ImageIO::Write(target, {PageOf(picture)}, request);
  ASSERT_TRUE(result.Ok()) << result.error.toStdString();
  // Only the target is left, so the replacement went through no leftover temporary file.
  EXPECT_EQ(FolderListing(), QStringList{"Picture.PNG"});
  EXPECT_EQ(QFile::permissions(target), permissions);
  // Read back by Qt's own PNG reader as well as ours.
  EXPECT_EQ(MaxChannelDifference(QImage(target, "PNG"), picture), 0);

  std::vector<int> progress;
  ReadRequest readRequest;
  // Collects every percentage the reader reports; the last one must be 100.
  readRequest.progress = [&progress](int percent) { progress.push_back(percent); };
  const ReadResult read = ImageIO::Read(target, readRequest);
  ASSERT_TRUE(read.Ok()) << read.error.toStdString();
  EXPECT_EQ(read.pages.first().params.fileType, ImageFileType::Png);
  EXPECT_EQ(MaxChannelDifference(read.pages.first().image, picture), 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

// Readers are chosen by extension alone and every failure is an error, never
// an empty success.
TEST(ImageIORead, FilesThatCannotBeReadGiveAClearError) {
  // Real PNG bytes from Qt's writer, then copied below under names whose extensions do not match
  // them.
  QByteArray png;
  {
    QImage picture = TestPattern(8, 8);
    const QString path = Work("real.png");
    ASSERT_TRUE(picture.save(path, "PNG"));
    png = ContentsOf(path);
  }
  QDir().mkpath(Work("folder.png"));
  // notes.xyz holds valid PNG data, so its failure comes from the extension alone; disguised.bmp
  // holds PNG data under a BMP name.
  WriteFile(Work("notes.xyz"), png);
  WriteFile(Work("empty.png"), {});
  WriteFile(Work("disguised.bmp"), png);
  WriteFile(Work("noise.jpg"), QByteArray(4096, '\x5a'));

  struct Case {
    const char *name;
    QString message; // the exact message; empty for any
  };
  // The missing-file and folder messages quote the full path, while the unknown-extension message
  // names only the file.
  const Case cases[] = {
      {"gone.png", QStringLiteral("File \"%1\" Does Not Exist").arg(Work("gone.png"))},
      {"folder.png", QStringLiteral("\"%1\" is a folder, not an image file.").arg(Work("folder.png"))},
      {"notes.xyz", QStringLiteral("notes.xyz is not in a supported image format.")},
      {"empty.png", {}},
      {"disguised.bmp", {}},
      {"noise.jpg", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult read = ImageIO::Read(Work(c.name));
    EXPECT_FALSE(read.Ok());
    EXPECT_FALSE(read.error.isEmpty());
    EXPECT_TRUE(read.pages.isEmpty());
    // Probe must fail on the same files, and with the same text wherever an exact message is
    // given.
    const ProbeResult probe = ImageIO::Probe(Work(c.name));
    EXPECT_FALSE(probe.Ok());
    if (!c.message.isEmpty()) {
      EXPECT_EQ(read.error.toStdString(), c.message.toStdString());
      EXPECT_EQ(probe.error.toStdString(), c.message.toStdString());
    }
  }
  const ProbeResult real = ImageIO::Probe(Work("real.png"));
  ASSERT_TRUE(real.Ok()) << real.error.toStdString();
  EXPECT_EQ(real.size, QSize(8, 8));
  EXPECT_EQ(real.pageCount, 1);
}

// An empty string means the size is allowed; otherwise the message must contain the size as "W x
// H". 65535 is the largest side allowed, 15811² = 249,987,721 passes while 15812² = 250,019,344
// fails, and a zero or negative side fails. The same 10000 × 10000 passes with half a GiB already
// held but fails with just under a GiB held.
TEST(ImageIOLimits, MessagesNameTheSize) {
  constexpr qint64 kGiB = qint64(1) << 30;
  struct Case {
    QSize size;
    qint64 held;
    const char *named; // nullptr when within the limits
  };
  const Case cases[] = {
      {{65535, 1}, 0, nullptr},
      {{65536, 1}, 0, "65536 x 1"},
      {{1, 70000}, 0, "1 x 70000"},
      {{15811, 15811}, 0, nullptr}, // just under 250 megapixels
      {{15812, 15812}, 0, "15812 x 15812"},
      {{0, 5}, 0, "0 x 5"},
      {{5, -1}, 0, "5 x -1"},
      {{10000, 10000}, kGiB / 2, nullptr},
      {{10000, 10000}, kGiB - 100, "10000 x 10000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " held " << c.held);
    const QString message = ImageIO::CheckLimits(c.size, c.held);
    if (!c.named) {
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    } else {
      EXPECT_TRUE(message.contains(QLatin1String(c.named))) << message.toStdString();
    }
  }
}

// Codecs are shared by every thread: concurrent saves and loads of different
// pictures must not see each other's state.
TEST(ImageIOThreads, ConcurrentWritesAndReadsStayApart) {
  // Each thread gets its own size and alternating alpha; thread 1, for example, gets 27 × 15 with
  // no alpha.
  constexpr int kThreads = 4;
  std::vector<QImage> pictures;
  for (int i = 0; i < kThreads; ++i)
    pictures.push_back(TestPattern(20 + i * 7, 12 + i * 3, i % 2 == 0));
  // Each thread writes only its own slot, and the vectors are sized before any thread starts, so
  // no locking or reallocation is involved.
  std::vector<QString> errors(kThreads);
  std::vector<QImage> readBack(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const QString path = Work(QStringLiteral("thread-%1.png").arg(i));
      // The loop stops at the first error, so that error is the one reported.
      for (int round = 0; round < 5 && errors[i].isEmpty(); ++round) {
        const WriteResult written = ImageIO::Write(path, {PageOf(pictures[i])});
        // The read is skipped when the write failed, and the error then comes from the write
        // instead.
        const ReadResult read = written.Ok() ? ImageIO::Read(path) : ReadResult{};
        errors[i] = written.Ok() ? read.error : written.error;
        if (read.Ok())
          readBack[i] = read.pages.first().image;
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(errors[i].isEmpty()) << errors[i].toStdString();
    EXPECT_EQ(MaxChannelDifference(readBack[i], pictures[i]), 0);
  }
}

} // namespace
