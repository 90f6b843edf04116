#include "platform/DesktopApps.h"

#include "platform/AtomicFileWriter.h"

#include "common/FileTypes.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

const QString kOwnDesktopId = QStringLiteral("orvix-image-browser-4.desktop");
const QString kOctetStream = QStringLiteral("application/octet-stream");
const QByteArray kDefaultGroup = QByteArrayLiteral("Default Applications");
const QByteArray kAddedGroup = QByteArrayLiteral("Added Associations");
const QByteArray kRemovedGroup = QByteArrayLiteral("Removed Associations");

// ---------------------------------------------------------------------------
// Where the freedesktop files live. Relative values of the XDG variables are
// invalid and ignored, as freedesktop's base directory rules ask.

QString XdgHome(const char *variable, const QString &fallbackUnderHome) {
  const QString value = QFile::decodeName(qgetenv(variable));
  if (QDir::isAbsolutePath(value))
    return QDir::cleanPath(value);
  return QDir::homePath() + fallbackUnderHome;
}

QStringList XdgDirs(const char *variable, const QStringList &fallback) {
  QStringList result;
  const QStringList parts = QFile::decodeName(qgetenv(variable)).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString &part : parts) {
    const QString clean = QDir::cleanPath(part);
    if (QDir::isAbsolutePath(part) && !result.contains(clean))
      result << clean;
  }
  return result.isEmpty() ? fallback : result;
}

QString ConfigHome() { return XdgHome("XDG_CONFIG_HOME", QStringLiteral("/.config")); }

// The folders that hold desktop entries, most important first; index 0 is
// the user's own.
QStringList ApplicationDirs() {
  QStringList dirs{XdgHome("XDG_DATA_HOME", QStringLiteral("/.local/share")) +
                   QStringLiteral("/applications")};
  const QStringList dataDirs =
      XdgDirs("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
  for (const QString &dir : dataDirs) {
    const QString applications = dir + QStringLiteral("/applications");
    if (!dirs.contains(applications))
      dirs << applications;
  }
  return dirs;
}

QStringList CurrentDesktops() {
  return QString::fromUtf8(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The Name[...] keys to try, best first, from the message locale in the
// order freedesktop's desktop entry rules give (lang_COUNTRY@MODIFIER,
// lang_COUNTRY, lang@MODIFIER, lang), preceded by the LANGUAGE list as GLib
// does.
QStringList LocaleKeys() {
  QString locale;
  for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = QString::fromLatin1(qgetenv(variable));
    if (!locale.isEmpty())
      break;
  }
  if (locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX") ||
      locale.startsWith(QLatin1String("C.")))
    return {};
  QStringList names = QString::fromLatin1(qgetenv("LANGUAGE")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  names << locale;
  QStringList keys;
  for (QString name : names) {
    QString modifier;
    const int at = name.indexOf(QLatin1Char('@'));
    if (at >= 0) {
      modifier = name.mid(at);
      name.truncate(at);
    }
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
      name.truncate(dot);
    const int underscore = name.indexOf(QLatin1Char('_'));
    const QString language = underscore >= 0 ? name.left(underscore) : name;
    QStringList variants;
    if (!modifier.isEmpty() && underscore >= 0)
      variants << name + modifier;
    if (underscore >= 0)
      variants << name;
    if (!modifier.isEmpty())
      variants << language + modifier;
    variants << language;
    for (const QString &variant : std::as_const(variants))
      if (!variant.isEmpty() && !keys.contains(variant))
        keys << variant;
  }
  return keys;
}

// ---------------------------------------------------------------------------
// Desktop entries.

// The escapes of a key file's string values. Unknown escapes are kept as
// written: many entries carry a stray backslash that the Exec quoting rules
// still need to see.
QString UnescapeValue(const QString &raw) {
  QString out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const QChar c = raw[i];
    if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    const QChar next = raw[++i];
    switch (next.unicode()) {
    case 's':
      out += QLatin1Char(' ');
      break;
    case 'n':
      out += QLatin1Char('\n');
      break;
    case 't':
      out += QLatin1Char('\t');
      break;
    case 'r':
      out += QLatin1Char('\r');
      break;
    case '\\':
      out += QLatin1Char('\\');
      break;
    default:
      out += QLatin1Char('\\');
      out += next;
    }
  }
  return out;
}

QStringList SplitList(const QString &value) {
  QStringList items;
  for (const QString &item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString trimmed = item.trimmed();
    if (!trimmed.isEmpty())
      items << trimmed;
  }
  return items;
}

bool IsTrue(const QByteArray &value) { return value == "true" || value == "1"; }

struct DesktopEntry {
  bool application = false; // Type=Application with a Name and an Exec
  bool hidden = false;
  bool noDisplay = false;
  bool terminal = false;
  bool runnable = false; // TryExec and the Exec program were found
  QString name;
  QString exec;
  QString tryExec;
  QString icon;
  QString path;
  QString program; // canonical path of the Exec program
  QStringList mimeTypes;
  QStringList onlyShowIn;
  QStringList notShowIn;
};

// Reads the [Desktop Entry] group only: actions and vendor groups follow it
// and may repeat its keys.
DesktopEntry ParseDesktopEntry(const QByteArray &bytes, const QStringList &locales) {
  DesktopEntry entry;
  QString type;
  int bestNameRank = int(locales.size()); // rank of the name kept so far; size = untranslated
  bool inEntry = false;
  qsizetype start = 0;
  while (start < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', start);
    if (end < 0)
      end = bytes.size();
    QByteArray line = bytes.mid(start, end - start).trimmed();
    start = end + 1;
    if (line.isEmpty() || line.startsWith('#'))
      continue;
    if (line.startsWith('[')) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry)
      continue;
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0)
      continue;
    const QByteArray key = line.left(equals).trimmed();
    const QByteArray raw = line.mid(equals + 1).trimmed();
    auto text = [&raw] { return UnescapeValue(QString::fromUtf8(raw)); };
    if (key == "Type") {
      type = text();
    } else if (key == "Name") {
      if (entry.name.isEmpty() || bestNameRank == int(locales.size()))
        entry.name = text();
    } else if (key.startsWith("Name[") && key.endsWith(']')) {
      const int rank = int(locales.indexOf(QString::fromLatin1(key.mid(5, key.size() - 6))));
      if (rank >= 0 && rank < bestNameRank) {
        bestNameRank = rank;
        entry.name = text();
      }
    } else if (key == "Exec") {
      entry.exec = text();
    } else if (key == "TryExec") {
      entry.tryExec = text();
    } else if (key == "Icon") {
      entry.icon = text();
    } else if (key == "Path") {
      entry.path = text();
    } else if (key == "Hidden") {
      entry.hidden = IsTrue(raw);
    } else if (key == "NoDisplay") {
      entry.noDisplay = IsTrue(raw);
    } else if (key == "Terminal") {
      entry.terminal = IsTrue(raw);
    } else if (key == "MimeType") {
      entry.mimeTypes = SplitList(text());
    } else if (key == "OnlyShowIn") {
      entry.onlyShowIn = SplitList(text());
    } else if (key == "NotShowIn") {
      entry.notShowIn = SplitList(text());
    }
  }
  entry.application =
      type == QLatin1String("Application") && !entry.name.isEmpty() && !entry.exec.trimmed().isEmpty();
  return entry;
}

