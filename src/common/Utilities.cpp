/*
 * Gathers the shared helpers: text splitting and joining, readable file sizes, frame timing,
 * file-name and folder helpers, the run's temporary folder, and parsing and rewriting of web
 * addresses. The temporary folder is the one piece of shared state: a mutex-guarded path in a
 * function-local static that GetTempFolder fills on first use, TempFolderWasCreated reads and
 * DeleteTempFolder clears. MakeWebFolderName builds on that folder. The URL helpers feed one
 * another: CollapseURL and NormalizeWebAddress clean an address before URLDirectory cuts it down,
 * as StartPageMask does. DomainOf reduces the host that HostOf extracts.
 */
#include "common/Utilities.h"

#include "common/FileTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace {

// Binary units: a kilobyte here is 1024 bytes, so 1536 bytes is shown as "1.50 KB".
constexpr quint64 kKilo = 1024;
constexpr quint64 kMega = kKilo * 1024;
constexpr quint64 kGiga = kMega * 1024;

// Web folder names: the whole path is kept near 100 characters, as it always
// was, but a long temporary folder still leaves the site name this much room.
constexpr qsizetype kWebFolderPathLength = 100;
// The floor for the site name's length however long the temporary folder path is, and the usual
// single-component limit as its ceiling.
constexpr qsizetype kMinWebFolderNameLength = 32;
constexpr qsizetype kMaxFileNameLength = 255;

const QString kIbTemp = QStringLiteral("ibtemp");

// Where the path of a web address begins: the first "/" after "://", or -1
// when the address has no path (or is no address at all).
qsizetype PathStartOf(const QString &url, qsizetype end) {
  const qsizetype scheme = url.indexOf(QLatin1String("://"));
  if (scheme < 0 || scheme + 3 > end)
    return -1;
  const qsizetype slash = url.indexOf(QLatin1Char('/'), scheme + 3);
  return slash >= 0 && slash < end ? slash : -1;
}

// Where the query or fragment of a web address begins; its length without.
qsizetype QueryStartOf(const QString &url) {
  const qsizetype scheme = url.indexOf(QLatin1String("://"));
  const qsizetype from = scheme < 0 ? 0 : scheme + 3;
  qsizetype end = url.size();
  const qsizetype query = url.indexOf(QLatin1Char('?'), from);
  const qsizetype fragment = url.indexOf(QLatin1Char('#'), from);
  if (query >= 0)
    end = std::min(end, query);
  if (fragment >= 0)
    end = std::min(end, fragment);
  return end;
}

bool IsIpv4Address(const QString &host) {
  const QStringList parts = host.split(QLatin1Char('.'));
  if (parts.size() != 4)
    return false;
  for (const QString &part : parts) {
    bool ok = false;
    const int value = part.toInt(&ok);
    if (!ok || part.isEmpty() || value < 0 || value > 255)
      return false;
  }
  return true;
}

// The run's temporary folder path and the mutex that every reader and writer of it holds; an empty
// path means no folder is in use.
struct TempFolderState {
  QMutex mutex;
  QString folder;
};

TempFolderState &SharedTempFolderState() {
  // A function-local static is built on first call, so the state exists before any caller can
  // reach it, whatever the order of static initialisation.
  static TempFolderState state;
  return state;
}

} // namespace

// Each piece is trimmed before the emptiness test when trim is set, so " a , ,b" split on "," with
// trim gives "a" and "b".
void SplitString(const QString &text, QChar delimiter, QStringList &target, bool trim) {
  const QStringList pieces = text.split(delimiter);
  for (const QString &piece : pieces) {
    const QString kept = trim ? piece.trimmed() : piece;
    if (!kept.isEmpty())
      target << kept;
  }
}

void JoinStrings(QString &text, QChar delimiter, const QStringList &list) {
  text.prepend(list.join(delimiter));
}

