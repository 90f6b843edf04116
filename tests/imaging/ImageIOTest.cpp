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

QString work(const QString &name) { return Sandbox::current()->work() + QLatin1Char('/') + name; }

QByteArray contentsOf(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

QStringList folderListing() {
  return QDir(Sandbox::current()->work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

ImagePage pageOf(const QImage &image) {
  ImagePage page;
  page.image = image;
  return page;
}

// Lowers this process's file-size ceiling, the way a full disk stops a write
// part-way, without needing a mount of our own.
class FileSizeCeiling {
public:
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
  FileSizeCeiling(const FileSizeCeiling &) = delete;
  FileSizeCeiling &operator=(const FileSizeCeiling &) = delete;

private:
  rlimit saved_{};
  void (*savedHandler_)(int) = nullptr;
};

TEST(ImageIOWrite, RefusesTypesItCannotWrite) {
  const QImage picture = TestPattern(8, 8);
  for (const char *name : {"icon.ico", "pointer.cur", "notes.xyz", "no-extension", "trailing-dot."}) {
    SCOPED_TRACE(name);
    const WriteResult result = ImageIO::Write(work(name), {pageOf(picture)});
    EXPECT_EQ(result.error.toStdString(), std::string(name) + " is not a supported save format!");
    EXPECT_FALSE(QFileInfo::exists(work(name)));
  }
  const WriteResult empty = ImageIO::Write(work("nothing.png"), {});
  EXPECT_EQ(empty.error.toStdString(), "There is no picture to save.");
  EXPECT_FALSE(ImageIO::Write(work("null.png"), {pageOf(QImage())}).ok());
  EXPECT_TRUE(folderListing().isEmpty()) << folderListing().join(' ').toStdString();
}

// A write that fails for any reason leaves the file that was there as it
// was, says why in the system's words, and leaves no temporary file behind.
TEST(ImageIOWrite, FailedWriteKeepsTheOriginalAndTellsWhy) {
  struct Case {
    const char *what;
    std::function<QString()> prepare; // returns the target path
    QImage picture;
    const char *reason; // part of the message; nullptr for any
    bool limitFileSize;
  };
  const QByteArray original = "the original, not a picture at all";
  const Case cases[] = {
      {"folder missing", [] { return work("missing/picture.png"); }, TestPattern(8, 8), "No such file",
       false},
      {"folder is a file",
       [&] {
         writeFile(work("plain"), original);
         return work("plain/picture.png");
       },
       TestPattern(8, 8), "Not a directory", false},
      {"target is a folder",
       [&] {
         QDir().mkpath(work("picture.png"));
         writeFile(work("picture.png/inside"), original);
         return work("picture.png");
       },
       TestPattern(8, 8), "directory", false},
      {"disk full part-way",
       [&] {
         writeFile(work("picture.bmp"), original);
         return work("picture.bmp");
       },
       TestPattern(300, 300), "File too large", true},
      {"encoder refuses", // JPEG has at most 65535 pixels a side
       [&] {
         writeFile(work("wide.jpg"), original);
         return work("wide.jpg");
       },
       [] {
         QImage wide(70000, 1, QImage::Format_RGB32);
         wide.fill(Qt::gray);
         return wide;
       }(),
       nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QDir(Sandbox::current()->work()).removeRecursively();
    QDir().mkpath(Sandbox::current()->work());
    const QString target = c.prepare();
    const QStringList before = folderListing();
    WriteResult result;
    {
      std::unique_ptr<FileSizeCeiling> ceiling;
      if (c.limitFileSize)
        ceiling = std::make_unique<FileSizeCeiling>(64 * 1024);
      result = ImageIO::Write(target, {pageOf(c.picture)});
    }
    EXPECT_FALSE(result.ok());
    if (c.reason) {
      EXPECT_TRUE(result.error.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
          << result.error.toStdString();
    }
    EXPECT_EQ(folderListing(), before);
    if (QFileInfo(target).isDir()) {
      EXPECT_EQ(contentsOf(target + "/inside"), original);
    } else if (QFileInfo::exists(target)) {
      EXPECT_EQ(contentsOf(target), original);
    }
  }
}

TEST(ImageIOWrite, ReplacesTheOriginalKeepingItsPermissions) {
  const QString target = work("Picture.PNG");
  writeFile(target, "old contents");
  ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup));
  const QFileDevice::Permissions permissions = QFile::permissions(target);

  const QImage picture = TestPattern(24, 16, true);
  WriteRequest request;
  request.metadataSource = work("no-such-source.jpg"); // metadata means nothing to PNG
  const WriteResult result = ImageIO::Write(target, {pageOf(picture)}, request);
  ASSERT_TRUE(result.ok()) << result.error.toStdString();
  EXPECT_EQ(folderListing(), QStringList{"Picture.PNG"});
  EXPECT_EQ(QFile::permissions(target), permissions);
  // Read back by Qt's own PNG reader as well as ours.
  EXPECT_EQ(MaxChannelDifference(QImage(target, "PNG"), picture), 0);

  std::vector<int> progress;
  ReadRequest readRequest;
  readRequest.progress = [&progress](int percent) { progress.push_back(percent); };
  const ReadResult read = ImageIO::Read(target, readRequest);
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  EXPECT_EQ(read.pages.first().params.fileType, ImageFileType::Png);
  EXPECT_EQ(MaxChannelDifference(read.pages.first().image, picture), 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

// Readers are chosen by extension alone and every failure is an error, never
// an empty success.
TEST(ImageIORead, FilesThatCannotBeReadGiveAClearError) {
  QByteArray png;
  {
    QImage picture = TestPattern(8, 8);
    const QString path = work("real.png");
    ASSERT_TRUE(picture.save(path, "PNG"));
    png = contentsOf(path);
  }
  QDir().mkpath(work("folder.png"));
  writeFile(work("notes.xyz"), png);
  writeFile(work("empty.png"), {});
  writeFile(work("disguised.bmp"), png);
  writeFile(work("noise.jpg"), QByteArray(4096, '\x5a'));

  struct Case {
    const char *name;
    QString message; // the exact message; empty for any
  };
  const Case cases[] = {
      {"gone.png", QStringLiteral("File \"%1\" Does Not Exist").arg(work("gone.png"))},
      {"folder.png", QStringLiteral("\"%1\" is a folder, not an image file.").arg(work("folder.png"))},
      {"notes.xyz", QStringLiteral("notes.xyz is not in a supported image format.")},
      {"empty.png", {}},
      {"disguised.bmp", {}},
      {"noise.jpg", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult read = ImageIO::Read(work(c.name));
    EXPECT_FALSE(read.ok());
    EXPECT_FALSE(read.error.isEmpty());
    EXPECT_TRUE(read.pages.isEmpty());
    const ProbeResult probe = ImageIO::Probe(work(c.name));
    EXPECT_FALSE(probe.ok());
    if (!c.message.isEmpty()) {
      EXPECT_EQ(read.error.toStdString(), c.message.toStdString());
      EXPECT_EQ(probe.error.toStdString(), c.message.toStdString());
    }
  }
  const ProbeResult real = ImageIO::Probe(work("real.png"));
  ASSERT_TRUE(real.ok()) << real.error.toStdString();
  EXPECT_EQ(real.size, QSize(8, 8));
  EXPECT_EQ(real.pageCount, 1);
}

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
  constexpr int kThreads = 4;
  std::vector<QImage> pictures;
  for (int i = 0; i < kThreads; ++i)
    pictures.push_back(TestPattern(20 + i * 7, 12 + i * 3, i % 2 == 0));
  std::vector<QString> errors(kThreads);
  std::vector<QImage> readBack(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const QString path = work(QStringLiteral("thread-%1.png").arg(i));
      for (int round = 0; round < 5 && errors[i].isEmpty(); ++round) {
        const WriteResult written = ImageIO::Write(path, {pageOf(pictures[i])});
        const ReadResult read = written.ok() ? ImageIO::Read(path) : ReadResult{};
        errors[i] = written.ok() ? read.error : written.error;
        if (read.ok())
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
