#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <array>
#include <functional>

class QAction;
class QMenu;
class QToolButton;

// Every command of the main window: the keys stand for them, the menu items
// and tool buttons run them.
enum class MainCommand {
  PreviousImage,
  NextImage,
  PreviousTab,
  NextTab,
  PageBack,
  PageForward,
  SelectFirst,
  SelectLast,
  PreviousPage,
  NextPage,
  OpenFolder,
  OpenWeb,
  Print,
  Acquire,
  Help,
  Email,
  QuickTools,
  RotateRight,
  RotateLeft,
  ZoomBestFit,
  ZoomOut,
  ZoomIn,
  FullScreen,
  ReloadFolder,
  ReloadImage,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Delete,
  Rename,
  BatchRename,
  CloseWindow,
  AutoFit,
  Filmstrip,
  Save,
  SlideShow,
  StopSlideShow,
  Escape,
  PauseSlideShow,
  Preferences,
  // Commands that only menus and buttons reach.
  OpenRecent,
  CloseFolder,
  CloseAll,
  AdvancedFolderView,
  RenameFolder,
  DeleteFolder,
  NewImageFromClipboard,
  CopyToClipboard,
  SetAsWallpaper,
  SaveAs,
  CloseImage,
  IptcInfo,
  FileProperties,
  PrinterSetup,
  PrintPreview,
  ImportImage,
  RefreshScanners,
  Exit,
  Controls,
  ShowAll,
  HideAll,
  ZoomMenu,
  ZoomToFit,
  ZoomTo100,
  ZoomToWidth,
  ZoomToHeight,
  RotateMenu,
  Rotate180,
  FreeRotate,
  FlipMenu,
  FlipHorizontal,
  FlipVertical,
  ResizeImage,
  ColorFormat,
  ConvertTo1Bit,
  ConvertTo24Bit,
  ClearTextObjects,
  FlattenImage,
  Deselect,
  InvertSelection,
  Crop,
  PrintSelection,
  CopySelection,
  AdjustColors,
  AutoEqualize,
  ConvertToGray,
  Emboss,
  FishEye,
  GaussianBlur,
  Mosaic,
  Negative,
  ReduceNoise,
  ReduceRedness,
  Spray,
  VortexTwist,
  MoreSpecialEffects,
  ConvertToSketch,
  OrientImage,
  SoftShadow,
  SlideShowPreferences,
  BatchResize,
  AnimateGif,
  Transparency,
  ShowTips,
  VisitWebsite,
  SupportForum,
  Tutorials,
  CheckForUpdates,
  About,
  ViewMainMenu,
  ViewCursorToolBar,
  EditingPreferences,
  MagnifierPreferences,
  ViewableControls,
  HideFilmstrip,
  HideToolBar,
  HideCursorToolBar,
  ZoomPanel,
  Count
};

// What the command states depend on; the window fills it in.
struct CommandContext {
  bool slideShowActive = false;  // running or paused
  bool slideShowRunning = false; // its timer runs
  bool animating = false;        // a GIF animation plays
  bool hasImage = false;
  bool imageFromFile = false; // the shown picture is a file that exists
  bool modified = false;
  bool webFolder = false; // the current view is a web folder
  bool hasFolderView = false;
  int folderImageCount = 0; // of the current view
  int openFolderViews = 0;
  bool canPreviousPage = false;
  bool canNextPage = false;
  bool clipboardHasImage = false;
  // The picture is a JPEG or TIFF file of its own (not a new picture).
  bool iptcFile = false;
  // The shown picture's edit state.
  bool hasUndo = false;
  bool hasRedo = false;
  bool oneBit = false; // black and white; otherwise the 24-bit model
  QSize imageSize;
  bool hasSelection = false;
};

// When a command may run, apart from whether it is built.
enum class CommandRule {
  Always,
  NotRunning,      // no slide show running
  NotActive,       // no slide show running or paused
  ShowActive,      // a slide show running or paused
  FolderImages,    // the current view lists pictures
  FolderOpen,      // a current view and no show running
  LocalFolder,     // FolderOpen, and not a web folder
  AnyFolders,      // views are open and no show running
  LocalNotRunning, // not a web folder, no show running
  ImageShown,      // a picture, no show running
  ImageCommands,   // a picture that does not animate, no show running
  ImageFile,       // the picture is a file, no show running
  Savable,         // a modified picture of a local folder, no show running
  PreviousPage,
  NextPage,
  ClipboardImage, // the clipboard holds a picture, no show at all
  IptcFile,       // a JPEG or TIFF of a local folder, no show at all
  // The editing commands: ImageCommands and the picture's format and size.
  NotOneBit,     // a colour picture
  OneBitOnly,    // a black-and-white picture
  ColourEffect,  // a colour picture of at least 2 × 2
  AnySize2,      // a picture of at least 2 × 2
  OneBitEffect,  // a black-and-white picture of at least 2 × 2
  Orientable,    // a picture of at least 7 × 7
  HasUndo,       // an edit to undo, in any state
  HasRedo,       // an undone edit to make again, in any state
  SelectionShown // a selection on a picture, no show running
};

struct CommandEntry {
  MainCommand command;
  // The menu item's object name; null for a command that only keys reach.
  const char *objectName;
  // The menu caption, with the key in brackets.
  const char *caption;
  CommandRule rule;
  // The tool button that runs the command too; null for none.
  const char *toolButton = nullptr;
  bool checkable = false;
  // A submenu rather than an item: it has no handler of its own.
  bool submenu = false;
};

// The table: one entry for each menu item and each key-only command. An
// item that stands in two menus under two names has two entries for one
// command.
const QList<CommandEntry> &CommandTable();
const CommandEntry *FindCommandEntry(const QString &objectName);

// Whether an entry is enabled in a context; a command without a handler is
// never enabled, whatever its rule says.
bool CommandRuleHolds(CommandRule rule, const CommandContext &context);
bool CommandEnabled(const CommandEntry &entry, const CommandContext &context, bool built);

// The window's commands: the actions and tool buttons made from the table,
// the handlers bound to them, and their states applied from a context.
class Commands : public QObject {
  Q_OBJECT
public:
  explicit Commands(QWidget *parent);

  using Handler = std::function<void()>;
  void Bind(MainCommand command, Handler handler);
  bool IsBuilt(MainCommand command) const;
  // Runs a command's handler; false when it has none.
  bool Trigger(MainCommand command) const;

  // The action of a table entry, made on first use (parented to `parent`).
  QAction *Action(const QString &objectName);
  // Adds the entry's action to `menu`.
  QAction *AddTo(QMenu *menu, const char *objectName);
  // A submenu entry: the menu made under `menu`, with the table's caption.
  QMenu *AddSubmenu(QMenu *menu, const char *objectName);
  // A tool button that runs its entry's command and follows its state.
  void AttachButton(QToolButton *button);
  // Makes the tool button of that name with its icon and hint, attached.
  QToolButton *MakeButton(QWidget *parent, const char *objectName);
  // Everything made so far, by object name.
  QAction *Find(const QString &objectName) const { return actions_.value(objectName); }

  void Apply(const CommandContext &context);

private:
  QWidget *parentWidget_ = nullptr;
  std::array<Handler, size_t(MainCommand::Count)> handlers_;
  QHash<QString, QAction *> actions_;
  QList<QToolButton *> buttons_;
};
