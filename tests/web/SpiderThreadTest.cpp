/*
 * Drives a TSpiderThread against a local HttpTestServer and checks which requests it sends and
 * what it leaves in the shared HarvestQueues. Each test adds server pages, adjusts settings_, then
 * calls Crawl or Start, which build a spider from settings_, queues_ and prompt_ as they stand at
 * that moment. Fetched reads the server's request log and Images drains the image queue, both
 * after the crawl. started_ and ended_ count transfer signals so Crawl can check that every
 * transfer that began also ended.
 */
#include "web/SpiderThread.h"

#include "HarvestTestSupport.h"
#include "HttpTestServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SpiderThreadTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(server_.IsListening()); }

  // Crawls from path with the profile until the spider ends by itself.
  void Crawl(const QString &path) {
    Start(path);
    // A failed ASSERT here returns only from Crawl, so the calling test keeps running after it.
    ASSERT_TRUE(ServeUntil([this] { return spider_->isFinished(); }));
    EXPECT_TRUE(queues_->IsSpiderDone());
    // The counters are never reset, so in a test with two crawls they add up across both; they
    // stay equal only if each crawl balanced its own transfers.
    EXPECT_EQ(started_, ended_);
  }
  void Start(const QString &path) {
    settings_.StartURL = server_.Url(path);
    // Assigning destroys any previous spider, and the new one takes whatever queues_ and prompt_
    // hold now, which is why tests replace them before a second crawl.
    spider_ = std::make_unique<TSpiderThread>(settings_, true, TProxySettings());
    spider_->SetQueues(queues_);
    spider_->SetCredentialPrompt(prompt_);
    // Both connections are made before Resume, so no transfer signal from the first request can be
    // missed.
    QObject::connect(spider_.get(), &TSpiderThread::TransferStarted, [this] { ++started_; });
    QObject::connect(spider_.get(), &TSpiderThread::TransferEnded, [this] { ++ended_; });
    queues_->AddPage(settings_.StartURL, QString(), 0);
    spider_->Resume();
  }
  QList<QString> Fetched() const {
    QList<QString> paths;
    for (const TestHttpRequest &request : server_.Requests()) {
      if (request.method == "GET")
        paths << QString::fromLatin1(request.localAddress + request.target);
    }
    return paths;
  }
  std::vector<TImageLink> Images() {
    std::vector<TImageLink> images;
    // Each peeked image is marked done before the next peek, so the loop moves through the queue
    // instead of seeing the same entry again.
    while (const auto image = queues_->PeekImage()) {
      images.push_back(*image);
      queues_->MarkImageDone(*image);
    }
    return images;
  }

  HttpTestServer server_;
  TWWWSettings settings_;
  std::shared_ptr<HarvestQueues> queues_ = std::make_shared<HarvestQueues>();
  std::unique_ptr<TSpiderThread> spider_;
  TSpiderThread::CredentialPrompt prompt_;
  int started_ = 0;
  int ended_ = 0;
};

TEST_F(SpiderThreadTest, HopLimitsStopTheCrawlButNotThePictures) {
  server_.AddPage("/start.html", R"(<a href="a.html"><img src="thumb.jpg"></a>)");
  server_.AddPage("/a.html", R"(<a href="b.html">b</a><img src="a.gif">)");
  server_.AddPage("/b.html", R"(<a href="c.html">c</a><a href="start.html">back</a>)");
  server_.AddPage("/c.html", "end");
  settings_.CheckEntireWebSite = false;
  // With zero hops only start.html is fetched, yet its linked thumbnail is still queued, with
  // a.html as the link it sits in.
  settings_.MaxHopCount = 0;
  Crawl("/start.html");
  EXPECT_EQ(Fetched(), QList<QString>({"127.0.0.1/start.html"}));
  const auto images = Images();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].URL, server_.Url("/thumb.jpg"));
  EXPECT_EQ(images[0].TargetLink, server_.Url("/a.html"));
  EXPECT_EQ(images[0].Referrer, server_.Url("/start.html"));

  server_.ClearRequests();
  // Fresh queues keep the first crawl's visited pages from blocking the second, and clearing
  // requests makes Fetched list only this crawl.
  queues_ = std::make_shared<HarvestQueues>();
  settings_.MaxHopCount = 2;
  Crawl("/start.html");
  // Two hops reach a.html and b.html but not c.html, and b.html's link back to start.html is not
  // fetched again; the images are thumb.jpg and a.gif.
  EXPECT_EQ(Fetched(), QList<QString>({"127.0.0.1/start.html", "127.0.0.1/a.html", "127.0.0.1/b.html"}));
  EXPECT_EQ(queues_->VisitedCount(), 3);
  EXPECT_EQ(Images().size(), 2u);
}

TEST_F(SpiderThreadTest, ARedirectToAnotherHostIsParsedAgainstItsOwnAddress) {
  server_.AddPage("/start.html", R"(<a href="away.html">away</a><a href="missing.html">gone</a>)");
  server_.AddRedirect("/away.html", server_.OtherHostUrl("/target.html"));
  server_.AddPage("/target.html", R"(<a href="next.html">next</a><img src="t.jpg">)", "127.0.0.2");
  server_.AddPage("/next.html", R"(<img src="n.png">)", "127.0.0.2");
  Crawl("/start.html");
  EXPECT_EQ(Fetched(), QList<QString>({"127.0.0.1/start.html", "127.0.0.1/away.html", "127.0.0.2/target.html",
                                       "127.0.0.1/missing.html", "127.0.0.2/next.html"}));
  // Following a redirect to another host leaves SiteAddress at the start URL.
  EXPECT_EQ(spider_->SiteAddress(), server_.Url("/start.html"));
  EXPECT_TRUE(queues_->IsFailed(server_.Url("/missing.html")));
  const auto images = Images();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].URL, server_.OtherHostUrl("/t.jpg"));
  EXPECT_EQ(images[0].Referrer, server_.OtherHostUrl("/target.html"));
  EXPECT_EQ(images[1].URL, server_.OtherHostUrl("/n.png"));
}

