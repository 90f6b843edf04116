#pragma once

#include "web/WWWSettings.h"

#include <QString>
#include <QStringList>

// Where the web-site profiles are kept: "orvix_image_browser-www.ini" in the
// per-user application-data folder, or "www.ini" beside the program when
// there is no such folder.
QString GetWWWIniPath();

// The saved web-site profiles. Every call reads the file, acts and, when it
// changes something, writes the file anew (atomically); nothing is kept
// between calls. A call that fails returns false and leaves the reason in
// LastError(); a missing file reads as one without profiles.
class SiteProfileStore {
public:
  explicit SiteProfileStore(const QString &filePath = GetWWWIniPath());

  QString FilePath() const { return filePath_; }
  QString LastError() const { return lastError_; }

  // Appends the saved names, in order, to list (which is not cleared).
  bool LoadSiteList(QStringList &list);
  bool SaveSiteList(const QStringList &list);
  // Appends the name unless the list holds it already (ignoring case).
  bool AddSiteName(const QString &name);
  // Deletes the name from the list when it is there (ignoring case).
  bool RemoveSiteName(const QString &name);
  // Writes every stored field of the profile to its section.
  bool SaveSite(const TWWWSettings &profile);
  // Sets Name and reads the profile's section; missing keys take their
  // defaults. A value that is not a boolean where one belongs fails the
  // whole call and leaves profile unchanged.
  bool LoadSite(const QString &name, TWWWSettings &profile);
  bool EraseSite(const QString &name);
  // Fills profile from the saved profiles of url's site: the first one on
  // that site, merged with a later one whose start page is url itself.
  // False, with profile unchanged but for an empty Name, when none is.
  bool FindSiteForURL(const QString &url, TWWWSettings &profile);

private:
  QString filePath_;
  QString lastError_;
};
