// The main window's menus: the menu bar, the image view's pop-up menu and
// the small pop-up menus of the tool bars and the filmstrip tabs. An item
// that appears in two menus is one action, so both follow each other.

#include "app/MainUnit.h"

#include "app/HelpCommands.h"
#include "app/SaveCommands.h"
#include "app/ToolStrip.h"
#include "ui_MainUnit.h"

#include "dialogs/AboutDlgUnit.h"
#include "platform/DialogRunner.h"

#include "viewer/CursorPanel.h"
#include "viewer/ZoomControl.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>

// Creates a plain action in the menu and records it in items_ under its object name, so Item() can
// find it later by that name.
QAction *TMainIBForm::AddItem(QMenu *menu, const QString &objectName, const QString &caption, bool enabled) {
  QAction *item = menu->addAction(caption);
  item->setObjectName(objectName);
  item->setEnabled(enabled);
  items_.insert(objectName, item);
  return item;
}

// Commands take precedence: a command with the same name hides a plain item. Other names fall back
// to the items_ lookup.
QAction *TMainIBForm::Item(const QString &objectName) const {
  if (QAction *command = commands_->Find(objectName))
    return command;
  return items_.value(objectName);
}

// Maps each MainCommand to its handler in commands_. The tool, batch and editing groups follow,
// and then a SaveCommands object made from the window and the session binds its own commands.
void TMainIBForm::BindCommands() {
  using C = MainCommand;
  const auto bind = [this](MainCommand command, Commands::Handler handler) {
    commands_->Bind(command, std::move(handler));
  };
  // Captures the member pointer, not a view, so the handler acts on whichever view is current when
  // it runs. It does nothing when there is none.
  const auto withView = [this](void (FolderView::*operation)()) {
    return [this, operation] {
      if (currentFolderView_)
        (currentFolderView_->*operation)();
    };
  };
  bind(C::PreviousImage, [this] { PreviousImage(); });
  bind(C::NextImage, [this] { NextImage(); });
  // The step is -1 for the previous folder tab and +1 for the next.
  bind(C::PreviousTab, [this] { SelectAdjacentFolderTab(-1); });
  bind(C::NextTab, [this] { SelectAdjacentFolderTab(1); });
  bind(C::PageBack, withView(&FolderView::SelectPageBack));
  bind(C::PageForward, withView(&FolderView::SelectPageForward));
  bind(C::SelectFirst, withView(&FolderView::SelectFirst));
  bind(C::SelectLast, withView(&FolderView::SelectLast));
  bind(C::SelectAll, withView(&FolderView::SelectAll));
  bind(C::Cut, withView(&FolderView::CutSelected));
  bind(C::Copy, withView(&FolderView::CopySelected));
  bind(C::Paste, withView(&FolderView::PasteFiles));
  bind(C::Delete, withView(&FolderView::DeleteSelected));
  bind(C::Rename, withView(&FolderView::RenameSelected));
  bind(C::ReloadFolder, [this] {
    if (currentFolderView_)
      currentFolderView_->ReloadFolder(false);
  });
  bind(C::PreviousPage, [this] { SBtnPrevPageClick(); });
  bind(C::NextPage, [this] { SBtnNextPageClick(); });
  bind(C::OpenFolder, [this] { OpenFolder1Click(); });
  bind(C::CloseFolder, [this] { CloseFolder1Click(); });
  bind(C::CloseAll, [this] { CloseAll1Click(); });
  bind(C::AdvancedFolderView, [this] { OpenAdvancedWindow1Click(); });
  bind(C::RenameFolder, [this] { RenameFolder1Click(); });
  bind(C::DeleteFolder, [this] { DeleteFolder1Click(); });
  // Clears the image only when the save check returns GoOn, so a cancelled or failed save keeps it
  // shown.
  bind(C::CloseImage, [this] {
    if (CheckSaveBeforeLeaving() == LeaveDecision::GoOn)
      ClearImageView();
  });
  bind(C::FileProperties, [this] { FileProperties1Click(); });
  bind(C::Exit, [this] { close(); });
  bind(C::CloseWindow, [this] { close(); });
  bind(C::ShowAll, [this] { SetAllControlsVisible(true); });
  bind(C::HideAll, [this] { SetAllControlsVisible(false); });
  // Zoom in and out are steps of +10 and -10 handed to the zoom control.
  bind(C::ZoomIn, [this] { zoom_->ZoomBy(10); });
  bind(C::ZoomOut, [this] { zoom_->ZoomBy(-10); });
  bind(C::ZoomBestFit, [this] { zoom_->ZoomToBestFit(); });
  bind(C::ZoomToFit, [this] { zoom_->ZoomToFit(); });
  bind(C::ZoomTo100, [this] { zoom_->ZoomTo100(); });
  bind(C::ZoomToWidth, [this] { zoom_->ZoomToWidth(); });
  bind(C::ZoomToHeight, [this] { zoom_->ZoomToHeight(); });
  bind(C::ZoomPanel, [this] { SBtnZoomWindowClick(); });
  bind(C::FullScreen, [this] { SetFullScreen(!fullScreen_, true); });
  bind(C::AutoFit, [this] { zoom_->ToggleAutoFit(); });
  bind(C::Filmstrip, [this] { ToggleControl(VisibleControl::Filmstrip); });
  bind(C::ReloadImage, [this] { ReloadImage(); });
  bind(C::SlideShow, [this] { slideShow_->ToggleSlideShow(); });
  bind(C::StopSlideShow, [this] { StopSlideShow(); });
  bind(C::PauseSlideShow, [this] { slideShow_->PauseSlideShow(); });
  // A running slide show is stopped first; full screen is left only when no show is active. In
  // full screen during a show, the first Escape stops the show and the second leaves full screen.
  bind(C::Escape, [this] {
    if (slideShow_->IsActive())
      StopSlideShow();
    else if (fullScreen_)
      SetFullScreen(false, false);
  });
  bind(C::AnimateGif, [this] { AnimateGif1Click(); });
  // Flips the transparency from the current AlphaChannel setting.
  bind(C::Transparency, [this] { SetTransparency(!settings_.AlphaChannel); });
  bind(C::ShowTips, [this] { ShowTips1Click(); });
  bind(C::VisitWebsite, [this] { OpenWebPage(QStringLiteral("https://www.orvix.example/imagebrowser/")); });
  bind(C::SupportForum,
       [this] { OpenWebPage(QStringLiteral("https://www.orvix.example/forum/imagebrowser/")); });
  bind(C::Tutorials,
       [this] { OpenWebPage(QStringLiteral("https://www.orvix.example/imagebrowser/tutorials/")); });
  bind(C::CheckForUpdates, [this] { CheckForUpdates1Click(); });
  // CreateDialogs runs first so that aboutDlg_ exists before it is dereferenced.
  bind(C::About, [this] {
    CreateDialogs();
    DialogRunner::RunModal(*aboutDlg_);
  });
  bind(C::Help, [this] { HelpContents1Click(); });
  bind(C::ViewMainMenu, [this] { SetControlVisible(VisibleControl::MainMenu, true); });
  bind(C::ViewCursorToolBar, [this] { SetControlVisible(VisibleControl::CursorBar, true); });
  bind(C::HideFilmstrip, [this] { SetControlVisible(VisibleControl::Filmstrip, false); });
  bind(C::HideToolBar, [this] { SetControlVisible(VisibleControl::ToolBar, false); });
  bind(C::HideCursorToolBar, [this] { SetControlVisible(VisibleControl::CursorBar, false); });
  BindToolCommands();
  BindBatchCommands();
  BindEditingCommands();
  saveCommands_ = new SaveCommands(*this, *session_);
  saveCommands_->Bind(*commands_);
}

