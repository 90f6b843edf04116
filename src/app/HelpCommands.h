#pragma once

#include <QString>

// The Help menu's commands that need nothing of the window.

// Opens a page in the user's web browser; says so when none starts.
void OpenWebPage(const QString &address);
// Starts the updater beside the program, or says that it is not there.
void StartUpdater();
// The help travels inside the program and opens in the web browser.
void ShowHelpContents();
