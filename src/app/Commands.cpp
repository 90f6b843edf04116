/*
 * Describes every main-window command once in a table and turns it into menu actions and tool
 * buttons that all run the command's bound handler. Commands keeps one handler per MainCommand,
 * filled by Bind; actions are made on demand from an object name and cached, and submenus and tool
 * buttons are registered under their names too. Everything starts disabled until Apply is given a
 * CommandContext snapshot: it enables each action and button when a handler is bound and the
 * entry's rule holds, then enables each submenu from its rule and its items. Actions and buttons
 * made after the last Apply stay disabled until the next one.
 */
#include "app/Commands.h"

#include "app/ToolBarPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

namespace {

using C = MainCommand;
using R = CommandRule;

// The menus' captions are the window's texts.
QString Caption(const char *caption) { return QCoreApplication::translate("TMainIBForm", caption); }

} // namespace

const QList<CommandEntry> &CommandTable() {
  // Built once on first use and never changed, so the pointers FindCommandEntry returns stay
  // valid. Each entry gives the command, the action's object name, the caption, the rule, the tool
  // button's object name, and the checkable and submenu flags. A command may appear under several
  // object names, e.g. CopyToClipboard as CopyToClipboard1 and CopyToClipboard2, giving two
  // actions that run one handler. Entries with neither object name nor button are never touched by
  // Apply. Captions carry the TMainIBForm context so that Caption finds their translations.
  static const QList<CommandEntry> table = {
      // File
      {C::OpenFolder, "OpenFolder1", QT_TRANSLATE_NOOP("TMainIBForm", "Open/Create Image Folder... [Ctrl+O]"),
       R::NotRunning, "SBtnOpen"},
      {C::OpenWeb, "OpenWeb1", QT_TRANSLATE_NOOP("TMainIBForm", "Open Web Images... [Ctrl+W]"), R::NotRunning,
       "SBtnOpenWeb"},
      {C::OpenRecent, "OpenRecent1", QT_TRANSLATE_NOOP("TMainIBForm", "Open Recent"), R::NotRunning, nullptr,
       false, true},
      {C::CloseFolder, "CloseFolder1", QT_TRANSLATE_NOOP("TMainIBForm", "Close Folder"), R::FolderOpen},
      {C::CloseAll, "CloseAll1", QT_TRANSLATE_NOOP("TMainIBForm", "Close All"), R::AnyFolders},
      {C::AdvancedFolderView, "OpenAdvancedWindow1",
       QT_TRANSLATE_NOOP("TMainIBForm", "Advanced Folder View..."), R::FolderOpen},
      {C::RenameFolder, "RenameFolder1", QT_TRANSLATE_NOOP("TMainIBForm", "Rename Folder..."),
       R::LocalFolder},
      {C::DeleteFolder, "DeleteFolder1", QT_TRANSLATE_NOOP("TMainIBForm", "Delete Folder"), R::LocalFolder},
      {C::NewImageFromClipboard, "NewImageFromClipboard1",
       QT_TRANSLATE_NOOP("TMainIBForm", "New Image from Clipboard"), R::ClipboardImage},
      {C::CopyToClipboard, "CopyToClipboard1", QT_TRANSLATE_NOOP("TMainIBForm", "Copy to Clipboard"),
       R::ImageCommands},
      {C::SetAsWallpaper, "SetAsWallpaper1", QT_TRANSLATE_NOOP("TMainIBForm", "Set as Desktop Wallpaper..."),
       R::ImageCommands},
      {C::Save, "Save1", QT_TRANSLATE_NOOP("TMainIBForm", "Save [Ctrl+S]"), R::Savable, "SBtnSave"},
      {C::SaveAs, "SaveAs1", QT_TRANSLATE_NOOP("TMainIBForm", "Save As..."), R::ImageCommands},
      {C::CloseImage, "Close1", QT_TRANSLATE_NOOP("TMainIBForm", "Close"), R::ImageShown},
      {C::IptcInfo, "IPTCInfo1", QT_TRANSLATE_NOOP("TMainIBForm", "IPTC Info..."), R::IptcFile},
      {C::FileProperties, "FileProperties1", QT_TRANSLATE_NOOP("TMainIBForm", "File Properties..."),
       R::ImageFile},
      {C::Print, "Print1", QT_TRANSLATE_NOOP("TMainIBForm", "Print... [Ctrl+P]"), R::ImageCommands,
       "SBtnPrint"},
      {C::PrinterSetup, "PrinterSetup1", QT_TRANSLATE_NOOP("TMainIBForm", "Printer Setup..."), R::NotRunning},
      {C::PrintPreview, "PrintPreview1", QT_TRANSLATE_NOOP("TMainIBForm", "Print Preview..."),
       R::ImageCommands},
      {C::ImportImage, "ImportImage1", QT_TRANSLATE_NOOP("TMainIBForm", "Import Image"), R::Always, nullptr,
       false, true},
      {C::RefreshScanners, "RefreshScanners1", QT_TRANSLATE_NOOP("TMainIBForm", "Refresh List"),
       R::NotActive},
      {C::Acquire, nullptr, nullptr, R::NotActive},
      {C::Exit, "Exit1", QT_TRANSLATE_NOOP("TMainIBForm", "Exit"), R::Always},
      // Edit
      {C::Undo, "Undo1", QT_TRANSLATE_NOOP("TMainIBForm", "Undo [Ctrl+Z]"), R::HasUndo},
      {C::Redo, "Redo1", QT_TRANSLATE_NOOP("TMainIBForm", "Redo [Shift+Ctrl+Z]"), R::HasRedo},
      // View
      {C::QuickTools, "QuickTools1", QT_TRANSLATE_NOOP("TMainIBForm", "Quick Tools... [Ctrl+T]"),
       R::NotRunning},
      {C::Controls, "Controls1", QT_TRANSLATE_NOOP("TMainIBForm", "Controls"), R::NotActive, nullptr, false,
       true},
      {C::ShowAll, "ShowAll1", QT_TRANSLATE_NOOP("TMainIBForm", "Show All"), R::Always},
      {C::HideAll, "HideAll1", QT_TRANSLATE_NOOP("TMainIBForm", "Hide All"), R::Always},
      {C::ZoomMenu, "Zoom1", QT_TRANSLATE_NOOP("TMainIBForm", "Zoom"), R::Always, nullptr, false, true},
      {C::ZoomIn, "ZoomIn1", QT_TRANSLATE_NOOP("TMainIBForm", "Zoom In 10% [+]"), R::Always},
      {C::ZoomOut, "ZoomOut1", QT_TRANSLATE_NOOP("TMainIBForm", "Zoom Out 10% [-]"), R::Always},
      {C::ZoomBestFit, "ZoomBestFit1", QT_TRANSLATE_NOOP("TMainIBForm", "Zoom To Best Fit [*]"), R::Always},
      {C::ZoomToFit, "ZoomToFit1", QT_TRANSLATE_NOOP("TMainIBForm", "Zoom To Fit"), R::Always},
      {C::ZoomTo100, "ZoomTo1001", QT_TRANSLATE_NOOP("TMainIBForm", "Zoom To 100%"), R::Always},
      {C::ZoomToWidth, "ZoomToWidth1", QT_TRANSLATE_NOOP("TMainIBForm", "Zoom To Width"), R::Always},
      {C::ZoomToHeight, "ZoomToHeight1", QT_TRANSLATE_NOOP("TMainIBForm", "Zoom To Height"), R::Always},
      {C::FullScreen, "FullScreen1", QT_TRANSLATE_NOOP("TMainIBForm", "&Full Screen [F11]"), R::Always,
       "SBtnHide", true},
      {C::AutoFit, "AutoFit1", QT_TRANSLATE_NOOP("TMainIBForm", "Auto-fit [F12]"), R::Always, "SBtnAutoFit",
       true},
      // Image
      {C::ReloadImage, "Reload1", QT_TRANSLATE_NOOP("TMainIBForm", "Reload [F5]"), R::ImageFile},
      {C::RotateMenu, "Rotate1", QT_TRANSLATE_NOOP("TMainIBForm", "Rotate"), R::ImageCommands, nullptr, false,
       true},
      {C::RotateRight, "RotateCW1", QT_TRANSLATE_NOOP("TMainIBForm", "90° Clockwise [Ctrl+R]"),
       R::ImageCommands, "SBtnRotateCW"},
      {C::RotateLeft, "RotateCCW1", QT_TRANSLATE_NOOP("TMainIBForm", "90° Counter Clockwise [Ctrl+L]"),
       R::ImageCommands, "SBtnRotateCCW"},
      {C::Rotate180, "Rotate1801", QT_TRANSLATE_NOOP("TMainIBForm", "180° Rotation"), R::ImageCommands},
      {C::FreeRotate, "FreeRotate1", QT_TRANSLATE_NOOP("TMainIBForm", "Free Rotate..."), R::ColourEffect},
      {C::FlipMenu, "Flip1", QT_TRANSLATE_NOOP("TMainIBForm", "Flip"), R::ImageCommands, nullptr, false,
       true},
      {C::FlipHorizontal, "FlipHorizontal1", QT_TRANSLATE_NOOP("TMainIBForm", "Horizontal"),
       R::ImageCommands},
      {C::FlipVertical, "FlipVertical1", QT_TRANSLATE_NOOP("TMainIBForm", "Vertical"), R::ImageCommands},
      {C::ResizeImage, "ResizeImage1", QT_TRANSLATE_NOOP("TMainIBForm", "Resize Image..."), R::ImageCommands},
      {C::NextPage, "NextPage1", QT_TRANSLATE_NOOP("TMainIBForm", "Next Page [Ctrl+Page Down]"), R::NextPage,
       "SBtnNextPage"},
      {C::PreviousPage, "PrevPage1", QT_TRANSLATE_NOOP("TMainIBForm", "Previous Page [Ctrl+Page Up]"),
       R::PreviousPage, "SBtnPrevPage"},
      {C::ColorFormat, "ColorFormat1", QT_TRANSLATE_NOOP("TMainIBForm", "Color Format"), R::ImageCommands,
       nullptr, false, true},
      {C::ConvertTo1Bit, "ConvertTo1Bit1", QT_TRANSLATE_NOOP("TMainIBForm", "Convert to 1 Bit (B&&W)"),
       R::NotOneBit},
      {C::ConvertTo24Bit, "ConvertTo24Bit1", QT_TRANSLATE_NOOP("TMainIBForm", "Convert to 24 Bit"),
       R::OneBitOnly},
      {C::ClearTextObjects, "ClearTextObjects1", QT_TRANSLATE_NOOP("TMainIBForm", "Clear Text Objects"),
       R::ImageCommands},
      {C::FlattenImage, "FlattenImage1", QT_TRANSLATE_NOOP("TMainIBForm", "Flatten Image"), R::ImageCommands},
      // Selection
      {C::Deselect, "Deselect1", QT_TRANSLATE_NOOP("TMainIBForm", "Deselect"), R::SelectionShown},
      {C::InvertSelection, "InvertSelection1", QT_TRANSLATE_NOOP("TMainIBForm", "Invert Selection"),
       R::SelectionShown},
      {C::Crop, "Crop1", QT_TRANSLATE_NOOP("TMainIBForm", "Crop"), R::SelectionShown},
      {C::PrintSelection, "PrintSelection1", QT_TRANSLATE_NOOP("TMainIBForm", "Print..."), R::SelectionShown},
      {C::CopySelection, "CopySelection1", QT_TRANSLATE_NOOP("TMainIBForm", "Copy to Clipboard"),
       R::SelectionShown},
      // Effects
      {C::AdjustColors, "Effect1", QT_TRANSLATE_NOOP("TMainIBForm", "Adjust Colors && Lighting..."),
       R::ColourEffect},
      {C::AutoEqualize, "Effect2", QT_TRANSLATE_NOOP("TMainIBForm", "Auto-Equalize (Lighting)"),
       R::ColourEffect},
      {C::ConvertToGray, "Effect3", QT_TRANSLATE_NOOP("TMainIBForm", "Convert to Gray (B&&W)"),
       R::ColourEffect},
      {C::Emboss, "Effect4", QT_TRANSLATE_NOOP("TMainIBForm", "Emboss"), R::ColourEffect},
      {C::FishEye, "Effect5", QT_TRANSLATE_NOOP("TMainIBForm", "Fish Eye"), R::ColourEffect},
      {C::GaussianBlur, "Effect6", QT_TRANSLATE_NOOP("TMainIBForm", "Gaussian Blur"), R::ColourEffect},
      {C::Mosaic, "Effect7", QT_TRANSLATE_NOOP("TMainIBForm", "Mosaic"), R::ColourEffect},
      {C::Negative, "Effect8", QT_TRANSLATE_NOOP("TMainIBForm", "Negative"), R::ColourEffect},
      {C::ReduceNoise, "Effect9", QT_TRANSLATE_NOOP("TMainIBForm", "Reduce Noise"), R::OneBitEffect},
      {C::ReduceRedness, "Effect10", QT_TRANSLATE_NOOP("TMainIBForm", "Reduce Redness"), R::ColourEffect},
      {C::Spray, "Effect11", QT_TRANSLATE_NOOP("TMainIBForm", "Spray"), R::ColourEffect},
      {C::VortexTwist, "Effect12", QT_TRANSLATE_NOOP("TMainIBForm", "Vortex Twist"), R::ColourEffect},
      {C::MoreSpecialEffects, "Effect13", QT_TRANSLATE_NOOP("TMainIBForm", "More Special Effects..."),
       R::ColourEffect},
      {C::ConvertToSketch, "Effect14", QT_TRANSLATE_NOOP("TMainIBForm", "Convert Image to Sketch"),
       R::ColourEffect},
      {C::OrientImage, "Effect15", QT_TRANSLATE_NOOP("TMainIBForm", "Orient (Auto-Rotate) Image"),
       R::Orientable},
      {C::SoftShadow, "Effect16", QT_TRANSLATE_NOOP("TMainIBForm", "Soft Shadow"), R::AnySize2},
      // Slide show: the start item's caption follows the show.
      {C::SlideShow, "StartSlideShow1", QT_TRANSLATE_NOOP("TMainIBForm", "Start Slide Show [S]"),
       R::FolderImages, "SBtnSlideShow"},
      {C::PauseSlideShow, "PauseSlideShow1", QT_TRANSLATE_NOOP("TMainIBForm", "Pause Silde Show [P]"),
       R::ShowActive, nullptr, true},
      {C::SlideShowPreferences, "SlideShowPreferences1",
       QT_TRANSLATE_NOOP("TMainIBForm", "View Preferences..."), R::Always},
      {C::StopSlideShow, nullptr, nullptr, R::Always},
      // Wizards
      {C::Email, "EmailWizard1", QT_TRANSLATE_NOOP("TMainIBForm", "E-mail Wizard... [Ctrl+E]"),
       R::NotRunning},
      {C::BatchRename, "BatchRename1",
       QT_TRANSLATE_NOOP("TMainIBForm", "Batch Rename Wizard... [Shift+Ctrl+Enter]"), R::NotRunning},
      {C::BatchResize, "BatchResize1", QT_TRANSLATE_NOOP("TMainIBForm", "Batch Resize Wizard..."),
       R::LocalNotRunning},
      // Options
      {C::AnimateGif, "AnimateGif1", QT_TRANSLATE_NOOP("TMainIBForm", "Enable Gif Animation"), R::Always,
       nullptr, true},
      {C::Transparency, "Transparency1", QT_TRANSLATE_NOOP("TMainIBForm", "Enable Transparency"), R::Always,
       nullptr, true},
      {C::Preferences, "Preferences1", QT_TRANSLATE_NOOP("TMainIBForm", "Preferences... [F8]"), R::Always},
      // Help
      {C::ShowTips, "ShowTips1", QT_TRANSLATE_NOOP("TMainIBForm", "Show Tips on Startup"), R::Always, nullptr,
       true},
      {C::VisitWebsite, "VisitWebsite1", QT_TRANSLATE_NOOP("TMainIBForm", "Visit Website..."), R::Always},
      {C::SupportForum, "SupportForum1", QT_TRANSLATE_NOOP("TMainIBForm", "Online Support Forum..."),
       R::Always},
      {C::Tutorials, "Tutorials1", QT_TRANSLATE_NOOP("TMainIBForm", "Online Tutorials..."), R::Always},
      {C::CheckForUpdates, "CheckForUpdates1", QT_TRANSLATE_NOOP("TMainIBForm", "Check for Updates..."),
       R::NotRunning},
      {C::Help, "HelpContents1", QT_TRANSLATE_NOOP("TMainIBForm", "Help Contents... [F1]"), R::Always},
      {C::About, "About1", QT_TRANSLATE_NOOP("TMainIBForm", "About..."), R::Always},
      // The image view's pop-up menu.
      {C::ViewMainMenu, "ViewMainMenu1", QT_TRANSLATE_NOOP("TMainIBForm", "View Main Menu"), R::NotActive},
      {C::ViewCursorToolBar, "ViewCursorToolBar1", QT_TRANSLATE_NOOP("TMainIBForm", "View Cursor Tool Bar"),
       R::NotActive},
      {C::EditingPreferences, "EditingPreferences1",
       QT_TRANSLATE_NOOP("TMainIBForm", "View Editing Preferences..."), R::Always},
      {C::MagnifierPreferences, "MagnifierPreferences1",
       QT_TRANSLATE_NOOP("TMainIBForm", "View Magnifier Preferences..."), R::Always},
      {C::PreviousImage, "PreviousImage1", QT_TRANSLATE_NOOP("TMainIBForm", "Previous Image [<-]"),
       R::FolderImages, "SBtnPrevious"},
      {C::NextImage, "NextImage1", QT_TRANSLATE_NOOP("TMainIBForm", "Next Image [->]"), R::FolderImages,
       "SBtnNext"},
      {C::ViewableControls, "ViewableControls1", QT_TRANSLATE_NOOP("TMainIBForm", "Viewable Controls"),
       R::NotActive, nullptr, false, true},
      {C::CopyToClipboard, "CopyToClipboard2", QT_TRANSLATE_NOOP("TMainIBForm", "Copy To Clipboard"),
       R::ImageCommands},
      // The pop-up spells this item its own way.
      {C::AnimateGif, "AnimateGif2", QT_TRANSLATE_NOOP("TMainIBForm", "Enable Gif Animatation"), R::Always,
       nullptr, true},
      // The tab row's and the tool bars' pop-up menus.
      {C::HideFilmstrip, "HideFilmstrip1", QT_TRANSLATE_NOOP("TMainIBForm", "Hide Thumbnail Filmstrip"),
       R::NotActive},
      {C::HideToolBar, "HideToolBar1", QT_TRANSLATE_NOOP("TMainIBForm", "Hide Tool Bar"), R::NotActive},
      {C::HideCursorToolBar, "HideCursorToolBar1", QT_TRANSLATE_NOOP("TMainIBForm", "Hide Cursor Tool Bar"),
       R::NotActive},
      // Tool buttons of their own.
      {C::ZoomPanel, nullptr, nullptr, R::Always, "SBtnZoomWindow"},
      // Keys only.
      {C::PreviousTab, nullptr, nullptr, R::Always},
      {C::NextTab, nullptr, nullptr, R::Always},
      {C::PageBack, nullptr, nullptr, R::Always},
      {C::PageForward, nullptr, nullptr, R::Always},
      {C::SelectFirst, nullptr, nullptr, R::Always},
      {C::SelectLast, nullptr, nullptr, R::Always},
      {C::ReloadFolder, nullptr, nullptr, R::Always},
      {C::SelectAll, nullptr, nullptr, R::Always},
      {C::Cut, nullptr, nullptr, R::Always},
      {C::Copy, nullptr, nullptr, R::Always},
      {C::Paste, nullptr, nullptr, R::Always},
      {C::Delete, nullptr, nullptr, R::Always},
      {C::Rename, nullptr, nullptr, R::Always},
      {C::CloseWindow, nullptr, nullptr, R::Always},
      {C::Filmstrip, nullptr, nullptr, R::Always},
      {C::Escape, nullptr, nullptr, R::Always},
  };
  return table;
}

