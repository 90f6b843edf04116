/*
 * Drives an HttpClient against a local HttpTestServer and checks both sides: the HttpResult values
 * the client returns and the requests the server records. The fixture creates a fresh server for
 * each test, and SetUp stops the test if that server is not listening. Each test first registers
 * routes with AddPage, AddFile, AddRedirect and similar calls, then makes requests, then reads
 * server_.Requests(), whose indices follow the order of the requests. The tests cover connection
 * reuse, errors returned as values, redirect limits and schemes, host-bound credentials and
 * cookies, size and stall limits, cancellation through the progress handler, and proxy use.
 */
#include "net/HttpClient.h"
#include "HttpTestServer.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class HttpClientTest : public testing::Test {
protected:
  // An ASSERT in SetUp ends the test before its body runs, so no test goes on to talk to a server
  // that failed to listen.
  void SetUp() override { ASSERT_TRUE(server_.IsListening()); }
  HttpTestServer server_;
};

// A loopback port nobody listens on.
int ClosedPort() {
  // Binding with a zeroed sin_port lets the kernel pick a free loopback port, and getsockname
  // reads back which one it chose. Closing the socket then leaves that port with no listener, so a
  // connection to it is expected to be refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(HttpClientTest, GetsPagesAndFilesOverOneKeptConnection) {
  server_.AddPage("/index.html", "<html><body>hello</body></html>");
  const QByteArray picture(5000, 'p');
  server_.AddFile("/pic.jpg", picture, "image/jpeg");
  HttpClient client;
  client.SetUserAgent("TestAgent/1.0");

  // The second argument is sent as the Referer header, which the first recorded request checks
  // further down.
  const HttpResult page = client.Get(server_.Url("/index.html"), server_.Url("/from.html"));
  ASSERT_TRUE(page.IsSuccess()) << page.error.toStdString();
  EXPECT_EQ(page.body, "<html><body>hello</body></html>");
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  // For a whole page, the reported contentLength equals the body size, here 31 bytes.
  EXPECT_EQ(page.contentLength, page.body.size());
  EXPECT_EQ(page.finalUrl, server_.Url("/index.html"));

  const QString target = QDir(Sandbox::Current()->Work()).filePath("pic.jpg");
  // GetToFile writes the 5000-byte body to disk instead of into the result, and bytesReceived
  // still counts those bytes.
  const HttpResult file = client.GetToFile(server_.Url("/pic.jpg"), target);
  ASSERT_TRUE(file.IsSuccess()) << file.error.toStdString();
  QFile written(target);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), picture);
  EXPECT_EQ(file.bytesReceived, picture.size());

  const HttpResult head = client.Head(server_.Url("/pic.jpg"));
  ASSERT_TRUE(head.IsSuccess());
  EXPECT_EQ(head.contentLength, picture.size());
  // HEAD reports the Content-Length and type from the headers, 5000 and image/jpeg, while the body
  // stays empty.
  EXPECT_TRUE(head.body.isEmpty());
  EXPECT_EQ(head.contentType, "image/jpeg");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0].Header("referer"), server_.Url("/from.html").toUtf8());
  EXPECT_EQ(requests[0].Header("user-agent"), "TestAgent/1.0");
  // A call without a referrer sends no Referer header at all, not an empty one.
  EXPECT_FALSE(requests[1].HasHeader("referer"));
  EXPECT_EQ(requests[2].method, "HEAD");
  // The page, the file and the HEAD request all arrive on one server connection, so the client
  // keeps the connection open between calls.
  EXPECT_EQ(server_.ConnectionCount(), 1);
}