// An executable named in an entry: an absolute path, or a name looked up in
// PATH. Canonical, so that symbolic links compare equal to their target.
QString FindProgram(const QString &program) {
  if (program.isEmpty())
    return {};
  QString found;
  if (QDir::isAbsolutePath(program)) {
    const QFileInfo info(program);
    if (info.isFile() && info.isExecutable())
      found = program;
  } else if (!program.contains(QLatin1Char('/'))) {
    found = QStandardPaths::findExecutable(program);
  }
  return found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
}

// ---------------------------------------------------------------------------
// Exec values: arguments separated by blanks, double-quoted arguments with
// \" \` \$ \\ escapes, and field codes. Single quotes and backslashes outside
// quotes are accepted as a shell would take them, as GLib does.

struct ExecPiece {
  QString text;
  QChar code; // a field code's letter; null for literal text
  bool quoted = false;
};

struct ExecArgument {
  QList<ExecPiece> pieces;
  bool hasLiteral = false; // text besides field codes
  bool hasQuotes = false;  // an argument of quotes alone ("") still counts
};

std::optional<QList<ExecArgument>> SplitExec(const QString &exec) {
  QList<ExecArgument> arguments;
  ExecArgument current;
  bool inArgument = false;
  auto addText = [&current](QChar c, bool quoted) {
    if (current.pieces.isEmpty() || !current.pieces.last().code.isNull() ||
        current.pieces.last().quoted != quoted)
      current.pieces.append({QString(), QChar(), quoted});
    current.pieces.last().text += c;
    current.hasLiteral = true;
  };
  auto addCode = [&current](QChar code, bool quoted) { current.pieces.append({QString(), code, quoted}); };
  const qsizetype n = exec.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = exec[i];
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
      if (inArgument)
        arguments.append(std::exchange(current, ExecArgument()));
      inArgument = false;
      continue;
    }
    inArgument = true;
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      const bool doubleQuotes = c == QLatin1Char('"');
      bool closed = false;
      current.hasQuotes = true;
      for (++i; i < n; ++i) {
        const QChar q = exec[i];
        if (q == c) {
          closed = true;
          break;
        }
        if (doubleQuotes && q == QLatin1Char('\\') && i + 1 < n &&
            QStringView(u"\"`$\\").contains(exec[i + 1])) {
          addText(exec[++i], true);
        } else if (q == QLatin1Char('%') && i + 1 < n) {
          addCode(exec[++i], true);
        } else {
          addText(q, true);
        }
      }
      if (!closed)
        return std::nullopt;
    } else if (c == QLatin1Char('\\') && i + 1 < n) {
      addText(exec[++i], false);
    } else if (c == QLatin1Char('%') && i + 1 < n) {
      addCode(exec[++i], false);
    } else {
      addText(c, false);
    }
  }
  if (inArgument)
    arguments.append(current);
  return arguments;
}