// Linear search in table order, so with a repeated name the first entry wins; entries without an
// object name are never matched.
const CommandEntry *FindCommandEntry(const QString &objectName) {
  for (const CommandEntry &entry : CommandTable()) {
    if (entry.objectName && objectName == QLatin1String(entry.objectName))
      return &entry;
  }
  return nullptr;
}

// Works out shared conditions first: folder and picture hold only when no slide show is running,
// editable also needs no animation, and twoByTwo needs both sides at least 2. Some rules test
// slideShowRunning and others slideShowActive, which are separate flags in the context.
bool CommandRuleHolds(CommandRule rule, const CommandContext &c) {
  const bool folder = !c.slideShowRunning && c.hasFolderView;
  const bool picture = !c.slideShowRunning && c.hasImage;
  const bool editable = picture && !c.animating;
  // Example: a 1x300 picture fails twoByTwo, so colour effects and soft shadow are off while
  // rotate and flip stay on.
  const bool twoByTwo = c.imageSize.width() >= 2 && c.imageSize.height() >= 2;
  switch (rule) {
  case R::Always:
    return true;
  case R::NotRunning:
    return !c.slideShowRunning;
  case R::NotActive:
    return !c.slideShowActive;
  case R::ShowActive:
    return c.slideShowActive;
  case R::FolderImages:
    // Unlike most rules this one does not look at the slide show at all.
    return c.hasFolderView && c.folderImageCount > 0;
  case R::FolderOpen:
    return folder;
  case R::LocalFolder:
    return folder && !c.webFolder;
  case R::AnyFolders:
    return !c.slideShowRunning && c.openFolderViews > 0;
  case R::LocalNotRunning:
    return !c.slideShowRunning && !c.webFolder;
  case R::ImageShown:
    return picture;
  case R::ImageCommands:
    // The same condition as editable.
    return picture && !c.animating;
  case R::ImageFile:
    return !c.slideShowRunning && c.imageFromFile;
  case R::Savable:
    // Needs unsaved changes and a folder that is not a web folder.
    return !c.slideShowRunning && c.modified && !c.webFolder;
  case R::PreviousPage:
    return c.canPreviousPage;
  case R::NextPage:
    return c.canNextPage;
  case R::ClipboardImage:
    return !c.slideShowActive && c.clipboardHasImage;
  case R::IptcFile:
    return !c.slideShowActive && c.iptcFile && !c.webFolder;
  case R::NotOneBit:
    return editable && !c.oneBit;
  case R::OneBitOnly:
    return editable && c.oneBit;
  case R::ColourEffect:
    // Colour effects need an editable picture that is not 1-bit and at least 2x2; OneBitEffect
    // below is the same with 1-bit required instead.
    return editable && !c.oneBit && twoByTwo;
  case R::AnySize2:
    return editable && twoByTwo;
  case R::OneBitEffect:
    return editable && c.oneBit && twoByTwo;
  case R::Orientable:
    // Example: a 6x100 picture cannot be oriented, a 7x7 one can.
    return editable && c.imageSize.width() >= 7 && c.imageSize.height() >= 7;
  case R::HasUndo:
    return c.hasUndo;
  case R::HasRedo:
    return c.hasRedo;
  case R::SelectionShown:
    return picture && c.hasSelection;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// built tells whether a handler is bound; without one the command stays disabled whatever its rule
// says.
bool CommandEnabled(const CommandEntry &entry, const CommandContext &context, bool built) {
  return built && CommandRuleHolds(entry.rule, context);
}

// parentWidget_ parents every action made later, so the actions are children of that widget, not
// of Commands.
Commands::Commands(QWidget *parent) : QObject(parent), parentWidget_(parent) {}

// The handler slot is indexed by the command's value; binding again replaces the earlier handler.
void Commands::Bind(MainCommand command, Handler handler) { handlers_[size_t(command)] = std::move(handler); }

// A command counts as built once its handler is non-empty.
bool Commands::IsBuilt(MainCommand command) const { return bool(handlers_[size_t(command)]); }

// Returns false and runs nothing when no handler is bound, which is what a click on an action of
// an unbound command comes to.
bool Commands::Trigger(MainCommand command) const {
  const Handler &handler = handlers_[size_t(command)];
  if (!handler)
    return false;
  handler();
  return true;
}

QAction *Commands::Action(const QString &objectName) {
  // Cached by name, so every call for one name returns the same action and every menu that shows
  // it shows one state; menu actions registered by AddSubmenu are returned here too.
  if (QAction *made = actions_.value(objectName))
    return made;
  const CommandEntry *entry = FindCommandEntry(objectName);
  // Unknown names and submenu entries give no action; submenus are made through AddSubmenu.
  if (!entry || entry->submenu)
    return nullptr;
  auto *action = new QAction(Caption(entry->caption), parentWidget_);
  action->setObjectName(objectName);
  action->setCheckable(entry->checkable);
  // Starts disabled; the next Apply sets its state.
  action->setEnabled(false);
  const MainCommand command = entry->command;
  // With this as context the connection ends when Commands is destroyed; Trigger looks the handler
  // up at click time, so a later Bind takes effect on existing actions.
  connect(action, &QAction::triggered, this, [this, command] { Trigger(command); });
  actions_.insert(objectName, action);
  return action;
}

QAction *Commands::AddTo(QMenu *menu, const char *objectName) {
  QAction *action = Action(QString::fromLatin1(objectName));
  // A name the table gives no action for adds nothing and returns nullptr.
  if (action)
    menu->addAction(action);
  return action;
}

QMenu *Commands::AddSubmenu(QMenu *menu, const char *objectName) {
  const QString name = QString::fromLatin1(objectName);
  const CommandEntry *entry = FindCommandEntry(name);
  // Made even for names outside the table, with the name itself as caption.
  QMenu *submenu = menu->addMenu(entry ? Caption(entry->caption) : name);
  submenu->setObjectName(name);
  submenu->menuAction()->setObjectName(name);
  // The menu's own action is registered under the name, so Apply's second pass finds it and a
  // later Action call with that name returns it.
  actions_.insert(name, submenu->menuAction());
  return submenu;
}

void Commands::AttachButton(QToolButton *button) {
  // Kept even when no entry names it; such a button is never connected and, since Apply only
  // touches buttons named by an entry, stays disabled.
  buttons_.append(button);
  button->setEnabled(false);
  for (const CommandEntry &entry : CommandTable()) {
    // The first entry naming the button decides its command, e.g. "SBtnSlideShow" runs SlideShow.
    if (entry.toolButton && button->objectName() == QLatin1String(entry.toolButton)) {
      const MainCommand command = entry.command;
      connect(button, &QToolButton::clicked, this, [this, command] { Trigger(command); });
      return;
    }
  }
}

namespace {

// The look of one tool button: object name, icon name, hint text and size; each hint holds two
// texts split by '|'.
struct ButtonFace {
  const char *objectName;
  const char *icon;
  const char *hint;
  QSize size;
};

// The two page buttons are 20x13, every other face 24x24.
const ButtonFace kButtonFaces[] = {
    {"SBtnOpen", "folder-open",
     QT_TRANSLATE_NOOP("TMainIBForm",
                       "Open Image Folder [Ctrl+O]|Open a Folder of Images to Browse [Ctrl+O]"),
     QSize(24, 24)},
    {"SBtnOpenWeb", "web-browser",
     QT_TRANSLATE_NOOP("TMainIBForm", "Open Web Images [Ctrl+W]|Open Images from the Internet [Ctrl+W]"),
     QSize(24, 24)},
    {"SBtnSave", "document-save",
     QT_TRANSLATE_NOOP("TMainIBForm", "Save [Ctrl+S]|Save Current Image [Ctrl+S]"), QSize(24, 24)},
    {"SBtnPrint", "document-print",
     QT_TRANSLATE_NOOP("TMainIBForm", "Print [Ctrl+P]|Print Current Image [Ctrl+P]"), QSize(24, 24)},
    {"SBtnPrevious", "go-previous",
     QT_TRANSLATE_NOOP("TMainIBForm", "Previous Image [<-]|View Previous Image [<-]"), QSize(24, 24)},
    {"SBtnNext", "go-next", QT_TRANSLATE_NOOP("TMainIBForm", "Next Image [->]|View Next Image [->]"),
     QSize(24, 24)},
    {"SBtnSlideShow", "view-presentation",
     QT_TRANSLATE_NOOP("TMainIBForm",
                       "Start/Stop Slide Show [S]|Slide Show: Press [S] to Start and Stop, [P] to Pause."),
     QSize(24, 24)},
    {"SBtnZoomWindow", "zoom-in", QT_TRANSLATE_NOOP("TMainIBForm", "Zoom Panel|Open the Zoom Panel"),
     QSize(24, 24)},
    {"SBtnRotateCCW", "object-rotate-left",
     QT_TRANSLATE_NOOP("TMainIBForm",
                       "Rotate 90° Counter Clockwise [Ctrl+L]|Rotate Image 90° Counter Clockwise [Ctrl+L]"),
     QSize(24, 24)},
    {"SBtnRotateCW", "object-rotate-right",
     QT_TRANSLATE_NOOP("TMainIBForm", "Rotate 90° Clockwise [Ctrl+R]|Rotate Image 90° Clockwise [Ctrl+R]"),
     QSize(24, 24)},
    {"SBtnPrevPage", "go-up",
     QT_TRANSLATE_NOOP("TMainIBForm",
                       "Page Up [Ctrl+Page Up]|Go to Previous Page of Multi-Page Image [Ctrl+Page Up]"),
     QSize(20, 13)},
    {"SBtnNextPage", "go-down",
     QT_TRANSLATE_NOOP("TMainIBForm",
                       "Page Down [Ctrl+Page Down]|Go to Next Page of Multi-Page Image [Ctrl+Page Down]"),
     QSize(20, 13)},
    {"SBtnAutoFit", "zoom-fit-best",
     QT_TRANSLATE_NOOP("TMainIBForm", "Auto-fit [F12]|Automatically Fit Image to Viewing Window [F12]"),
     QSize(24, 24)},
    {"SBtnHide", "view-fullscreen",
     QT_TRANSLATE_NOOP("TMainIBForm", "Full Screen Mode [F11]|Hide Everything but the Currrent Image [F11]"),
     QSize(24, 24)},
};

} // namespace

// Looks the name up among the faces; a name without a face gives nullptr and makes no button. A
// made button is attached at once, so it starts disabled and takes its command from the table.
QToolButton *Commands::MakeButton(QWidget *parent, const char *objectName) {
  for (const ButtonFace &face : kButtonFaces) {
    if (qstrcmp(face.objectName, objectName) != 0)
      continue;
    QToolButton *button = MakeToolButton(parent, QString::fromLatin1(face.objectName),
                                         QString::fromLatin1(face.icon), Caption(face.hint), face.size);
    AttachButton(button);
    return button;
  }
  return nullptr;
}

void Commands::Apply(const CommandContext &context) {
  for (const CommandEntry &entry : CommandTable()) {
    // Submenus are left for the second pass, which reads the states set here.
    if (entry.submenu)
      continue;
    // Example: Save with a handler bound, no slide show running, unsaved changes and a local
    // folder is enabled; the same context without the handler leaves it disabled.
    const bool enabled = CommandEnabled(entry, context, IsBuilt(entry.command));
    if (entry.objectName) {
      if (QAction *action = actions_.value(QString::fromLatin1(entry.objectName)))
        action->setEnabled(enabled);
    }
    if (entry.toolButton) {
      // Every attached button with the entry's name gets the state, so a command's action and
      // button change together.
      for (QToolButton *button : std::as_const(buttons_)) {
        if (button->objectName() == QLatin1String(entry.toolButton))
          button->setEnabled(enabled);
      }
    }
  }
  // A submenu is usable when its rule holds and, if it holds commands of
  // the table, one of them is.
  for (const CommandEntry &entry : CommandTable()) {
    // Only submenu entries whose menu was registered through AddSubmenu are handled.
    QAction *action = entry.submenu ? actions_.value(QString::fromLatin1(entry.objectName)) : nullptr;
    if (!action || !action->menu())
      continue;
    bool holdsCommands = false;
    bool anyEnabled = false;
    // A nested submenu counts as an item with the state it has when reached: set earlier in this
    // pass if its entry comes first in the table, else left from the previous Apply.
    for (const QAction *item : action->menu()->actions()) {
      // Only items named by a table entry count; separators and other items, such as a list of
      // recent files, do not.
      if (item->isSeparator() || !FindCommandEntry(item->objectName()))
        continue;
      holdsCommands = true;
      anyEnabled = anyEnabled || item->isEnabled();
    }
    // Example: a Rotate submenu whose three rotations are all disabled is disabled even when its
    // own rule holds, while a submenu with no table items goes by its rule alone. No bound handler
    // is asked of the submenu itself.
    action->setEnabled(CommandRuleHolds(entry.rule, context) && (!holdsCommands || anyEnabled));
  }
}
