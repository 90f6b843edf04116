#pragma once

#include "batch/BatchHost.h"

#include <QString>
#include <QStringList>

#include <ostream>

// A main window as far as the wizards can see: it records what they ask of
// the folder views.
class RecordingHost : public BatchHost {
public:
  bool hasView = false;
  bool webFolder = false;
  QString folder;
  QStringList selected;
  QString shownFile;
  bool saveAnswer = true;
  bool slideShow = false;
  QStringList calls; // "suspend", "resume", "rename DIR OLD NEW", "open DIR"

  bool HasCurrentFolderView() const override { return hasView; }
  bool IsCurrentFolderWeb() const override { return webFolder; }
  QString CurrentFolderPath() const override { return folder; }
  QStringList SelectedNames() const override { return selected; }
  QString ShownImageFile() const override { return shownFile; }
  LeaveDecision CheckSaveBeforeLeaving() override {
    calls << QStringLiteral("check-save");
    return saveAnswer ? LeaveDecision::GoOn : LeaveDecision::Abandon;
  }
  bool IsSlideShowRunning() const override { return slideShow; }
  void SuspendFolderViews() override { calls << QStringLiteral("suspend"); }
  void ResumeFolderViews() override { calls << QStringLiteral("resume"); }
  void RenameItemInViews(const QString &dir, const QString &oldName, const QString &newName) override {
    calls << QStringLiteral("rename %1 %2 %3").arg(dir, oldName, newName);
  }
  void OpenFolder(const QString &dir) override { calls << QStringLiteral("open ") + dir; }
};

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