// A value placed inside quoted text is quoted for a shell: such arguments
// are almost always scripts given to "sh -c", and a file name must never
// become shell code there. A field code quoted on its own ("%f") is taken
// as if unquoted, as the many entries written that way intend.
QString ShellQuoted(QString text) {
  text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// ---------------------------------------------------------------------------
// mimeapps.list, read.

struct MimeAppsList {
  int appliesFrom = 0;          // index of the first application folder its associations touch
  bool desktopSpecific = false; // only defaults count in "<desktop>-mimeapps.list"
  QHash<QString, QStringList> defaults;
  QHash<QString, QStringList> added;
  QHash<QString, QStringList> removed;
};

std::optional<QByteArray> ReadFileBytes(const QString &path) {
  QFile file(path);
  if (!file.exists())
    return QByteArray();
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  return file.readAll();
}

// ---------------------------------------------------------------------------
// mimeapps.list, edited: one line changed, every other byte kept.

class KeyFileLines {
public:
  explicit KeyFileLines(const QByteArray &bytes) : lines_(bytes.split('\n')), crlf_(bytes.contains("\r\n")) {}

  QByteArray Bytes() const { return lines_.join('\n'); }

  // Calls edit for the value of every key of group that `matches`; edit
  // answers the new value, or nothing to drop the line. Answers whether a
  // matching key was seen.
  bool EditValues(const QByteArray &group, const std::function<bool(const QByteArray &)> &matches,
                  const std::function<std::optional<QByteArray>(const QByteArray &)> &edit) {
    bool seen = false;
    bool inGroup = false;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
      const QByteArray line = WithoutCr(lines_[i]);
      const QByteArray trimmed = line.trimmed();
      if (IsHeader(trimmed)) {
        inGroup = trimmed.mid(1, trimmed.size() - 2) == group;
        continue;
      }
      if (!inGroup || trimmed.isEmpty() || trimmed.startsWith('#'))
        continue;
      const qsizetype equals = line.indexOf('=');
      if (equals < 0 || !matches(line.left(equals).trimmed()))
        continue;
      seen = true;
      qsizetype valueStart = equals + 1;
      while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t'))
        ++valueStart;
      const std::optional<QByteArray> value = edit(line.mid(valueStart));
      if (!value) {
        lines_.removeAt(i--);
        continue;
      }
      const QByteArray replaced = line.left(valueStart) + *value + (lines_[i].endsWith('\r') ? "\r" : "");
      lines_[i] = replaced;
    }
    return seen;
  }

  // Adds key=value at the end of the last such group, or a new group at the
  // end of the file.
  void AddValue(const QByteArray &group, const QByteArray &key, const QByteArray &value) {
    const QByteArray newLine = key + '=' + value + (crlf_ ? "\r" : "");
    qsizetype insertAt = -1;
    bool inGroup = false;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
      const QByteArray trimmed = WithoutCr(lines_[i]).trimmed();
      if (IsHeader(trimmed)) {
        inGroup = trimmed.mid(1, trimmed.size() - 2) == group;
        if (inGroup)
          insertAt = i + 1;
      } else if (inGroup && !trimmed.isEmpty() && !trimmed.startsWith('#') && trimmed.contains('=')) {
        insertAt = i + 1;
      }
    }
    if (insertAt >= 0) {
      lines_.insert(insertAt, newLine);
      return;
    }
    // The file's last line keeps its end; a blank line sets the new group off.
    if (!lines_.last().isEmpty())
      lines_.append(QByteArray());
    QList<QByteArray> added;
    if (lines_.size() > 1)
      added << (crlf_ ? QByteArray("\r") : QByteArray());
    added << '[' + group + ']' + (crlf_ ? "\r" : "") << newLine;
    for (qsizetype i = 0; i < added.size(); ++i)
      lines_.insert(lines_.size() - 1, added[i]);
  }

private:
  static QByteArray WithoutCr(const QByteArray &line) { return line.endsWith('\r') ? line.chopped(1) : line; }
  static bool IsHeader(const QByteArray &trimmed) {
    return trimmed.size() >= 2 && trimmed.startsWith('[') && trimmed.endsWith(']');
  }

  QList<QByteArray> lines_;
  bool crlf_ = false;
};

bool HasId(const QList<QByteArray> &tokens) {
  return std::any_of(tokens.begin(), tokens.end(),
                     [](const QByteArray &t) { return !t.trimmed().isEmpty(); });
}

