#pragma once

#include "app/Commands.h"

#include <QList>
#include <Qt>

#include <optional>

// The main window's keys, apart from the window: which commands a key
// stands for in a given situation. The window sees every key first.
struct MainKeyContext {
  bool zoomControlFocused = false; // the zoom box or the zoom slider
  bool hasFolderView = false;
  bool folderListFocused = false;   // the current view's file list or thumbnails
  bool folderWindowFocused = false; // the current view's own floating window
  bool slideShowRunning = false;    // the slide-show timer runs
  bool slideShowActive = false;
  int folderTabs = 0;
};

// The commands for a key, in the order they are to run (the arrows and the
// paging keys may come before a command of the table); empty for none.
QList<MainCommand> ResolveMainKey(int key, Qt::KeyboardModifiers modifiers, const MainKeyContext &context);
