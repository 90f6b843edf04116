#pragma once

#include <QString>
#include <QStringList>

// A web-site profile: where the harvester starts, how it logs in, how deep
// and wide it crawls, which pages and pictures it takes and how it paces
// itself. Every worker thread and every dialog operation works on its own
// copy.
class TWWWSettings {
public:
  QString Name; // "<new>" stands for an unsaved profile in the open-web dialog
  QString StartURL;
  // One cookie ("name=value") per line; never written to the settings file.
  QStringList Cookies;
  bool UseWebLogin = false;
  bool UseBasicAuth = false;
  QString UserName;
  QString Password;
  bool RememberPassword = false;
  bool CheckEntireWebSite = true;
  int MaxHopCount = 0;
  bool SameWebSite = true;
  int MinImgSize = 0; // kilobytes
  int FileTypeFilter = 0;
  QString PageMask = QStringLiteral("*");
  QString ImageMask = QStringLiteral("*");
  int DownloadDelay = 0; // tenths of a second
  bool DeleteBadImageTypes = true;

  // Copies every field of source, the cookie list by value.
  void Assign(const TWWWSettings &source) { *this = source; }

  bool operator==(const TWWWSettings &) const = default;
};
