#pragma once

// The image file types the program knows, decided by file-name extension
// alone, and the path and location routines the whole program shares.
// Extensions are compared lower-cased with their leading dot.

#include <QList>
#include <QString>
#include <QStringList>

struct ImageTypeInfo {
  QString extension;
  QString description;
};

// The 32 supported types in their fixed order; every list of types the user
// sees (associations, the unsupported-format message) follows this order.
const QList<ImageTypeInfo> &SupportedImageTypes();

// Lower-cased extension with its leading dot, taken from the last path
// component ("/" or "\\" separated); empty when the component has no dot or
// nothing follows its last dot.
QString ImageExtensionOf(const QString &nameOrPath);

QString GetImageTypeDescription(const QString &nameOrPath);
bool IsSupportedImageFile(const QString &nameOrPath);
// Whether a file of this type may be written back in place.
bool IsSaveFormat(const QString &nameOrPath);
// The extension to write a file of this type under: read-only types are
// converted, every other extension is returned unchanged.
QString SaveExtensionFor(const QString &extension);

struct SaveTypeInfo {
  QString extension;
  QString masks; // ";" separated, as in "*.jpeg;*.jpg;*.jpe"
};

// The 11 types offered by the save-as dialog, index = position in its list.
const QList<SaveTypeInfo> &SaveTypes();
// "JPEG Bitmap (*.jpeg,*.jpg,*.jpe)"; empty for an index out of range.
QString SaveTypeCaption(int index);

// The 15 file-type filters of a web-site profile, index = the profile's
// "file type" choice. Filter 1 stands for every supported type.
QStringList WebFileFilterMasks();
// As shown in the open-web dialog; empty for an index out of range.
QString WebFileFilterCaption(int index);

// File-mask matching with "*" (any run of characters, "/" included) and "?"
// (exactly one character), ignoring letter case. Runs in O(mask × name) at
// worst, so hostile masks cannot stall a harvesting thread.
bool WildcardMatch(const QString &mask, const QString &name);

// Whether a file name or web address passes web filter filterIndex. With
// onlyIfRecognised set, names whose type the extension does not tell (such
// as pages ending in ".php") always pass.
bool TypeFilterMatches(const QString &nameOrAddress, int filterIndex, bool onlyIfRecognised);

// The detail lines of the "Unsupported File Format" message, one per
// supported type: " - .jpeg (JPEG Bitmap)", " - .ico (Windows Icon) (Read-only)".
QStringList UnsupportedFormatLines();

// True for texts beginning with "http://", "https://" or "ftp://" in any case.
bool IsURL(const QString &text);
// "/" for a web address, the native separator for a local path.
QString PathSeparatorFor(const QString &location);
// base and part with exactly one separator between them; an empty part gives
// the base with a trailing separator, an empty base gives the part alone.
QString JoinPath(const QString &base, const QString &part);

// The folder of the running executable with its true names on disk; empty if
// it cannot be told.
QString RunningProgramFolder();
// folder (canonicalised) + the program's fixed file name, or empty when no
// such file exists there. Nothing is cached.
QString AppExeNameIn(const QString &folder);
// The program's executable: its fixed file name in the folder of the running
// executable. Empty when that file does not exist; a found path is kept for
// the rest of the process.
QString GetAppExeName();
// The document icon beside the executable; empty when the executable is not
// found.
QString GetDocIconPath();
