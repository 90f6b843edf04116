/*
 * Stores web site profiles in an INI file. A comma-joined list of names sits under the main
 * section, and each profile has its own section named with the "SITE_" prefix. Each public method
 * loads the whole file fresh, makes its change and saves it back, so nothing is cached between
 * calls. The text of the latest failure is kept in lastError_. LoadSite reads through
 * SectionReader, which uses defaults for missing keys, clamps numbers and fails the profile when a
 * boolean key holds other text. FindSiteForURL loads each listed profile in turn and merges the
 * ones whose start page is on the same site as an address.
 */
#include "web/SiteProfiles.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "web/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("SiteProfileStore", text); }

const QString kMainSection = QStringLiteral("MAIN_SECTION");
const QString kSiteList = QStringLiteral("SITE_LIST");
const QString kSitePrefix = QStringLiteral("SITE_");
// The largest number the open-web dialog accepts.
constexpr int kMaxNumber = 32767;

// Written as "True" or "False", which Bool reads back in any letter case.
QString BoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

QString SectionOf(const QString &name) { return kSitePrefix + name; }

// We store passwords as UTF-8; a file written by the Windows program holds
// them in its ANSI code page, which reads as Latin-1.
QString PasswordText(const QByteArray &bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(bytes);
  // Stateless, so each password is decoded on its own; when the bytes are not valid UTF-8, each
  // byte becomes one character.
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Reads the keys of one profile section, remembering the first value that
// should have been a boolean and was not.
class SectionReader {
public:
  SectionReader(const IniFile &ini, const QString &section) : ini_(ini), section_(section) {}

  QString String(const char *key, const QString &defaultValue = QString()) const {
    return ini_.ReadString(section_, QLatin1String(key), defaultValue);
  }

  bool Bool(const char *key, bool defaultValue) {
    // A missing key or an empty value gives the default.
    const QString text = String(key);
    if (text.isEmpty())
      return defaultValue;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
      return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
      return false;
    // Numbers are accepted as well: "0" reads as false, and "-1" or "2" read as true.
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber);
    if (isNumber)
      return number != 0;
    // Only the first bad value is kept for the error message; later ones still fall back to their
    // defaults.
    if (badValue_.isEmpty()) {
      badValue_ = text;
      badKey_ = QLatin1String(key);
    }
    return defaultValue;
  }

  // An unreadable number reads as 0; numbers are kept to what the dialog
  // can show.
  int Number(const char *key, int maximum) const {
    bool isNumber = false;
    const int number = String(key).toInt(&isNumber);
    // "-5" gives 0, "40000" gives 32767, and "abc" gives 0.
    return isNumber ? std::clamp(number, 0, maximum) : 0;
  }

  bool Failed() const { return !badValue_.isEmpty(); }
  QString BadValue() const { return badValue_; }
  QString BadKey() const { return badKey_; }

private:
  const IniFile &ini_;
  QString section_;
  QString badValue_;
  QString badKey_;
};

} // namespace

QString GetWWWIniPath() {
  // Without a writable data location, the file lies beside the executable under a shorter name.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!folder.isEmpty())
    return QDir(folder).filePath(QStringLiteral("orvix_image_browser-www.ini"));
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("www.ini"));
}

SiteProfileStore::SiteProfileStore(const QString &filePath) : filePath_(filePath) {}

bool SiteProfileStore::LoadSiteList(QStringList &list) {
  IniFile ini;
  if (!ini.Load(filePath_, &lastError_))
    return false;
  // A missing key reads as an empty string.
  SplitString(ini.ReadString(kMainSection, kSiteList, QString()), QLatin1Char(','), list, true);
  return true;
}

bool SiteProfileStore::SaveSiteList(const QStringList &list) {
  IniFile ini;
  if (!ini.Load(filePath_, &lastError_))
    return false;
  ini.WriteString(kMainSection, kSiteList, list.join(QLatin1Char(',')));
  return ini.Save(filePath_, &lastError_);
}

bool SiteProfileStore::AddSiteName(const QString &name) {
  QStringList list;
  if (!LoadSiteList(list))
    return false;
  // A name already in the list in any letter case counts as success, and the file is not written.
  if (list.contains(name, Qt::CaseInsensitive))
    return true;
  list.append(name);
  return SaveSiteList(list);
}

bool SiteProfileStore::RemoveSiteName(const QString &name) {
  QStringList list;
  if (!LoadSiteList(list))
    return false;
  // The name is escaped, so its characters match literally, and QStringList::indexOf needs the
  // whole entry to match; only the first such entry is removed.
  const qsizetype at = list.indexOf(
      QRegularExpression(QRegularExpression::escape(name), QRegularExpression::CaseInsensitiveOption));
  if (at < 0)
    return true;
  list.removeAt(at);
  return SaveSiteList(list);
}

bool SiteProfileStore::SaveSite(const TWWWSettings &profile) {
  IniFile ini;
  if (!ini.Load(filePath_, &lastError_))
    return false;
  const QString section = SectionOf(profile.Name);
  // WriteString creates the section on its first write.
  const auto write = [&](const char *key, const QString &value) {
    ini.WriteString(section, QLatin1String(key), value);
  };
  write("START_URL", profile.StartURL);
  write("USE_WEB_LOGIN", BoolText(profile.UseWebLogin));
  write("USE_BASIC_AUTH", BoolText(profile.UseBasicAuth));
  write("USER_NAME", profile.UserName);
  // The password is stored as Base64 of its UTF-8 bytes only when it is remembered; otherwise an
  // empty value replaces any earlier one.
  write("PASSWORD",
        profile.RememberPassword ? QString::fromLatin1(profile.Password.toUtf8().toBase64()) : QString());
  write("REMEMBER_PASSWORD", BoolText(profile.RememberPassword));
  write("CHECK_ENTIRE_WEB_SITE", BoolText(profile.CheckEntireWebSite));
  write("MAX_HOP_COUNT", QString::number(profile.MaxHopCount));
  write("SAME_WEB_SITE", BoolText(profile.SameWebSite));
  write("MIN_IMG_SIZE", QString::number(profile.MinImgSize));
  write("FILE_TYPE_FILTER", QString::number(profile.FileTypeFilter));
  write("PAGE_MASK", profile.PageMask);
  write("IMAGE_MASK", profile.ImageMask);
  write("DOWNLOAD_DELAY", QString::number(profile.DownloadDelay));
  write("DELETE_BAD_IMAGE_TYPES", BoolText(profile.DeleteBadImageTypes));
  return ini.Save(filePath_, &lastError_);
}

