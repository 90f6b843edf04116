#pragma once

#include <QDialog>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

class FolderTreeModel;
class QImage;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QProgressBar;
class QPushButton;

namespace Ui {
class TOpenFolderForm;
}

// "Create Folder": asks for the name of a new sub-folder of LblCurFolder.
class TNewFolderDlg : public QDialog {
  Q_OBJECT

public:
  explicit TNewFolderDlg(QWidget *parent = nullptr);

  QLabel *LblCurFolder = nullptr;
  QLineEdit *EdtNewFolderName = nullptr;
  QPushButton *BtnOkay = nullptr;
  QPushButton *BtnCancel = nullptr;

protected:
  void showEvent(QShowEvent *event) override;
};

// "Open Image Folder": picks an image folder, or one image in it, from a
// folder tree with the folder's images and a preview of the chosen one, and
// makes sub-folders. Made once and kept, so it remembers where the user was.
//
// The recent-folders list belongs to the main window: it is handed in once,
// and every location this dialog finds invalid is reported through
// recentFolderRemoved so the list and the "Open Recent" menu can drop it.
class TOpenFolderForm : public QDialog {
  Q_OBJECT

public:
  // recentFolders: the recent locations, most recent first.
  explicit TOpenFolderForm(const QStringList &recentFolders, QWidget *parent = nullptr);
  ~TOpenFolderForm() override;

  // After OK: the chosen folder with a trailing separator, or the chosen
  // image's full path when an image of the tree's folder is selected.
  QString SelectedOpenPath() const;
  // Selects the folder in the tree, or the folder of a path that is not one.
  void SelectStartFolder(const QString &path);
  // True for a web address or an existing folder. Otherwise tells the user
  // "Please choose a valid Folder", drops the location from the history and
  // reports it through recentFolderRemoved.
  bool ValidateFolder(const QString &path);
  // The test of ValidateFolder without its consequences: a web address, or
  // an absolute path of an existing folder.
  static bool IsValidFolderLocation(const QString &path);
  // Drops a location from the history, when the main window learns it is
  // gone.
  void RemoveRecentFolder(const QString &location);

  // The folder selected in the tree; empty when none is.
  QString TreeFolder() const;

public Q_SLOTS:
  void done(int result) override;

Q_SIGNALS:
  void RecentFolderRemoved(const QString &location);

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FormCreate(const QStringList &recentFolders);
  void PopulateFileList(bool keepChoice);
  void UpdatePreview();
  void ResetPreview();
  void ShowPreviewImage(const QImage &image);
  QSize PreviewArea() const;
  bool SelectFolderInTree(const QString &path);
  void SetComboText(const QString &text);
  QIcon IconFor(const QString &folder, const QString &name);
  void ShowError(const QString &text);

  void StShellTreeChange(const QModelIndex &current);
  void StShellTreeDblClick(const QModelIndex &index);
  void ImageListBoxClick();
  void CmbFileNamePick();
  void BtnAssignFolderClick();
  void BtnNewFolderClick();
  void RefreshClick();

  std::unique_ptr<Ui::TOpenFolderForm> ui_;
  FolderTreeModel *treeModel_ = nullptr;
  TNewFolderDlg *newFolderDlg_ = nullptr;
  QProgressBar *BlueProgressBar = nullptr;
  QMenu *RefreshMenu = nullptr;

  // The file shown in the preview; empty when none is.
  QString PreviewPath;
  // The tree folder selected before the current one.
  QString LastTreeFolder;
  // The folder the image list was filled from, so that a tree folder whose
  // path the user happened to type already still gets its own list.
  QString listedFolder_;
  bool previewShowsImage_ = false;
  // Extension (lower case) -> icon; icons and cursors get one per file.
  QHash<QString, QIcon> iconCache_;
  QFileIconProvider iconProvider_;
  bool refreshing_ = false;
};
