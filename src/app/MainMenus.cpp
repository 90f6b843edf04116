// The main window's menus: the menu bar, the image view's pop-up menu and
// the small pop-up menus of the tool bars and the filmstrip tabs. An item
// that appears in two menus is one action, so both follow each other.

#include "app/MainUnit.h"

#include "app/ToolBarPanel.h"
#include "ui_MainUnit.h"

#include "imaging/ImageEnView.h"
#include "imaging/Resampler.h"
#include "imaging/TransitionSounds.h"
#include "imaging/Transitions.h"
#include "platform/DialogRunner.h"
#include "viewer/TransitionPlayer.h"
#include "viewer/ZoomControl.h"

#include <QActionGroup>
#include <QColorDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

QAction *TMainIBForm::AddItem(QMenu *menu, const QString &objectName, const QString &caption, bool enabled) {
  QAction *item = menu->addAction(caption);
  item->setObjectName(objectName);
  item->setEnabled(enabled);
  items_.insert(objectName, item);
  return item;
}

void TMainIBForm::BuildMenus() {
  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  // Commands of later parts of the program are present and disabled until
  // they come; none pretends to work.
  constexpr bool later = false;

  QMenu *file = bar->addMenu(tr("&File"));
  file->setObjectName(QStringLiteral("File1"));
  connect(AddItem(file, QStringLiteral("OpenFolder1"), tr("Open/Create Image Folder... [Ctrl+O]"), true),
          &QAction::triggered, this, &TMainIBForm::OpenFolder1Click);
  AddItem(file, QStringLiteral("OpenWeb1"), tr("Open Web Images... [Ctrl+W]"), later);
  openRecentMenu_ = file->addMenu(tr("Open Recent"));
  openRecentMenu_->setObjectName(QStringLiteral("OpenRecent1"));
  openRecentMenu_->menuAction()->setObjectName(QStringLiteral("OpenRecent1"));
  items_.insert(QStringLiteral("OpenRecent1"), openRecentMenu_->menuAction());
  RebuildRecentMenu();
  file->addSeparator();
  connect(AddItem(file, QStringLiteral("CloseFolder1"), tr("Close Folder")), &QAction::triggered, this,
          &TMainIBForm::CloseFolder1Click);
  connect(AddItem(file, QStringLiteral("CloseAll1"), tr("Close All")), &QAction::triggered, this,
          &TMainIBForm::CloseAll1Click);
  connect(AddItem(file, QStringLiteral("OpenAdvancedWindow1"), tr("Advanced Folder View...")),
          &QAction::triggered, this, &TMainIBForm::OpenAdvancedWindow1Click);
  connect(AddItem(file, QStringLiteral("RenameFolder1"), tr("Rename Folder...")), &QAction::triggered, this,
          &TMainIBForm::RenameFolder1Click);
  connect(AddItem(file, QStringLiteral("DeleteFolder1"), tr("Delete Folder")), &QAction::triggered, this,
          &TMainIBForm::DeleteFolder1Click);
  file->addSeparator();
  AddItem(file, QStringLiteral("NewImageFromClipboard1"), tr("New Image from Clipboard"), later);
  AddItem(file, QStringLiteral("CopyToClipboard1"), tr("Copy to Clipboard"), later);
  AddItem(file, QStringLiteral("SetAsWallpaper1"), tr("Set as Desktop Wallpaper..."), later);
  file->addSeparator();
  AddItem(file, QStringLiteral("Save1"), tr("Save [Ctrl+S]"), later);
  AddItem(file, QStringLiteral("SaveAs1"), tr("Save As..."), later);
  connect(AddItem(file, QStringLiteral("Close1"), tr("Close")), &QAction::triggered, this, [this] {
    if (CheckSaveBeforeLeaving())
      ClearImageView();
  });
  file->addSeparator();
  AddItem(file, QStringLiteral("IPTCInfo1"), tr("IPTC Info..."), later);
  connect(AddItem(file, QStringLiteral("FileProperties1"), tr("File Properties...")), &QAction::triggered,
          this, &TMainIBForm::FileProperties1Click);
  file->addSeparator();
  AddItem(file, QStringLiteral("Print1"), tr("Print... [Ctrl+P]"), later);
  AddItem(file, QStringLiteral("PrinterSetup1"), tr("Printer Setup..."), later);
  AddItem(file, QStringLiteral("PrintPreview1"), tr("Print Preview..."), later);
  QMenu *import = file->addMenu(tr("Import Image"));
  import->setObjectName(QStringLiteral("ImportImage1"));
  import->addSeparator();
  AddItem(import, QStringLiteral("RefreshScanners1"), tr("Refresh List"), later);
  file->addSeparator();
  connect(AddItem(file, QStringLiteral("Exit1"), tr("Exit"), true), &QAction::triggered, this,
          &QWidget::close);

  QMenu *edit = bar->addMenu(tr("&Edit"));
  edit->setObjectName(QStringLiteral("Edit1"));
  AddItem(edit, QStringLiteral("Undo1"), tr("Undo [Ctrl+Z]"), later);
  AddItem(edit, QStringLiteral("Redo1"), tr("Redo [Shift+Ctrl+Z]"), later);

  QMenu *view = bar->addMenu(tr("&View"));
  view->setObjectName(QStringLiteral("View1"));
  AddItem(view, QStringLiteral("QuickTools1"), tr("Quick Tools... [Ctrl+T]"), later);
  view->addSeparator();
  controlsMenu_ = view->addMenu(tr("Controls"));
  controlsMenu_->setObjectName(QStringLiteral("Controls1"));
  controlsMenu_->menuAction()->setObjectName(QStringLiteral("Controls1"));
  items_.insert(QStringLiteral("Controls1"), controlsMenu_->menuAction());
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
  controlsMenu_->addSeparator();
  connect(AddItem(controlsMenu_, QStringLiteral("ShowAll1"), tr("Show All"), true), &QAction::triggered, this,
          [this] { SetAllControlsVisible(true); });
  connect(AddItem(controlsMenu_, QStringLiteral("HideAll1"), tr("Hide All"), true), &QAction::triggered, this,
          [this] { SetAllControlsVisible(false); });

  QMenu *zoomMenu = view->addMenu(tr("Zoom"));
  zoomMenu->setObjectName(QStringLiteral("Zoom1"));
  connect(AddItem(zoomMenu, QStringLiteral("ZoomIn1"), tr("Zoom In 10% [+]"), true), &QAction::triggered,
          this, [this] { zoom_->ZoomBy(10); });
  connect(AddItem(zoomMenu, QStringLiteral("ZoomOut1"), tr("Zoom Out 10% [-]"), true), &QAction::triggered,
          this, [this] { zoom_->ZoomBy(-10); });
  connect(AddItem(zoomMenu, QStringLiteral("ZoomBestFit1"), tr("Zoom To Best Fit [*]"), true),
          &QAction::triggered, this, [this] { zoom_->ZoomToBestFit(); });
  connect(AddItem(zoomMenu, QStringLiteral("ZoomToFit1"), tr("Zoom To Fit"), true), &QAction::triggered, this,
          [this] { zoom_->ZoomToFit(); });
  connect(AddItem(zoomMenu, QStringLiteral("ZoomTo1001"), tr("Zoom To 100%"), true), &QAction::triggered,
          this, [this] { zoom_->ZoomTo100(); });
  connect(AddItem(zoomMenu, QStringLiteral("ZoomToWidth1"), tr("Zoom To Width"), true), &QAction::triggered,
          this, [this] { zoom_->ZoomToWidth(); });
  connect(AddItem(zoomMenu, QStringLiteral("ZoomToHeight1"), tr("Zoom To Height"), true), &QAction::triggered,
          this, [this] { zoom_->ZoomToHeight(); });
  view->addSeparator();
  fullScreenAction_ = AddItem(view, QStringLiteral("FullScreen1"), tr("&Full Screen [F11]"), true);
  fullScreenAction_->setCheckable(true);
  connect(fullScreenAction_, &QAction::triggered, this, [this] {
    fullScreenAction_->setChecked(fullScreen_); // the mode decides the tick
    SetFullScreen(!fullScreen_, true);
  });
  QAction *autoFit = AddItem(view, QStringLiteral("AutoFit1"), tr("Auto-fit [F12]"), true);
  autoFit->setCheckable(true);
  autoFit->setChecked(zoom_->AutoFit());
  connect(autoFit, &QAction::triggered, this, [this] { zoom_->ToggleAutoFit(); });
  zoom_->autoFitChanged = [this, autoFit = QPointer<QAction>(autoFit)](bool on) {
    if (autoFit)
      autoFit->setChecked(on);
    if (sBtnAutoFit_)
      sBtnAutoFit_->setChecked(on);
  };

  QMenu *image = bar->addMenu(tr("&Image"));
  image->setObjectName(QStringLiteral("Image1"));
  connect(AddItem(image, QStringLiteral("Reload1"), tr("Reload [F5]")), &QAction::triggered, this,
          &TMainIBForm::ReloadImage);
  image->addSeparator();
  QMenu *rotate = image->addMenu(tr("Rotate"));
  rotate->setObjectName(QStringLiteral("Rotate1"));
  rotate->menuAction()->setObjectName(QStringLiteral("Rotate1"));
  items_.insert(QStringLiteral("Rotate1"), rotate->menuAction());
  AddItem(rotate, QStringLiteral("RotateCW1"), tr("90° Clockwise [Ctrl+R]"), later);
  AddItem(rotate, QStringLiteral("RotateCCW1"), tr("90° Counter Clockwise [Ctrl+L]"), later);
  AddItem(rotate, QStringLiteral("Rotate1801"), tr("180° Rotation"), later);
  AddItem(rotate, QStringLiteral("FreeRotate1"), tr("Free Rotate..."), later);
  QMenu *flip = image->addMenu(tr("Flip"));
  flip->setObjectName(QStringLiteral("Flip1"));
  flip->menuAction()->setObjectName(QStringLiteral("Flip1"));
  items_.insert(QStringLiteral("Flip1"), flip->menuAction());
  AddItem(flip, QStringLiteral("FlipHorizontal1"), tr("Horizontal"), later);
  AddItem(flip, QStringLiteral("FlipVertical1"), tr("Vertical"), later);
  AddItem(image, QStringLiteral("ResizeImage1"), tr("Resize Image..."), later);
  image->addSeparator();
  connect(AddItem(image, QStringLiteral("NextPage1"), tr("Next Page [Ctrl+Page Down]")), &QAction::triggered,
          this, &TMainIBForm::SBtnNextPageClick);
  connect(AddItem(image, QStringLiteral("PrevPage1"), tr("Previous Page [Ctrl+Page Up]")),
          &QAction::triggered, this, &TMainIBForm::SBtnPrevPageClick);
  image->addSeparator();
  QMenu *colorFormat = image->addMenu(tr("Color Format"));
  colorFormat->setObjectName(QStringLiteral("ColorFormat1"));
  colorFormat->menuAction()->setObjectName(QStringLiteral("ColorFormat1"));
  items_.insert(QStringLiteral("ColorFormat1"), colorFormat->menuAction());
  AddItem(colorFormat, QStringLiteral("ConvertTo1Bit1"), tr("Convert to 1 Bit (B&&W)"), later);
  AddItem(colorFormat, QStringLiteral("ConvertTo24Bit1"), tr("Convert to 24 Bit"), later);
  // The text objects stay hidden, with the separator before them.
  image->addSeparator()->setVisible(false);
  AddItem(image, QStringLiteral("ClearTextObjects1"), tr("Clear Text Objects"), later)->setVisible(false);
  AddItem(image, QStringLiteral("FlattenImage1"), tr("Flatten Image"), later)->setVisible(false);

  QMenu *selection = bar->addMenu(tr("&Selection"));
  selection->setObjectName(QStringLiteral("Selection1"));
  AddItem(selection, QStringLiteral("Deselect1"), tr("Deselect"), later);
  AddItem(selection, QStringLiteral("InvertSelection1"), tr("Invert Selection"), later);
  AddItem(selection, QStringLiteral("Crop1"), tr("Crop"), later);
  selection->addSeparator();
  AddItem(selection, QStringLiteral("PrintSelection1"), tr("Print..."), later);
  AddItem(selection, QStringLiteral("CopySelection1"), tr("Copy to Clipboard"), later);

  QMenu *effects = bar->addMenu(tr("Effe&cts"));
  effects->setObjectName(QStringLiteral("Effects1"));
  const char *const effectItems[] = {QT_TR_NOOP("Adjust Colors && Lighting..."),
                                     QT_TR_NOOP("Auto-Equalize (Lighting)"),
                                     QT_TR_NOOP("Convert to Gray (B&&W)"),
                                     QT_TR_NOOP("Emboss"),
                                     QT_TR_NOOP("Fish Eye"),
                                     QT_TR_NOOP("Gaussian Blur"),
                                     QT_TR_NOOP("Mosaic"),
                                     QT_TR_NOOP("Negative"),
                                     QT_TR_NOOP("Reduce Noise"),
                                     QT_TR_NOOP("Reduce Redness"),
                                     QT_TR_NOOP("Spray"),
                                     QT_TR_NOOP("Vortex Twist"),
                                     QT_TR_NOOP("More Special Effects..."),
                                     QT_TR_NOOP("Convert Image to Sketch"),
                                     QT_TR_NOOP("Orient (Auto-Rotate) Image"),
                                     QT_TR_NOOP("Soft Shadow")};
  int effectNumber = 1;
  for (const char *caption : effectItems) {
    if (effectNumber == 13)
      effects->addSeparator();
    AddItem(effects, QStringLiteral("Effect%1").arg(effectNumber++), tr(caption), later);
  }

  QMenu *show = bar->addMenu(tr("Slide Sho&w"));
  show->setObjectName(QStringLiteral("SlideShow1"));
  startSlideShowAction_ = AddItem(show, QStringLiteral("StartSlideShow1"), slideShow_->StartItemCaption());
  connect(startSlideShowAction_, &QAction::triggered, this, [this] { slideShow_->ToggleSlideShow(); });
  // The caption as designed, until the first show names it properly.
  pauseSlideShowAction_ = AddItem(show, QStringLiteral("PauseSlideShow1"), tr("Pause Silde Show [P]"));
  pauseSlideShowAction_->setCheckable(true);
  connect(pauseSlideShowAction_, &QAction::triggered, this, [this] { slideShow_->PauseSlideShow(); });
  show->addSeparator();
  AddItem(show, QStringLiteral("SlideShowPreferences1"), tr("View Preferences..."), later);

  QMenu *wizards = bar->addMenu(tr("Wi&zards"));
  wizards->setObjectName(QStringLiteral("Wizards1"));
  AddItem(wizards, QStringLiteral("EmailWizard1"), tr("E-mail Wizard... [Ctrl+E]"), later);
  AddItem(wizards, QStringLiteral("BatchRename1"), tr("Batch Rename Wizard... [Shift+Ctrl+Enter]"), later);
  AddItem(wizards, QStringLiteral("BatchResize1"), tr("Batch Resize Wizard..."), later);

  QMenu *options = bar->addMenu(tr("&Options"));
  options->setObjectName(QStringLiteral("Options1"));
  QAction *animate = AddItem(options, QStringLiteral("AnimateGif1"), tr("Enable Gif Animation"), true);
  animate->setCheckable(true);
  animate->setChecked(settings_.AnimateGif);
  connect(animate, &QAction::triggered, this, &TMainIBForm::AnimateGif1Click);
  QAction *alpha = AddItem(options, QStringLiteral("Transparency1"), tr("Enable Transparency"), true);
  alpha->setCheckable(true);
  alpha->setChecked(settings_.AlphaChannel);
  connect(alpha, &QAction::triggered, this, &TMainIBForm::SetTransparency);
  options->addSeparator();

  QMenu *styles = options->addMenu(tr("Background Style"));
  styles->setObjectName(QStringLiteral("BackgroundStyle1"));
  auto *styleGroup = new QActionGroup(styles);
  const char *const styleNames[] = {QT_TR_NOOP("Solid"),
                                    QT_TR_NOOP("Horizontal"),
                                    QT_TR_NOOP("Vertical"),
                                    QT_TR_NOOP("Forward Diagonal"),
                                    QT_TR_NOOP("Backward Diagonal"),
                                    QT_TR_NOOP("Cross"),
                                    QT_TR_NOOP("Diagonal Cross"),
                                    QT_TR_NOOP("Chessboard"),
                                    QT_TR_NOOP("Diagonals"),
                                    QT_TR_NOOP("Bevel Frame"),
                                    QT_TR_NOOP("Shadow Frame")};
  for (int style = 0; style <= 10; ++style) {
    QAction *item = styles->addAction(tr(styleNames[style]));
    item->setCheckable(true);
    item->setChecked(style == imageEnView1_->BackgroundStyle());
    styleGroup->addAction(item);
    connect(item, &QAction::triggered, this, [this, style] { SetBackgroundStyle(style); });
  }
  QMenu *colours = options->addMenu(tr("Background Color"));
  colours->setObjectName(QStringLiteral("BackgroundColor1"));
  auto *colourGroup = new QActionGroup(colours);
  const struct {
    const char *caption;
    int stored;
  } colourItems[] = {{QT_TR_NOOP("Black"), 0},
                     {QT_TR_NOOP("White"), 16777215},
                     {QT_TR_NOOP("Gray"), 8421504},
                     {QT_TR_NOOP("Window Color"), MainSettings::kButtonFaceColor}};
  for (const auto &entry : colourItems) {
    QAction *item = colours->addAction(tr(entry.caption));
    item->setCheckable(true);
    item->setChecked(entry.stored == settings_.BackGroundColor);
    colourGroup->addAction(item);
    const int stored = entry.stored;
    connect(item, &QAction::triggered, this, [this, stored] { SetBackgroundColor(stored); });
  }
  QAction *custom = colours->addAction(tr("Custom Color..."));
  custom->setCheckable(true);
  colourGroup->addAction(custom);
  custom->setChecked(std::none_of(std::begin(colourItems), std::end(colourItems), [this](const auto &entry) {
    return entry.stored == settings_.BackGroundColor;
  }));
  connect(custom, &QAction::triggered, this, [this] {
    QColorDialog dialog(imageEnView1_->BackgroundColor(), this);
    if (DialogRunner::runModal(dialog) == QDialog::Accepted) {
      const QColor chosen = dialog.selectedColor();
      SetBackgroundColor(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
    }
  });
  options->addSeparator();
  QMenu *effectsMenu = options->addMenu(tr("Transition Effect"));
  effectsMenu->setObjectName(QStringLiteral("TransitionEffect1"));
  QMenu *speeds = effectsMenu->addMenu(tr("Transition Speed"));
  auto *speedGroup = new QActionGroup(speeds);
  const struct {
    const char *caption;
    int milliseconds;
  } speedItems[] = {{QT_TR_NOOP("Fast (400 ms)"), 400},
                    {QT_TR_NOOP("Slow (800 ms)"), 800},
                    {QT_TR_NOOP("Really Slow (1200 ms)"), 1200}};
  for (const auto &entry : speedItems) {
    QAction *item = speeds->addAction(tr(entry.caption));
    item->setCheckable(true);
    item->setChecked(MainSettings::NormalizeTransitionTime(settings_.TransitionTime) == entry.milliseconds);
    speedGroup->addAction(item);
    const int milliseconds = entry.milliseconds;
    connect(item, &QAction::triggered, this, [this, milliseconds] { SetTransitionTime(milliseconds); });
  }
  effectsMenu->addSeparator();
  auto *effectGroup = new QActionGroup(effectsMenu);
  for (const int number : TransitionMenuOrder()) {
    QAction *item = effectsMenu->addAction(TransitionCaption(number));
    item->setCheckable(true);
    item->setChecked(number == RandomTransitionMenuItem
                         ? settings_.RandomTransition
                         : !settings_.RandomTransition && number == settings_.ImageTransitionEffect);
    effectGroup->addAction(item);
    connect(item, &QAction::triggered, this, [this, number] { SetTransitionEffect(number); });
  }
  QMenu *sounds = options->addMenu(tr("Transition Sound"));
  sounds->setObjectName(QStringLiteral("TransitionSound1"));
  auto *soundGroup = new QActionGroup(sounds);
  for (int number = 0; number <= TransitionSoundCount(); ++number) {
    QAction *item = sounds->addAction(TransitionSoundCaption(number));
    item->setCheckable(true);
    item->setChecked(number == soundPlayer_->Sound());
    soundGroup->addAction(item);
    connect(item, &QAction::triggered, this, [this, number] { SetTransitionSound(number); });
  }
  QMenu *filters = options->addMenu(tr("Zoom Filter"));
  filters->setObjectName(QStringLiteral("ZoomFilter1"));
  auto *filterGroup = new QActionGroup(filters);
  for (const ResampleFilter filter : ZoomFilterMenuOrder()) {
    QAction *item = filters->addAction(ZoomFilterCaption(filter));
    item->setCheckable(true);
    item->setChecked(filter == imageEnView1_->ZoomFilter());
    filterGroup->addAction(item);
    connect(item, &QAction::triggered, this, [this, filter] { SetZoomFilter(int(filter)); });
  }
  options->addSeparator();
  AddItem(options, QStringLiteral("Preferences1"), tr("Preferences... [F8]"), later);

  QMenu *help = bar->addMenu(tr("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  QAction *tips = AddItem(help, QStringLiteral("ShowTips1"), tr("Show Tips on Startup"), true);
  tips->setCheckable(true);
  tips->setChecked(settings_.ShowTipsOnStartup);
  connect(tips, &QAction::triggered, this, &TMainIBForm::ShowTips1Click);
  help->addSeparator();
  connect(AddItem(help, QStringLiteral("VisitWebsite1"), tr("Visit Website..."), true), &QAction::triggered,
          this, [this] { OpenWebPage(QStringLiteral("https://www.orvix.example/imagebrowser/")); });
  connect(AddItem(help, QStringLiteral("SupportForum1"), tr("Online Support Forum..."), true),
          &QAction::triggered, this,
          [this] { OpenWebPage(QStringLiteral("https://www.orvix.example/forum/imagebrowser/")); });
  connect(AddItem(help, QStringLiteral("Tutorials1"), tr("Online Tutorials..."), true), &QAction::triggered,
          this, [this] { OpenWebPage(QStringLiteral("https://www.orvix.example/imagebrowser/tutorials/")); });
  help->addSeparator();
  connect(AddItem(help, QStringLiteral("CheckForUpdates1"), tr("Check for Updates...")), &QAction::triggered,
          this, &TMainIBForm::CheckForUpdates1Click);
  help->addSeparator();
  connect(AddItem(help, QStringLiteral("HelpContents1"), tr("Help Contents... [F1]"), true),
          &QAction::triggered, this, &TMainIBForm::HelpContents1Click);
  AddItem(help, QStringLiteral("About1"), tr("About..."), later);

  BuildPopupMenus();
}

void TMainIBForm::BuildPopupMenus() {
  constexpr bool later = false;
  const auto menuNamed = [this](const char *name) {
    return findChild<QMenu *>(QString::fromLatin1(name), Qt::FindChildrenRecursively);
  };

  mainPopupMenu_ = new QMenu(this);
  mainPopupMenu_->setObjectName(QStringLiteral("MainPopupMenu"));
  QAction *viewMenu = AddItem(mainPopupMenu_, QStringLiteral("ViewMainMenu1"), tr("View Main Menu"), true);
  connect(viewMenu, &QAction::triggered, this, [this] { SetControlVisible(VisibleControl::MainMenu, true); });
  QAction *viewCursor =
      AddItem(mainPopupMenu_, QStringLiteral("ViewCursorToolBar1"), tr("View Cursor Tool Bar"), true);
  connect(viewCursor, &QAction::triggered, this,
          [this] { SetControlVisible(VisibleControl::CursorBar, true); });
  QAction *viewSeparator = mainPopupMenu_->addSeparator();
  viewSeparator->setObjectName(QStringLiteral("ViewSeparator1"));
  items_.insert(viewSeparator->objectName(), viewSeparator);
  // Both come with the editing tools and the magnifier's preferences.
  AddItem(mainPopupMenu_, QStringLiteral("EditingPreferences1"), tr("View Editing Preferences..."), later)
      ->setVisible(false);
  QAction *magnifierPreferences = AddItem(mainPopupMenu_, QStringLiteral("MagnifierPreferences1"),
                                          tr("View Magnifier Preferences..."), later);
  magnifierPreferences->setVisible(false);
  QAction *magnifierSeparator = mainPopupMenu_->addSeparator();
  magnifierSeparator->setVisible(false);
  items_.insert(QStringLiteral("MagnifierSeparator1"), magnifierSeparator);

  connect(AddItem(mainPopupMenu_, QStringLiteral("PreviousImage1"), tr("Previous Image [<-]")),
          &QAction::triggered, this, &TMainIBForm::PreviousImage);
  connect(AddItem(mainPopupMenu_, QStringLiteral("NextImage1"), tr("Next Image [->]")), &QAction::triggered,
          this, &TMainIBForm::NextImage);
  mainPopupMenu_->addMenu(menuNamed("SlideShow1"));
  mainPopupMenu_->addSeparator();
  viewableControlsMenu_ = mainPopupMenu_->addMenu(tr("Viewable Controls"));
  viewableControlsMenu_->setObjectName(QStringLiteral("ViewableControls1"));
  viewableControlsMenu_->menuAction()->setObjectName(QStringLiteral("ViewableControls1"));
  items_.insert(QStringLiteral("ViewableControls1"), viewableControlsMenu_->menuAction());
  viewableControlsMenu_->addActions(controlsMenu_->actions());
  mainPopupMenu_->addMenu(menuNamed("Zoom1"));
  mainPopupMenu_->addMenu(menuNamed("Rotate1"));
  mainPopupMenu_->addMenu(menuNamed("Flip1"));
  mainPopupMenu_->addSeparator();
  mainPopupMenu_->addAction(Item(QStringLiteral("SetAsWallpaper1")));
  AddItem(mainPopupMenu_, QStringLiteral("CopyToClipboard2"), tr("Copy To Clipboard"), later);
  mainPopupMenu_->addSeparator();
  mainPopupMenu_->addMenu(menuNamed("BackgroundStyle1"));
  mainPopupMenu_->addMenu(menuNamed("BackgroundColor1"));
  QMenu *mainEffects = menuNamed("TransitionEffect1");
  QMenu *effects = mainPopupMenu_->addMenu(tr("Image Transition Effect"));
  effects->setObjectName(QStringLiteral("ImageTransitionEffect2"));
  effects->addActions(mainEffects->actions());
  mainPopupMenu_->addMenu(menuNamed("TransitionSound1"));
  mainPopupMenu_->addMenu(menuNamed("ZoomFilter1"));
  mainPopupMenu_->addSeparator();
  mainPopupMenu_->addAction(fullScreenAction_);
  mainPopupMenu_->addAction(Item(QStringLiteral("AutoFit1")));
  // The pop-up spells this item its own way; it is ticked with the other.
  QAction *animate =
      AddItem(mainPopupMenu_, QStringLiteral("AnimateGif2"), tr("Enable Gif Animatation"), true);
  animate->setCheckable(true);
  QAction *animateMain = Item(QStringLiteral("AnimateGif1"));
  animate->setChecked(animateMain->isChecked());
  connect(animate, &QAction::triggered, this, &TMainIBForm::AnimateGif1Click);
  connect(animateMain, &QAction::toggled, animate, &QAction::setChecked);
  connect(animate, &QAction::toggled, animateMain, &QAction::setChecked);
  mainPopupMenu_->addAction(Item(QStringLiteral("Transparency1")));
  connect(mainPopupMenu_, &QMenu::aboutToShow, this, &TMainIBForm::UpdateControlMenus);

  tabPopupMenu_ = new QMenu(this);
  tabPopupMenu_->setObjectName(QStringLiteral("TabPopupMenu"));
  tabPopupMenu_->addAction(Item(QStringLiteral("OpenAdvancedWindow1")));
  connect(AddItem(tabPopupMenu_, QStringLiteral("HideFilmstrip1"), tr("Hide Thumbnail Filmstrip"), true),
          &QAction::triggered, this, [this] { SetControlVisible(VisibleControl::Filmstrip, false); });
  tabPopupMenu_->addSeparator();
  tabPopupMenu_->addAction(Item(QStringLiteral("RenameFolder1")));
  tabPopupMenu_->addAction(Item(QStringLiteral("DeleteFolder1")));
  tabPopupMenu_->addSeparator();
  tabPopupMenu_->addAction(Item(QStringLiteral("CloseFolder1")));

  toolBarPopupMenu_ = new QMenu(this);
  toolBarPopupMenu_->setObjectName(QStringLiteral("ToolBarPopupMenu"));
  connect(AddItem(toolBarPopupMenu_, QStringLiteral("HideToolBar1"), tr("Hide Tool Bar"), true),
          &QAction::triggered, this, [this] { SetControlVisible(VisibleControl::ToolBar, false); });
  cursorBarPopupMenu_ = new QMenu(this);
  cursorBarPopupMenu_->setObjectName(QStringLiteral("CursorBarPopupMenu"));
  connect(
      AddItem(cursorBarPopupMenu_, QStringLiteral("HideCursorToolBar1"), tr("Hide Cursor Tool Bar"), true),
      &QAction::triggered, this, [this] { SetControlVisible(VisibleControl::CursorBar, false); });
}