// Below 1024 the raw count is shown without decimals or locale grouping; larger sizes get two
// decimals in the default locale's format.
QString FormatFileSize(quint64 size) {
  if (size < kKilo)
    return QCoreApplication::translate("Utilities", "%1 bytes").arg(size);
  const QLocale locale;
  if (size < kMega)
    return QCoreApplication::translate("Utilities", "%1 KB")
        .arg(locale.toString(double(size) / kKilo, 'f', 2));
  if (size < kGiga)
    return QCoreApplication::translate("Utilities", "%1 MB")
        .arg(locale.toString(double(size) / kMega, 'f', 2));
  return QCoreApplication::translate("Utilities", "%1 GB").arg(locale.toString(double(size) / kGiga, 'f', 2));
}

// For example 7 hundredths becomes 70 ms, 2 becomes 20 and is raised to 50, and a negative delay
// also becomes 50.
int FrameDelayToInterval(int hundredths) {
  // In 64 bits: a hostile file's delay must not wrap around to a short one.
  const qint64 milliseconds = qint64(hundredths) * 10;
  return static_cast<int>(std::clamp<qint64>(milliseconds, 50, 10000));
}

QString GetOSName() { return QSysInfo::prettyProductName(); }

bool SamePath(const QString &pathA, const QString &pathB) {
  const auto withSeparator = [](const QString &path) {
    const QString separator = PathSeparatorFor(path);
    return path.endsWith(separator) ? path : path + separator;
  };
  return withSeparator(pathA) == withSeparator(pathB);
}

// Each pass drops everything up to and including the first separator, stopping when none is left
// or only a trailing one is. "/a/b/" becomes "a/b/" and then "b/"; the root "/" is returned as it
// is.
QString FolderDisplayName(const QString &pathOrURL) {
  if (IsURL(pathOrURL))
    return HostOf(pathOrURL);
  const QChar separator = QDir::separator();
  QString name = pathOrURL;
  for (;;) {
    const qsizetype first = name.indexOf(separator);
    if (first < 0 || (first == name.size() - 1 && name.count(separator) == 1))
      return name;
    name = name.mid(first + 1);
  }
}

// An empty name is refused before mkpath sees it. The final isDir check makes a path that exists
// as a plain file count as failure.
bool ForceDirectories(const QString &folder) {
  if (folder.isEmpty())
    return false;
  if (QFileInfo(folder).isDir())
    return true;
  return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

QString UniqueFileName(const QString &fileName) {
  // A dangling symbolic link makes exists() report false, so isSymLink is checked as well to keep
  // such a name from being reused.
  if (!QFileInfo::exists(fileName) && !QFileInfo(fileName).isSymLink())
    return fileName;
  // A dot only counts as the start of an extension when it comes after the last separator, so
  // "dir.v/file" has none and becomes "dir.v/file(2)".
  const QString extension = [&] {
    const qsizetype separator = fileName.lastIndexOf(QDir::separator());
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > separator ? fileName.mid(dot) : QString();
  }();
  const QString stem = fileName.left(fileName.size() - extension.size());
  for (quint64 number = 2;; ++number) {
    const QString candidate =
        stem + QLatin1Char('(') + QString::number(number) + QLatin1Char(')') + extension;
    // A dangling symbolic link is a name that is taken too.
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
      return candidate;
  }
}

// The Unix epoch gives 25569.0, and a moment 36 hours later gives 25570.5.
double DateTimeToDayCount(const QDateTime &moment) {
  constexpr double kMsPerDay = 86400000.0;
  constexpr double kUnixEpochDay = 25569.0; // 1 January 1970 counted from 30 December 1899
  return double(moment.toMSecsSinceEpoch()) / kMsPerDay + kUnixEpochDay;
}

// Returns -1 also when the file exists but neither its birth time nor its status-change time is
// known.
double GetFileCreationTime(const QString &fileName) {
  const QFileInfo info(fileName);
  if (!info.exists())
    return -1;
  // Not every file system records a birth time; the time of the last
  // status change is the closest thing it keeps.
  QDateTime created = info.birthTime();
  if (!created.isValid())
    created = info.metadataChangeTime();
  return created.isValid() ? DateTimeToDayCount(created.toUTC()) : -1;
}

// The order sets preference: the folder beside the program comes first, then the per-user cache.
// An empty program folder or cache location is left out rather than turned into a relative path.
QStringList TempFolderBases() {
  QStringList bases;
  const QString programFolder = RunningProgramFolder();
  if (!programFolder.isEmpty())
    bases << JoinPath(programFolder, kIbTemp);
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!cache.isEmpty())
    bases << JoinPath(cache, QStringLiteral("orvix-image-browser-4"));
  return bases;
}

