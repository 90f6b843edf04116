/*
 * Holds the save dialog's naming rules as free functions over plain strings. Two local helpers
 * find where a path's name and its extension begin, and the renaming functions build on them.
 * CopyName inserts " copy" and then applies WritableName's extension mapping, while CompleteName
 * adds a type's extension only to a name without a dot. CheckName joins the typed text with the
 * folder, completes it, and sorts the result against the disk in a fixed order of checks. The text
 * functions build the matching translated messages.
 */
#include "editing/SaveNaming.h"

#include "common/FileTypes.h"

#include <QDir>
#include <QFileInfo>

namespace SaveNaming {
namespace {

// Where the name part of a path begins.
qsizetype NameStart(const QString &path) {
  // Both separators count, so Windows-style and Qt-style paths split alike; with no separator the
  // result is -1 + 1 = 0, the whole string being the name.
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return slash + 1;
}

// Where the extension (with its dot) begins, or the length when there is none.
// A leading dot makes a hidden name, not an extension.
qsizetype ExtensionStart(const QString &path) {
  const qsizetype start = NameStart(path);
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot in a folder part is ignored: for "/a.b/c" the name starts at 5 and the last dot is at 2,
  // so the length is returned and "c" has no extension.
  return dot > start ? dot : path.size();
}

QString Tr(const char *text) { return QCoreApplication::translate("SaveNaming", text); }

} // namespace

QString WritableName(const QString &nameOrPath) {
  const qsizetype dot = ExtensionStart(nameOrPath);
  if (dot == nameOrPath.size())
    return nameOrPath;
  const QString extension = nameOrPath.mid(dot);
  // Compared in lower case, so ".ICO" maps like ".ico".
  const QString writable = SaveExtensionFor(extension.toLower());
  if (writable == extension.toLower())
    return nameOrPath; // keep the user's letter case
  return nameOrPath.left(dot) + writable;
}

// "logo.ico" becomes "logo copy.ico" first, and WritableName then turns that into "logo copy.bmp".
QString CopyName(const QString &nameOrPath) {
  const qsizetype dot = ExtensionStart(nameOrPath);
  return WritableName(nameOrPath.left(dot) + QStringLiteral(" copy") + nameOrPath.mid(dot));
}

int SaveTypeOfName(const QString &nameOrPath) {
  // Only the name part is matched, so a dot in a folder name cannot select a type.
  const QString name = nameOrPath.mid(NameStart(nameOrPath));
  const QList<SaveTypeInfo> &types = SaveTypes();
  // Types are tried in SaveTypes() order and the first one with a matching mask wins.
  for (int index = 0; index < types.size(); ++index)
    for (const QString &mask : types[index].masks.split(QLatin1Char(';')))
      if (WildcardMatch(mask, name))
        return index;
  return -1;
}

QString WithTypeExtension(const QString &name, int saveType) {
  if (name.isEmpty() || saveType < 0 || saveType >= SaveTypes().size())
    return name;
  return name.left(ExtensionStart(name)) + SaveTypes()[saveType].extension;
}

QString CompleteName(const QString &name, int saveType) {
  // Only the name part is searched for a dot: "my.dir/photo" still gets the extension, while
  // "photo.v2" is kept as typed.
  if (saveType < 0 || saveType >= SaveTypes().size() || name.mid(NameStart(name)).contains(QLatin1Char('.')))
    return name;
  return name + SaveTypes()[saveType].extension;
}

Check CheckName(const QString &folder, const QString &typed, int saveType) {
  Check check;
  const QString text = typed.trimmed();
  // Blank or whitespace-only text leaves the default Empty outcome with an empty path.
  if (text.isEmpty())
    return check;
  const QString joined = QDir::isAbsolutePath(text) ? text : JoinPath(folder, text);
  const QFileInfo typedInfo(joined);
  // An existing folder is recognised before any completion, so typing a folder's name navigates
  // even without a trailing slash.
  if (typedInfo.isDir()) {
    check.outcome = Check::Outcome::Folder;
    check.path = QDir::cleanPath(typedInfo.absoluteFilePath());
    return check;
  }
  if (text.endsWith(QLatin1Char('/'))) {
    // A folder was meant, and it is not there.
    check.outcome = Check::Outcome::NoFolder;
    check.path = QDir::cleanPath(joined);
    return check;
  }
  check.path = QDir::cleanPath(CompleteName(joined, saveType));
  const QFileInfo info(check.path);
  // Format support is checked before the folder's existence, so an unsupported name in a missing
  // folder reports Unsupported.
  if (!IsSaveFormat(check.path))
    check.outcome = Check::Outcome::Unsupported;
  else if (!info.dir().exists()) {
    check.outcome = Check::Outcome::NoFolder;
    // For a missing folder the path becomes that folder, not the file, for NoFolderText.
    check.path = info.path();
  } else if (info.exists() || info.isSymLink())
    check.outcome = Check::Outcome::Exists;
  else
    check.outcome = Check::Outcome::Ok;
  return check;
}

QString UnsupportedText(const QString &path) { return path + Tr(" is not a supported save format!"); }

QString ReplaceText(const QString &path) {
  return path + Tr(" already exists!") + QStringLiteral("\n\r") + Tr("Do you you want to replace it?");
}

QString NoFolderText(const QString &folder) {
  return Tr("The folder \u201c%1\u201d does not exist.").arg(folder);
}

} // namespace SaveNaming
