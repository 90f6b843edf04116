/*
 * Parses the TAB-separated text a browser hands over, and turns its address and cookie text into a
 * one-off profile with basic authentication off.
 */
#include "web/BrowserHandOff.h"

#include "common/Utilities.h"

std::optional<BrowserHandOff> ParseBrowserHandOff(const QString &text) {
  QStringList pieces;
  SplitString(text, QLatin1Char('\t'), pieces, true);
  // Example: "IE<TAB>page<TAB>a=1;b=2" gives three pieces, and "IE<TAB>page" gives two with empty
  // cookie text.
  if ((pieces.size() != 2 && pieces.size() != 3) || pieces.at(0) != QLatin1String("IE"))
    return std::nullopt;
  return BrowserHandOff{pieces.at(1), pieces.size() == 3 ? pieces.at(2) : QString()};
}

TWWWSettings MakeBrowserProfile(const QString &address, const QString &cookieText, bool maskStartPage) {
  TWWWSettings profile;
  profile.StartURL = address;
  profile.UseBasicAuth = false;
  if (maskStartPage)
    profile.PageMask = StartPageMask(address);
  SplitString(cookieText, QLatin1Char(';'), profile.Cookies, true);
  return profile;
}
