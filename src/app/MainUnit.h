#pragma once

#include "app/Commands.h"
#include "app/FilmstripArea.h"
#include "app/FolderTabs.h"
#include "app/MainSettings.h"
#include "app/MainStatusBar.h"
#include "app/OptionsMenu.h"
#include "app/RecentFolders.h"
#include "app/VisibleControls.h"
#include "folders/FolderView.h"
#include "folders/FolderViewHost.h"
#include "viewer/ImageSession.h"
#include "viewer/PictureDisplay.h"
#include "viewer/SlideShow.h"
#include "viewer/ZoomBox.h"
#include "web/BrowserHandOff.h"

#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class ImageEnView;
class QLabel;
class ElidedLabel;
class QLineEdit;
class QProgressBar;
class QWheelEvent;
class QComboBox;
class TOpenFolderForm;
class QToolButton;
class Magnifier;
class TransitionPlayer;
class PictureDisplay;
class ZoomPanel;
class ZoomBox;
class TransitionSoundPlayer;
class ZoomControl;
class ViewZoomAdapter;
class QMenu;
class QAction;
class QFrame;
class ToolBarPanel;
class GradientPanel;
class ToolStrip;
class KeyGrabEdit;
class QTabWidget;
class QTimer;
class THelpDlg;
class TNotificationDlg;
class TAboutDlg;
class CursorPanel;
class WebFolders;

class FileClipboard;
class SaveCommands;
class ToolCommands;
class BatchWizards;
class EditingCommands;

namespace Ui {
class TMainIBForm;
}

// The program's only main window. It coordinates the subsystems; their own
// rules live in their own classes.
class TMainIBForm : public QMainWindow, public FolderViewHost, public SlideShowHost {
  Q_OBJECT
public:
  // Creates a folder view (or, with a profile, a web folder view) owned by
  // `parent`; returns nullptr when it could not be opened.
  using FolderViewFactory = std::function<FolderView *(const QString &location, QWidget *parent)>;
  using WebFolderFactory =
      std::function<FolderView *(const QString &address, const TWWWSettings &profile, QWidget *parent)>;

  explicit TMainIBForm(const QStringList &arguments, QWidget *parent = nullptr);
  ~TMainIBForm() override;

  // The dialogs that live for the whole run, created once in a fixed order.
  void CreateDialogs();

  void SetFolderViewFactory(FolderViewFactory factory) { folderViewFactory_ = std::move(factory); }
  void SetWebFolderFactory(WebFolderFactory factory) { webFolderFactory_ = std::move(factory); }
  void SetOpenWebDialog(OpenWebDialog *dialog) { openWebDialog_ = dialog; }
  // Web folders: profiles made ready, views opened, logins answered.
  WebFolders &Web() const { return *webFolders_; }

  // Shows a file or folder: an open view of its folder is reused, otherwise a
  // new view is opened.
  void OpenLocation(const QString &path, bool refreshIfOpen, bool checkSave);
  void OpenWebFromBrowser(const QString &address, const QString &cookieText);
  FolderView *OpenFolderView(const QString &location);
  FolderView *OpenWebAddress(const QString &address, const TWWWSettings &profile);
  void StopSlideShow();
  // Makes the view current and shows it (its tab, or its window).
  void BringViewForward(FolderView *view);
  SlideShow &Show() { return *slideShow_; }
  Magnifier &Magnify() { return *magnifier_; }
  // The cursor tools (CursorTools.cpp): the tool bar, the view's selection
  // and the Selection commands that follow it.
  CursorPanel &CursorTools() const { return *cursorPanel_; }
  int CursorTool() const;
  void ClearSelection();
  void UpdateSelectionCommands();
  // Full screen: with ask, the "Enable Full-Screen Mode?" prompt may ask.
  void SetFullScreen(bool on, bool ask);

  // SlideShowHost
  bool HasFolderView() const override { return currentFolderView_ != nullptr; }
  int FolderImageCount() const override { return currentFolderView_ ? currentFolderView_->ImageCount() : 0; }
  bool FolderListsImage(const QString &path) const override;
  void NextImage() override;
  void PreviousImage() override;
  void SelectFirst() override;
  void SelectLast() override;
  QString CurrentPath() const override { return session_->CurrentPath(); }
  bool IsImageShown() const override { return session_->Document().HasImage(); }
  bool IsImageModified() const override { return session_->Document().Modified(); }
  bool IsFullScreen() const override { return fullScreen_; }
  void SetFullScreen(bool on) override { SetFullScreen(on, false); }
  void SetPointerHidden(bool hidden) override;
  void SetFloatingFolderViewsEnabled(bool enabled) override;
  void HideQuickTools() override;
  void UpdateControlStates() override;

