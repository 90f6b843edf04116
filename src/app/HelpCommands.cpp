/*
 * Help menu commands that report their own failures in a message dialog and return nothing.
 */
#include "app/HelpCommands.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "platform/WidgetUtils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

// Translates under the main window's context, so these texts share its translations.
QString tr(const char *text) { return QCoreApplication::translate("TMainIBForm", text); }

} // namespace

void OpenWebPage(const QString &address) {
  if (!QDesktopServices::openUrl(QUrl(address)))
    ShowMessageDlg(tr("No web browser could be started for %1.").arg(address), MsgDlgType::Error,
                   QMessageBox::Ok);
}

void StartUpdater() {
#ifdef Q_OS_WIN
  // The updater is looked for in the running program's folder, with the .exe suffix on Windows.
  const QString updater = QDir(RunningProgramFolder()).filePath(QStringLiteral("WiseUpdt.exe"));
#else
  const QString updater = QDir(RunningProgramFolder()).filePath(QStringLiteral("WiseUpdt"));
#endif
  const QFileInfo info(updater);
  // It is started detached, with its own folder as the working directory; a file that is missing,
  // not executable or fails to start all lead to the same message.
  if (info.isFile() && info.isExecutable() && QProcess::startDetached(updater, {}, info.absolutePath()))
    return;
  ShowMessageDlg(tr("The updater is not installed. Please visit the web site for the latest version."),
                 MsgDlgType::Information, QMessageBox::Ok);
}

void ShowHelpContents() {
  QFile source(QStringLiteral(":/help/index.html"));
  if (!source.open(QIODevice::ReadOnly)) {
    ShowMessageDlg(tr("The help is not available."), MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  const QString folder = GetTempFolder();
  // A browser cannot open a path inside the program's Qt resources, so the page is copied to a
  // file in the temp folder first.
  const QString target = QDir(folder).filePath(QStringLiteral("help.html"));
  QFile copy(target);
  // An empty temp folder counts as a failure before anything is opened, and so does a write that
  // returns -1.
  if (folder.isEmpty() || !copy.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      copy.write(source.readAll()) < 0) {
    ShowMessageDlg(tr("The help could not be prepared in %1.").arg(QDir::toNativeSeparators(folder)),
                   MsgDlgType::Error, QMessageBox::Ok);
    return;
  }
  copy.close();
  // The file is handed to the browser as a file URL.
  OpenWebPage(QUrl::fromLocalFile(target).toString());
}