// "a;b;" with id put first: "id;a;b;". Every other id and separator stays as
// it was, so that taking the id out again gives back the original text.
QByteArray WithIdFirst(const QByteArray &value, const QByteArray &id) {
  QList<QByteArray> tokens = value.split(';');
  tokens.removeIf([&id](const QByteArray &t) { return t.trimmed() == id; });
  return HasId(tokens) ? id + ';' + tokens.join(';') : id + ';';
}

// Nothing when no other id is left.
std::optional<QByteArray> WithoutId(const QByteArray &value, const QByteArray &id) {
  QList<QByteArray> tokens = value.split(';');
  if (tokens.removeIf([&id](const QByteArray &t) { return t.trimmed() == id; }) == 0)
    return value;
  if (!HasId(tokens))
    return std::nullopt;
  return tokens.join(';');
}

// Through a temporary file and a rename; a link to the file (a dotfiles
// folder) is kept and its target written.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes) {
  AtomicFileWriter::Options options;
  options.createFolder = true;
  return AtomicFileWriter::WriteFile(path, bytes, options).isEmpty();
}

OpenWithApp ToOpenWithApp(const QString &id, const QString &file, const DesktopEntry &entry) {
  OpenWithApp app;
  app.id = id;
  app.name = entry.name;
  app.iconName = entry.icon;
  app.exec = entry.exec;
  app.desktopFile = file;
  app.path = entry.path;
  app.terminal = entry.terminal;
  return app;
}

} // namespace

QString OwnDesktopId() { return kOwnDesktopId; }

QIcon AppIcon(const OpenWithApp &app) {
  if (app.iconName.isEmpty())
    return {};
  if (QDir::isAbsolutePath(app.iconName))
    return QFileInfo::exists(app.iconName) ? QIcon(app.iconName) : QIcon();
  QIcon icon = QIcon::fromTheme(app.iconName);
  if (!icon.isNull())
    return icon;
  // Older entries name a file in a "pixmaps" folder, with or without its
  // extension.
  const QStringList dataDirs =
      XdgDirs("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
  for (const QString &dir : dataDirs) {
    for (const char *suffix : {"", ".png", ".svg", ".xpm"}) {
      const QString candidate = dir + QStringLiteral("/pixmaps/") + app.iconName + QLatin1String(suffix);
      if (QFileInfo(candidate).isFile())
        return QIcon(candidate);
    }
  }
  return {};
}

// ---------------------------------------------------------------------------

class DesktopAppCatalog::Private {
public:
  struct Installed {
    QString file;
    int dirIndex = 0;
  };
  struct Cached {
    QDateTime modified;
    qint64 size = -1;
    quint64 checkedIn = 0; // the refresh that last compared it with the disk
    DesktopEntry entry;
  };

  QString ownExecutable;
  QMimeDatabase mimeDatabase;
  QHash<QString, QString> canonicalNames;
  QHash<QString, Cached> parsed; // by file
  QHash<QString, Installed> installed;
  QStringList idsInOrder; // folder by folder, by id within a folder
  QList<MimeAppsList> lists;
  QStringList desktops;
  QStringList locales;
  quint64 generation = 0;

  void Refresh();
  QString CanonicalName(const QString &mimeType);
  const DesktopEntry *Entry(const QString &id);
  const DesktopEntry *UsableEntry(const QString &id);
  bool IsAssociated(const QString &id, const QString &mimeType);
  QStringList AssociatedIds(const QString &mimeType);
  QString DefaultAppFor(const QString &mimeType);
  QStringList CandidatesFor(const QString &mimeType);
  bool IsOffered(const QString &id);
  QString MimeTypeOfFile(const QString &path);
  QString MimeTypeForExtension(const QString &extension);
  MimeAppsList ReadList(const QString &path, int appliesFrom, bool desktopSpecific);
};

void DesktopAppCatalog::Private::Refresh() {
  ++generation;
  desktops = CurrentDesktops();
  const QStringList newLocales = LocaleKeys();
  if (newLocales != locales) {
    parsed.clear();
    locales = newLocales;
  }

  installed.clear();
  idsInOrder.clear();
  const QStringList dirs = ApplicationDirs();
  for (int dirIndex = 0; dirIndex < dirs.size(); ++dirIndex) {
    const QDir root(dirs[dirIndex]);
    QStringList idsHere;
    QDirIterator it(dirs[dirIndex], {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      const QString id = root.relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('-'));
      // The most important folder's entry stands for the id, even a hidden
      // one: that is how a user deletes a system entry.
      if (installed.contains(id))
        continue;
      installed.insert(id, {file, dirIndex});
      idsHere << id;
    }
    idsHere.sort();
    idsInOrder += idsHere;
  }

  lists.clear();
  auto addLists = [this](const QString &folder, int appliesFrom) {
    for (const QString &desktop : std::as_const(desktops))
      lists << ReadList(folder + QLatin1Char('/') + desktop.toLower() + QStringLiteral("-mimeapps.list"),
                        appliesFrom, true);
    lists << ReadList(folder + QStringLiteral("/mimeapps.list"), appliesFrom, false);
  };
  addLists(ConfigHome(), 0);
  for (const QString &dir : XdgDirs("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")}))
    addLists(dir, 0);
  for (int dirIndex = 0; dirIndex < dirs.size(); ++dirIndex)
    addLists(dirs[dirIndex], dirIndex);
}

