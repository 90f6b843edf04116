/*
 * Checks ResolveMainKey, which turns a key code, its modifiers and a MainKeyContext describing the
 * window's state into a list of MainCommand values. An empty list means the main window does not
 * act on the key and leaves it to whatever has focus. Each context is a copy of one browsing base
 * with a single flag changed. A table of key, modifiers, context and expected commands then runs
 * through one loop.
 */
#include "app/MainKeyMap.h"

#include <gtest/gtest.h>

using C = MainCommand;

TEST(MainKeyMap, KeysStandForTheirCommandsOnlyWhereTheyMay) {
  // browsing is the base: a folder view with two tabs, with nothing focused and no show running.
  // Each other context changes one thing, so a row that differs from its browsing twin shows what
  // that one flag does.
  MainKeyContext browsing;
  browsing.hasFolderView = true;
  browsing.folderTabs = 2;
  MainKeyContext inList = browsing;
  inList.folderListFocused = true;
  MainKeyContext showing = browsing;
  // showing sets both running and active, while paused sets only active. The F4 rows expect no
  // filmstrip in either case, so a paused show still counts as a show.
  showing.slideShowRunning = showing.slideShowActive = true;
  MainKeyContext zoomBox = browsing;
  zoomBox.zoomControlFocused = true;
  MainKeyContext floatingFocused = browsing;
  floatingFocused.folderWindowFocused = true;
  // noFolder is left default-constructed, unlike browsing, which turns hasFolderView on.
  MainKeyContext noFolder;
  MainKeyContext paused = browsing;
  paused.slideShowActive = true;
  MainKeyContext oneTab = browsing;
  // With a single tab the Down row expects no tab switch, while two tabs let Up give PreviousTab.
  oneTab.folderTabs = 1;

  struct Case {
    const char *what;
    int key;
    Qt::KeyboardModifiers mods;
    MainKeyContext context;
    QList<C> expected;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  // Rows pin both a command and where it is withheld. For example, Right gives NextImage while
  // browsing but nothing in inList or zoomBox. Shift+F5 gives ReloadFolder while browsing and
  // ReloadImage during a show. Other rows check modifiers: Ctrl+Alt+C, Ctrl+Alt+Z and Shift+F4
  // expect nothing, and Pause expects CloseWindow even with Ctrl+Shift held.
  const Case cases[] = {
      {"right arrow", Qt::Key_Right, none, browsing, {C::NextImage}},
      {"right arrow in the list", Qt::Key_Right, none, inList, {}},
      {"up arrow switches tabs", Qt::Key_Up, none, browsing, {C::PreviousTab}},
      {"one tab: no switch", Qt::Key_Down, none, noFolder, {}},
      {"page down", Qt::Key_PageDown, none, browsing, {C::PageForward}},
      {"ctrl+page down", Qt::Key_PageDown, ctrl, browsing, {C::NextPage}},
      {"home", Qt::Key_Home, none, browsing, {C::SelectFirst}},
      {"anything in the zoom box", Qt::Key_Right, none, zoomBox, {}},
      {"space", Qt::Key_Space, shift, browsing, {C::NextImage}},
      {"ctrl+space", Qt::Key_Space, ctrl, browsing, {C::PreviousImage}},
      {"keypad plus", Qt::Key_Plus, Qt::KeypadModifier, browsing, {C::ZoomIn}},
      {"main-keyboard 8", Qt::Key_8, none, browsing, {C::ZoomBestFit}},
      {"shift+F5 reloads the folder", Qt::Key_F5, shift, browsing, {C::ReloadFolder}},
      {"shift+F5 during a show reloads the image", Qt::Key_F5, shift, showing, {C::ReloadImage}},
      {"F5", Qt::Key_F5, none, noFolder, {C::ReloadImage}},
      {"ctrl+A", Qt::Key_A, ctrl, browsing, {C::SelectAll}},
      {"ctrl+alt+C copies nothing", Qt::Key_C, ctrl | Qt::AltModifier, browsing, {}},
      {"ctrl+C in the floating window is the window's", Qt::Key_C, ctrl, floatingFocused, {}},
      {"delete with shift", Qt::Key_Delete, shift, browsing, {C::Delete}},
      {"delete during a show", Qt::Key_Delete, none, showing, {}},
      {"ctrl+enter", Qt::Key_Return, ctrl, browsing, {C::Rename}},
      {"shift+ctrl+enter", Qt::Key_Enter, ctrl | shift, browsing, {C::BatchRename}},
      {"F4", Qt::Key_F4, none, browsing, {C::Filmstrip}},
      {"F4 during a show", Qt::Key_F4, none, showing, {}},
      {"ctrl+S saves", Qt::Key_S, ctrl, browsing, {C::Save}},
      {"S", Qt::Key_S, shift, browsing, {C::SlideShow}},
      {"Esc", Qt::Key_Escape, none, showing, {C::Escape}},
      {"F12", Qt::Key_F12, none, browsing, {C::AutoFit}},
      {"a letter of no command", Qt::Key_K, none, browsing, {}},
      {"keypad minus", Qt::Key_Minus, Qt::KeypadModifier, browsing, {C::ZoomOut}},
      {"keypad star", Qt::Key_Asterisk, Qt::KeypadModifier, browsing, {C::ZoomBestFit}},
      {"main-keyboard =+", Qt::Key_Equal, none, browsing, {C::ZoomIn}},
      {"keypad page down in the list is the list's", Qt::Key_PageDown, Qt::KeypadModifier, inList, {}},
      {"keypad end", Qt::Key_End, Qt::KeypadModifier, browsing, {C::SelectLast}},
      {"ctrl+keypad enter renames", Qt::Key_Enter, ctrl | Qt::KeypadModifier, browsing, {C::Rename}},
      {"ctrl+X", Qt::Key_X, ctrl, browsing, {C::Cut}},
      {"ctrl+V without a folder", Qt::Key_V, ctrl, noFolder, {}},
      {"ctrl+shift+Z", Qt::Key_Z, ctrl | shift, browsing, {C::Redo}},
      {"ctrl+Z", Qt::Key_Z, ctrl, browsing, {C::Undo}},
      {"ctrl+alt+Z is nothing", Qt::Key_Z, ctrl | Qt::AltModifier, browsing, {}},
      {"shift+F4 is no filmstrip key", Qt::Key_F4, shift, browsing, {}},
      {"F4 paused still a show", Qt::Key_F4, none, paused, {}},
      {"pause closes, whatever the modifiers", Qt::Key_Pause, ctrl | shift, showing, {C::CloseWindow}},
      {"F1 help", Qt::Key_F1, shift, browsing, {C::Help}},
      {"ctrl+page up pages even in the list", Qt::Key_PageUp, ctrl, inList, {C::PreviousPage}},
      {"left arrow pages back and nothing else", Qt::Key_Left, ctrl, browsing, {C::PreviousImage}},
      {"down with one tab", Qt::Key_Down, none, oneTab, {}},
      {"Q", Qt::Key_Q, none, showing, {C::StopSlideShow}},
      {"F8", Qt::Key_F8, none, browsing, {C::Preferences}},
  };
  for (const Case &c : cases) {
    // All rows share one EXPECT_EQ, so SCOPED_TRACE adds the row's description to any failure to
    // show which row broke.
    SCOPED_TRACE(c.what);
    // The whole QList is compared, so an extra or reordered command fails just as a wrong one
    // does.
    EXPECT_EQ(ResolveMainKey(c.key, c.mods, c.context), c.expected);
  }
}
