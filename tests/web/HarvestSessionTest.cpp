/*
 * Runs a whole harvest against a local HTTP server. The start page links to a second page, and
 * between them the two pages reference three distinct pictures, one of them twice. The session
 * gets a profile whose start address points at the server, and lambdas record its arrival, finish
 * and peak transfer-count signals while ServeUntil pumps the event loop. Pausing before Start lets
 * the spider read its first page while no picture is fetched. Unpausing must then bring each
 * picture once and leave exactly three files in the folder.
 */
#include "web/HarvestSession.h"

#include "HarvestTestSupport.h"
#include "HttpTestServer.h"
#include "Sandbox.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(HarvestSessionTest, AWebFolderFillsPausesAndContinues) {
  HttpTestServer server;
  ASSERT_TRUE(server.IsListening());
  server.AddPage("/start.html", R"(<a href="more.html">more</a><img src="a.jpg"><img src="b.gif">)");
  server.AddPage("/more.html", R"(<img src="c.png"><img src="a.jpg">)");
  server.AddFile("/a.jpg", "jpeg", "image/jpeg");
  server.AddFile("/b.gif", "gif", "image/gif");
  server.AddFile("/c.png", "png", "image/png");
  const QString folder = Sandbox::Current()->Work() + "/web";
  ASSERT_TRUE(QDir().mkpath(folder));
  TWWWSettings profile;
  profile.StartURL = server.Url("/start.html");

  HarvestSession session(profile, TProxySettings(), folder);
  QStringList arrived;
  int finished = 0;
  int mostTransfers = 0;
  QObject::connect(&session, &HarvestSession::ImageArrived,
                   [&arrived](const QString &fileName) { arrived << fileName; });
  QObject::connect(&session, &HarvestSession::DownloadFinished, [&finished] { ++finished; });
  QObject::connect(&session, &HarvestSession::ActiveTransfersChanged,
                   [&mostTransfers](int active) { mostTransfers = std::max(mostTransfers, active); });

  // Paused from the start: the spider reads its first page, the downloader
  // takes nothing until the user continues.
  session.SetPaused(true);
  session.Start();
  // A visited count of one shows the spider ran while paused; only after that do the absence
  // checks below say anything about the downloader.
  ASSERT_TRUE(ServeUntil([&] { return session.Queues()->VisitedCount() == 1; }));
  EXPECT_TRUE(server.RequestsFor("/a.jpg").isEmpty());
  EXPECT_TRUE(arrived.isEmpty());

  session.SetPaused(false);
  ASSERT_TRUE(ServeUntil([&] { return session.IsFinished(); }));
  // One more event pass lets signals still queued when IsFinished turned true reach the lambdas
  // before they are checked.
  QCoreApplication::processEvents();
  // a.jpg is on both pages yet arrives once, and the order follows first appearance: the start
  // page's two pictures, then c.png from more.html.
  EXPECT_EQ(arrived, QStringList({"a.jpg", "b.gif", "c.png"}));
  EXPECT_EQ(finished, 1);
  EXPECT_GE(mostTransfers, 1);
  EXPECT_LE(mostTransfers, 2);
  EXPECT_EQ(session.ActiveTransfers(), 0);
  // QDir::Hidden widens the listing, so a count of three also means no hidden download leftovers
  // remain.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

} // namespace
