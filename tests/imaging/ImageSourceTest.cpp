// What the readers do with the file they are given: only regular files are
// opened, a file is decoded from one copy of its bytes, the pages of a file
// are walked once, and a read can be stopped.

#include "imaging/ImageIO.h"
#include "imaging/ThumbnailLoader.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stop_token>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

using namespace ImageFixtures;

namespace {

QString Work(const QString &name) { return Sandbox::Current()->Work() + QLatin1Char('/') + name; }

// Keeps a named pipe from blocking the test for good should a reader open
// it after all: a writer opens and closes it over and over, so that such a
// reader sees the end of the data at once and the test fails instead of
// hanging. While no reader opens the pipe, the writer waits in its first
// open; the destructor releases it by opening the reading end itself.
class PipeGuard {
public:
  explicit PipeGuard(const QString &path) : path_(QFile::encodeName(path)) {
    writer_ = std::thread([this] {
      for (;;) {
        const int fd = ::open(path_.constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0)
          ::close(fd);
        if (done_.load() || fd < 0)
          return;
        ++opensByReaders_;
      }
    });
  }
  ~PipeGuard() {
    done_ = true;
    const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (fd >= 0)
      ::close(fd);
  }
  PipeGuard(const PipeGuard &) = delete;
  PipeGuard &operator=(const PipeGuard &) = delete;

  int OpensByReaders() const { return opensByReaders_.load(); }

private:
  QByteArray path_;
  std::atomic<bool> done_{false};
  std::atomic<int> opensByReaders_{0};
  std::thread writer_;
};

// A TIFF of count pages of side × side grey pixels, page n of value n % 256.
bool WriteManyPageTiff(const QString &path, int count, int side) {
  TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif)
    return false;
  std::vector<uint8_t> row(size_t(side), 0);
  bool ok = true;
  for (int page = 0; page < count && ok; ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(side));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(side));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(side));
    std::fill(row.begin(), row.end(), uint8_t(page % 256));
    for (int y = 0; y < side && ok; ++y)
      ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    ok = ok && TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return ok;
}

QByteArray Encoded(const QString &extension, const QImage &image) {
  const QString path = Work(QStringLiteral("encoded") + extension);
  ImagePage page;
  page.image = image;
  const WriteResult written = ImageIO::Write(path, {page});
  EXPECT_TRUE(written.Ok()) << extension.toStdString() << ": " << written.error.toStdString();
  QByteArray bytes = ReadBytes(path);
  QFile::remove(path);
  return bytes;
}

// Overwrites the file in place, as a program saving over it does.
void RewriteInPlace(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(ImageSource, PipesDevicesAndLinksToThemAreRefusedUnopened) {
  const QString pipe = Work(QStringLiteral("pipe.png"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString pipeLink = Work(QStringLiteral("pipe-link.gif"));
  ASSERT_TRUE(QFile::link(pipe, pipeLink));
  const QString tiffPipe = Work(QStringLiteral("pages.tif"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(tiffPipe).constData(), 0600), 0);
  const QString deviceLink = Work(QStringLiteral("device.jpg"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), deviceLink));
  PipeGuard guard(pipe);
  PipeGuard tiffGuard(tiffPipe);

  struct Case {
    QString path;
    QString message;
  };
  const Case cases[] = {
      {pipe, QStringLiteral("\"%1\" is a named pipe, not an image file.").arg(pipe)},
      {pipeLink, QStringLiteral("\"%1\" is a named pipe, not an image file.").arg(pipeLink)},
      {tiffPipe, QStringLiteral("\"%1\" is a named pipe, not an image file.").arg(tiffPipe)},
      {deviceLink, QStringLiteral("\"%1\" is a device, not an image file.").arg(deviceLink)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const ReadResult read = ImageIO::Read(c.path);
    EXPECT_EQ(read.error.toStdString(), c.message.toStdString());
    const ProbeResult probe = ImageIO::Probe(c.path);
    EXPECT_EQ(probe.error.toStdString(), c.message.toStdString());
    ReadRequest all;
    all.pages = ReadRequest::AllPages;
    int visits = 0;
    const VisitResult visit = ImageIO::VisitPages(c.path, all, [&](ImagePage &) { return ++visits > 0; });
    EXPECT_EQ(visit.error.toStdString(), c.message.toStdString());
    EXPECT_EQ(visits, 0);
  }

  ThumbnailLoader loader;
  QString failure;
  QObject::connect(&loader, &ThumbnailLoader::ThumbnailFailed,
                   [&](ThumbnailTag, const QString &, const QString &error) { failure = error; });
  loader.Request({1, 0}, pipeLink, 0, {128, 128});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !failure.isEmpty(); }, 30000));
  EXPECT_EQ(failure.toStdString(), cases[1].message.toStdString());
  ThumbnailLoader::WaitForWorkers();

  EXPECT_EQ(guard.OpensByReaders(), 0);
  EXPECT_EQ(tiffGuard.OpensByReaders(), 0);
}

