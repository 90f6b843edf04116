#pragma once

#include "app/MainSettings.h"
#include "folders/FolderView.h"
#include "web/BrowserHandOff.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class QLineEdit;
class QTimer;
class THelpDlg;
class TNotificationDlg;

namespace Ui {
class TMainIBForm;
}

// The program's only main window. It coordinates the subsystems; their own
// rules live in their own classes.
class TMainIBForm : public QMainWindow {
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

  // Shows a file or folder: an open view of its folder is reused, otherwise a
  // new view is opened.
  void OpenLocation(const QString &path, bool refreshIfOpen, bool checkSave);
  void OpenWebFromBrowser(const QString &address, const QString &cookieText);
  FolderView *OpenFolderView(const QString &location);
  FolderView *OpenWebAddress(const QString &address, const TWWWSettings &profile);
  void RemoveFolderView(FolderView *view);

  // Offers to save a modified image; false means the caller should abandon
  // what it was about to do.
  bool CheckSaveBeforeLeaving();
  void StopSlideShow();

  const QList<FolderView *> &OpenFolderViews() const { return openFolderViews_; }
  FolderView *CurrentFolderView() const { return currentFolderView_; }
  const MainSettings &Settings() const { return settings_; }
  MainSettings &Settings() { return settings_; }
  bool IsRestoringFolders() const { return restoringFolders_; }
  bool IsClosing() const { return closing_; }
  TNotificationDlg *NotificationDlg() const { return notificationDlg_; }
  THelpDlg *HelpDlg() const { return helpDlg_; }
  QLineEdit *IBDDEHelper() const { return ibDdeHelper_; }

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

private:
  void FormCreate();
  void FormClose();
  void BringToFront();
  void BringViewForward(FolderView *view);
  void ApplyBackground();
  void ShowStatus(const QString &text);

  std::unique_ptr<Ui::TMainIBForm> ui;
  QStringList arguments_;
  MainSettings settings_;
  QLineEdit *ibDdeHelper_ = nullptr;
  QTimer *startUpTimer_ = nullptr;
  TNotificationDlg *notificationDlg_ = nullptr;
  THelpDlg *helpDlg_ = nullptr;
  OpenWebDialog *openWebDialog_ = nullptr;
  FolderViewFactory folderViewFactory_;
  WebFolderFactory webFolderFactory_;
  QList<FolderView *> openFolderViews_;
  FolderView *currentFolderView_ = nullptr;
  bool restoringFolders_ = true;
  bool closing_ = false;
  bool closed_ = false;
  bool slideShowActive_ = false;
  bool imageModified_ = false;
};
