#pragma once

#include "folders/FolderFileCommands.h"
#include "folders/FolderModel.h"
#include "folders/FolderSelection.h"
#include "folders/FolderSync.h"
#include "folders/FolderView.h"
#include "folders/WebFolderFeed.h"
#include "imaging/ExifThumbnail.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class DesktopAppCatalog;
class DirectoryWatcher;
class DownloadAnimation;
class ElidedLabel;
class FolderDetailsView;
class FolderIconListView;
struct OpenWithApp;
class FolderViewHost;
class QAbstractItemView;
class QAction;
class QActionGroup;
class QKeyEvent;
class QLabel;
class QListView;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolButton;
class QTreeView;
class TFilmstrip;

// One open image folder: its files, the user's selection among them and the
// watch on the folder. Docked as a tab of the main window's filmstrip area
// or floating as the advanced folder window; both show the same model.
class TFolderViewForm : public QWidget, public FolderView {
  Q_OBJECT
public:
  // How a selection change is applied (flags of ApplySelection).
  enum ApplyFlag { FromList = 1, Open = 2, NoOpen = 4, Scroll = 8, FromThumbs = 16 };

  TFolderViewForm(FolderViewHost &host, QWidget *parent = nullptr);
  ~TFolderViewForm() override;

  // Initialises the view on a folder, a file (its folder, with the file
  // selected) or a web address. Called once, right after creation.
  void OpenFolder(const QString &pathOrAddress);

  // FolderView
  QString Location() const override { return DisplayPath(); }
  QString ShortCaption() const override { return shortCaption_; }
  bool IsWebFolder() const override { return isWebFolder_; }
  bool IsFloating() const override { return isWindow(); }
  QWidget *Widget() override { return this; }
  void Resync(Changes changes) override;
  void SelectAndShow(const QString &name) override;
  void StopUpdateTimer() override;
  void EndThumbUpdate() override;
  void ApplyDockState(bool reselect) override;
  void CloseWithoutPrompt() override;

  QString FolderPath() const override { return folderPath_; }
  QString DisplayPath() const { return isWebFolder_ ? webAddress_ : folderPath_; }
  QString WebAddress() const { return webAddress_; }
  // Why a web folder has no download folder (empty when it has one).
  QString DownloadFolderError() const { return downloadFolderError_; }
  int ImageCount() const override { return model_.Count(); }
  int SelectedCount() const override { return selection_.Count(); }
  void GetSelectedNames(QStringList &names) const override { names.append(selection_.Names()); }
  const QStringList &SelectedNames() const { return selection_.Names(); }
  int IndexOfName(const QString &name) const override { return model_.IndexOfName(name); }
  QString ItemSourceByName(const QString &name) const override;
  QString DisplayNameByName(const QString &name) const override;
  qint64 TotalBytes() const { return model_.TotalBytes(); }
  FolderModel &Model() { return model_; }
  const FolderModel &Model() const { return model_; }
  FolderSync &Sync() { return sync_; }

  // Selection commands; each ends by applying the selection.
  void SelectOnly(const QString &name);
  void AddToSelection(const QString &name);
  void RemoveFromSelection(const QString &name);
  void SelectRange(const QString &name);
  void AddRange(const QString &name);
  void SelectAll() override;
  void SelectFirst() override;
  void SelectLast() override;
  void SelectNext() override;
  void SelectPrevious() override;
  void SelectPageBack() override;
  void SelectPageForward() override;
  void ApplySelection(int flags);

  // Sorting: a sort menu item (its tag), a direction item, a header click.
  void SetSortKey(int key);
  void SetSortAscending(bool ascending);
  void SortByColumn(int column);
  void ApplySortChecks();
  void SortItems();

  // List changes from outside (file operations, the main window's saves).
  void LoadFolder(const QString &nameToSelect);
  void ReloadFolder(bool noOpen = false) override;
  int AddFileItem(const QString &name, bool select);
  // With deleteFile the file goes to the trash first; a failure leaves the
  // item and answers "-". Otherwise the answer is the new anchor's name.
  QString RemoveItem(const QString &name, bool deleteFile, bool openNext) override;
  void RenameItem(const QString &oldName, const QString &newName) override;
  void UpdateItemFromDisk(const QString &name);
  void SetFolderPath(const QString &path) override;
  void Resync(int mode, bool incremental);
  void ScheduleRemovalCheck() override;
  void SuspendWatching() override;
  void ResumeWatching() override;
  bool IsSuspended() const { return sync_.IsSuspended(); }

