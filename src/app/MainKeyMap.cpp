/*
 * Turns a key press, with the window's focus and slide-show state, into the list of commands it
 * should run. A focused zoom control gets no commands at all. Otherwise the arrow keys and the
 * paging keys are checked first, each in its own block. Then one entry of a first-match table is
 * appended. The caller runs the list in order.
 */
#include "app/MainKeyMap.h"

namespace {

// Only these four modifiers take part in the comparisons below. For example, Ctrl with the
// keypad's Enter arrives as ControlModifier plus KeypadModifier, masks to ControlModifier alone,
// and so still counts as Ctrl for Rename.
constexpr Qt::KeyboardModifiers kModifierMask =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

QList<MainCommand> ResolveMainKey(int key, Qt::KeyboardModifiers modifiers, const MainKeyContext &context) {
  QList<MainCommand> commands;
  if (context.zoomControlFocused)
    return commands;
  // The keypad's flag is no modifier the user chose.
  const Qt::KeyboardModifiers mods = modifiers & kModifierMask;
  // True only when Ctrl is the sole modifier, so Ctrl+Shift+Z leaves this false and reaches Redo
  // rather than Undo.
  const bool ctrl = mods == Qt::ControlModifier;

  // The arrows browse images only when there is no folder view or its list lacks focus, which
  // leaves the arrows to the focused list. Up and Down switch tabs only when there are at least
  // two.
  if (!context.hasFolderView || !context.folderListFocused) {
    if (key == Qt::Key_Left)
      commands << MainCommand::PreviousImage;
    else if (key == Qt::Key_Right)
      commands << MainCommand::NextImage;
    else if (key == Qt::Key_Up && context.folderTabs > 1)
      commands << MainCommand::PreviousTab;
    else if (key == Qt::Key_Down && context.folderTabs > 1)
      commands << MainCommand::NextTab;
  }
  // Ctrl alone is excluded because Ctrl+PageUp and Ctrl+PageDown are the page commands of the
  // table. Shift with PageUp still pages the view.
  if (!ctrl && context.hasFolderView && !context.folderListFocused) {
    if (key == Qt::Key_PageUp)
      commands << MainCommand::PageBack;
    else if (key == Qt::Key_PageDown)
      commands << MainCommand::PageForward;
    else if (key == Qt::Key_End)
      commands << MainCommand::SelectLast;
    else if (key == Qt::Key_Home)
      commands << MainCommand::SelectFirst;
  }

  const bool noSlide = !context.slideShowRunning;
  // The file commands need a folder view whose floating window does not hold the focus.
  const bool folder = context.hasFolderView && !context.folderWindowFocused;
  const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  // The first matching test wins, so order matters: Ctrl+Space is tested before Space, Shift+F5
  // before F5 and Ctrl+S before S. Most tests ignore the other modifiers, so Alt+S still starts
  // the slide show.
  const auto table = [&]() -> std::optional<MainCommand> {
    if (ctrl && key == Qt::Key_PageUp)
      return MainCommand::PreviousPage;
    if (ctrl && key == Qt::Key_PageDown)
      return MainCommand::NextPage;
    if (ctrl && key == Qt::Key_O)
      return MainCommand::OpenFolder;
    if (ctrl && key == Qt::Key_W)
      return MainCommand::OpenWeb;
    if (ctrl && key == Qt::Key_P)
      return MainCommand::Print;
    if (ctrl && key == Qt::Key_I)
      return MainCommand::Acquire;
    if (key == Qt::Key_F1)
      return MainCommand::Help;
    if (ctrl && key == Qt::Key_E)
      return MainCommand::Email;
    if (ctrl && key == Qt::Key_T)
      return MainCommand::QuickTools;
    if (ctrl && key == Qt::Key_R)
      return MainCommand::RotateRight;
    if (ctrl && key == Qt::Key_L)
      return MainCommand::RotateLeft;
    if (ctrl && key == Qt::Key_Space)
      return MainCommand::PreviousImage;
    if (key == Qt::Key_Space)
      return MainCommand::NextImage;
    if (key == Qt::Key_Asterisk || key == Qt::Key_8)
      return MainCommand::ZoomBestFit;
    if (key == Qt::Key_Minus)
      return MainCommand::ZoomOut;
    if (key == Qt::Key_Plus || key == Qt::Key_Equal)
      return MainCommand::ZoomIn;
    if (key == Qt::Key_F11)
      return MainCommand::FullScreen;
    // Shift+F5 reloads the folder only while the slide-show timer is stopped and a view exists.
    // Otherwise it falls through to the plain F5 test and reloads the image.
    if (mods == Qt::ShiftModifier && key == Qt::Key_F5 && noSlide && context.hasFolderView)
      return MainCommand::ReloadFolder;
    if (key == Qt::Key_F5)
      return MainCommand::ReloadImage;
    if (ctrl && key == Qt::Key_Z)
      return MainCommand::Undo;
    if (ctrlShift && key == Qt::Key_Z)
      return MainCommand::Redo;
    // Cut, copy, paste and select-all need Ctrl alone, a stopped slide show and the focus outside
    // the floating window.
    if (ctrl && noSlide && folder) {
      if (key == Qt::Key_X)
        return MainCommand::Cut;
      if (key == Qt::Key_C)
        return MainCommand::Copy;
      if (key == Qt::Key_V)
        return MainCommand::Paste;
      if (key == Qt::Key_A)
        return MainCommand::SelectAll;
    }
    if (key == Qt::Key_Delete && noSlide && folder)
      return MainCommand::Delete;
    // Enter and keypad Enter both count here. Ctrl renames one file, and Ctrl+Shift starts a batch
    // rename.
    if (ctrl && enter && noSlide && folder)
      return MainCommand::Rename;
    if (ctrlShift && enter && noSlide && folder)
      return MainCommand::BatchRename;
    if (key == Qt::Key_Pause)
      return MainCommand::CloseWindow;
    if (key == Qt::Key_F12)
      return MainCommand::AutoFit;
    // F4 is tested against the active flag rather than the running flag, and only with no modifier
    // at all.
    if (key == Qt::Key_F4 && mods == Qt::NoModifier && !context.slideShowActive)
      return MainCommand::Filmstrip;
    if (ctrl && key == Qt::Key_S)
      return MainCommand::Save;
    if (key == Qt::Key_S)
      return MainCommand::SlideShow;
    if (key == Qt::Key_Q)
      return MainCommand::StopSlideShow;
    if (key == Qt::Key_Escape)
      return MainCommand::Escape;
    if (key == Qt::Key_P)
      return MainCommand::PauseSlideShow;
    if (key == Qt::Key_F8)
      return MainCommand::Preferences;
    return std::nullopt;
  }();
  if (table)
    commands << *table;
  return commands;
}
