/*
 * Runs TDownloadThread, alone or behind a TSpiderThread, against a local test server and checks
 * what lands in a sandbox folder: file naming, content and size checks, failures, login retries,
 * and stopping or freeing a thread in mid-transfer. The fixture owns the server, the shared
 * HarvestQueues, the settings and the credential prompt. Queue fills the queues, Start builds a
 * downloader from the current settings and queues and records its signals, and Download waits for
 * it to finish. Tests that run twice swap in fresh queues and settings before the second Start,
 * because Start reads them anew.
 */
#include "web/DownloadThread.h"
#include "web/SpiderThread.h"

#include "HarvestTestSupport.h"
#include "HttpTestServer.h"
#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Holds one ImageArrived signal; the defaulted equality lets whole vectors of arrivals be
// compared.
struct Arrival {
  QString fileName;
  QString url;
  QString target;
  QString page;
  bool operator==(const Arrival &) const = default;
};

// Lets gtest print an arrival in failure messages.
void PrintTo(const Arrival &arrival, std::ostream *out) {
  *out << arrival.fileName.toStdString() << " " << arrival.url.toStdString();
}

class DownloadThreadTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server_.IsListening());
    // Each test gets a fresh folder under the sandbox's work directory.
    folder_ = Sandbox::Current()->Work() + "/site";
    ASSERT_TRUE(QDir().mkpath(folder_));
    settings_.StartURL = server_.Url("/start.html");
  }

  // A picture served whole, with no Content-Length (chunked).
  void AddChunked(const QString &path, const QByteArray &bytes) {
    server_.Route(path, [bytes](const TestHttpRequest &request, TestHttpResponder &responder) {
      // Sends headers only for HEAD, or stops when the head could not be sent; the empty chunk
      // ends the chunked body.
      if (!responder.SendHead(200, {{"Content-Type", "image/jpeg"}, {"Transfer-Encoding", "chunked"}}) ||
          request.method == "HEAD")
        return;
      responder.WriteChunk(bytes);
      responder.WriteChunk(QByteArray());
    });
  }

  void Queue(const QString &path, const QString &page = "/start.html", const QString &target = QString()) {
    queues_->AddImage(server_.Url(path), server_.Url(page), target);
  }

  void Start(TVantrelThread *spider = nullptr) {
    // started_ and ended_ are not reset, so Download compares totals over every run in the test.
    finished_ = 0;
    downloader_ = std::make_unique<TDownloadThread>(settings_, true, spider, TProxySettings());
    downloader_->SetQueues(queues_);
    downloader_->SetLocalFolder(folder_);
    downloader_->SetCredentialPrompt(prompt_);
    // Connected before Resume, so no signal can be emitted unseen.
    QObject::connect(
        downloader_.get(), &TDownloadThread::ImageArrived,
        [this](const QString &fileName, const QString &url, const QString &target, const QString &page) {
          arrivals_.push_back({fileName, url, target, page});
        });
    QObject::connect(downloader_.get(), &TDownloadThread::DownloadFinished, [this] { ++finished_; });
    QObject::connect(downloader_.get(), &TDownloadThread::TransferStarted, [this] { ++started_; });
    QObject::connect(downloader_.get(), &TDownloadThread::TransferEnded, [this] { ++ended_; });
    downloader_->Resume();
  }
  void Download() {
    Start();
    ASSERT_TRUE(ServeUntil([this] { return downloader_->isFinished(); }));
    // Expects exactly one DownloadFinished per run and a TransferEnded for every TransferStarted.
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(started_, ended_);
  }
  // Every file in the folder, hidden ones included.
  QStringList Files() const {
    // Hidden and system entries are included so a dotted name would show, and sorting by name
    // makes the lists comparable.
    QStringList files = QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return files;
  }
  int Requests(const QString &path, const QByteArray &method) const {
    int count = 0;
    for (const TestHttpRequest &request : server_.RequestsFor(path))
      count += request.method == method ? 1 : 0;
    return count;
  }

  HttpTestServer server_;
  QString folder_;
  TWWWSettings settings_;
  // Shared with the threads; a test replaces it with a fresh instance before a second run.
  std::shared_ptr<HarvestQueues> queues_ = std::make_shared<HarvestQueues>();
  std::unique_ptr<TDownloadThread> downloader_;
  TDownloadThread::CredentialPrompt prompt_;
  std::vector<Arrival> arrivals_;
  int finished_ = 0;
  int started_ = 0;
  int ended_ = 0;
};