  // FolderViewHost
  FolderView *CurrentFolderView() const override { return currentFolderView_; }
  void SetCurrentFolderView(FolderView *view) override { currentFolderView_ = view; }
  QString CurrentImagePath() const override { return session_->CurrentPath(); }
  QString CurrentImageName() const override { return session_->CurrentName(); }
  void LoadImageIntoView(FolderView *view, const QString &name) override;
  void ClearImageView() override;
  void SetCurrentImage(const QString &path, const QString &name) override;
  // Offers to save a modified image before the caller leaves it.
  [[nodiscard]] LeaveDecision CheckSaveBeforeLeaving() override;
  void SaveImageAs() override;
  bool IsRestoringFolders() const override { return restoringFolders_; }
  bool IsClosing() const override { return closing_; }
  // The picture asked for is still being read; the one before stays shown.
  bool IsImageLoading() const;
  // Shows the picture being read as soon as it is read, without waiting for
  // the event loop.
  void FinishImageLoad();
  bool SelectionOpensImages() const override;
  bool IsTransitionPlaying() const override;
  bool ImageModified() const override { return session_->Document().Modified(); }
  void UpdateCaptionAndStatus() override;
  QString MainStatusText() const override;
  void SetMainStatusText(const QString &text) override;
  void SetMainProgress(int maximum, int value) override;
  void RemoveFolderView(FolderView *view) override;
  void UndockFolderView(FolderView *view) override;
  void DockFolderView(FolderView *view) override;
  void SelectAdjacentFolderTab(int step) override;
  TNotificationDlg *NotificationDlg() const override { return notificationDlg_; }
  THelpDlg *HelpDlg() const override { return helpDlg_; }
  bool FolderToolBarsVisible() const override { return controls_.IsShown(VisibleControl::FolderToolBars); }
  bool AdvancedWindowsVisible() const override { return controls_.IsShown(VisibleControl::FloatingViews); }
  bool ShowThumbNames() const override { return settings_.ShowThumbNames; }
  QPoint NextFloatingPosition(QSize windowSize) override;
  void HideFilmstrip() override { SetControlVisible(VisibleControl::Filmstrip, false); }
  void HideFolderToolBars() override { SetControlVisible(VisibleControl::FolderToolBars, false); }
  void RelayoutFilmstrip() override { RecomputeFilmstripHeight(nullptr); }
  void ShowLongHint(const QString &text) override;
  bool IsSlideShowActive() const override;
  bool IsNewImage() const override { return session_->Document().IsNewImage(); }
  // The batch wizards on the current view's selection or the shown picture.
  void StartBatchRename() override;
  void StartBatchResize() override;
  void StartEmailWizard() override;

  // Printing, the clipboard's pictures, wallpaper, scanning and IPTC.
  ToolCommands &Tools() const { return *toolCommands_; }
  BatchWizards &Wizards() const { return *batchWizards_; }
  // Shows a picture that has no file yet (pasted or scanned) under `name`.
  void ShowNewImage(const QImage &image, const QString &name);

  // The controls around the image view (menu, bars, filmstrip, floating
  // views) and the two sets of flags that say which are shown.
  const VisibleControls &Controls() const { return controls_; }
  // Applies a control's visibility; outside a slide show the menu ticks
  // follow and the present mode's flag stores it.
  void SetControlVisible(VisibleControl control, bool shown);
  void ToggleControl(VisibleControl control) { SetControlVisible(control, controls_.Toggled(control)); }
  // "Show All" / "Hide All".
  void SetAllControlsVisible(bool shown);
  // The key-grab control takes the keyboard focus (when the window shows).
  void SetKeyFocus();
  QLineEdit *EdtKeyGrab() const;
  QWidget *BigControlPanel() const;
  QWidget *SmallControlPanel() const;
  QFrame *CursorToolBar() const;
  QMenu *MainPopupMenu() const { return mainPopupMenu_; }
  // A menu item of the window by its object name.
  QAction *Item(const QString &objectName) const;
  Commands &CommandSet() const { return *commands_; }
  // What the command states depend on now.
  CommandContext CurrentCommandContext() const;
  QMenu *TabPopupMenu() const { return tabPopupMenu_; }
  // The filmstrip area: its height follows the docked views and is
  // remembered as "FilmstripHeight" when the user or the program sizes it.
  int FilmstripAreaHeight() const { return filmstrip_->Height(); }
  bool FilmstripSplitterEnabled() const { return filmstrip_->SplitterEnabled(); }
  void SetFilmstripAreaHeight(int height) { filmstrip_->SetHeight(height); }
  // Recomputes the height after a view was docked, floated or destroyed;
  // `leaving` is a view on its way out.
  void RecomputeFilmstripHeight(FolderView *leaving);
  // Help menu.
  void ShowTips1Click();
  void CheckForUpdates1Click();
  void HelpContents1Click();
  void FileProperties1Click();

