/*
 * Builds the harvester's user agent string and applies a profile's login, proxy, cookies and a
 * redirect limit to a worker's HTTP client.
 */
#include "web/HttpClientSetup.h"

#include "common/Utilities.h"

QString HarvesterUserAgent() {
  return QStringLiteral("Mozilla/4.0 (compatible; MSIE 5.0; ") + GetOSName() + QLatin1Char(')');
}

void ConfigureHttpClient(HttpClient &client, const TWWWSettings &profile, const TProxySettings &proxy,
                         HttpClient::AuthorizationHandler authorizationHandler,
                         HttpClient::ProgressHandler progressHandler) {
  client.SetProgressHandler(std::move(progressHandler));
  client.SetAuthorizationHandler(std::move(authorizationHandler));
  // The limits are read, changed and written back, so the client's other limits keep their values.
  HttpLimits limits = client.Limits();
  limits.maxRedirects = 4;
  client.SetLimits(limits);
  client.SetUserAgent(HarvesterUserAgent());
  const QString startHost = HostOf(profile.StartURL);
  // The login belongs to the start page's host; other hosts get it only
  // when they ask for it themselves and the user answers.
  if (profile.UseBasicAuth && !startHost.isEmpty())
    client.SetCredentials(startHost, profile.UserName, profile.Password);
  if (proxy.UseWebProxy && !proxy.HostName.trimmed().isEmpty()) {
    if (proxy.UseAuthentication)
      client.SetProxy(proxy.HostName, proxy.Port, proxy.UserName, proxy.Password);
    else
      client.SetProxy(proxy.HostName, proxy.Port);
  } else {
    // The proxy is always set, even to an empty host and port 0, so an earlier proxy setting never
    // carries over.
    client.SetProxy(QString(), 0);
  }
  // Cookies need a host to belong to; without a start host they are skipped.
  if (!startHost.isEmpty()) {
    for (const QString &cookie : profile.Cookies)
      client.AddCookie(startHost, cookie);
  }
}