// Bases are tried in order. A base that cannot be created, or in which QTemporaryDir fails, just
// moves on to the next. With no bases at all the message names an empty path.
QString CreatePrivateRunFolder(const QStringList &bases) {
  QString lastTried;
  for (const QString &base : bases) {
    lastTried = base;
    if (!ForceDirectories(base))
      continue;
    // A fresh, unpredictable name made with owner-only rights: nobody can
    // prepare it beforehand or look into it.
    QTemporaryDir run(JoinPath(base, QStringLiteral("run-XXXXXX")));
    if (!run.isValid())
      continue;
    // Without this the QTemporaryDir destructor would delete the folder as the function returns.
    run.setAutoRemove(false);
    return run.path();
  }
  throw std::runtime_error(
      QCoreApplication::translate("Utilities", "Cannot create %1").arg(lastTried).toStdString());
}

// The lock is held while the folder is made, so two threads never create two run folders. An
// exception thrown during creation unwinds through QMutexLocker, which releases the lock.
QString GetTempFolder() {
  TempFolderState &state = SharedTempFolderState();
  const QMutexLocker locker(&state.mutex);
  // Made anew if something removed it while the program ran.
  if (state.folder.isEmpty() || !QFileInfo(state.folder).isDir())
    state.folder = CreatePrivateRunFolder(TempFolderBases());
  return state.folder;
}

// Only looks at the stored path; it does not check that the folder still exists on disk.
bool TempFolderWasCreated() {
  TempFolderState &state = SharedTempFolderState();
  const QMutexLocker locker(&state.mutex);
  return !state.folder.isEmpty();
}

// Clearing the stored path is what makes the next GetTempFolder call create a fresh run folder.
void DeleteTempFolder() {
  TempFolderState &state = SharedTempFolderState();
  const QMutexLocker locker(&state.mutex);
  if (state.folder.isEmpty())
    return;
  QDir(state.folder).removeRecursively();
  state.folder.clear();
}

QString MakeWebFolderNameIn(const QString &tempFolder, const QString &url, bool unique) {
  QString name = url;
  if (name.endsWith(QLatin1Char('/')))
    name.chop(1);
  for (const QLatin1String prefix :
       {QLatin1String("http://"), QLatin1String("https://"), QLatin1String("ftp://")}) {
    if (name.startsWith(prefix)) {
      name.remove(0, prefix.size());
      break;
    }
  }
  for (QChar &c : name) {
    const char16_t u = c.unicode();
    const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                      u == '-' || u == '.' || u == '_';
    if (!kept)
      c = QLatin1Char('_');
  }
  // "", "." and ".." would name the temporary folder itself or its parent.
  if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == QLatin1Char('.'); }))
    name.prepend(QLatin1Char('_'));

  // The name gets what is left of the 100-character budget after the folder and one more
  // character, within 32 to 255. A 40-character folder leaves 59; a 90-character folder would
  // leave 9 and is raised to 32.
  const qsizetype room = std::min(
      kMaxFileNameLength, std::max(kMinWebFolderNameLength, kWebFolderPathLength - 1 - tempFolder.size()));
  name.truncate(room);

  QString result = JoinPath(tempFolder, name);
  if (unique) {
    // Collisions are resolved by overwriting the tail of the name with a random number from 1 to
    // 10000. "example.org" with "57" becomes "example.o57", and each retry overwrites the previous
    // result again. The cut never reaches into the folder part because it is limited to the name's
    // length.
    const qsizetype nameStart = result.size() - name.size();
    while (QFileInfo::exists(result) || QFileInfo(result).isSymLink()) {
      const QString number = QString::number(QRandomGenerator::global()->bounded(1, 10001));
      const qsizetype replaced = std::min(number.size(), result.size() - nameStart);
      result = result.left(result.size() - replaced) + number;
    }
  }
  // The result is returned even if creating the folder fails.
  ForceDirectories(result);
  return result;
}