// A link to a picture, or a page that turns out to be one, becomes a
// picture entry; the spider never reads a picture's body.
TEST_F(SpiderThreadTest, PagesThatArePicturesBecomePictureEntries) {
  server_.AddPage("/start.html", R"(<a href="photo.jpg">photo</a><a href="show.php?id=1">show</a>)");
  server_.AddFile("/photo.jpg", QByteArray(5000, 'j'), "image/jpeg");
  server_.AddFile("/show.php", QByteArray(5000, 's'), "image/jpeg");
  Crawl("/start.html");
  EXPECT_TRUE(server_.RequestsFor("/photo.jpg").isEmpty());
  EXPECT_EQ(server_.RequestsFor("/show.php").size(), 1);
  std::vector<QString> urls;
  for (const TImageLink &image : Images())
    urls.push_back(image.URL);
  EXPECT_EQ(urls, std::vector<QString>({server_.Url("/photo.jpg"), server_.Url("/show.php?id=1")}));
  EXPECT_EQ(queues_->PageCount(), 0);
}

// A picture-named link that was not taken as a picture is asked for its
// type: a picture then joins the queue, a page is read and parsed.
TEST_F(SpiderThreadTest, APictureNamedLinkIsProbedBeforeItIsRead) {
  server_.AddPage("/start.html", R"(<a href="other.png">png</a><a href="page.gif">page</a>)");
  server_.AddFile("/other.png", QByteArray(5000, 'p'), "image/png");
  server_.AddPage("/page.gif", R"(<img src="inner-photo.jpg">)");
  // Neither link matches this mask, so both are probed with HEAD first; inner-photo.jpg does match
  // and is queued without any request.
  settings_.ImageMask = "*photo*";
  Crawl("/start.html");
  QList<QByteArray> methods;
  for (const TestHttpRequest &request : server_.Requests())
    methods << request.method + " " + request.Path();
  EXPECT_EQ(methods,
            QList<QByteArray>({"GET /start.html", "HEAD /other.png", "HEAD /page.gif", "GET /page.gif"}));
  std::vector<QString> urls;
  for (const TImageLink &image : Images())
    urls.push_back(image.URL);
  EXPECT_EQ(urls, std::vector<QString>({server_.Url("/other.png"), server_.Url("/inner-photo.jpg")}));
}

TEST_F(SpiderThreadTest, AStopDuringThePacingSleepEndsItAtOnce) {
  server_.AddPage("/start.html", R"(<a href="next.html">next</a>)");
  server_.AddPage("/next.html", "next");
  settings_.DownloadDelay = 3000; // five minutes a page
  Start("/start.html");
  ASSERT_TRUE(ServeUntil([this] { return queues_->VisitedCount() == 1; }));
  spider_->Stop();
  // The pacing delay is long enough that this 10000 wait passes only if Stop cuts the sleep short.
  EXPECT_TRUE(ServeUntil([this] { return spider_->isFinished(); }, 10000));
  EXPECT_EQ(Fetched(), QList<QString>({"127.0.0.1/start.html"}));
}

TEST_F(SpiderThreadTest, ALoginAnswersAChallengeAndARefusalSettlesThePage) {
  server_.AddPage("/start.html", R"(<a href="private/p.html">p</a>)");
  server_.AddPage("/private/p.html", R"(<img src="secret.jpg">)");
  server_.RequireBasicAuth("/private/", "vault", "ann", "pw");
  int prompts = 0;
  // Accepting fills in the credentials the server demands for the vault realm; prompts shows the
  // spider asked only once for both requests under private.
  prompt_ = [&prompts](TAuthenticationInfo &auth) {
    ++prompts;
    EXPECT_EQ(auth.Realm, "vault");
    auth.UserName = "ann";
    auth.Password = "pw";
    return true;
  };
  Start("/start.html");
  TWWWSettings shown;
  QObject::connect(spider_.get(), &TSpiderThread::ShowProfile,
                   [&shown](const TWWWSettings &settings, bool) { shown = settings; });
  ASSERT_TRUE(ServeUntil([this] { return spider_->isFinished(); }));
  EXPECT_EQ(prompts, 1);
  EXPECT_TRUE(shown.UseBasicAuth);
  EXPECT_EQ(shown.UserName, "ann");
  const auto images = Images();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].URL, server_.Url("/private/secret.jpg"));

  queues_ = std::make_shared<HarvestQueues>();
  // With the login refused, private/p.html counts as visited but not failed, basic auth stays off,
  // and its secret.jpg is never found.
  prompt_ = [](TAuthenticationInfo &) { return false; };
  Crawl("/start.html");
  EXPECT_TRUE(queues_->IsPageVisited(server_.Url("/private/p.html")));
  EXPECT_FALSE(queues_->IsFailed(server_.Url("/private/p.html")));
  EXPECT_FALSE(spider_->Settings().UseBasicAuth);
  EXPECT_TRUE(Images().empty());
}

} // namespace
