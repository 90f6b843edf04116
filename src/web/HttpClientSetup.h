#pragma once

#include "net/HttpClient.h"
#include "web/ProxySettings.h"
#include "web/WWWSettings.h"

// "Mozilla/4.0 (compatible; MSIE 5.0; " + the operating system + ")".
QString HarvesterUserAgent();

// Sets up a worker thread's client for a profile: its progress handler (the
// thread's abort check) and authorization handler (the realm handler), at
// most 4 redirects in a row, the user agent, the profile's basic login for
// the start page's host only, the proxy with its basic login, and the
// profile's cookies in the client's own cookie store for the start page's
// site only.
void ConfigureHttpClient(HttpClient &client, const TWWWSettings &profile, const TProxySettings &proxy,
                         HttpClient::AuthorizationHandler authorizationHandler,
                         HttpClient::ProgressHandler progressHandler);