// Builds the menu bar mostly from the named commands of commands_. The place helper appends a list
// of names in order to a menu.
void TMainIBForm::BuildMenus() {
  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  Commands &c = *commands_;
  // Items are placed by name; separators as nullptr.
  const auto place = [&c](QMenu *menu, std::initializer_list<const char *> names) {
    for (const char *name : names) {
      if (name)
        c.AddTo(menu, name);
      else
        menu->addSeparator();
    }
  };

  QMenu *file = bar->addMenu(tr("&File"));
  file->setObjectName(QStringLiteral("File1"));
  place(file, {"OpenFolder1", "OpenWeb1"});
  // RebuildRecentMenu fills the submenu that was just created.
  openRecentMenu_ = c.AddSubmenu(file, "OpenRecent1");
  RebuildRecentMenu();
  place(file, {nullptr,
               "CloseFolder1",
               "CloseAll1",
               "OpenAdvancedWindow1",
               "RenameFolder1",
               "DeleteFolder1",
               nullptr,
               "NewImageFromClipboard1",
               "CopyToClipboard1",
               "SetAsWallpaper1",
               nullptr,
               "Save1",
               "SaveAs1",
               "Close1",
               nullptr,
               "IPTCInfo1",
               "FileProperties1",
               nullptr,
               "Print1",
               "PrinterSetup1",
               "PrintPreview1"});
  QMenu *import = c.AddSubmenu(file, "ImportImage1");
  place(import, {nullptr, "RefreshScanners1"});
  place(file, {nullptr, "Exit1"});

  QMenu *edit = bar->addMenu(tr("&Edit"));
  edit->setObjectName(QStringLiteral("Edit1"));
  place(edit, {"Undo1", "Redo1"});

  QMenu *view = bar->addMenu(tr("&View"));
  view->setObjectName(QStringLiteral("View1"));
  place(view, {"QuickTools1", nullptr});
  controlsMenu_ = c.AddSubmenu(view, "Controls1");
  // Each entry becomes a checkable item that toggles its control. The item is stored in
  // controlActions_ at the index of the enum's value.
  const struct {
    VisibleControl control;
    const char *name;
    const char *caption;
  } controlItems[] = {
      {VisibleControl::MainMenu, "CtlMainMenu1", QT_TR_NOOP("Main Menu")},
      {VisibleControl::CursorBar, "CtlCursorToolBar1", QT_TR_NOOP("Cursor Tool Bar")},
      {VisibleControl::Filmstrip, "CtlFilmstrip1", QT_TR_NOOP("Thumbnail Filmstrip [F4]")},
      {VisibleControl::ToolBar, "CtlToolBar1", QT_TR_NOOP("Tool Bar")},
      {VisibleControl::StatusBar, "CtlStatusBar1", QT_TR_NOOP("Status Bar")},
      {VisibleControl::FolderToolBars, "CtlFolderToolBars1", QT_TR_NOOP("Filmstrip Tool Bars")},
      {VisibleControl::FloatingViews, "CtlAdvancedViews1", QT_TR_NOOP("Advanced Folder Views")},
  };
  for (const auto &entry : controlItems) {
    QAction *item = AddItem(controlsMenu_, QString::fromLatin1(entry.name), tr(entry.caption), true);
    item->setCheckable(true);
    const VisibleControl control = entry.control;
    controlActions_[static_cast<int>(control)] = item;
    connect(item, &QAction::triggered, this, [this, control] { ToggleControl(control); });
  }
  // The floating windows have a setting of their own only in full screen.
  controlActions_[static_cast<int>(VisibleControl::FloatingViews)]->setVisible(false);
  place(controlsMenu_, {nullptr, "ShowAll1", "HideAll1"});

  QMenu *zoomMenu = c.AddSubmenu(view, "Zoom1");
  place(zoomMenu,
        {"ZoomIn1", "ZoomOut1", "ZoomBestFit1", "ZoomToFit1", "ZoomTo1001", "ZoomToWidth1", "ZoomToHeight1"});
  place(view, {nullptr, "FullScreen1", "AutoFit1"});
  // After each trigger the tick is reset to fullScreen_, so it shows the mode rather than the tick
  // Qt toggled on the click.
  fullScreenAction_ = c.Find(QStringLiteral("FullScreen1"));
  // The mode decides the tick, not the click.
  connect(fullScreenAction_, &QAction::triggered, this,
          [this] { fullScreenAction_->setChecked(fullScreen_); });
  QAction *autoFit = c.Find(QStringLiteral("AutoFit1"));
  autoFit->setChecked(zoom_->AutoFit());
  // The QPointer guards against the action being gone. toolStrip_ and cursorPanel_ are tested for
  // null, and the cursor panel hears only of auto-fit being switched on.
  zoom_->autoFitChanged = [this, autoFit = QPointer<QAction>(autoFit)](bool on) {
    if (autoFit)
      autoFit->setChecked(on);
    if (toolStrip_)
      toolStrip_->ShowAutoFit(on);
    if (on && cursorPanel_)
      cursorPanel_->AutoFitSwitchedOn();
  };

  QMenu *image = bar->addMenu(tr("&Image"));
  image->setObjectName(QStringLiteral("Image1"));
  place(image, {"Reload1", nullptr});
  place(c.AddSubmenu(image, "Rotate1"), {"RotateCW1", "RotateCCW1", "Rotate1801", "FreeRotate1"});
  place(c.AddSubmenu(image, "Flip1"), {"FlipHorizontal1", "FlipVertical1"});
  place(image, {"ResizeImage1", nullptr, "NextPage1", "PrevPage1", nullptr});
  place(c.AddSubmenu(image, "ColorFormat1"), {"ConvertTo1Bit1", "ConvertTo24Bit1"});
  // The text objects stay hidden, with the separator before them.
  image->addSeparator()->setVisible(false);
  place(image, {"ClearTextObjects1", "FlattenImage1"});
  c.Find(QStringLiteral("ClearTextObjects1"))->setVisible(false);
  c.Find(QStringLiteral("FlattenImage1"))->setVisible(false);

  QMenu *selection = bar->addMenu(tr("&Selection"));
  selection->setObjectName(QStringLiteral("Selection1"));
  place(selection, {"Deselect1", "InvertSelection1", "Crop1", nullptr, "PrintSelection1", "CopySelection1"});

  QMenu *effects = bar->addMenu(tr("Effe&cts"));
  effects->setObjectName(QStringLiteral("Effects1"));
  // Places Effect1 to Effect16, with a separator before Effect13, which leaves twelve above it and
  // four below.
  for (int effect = 1; effect <= 16; ++effect) {
    if (effect == 13)
      effects->addSeparator();
    c.AddTo(effects, qPrintable(QStringLiteral("Effect%1").arg(effect)));
  }

  QMenu *show = bar->addMenu(tr("Slide Sho&w"));
  show->setObjectName(QStringLiteral("SlideShow1"));
  place(show, {"StartSlideShow1", "PauseSlideShow1", nullptr, "SlideShowPreferences1"});
  startSlideShowAction_ = c.Find(QStringLiteral("StartSlideShow1"));
  // The start item takes its caption from the slide show rather than from the command.
  startSlideShowAction_->setText(slideShow_->StartItemCaption());
  pauseSlideShowAction_ = c.Find(QStringLiteral("PauseSlideShow1"));

  QMenu *wizards = bar->addMenu(tr("Wi&zards"));
  wizards->setObjectName(QStringLiteral("Wizards1"));
  place(wizards, {"EmailWizard1", "BatchRename1", "BatchResize1"});

  QMenu *options = bar->addMenu(tr("&Options"));
  options->setObjectName(QStringLiteral("Options1"));
  place(options, {"AnimateGif1", "Transparency1", nullptr});
  // The ticks start from the saved settings.
  c.Find(QStringLiteral("AnimateGif1"))->setChecked(settings_.AnimateGif);
  c.Find(QStringLiteral("Transparency1"))->setChecked(settings_.AlphaChannel);

  optionsMenu_->AddTo(options);
  place(options, {nullptr, "Preferences1"});

  QMenu *help = bar->addMenu(tr("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  place(help, {"ShowTips1", nullptr, "VisitWebsite1", "SupportForum1", "Tutorials1", nullptr,
               "CheckForUpdates1", nullptr, "HelpContents1", "About1"});
  c.Find(QStringLiteral("ShowTips1"))->setChecked(settings_.ShowTipsOnStartup);

  // Must come after the menu bar is built, because the pop-ups look up its submenus by object name
  // and reuse its actions.
  BuildPopupMenus();
}