  // The program's file clipboard and the watchers around file operations
  // (FileClipboard does the work); the folder commands of the File menu.
  void CopyFiles(const QString &folder, const QStringList &names) override;
  void CutFiles(const QString &folder, const QStringList &names) override;
  bool PasteFilesInto(FolderView *view) override;
  bool FileClipboardContents(QStringList &paths, bool &isCut) const override;
  void SuspendFolderWatchers(const QString &pathA, const QString &pathB) override;
  void ResumeFolderWatchers(const QString &pathA, const QString &pathB) override;
  void FolderRenamed(const QString &oldPath, const QString &newPath) override;
  FileClipboard &Clipboard() const { return *fileClipboard_; }
  void RenameFolder1Click();
  void DeleteFolder1Click();

  const QList<FolderView *> &OpenFolderViews() const { return openFolderViews_; }
  const MainSettings &Settings() const { return settings_; }
  MainSettings &Settings() { return settings_; }
  const RecentFolders &RecentFolderList() const { return recentFolders_; }
  QLineEdit *IBDDEHelper() const { return ibDdeHelper_; }
  QTabWidget *ThumbPageControl() const;

  // The image view.
  ImageEnView *ImageEnView1() const { return imageEnView1_; }
  const ImageDocument &Document() const { return session_->Document(); }
  ImageSession &Session() const { return *session_; }
  // The editing commands, the editor and its windows.
  EditingCommands &Editing() const { return *editing_; }
  ZoomControl &Zoom() { return *zoom_; }
  void ReloadImage() override;
  void SBtnPrevPageClick();
  void SBtnNextPageClick();
  void GifAniTimerTimer();
  QTimer *GifAniTimer() const { return session_->AnimationTimer(); }
  void SetBackgroundColor(int stored) { optionsMenu_->SetBackgroundColor(stored); }
  void SetBackgroundStyle(int style) { optionsMenu_->SetBackgroundStyle(style); }
  void SetTransparency(bool on) { optionsMenu_->SetTransparency(on); }
  void SetZoomFilter(int number) { optionsMenu_->SetZoomFilter(number); }
  void AnimateGif1Click();
  // Status-bar panels 0 (pointer) and 1 (picture and folder).
  QString StatusPanelText(int panel) const { return status_->PanelText(panel); }
  QLabel *EmptyViewLabel() const { return display_->EmptyViewLabel(); }
  TransitionPlayer &Transitions() { return display_->Transitions(); }
  TransitionSoundPlayer &Sounds() { return display_->Sounds(); }
  QLabel *TransitionOverlay() const { return display_->TransitionOverlay(); }
  QComboBox *CmbZoomPercent() const { return zoomBox_->Box(); }
  ZoomPanel *ZoomWindow() const { return zoomBox_->Panel(); }
  void CmbZoomPercentApply();
  // "Open/Create Image Folder...": the open-folder dialog, made on first use.
  void OpenFolder1Click();
  // The window's own keys, seen before any of its controls; true when the
  // key did something.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  TOpenFolderForm *OpenFolderDialog() const { return openFolderDlg_; }
  // "Open Recent": one item per recent location, or a disabled "[Empty]".
  QMenu *OpenRecentMenu() const { return openRecentMenu_; }
  void RebuildRecentMenu();
  void OpenRecentFolder(const QString &location);
  void SBtnZoomWindowClick();
  void SetTransitionEffect(int number) { optionsMenu_->SetTransitionEffect(number); }
  void SetTransitionSound(int number) { optionsMenu_->SetTransitionSound(number); }
  void SetTransitionTime(int milliseconds) { optionsMenu_->SetTransitionTime(milliseconds); }