MimeAppsList DesktopAppCatalog::Private::ReadList(const QString &path, int appliesFrom,
                                                  bool desktopSpecific) {
  MimeAppsList list;
  list.appliesFrom = appliesFrom;
  list.desktopSpecific = desktopSpecific;
  const QByteArray bytes = ReadFileBytes(path).value_or(QByteArray());
  QHash<QString, QStringList> *group = nullptr;
  for (const QByteArray &rawLine : bytes.split('\n')) {
    const QByteArray line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
      continue;
    if (line.startsWith('[') && line.endsWith(']')) {
      const QByteArray name = line.mid(1, line.size() - 2);
      group = name == kDefaultGroup                       ? &list.defaults
              : name == kAddedGroup && !desktopSpecific   ? &list.added
              : name == kRemovedGroup && !desktopSpecific ? &list.removed
                                                          : nullptr;
      continue;
    }
    const qsizetype equals = line.indexOf('=');
    if (!group || equals <= 0)
      continue;
    const QString mimeType = CanonicalName(QString::fromUtf8(line.left(equals).trimmed()));
    group->insert(mimeType, SplitList(QString::fromUtf8(line.mid(equals + 1))));
  }
  return list;
}

QString DesktopAppCatalog::Private::CanonicalName(const QString &mimeType) {
  auto it = canonicalNames.constFind(mimeType);
  if (it != canonicalNames.constEnd())
    return *it;
  const QMimeType type = mimeDatabase.mimeTypeForName(mimeType);
  const QString name = type.isValid() ? type.name() : mimeType;
  canonicalNames.insert(mimeType, name);
  return name;
}

const DesktopEntry *DesktopAppCatalog::Private::Entry(const QString &id) {
  const auto found = installed.constFind(id);
  if (found == installed.constEnd())
    return nullptr;
  Cached &cached = parsed[found->file];
  if (cached.checkedIn == generation)
    return &cached.entry;
  cached.checkedIn = generation;
  const QFileInfo info(found->file);
  if (cached.size == info.size() && cached.modified == info.lastModified())
    return &cached.entry;
  cached.size = info.size();
  cached.modified = info.lastModified();
  cached.entry = ParseDesktopEntry(ReadFileBytes(found->file).value_or(QByteArray()), locales);
  DesktopEntry &parsedEntry = cached.entry;
  for (QString &mimeType : parsedEntry.mimeTypes)
    mimeType = CanonicalName(mimeType);
  if (parsedEntry.application) {
    const std::optional<QList<ExecArgument>> arguments = SplitExec(parsedEntry.exec);
    QString program;
    if (arguments && !arguments->isEmpty())
      for (const ExecPiece &piece : arguments->first().pieces)
        program += piece.code.isNull() ? piece.text : QString();
    parsedEntry.program = FindProgram(program);
    parsedEntry.runnable = !parsedEntry.program.isEmpty() &&
                           (parsedEntry.tryExec.isEmpty() || !FindProgram(parsedEntry.tryExec).isEmpty());
  }
  return &cached.entry;
}

// Installed as freedesktop's rules mean it: a valid
// application entry, not deleted, whose program is there.
const DesktopEntry *DesktopAppCatalog::Private::UsableEntry(const QString &id) {
  const DesktopEntry *found = Entry(id);
  return found && found->application && !found->hidden && found->runnable ? found : nullptr;
}

// Added and removed associations touch only entries in their own folder or
// a less important one; within the order of the files the first word wins.
bool DesktopAppCatalog::Private::IsAssociated(const QString &id, const QString &mimeType) {
  const DesktopEntry *found = UsableEntry(id);
  if (!found)
    return false;
  const int dirIndex = installed.value(id).dirIndex;
  bool removed = false;
  for (const MimeAppsList &list : std::as_const(lists)) {
    if (list.desktopSpecific || dirIndex < list.appliesFrom)
      continue;
    if (!removed && list.added.value(mimeType).contains(id))
      return true;
    if (list.removed.value(mimeType).contains(id))
      removed = true;
  }
  return !removed && found->mimeTypes.contains(mimeType);
}

