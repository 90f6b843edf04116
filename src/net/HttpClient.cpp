/*
 * Runs GET and HEAD requests through one libcurl easy handle that is reused from request to
 * request. Perform drives a loop of hops, one request each. Each hop gets a fresh Transfer, which
 * the three static callbacks receive as their user pointer: the header callback records status,
 * Location and challenges, the write callback routes body bytes to memory or a file under a byte
 * limit, and the progress callback polls the caller's handler. Redirects and credentials are
 * decided per hop here rather than by libcurl. After the loop the callback and error-buffer
 * pointers are cleared, so the handle never keeps the address of a dead local.
 */
#include "net/HttpClient.h"

#include "common/Utilities.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QUrl>

#include <curl/curl.h>

#include <array>

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("HttpClient", text); }

bool IsWebScheme(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Only these five codes count as redirects; 300 and 304 end the request like any other answer.
bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The scheme and the realm of one WWW-Authenticate value; "Basic" is
// preferred when a server offers several.
HttpChallenge ParseChallenges(const QList<QByteArray> &values) {
  // The first challenge is kept until a Basic one appears, and the loop stops there. For example,
  // ["Digest realm=\"a\"", "Basic realm=\"b\""] gives Basic with realm b. The scheme is the text
  // before the first space.
  HttpChallenge chosen;
  for (const QByteArray &raw : values) {
    const QString value = QString::fromLatin1(raw).trimmed();
    const qsizetype space = value.indexOf(QLatin1Char(' '));
    HttpChallenge challenge;
    challenge.scheme = space < 0 ? value : value.left(space);
    // "realm=" is found anywhere in the value, in any case; 6 is its length.
    const qsizetype realmAt = value.indexOf(QLatin1String("realm="), 0, Qt::CaseInsensitive);
    if (realmAt >= 0) {
      qsizetype start = realmAt + 6;
      if (start < value.size() && value.at(start) == QLatin1Char('"')) {
        ++start;
        QString realm;
        // A backslash takes the next character literally, so realm="a\"b" gives a"b. A missing
        // closing quote takes the rest of the value.
        for (qsizetype i = start; i < value.size() && value.at(i) != QLatin1Char('"'); ++i) {
          if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size())
            ++i;
          realm.append(value.at(i));
        }
        challenge.realm = realm;
      } else {
        // An unquoted realm runs to the next comma or the end, trimmed: realm=site, charset=x
        // gives "site".
        qsizetype end = value.indexOf(QLatin1Char(','), start);
        challenge.realm = value.mid(start, end < 0 ? -1 : end - start).trimmed();
      }
    }
    if (chosen.scheme.isEmpty() || challenge.scheme.compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0)
      chosen = challenge;
    if (challenge.scheme.compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0)
      break;
  }
  return chosen;
}

// Refuses control characters (tab among them), DEL and ';'. A tab would split the tab-separated
// cookie line that AddCookie builds, and ';' separates cookies in a header.
bool IsCookieText(const QString &text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c == QLatin1Char(';') || c.unicode() == 0x7f)
      return false;
  }
  return true;
}

} // namespace

// The state of one request's current response, shared with the callbacks.
struct HttpClient::Transfer {
  // Lets the static callbacks reach limits_ and progressHandler_.
  HttpClient *client = nullptr;
  // Headers of the response being received; a new status line starts over
  // (interim answers, a proxy's CONNECT reply).
  long status = 0;
  // Together with status, tells the write callback that the body belongs to a redirect.
  bool hasLocation = false;
  // Raw WWW-Authenticate values; the header callback keeps at most 16.
  QList<QByteArray> challenges;
  // Where the body goes.
  QByteArray *memory = nullptr;
  QFile *file = nullptr;
  qint64 maxBytes = 0;
  // Counts only kept body bytes; the bytes of a redirect's body go to discarded instead.
  qint64 received = 0;
  qint64 discarded = 0;
  bool tooLarge = false;
  bool cancelled = false;
  QString writeError;

  bool IsRedirectBody() const { return hasLocation && IsRedirectStatus(status); }
};

// If curl_easy_init fails, handle_ stays null and every request reports that the library could not
// be started.
HttpClient::HttpClient(const HttpLimits &limits) : limits_(limits) {
  handle_ = curl_easy_init();
  if (handle_)
    ApplyCommonOptions();
}

HttpClient::~HttpClient() {
  if (handle_)
    curl_easy_cleanup(static_cast<CURL *>(handle_));
}