TEST_F(HttpClientTest, ErrorStatusesAndFailuresComeBackAsValues) {
  HttpClient client;
  const HttpResult missing = client.Get(server_.Url("/nothing.html"));
  // ok only says that a response arrived; IsSuccess also needs a success status, so a 404 is ok
  // without being a success.
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.IsSuccess());
  const QString errorPage = QDir(Sandbox::Current()->Work()).filePath("missing.jpg");
  EXPECT_EQ(client.GetToFile(server_.Url("/nothing.jpg"), errorPage).status, 404);
  // A 404 body is never written out, so an error status leaves no file at the target path.
  EXPECT_FALSE(QFile::exists(errorPage));

  const QString target = QDir(Sandbox::Current()->Work()).filePath("gone.jpg");
  // A refused connection gives no HTTP status, so status stays 0 and only error describes the
  // failure.
  const HttpResult refused =
      client.GetToFile(QStringLiteral("http://127.0.0.1:%1/x.jpg").arg(ClosedPort()), target);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.status, 0);
  EXPECT_FALSE(refused.error.isEmpty());
  EXPECT_FALSE(QFile::exists(target));

  // Neither the other schemes nor unparsable text reach the server, which is why the count below
  // is just the two 404 requests.
  for (const char *address : {"ftp://127.0.0.1/file.jpg", "file:///etc/passwd", "not an address"}) {
    const HttpResult result = client.Get(QString::fromLatin1(address));
    EXPECT_FALSE(result.ok) << address;
    EXPECT_FALSE(result.error.isEmpty()) << address;
  }
  EXPECT_EQ(server_.Requests().size(), 2);
}

TEST_F(HttpClientTest, FollowsAtMostFourRedirectsAndOnlyToWebAddresses) {
  server_.AddPage("/end.html", "end");
  // Builds a chain where /hopN redirects to /hop(N-1) and /hop1 to /end.html, so reaching the page
  // from /hopN takes N redirects: four from /hop4 and five from /hop5.
  for (int i = 1; i <= 5; ++i)
    server_.AddRedirect(QStringLiteral("/hop%1").arg(i),
                        i == 1 ? "/end.html" : QStringLiteral("/hop%1").arg(i - 1));
  server_.AddRedirect("/loop-a", "/loop-b");
  server_.AddRedirect("/loop-b", "/loop-a");
  server_.AddRedirect("/to-other", server_.OtherHostUrl("/end.html"), 301);
  server_.AddRedirect("/to-file", "file:///etc/passwd");
  server_.AddRedirect("/to-ftp", "ftp://127.0.0.1/x");

  HttpClient client;
  const HttpResult four = client.Get(server_.Url("/hop4"));
  ASSERT_TRUE(four.IsSuccess()) << four.error.toStdString();
  EXPECT_EQ(four.body, "end");
  EXPECT_EQ(four.finalUrl, server_.Url("/end.html"));

  // Five redirects are one too many, and the failed result carries no body from any intermediate
  // response.
  const HttpResult five = client.Get(server_.Url("/hop5"));
  EXPECT_FALSE(five.ok);
  EXPECT_FALSE(five.error.isEmpty());
  EXPECT_TRUE(five.body.isEmpty());

  EXPECT_FALSE(client.Get(server_.Url("/loop-a")).ok);
  // The loop is cut after five requests, the first one plus the four redirects that are allowed.
  EXPECT_EQ(server_.RequestsFor("/loop-a").size() + server_.RequestsFor("/loop-b").size(), 5);

  // A 301 to another host is followed, and finalUrl names the page where the chain ended.
  const HttpResult other = client.Get(server_.Url("/to-other"));
  ASSERT_TRUE(other.IsSuccess());
  EXPECT_EQ(other.finalUrl, server_.OtherHostUrl("/end.html"));

  // Redirects to file: and ftp: addresses are refused rather than followed.
  for (const char *path : {"/to-file", "/to-ftp"}) {
    const HttpResult refused = client.Get(server_.Url(QString::fromLatin1(path)));
    EXPECT_FALSE(refused.ok) << path;
    EXPECT_FALSE(refused.error.isEmpty()) << path;
  }
}

