/*
 * Checks HarvestQueues' bookkeeping for a crawl. It covers the page and picture queues in
 * insertion order, the merging of duplicates, and exact lookups for queued entries but case-blind
 * ones for visited, done and failed entries. It also covers the handoff when a queued page turns
 * out to be a picture.
 */
#include "web/HarvestQueues.h"

#include <gtest/gtest.h>

namespace {

const QString kPage = QStringLiteral("http://127.0.0.1/gallery/page.html");

TEST(HarvestQueuesTest, APageQueuedTwiceKeepsItsPlaceAndTheSmallerDepth) {
  HarvestQueues queues;
  queues.AddPage(kPage, "http://127.0.0.1/a.html", 3);
  queues.AddPage("http://127.0.0.1/other.html", "", 1);
  // A repeat keeps the first place and referrer but lowers the depth from 3 to 2; the later 4 is
  // ignored.
  queues.AddPage(kPage, "http://127.0.0.1/b.html", 2);
  queues.AddPage(kPage, "http://127.0.0.1/c.html", 4);
  ASSERT_EQ(queues.PageCount(), 2);
  const auto first = queues.PeekPage();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->URL, kPage);
  EXPECT_EQ(first->HopCount, 2);
  EXPECT_EQ(first->Referrer, "http://127.0.0.1/a.html");

  // Queue lookups are exact: another spelling is another page.
  queues.AddPage("http://127.0.0.1/GALLERY/page.html", "", 1);
  EXPECT_EQ(queues.PageCount(), 3);

  // Visits and failures ignore letter case.
  queues.MarkPageDone(*first);
  EXPECT_TRUE(queues.IsPageVisited("HTTP://127.0.0.1/Gallery/PAGE.html"));
  EXPECT_EQ(queues.PageCount(), 2);
  // The head is now other.html. A failure is found whatever the case, does not count as a visit,
  // and is listed as it was first spelled.
  queues.FailPage(*queues.PeekPage());
  EXPECT_TRUE(queues.IsFailed("http://127.0.0.1/OTHER.html"));
  EXPECT_FALSE(queues.IsPageVisited("http://127.0.0.1/other.html"));
  EXPECT_EQ(queues.FailedURLs(), QStringList({"http://127.0.0.1/other.html"}));
}

TEST(HarvestQueuesTest, PicturesAreHandledOnceEvenWhenAPageTurnsIntoOne) {
  HarvestQueues queues;
  const QString photo = QStringLiteral("http://127.0.0.1/photo.jpg");
  queues.AddImage(photo, kPage, "http://127.0.0.1/big.html");
  // The second sighting is merged, so the first target link stays.
  queues.AddImage(photo, "http://127.0.0.1/other.html", "");
  queues.AddPage(photo, kPage, 1);
  // The photo is still queued as a picture, so the page leaves the page queue without adding a
  // second picture entry.
  queues.PageIsImage(*queues.PeekPage()); // still queued: not added again
  EXPECT_EQ(queues.PageCount(), 0);
  ASSERT_EQ(queues.ImageCount(), 1);
  EXPECT_EQ(queues.PeekImage()->TargetLink, "http://127.0.0.1/big.html");
  EXPECT_TRUE(queues.IsImageQueuedOrDone(photo));
  EXPECT_FALSE(queues.IsImageQueuedOrDone("http://127.0.0.1/PHOTO.jpg"));

  // Being queued alone does not make a picture processed.
  EXPECT_FALSE(queues.IsImageProcessed(photo, true));
  queues.MarkImageDone(*queues.PeekImage());
  EXPECT_EQ(queues.ImageCount(), 0);
  EXPECT_TRUE(queues.IsImageQueuedOrDone(photo));

  // Found again as a page after the download: queued, then purged at the head.
  queues.AddPage(photo, kPage, 1);
  queues.PageIsImage(*queues.PeekPage());
  EXPECT_EQ(queues.ImageCount(), 1);
  // false only asks; true also drops the repeated entry, which sits at the head of the queue.
  EXPECT_TRUE(queues.IsImageProcessed(photo, false));
  EXPECT_EQ(queues.ImageCount(), 1);
  EXPECT_TRUE(queues.IsImageProcessed(photo, true));
  EXPECT_EQ(queues.ImageCount(), 0);
  EXPECT_EQ(queues.DoneImageCount(), 1);

  queues.AddImage("http://127.0.0.1/b.gif", kPage, "");
  // A failed picture leaves the queue and is found whatever the case.
  queues.FailImage(*queues.PeekImage());
  EXPECT_TRUE(queues.IsFailed("http://127.0.0.1/B.GIF"));
  EXPECT_EQ(queues.ImageCount(), 0);
}

TEST(HarvestQueuesTest, ALargeCrawlKeepsItsOrderAndItsLookups) {
  HarvestQueues queues;
  constexpr int count = 100000;
  for (int i = 0; i < count; ++i)
    queues.AddPage(QStringLiteral("http://127.0.0.1/p%1.html").arg(i), kPage, 1);
  // The second pass only repeats the first, so the count stays 100000 and the order follows the
  // first pass.
  for (int i = 0; i < count; ++i)
    queues.AddPage(QStringLiteral("http://127.0.0.1/p%1.html").arg(i), kPage, 1);
  ASSERT_EQ(queues.PageCount(), count);
  for (int i = 0; i < count; ++i) {
    const auto page = queues.PeekPage();
    ASSERT_EQ(page->URL, QStringLiteral("http://127.0.0.1/p%1.html").arg(i));
    queues.MarkPageDone(*page);
  }
  EXPECT_EQ(queues.VisitedCount(), count);
  EXPECT_FALSE(queues.PeekPage());
}

} // namespace