void HttpClient::ApplyCommonOptions() {
  CURL *curl = static_cast<CURL *>(handle_);
  // Stops libcurl from using signals for its timeouts, which a program with several threads needs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, hop by hop, so that credentials can be
  // chosen for each host anew.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Starts the cookie engine without reading a file.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  // An empty string offers every encoding libcurl can decode, so the callbacks and limits see
  // decoded bytes.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpClient::WriteCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpClient::HeaderCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpClient::ProgressCallback);
  // Without this, libcurl never calls the progress callback.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // Never the proxy of the environment: the user's proxy settings decide.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
}

// Keys are lower case, matching the lookup Perform makes for each hop's host.
void HttpClient::SetCredentials(const QString &host, const QString &userName, const QString &password) {
  const QString key = host.toLower();
  if (userName.isEmpty())
    credentials_.remove(key);
  else
    credentials_.insert(key, Credentials{userName, password});
}

bool HttpClient::HasCredentialsFor(const QString &host) const {
  return credentials_.contains(host.toLower());
}

// The values are stored even when there is no handle; only libcurl's settings are skipped then.
void HttpClient::SetProxy(const QString &host, int port, const QString &userName, const QString &password) {
  proxyHost_ = host.trimmed();
  proxyPort_ = port;
  proxyUserName_ = userName;
  proxyPassword_ = password;
  CURL *curl = static_cast<CURL *>(handle_);
  if (!curl)
    return;
  if (proxyHost_.isEmpty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, nullptr);
    return;
  }
  // libcurl copies string options, so the temporary UTF-8 buffers may die after each call.
  curl_easy_setopt(curl, CURLOPT_PROXY, (QStringLiteral("http://") + proxyHost_).toUtf8().constData());
  curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(port));
  if (userName.isEmpty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, nullptr);
  } else {
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, userName.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.toUtf8().constData());
  }
}

// Rejects input with no '=' or with '=' first (an empty name), an empty host, and a client without
// a handle.
bool HttpClient::AddCookie(const QString &host, const QString &nameValue) {
  CURL *curl = static_cast<CURL *>(handle_);
  const qsizetype equals = nameValue.indexOf(QLatin1Char('='));
  if (!curl || equals <= 0 || host.isEmpty())
    return false;
  const QString name = nameValue.left(equals).trimmed();
  const QString value = nameValue.mid(equals + 1).trimmed();
  if (name.isEmpty() || !IsCookieText(name) || !IsCookieText(value) || name.contains(QLatin1Char(' ')))
    return false;
  const QString lowerHost = host.toLower();
  const QString domain = DomainOf(lowerHost);
  // The cookie is kept for this host alone when the host is an IP literal, or when DomainOf gives
  // nothing or the host itself.
  const bool hostOnly = !QHostAddress(lowerHost).isNull() || domain.isEmpty() || domain == lowerHost;
  const auto addLine = [&](const QString &cookieDomain, bool subdomains) {
    const qsizetype before = CookieLines().size();
    const QString line = cookieDomain + QLatin1Char('\t') +
                         (subdomains ? QLatin1String("TRUE") : QLatin1String("FALSE")) +
                         QLatin1String("\t/\tFALSE\t0\t") + name + QLatin1Char('\t') + value;
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.toUtf8().constData());
    return CookieLines().size() > before;
  };
  // The whole site, as the harvester counts sites; a domain the cookie
  // engine refuses (a public suffix) falls back to the host alone.
  if (!hostOnly && addLine(QLatin1Char('.') + domain, true))
    return true;
  return addLine(lowerHost, false);
}

QStringList HttpClient::CookieLines() const {
  QStringList lines;
  CURL *curl = static_cast<CURL *>(handle_);
  if (!curl)
    return lines;
  // The list libcurl returns is owned by the caller, hence the free below. The result is empty
  // when there is no handle or the query fails.
  curl_slist *list = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list) != CURLE_OK)
    return lines;
  for (curl_slist *item = list; item; item = item->next)
    lines.append(QString::fromUtf8(item->data));
  curl_slist_free_all(list);
  return lines;
}

HttpResult HttpClient::Get(const QString &url, const QString &referer, qint64 maxBytes) {
  // A maxBytes of zero or less falls back to the page limit.
  return Perform(Method::Get, url, referer, maxBytes > 0 ? maxBytes : limits_.maxPageBytes, QString());
}

HttpResult HttpClient::GetToFile(const QString &url, const QString &fileName, const QString &referer,
                                 qint64 maxBytes) {
  return Perform(Method::Get, url, referer, maxBytes > 0 ? maxBytes : limits_.maxPictureBytes, fileName);
}

