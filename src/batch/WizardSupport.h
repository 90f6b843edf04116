#pragma once

// What the three wizards share on screen: file lists with their menu,
// previews, sizes and the page buttons.

#include "batch/EmailOptimizer.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class BatchHost;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QWidget;

// Appends each path not yet listed; true when the list changed. Names that
// differ only in letter case are different files here.
bool AddUniquePaths(QStringList &list, const QStringList &paths);

// Shows the picture shrunk to fit the label; false (and the label cleared)
// when it cannot be read.
bool ShowPreview(QLabel *label, const QString &path);
void ClearPreview(QLabel *label);
// The picture in the preview with its file size and dimensions beside it;
// all cleared when path is empty or cannot be read.
void ShowFileDetails(const QString &path, QLabel *preview, QLabel *size, QLabel *dimensions);
// "W x H" from the file's header; empty when it cannot be read.
QString DimensionsText(const QString &path);
// The file's size; -1 when it cannot be read.
qint64 FileSizeOf(const QString &path);

// The folder named in the field exists, or the user agreed to create it and
// it was created; otherwise the user was told why not, and false.
bool CreateMissingFolder(QLineEdit *field);

// The file list's Delete key and its menu ("Remove Selected [Del]",
// "Clear List") call these.
void InstallFileListCommands(QListWidget *list, std::function<void()> removeSelected,
                             std::function<void()> clearAll);
// The positions of the selected rows, ascending.
QList<int> SelectedRows(const QListWidget *list);

// A coloured circle for the size light.
void ShowSizeLight(QLabel *light, quint64 totalBytes);

// The frame the three wizards share: the list of files to work on, how the
// main window opens a wizard on them, and the widgets every wizard has.
class WizardDialog : public QDialog {
  Q_OBJECT
public:
  void AddFile(const QString &path);
  void AddFiles(const QString &folder, const QStringList &names);
  QStringList Files() const { return files_; }

  // The entry from the main window: the selection or the shown picture,
  // then the wizard, modally. Nothing when the entry rule refuses.
  void OpenFromHost();
  // Shows the wizard modally with whatever the list holds.
  int Execute();

  QStackedWidget *OptionPageControl() const { return widgets_.pages; }
  QListWidget *FileListBox() const { return widgets_.fileList; }
  QListWidget *ResultsListBox() const { return widgets_.resultsList; }
  QPushButton *BtnNext() const { return widgets_.next; }
  QPushButton *BtnBack() const { return widgets_.back; }
  QPushButton *BtnCancel() const { return widgets_.cancel; }
  QPushButton *BtnMoreFiles() const { return widgets_.moreFiles; }

protected:
  struct Widgets {
    QStackedWidget *pages = nullptr;
    QListWidget *fileList = nullptr;
    QListWidget *resultsList = nullptr;
    QPushButton *next = nullptr;
    QPushButton *back = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *moreFiles = nullptr;
  };

  // refuseWebFolders: whether the wizard cannot work on a web folder's
  // pictures (see CollectWizardEntry).
  WizardDialog(BatchHost *host, bool refuseWebFolders, QWidget *parent);

  // Once the form is set up: the window's behaviour, the default button, the
  // file list's Delete key and menu, and More Files.
  void SetUpWizard(const Widgets &widgets);

  // Shows files_ after it changed.
  virtual void RefreshFileList() = 0;
  // What showing the wizard resets, before Next gets the focus.
  virtual void PrepareFirstPage() = 0;

  void showEvent(QShowEvent *event) override;

  // Refills the file list box from files_ without signals, keeping the
  // selected rows and, when asked, the current row.
  void ReloadFileListBox(bool keepCurrentRow);

  BatchHost *host_;
  QStringList files_;

private:
  void RemoveSelected();
  // Hides the wizard with its list kept, so that more files can be added
  // from the browser.
  void BtnMoreFilesClick();

  bool refusesWebFolders_;
  Widgets widgets_;
};