QStringList DesktopAppCatalog::Private::AssociatedIds(const QString &mimeType) {
  QStringList result;
  QList<std::pair<QString, int>> removed; // id, first folder index it applies to
  auto isRemoved = [&removed](const QString &id, int dirIndex) {
    return std::any_of(removed.begin(), removed.end(),
                       [&](const auto &r) { return r.first == id && dirIndex >= r.second; });
  };
  for (const MimeAppsList &list : std::as_const(lists)) {
    if (list.desktopSpecific)
      continue;
    for (const QString &id : list.added.value(mimeType)) {
      const auto found = installed.constFind(id);
      if (found == installed.constEnd() || found->dirIndex < list.appliesFrom || result.contains(id) ||
          isRemoved(id, found->dirIndex) || !UsableEntry(id))
        continue;
      result << id;
    }
    for (const QString &id : list.removed.value(mimeType))
      removed.append({id, list.appliesFrom});
  }
  for (const QString &id : std::as_const(idsInOrder)) {
    const DesktopEntry *found = UsableEntry(id);
    if (found && found->mimeTypes.contains(mimeType) && !result.contains(id) &&
        !isRemoved(id, installed.value(id).dirIndex))
      result << id;
  }
  return result;
}

// The first id of the first file that names one which is installed and
// associated with the type; else the most preferred associated entry.
QString DesktopAppCatalog::Private::DefaultAppFor(const QString &mimeType) {
  for (const MimeAppsList &list : std::as_const(lists))
    for (const QString &id : list.defaults.value(mimeType))
      if (IsAssociated(id, mimeType))
        return id;
  return AssociatedIds(mimeType).value(0);
}

// Default first, then the associations of the type, then those of the
// types it is a kind of (a text editor for an SVG image). Every file is
// "a kind of" byte stream; programs for that are no help here.
QStringList DesktopAppCatalog::Private::CandidatesFor(const QString &mimeType) {
  QStringList result;
  auto add = [&result](const QStringList &ids) {
    for (const QString &id : ids)
      if (!result.contains(id))
        result << id;
  };
  const QString defaultId = DefaultAppFor(mimeType);
  if (!defaultId.isEmpty())
    result << defaultId;
  add(AssociatedIds(mimeType));
  const QMimeType type = mimeDatabase.mimeTypeForName(mimeType);
  if (type.isValid())
    for (const QString &ancestor : type.allAncestors())
      if (ancestor != kOctetStream)
        add(AssociatedIds(ancestor));
  return result;
}

bool DesktopAppCatalog::Private::IsOffered(const QString &id) {
  const DesktopEntry *found = UsableEntry(id);
  if (!found || found->noDisplay || id == kOwnDesktopId)
    return false;
  if (!ownExecutable.isEmpty() && found->program == ownExecutable)
    return false;
  if (!found->onlyShowIn.isEmpty() && std::none_of(desktops.begin(), desktops.end(), [&](const QString &d) {
        return found->onlyShowIn.contains(d);
      }))
    return false;
  return std::none_of(desktops.begin(), desktops.end(),
                      [&](const QString &d) { return found->notShowIn.contains(d); });
}

// The name decides unless the extension is claimed by several types (".vst")
// or by none; then the contents do.
QString DesktopAppCatalog::Private::MimeTypeOfFile(const QString &path) {
  const QList<QMimeType> byName = mimeDatabase.mimeTypesForFileName(QFileInfo(path).fileName());
  if (byName.size() == 1)
    return byName.first().name();
  return mimeDatabase.mimeTypeForFile(path, QMimeDatabase::MatchDefault).name();
}

QString DesktopAppCatalog::Private::MimeTypeForExtension(const QString &extension) {
  QString suffix = extension.trimmed().toLower();
  if (suffix.isEmpty() || suffix == QLatin1String("."))
    return {};
  if (!suffix.startsWith(QLatin1Char('.')))
    suffix.prepend(QLatin1Char('.'));
  const QString name = QStringLiteral("x") + suffix;
  const QList<QMimeType> types = mimeDatabase.mimeTypesForFileName(name);
  if (types.isEmpty())
    return {};
  if (const DesktopEntry *own = UsableEntry(kOwnDesktopId))
    for (const QMimeType &type : types)
      if (own->mimeTypes.contains(type.name()))
        return type.name();
  return mimeDatabase.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
}

// ---------------------------------------------------------------------------

DesktopAppCatalog::DesktopAppCatalog(const QString &ownExecutable) : d_(std::make_unique<Private>()) {
  if (!ownExecutable.isEmpty())
    d_->ownExecutable = QFileInfo(ownExecutable).canonicalFilePath();
}

DesktopAppCatalog::DesktopAppCatalog() : DesktopAppCatalog(GetAppExeName()) {}

DesktopAppCatalog::~DesktopAppCatalog() = default;

