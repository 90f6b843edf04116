#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>

class QMimeData;
class QWidget;

// What the main window may ask of an open folder view. The main window
// reaches a view only through these operations.
class FolderView {
public:
  enum Change { Added = 1, Removed = 2, Updated = 4 };
  Q_DECLARE_FLAGS(Changes, Change)

  virtual ~FolderView() = default;

  // The folder path, or the web address of a web folder.
  virtual QString Location() const = 0;
  // The tab text: the last component of the location.
  virtual QString ShortCaption() const { return Location(); }
  virtual bool IsWebFolder() const = 0;
  virtual bool IsFloating() const = 0;
  // The widget shown in the filmstrip tab or as the floating window.
  virtual QWidget *Widget() = 0;

  // The folder the files lie in (for a web folder, its download folder).
  virtual QString FolderPath() const { return Location(); }
  // What the main window shows about a file of the view.
  virtual int ImageCount() const { return 0; }
  virtual int SelectedCount() const { return 0; }
  virtual int IndexOfName(const QString &name) const {
    (void)name;
    return -1;
  }
  virtual QString DisplayNameByName(const QString &name) const { return name; }
  virtual QString ItemSourceByName(const QString &name) const {
    return FolderPath() + QLatin1Char('/') + name;
  }
  // Removes a listed file's item, with deleteFile its file too (to the
  // trash); "-" when the file could not be deleted, else the new anchor.
  virtual QString RemoveItem(const QString &name, bool deleteFile, bool openNext) {
    (void)name;
    (void)deleteFile;
    (void)openNext;
    return QStringLiteral("-");
  }

  // The selected files' names, for the batch wizards.
  virtual void GetSelectedNames(QStringList &names) const { (void)names; }
  // A file of the folder was renamed by the program: its item follows.
  virtual void RenameItem(const QString &oldName, const QString &newName) {
    (void)oldName;
    (void)newName;
  }

  // Moving the selection from the main window's keys.
  virtual void SelectNext() {}
  virtual void SelectPrevious() {}
  virtual void SelectPageBack() {}
  virtual void SelectPageForward() {}
  virtual void SelectFirst() {}
  virtual void SelectLast() {}
  virtual void SelectAll() {}
  virtual void ReloadFolder(bool noOpen) { (void)noOpen; }

  virtual void Resync(Changes changes) = 0;
  virtual void SelectAndShow(const QString &fileName) = 0;
  virtual void StopUpdateTimer() = 0;
  virtual void EndThumbUpdate() = 0;
  // After the view was docked into a tab or floated: the presentation
  // follows, and with `reselect` the selection is shown again.
  virtual void ApplyDockState(bool reselect) { (void)reselect; }
  // The "ShowThumbNames" setting changed: captions under the thumbnails.
  virtual void RefreshThumbCaptions() {}
  // The main window's mouse wheel scrolls the current view's filmstrip:
  // from anywhere in the window while the filmstrip has the keyboard focus,
  // and over the filmstrip itself always (FilmstripContains).
  virtual void ThumbScrollBarScroll(int position) { (void)position; }
  virtual bool FilmstripHasFocus() const { return false; }
  virtual bool FilmstripContains(const QWidget *widget) const {
    (void)widget;
    return false;
  }
  // By the scroll bar's small step a notch (120 eighths of a degree).
  virtual void FilmstripWheel(int angleDelta) { (void)angleDelta; }
  // Closes the view at once: no prompt, threads stopped, a web folder's
  // download folder removed. The view is deleted afterwards by its owner.
  virtual void CloseWithoutPrompt() = 0;

  // File commands of the view.
  virtual void CopySelected() {}
  virtual void CutSelected() {}
  virtual void PasteFiles() {}
  virtual void DeleteSelected() {}
  virtual void RenameSelected() {}
  virtual void RenameFolder() {}
  virtual void DeleteFolder() {}
  // The program's file clipboard changed: paste state and cut marks.
  virtual void UpdatePasteState(bool hasFiles, const QStringList &paths, bool isCut) {
    (void)hasFiles;
    (void)paths;
    (void)isCut;
  }
  // Around file operations that touch the folder: notifications off, and
  // afterwards a rescan of what the disk really holds.
  virtual void SuspendWatching() {}
  virtual void ResumeWatching() {}
  virtual void ResyncMode(int mode) { (void)mode; }
  virtual void ScheduleRemovalCheck() {}
  virtual void SetFolderPath(const QString &path) { (void)path; }
  // Thumbnails dragged from another view (also dropped on this view's tab).
  virtual bool CanAcceptDrop(const QMimeData *data) const {
    (void)data;
    return false;
  }
  virtual bool DropData(const QMimeData *data) {
    (void)data;
    return false;
  }
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FolderView::Changes)
