/*
 * Tests ImageLoadQueue, which decodes pictures asynchronously and reports each through Finished.
 * The tests check that only the newest Start is answered and that FinishNow answers at once, just
 * one time. They also check that failures carry a message and a null image, and that Cancel or
 * destruction keeps the queue silent. Fixtures go into the sandbox work folder. A 3000 x 2000 JPEG
 * is large enough to still be decoding when later requests arrive.
 */
#include "viewer/ImageLoadQueue.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The file format follows the name's extension through QImage::save.
QString Write(const QString &name, QColor colour, QSize size = {64, 48}) {
  const QString path = ImageFixtures::WorkPath(name);
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  return path;
}

// The first argument of the index-th Finished emission, read as Contents.
QString PathOf(const QSignalSpy &spy, int index) {
  return spy.at(index).at(0).value<ImageDocument::Contents>().path;
}

} // namespace

// Stepping faster than pictures decode: only the last asked for arrives,
// whether the ones before had begun or not.
TEST(ImageLoadQueue, OnlyTheLatestRequestIsAnswered) {
  // The large picture makes the first read still busy while a and b are queued behind it.
  const QString big = Write("big.jpg", Qt::red, {3000, 2000});
  const QString a = Write("a.png", Qt::green);
  const QString b = Write("b.png", Qt::blue);
  ImageLoadQueue queue;
  QSignalSpy finished(&queue, &ImageLoadQueue::Finished);
  queue.Start(big);
  queue.Start(a);
  queue.Start(b);
  EXPECT_TRUE(queue.IsBusy());
  // Waits up to 30 s for the queue to go idle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.IsBusy(); }, 30000));
  ASSERT_EQ(finished.size(), 1);
  const auto contents = finished.first().first().value<ImageDocument::Contents>();
  EXPECT_EQ(contents.path, b);
  EXPECT_TRUE(contents.error.isEmpty());
  EXPECT_EQ(contents.image.pixelColor(1, 1), QColor(Qt::blue));
  // Reads run one after another, so an overtaken read's answer would come
  // before this one's.
  queue.Start(a);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.IsBusy(); }, 30000));
  ASSERT_EQ(finished.size(), 2);
  EXPECT_EQ(PathOf(finished, 1), a);
}

TEST(ImageLoadQueue, FinishNowAnswersAtOnceAndOnlyOnce) {
  const QString a = Write("a.png", Qt::green);
  ImageLoadQueue queue;
  QSignalSpy finished(&queue, &ImageLoadQueue::Finished);
  queue.Start(a);
  queue.FinishNow();
  // FinishNow answers synchronously: the spy already holds the answer without any event loop
  // running.
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(PathOf(finished, 0), a);
  EXPECT_FALSE(queue.IsBusy());
  queue.FinishNow(); // nothing pending: nothing happens
  EXPECT_EQ(finished.size(), 1);
  // The read's own notices, still on their way, answer nothing more.
  const QString b = Write("b.png", Qt::blue);
  queue.Start(b);
  // Any stale notice from the first read counted as an answer would show here as a third emission
  // or as the wrong path.
  ASSERT_TRUE(finished.wait(30000));
  ASSERT_EQ(finished.size(), 2);
  EXPECT_EQ(PathOf(finished, 1), b);
}

TEST(ImageLoadQueue, FailuresArriveWithTheirMessage) {
  const QString broken = ImageFixtures::WorkPath("broken.png");
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  file.close();
  ImageLoadQueue queue;
  QSignalSpy finished(&queue, &ImageLoadQueue::Finished);
  // Both a file with wrong contents and a missing file must produce an error message and a null
  // image.
  for (const QString &path : {broken, ImageFixtures::WorkPath("missing.png")}) {
    SCOPED_TRACE(path.toStdString());
    // Clearing makes first() the answer for this path alone.
    finished.clear();
    queue.Start(path);
    ASSERT_TRUE(finished.wait(30000));
    const auto contents = finished.first().first().value<ImageDocument::Contents>();
    EXPECT_FALSE(contents.error.isEmpty());
    EXPECT_TRUE(contents.image.isNull());
  }
}

TEST(ImageLoadQueue, CancelledOrDestroyedWhileReadingSaysNothing) {
  const QString big = Write("big.jpg", Qt::red, {3000, 2000});
  int answers = 0;
  QObject context;
  {
    ImageLoadQueue queue;
    // The lambda is tied to context, which outlives the queue, so a late emission would still be
    // counted.
    QObject::connect(&queue, &ImageLoadQueue::Finished, &context, [&] { ++answers; });
    queue.Start(big);
    queue.Cancel();
    EXPECT_FALSE(queue.IsBusy());
    queue.Start(big); // still reading when the queue goes
  }
  // Delivers any notices still queued from the destroyed queue's read before counting.
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, 0);
}
