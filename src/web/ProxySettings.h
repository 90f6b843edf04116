#pragma once

#include <QString>

// How the harvester reaches the web: directly or through a proxy. One
// instance, owned by the main window and kept with its preferences.
struct TProxySettings {
  bool UseWebProxy = false;
  QString HostName;
  int Port = 80;
  bool UseAuthentication = false;
  QString UserName;
  QString Password;

  bool operator==(const TProxySettings &) const = default;
};