TEST_F(DownloadThreadTest, PicturesAreNamedSafelyAndUniquelyAfterTheirType) {
  const QByteArray jpeg(3000, 'j');
  server_.AddFile("/a/photo.jpg", jpeg, "image/jpeg");
  // A second photo.jpg from another folder gets the suffix (2) instead of overwriting the first.
  server_.AddFile("/b/photo.jpg", jpeg + "2", "image/jpeg");
  server_.AddFile("/show.php", jpeg, "image/jpeg");
  server_.AddFile("/pic.png", "png", "image/png");
  // The encoded path separators must not lead outside the folder: only the last part, escape.gif,
  // is kept.
  server_.AddFile("/..%2F..%2Fescape.gif", "gif", "image/gif");
  server_.AddFile("/.hidden", "gif", "image/gif");
  Queue("/a/photo.jpg", "/start.html", server_.Url("/big.html"));
  Queue("/b/photo.jpg", "/other.html");
  Queue("/show.php?id=7");
  Queue("/pic.png");
  Queue("/..%2F..%2Fescape.gif");
  Queue("/.hidden");
  // The query drops out of the name and the content type supplies .jpg; the leading dot of .hidden
  // is dropped and .gif is added.
  Download();

  EXPECT_EQ(Files(), QStringList({"escape.gif", "hidden.gif", "photo(2).jpg", "photo.jpg", "pic.png",
                                  "show.php.jpg"}));
  EXPECT_EQ(ImageFixtures::ReadBytes(folder_ + "/photo(2).jpg"), jpeg + "2");
  const std::vector<Arrival> expected = {
      {"photo.jpg", server_.Url("/a/photo.jpg"), server_.Url("/big.html"), server_.Url("/start.html")},
      {"photo(2).jpg", server_.Url("/b/photo.jpg"), "", server_.Url("/other.html")},
      {"show.php.jpg", server_.Url("/show.php?id=7"), "", server_.Url("/start.html")},
      {"pic.png", server_.Url("/pic.png"), "", server_.Url("/start.html")},
      {"escape.gif", server_.Url("/..%2F..%2Fescape.gif"), "", server_.Url("/start.html")},
      {"hidden.gif", server_.Url("/.hidden"), "", server_.Url("/start.html")},
  };
  // Arrivals follow queue order and carry the queued target link and referring page, which are
  // empty when none was given.
  EXPECT_EQ(arrivals_, expected);
  EXPECT_EQ(queues_->DoneImageCount(), 6);
  // No minimum size: no probe.
  for (const TestHttpRequest &request : server_.Requests())
    EXPECT_EQ(request.method, "GET");
  // The page the picture was found on is sent as the Referer.
  EXPECT_EQ(server_.Requests()[0].Header("referer"), server_.Url("/start.html").toUtf8());
}

TEST_F(DownloadThreadTest, TheChecksAndTheFailureTable) {
  server_.AddPage("/page.jpg", "<html>not a picture</html>");
  server_.AddFile("/empty.jpg", "", "image/jpeg");
  server_.AddStatus("/missing.jpg", 404);
  server_.AddFile("/kept.gif", "gif", "image/gif");
  server_.AddFile("/filtered.gif", "gif", "image/gif");
  server_.AddFile("/untyped.php", "jpg", "image/jpeg");
  server_.AddFile("/typed.jpg", "jpg", "image/jpeg");
  Queue("/page.jpg");
  Queue("/empty.jpg");
  Queue("/missing.jpg");
  queues_->AddImage("http://127.0.0.1:1/refused.jpg", server_.Url("/start.html"), "");
  Queue("/filtered.gif");
  Queue("/untyped.php");
  Queue("/typed.jpg");
  settings_.FileTypeFilter = 2; // JPEG only; an unknown type passes
  Download();

  // The HTML answer, the empty body, the 404 and the filtered GIF leave no file.
  EXPECT_EQ(Files(), QStringList({"typed.jpg", "untyped.php.jpg"}));
  // Only the empty body and the refused connection are listed as failures; the 404 is not.
  EXPECT_EQ(queues_->FailedURLs(),
            QStringList({server_.Url("/empty.jpg"), "http://127.0.0.1:1/refused.jpg"}));
  for (const char *done :
       {"/page.jpg", "/empty.jpg", "/missing.jpg", "/filtered.gif", "/untyped.php", "/typed.jpg"})
    EXPECT_TRUE(queues_->IsImageProcessed(server_.Url(done), false)) << done;
  // A refused connection is failed but not processed.
  EXPECT_FALSE(queues_->IsImageProcessed("http://127.0.0.1:1/refused.jpg", false));

  // With bad types kept, a text answer with a picture's name stays.
  queues_ = std::make_shared<HarvestQueues>();
  settings_ = TWWWSettings();
  settings_.DeleteBadImageTypes = false;
  Queue("/page.jpg");
  Download();
  EXPECT_TRUE(Files().contains("page.jpg"));
}