QList<OpenWithApp> DesktopAppCatalog::AppsForFiles(const QStringList &paths) {
  d_->Refresh();
  QStringList types;
  QSet<QString> extensions;
  for (const QString &path : paths) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extensions.contains(extension))
      continue;
    extensions.insert(extension);
    const QString type = d_->MimeTypeOfFile(path);
    if (!types.contains(type))
      types << type;
  }
  if (types.isEmpty())
    return {};
  QStringList ids = d_->CandidatesFor(types.first());
  for (qsizetype i = 1; i < types.size() && !ids.isEmpty(); ++i) {
    const QStringList others = d_->CandidatesFor(types[i]);
    ids.removeIf([&others](const QString &id) { return !others.contains(id); });
  }
  QList<OpenWithApp> apps;
  for (const QString &id : std::as_const(ids))
    if (d_->IsOffered(id))
      apps << ToOpenWithApp(id, d_->installed.value(id).file, *d_->Entry(id));
  return apps;
}

QString DesktopAppCatalog::DefaultAppFor(const QString &mimeType) {
  d_->Refresh();
  return d_->DefaultAppFor(d_->CanonicalName(mimeType));
}

QString DesktopAppCatalog::MimeTypeForExtension(const QString &extension) {
  d_->Refresh();
  return d_->MimeTypeForExtension(extension);
}

bool DesktopAppCatalog::IsDefaultHandler(const QString &extension) {
  const QString type = MimeTypeForExtension(extension);
  return !type.isEmpty() && d_->DefaultAppFor(type) == kOwnDesktopId;
}

bool DesktopAppCatalog::IsBrowseVerbRegistered(const QString &extension) {
  const QString type = MimeTypeForExtension(extension);
  const DesktopEntry *own = d_->UsableEntry(kOwnDesktopId);
  return !type.isEmpty() && own && own->mimeTypes.contains(type);
}

bool DesktopAppCatalog::AnyBrowseVerbRegistered() {
  d_->Refresh();
  const DesktopEntry *own = d_->UsableEntry(kOwnDesktopId);
  if (!own)
    return false;
  for (const ImageTypeInfo &type : SupportedImageTypes()) {
    const QString mimeType = d_->MimeTypeForExtension(type.extension);
    if (!mimeType.isEmpty() && own->mimeTypes.contains(mimeType))
      return true;
  }
  return false;
}

bool DesktopAppCatalog::MakeDefaultHandler(const QString &extension) {
  if (!IsBrowseVerbRegistered(extension))
    return false;
  const QString type = d_->MimeTypeForExtension(extension);
  const QByteArray id = kOwnDesktopId.toUtf8();
  auto matchesType = [this, &type](const QByteArray &key) {
    return d_->CanonicalName(QString::fromUtf8(key)) == type;
  };
  auto putFirst = [&id](const QByteArray &value) -> std::optional<QByteArray> {
    return WithIdFirst(value, id);
  };

  // The user's desktop-specific files come before mimeapps.list; where one
  // of them names a default for the type, ours goes first there too.
  QStringList files;
  for (const QString &desktop : std::as_const(d_->desktops))
    files << ConfigHome() + QLatin1Char('/') + desktop.toLower() + QStringLiteral("-mimeapps.list");
  const QString mainFile = ConfigHome() + QStringLiteral("/mimeapps.list");
  files << mainFile;
  for (const QString &file : std::as_const(files)) {
    const bool isMain = file == mainFile;
    if (!isMain && !QFileInfo::exists(file))
      continue;
    const std::optional<QByteArray> original = ReadFileBytes(file);
    if (!original)
      return false; // never overwrite what could not be read
    KeyFileLines lines(*original);
    if (!lines.EditValues(kDefaultGroup, matchesType, putFirst) && isMain)
      lines.AddValue(kDefaultGroup, type.toUtf8(), id + ';');
    // A default must also be associated: a user's earlier "remove this
    // program from the list" for the type would otherwise void it.
    if (isMain)
      lines.EditValues(kRemovedGroup, matchesType,
                       [&id](const QByteArray &value) { return WithoutId(value, id); });
    const QByteArray edited = lines.Bytes();
    if (edited != *original && !WriteFileAtomically(file, edited))
      return false;
  }
  d_->Refresh();
  return d_->DefaultAppFor(type) == kOwnDesktopId;
}

bool DesktopAppCatalog::RemoveDefaultHandler(const QString &extension) {
  const QString type = MimeTypeForExtension(extension);
  if (type.isEmpty())
    return true;
  const QByteArray id = kOwnDesktopId.toUtf8();
  QStringList files{ConfigHome() + QStringLiteral("/mimeapps.list")};
  for (const QString &desktop : std::as_const(d_->desktops))
    files << ConfigHome() + QLatin1Char('/') + desktop.toLower() + QStringLiteral("-mimeapps.list");
  bool written = true;
  for (const QString &file : std::as_const(files)) {
    if (!QFileInfo::exists(file))
      continue;
    const std::optional<QByteArray> original = ReadFileBytes(file);
    if (!original) {
      written = false;
      continue;
    }
    KeyFileLines lines(*original);
    lines.EditValues(
        kDefaultGroup,
        [this, &type](const QByteArray &key) { return d_->CanonicalName(QString::fromUtf8(key)) == type; },
        [&id](const QByteArray &value) { return WithoutId(value, id); });
    const QByteArray edited = lines.Bytes();
    if (edited != *original && !WriteFileAtomically(file, edited))
      written = false;
  }
  return written;
}

