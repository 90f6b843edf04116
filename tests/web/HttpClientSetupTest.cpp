/*
 * Checks how ConfigureHttpClient prepares an HttpClient from a site profile and proxy settings.
 * The local test server answers for the profile's own host and for another host. SetUp gives each
 * test a start page, a picture, and a redirect from the own host to that picture on the other
 * host. It also gives the profile a basic login and two cookies. The tests then read the headers
 * the server recorded for each request to see where the login, the cookies, the user agent and the
 * proxy login went.
 */
#include "web/HttpClientSetup.h"
#include "HttpTestServer.h"
#include "common/Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class HttpClientSetupTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server_.IsListening());
    server_.AddPage("/start.html", "<a href=\"page.html\">x</a>");
    server_.AddPage("/page.html", "page");
    server_.AddFile("/pic.jpg", "jpeg", "image/jpeg");
    // /away.jpg sends the client off the site, so following it makes one extra request that must
    // carry none of the site's login or cookies.
    server_.AddRedirect("/away.jpg", server_.OtherHostUrl("/pic.jpg"));
    profile_.StartURL = server_.Url("/start.html");
    profile_.UseBasicAuth = true;
    profile_.UserName = "ann";
    profile_.Password = "secret";
    profile_.Cookies = QStringList({"sid=42", "theme=dark"});
  }
  HttpTestServer server_;
  TWWWSettings profile_;
};

// The login and the cookies of a profile go to its own site only: not to
// pictures on other hosts, not after a redirect to another host.
TEST_F(HttpClientSetupTest, TheLoginAndTheCookiesStayWithTheStartPagesSite) {
  HttpClient client;
  ConfigureHttpClient(client, profile_, TProxySettings(), {}, {});
  // The expected text ends with what GetOSName reports, so it differs between platforms.
  EXPECT_EQ(client.UserAgent(), "Mozilla/4.0 (compatible; MSIE 5.0; " + GetOSName() + ")");
  EXPECT_EQ(client.Limits().maxRedirects, 4);

  // Four gets, each with the start page as referrer: the own start page, the own second page, the
  // other host's picture directly, and the own /away.jpg that redirects to the other host.
  for (const QString &url : {server_.Url("/start.html"), server_.Url("/page.html"),
                             server_.OtherHostUrl("/pic.jpg"), server_.Url("/away.jpg")})
    ASSERT_TRUE(client.Get(url, server_.Url("/start.html")).IsSuccess()) << url.toStdString();

  const auto requests = server_.Requests();
  // Five requests, not four, because /away.jpg is answered with a redirect and the picture is then
  // fetched again from the other host.
  ASSERT_EQ(requests.size(), 5);
  const QByteArray login = "Basic " + QByteArray("ann:secret").toBase64();
  for (const TestHttpRequest &request : requests) {
    const bool own = request.localAddress == "127.0.0.1";
    EXPECT_EQ(request.Header("authorization"), own ? login : QByteArray()) << request.target.constData();
    // Splitting at semicolons, trimming and sorting makes the check independent of spacing and
    // cookie order. A request without a cookie header splits into one empty piece, hence the
    // expected list with one empty array for other hosts.
    QList<QByteArray> cookies = request.Header("cookie").split(';');
    for (QByteArray &cookie : cookies)
      cookie = cookie.trimmed();
    std::sort(cookies.begin(), cookies.end());
    EXPECT_EQ(cookies, own ? QList<QByteArray>({"sid=42", "theme=dark"}) : QList<QByteArray>({""}))
        << request.target.constData();
    // Unlike the login and the cookies, the user agent goes with each request, on either host.
    EXPECT_EQ(request.Header("user-agent"), HarvesterUserAgent().toUtf8());
  }
}

TEST_F(HttpClientSetupTest, WithoutBasicAuthenticationNoLoginIsSent) {
  profile_.UseBasicAuth = false;
  HttpClient client;
  ConfigureHttpClient(client, profile_, TProxySettings(), {}, {});
  ASSERT_TRUE(client.Get(server_.Url("/start.html")).IsSuccess());
  EXPECT_FALSE(server_.Requests()[0].HasHeader("authorization"));

  // An https start page names its host just as an http one does.
  profile_.UseBasicAuth = true;
  // Only the start address's host takes the login: secure.example.org gets it, while the shorter
  // example.org does not, so a parent domain inherits nothing.
  profile_.StartURL = "https://secure.example.org/gallery/";
  HttpClient secure;
  ConfigureHttpClient(secure, profile_, TProxySettings(), {}, {});
  EXPECT_TRUE(secure.HasCredentialsFor("secure.example.org"));
  EXPECT_FALSE(secure.HasCredentialsFor("example.org"));
}

TEST_F(HttpClientSetupTest, TheProxyCarriesItsOwnLogin) {
  TProxySettings proxy;
  proxy.UseWebProxy = true;
  proxy.HostName = "127.0.0.1";
  proxy.Port = server_.Port();
  proxy.UseAuthentication = true;
  proxy.UserName = "gate";
  proxy.Password = "keeper";
  // Site login and cookies are switched off, so only the proxy's own header can show up.
  profile_.UseBasicAuth = false;
  profile_.Cookies.clear();
  HttpClient client;
  ConfigureHttpClient(client, profile_, proxy, {}, {});
  client.Get(server_.OtherHostUrl("/page.html"));
  ASSERT_EQ(server_.Requests().size(), 1);
  const TestHttpRequest request = server_.Requests()[0];
  // Sent through the proxy, the request names the absolute address of the other host as its target
  // rather than just the path.
  EXPECT_EQ(request.target, server_.OtherHostUrl("/page.html").toUtf8());
  EXPECT_EQ(request.Header("proxy-authorization"), "Basic " + QByteArray("gate:keeper").toBase64());

  // Without authentication, no proxy login.
  proxy.UseAuthentication = false;
  HttpClient plain;
  ConfigureHttpClient(plain, profile_, proxy, {}, {});
  // Clearing the log lets the second client's single request be checked on its own.
  server_.ClearRequests();
  plain.Get(server_.OtherHostUrl("/page.html"));
  ASSERT_EQ(server_.Requests().size(), 1);
  EXPECT_FALSE(server_.Requests()[0].HasHeader("proxy-authorization"));
}

} // namespace
