#pragma once

#include "web/ProxySettings.h"

// The harvester's preferences kept with the program's: the browser hand-off
// and the proxy.
struct WebSettings {
  bool ShowOpenFromIE = true;
  bool MaskStartPage = false;
  TProxySettings Proxy;

  bool operator==(const WebSettings &) const = default;
};