QString MakeWebFolderName(const QString &url, bool unique) {
  return MakeWebFolderNameIn(GetTempFolder(), url, unique);
}

QString HostOf(const QString &text) {
  if (!IsURL(text))
    return {};
  return QUrl(text.trimmed()).host();
}

// Anything containing ":" is taken as an IPv6 literal and returned unchanged. Otherwise only the
// last two labels survive, so "a.b.example.org" gives "example.org" and a single label is returned
// alone.
QString DomainOf(const QString &host) {
  if (IsIpv4Address(host) || host.contains(QLatin1Char(':')))
    return host;
  QStringList pieces;
  SplitString(host, QLatin1Char('.'), pieces, true);
  if (pieces.isEmpty())
    return {};
  if (pieces.size() == 1)
    return pieces.first();
  return pieces.at(pieces.size() - 2) + QLatin1Char('.') + pieces.last();
}

bool IsSameWebSite(const QString &urlA, const QString &urlB) {
  return DomainOf(HostOf(urlA)) == DomainOf(HostOf(urlB));
}

QString URLFileName(const QString &url) {
  QString rest = url;
  const qsizetype query = rest.indexOf(QLatin1Char('?'));
  if (query >= 0)
    rest.truncate(query);
  const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
  if (fragment >= 0)
    rest.truncate(fragment);
  if (rest.size() > 1 && rest.endsWith(QLatin1Char('/')))
    rest.chop(1);
  const qsizetype cut = std::max(rest.lastIndexOf(QLatin1Char('/')), rest.lastIndexOf(QLatin1Char(':')));
  return rest.mid(cut + 1);
}

QString URLDirectory(const QString &url) {
  const QString address = url.left(QueryStartOf(url));
  const qsizetype pathStart = PathStartOf(address, address.size());
  // An address without a path is its own folder; its host is not cut off.
  if (pathStart < 0)
    return address;
  return address.left(std::max(pathStart, address.lastIndexOf(QLatin1Char('/'))));
}

QString ResolveURL(const QString &base, const QString &reference) {
  return QUrl(base).resolved(QUrl(reference)).toString(QUrl::FullyEncoded);
}

// StrictMode rejects characters that tolerant parsing would quietly encode. A scheme is always
// required, and a host is required only for texts IsURL accepts.
bool IsParsableURL(const QString &text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty())
    return false;
  return !IsURL(text) || !url.host().isEmpty();
}

bool IsValidWebAddress(const QString &text) {
  QString copy = text;
  return NormalizeWebAddress(copy);
}

bool NormalizeWebAddress(QString &text) {
  QString result = text.trimmed();
  if (!IsURL(result))
    result.prepend(QLatin1String("http://"));
  if (result.count(QLatin1Char('/')) <= 2)
    result += QLatin1Char('/');
  // A typed space is kept, as "%20", even in a host name, where the URL parser
  // refuses it in any form; it is checked as if it were a letter.
  if (!IsParsableURL(QString(result).replace(QLatin1Char(' '), QLatin1Char('x'))))
    return false;
  text = result.replace(QLatin1Char(' '), QLatin1String("%20"));
  return true;
}

QString CollapseURL(const QString &url) {
  const qsizetype end = QueryStartOf(url);
  const qsizetype pathStart = PathStartOf(url, end);
  const QString tail = url.mid(end);
  if (url.indexOf(QLatin1String("://")) < 0)
    return url;
  if (pathStart < 0)
    return url.left(end) + QLatin1Char('/') + tail;
  QString path = url.mid(pathStart, end - pathStart);
  while (path.contains(QLatin1String("//")))
    path.replace(QLatin1String("//"), QLatin1String("/"));
  return url.left(pathStart) + path + tail;
}

// Doubled slashes are collapsed before normalising, so the cut at the last "/" lands on a real
// path component rather than an empty one.
QString StartPageMask(const QString &url) {
  if (!IsValidWebAddress(url))
    return QStringLiteral("*");
  QString address = CollapseURL(url);
  NormalizeWebAddress(address);
  return JoinPath(URLDirectory(address), QStringLiteral("*"));
}