TEST_F(HttpClientTest, CredentialsGoToTheirOwnHostOnly) {
  server_.AddPage("/page.html", "page");
  server_.AddRedirect("/away", server_.OtherHostUrl("/page.html"));
  server_.AddRedirect("/back", server_.Url("/page.html"), 302, "127.0.0.2");
  HttpClient client;
  client.SetCredentials("127.0.0.1", "user", "secret");
  const QByteArray expected = "Basic " + QByteArray("user:secret").toBase64();

  ASSERT_TRUE(client.Get(server_.Url("/page.html")).IsSuccess());
  ASSERT_TRUE(client.Get(server_.OtherHostUrl("/page.html")).IsSuccess());
  ASSERT_TRUE(client.Get(server_.Url("/away")).IsSuccess());
  ASSERT_TRUE(client.Get(server_.OtherHostUrl("/back")).IsSuccess());

  const auto requests = server_.Requests();
  // Six requests: the two direct pages, /away and its target, and /back and its target.
  ASSERT_EQ(requests.size(), 6);
  for (const TestHttpRequest &request : requests) {
    if (request.localAddress == "127.0.0.1")
      EXPECT_EQ(request.Header("authorization"), expected) << request.target.constData();
    else
      EXPECT_FALSE(request.HasHeader("authorization")) << request.target.constData();
  }
}

TEST_F(HttpClientTest, AChallengeIsReportedAndNotAnswered) {
  server_.RequireBasicAuth("/private/", "Members \"Area\"", "user", "secret");
  server_.AddPage("/private/index.html", "inside");
  HttpClient client;
  QList<HttpChallenge> challenges;
  // The handler only records each challenge; it supplies no credentials.
  client.SetAuthorizationHandler([&](const HttpChallenge &challenge) { challenges.append(challenge); });

  const HttpResult denied = client.Get(server_.Url("/private/index.html"));
  EXPECT_TRUE(denied.ok);
  EXPECT_EQ(denied.status, 401);
  ASSERT_EQ(challenges.size(), 1);
  EXPECT_EQ(challenges[0].scheme, "Basic");
  EXPECT_EQ(challenges[0].realm, "Members \"Area\"");
  EXPECT_EQ(challenges[0].host, "127.0.0.1");
  // A single request shows that the 401 was not retried with a login.
  EXPECT_EQ(server_.Requests().size(), 1);

  // Once credentials exist for the host, the same Get passes the Basic challenge.
  client.SetCredentials("127.0.0.1", "user", "secret");
  const HttpResult admitted = client.Get(server_.Url("/private/index.html"));
  EXPECT_TRUE(admitted.IsSuccess());
  EXPECT_EQ(admitted.body, "inside");
}

TEST_F(HttpClientTest, CookiesStayWithTheirSite) {
  server_.AddSetCookie("/login", "session=abc; Path=/");
  server_.AddPage("/page.html", "page");
  HttpClient client;
  ASSERT_TRUE(client.AddCookie("127.0.0.1", "profile=1"));
  // A line without name=value is rejected, and so is a value containing a tab, which is the field
  // separator in the lines that CookieLines returns.
  EXPECT_FALSE(client.AddCookie("127.0.0.1", "no cookie"));
  EXPECT_FALSE(client.AddCookie("127.0.0.1", "a=b\tc"));
  ASSERT_TRUE(client.Get(server_.Url("/login")).IsSuccess());
  ASSERT_TRUE(client.Get(server_.Url("/page.html")).IsSuccess());
  ASSERT_TRUE(client.Get(server_.OtherHostUrl("/page.html")).IsSuccess());

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3);
  // The first request carries only the preset cookie, because session is set by its response.
  EXPECT_EQ(requests[0].Header("cookie"), "profile=1");
  const QByteArray cookies = requests[1].Header("cookie");
  EXPECT_TRUE(cookies.contains("profile=1") && cookies.contains("session=abc")) << cookies.constData();
  EXPECT_FALSE(requests[2].HasHeader("cookie"));

  // A named site's cookie is for the whole domain, as the harvester counts
  // sites.
  HttpClient named;
  ASSERT_TRUE(named.AddCookie("www.example.org", "id=7"));
  ASSERT_EQ(named.CookieLines().size(), 1);
  // The stored line follows the Netscape cookie-file layout of domain, subdomain flag and path,
  // with the www label dropped and a leading dot added.
  EXPECT_TRUE(named.CookieLines().first().startsWith(".example.org\tTRUE\t/\t"));
}