// Builds the image view's pop-up and the small pop-ups of the folder tabs and the tool bars.
// Menu-bar submenus and actions are added as they are, so an item in two menus shares its state.
void TMainIBForm::BuildPopupMenus() {
  Commands &c = *commands_;
  // Searches all of the window's descendants for a menu with that object name.
  const auto menuNamed = [this](const char *name) {
    return findChild<QMenu *>(QString::fromLatin1(name), Qt::FindChildrenRecursively);
  };

  mainPopupMenu_ = new QMenu(this);
  mainPopupMenu_->setObjectName(QStringLiteral("MainPopupMenu"));
  c.AddTo(mainPopupMenu_, "ViewMainMenu1");
  c.AddTo(mainPopupMenu_, "ViewCursorToolBar1");
  QAction *viewSeparator = mainPopupMenu_->addSeparator();
  viewSeparator->setObjectName(QStringLiteral("ViewSeparator1"));
  // The separator is recorded in items_ under its name so Item() can return it.
  items_.insert(viewSeparator->objectName(), viewSeparator);
  // Both come with the editing tools and the magnifier's preferences.
  c.AddTo(mainPopupMenu_, "EditingPreferences1")->setVisible(false);
  c.AddTo(mainPopupMenu_, "MagnifierPreferences1")->setVisible(false);
  QAction *magnifierSeparator = mainPopupMenu_->addSeparator();
  magnifierSeparator->setVisible(false);
  // Stored only under this key in items_; the separator itself gets no object name.
  items_.insert(QStringLiteral("MagnifierSeparator1"), magnifierSeparator);

  c.AddTo(mainPopupMenu_, "PreviousImage1");
  c.AddTo(mainPopupMenu_, "NextImage1");
  mainPopupMenu_->addMenu(menuNamed("SlideShow1"));
  mainPopupMenu_->addSeparator();
  viewableControlsMenu_ = c.AddSubmenu(mainPopupMenu_, "ViewableControls1");
  // Copies the controls menu's actions present at this moment, including its separator and the
  // show-all and hide-all items. The ticks therefore match in both menus, but items added to the
  // controls menu later will not appear here.
  viewableControlsMenu_->addActions(controlsMenu_->actions());
  mainPopupMenu_->addMenu(menuNamed("Zoom1"));
  mainPopupMenu_->addMenu(menuNamed("Rotate1"));
  mainPopupMenu_->addMenu(menuNamed("Flip1"));
  mainPopupMenu_->addSeparator();
  mainPopupMenu_->addAction(Item(QStringLiteral("SetAsWallpaper1")));
  c.AddTo(mainPopupMenu_, "CopyToClipboard2");
  mainPopupMenu_->addSeparator();
  mainPopupMenu_->addMenu(menuNamed("BackgroundStyle1"));
  mainPopupMenu_->addMenu(menuNamed("BackgroundColor1"));
  QMenu *mainEffects = menuNamed("TransitionEffect1");
  // Unlike the other submenus, the transition effects are given a new menu of their own that holds
  // the same actions.
  QMenu *effects = mainPopupMenu_->addMenu(tr("Image Transition Effect"));
  effects->setObjectName(QStringLiteral("ImageTransitionEffect2"));
  effects->addActions(mainEffects->actions());
  mainPopupMenu_->addMenu(menuNamed("TransitionSound1"));
  mainPopupMenu_->addMenu(menuNamed("ZoomFilter1"));
  mainPopupMenu_->addSeparator();
  mainPopupMenu_->addAction(fullScreenAction_);
  mainPopupMenu_->addAction(Item(QStringLiteral("AutoFit1")));
  // The pop-up's own spelling of the GIF item is ticked with the other.
  QAction *animate = c.AddTo(mainPopupMenu_, "AnimateGif2");
  QAction *animateMain = Item(QStringLiteral("AnimateGif1"));
  animate->setChecked(animateMain->isChecked());
  // The two connections keep both GIF items in step. They cannot loop, because setChecked emits
  // toggled only when the checked state actually changes.
  connect(animateMain, &QAction::toggled, animate, &QAction::setChecked);
  connect(animate, &QAction::toggled, animateMain, &QAction::setChecked);
  mainPopupMenu_->addAction(Item(QStringLiteral("Transparency1")));
  // UpdateControlMenus runs each time just before the pop-up opens.
  connect(mainPopupMenu_, &QMenu::aboutToShow, this, &TMainIBForm::UpdateControlMenus);

  tabPopupMenu_ = new QMenu(this);
  tabPopupMenu_->setObjectName(QStringLiteral("TabPopupMenu"));
  // The tab pop-up reuses the File menu's folder actions, so it shares their enabled state and
  // handlers.
  tabPopupMenu_->addAction(Item(QStringLiteral("OpenAdvancedWindow1")));
  c.AddTo(tabPopupMenu_, "HideFilmstrip1");
  tabPopupMenu_->addSeparator();
  tabPopupMenu_->addAction(Item(QStringLiteral("RenameFolder1")));
  tabPopupMenu_->addAction(Item(QStringLiteral("DeleteFolder1")));
  tabPopupMenu_->addSeparator();
  tabPopupMenu_->addAction(Item(QStringLiteral("CloseFolder1")));

  toolBarPopupMenu_ = new QMenu(this);
  toolBarPopupMenu_->setObjectName(QStringLiteral("ToolBarPopupMenu"));
  // Each tool bar's pop-up holds a single item that hides that bar.
  c.AddTo(toolBarPopupMenu_, "HideToolBar1");
  cursorBarPopupMenu_ = new QMenu(this);
  cursorBarPopupMenu_->setObjectName(QStringLiteral("CursorBarPopupMenu"));
  c.AddTo(cursorBarPopupMenu_, "HideCursorToolBar1");
}