HttpResult HttpClient::Head(const QString &url, const QString &referer) {
  return Perform(Method::Head, url, referer, limits_.maxPageBytes, QString());
}

HttpResult HttpClient::Perform(Method method, const QString &url, const QString &referer, qint64 maxBytes,
                               const QString &fileName) {
  HttpResult result;
  CURL *curl = static_cast<CURL *>(handle_);
  if (!curl) {
    result.error = Tr("The HTTP library could not be started.");
    return result;
  }
  // The handler is polled with (0, 0) before any work, so a job that is already cancelled opens no
  // file.
  if (progressHandler_ && !progressHandler_(0, 0)) {
    result.cancelled = true;
    result.error = Tr("The transfer was cancelled.");
    return result;
  }
  // With an empty name the file is never opened, and file.isOpen() then selects the in-memory
  // body.
  QFile file(fileName);
  if (!fileName.isEmpty() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    result.error = Tr("Cannot write %1: %2").arg(fileName, file.errorString());
    return result;
  }

  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(limits_.connectTimeoutSeconds));
  // libcurl checks an average speed: stallBytes 1024 over 20 seconds gives (1024+19)/20 = 52 bytes
  // per second. qMax keeps the division and the limit above zero.
  const int stallSeconds = qMax(1, limits_.stallSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(stallSeconds));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT,
                   long(qMax(1, (limits_.stallBytes + stallSeconds - 1) / stallSeconds)));
  // nullptr resets an option, so an earlier request's agent or referer does not carry over on the
  // reused handle.
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent_.isEmpty() ? nullptr : userAgent_.toUtf8().constData());
  curl_easy_setopt(curl, CURLOPT_REFERER, referer.isEmpty() ? nullptr : referer.toUtf8().constData());
  // HTTPGET also undoes NOBODY left by an earlier Head on this handle.
  if (method == Method::Head)
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  else
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  std::array<char, CURL_ERROR_SIZE> errorText{};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText.data());

  QString current = url;
  // Each pass is one hop. Only a followed redirect continues; every other outcome breaks.
  for (int hop = 0;; ++hop) {
    const QUrl parsed(current);
    if (!parsed.isValid() || !IsWebScheme(parsed) || parsed.host().isEmpty()) {
      result.error = hop == 0
                         ? Tr("%1 is not a web address.").arg(current)
                         : Tr("A redirect to %1 was refused: only web addresses are followed.").arg(current);
      break;
    }
    // A fresh Transfer per hop starts the status, challenges and byte counts at zero.
    Transfer transfer;
    transfer.client = this;
    transfer.maxBytes = maxBytes;
    if (file.isOpen()) {
      // A redirect's hop may have left bytes behind.
      if (file.size() > 0) {
        file.resize(0);
        file.seek(0);
      }
      transfer.file = &file;
    } else {
      result.body.clear();
      transfer.memory = &result.body;
    }
    // Credentials are looked up by each hop's host, and cleared otherwise, so a redirect to
    // another host carries none.
    const auto credentials = credentials_.constFind(parsed.host().toLower());
    if (credentials != credentials_.cend()) {
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
      curl_easy_setopt(curl, CURLOPT_USERNAME, credentials->userName.toUtf8().constData());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials->password.toUtf8().constData());
    } else {
      curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
      curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_URL, parsed.toEncoded().constData());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Cleared so that text left by an earlier hop is not reported for this one.
    errorText[0] = '\0';

    const CURLcode code = curl_easy_perform(curl);
    result.bytesReceived = transfer.received;
    if (code != CURLE_OK) {
      // Checked in this order because tooLarge and a write error both abort the transfer the same
      // way, by a short return from WriteCallback.
      if (transfer.cancelled || code == CURLE_ABORTED_BY_CALLBACK) {
        result.cancelled = true;
        result.error = Tr("The transfer was cancelled.");
      } else if (transfer.tooLarge) {
        result.tooLarge = true;
        result.error =
            Tr("%1 is larger than %2 and was abandoned.").arg(current, FormatFileSize(quint64(maxBytes)));
      } else if (!transfer.writeError.isEmpty()) {
        result.error = transfer.writeError;
      } else {
        result.error =
            errorText[0] ? QString::fromUtf8(errorText.data()) : QString::fromUtf8(curl_easy_strerror(code));
      }
      break;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handler is only told about the challenge; the request still ends normally with status
    // 401.
    if (status == 401 && !transfer.challenges.isEmpty() && authorizationHandler_) {
      HttpChallenge challenge = ParseChallenges(transfer.challenges);
      challenge.host = parsed.host().toLower();
      challenge.url = current;
      authorizationHandler_(challenge);
    }
    char *redirect = nullptr;
    // libcurl reports the Location resolved against the current URL even with following turned
    // off.
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect);
    if (IsRedirectStatus(status) && redirect) {
      // hop starts at 0, so with maxRedirects 4 the fifth redirect is refused: at most five
      // requests. The message names the original URL.
      if (hop >= limits_.maxRedirects) {
        result.status = int(status);
        result.error =
            Tr("%1 was redirected more than %2 times in a row.").arg(url).arg(limits_.maxRedirects);
        break;
      }
      current = QString::fromUtf8(redirect);
      continue;
    }
    // ok is set for any status; IsSuccess separates 2xx.
    result.ok = true;
    result.status = int(status);
    char *contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
      result.contentType = QString::fromLatin1(contentType);
    curl_off_t length = -1;
    // libcurl reports -1 when no length was announced.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
      result.contentLength = length;
    char *effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    result.finalUrl = effective ? QString::fromUtf8(effective) : current;
    break;
  }
  // The error buffer and the Transfers lived on this stack, so the handle must not keep their
  // addresses.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  if (file.isOpen()) {
    // A failed flush turns an otherwise good result into a failure.
    if (result.ok && !file.flush()) {
      result.ok = false;
      result.error = Tr("Cannot write %1: %2").arg(fileName, file.errorString());
    }
    file.close();
    // An error page is no picture: only a successful answer leaves a file.
    if (!result.IsSuccess())
      file.remove();
  }
  // Partial bodies are never returned.
  if (!result.ok)
    result.body.clear();
  return result;
}