  // File commands; FolderFileCommands does the work.
  void CopySelected() override;
  void CutSelected() override;
  void PasteFiles() override;
  void DeleteSelected() override;
  void RenameSelected() override;
  void RenameFolder() override;
  void DeleteFolder() override;
  void UpdatePasteState(bool hasFiles, const QStringList &paths, bool isCut) override;
  bool CanAcceptDrop(const QMimeData *data) const override;
  bool DropData(const QMimeData *data) override;
  void ResyncMode(int mode) override;
  FolderFileCommands &FileCommands();

  // The change notifications of the folder.
  void StShellNotifyFileCreate(const QString &name);
  void StShellNotifyFileDelete(const QString &name);
  void StShellNotifyFileRename(const QString &oldName, const QString &newName);
  void StShellNotifyFileChange(const QString &name);
  void StShellNotifyFolderChange();
  void StShellNotifyFolderDelete();
  void StShellNotifyFolderRename(const QString &newPath);

  void FolderUpdateTimerTimer();
  QTimer *FolderUpdateTimer() const { return folderUpdateTimer_; }

  // What the status bar's two panels say.
  QString StatusText(int panel) const;
  // The context menu of the list, and one of its items by object name.
  QMenu *ThumbMenu() const { return thumbMenu_; }
  QAction *Action(const QString &objectName) const;
  QTreeView *ImageView() const;
  // "Open in Another Program": the programs that open every selected file.
  QMenu *ShellPopupMenu() const { return shellPopupMenu_; }
  void BuildOpenWithMenu();
  // Some program opens every selected file: "Open in Another Program" has
  // items.
  bool HasOpenWithPrograms();
  void ExecuteShellClick(int index);
  // "File Properties...": the desktop's properties window for the one
  // selected file.
  void ShowSelectedFileProperties();

  // Presentation: the filmstrip when docked, the advanced window with its
  // list, menu bar and status bar when floating.
  enum class ListStyle { SmallIcons, List, Details };
  void SetListStyle(ListStyle style);
  ListStyle CurrentListStyle() const { return listStyle_; }
  // The "Small Icons" and "List" styles' control (Details is ImageView()).
  QListView *IconListView() const;
  TFilmstrip *LargeFilmPanel() const { return largeFilmPanel_; }
  QWidget *FolderControlPanel() const { return folderControlPanel_; }
  QToolButton *Button(const QString &objectName) const;
  QMenuBar *MenuBar() const { return menuBar_; }
  QStatusBar *StatusBar1() const { return statusBar1_; }
  QMenu *FolderToolBarPopupMenu() const { return folderToolBarPopupMenu_; }
  QMenu *SortMenu() const { return sortMenu_; }
  DownloadAnimation *AniDownload() const { return aniDownload_; }
  bool WasFloating() const { return wasFloating_; }
  // The size the window had when it last floated; it floats with it again.
  QSize UndockedSize() const { return undockedSize_; }
  // Float as the advanced window, or go back into the filmstrip.
  void Undock();
  void Dock();
  // Type-ahead in the list: the first row whose display name is the text,
  // letter case aside.
  bool FindDisplayName(const QString &text);
  // The "ShowThumbNames" setting changed.
  void RefreshThumbCaptions() override;
  void ThumbScrollBarScroll(int position) override;
  bool FilmstripHasFocus() const override;
  bool FilmstripContains(const QWidget *widget) const override;
  void FilmstripWheel(int angleDelta) override;
  // Web folders: transfers running (at most two are counted).
  void TransferStarted();
  void TransferEnded();
  void SetActiveTransfers(int count);
  int ActiveTransfers() const { return activeTransfers_; }
  // Hands the view what downloads its pictures; the pause button then works
  // and the download animation starts.
  void AttachWebFeed(std::unique_ptr<WebFolderFeed> feed);
  // A downloaded file that already lies in the folder joins the list; the
  // first one is selected (and shown).
  void AddWebImage(const QString &name, const QString &webAddress, const QString &targetLink,
                   const QString &referrer);
  // Nothing more will arrive: the pause button has nothing left to pause.
  void DownloadFinished();

