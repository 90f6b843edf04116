#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class FolderView;
class QWidget;

// The program's file clipboard, one per process, kept by the main window:
// files copied or cut in a folder view wait here until they are pasted into
// another (once: a paste empties it). The same operations keep the folder
// views' watchers out of the way of the file operations that touch their
// folders.
//
// The clipboard is also offered to other programs through the system
// clipboard (`text/uri-list` and the desktop's copied-files format), and a
// file manager's copy or cut is pasted when this clipboard is empty.
class FileClipboard : public QObject {
  Q_OBJECT
public:
  enum ClipboardMode { Empty = 0, Copy = 1, Cut = 2 };
  using ViewList = std::function<QList<FolderView *>()>;

  // views lists the open folder views whenever asked.
  explicit FileClipboard(ViewList views, QObject *parent = nullptr);
  ~FileClipboard() override;

  // The files of folder named by names, to be copied / moved by a paste.
  void CopyFiles(const QString &folder, const QStringList &names);
  void CutFiles(const QString &folder, const QStringList &names);
  // Copies or moves the clipboard's files into the view's folder; true
  // when everything went (also when there was nothing to paste).
  bool PasteFilesInto(FolderView *view);

  // The program's own clipboard.
  int Mode() const { return mode_; }
  QStringList Paths() const { return paths_; }
  // What a paste would take now: the own clipboard, or else a file
  // manager's copy or cut. False when there is nothing.
  bool Contents(QStringList &paths, bool &isCut) const;
  // Tells every view what the clipboard holds (paste items, cut marks).
  void NotifyViews();

  // Off for a window that must leave the desktop's clipboard alone.
  void SetSystemClipboardEnabled(bool enabled);
  // The window the conflict and progress dialogs belong to.
  void SetDialogParent(QWidget *parent) { dialogParent_ = parent; }

  // The watchers of every view of either folder are suspended around a
  // file operation; resuming brings those views in step with the disk.
  void SuspendFolderWatchers(const QString &pathA, const QString &pathB);
  void ResumeFolderWatchers(const QString &pathA, const QString &pathB);
  // Every view of the renamed folder follows it.
  void FolderRenamed(const QString &oldPath, const QString &newPath);

  // The system clipboard's marker of data this program put there.
  static QString OwnMarkerType();

private:
  void SetFiles(const QString &folder, const QStringList &names, ClipboardMode mode);
  void PublishToSystem();
  void ForgetSystemCopy();
  bool ReadSystemClipboard(QStringList &paths, bool &isCut) const;
  void SystemClipboardChanged();

  ViewList views_;
  QStringList paths_;
  ClipboardMode mode_ = Empty;
  bool useSystemClipboard_ = true;
  // A file manager's clipboard that was pasted once already; forgotten as
  // soon as the system clipboard changes.
  bool externalConsumed_ = false;
  bool publishing_ = false;
  // The desktop hears of a copy or cut once control is back in the event
  // loop: a drag that moves files through this clipboard (a cut and a paste
  // at once) leaves whatever the user had on the desktop's clipboard alone.
  QTimer publishTimer_;
  QPointer<QWidget> dialogParent_;
};