TEST_F(DownloadThreadTest, TheMinimumSizeIsProbedAndCheckedOnTheFile) {
  // With MinImgSize 1, announced sizes of 1024 bytes are rejected and 1025 pass. A HEAD probe
  // turns down exact.jpg, and text.jpg, which is answered as HTML, without any GET.
  settings_.MinImgSize = 1;
  server_.AddFile("/exact.jpg", QByteArray(1024, 'e'), "image/jpeg");
  server_.AddFile("/bigger.jpg", QByteArray(1025, 'b'), "image/jpeg");
  server_.AddPage("/text.jpg", QByteArray(4000, 't'));
  // Chunked answers announce no size, so they are fetched whole and measured on disk, where 1024
  // bytes pass and 1023 do not.
  AddChunked("/exact-chunked.jpg", QByteArray(1024, 'c'));
  AddChunked("/small-chunked.jpg", QByteArray(1023, 's'));
  for (const char *path :
       {"/exact.jpg", "/bigger.jpg", "/text.jpg", "/exact-chunked.jpg", "/small-chunked.jpg"})
    Queue(path);
  Download();
  EXPECT_EQ(Files(), QStringList({"bigger.jpg", "exact-chunked.jpg"}));
  EXPECT_EQ(Requests("/exact.jpg", "GET"), 0);
  EXPECT_EQ(Requests("/text.jpg", "GET"), 0);
  EXPECT_EQ(Requests("/exact.jpg", "HEAD"), 1);
  EXPECT_EQ(Requests("/small-chunked.jpg", "GET"), 1);
  // Rejected pictures still count as done.
  EXPECT_EQ(queues_->DoneImageCount(), 5);
}

// A 401 asks for a login and fetches the picture again with it (also
// after the probe); a refusal fails the picture and leaves no file.
TEST_F(DownloadThreadTest, ALoginIsAskedForAndARefusalFailsThePicture) {
  server_.AddFile("/private/p.jpg", QByteArray(3000, 'p'), "image/jpeg");
  server_.RequireBasicAuth("/private/", "vault", "ann", "pw");
  int prompts = 0;
  prompt_ = [&prompts](TAuthenticationInfo &auth) {
    ++prompts;
    auth.UserName = "ann";
    auth.Password = "pw";
    return true;
  };
  settings_.MinImgSize = 1;
  Queue("/private/p.jpg");
  Download();
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(Files(), QStringList({"p.jpg"}));
  // The probe got a 401, a login was asked for once, and the probe was repeated with it before the
  // single GET.
  EXPECT_EQ(Requests("/private/p.jpg", "HEAD"), 2);
  EXPECT_EQ(Requests("/private/p.jpg", "GET"), 1);

  server_.ClearRequests();
  QDir(folder_).remove("p.jpg");
  queues_ = std::make_shared<HarvestQueues>();
  settings_.MinImgSize = 0;
  // Without a minimum size there is no probe, so declining the prompt fails the picture after one
  // GET.
  prompt_ = [](TAuthenticationInfo &) { return false; };
  Queue("/private/p.jpg");
  Download();
  EXPECT_TRUE(Files().isEmpty());
  EXPECT_EQ(Requests("/private/p.jpg", "GET"), 1);
  EXPECT_TRUE(queues_->IsFailed(server_.Url("/private/p.jpg")));
}

TEST_F(DownloadThreadTest, AStoppedTransferLeavesNothingAndAnnouncesNothing) {
  server_.AddSlowDrip("/slow.jpg", 20);
  Queue("/slow.jpg");
  Start();
  // Waits until the transfer has begun before stopping it.
  ASSERT_TRUE(ServeUntil([this] { return !server_.RequestsFor("/slow.jpg").isEmpty(); }));
  downloader_->Stop();
  ASSERT_TRUE(ServeUntil([this] { return downloader_->isFinished(); }, 10000));
  EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
  EXPECT_TRUE(arrivals_.empty());
  // A stopped run sends no DownloadFinished.
  EXPECT_EQ(finished_, 0);
}

