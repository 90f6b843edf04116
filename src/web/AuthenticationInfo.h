#pragma once

#include <QString>

// The login a worker thread uses for HTTP authentication, and one entry of
// the credential cache.
class TAuthenticationInfo {
public:
  QString Server; // host that asked (shown in the prompt)
  QString Realm;  // realm of the last basic challenge; empty for other schemes
  QString UserName;
  QString Password;
  int Attempts = 0; // answers given for the current realm

  // Copies the four strings; Attempts stays as it is.
  void Assign(const TAuthenticationInfo &source) {
    Server = source.Server;
    Realm = source.Realm;
    UserName = source.UserName;
    Password = source.Password;
  }
};
