#pragma once

// One HTTP connection to the web, as a harvesting thread uses it: GET into
// memory or into a file, HEAD, with redirects, cookies, basic credentials for
// chosen hosts only, a proxy, and hard limits that no web site can get round.
// A client belongs to one thread; it keeps its connections open between
// requests.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

struct HttpLimits {
  int connectTimeoutSeconds = 20;
  // A transfer that moves less than stallBytes in stallSeconds is abandoned.
  int stallSeconds = 20;
  int stallBytes = 1024;
  // Limits of the decoded body, whatever the transfer encoding.
  qint64 maxPageBytes = qint64(16) * 1024 * 1024;
  qint64 maxPictureBytes = qint64(256) * 1024 * 1024;
  int maxRedirects = 4;
};

// What a server asked for when it answered 401.
struct HttpChallenge {
  QString scheme; // "Basic", "Digest", ...; as the server wrote it
  QString realm;  // empty when the challenge names none
  QString host;   // the host that asked
  QString url;
};

struct HttpResult {
  // A response arrived and its whole body was read (whatever its status).
  bool ok = false;
  int status = 0;
  QString contentType;
  qint64 contentLength = -1; // as announced; -1 when not announced
  QString finalUrl;          // after redirects
  QByteArray body;           // Get only
  qint64 bytesReceived = 0;  // decoded body bytes
  QString error;             // why the request failed; empty when ok
  bool cancelled = false;    // stopped through the progress handler
  bool tooLarge = false;     // the body passed its limit

  bool IsSuccess() const { return ok && status >= 200 && status < 300; }
};

class HttpClient {
public:
  // Called while a transfer runs (and while it waits); false stops it at
  // once. received and total count body bytes of the current response;
  // total is 0 when unknown.
  using ProgressHandler = std::function<bool(qint64 received, qint64 total)>;
  // Called when a response is a 401 with a challenge. It never answers the
  // challenge: the request then ends with status 401 and the caller decides
  // whether to ask the user and try again.
  using AuthorizationHandler = std::function<void(const HttpChallenge &challenge)>;

  explicit HttpClient(const HttpLimits &limits = HttpLimits());
  ~HttpClient();
  HttpClient(const HttpClient &) = delete;
  HttpClient &operator=(const HttpClient &) = delete;

  const HttpLimits &Limits() const { return limits_; }
  void SetLimits(const HttpLimits &limits) { limits_ = limits; }
  void SetUserAgent(const QString &userAgent) { userAgent_ = userAgent; }
  QString UserAgent() const { return userAgent_; }
  void SetProgressHandler(ProgressHandler handler) { progressHandler_ = std::move(handler); }
  void SetAuthorizationHandler(AuthorizationHandler handler) { authorizationHandler_ = std::move(handler); }

  // Basic credentials for one host (any port, http or https). They are sent
  // with requests to that host only: never to another host, also not when
  // a redirect leads there. An empty user name removes them.
  void SetCredentials(const QString &host, const QString &userName, const QString &password);
  bool HasCredentialsFor(const QString &host) const;

  // Requests go through this HTTP proxy; basic proxy authentication when a
  // user name is given. An empty host connects directly (also ignoring the
  // proxy variables of the environment).
  void SetProxy(const QString &host, int port, const QString &userName = QString(),
                const QString &password = QString());

  // Puts a cookie ("name=value") into the client's cookie store for the site
  // of host: it travels with requests to that domain only, as a browser's
  // would. False when it is no cookie.
  bool AddCookie(const QString &host, const QString &nameValue);
  // The cookie store in Netscape cookie-file lines.
  QStringList CookieLines() const;

  // The body into memory, at most maxBytes (the page limit when 0).
  HttpResult Get(const QString &url, const QString &referer = QString(), qint64 maxBytes = 0);
  // The body into a file (created or truncated), at most maxBytes (the
  // picture limit when 0). Only a successful (2xx) answer leaves the file:
  // a failed transfer or an error status removes it.
  HttpResult GetToFile(const QString &url, const QString &fileName, const QString &referer = QString(),
                       qint64 maxBytes = 0);
  HttpResult Head(const QString &url, const QString &referer = QString());

private:
  struct Transfer;
  enum class Method { Get, Head };
  HttpResult Perform(Method method, const QString &url, const QString &referer, qint64 maxBytes,
                     const QString &fileName);
  void ApplyCommonOptions();

  static size_t WriteCallback(char *data, size_t size, size_t count, void *user);
  static size_t HeaderCallback(char *data, size_t size, size_t count, void *user);
  static int ProgressCallback(void *user, qint64 downloadTotal, qint64 downloaded, qint64 uploadTotal,
                              qint64 uploaded);

  struct Credentials {
    QString userName;
    QString password;
  };

  void *handle_ = nullptr; // CURL *
  HttpLimits limits_;
  QString userAgent_;
  ProgressHandler progressHandler_;
  AuthorizationHandler authorizationHandler_;
  QHash<QString, Credentials> credentials_; // by lower-case host
  QString proxyHost_;
  int proxyPort_ = 80;
  QString proxyUserName_;
  QString proxyPassword_;
};
