#pragma once

#include <QString>

class QObject;
class QProcess;

// Asks the desktop's file manager to show its properties window for a file
// (org.freedesktop.FileManager1.ShowItemProperties over the session bus).
// Returns at once: the call runs on its own and, when no file manager
// answers or the call fails, a message says that the properties cannot be
// shown. The call is owned by context (the application when none is given)
// and removes itself when done; it is returned for callers that wait on it.
QProcess *ShowFileProperties(const QString &path, QObject *context = nullptr);
