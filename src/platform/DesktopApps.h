#pragma once

// Other programs that can open the selected files, and this program as the
// default handler of image types, on the freedesktop model: MIME types from
// the shared MIME database, programs from desktop entries, the user's
// choices from mimeapps.list.

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The desktop id under which the program's own desktop entry is installed.
QString OwnDesktopId();

// One program offered by "Open in Another Program".
struct OpenWithApp {
  QString id;          // desktop id, "org.example.Viewer.desktop"
  QString name;        // localised as the desktop entry defines it
  QString iconName;    // theme icon name or absolute file path; may be empty
  QString exec;        // the Exec value with the key file's escapes undone
  QString desktopFile; // where the entry was read from
  QString path;        // the entry's own working directory (Path key), usually empty
  bool terminal = false;
};

// The program's icon, empty when the entry names none or the theme lacks it.
QIcon AppIcon(const OpenWithApp &app);

// Everything the lookups read (desktop entries, mimeapps.list files),
// re-read only where a file changed since the last call. Keep one for as
// long as lookups repeat (a folder view rebuilding its menu on every
// selection change, the options dialog asking for 32 types); the free
// functions below each use a fresh one. Not thread-safe.
class DesktopAppCatalog {
public:
  // Entries whose Exec runs ownExecutable are never offered; an empty path
  // turns that test off.
  explicit DesktopAppCatalog(const QString &ownExecutable);
  DesktopAppCatalog();
  ~DesktopAppCatalog();
  DesktopAppCatalog(const DesktopAppCatalog &) = delete;
  DesktopAppCatalog &operator=(const DesktopAppCatalog &) = delete;

  // The programs that can open every one of the files, in the user's order
  // of preference for the first file's type.
  QList<OpenWithApp> AppsForFiles(const QStringList &paths);

  // The desktop id that opens files of this MIME type on double-click;
  // empty when none is associated.
  QString DefaultAppFor(const QString &mimeType);

  // The MIME type the program's associations use for an extension (".jpg"):
  // of the types the extension may mean, one that our own entry lists, else
  // the most likely one; empty when the MIME database knows the extension
  // under no type.
  QString MimeTypeForExtension(const QString &extension);

  bool IsDefaultHandler(const QString &extension);
  bool IsBrowseVerbRegistered(const QString &extension);
  bool AnyBrowseVerbRegistered();
  bool MakeDefaultHandler(const QString &extension);
  bool RemoveDefaultHandler(const QString &extension);

private:
  class Private;
  std::unique_ptr<Private> d_;
};

QList<OpenWithApp> AppsForFiles(const QStringList &paths);

// The command line that opens one file, its Exec value split and its field
// codes expanded by freedesktop's desktop entry rules (no shell is
// involved). Empty when the Exec value cannot be parsed.
std::optional<QStringList> DesktopExecArguments(const OpenWithApp &app, const QString &file);

// Starts the program once for each file, detached, in workingDirectory
// (unless the entry names its own). Relative paths are taken relative to
// workingDirectory. A file that could not be started is skipped; answers how
// many starts succeeded.
int LaunchApp(const OpenWithApp &app, const QStringList &paths, const QString &workingDirectory);

// The program part of a Windows-style command line:
// "\"C:\\Program Files\\App\\app.exe\" \"%1\"" gives
// "C:\\Program Files\\App\\app.exe".
QString ExtractProgramPath(const QString &commandLine);

// The program as the double-click handler of an image type, through the
// user's mimeapps.list. Extensions sharing a MIME type (".jpg", ".jpeg")
// change together.
bool IsDefaultHandler(const QString &extension);
// Our desktop entry is installed and lists the extension's MIME type.
bool IsBrowseVerbRegistered(const QString &extension);
// IsBrowseVerbRegistered for any of the supported types.
bool AnyBrowseVerbRegistered();
// Fails for an extension without a MIME type, for a type our entry does not
// list, or when the user's mimeapps.list cannot be written.
bool MakeDefaultHandler(const QString &extension);
// Takes only our own id off the user's default for the type; false only
// when the file could not be written.
bool RemoveDefaultHandler(const QString &extension);