// The whole harvest: the downloader waits for the spider's pictures, every
// picture arrives once, and no page lands in the folder.
TEST_F(DownloadThreadTest, ASiteIsHarvestedWithEveryPictureOnceAndNoPages) {
  QByteArray start = "<html><body>";
  for (int page = 0; page < 5; ++page) {
    start += "<a href=\"p" + QByteArray::number(page) + ".html\">page</a>";
    QByteArray html = "<a href=\"start.html\">home</a>";
    for (int picture = 0; picture < 4; ++picture) {
      // Page p links pic(p) to pic(p+3) modulo 8, so the five pages link pic0 to pic7 twenty times
      // in all, with six of the pictures linked more than once.
      const QByteArray name = "pic" + QByteArray::number((page + picture) % 8) + ".jpg";
      html += "<a href=\"" + name + "\"><img src=\"" + name + "\"></a>";
    }
    server_.AddPage("/p" + QString::number(page) + ".html", html);
  }
  // show.php is linked as a page but served as a JPEG.
  server_.AddPage("/start.html", start + "<a href=\"show.php?id=1\">x</a></body></html>");
  for (int picture = 0; picture < 8; ++picture)
    server_.AddFile("/pic" + QString::number(picture) + ".jpg", QByteArray(2000 + picture, 'p'),
                    "image/jpeg");
  server_.AddFile("/show.php", QByteArray(3000, 's'), "image/jpeg");

  TSpiderThread spider(settings_, true, TProxySettings());
  spider.SetQueues(queues_);
  // The start page is seeded by hand at depth 0 before the spider starts.
  queues_->AddPage(settings_.StartURL, QString(), 0);
  spider.Resume();
  Start(&spider);
  ASSERT_TRUE(ServeUntil([&] { return downloader_->isFinished() && spider.isFinished(); }));
  EXPECT_EQ(finished_, 1);
  QStringList expected;
  for (int picture = 0; picture < 8; ++picture)
    expected << "pic" + QString::number(picture) + ".jpg";
  expected << "show.php.jpg";
  expected.sort();
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(arrivals_.size(), 9u);
  for (int picture = 0; picture < 8; ++picture)
    EXPECT_EQ(Requests("/pic" + QString::number(picture) + ".jpg", "GET"), 1) << picture;
  // Every page links back to start.html, yet it is fetched only once.
  EXPECT_EQ(Requests("/start.html", "GET"), 1);
  // A page that turned out to be a picture is not fetched again.
  EXPECT_EQ(Requests("/show.php", "GET"), 1);
  EXPECT_EQ(ImageFixtures::ReadBytes(folder_ + "/show.php.jpg"), QByteArray(3000, 's'));
}

// Closing a web folder in mid-crawl: both threads are let go at once and
// leave no half file behind.
TEST_F(DownloadThreadTest, ClosingInMidCrawlFreesBothThreads) {
  server_.AddPage("/start.html", R"(<a href="slow.html">s</a><img src="drip.jpg">)");
  server_.AddSlowDrip("/slow.html", 20);
  server_.AddSlowDrip("/drip.jpg", 20);
  // Created with new and handed to FreeThread, which the test expects to succeed for each thread
  // while both are still transferring.
  auto *spider = new TSpiderThread(settings_, true, TProxySettings());
  spider->SetQueues(queues_);
  queues_->AddPage(settings_.StartURL, QString(), 0);
  spider->Resume();
  auto *downloader = new TDownloadThread(settings_, true, spider, TProxySettings());
  downloader->SetQueues(queues_);
  downloader->SetLocalFolder(folder_);
  downloader->Resume();
  ASSERT_TRUE(ServeUntil([this] {
    return !server_.RequestsFor("/slow.html").isEmpty() && !server_.RequestsFor("/drip.jpg").isEmpty();
  }));
  EXPECT_TRUE(TVantrelThread::FreeThread(spider));
  EXPECT_TRUE(TVantrelThread::FreeThread(downloader));
  EXPECT_TRUE(Files().isEmpty()) << Files().join(' ').toStdString();
}

} // namespace