  // The folder commands of the tab menu and the File menu.
  void CloseFolder1Click();
  void CloseAll1Click();
  void OpenAdvancedWindow1Click();
  // A folder view's tab was brought to the front.
  void ActivateFolderView(FolderView *view);

public Q_SLOTS:
  void Zeph_MainExecuteMacro(const QStringList &lines);
  void WMCopyData(const QString &text);
  void StartUpTimerTimer();

Q_SIGNALS:
  // Emitted once the deferred start-up work has finished.
  void StartUpFinished();

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void FormCreate();
  void FormClose();
  void BringToFront();
  void BuildImageView();
  void BindCommands();
  void BindToolCommands();
  void BindBatchCommands();
  void BindEditingCommands();
  void BuildMenus();
  // "Unsupported File Format" for a file handed to the program.
  void ReportUnsupportedArgument(const QString &argument);
  // A control of another part (a dialog or tool window placed in the
  // window) that keeps its typing and its wheel.
  bool KeepsItsInput(QWidget *widget) const;
  void ReportLoadFailure(ImageSession::Source source, const QString &message);
  bool eventFilter(QObject *watched, QEvent *event) override;
  bool MainWindowWheel(QWidget *target, QWheelEvent *event);
  void BuildLayout();
  void BuildToolBar();
  void BuildCursorTools();
  void ForceNormalCursorTool();
  void CursorToolChosen(int mode);
  void ImageEnView1SelectionChange();
  void BuildPopupMenus();
  void ApplyControl(VisibleControl control, bool shown);
  void ApplyControlSet(const QList<VisibleControl> &order);
  void UpdateControlMenus();
  void UpdateViewBorder();
  void ApplyFolderToolBars();
  QAction *AddItem(QMenu *menu, const QString &objectName, const QString &caption, bool enabled = false);
  void ShowStatus(const QString &text);
  void DockAsLastTab(FolderView *view);
  FolderView *MakeFolderView(const QString &location);

  std::unique_ptr<Ui::TMainIBForm> ui;
  Commands *commands_ = nullptr;
  FolderTabs *folderTabs_ = nullptr;
  QStringList arguments_;
  MainSettings settings_;
  QLineEdit *ibDdeHelper_ = nullptr;
  QTimer *startUpTimer_ = nullptr;
  TNotificationDlg *notificationDlg_ = nullptr;
  TAboutDlg *aboutDlg_ = nullptr;
  THelpDlg *helpDlg_ = nullptr;
  OpenWebDialog *openWebDialog_ = nullptr;
  FolderViewFactory folderViewFactory_;
  WebFolderFactory webFolderFactory_;
  WebFolders *webFolders_ = nullptr; // a child of the window
  QList<FolderView *> openFolderViews_;
  FolderView *currentFolderView_ = nullptr;
  RecentFolders recentFolders_;
  QMenu *tabPopupMenu_ = nullptr;
  bool restoringFolders_ = true;
  bool closing_ = false;
  bool closed_ = false;
  std::unique_ptr<SlideShow> slideShow_;
  Magnifier *magnifier_ = nullptr;
  CursorPanel *cursorPanel_ = nullptr;
  // Applies the Selection commands' rule one tick after a click on the view.
  QTimer *hackTimer1_ = nullptr;
  bool fullScreen_ = false;
  bool pointerHidden_ = false;
  Qt::WindowStates stateBeforeFullScreen_;
  QAction *fullScreenAction_ = nullptr;
  QAction *startSlideShowAction_ = nullptr;
  QAction *pauseSlideShowAction_ = nullptr;
  ImageSession *session_ = nullptr;
  ImageEnView *imageEnView1_ = nullptr;
  std::unique_ptr<ViewZoomAdapter> zoomAdapter_;
  std::unique_ptr<ZoomControl> zoom_;
  MainStatusBar *status_ = nullptr;
  OptionsMenu *optionsMenu_ = nullptr;
  PictureDisplay *display_ = nullptr;
  ZoomBox *zoomBox_ = nullptr;
  TOpenFolderForm *openFolderDlg_ = nullptr;
  QMenu *openRecentMenu_ = nullptr;
  // The file clipboard and the folder tabs' drops; made by FormCreate.
  void InstallFileOperations();
  FileClipboard *fileClipboard_ = nullptr;
  SaveCommands *saveCommands_ = nullptr;
  ToolCommands *toolCommands_ = nullptr;
  BatchWizards *batchWizards_ = nullptr;
  EditingCommands *editing_ = nullptr;

  VisibleControls controls_{settings_};
  ToolBarPanel *bigControlPanel_ = nullptr;
  ToolStrip *toolStrip_ = nullptr;
  KeyGrabEdit *edtKeyGrab_ = nullptr;
  QMenu *mainPopupMenu_ = nullptr;
  QMenu *toolBarPopupMenu_ = nullptr;
  QMenu *cursorBarPopupMenu_ = nullptr;
  QMenu *controlsMenu_ = nullptr;
  QMenu *viewableControlsMenu_ = nullptr;
  // The menu items by the control they toggle, and every item by its name.
  std::array<QAction *, 7> controlActions_{};
  QHash<QString, QAction *> items_;
  QPoint floatingPosition_{16, 16};
  FilmstripArea *filmstrip_ = nullptr;
};
