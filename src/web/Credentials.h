#pragma once

#include "net/HttpClient.h"
#include "web/AuthenticationInfo.h"

#include <QList>

#include <functional>

class TBasicAuthDlg;
class TVantrelThread;

// The logins the user gave during this run, by server and realm. Used on the
// GUI thread only.
class CredentialCache {
public:
  // The first entry for request's server (ignoring case) and realm (exactly)
  // whose user name or password differs from the ones request just tried.
  bool FindCachedCredentials(const TAuthenticationInfo &request, TAuthenticationInfo &found) const;
  // Replaces the entry of the same server and realm, or adds one.
  void StoreCredentials(const TAuthenticationInfo &info);
  qsizetype Count() const { return entries_.size(); }

private:
  QList<TAuthenticationInfo> entries_;
};

// The realm handler, run on the worker thread when a server challenges a
// request: a new server or realm starts the count of answers again. It
// never answers the challenge itself.
void HandleRealm(TAuthenticationInfo &auth, const HttpChallenge &challenge);

// On the GUI thread: counts one more answer, then takes a cached login that
// has not been tried yet, or asks the user with the basic-authentication
// dialog (storing what the user gives). False when the user cancels.
bool GetCredentials(TAuthenticationInfo &auth, CredentialCache &cache, TBasicAuthDlg &dialog);

// On the worker thread, after a request ended with 401: at most three
// answers per realm. getCredentials runs on the GUI thread (synchronised,
// skipped once the thread stops); a login it gives is set on the clients
// for the challenging server alone.
bool AskCredentials(TVantrelThread &thread, TAuthenticationInfo &auth,
                    const std::function<bool(TAuthenticationInfo &)> &getCredentials,
                    const QList<HttpClient *> &clients);
