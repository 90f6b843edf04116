/*
 * Test helpers for the folder tests. FolderFixtures creates a folder in the sandbox and fills it
 * with files whose content, size, header dimensions and modification time the tests choose.
 * RecordingHost stands in for the main window behind FolderViewHost. It keeps only the current
 * view, the image path and name, the status text and three flags the tests can set; the other
 * calls do nothing or return fixed answers.
 */
#pragma once

#include "Sandbox.h"
#include "common/FileTypes.h"
#include "dialogs/HelpDlgUnit.h"
#include "dialogs/NotificationDlgUnit.h"
#include "folders/FolderView.h"
#include "folders/FolderViewHost.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// Fixture files of the folder tests, made in the test's own folder.
namespace FolderFixtures {

inline QString MakeFolder(const QString &name) {
  // Placed under the current Sandbox's work folder, so each test's files stay apart. mkpath also
  // creates missing parents and succeeds if the folder already exists.
  const QString path = Sandbox::Current()->Work() + QLatin1Char('/') + name;
  EXPECT_TRUE(QDir().mkpath(path));
  return path;
}

// A real picture, so that its header tells its dimensions.
inline QString WriteImage(const QString &folder, const QString &name, int width = 4, int height = 3) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString path = folder + QLatin1Char('/') + name;
  // Always encoded as PNG whatever the name's extension, so names such as c.bmp or b.jpg hold PNG
  // data of the chosen size.
  EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
  return path;
}

inline QString WriteBytes(const QString &folder, const QString &name, const QByteArray &bytes) {
  const QString path = folder + QLatin1Char('/') + name;
  QFile file(path);
  // Truncate, so writing the same name again replaces the earlier content and size.
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  return path;
}

inline void SetModified(const QString &path, qint64 msSinceEpoch) {
  QFile file(path);
  // setFileTime works on an open file, hence ReadWrite. A failing ASSERT returns only from this
  // helper, not from the calling test.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(
      file.setFileTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch), QFileDevice::FileModificationTime));
}

} // namespace FolderFixtures

// The main window as a folder view sees it: the current view and picture
// kept, everything else answered plainly. Tests derive from it to record
// what they check or to act as the window does.
class RecordingHost : public FolderViewHost {
public:
  FolderView *CurrentFolderView() const override { return current; }
  void SetCurrentFolderView(FolderView *view) override { current = view; }
  QString CurrentImagePath() const override { return imagePath; }
  QString CurrentImageName() const override { return imageName; }
  // Also makes the view current, and builds the path from the view's folder and the name.
  void LoadImageIntoView(FolderView *view, const QString &name) override {
    current = view;
    imageName = name;
    imagePath = JoinPath(view->FolderPath(), name);
  }
  void ClearImageView() override {
    imagePath.clear();
    imageName.clear();
  }
  void SetCurrentImage(const QString &path, const QString &name) override {
    imagePath = path;
    imageName = name;
  }
  // Always answers GoOn, so leaving an image never waits on a save prompt.
  LeaveDecision CheckSaveBeforeLeaving() override { return LeaveDecision::GoOn; }
  bool ImageModified() const override { return modified; }
  void SaveImageAs() override {}
  bool IsRestoringFolders() const override { return false; }
  bool IsClosing() const override { return closing; }
  bool SelectionOpensImages() const override { return true; }
  bool IsTransitionPlaying() const override { return transitionPlaying; }
  void UpdateCaptionAndStatus() override {}
  QString MainStatusText() const override { return status; }
  void SetMainStatusText(const QString &text) override { status = text; }
  void SetMainProgress(int, int) override {}
  // Clears current only when it is this view; removing any other view leaves it as it was.
  void RemoveFolderView(FolderView *view) override {
    if (current == view)
      current = nullptr;
  }
  void UndockFolderView(FolderView *) override {}
  void DockFolderView(FolderView *) override {}
  void SelectAdjacentFolderTab(int) override {}
  THelpDlg *HelpDlg() const override { return help.get(); }
  TNotificationDlg *NotificationDlg() const override { return notification.get(); }

  // Each host creates its own dialogs and frees them when it is destroyed.
  std::unique_ptr<THelpDlg> help = std::make_unique<THelpDlg>();
  std::unique_ptr<TNotificationDlg> notification = std::make_unique<TNotificationDlg>();
  FolderView *current = nullptr;
  QString imagePath;
  QString imageName;
  QString status;
  bool modified = false;
  bool closing = false;
  bool transitionPlaying = false;
  QStringList calls;
};
