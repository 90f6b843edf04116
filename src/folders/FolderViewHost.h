#pragma once

#include "imaging/LeaveDecision.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

class FolderView;
class QWidget;
class THelpDlg;
class TNotificationDlg;

// What a folder view needs of the main window, in four narrow parts. All
// calls on the GUI thread.

// The shown picture: a view shows its selection through it.
class FolderImageHost {
public:
  virtual ~FolderImageHost() = default;

  // The image shown in the main view: its full path and its name.
  virtual QString CurrentImagePath() const = 0;
  virtual QString CurrentImageName() const = 0;
  // Shows a file of a view in the main image view.
  virtual void LoadImageIntoView(FolderView *view, const QString &name) = 0;
  virtual void ClearImageView() = 0;
  // The current image was renamed on disk (or its folder was).
  virtual void SetCurrentImage(const QString &path, const QString &name) = 0;
  // Offers to save a modified image before the action that asks leaves it.
  [[nodiscard]] virtual LeaveDecision CheckSaveBeforeLeaving() = 0;
  virtual bool ImageModified() const = 0;
  virtual bool IsNewImage() const { return false; }
  virtual void SaveImageAs() = 0;
  // Whether a selection in a view should show its image: the filmstrip
  // area is hidden or it is set to show images in the present mode.
  virtual bool SelectionOpensImages() const = 0;
  virtual bool IsTransitionPlaying() const = 0;
  virtual void UpdateCaptionAndStatus() = 0;
};

// The main window's status bar: texts and progress of long operations.
class FolderStatusSink {
public:
  virtual ~FolderStatusSink() = default;

  // The first panel of the main status bar, for long operations of a view.
  virtual QString MainStatusText() const = 0;
  virtual void SetMainStatusText(const QString &text) = 0;
  virtual void SetMainProgress(int maximum, int value) = 0;
  virtual void ShowLongHint(const QString &text) { SetMainStatusText(text); }
};

// The program's file clipboard and the watchers around file operations.
class FolderFileHost {
public:
  virtual ~FolderFileHost() = default;

  virtual void CopyFiles(const QString &folder, const QStringList &names) {
    (void)folder;
    (void)names;
  }
  virtual void CutFiles(const QString &folder, const QStringList &names) {
    (void)folder;
    (void)names;
  }
  virtual bool PasteFilesInto(FolderView *view) {
    (void)view;
    return false;
  }
  // What a paste would take now, for a view opened after the clipboard
  // last changed; false when there is nothing to paste.
  virtual bool FileClipboardContents(QStringList &paths, bool &isCut) const {
    (void)paths;
    (void)isCut;
    return false;
  }
  virtual void SuspendFolderWatchers(const QString &pathA, const QString &pathB) {
    (void)pathA;
    (void)pathB;
  }
  virtual void ResumeFolderWatchers(const QString &pathA, const QString &pathB) {
    (void)pathA;
    (void)pathB;
  }
  virtual void FolderRenamed(const QString &oldPath, const QString &newPath) {
    (void)oldPath;
    (void)newPath;
  }
};

// Where views live: the open views, docking and floating, the filmstrip
// area, the shared dialogs and what the window's settings say about views.
class FolderLayoutHost {
public:
  virtual ~FolderLayoutHost() = default;

  virtual FolderView *CurrentFolderView() const = 0;
  virtual void SetCurrentFolderView(FolderView *view) = 0;
  virtual bool IsRestoringFolders() const = 0;
  virtual bool IsClosing() const = 0;
  virtual bool IsSlideShowActive() const { return false; }
  // Forget a view that is closing (not called while the window closes).
  virtual void RemoveFolderView(FolderView *view) = 0;
  // Float a docked view as its own window, or dock a floating one again.
  virtual void UndockFolderView(FolderView *view) = 0;
  virtual void DockFolderView(FolderView *view) = 0;
  // Up and Down in a view's list move between the folder tabs.
  virtual void SelectAdjacentFolderTab(int step) = 0;
  virtual THelpDlg *HelpDlg() const = 0;
  virtual TNotificationDlg *NotificationDlg() const = 0;

  // Presentation: what the main window's settings say about the views.
  virtual bool FolderToolBarsVisible() const { return true; }
  virtual bool AdvancedWindowsVisible() const { return true; }
  virtual bool ShowThumbNames() const { return false; }
  // Where the next floating window goes, for a window of that size.
  virtual QPoint NextFloatingPosition(QSize windowSize) {
    (void)windowSize;
    return {16, 16};
  }
  virtual void HideFilmstrip() {}
  virtual void HideFolderToolBars() {}
  // The filmstrip area's height follows the docked views.
  virtual void RelayoutFilmstrip() {}
  // The batch rename wizard on the current view's selection.
  virtual void StartBatchRename() {}
  virtual void StartBatchResize() {}
  virtual void StartEmailWizard() {}
};

// All four, as the main window offers them.
class FolderViewHost : public FolderImageHost,
                       public FolderStatusSink,
                       public FolderFileHost,
                       public FolderLayoutHost {};
