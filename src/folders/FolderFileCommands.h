#pragma once

#include <QAbstractItemView>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class FolderViewHost;
class QMimeData;
class QTimer;
class QWidget;
class TFolderViewForm;

// The file commands of one folder view: rename (with the dialog or in the
// list), delete, copy, cut and paste through the main window's file
// clipboard, moving files by dragging them between views, and renaming or
// deleting the folder itself. Disk work goes through FileOperations only.
class FolderFileCommands : public QObject {
  Q_OBJECT
public:
  FolderFileCommands(TFolderViewForm &view, FolderViewHost &host);
  ~FolderFileCommands() override;

  // Drops, list drags, cut marks and in-place renaming on the view's lists;
  // called once the view's controls exist.
  void Install();
  // One list control of the view (the details list, the icon list).
  void InstallList(QAbstractItemView *list);
  // A widget of the view that takes dropped thumbnails (a list's viewport,
  // the thumbnail row, a film strip).
  void InstallDropTarget(QWidget *target);

  void CopySelected();
  void CutSelected();
  void PasteFiles();
  void DeleteSelected();
  void RenameSelected();
  void RenameFolder();
  void DeleteFolder();
  void UpdatePasteState(bool hasFiles, const QStringList &paths, bool isCut);
  bool CanAcceptDrop(const QMimeData *data) const;
  bool DropData(const QMimeData *data);

  // What the paste items show, for the view's command states.
  bool PasteEnabled() const;
  QString PasteCaption() const;
  // Whether the list shows the file dimmed as cut.
  bool IsCutMarked(const QString &path) const { return cutPaths_.contains(path); }

  // The list's in-place edit of a name ended with newName: renames the file
  // and the item, or reports why not. True when the file was renamed.
  bool ImageViewEdited(const QString &oldName, const QString &newName);
  // Starts editing the current row's name in the list (local folders); the
  // list shown now when none is given.
  void BeginInPlaceRename(QAbstractItemView *list = nullptr);
  QLineEdit *InPlaceEditor() const { return inPlaceEditor_; }
  // Runs while a click on the only selected row may still become a double
  // click; when it runs out, that row's name is edited.
  QTimer *SlowClickTimer() const { return slowClickTimer_; }

  // The names the rename dialog turns typed text into: the text with the
  // old extension unless it already ends with it (ignoring case); empty when
  // nothing is to be renamed.
  static QString NewFileName(const QString &oldName, const QString &typed);

  // Disk work bracketed by the watchers of the folder's views; true when
  // everything was done.
  bool ShellDeleteFile(const QString &path);
  bool ShellDeleteFiles(const QStringList &names);
  // Trashes paths of `folder` (asking trashQuestion first unless it is
  // empty), or deletes them after permanentQuestion where there is no trash.
  bool DeletePaths(const QStringList &paths, const QString &folder, const QString &trashQuestion,
                   const QString &permanentQuestion);
  // Renames the view's folder; the reason on failure, else empty.
  QString ShellRenameFolder(const QString &oldPath, const QString &newName, QString &newPath);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool IsCurrentView() const;
  bool FolderCommandsAllowed() const;
  TFolderViewForm *SourceViewOf(const QMimeData *data, QObject *eventSource) const;
  bool CanAcceptFrom(const QMimeData *data, QObject *eventSource) const;
  void ShowRenameError(const QString &text);
  QAbstractItemView *ListOfViewport(QObject *watched) const;
  QAbstractItemView *ActiveList() const;
  bool ListDragFilter(QAbstractItemView *list, QEvent *event);
  void EndInPlaceRename(bool commit);
  void ApplyPasteItems();

  TFolderViewForm &view_;
  FolderViewHost &host_;
  bool hasFiles_ = false;
  bool pasteStateKnown_ = false;
  int clipboardCount_ = 0;
  QSet<QString> cutPaths_;
  // Held as plain widgets: a list being destroyed still sends its viewport's
  // events here while it is no longer a list.
  QList<QPointer<QWidget>> lists_;
  QPointer<QWidget> editingList_;
  QPointer<QLineEdit> inPlaceEditor_;
  QString inPlaceOldName_;
  bool endingInPlaceRename_ = false;
  QPoint pressPosition_;
  bool pressedOnItem_ = false;
  bool pressedOnSoleSelection_ = false;
  QTimer *slowClickTimer_ = nullptr;
  QPointer<QWidget> slowClickList_;
};