// Returning fewer bytes than given makes libcurl abort with a write error. The size limit, the
// redirect-body cap and file errors all stop the transfer this way.
size_t HttpClient::WriteCallback(char *data, size_t size, size_t count, void *user) {
  auto *transfer = static_cast<Transfer *>(user);
  const size_t bytes = size * count;
  if (!transfer)
    return 0;
  // A redirect's own body is not wanted, but it may not run on for ever.
  if (transfer->IsRedirectBody()) {
    transfer->discarded += qint64(bytes);
    return transfer->discarded > transfer->client->limits_.maxPageBytes ? 0 : bytes;
  }
  // Checked before storing: with maxBytes 100, received 90 and a 20-byte chunk, nothing is written
  // and tooLarge is set.
  if (transfer->received + qint64(bytes) > transfer->maxBytes) {
    transfer->tooLarge = true;
    return 0;
  }
  if (transfer->file) {
    if (transfer->file->write(data, qint64(bytes)) != qint64(bytes)) {
      transfer->writeError =
          Tr("Cannot write %1: %2").arg(transfer->file->fileName(), transfer->file->errorString());
      return 0;
    }
  } else if (transfer->memory) {
    transfer->memory->append(data, qsizetype(bytes));
  }
  transfer->received += qint64(bytes);
  return bytes;
}

// Called once per header line, the status line included; returning the full count lets the
// transfer go on.
size_t HttpClient::HeaderCallback(char *data, size_t size, size_t count, void *user) {
  auto *transfer = static_cast<Transfer *>(user);
  const size_t bytes = size * count;
  if (!transfer)
    return bytes;
  const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
  // A status line starts a new response (100 Continue, a proxy's CONNECT answer). "HTTP/1.1 401
  // Unauthorized" splits into parts whose second is "401".
  if (line.startsWith("HTTP/")) {
    transfer->status = 0;
    transfer->hasLocation = false;
    transfer->challenges.clear();
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() >= 2)
      transfer->status = parts.at(1).toLong();
    return bytes;
  }
  const qsizetype colon = line.indexOf(':');
  // Skips the blank line that ends the headers and any line without a name.
  if (colon <= 0)
    return bytes;
  const QByteArray name = line.left(colon).trimmed().toLower();
  if (name == "location")
    transfer->hasLocation = true;
  else if (name == "www-authenticate" && transfer->challenges.size() < 16)
    transfer->challenges.append(line.mid(colon + 1).trimmed());
  return bytes;
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. The handler receives the
// downloaded count first and the announced total second.
int HttpClient::ProgressCallback(void *user, qint64 downloadTotal, qint64 downloaded, qint64, qint64) {
  auto *transfer = static_cast<Transfer *>(user);
  if (!transfer)
    return 0;
  const ProgressHandler &handler = transfer->client->progressHandler_;
  if (handler && !handler(downloaded, downloadTotal)) {
    transfer->cancelled = true;
    return 1;
  }
  return 0;
}