TEST_F(HttpClientTest, NoSiteCanOutgrowTheLimits) {
  server_.AddEndlessChunked("/endless");
  // One route never ends its chunked body; the other sends gzip data that decodes to 64 MB, far
  // past the page limit.
  server_.AddGzipBomb("/bomb.html", qint64(64) * 1024 * 1024);
  HttpClient client;

  // The page limit of 16 MB, counted in decoded bytes.
  for (const char *path : {"/endless", "/bomb.html"}) {
    const HttpResult result = client.Get(server_.Url(QString::fromLatin1(path)));
    EXPECT_FALSE(result.ok) << path;
    EXPECT_TRUE(result.tooLarge) << path;
    EXPECT_TRUE(result.body.isEmpty()) << path;
    // Counting decoded bytes keeps a small compressed bomb from slipping under the limit; the
    // transfer stops at or before maxPageBytes.
    EXPECT_LE(result.bytesReceived, client.Limits().maxPageBytes) << path;
    EXPECT_FALSE(result.error.isEmpty()) << path;
  }

  const QString target = QDir(Sandbox::Current()->Work()).filePath("huge.jpg");
  // The last argument gives this download its own limit of 1 MB, which the endless body exceeds.
  const HttpResult file = client.GetToFile(server_.Url("/endless"), target, QString(), 1024 * 1024);
  EXPECT_TRUE(file.tooLarge);
  EXPECT_FALSE(QFile::exists(target));

  // The client is still good for the next request.
  server_.AddPage("/small.html", "small");
  EXPECT_TRUE(client.Get(server_.Url("/small.html")).IsSuccess());
}

TEST_F(HttpClientTest, AStalledTransferIsAbandoned) {
  server_.AddSlowDrip("/drip.jpg", 200);
  HttpLimits limits;
  limits.stallSeconds = 1; // in place of 20 s, so that the test stays short
  HttpClient client(limits);
  const HttpResult result = client.Get(server_.Url("/drip.jpg"));
  EXPECT_FALSE(result.ok);
  // Running out of time is a failure but not a cancellation, so cancelled stays false.
  EXPECT_FALSE(result.cancelled);
  EXPECT_FALSE(result.error.isEmpty());
}

TEST_F(HttpClientTest, TheProgressHandlerCancelsAtOnce) {
  server_.AddSlowDrip("/drip.jpg", 20);
  server_.AddPage("/page.html", "page");
  HttpClient client;
  int calls = 0;
  // The handler returns true on its first call and afterwards only while fewer than 3 bytes have
  // arrived; its first false return must end the transfer.
  client.SetProgressHandler([&](qint64 received, qint64) { return ++calls == 1 || received < 3; });
  const HttpResult result = client.Get(server_.Url("/drip.jpg"));
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.ok);

  // A stopped thread's client starts no request at all.
  client.SetProgressHandler([](qint64, qint64) { return false; });
  server_.ClearRequests();
  // A handler that already returns false makes Get return cancelled before any request is sent.
  EXPECT_TRUE(client.Get(server_.Url("/page.html")).cancelled);
  EXPECT_TRUE(server_.Requests().isEmpty());
}

TEST_F(HttpClientTest, TalksToItsProxyWithTheProxyLogin) {
  HttpClient client;
  client.SetProxy("127.0.0.1", server_.Port(), "proxyuser", "proxypass");
  client.Get(QStringLiteral("http://127.0.0.2:%1/via-proxy.html").arg(server_.Port()));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].localAddress, "127.0.0.1");
  // Through a proxy the request target is the full absolute URL, not just a path.
  EXPECT_EQ(requests[0].target,
            QStringLiteral("http://127.0.0.2:%1/via-proxy.html").arg(server_.Port()).toUtf8());
  EXPECT_EQ(requests[0].Header("proxy-authorization"),
            "Basic " + QByteArray("proxyuser:proxypass").toBase64());

  server_.ClearRequests();
  // An empty host with port 0 removes the proxy, so the next request goes directly to 127.0.0.2.
  client.SetProxy(QString(), 0);
  client.Get(server_.OtherHostUrl("/direct.html"));
  ASSERT_EQ(server_.Requests().size(), 1);
  EXPECT_EQ(server_.Requests()[0].localAddress, "127.0.0.2");
}

} // namespace
