#pragma once

#include <QString>

// How the harvester reaches the web: directly or through a proxy.
struct TProxySettings {
  bool UseProxy = false;
  QString HostName;
  int Port = 80;
  bool UseAuthentication = false;
  QString UserName;
  QString Password;

  bool operator==(const TProxySettings &) const = default;
};