// ---------------------------------------------------------------------------

QList<OpenWithApp> AppsForFiles(const QStringList &paths) { return DesktopAppCatalog().AppsForFiles(paths); }

std::optional<QStringList> DesktopExecArguments(const OpenWithApp &app, const QString &file) {
  const std::optional<QList<ExecArgument>> arguments = SplitExec(app.exec);
  if (!arguments || arguments->isEmpty())
    return std::nullopt;
  const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
  QStringList result;
  bool fileGiven = false;
  for (const ExecArgument &argument : *arguments) {
    const bool standalone = !argument.hasLiteral && argument.pieces.size() == 1;
    if (standalone && argument.pieces.first().code == QLatin1Char('i')) {
      if (!app.iconName.isEmpty())
        result << QStringLiteral("--icon") << app.iconName;
      continue;
    }
    QString text;
    bool produced = argument.hasLiteral || argument.hasQuotes;
    for (const ExecPiece &piece : argument.pieces) {
      if (piece.code.isNull()) {
        text += piece.text;
        continue;
      }
      QString value;
      switch (piece.code.unicode()) {
      case 'f':
      case 'F':
        value = file;
        fileGiven = true;
        break;
      case 'u':
      case 'U':
        value = url;
        fileGiven = true;
        break;
      case 'c':
        value = app.name;
        break;
      case 'k':
        value = app.desktopFile;
        break;
      case 'i':
        value = app.iconName;
        break;
      case '%':
        text += QLatin1Char('%');
        produced = true;
        continue;
      default:
        continue; // deprecated and unknown codes stand for nothing
      }
      if (value.isEmpty())
        continue;
      text += piece.quoted && !standalone ? ShellQuoted(value) : value;
      produced = true;
    }
    if (produced)
      result << text;
  }
  if (result.isEmpty())
    return std::nullopt;
  // An entry that takes no file is given it at the end, as GLib and KDE do.
  if (!fileGiven)
    result << file;
  return result;
}

int LaunchApp(const OpenWithApp &app, const QStringList &paths, const QString &workingDirectory) {
  const QString directory = app.path.isEmpty() ? workingDirectory : app.path;
  int started = 0;
  for (const QString &path : paths) {
    // Absolute, so that a name beginning with "-" cannot pass for an option.
    const QString file = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path));
    std::optional<QStringList> arguments = DesktopExecArguments(app, file);
    if (!arguments)
      continue;
    QString program = FindProgram(arguments->takeFirst());
    if (program.isEmpty())
      continue;
    if (app.terminal) {
      const QString terminal = FindProgram(QStringLiteral("x-terminal-emulator"));
      if (terminal.isEmpty())
        continue;
      arguments->prepend(program);
      arguments->prepend(QStringLiteral("-e"));
      program = terminal;
    }
    if (QProcess::startDetached(program, *arguments, directory))
      ++started;
  }
  return started;
}

QString ExtractProgramPath(const QString &commandLine) {
  QString command = commandLine;
  QChar delimiter = QLatin1Char(' ');
  if (command.startsWith(QLatin1Char('"'))) {
    command.remove(0, 1);
    delimiter = QLatin1Char('"');
  }
  // A quoted program ends at its closing quote: an extension further on
  // belongs to an argument ("\"view.cmd\" \"%1\" /plugin x.dll").
  QStringView searched = command;
  if (delimiter == QLatin1Char('"')) {
    const qsizetype closing = command.indexOf(delimiter);
    if (closing >= 0)
      searched = searched.left(closing);
  }
  for (const char *extension : {".exe", ".dll", ".bat", ".com"}) {
    const qsizetype at = searched.indexOf(QLatin1String(extension));
    if (at >= 0)
      return command.left(at + 4);
  }
  const qsizetype end = command.indexOf(delimiter);
  return end < 0 ? command : command.left(end);
}

bool IsDefaultHandler(const QString &extension) { return DesktopAppCatalog().IsDefaultHandler(extension); }
bool IsBrowseVerbRegistered(const QString &extension) {
  return DesktopAppCatalog().IsBrowseVerbRegistered(extension);
}
bool AnyBrowseVerbRegistered() { return DesktopAppCatalog().AnyBrowseVerbRegistered(); }
bool MakeDefaultHandler(const QString &extension) {
  return DesktopAppCatalog().MakeDefaultHandler(extension);
}
bool RemoveDefaultHandler(const QString &extension) {
  return DesktopAppCatalog().RemoveDefaultHandler(extension);
}
