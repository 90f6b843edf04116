#pragma once

// The naming rules of "Save Image As...", without a window: which name is
// proposed for a picture, which save type a name belongs to, how a typed
// name is completed and checked before anything is written.

#include <QCoreApplication>
#include <QString>

namespace SaveNaming {

// The name or path with a read-only type's extension turned into the one
// it is written as (".ico" becomes ".bmp", ".psd" becomes ".jpg"); any
// other name is returned as it is.
QString WritableName(const QString &nameOrPath);

// "photo.jpg" becomes "photo copy.jpg" (folder kept), with the writable
// extension of a read-only type: "logo.ico" becomes "logo copy.bmp". A
// name without extension gets " copy" at its end.
QString CopyName(const QString &nameOrPath);

// The save type (index into SaveTypes()) whose masks take this name, -1
// when none does. ".jpeg" selects JPEG as ".jpg" does.
int SaveTypeOfName(const QString &nameOrPath);

// The name with its extension replaced by the save type's own; a name
// without extension gets it appended, an empty name stays empty.
QString WithTypeExtension(const QString &name, int saveType);

// A name typed without any "." gets the save type's extension; any other
// name is kept as typed.
QString CompleteName(const QString &name, int saveType);

// What OK in the dialog makes of the folder and the typed text.
struct Check {
  enum class Outcome {
    Empty,       // nothing typed: stay open, say nothing
    Folder,      // the text names a folder: go there
    Unsupported, // not a type we write
    NoFolder,    // the folder to write into does not exist
    Exists,      // ask before replacing
    Ok,
  };
  Outcome outcome = Outcome::Empty;
  // The full path to write; for Folder and NoFolder the folder.
  QString path;
};
// The typed text may be a plain name, a relative path or an absolute one.
Check CheckName(const QString &folder, const QString &typed, int saveType);

// The texts of the checks' message boxes.
QString UnsupportedText(const QString &path);
QString ReplaceText(const QString &path);
QString NoFolderText(const QString &folder);

} // namespace SaveNaming