bool SiteProfileStore::LoadSite(const QString &name, TWWWSettings &profile) {
  IniFile ini;
  if (!ini.Load(filePath_, &lastError_))
    return false;
  SectionReader read(ini, SectionOf(name));
  // Starting from the caller's profile keeps the fields the file does not hold; the caller's
  // profile changes only on success.
  TWWWSettings loaded = profile;
  loaded.Name = name;
  loaded.StartURL = read.String("START_URL");
  loaded.UseWebLogin = read.Bool("USE_WEB_LOGIN", false);
  loaded.UseBasicAuth = read.Bool("USE_BASIC_AUTH", false);
  loaded.UserName = read.String("USER_NAME");
  const QString stored = read.String("PASSWORD");
  const auto decoded = QByteArray::fromBase64Encoding(
      stored.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  // Text that is no Base64 (or no Latin-1 at all) is the password itself.
  const bool isBase64 = decoded && QString::fromLatin1(stored.toLatin1()) == stored;
  loaded.Password = isBase64 ? PasswordText(*decoded) : stored;
  loaded.RememberPassword = read.Bool("REMEMBER_PASSWORD", false);
  // A password is dropped whenever it is not marked as remembered, even when the file holds one.
  if (!loaded.RememberPassword)
    loaded.Password.clear();
  loaded.CheckEntireWebSite = read.Bool("CHECK_ENTIRE_WEB_SITE", true);
  loaded.MaxHopCount = read.Number("MAX_HOP_COUNT", kMaxNumber);
  loaded.SameWebSite = read.Bool("SAME_WEB_SITE", true);
  loaded.MinImgSize = read.Number("MIN_IMG_SIZE", kMaxNumber);
  loaded.FileTypeFilter = read.Number("FILE_TYPE_FILTER", kMaxNumber);
  // A filter index beyond the known filter masks falls back to the first one.
  if (loaded.FileTypeFilter >= WebFileFilterMasks().size())
    loaded.FileTypeFilter = 0;
  loaded.PageMask = read.String("PAGE_MASK", QStringLiteral("*"));
  loaded.ImageMask = read.String("IMAGE_MASK", QStringLiteral("*"));
  loaded.DownloadDelay = read.Number("DOWNLOAD_DELAY", kMaxNumber);
  loaded.DeleteBadImageTypes = read.Bool("DELETE_BAD_IMAGE_TYPES", true);
  // One bad boolean fails the whole load and leaves the caller's profile untouched.
  if (read.Failed()) {
    lastError_ = Tr("\"%1\" is not a valid boolean value (%2 of the web site \"%3\" in %4).")
                     .arg(read.BadValue(), read.BadKey(), name, QDir::toNativeSeparators(filePath_));
    return false;
  }
  profile = loaded;
  return true;
}

bool SiteProfileStore::EraseSite(const QString &name) {
  IniFile ini;
  if (!ini.Load(filePath_, &lastError_))
    return false;
  if (!ini.SectionExists(SectionOf(name)))
    return true;
  ini.EraseSection(SectionOf(name));
  return ini.Save(filePath_, &lastError_);
}

bool SiteProfileStore::FindSiteForURL(const QString &url, TWWWSettings &profile) {
  QStringList names;
  // Without a host there is nothing to compare, so the search does not run and the name is
  // cleared.
  if (HostOf(url).isEmpty() || !LoadSiteList(names)) {
    profile.Name.clear();
    return false;
  }
  bool found = false;
  for (const QString &name : std::as_const(names)) {
    TWWWSettings saved;
    // A profile that cannot be read is passed over; the others still count.
    if (!LoadSite(name, saved) || HostOf(saved.StartURL).isEmpty() || !IsSameWebSite(saved.StartURL, url))
      continue;
    if (!found) {
      // The first matching profile is copied whole.
      profile.Assign(saved);
      found = true;
      continue;
    }
    // Later profiles are merged only when their start page equals the address exactly.
    if (saved.StartURL != url)
      continue;
    if (saved.UseWebLogin)
      profile.UseWebLogin = true;
    // A later profile's login is taken only when the first one has none.
    if (saved.UseBasicAuth && !profile.UseBasicAuth) {
      profile.UseBasicAuth = true;
      profile.UserName = saved.UserName;
      if (saved.RememberPassword && !profile.RememberPassword) {
        profile.RememberPassword = true;
        profile.UserName = saved.UserName;
        profile.Password = saved.Password;
      }
    }
    // Once a second exact match is merged, the result crawls the whole site with no size or type
    // limit.
    profile.CheckEntireWebSite = true;
    profile.MinImgSize = 0;
    profile.FileTypeFilter = 0;
    profile.DeleteBadImageTypes = true;
  }
  if (!found)
    profile.Name.clear();
  // Cleared because a skipped profile's failed load may have set it.
  lastError_.clear();
  return found;
}