  // The thumbnail row's mouse and keys.
  void ThumbnailMouseDown(QMouseEvent *event);
  void ThumbnailMouseUp(QMouseEvent *event);
  void ThumbnailMouseMove(QMouseEvent *event);
  void ThumbViewKeyDown(QKeyEvent *event);
  // The hint last stored on the row, "tool tip|long hint"; empty off the
  // thumbnails.
  QString ThumbHint() const { return thumbHint_; }

Q_SIGNALS:
  // The list or the selection changed (for the main window's captions).
  void CommandStatesChanged();

protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void BuildControls();
  void BuildControlPanel();
  void BuildMenus();
  void BuildMenuBar();
  QToolButton *AddButton(const QString &objectName, const QString &iconName, const QString &hint);
  // A copy of a ThumbMenu item in the menu bar: it runs the item and
  // follows its enabling, visibility and (with followText) caption.
  QAction *AddTwin(QMenu *menu, const QString &objectName, const QString &caption, const QString &primary,
                   bool followText);
  // A tool button doing what a ThumbMenu item does, enabled with it and,
  // with hintFollowsText, hinted with its caption.
  void FollowAction(QToolButton *button, const QString &primary, bool hintFollowsText);
  void ApplyPresentation(bool floating);
  QAbstractItemView *CurrentList() const;
  void ScrollCurrentIntoView();
  void ListChanged();
  void ApplyRowClick(const QString &name, Qt::KeyboardModifiers modifiers, bool dragging);
  void ThumbContextMenu(QPoint globalPos);
  void ShowThumbnailHint(QMouseEvent *event);
  void ClearThumbnailHint();
  void StartThumbnailDrag();
  QAction *AddAction(QMenu *menu, const QString &objectName, const QString &caption);
  void UpdateCommandStates();
  void ShowAnchorInMain();
  void ReselectAfterRemoval(int index);
  void AfterListChanged(int anchorIndex);
  // The main view shows a file of this folder that is no longer listed.
  bool ShownImageRemoved() const;
  void ImageViewSelectionChanged();
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void StartWatching();
  bool IsCurrentView() const;
  bool FileExists(const QString &name) const;
  int PageStep() const;
  void SetWindowCaption();
  void RemoveDownloadFolder();
  // "Open Source Page" / "Open Target Page" of the one selected download.
  void OpenSelectedWebPage(bool target);
  void CheckExifThumbnail(int row, QSize size);
  // The "Dimensions" column grows to show the widest of these rows whole.
  void FitDimensionsColumn(int firstRow, int lastRow);

  FolderViewHost &host_;
  FolderModel model_;
  FolderSelection selection_;
  FolderSync sync_;
  std::unique_ptr<DirectoryWatcher> watcher_;
  QString folderPath_;
  QString webAddress_;
  QString shortCaption_;
  // The download folder this view made for a web folder; only that is
  // ever removed on closing.
  QString createdDownloadFolder_;
  QString downloadRoot_;
  QString downloadFolderError_;
  bool isWebFolder_ = false;
  bool closing_ = false;
  bool closeConfirmed_ = false;
  bool wasFloating_ = false;
  bool applyingSelection_ = false;
  int modelChanging_ = 0;
  bool thumbUpdateBatch_ = false;

  FolderDetailsView *imageView_ = nullptr;
  FolderIconListView *iconListView_ = nullptr;
  TFilmstrip *largeFilmPanel_ = nullptr;
  QStackedWidget *clientStack_ = nullptr;
  QWidget *folderControlPanel_ = nullptr;
  QMenuBar *menuBar_ = nullptr;
  QMenu *folderToolBarPopupMenu_ = nullptr;
  QActionGroup *listStyleGroup_ = nullptr;
  DownloadAnimation *aniDownload_ = nullptr;
  QHash<QString, QToolButton *> buttons_;
  ListStyle listStyle_ = ListStyle::Details;
  QSize undockedSize_{640, 420};
  int activeTransfers_ = 0;
  std::unique_ptr<WebFolderFeed> webFeed_;

  // Recorded at a left press on a thumbnail.
  bool mouseDownOnItem_ = false;
  bool dragging_ = false;
  QPoint mouseDownPos_;
  Qt::KeyboardModifiers mouseDownModifiers_;
  QString mouseDownName_;
  int lastMouseX_ = -1;
  QString thumbHint_;
  QStatusBar *statusBar1_ = nullptr;
  ElidedLabel *statusPanels_[2] = {nullptr, nullptr};
  QTimer *folderUpdateTimer_ = nullptr;
  QTimer *fileOpDelayTimer_ = nullptr;
  QMenu *thumbMenu_ = nullptr;
  QMenu *sortMenu_ = nullptr;
  QMenu *shellPopupMenu_ = nullptr;
  std::unique_ptr<DesktopAppCatalog> desktopApps_;
  QList<OpenWithApp> openWithApps_;
  // Whether any program opens the selection's extensions (as last asked).
  bool openWithKnown_ = false;
  bool openWithAvailable_ = false;
  QStringList openWithExtensions_;
  QActionGroup *sortKeyGroup_ = nullptr;
  QActionGroup *sortDirectionGroup_ = nullptr;
  QHash<QString, QAction *> actions_;
  ExifThumbnailChecker exifChecker_;
  // A child object of the view, made with its menus.
  FolderFileCommands *fileCommands_ = nullptr;
};
