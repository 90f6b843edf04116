#pragma once

#include "web/WWWSettings.h"

#include <QString>

#include <optional>

// The text a web browser hands over: "IE", TAB, page address, and optionally
// TAB and the page's cookies separated by ";".
struct BrowserHandOff {
  QString Address;
  QString CookieText;
};

// Splits the hand-off at TABs (pieces trimmed, empty pieces dropped): three
// pieces, or two, with the first exactly "IE". Anything else is not one.
std::optional<BrowserHandOff> ParseBrowserHandOff(const QString &text);

// The one-off profile for a page opened from a web browser.
TWWWSettings MakeBrowserProfile(const QString &address, const QString &cookieText, bool maskStartPage);

// The open-web dialog as the browser hand-off uses it.
class OpenWebDialog {
public:
  virtual ~OpenWebDialog() = default;
  virtual void ShowProfile(const TWWWSettings &profile) = 0;
  virtual void SetHandOffOptions(bool showFromBrowser, bool maskStartPage) = 0;
  // Shows the dialog modally; true when the user pressed OK.
  virtual bool Execute() = 0;
  virtual TWWWSettings ReadProfile() const = 0;
  virtual QString StartAddressText() const = 0;
  virtual bool ShowFromBrowserChecked() const = 0;
  virtual bool MaskStartPageChecked() const = 0;
};
