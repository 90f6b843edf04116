/*
 * Handles HTTP logins across the worker and GUI threads. On the worker, HandleRealm records the
 * challenging host and restarts the count of answers when a new basic realm appears. After a 401,
 * AskCredentials checks the limit and makes the GUI thread run the callback it is given, such as
 * GetCredentials, which prefers a cached login that has not been tried over asking the user. A
 * login that is obtained is set on every non-null client.
 */
#include "web/Credentials.h"

#include "platform/DialogRunner.h"
#include "web/BasicAuthUnit.h"
#include "web/VantrelThreads.h"

bool CredentialCache::FindCachedCredentials(const TAuthenticationInfo &request,
                                            TAuthenticationInfo &found) const {
  for (const TAuthenticationInfo &entry : entries_) {
    // The last test skips an entry that matches the login just tried, so a login the server
    // rejected is never offered again from the cache and the dialog appears instead.
    if (entry.Server.compare(request.Server, Qt::CaseInsensitive) == 0 && entry.Realm == request.Realm &&
        (entry.UserName != request.UserName || entry.Password != request.Password)) {
      found.Assign(entry);
      return true;
    }
  }
  return false;
}

void CredentialCache::StoreCredentials(const TAuthenticationInfo &info) {
  for (TAuthenticationInfo &entry : entries_) {
    if (entry.Server.compare(info.Server, Qt::CaseInsensitive) == 0 && entry.Realm == info.Realm) {
      entry.Assign(info);
      return;
    }
  }
  TAuthenticationInfo added;
  added.Assign(info);
  entries_.append(added);
}

void HandleRealm(TAuthenticationInfo &auth, const HttpChallenge &challenge) {
  const bool newServer = auth.Server.compare(challenge.host, Qt::CaseInsensitive) != 0;
  auth.Server = challenge.host;
  // For schemes other than Basic only the realm is cleared, so Attempts is not reset here.
  if (challenge.scheme.compare(QLatin1String("Basic"), Qt::CaseInsensitive) != 0) {
    auth.Realm.clear();
    return;
  }
  // Another server's realm is another realm, whatever its name.
  if (newServer || challenge.realm != auth.Realm) {
    auth.Realm = challenge.realm;
    auth.Attempts = 0;
  }
}

bool GetCredentials(TAuthenticationInfo &auth, CredentialCache &cache, TBasicAuthDlg &dialog) {
  // The count goes up before the cache lookup, so answers taken from the cache also count toward
  // the limit in AskCredentials.
  ++auth.Attempts;
  TAuthenticationInfo cached;
  if (cache.FindCachedCredentials(auth, cached)) {
    auth.Assign(cached);
    return true;
  }
  dialog.SetServer(auth.Server);
  dialog.SetUserName(auth.UserName);
  dialog.SetPassword(auth.Password);
  if (DialogRunner::RunModal(dialog) != QDialog::Accepted)
    return false;
  auth.UserName = dialog.UserName();
  auth.Password = dialog.Password();
  cache.StoreCredentials(auth);
  return true;
}

bool AskCredentials(TVantrelThread &thread, TAuthenticationInfo &auth,
                    const std::function<bool(TAuthenticationInfo &)> &getCredentials,
                    const QList<HttpClient *> &clients) {
  // Attempts counts the answers already given. Example: after three answers it is 3, which is
  // greater than 2, so a fourth 401 gets no answer.
  if (auth.Attempts > 2 || auth.Server.isEmpty())
    return false;
  bool answered = false;
  // The worker waits while the GUI thread works on its record.
  if (!thread.Synchronize([&] { answered = getCredentials(auth); }) || !answered)
    return false;
  for (HttpClient *client : clients) {
    if (client)
      client->SetCredentials(auth.Server, auth.UserName, auth.Password);
  }
  return true;
}
