#pragma once

#include <QString>

class QTemporaryFile;

// The stand-in for a name that an address does not give.
QString PlainLocalName();

// The local file name for a picture's address: the address's last
// component, percent-decoded, without "/", "\\", control characters or a
// leading "." (so it never leaves its folder and never hides), the stand-in
// when nothing usable is left, and short enough for a file system name
// (255 bytes) with room for a "(2)" and a type extension.
QString SafeLocalName(const QString &url);

// A name's extension made to fit the type the server sent: one of four
// picture types gets its usual extension unless the name has one already.
// The type is compared whole and exactly; other types leave the name alone.
QString AddExtensionForMime(const QString &fileName, const QString &contentType);

// Cuts a file name to at most maxBytes of UTF-8, keeping its extension.
QString ShortenFileName(const QString &fileName, int maxBytes);

// Moves a finished download to fileName in its folder, or to the first free
// "name(2).ext" beside it, never replacing a file or following a symbolic
// link there. The path it ended at; empty when it could not be moved.
QString MoveIntoPlace(QTemporaryFile &download, const QString &fileName);