// A file rewritten in place while it is read, here the moment its bytes are
// in memory: the reader keeps decoding the copy it took, whichever passes it
// makes over it, and gives the picture as it was.
TEST(ImageSource, FileRewrittenDuringTheReadGivesThePictureAsItWas) {
  // A 16 x 16 GIF swapped for one with a 1500 x 1500 frame once made the
  // GIF reader draw that frame's rows past the canvas its first pass had
  // sized for the old file.
  const QImage small = TestPattern(16, 16);
  for (const char *extension : {".gif", ".tif", ".pcx", ".tga", ".png", ".jpg", ".bmp", ".jp2", ".ppm"}) {
    SCOPED_TRACE(extension);
    const QString path = Work(QStringLiteral("swapped") + QLatin1String(extension));
    ASSERT_TRUE(WriteBytes(path, Encoded(QLatin1String(extension), small)));
    const int side = QLatin1String(extension) == QLatin1String(".gif") ? 1500 : 300;
    QImage large(side, side, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    const QByteArray replacement = Encoded(QLatin1String(extension), large);
    ASSERT_FALSE(replacement.isEmpty());

    bool swapped = false;
    ReadRequest request;
    request.pages = ReadRequest::AllPages;
    request.progress = [&](int) {
      if (!swapped)
        RewriteInPlace(path, replacement);
      swapped = true;
    };
    const ReadResult read = ImageIO::Read(path, request);
    ASSERT_TRUE(swapped);
    ASSERT_TRUE(read.Ok()) << read.error.toStdString();
    ASSERT_EQ(read.pages.size(), 1);
    EXPECT_EQ(read.pages.first().image.size(), QSize(16, 16));
    EXPECT_EQ(read.pages.first().params.pageCount, 1);
    // And the next read sees the new file whole.
    const ReadResult again = ImageIO::Read(path);
    ASSERT_TRUE(again.Ok()) << again.error.toStdString();
    EXPECT_EQ(again.pages.first().image.size(), QSize(side, side));
  }
}

TEST(ImageSource, VisitingPagesHandsEachOverOnceInOrder) {
  const QString tiff = Work(QStringLiteral("pages.tif"));
  ASSERT_TRUE(WriteManyPageTiff(tiff, 6, 3));
  const QString gif = Work(QStringLiteral("frames.gif"));
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
  QList<ImagePage> frames;
  for (const QColor &colour : colours)
    frames.append(FlatPage(colour, 10));
  ASSERT_TRUE(ImageIO::Write(gif, frames).Ok());
  const QString png = Work(QStringLiteral("single.png"));
  ASSERT_TRUE(TestPattern(5, 4).save(png));

  struct Case {
    QString path;
    int pages;
  };
  for (const Case &c : {Case{tiff, 6}, Case{gif, 6}, Case{png, 1}}) {
    SCOPED_TRACE(c.path.toStdString());
    ReadRequest all;
    all.pages = ReadRequest::AllPages;
    const ReadResult whole = ImageIO::Read(c.path, all);
    ASSERT_TRUE(whole.Ok()) << whole.error.toStdString();
    ASSERT_EQ(whole.pages.size(), c.pages);

    // The visitor keeps the even pages' pixels and leaves the others.
    QList<int> indices;
    QList<QImage> kept;
    const VisitResult visit = ImageIO::VisitPages(c.path, all, [&](ImagePage &page) {
      indices.append(page.params.pageIndex);
      if (page.params.pageIndex % 2 == 0)
        kept.append(std::move(page.image));
      return true;
    });
    ASSERT_TRUE(visit.Ok()) << visit.error.toStdString();
    EXPECT_FALSE(visit.cancelled);
    EXPECT_EQ(visit.pagesVisited, c.pages);
    EXPECT_EQ(visit.pageCount, c.pages);
    QList<int> expected;
    for (int i = 0; i < c.pages; ++i)
      expected.append(i);
    EXPECT_EQ(indices, expected);
    ASSERT_EQ(kept.size(), (c.pages + 1) / 2);
    for (int i = 0; i < kept.size(); ++i)
      EXPECT_EQ(PixelsOf(kept[i]), PixelsOf(whole.pages[2 * i].image)) << "page " << 2 * i;

    // Returning false ends the walk there, without an error.
    int seen = 0;
    const VisitResult stopped = ImageIO::VisitPages(c.path, all, [&](ImagePage &) { return ++seen < 2; });
    EXPECT_TRUE(stopped.error.isEmpty()) << stopped.error.toStdString();
    EXPECT_EQ(stopped.pagesVisited, std::min(2, c.pages));
    EXPECT_EQ(seen, std::min(2, c.pages));
  }
}

TEST(ImageSource, AllPagesOfAFileOfTooManyAreRefusedButItsFirstShows) {
  // A GIF of 100 001 one-pixel frames, each an image descriptor and the
  // smallest LZW stream.
  QByteArray gif = QByteArray("GIF89a") + ByteList({1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  const QByteArray frame = ByteList({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0});
  const int frames = ImageLimits::kMaxPages + 1;
  gif.reserve(gif.size() + frame.size() * frames + 1);
  for (int i = 0; i < frames; ++i)
    gif += frame;
  gif += char(0x3B);
  const QString path = Work(QStringLiteral("endless.gif"));
  ASSERT_TRUE(WriteBytes(path, gif));

  ReadRequest all;
  all.pages = ReadRequest::AllPages;
  int visits = 0;
  const VisitResult visit = ImageIO::VisitPages(path, all, [&](ImagePage &) { return ++visits > 0; });
  EXPECT_EQ(visit.error.toStdString(), "The GIF file has too many frames to open: 100001 (at most 100000).");
  EXPECT_EQ(visits, 0);
  EXPECT_FALSE(ImageIO::Read(path, all).Ok());

  const ReadResult first = ImageIO::Read(path);
  ASSERT_TRUE(first.Ok()) << first.error.toStdString();
  EXPECT_EQ(first.pages.first().params.pageCount, frames);
}

TEST(ImageSource, ARunningReadStopsWhenAskedFromAnotherThread) {
  const QString path = Work(QStringLiteral("many.tif"));
  ASSERT_TRUE(WriteManyPageTiff(path, 5000, 1));

  // The read is stopped from this thread while the reading thread is inside
  // it: the visitor of the second page waits until the stop was asked for.
  std::stop_source stopper;
  std::promise<void> reading;
  std::promise<void> stopAsked;
  std::shared_future<void> asked = stopAsked.get_future().share();
  int visits = 0;
  ReadRequest request;
  request.pages = ReadRequest::AllPages;
  request.stop = stopper.get_token();
  auto result = std::async(std::launch::async, [&] {
    return ImageIO::VisitPages(path, request, [&](ImagePage &) {
      if (++visits == 2) {
        reading.set_value();
        asked.wait();
      }
      return true;
    });
  });
  reading.get_future().wait();
  stopper.request_stop();
  stopAsked.set_value();
  const VisitResult visit = result.get();
  EXPECT_TRUE(visit.cancelled);
  EXPECT_EQ(visit.error, ImageIO::CancelledMessage());
  EXPECT_EQ(visit.pagesVisited, 0);
  EXPECT_EQ(visits, 2);
}

TEST(ImageSource, EveryReaderStopsAtAProgressReport) {
  // The caller's own progress callback asks for the stop at the first
  // report after decoding began; the reader must not report again.
  const QImage picture = TestPattern(300, 200);
  const QList<ImagePage> frames = {FlatPage(Qt::red), FlatPage(Qt::green), FlatPage(Qt::blue)};
  for (const char *extension : {".gif", ".tif", ".pcx", ".tga", ".jp2", ".wmf", ".emf"}) {
    SCOPED_TRACE(extension);
    const QString path = Work(QStringLiteral("stopped") + QLatin1String(extension));
    if (QLatin1String(extension) == QLatin1String(".gif")) {
      ASSERT_TRUE(ImageIO::Write(path, frames).Ok());
    } else {
      ASSERT_TRUE(WriteBytes(path, Encoded(QLatin1String(extension), picture)));
    }
    std::stop_source stopper;
    QList<int> reports;
    ReadRequest request;
    request.pages = ReadRequest::AllPages;
    request.stop = stopper.get_token();
    request.progress = [&](int percent) {
      reports.append(percent);
      if (percent > 0)
        stopper.request_stop();
    };
    const ReadResult read = ImageIO::Read(path, request);
    EXPECT_TRUE(read.cancelled);
    EXPECT_EQ(read.error, ImageIO::CancelledMessage());
    EXPECT_TRUE(read.pages.isEmpty());
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first(), 0);
    EXPECT_GT(reports.last(), 0);
    EXPECT_LT(reports.last(), 100);
    EXPECT_EQ(std::count_if(reports.cbegin(), reports.cend(), [](int percent) { return percent > 0; }), 1);

    // Stopped before it started, nothing is read or reported.
    reports.clear();
    const ReadResult early = ImageIO::Read(path, request);
    EXPECT_TRUE(early.cancelled);
    EXPECT_TRUE(reports.isEmpty());
  }
}
