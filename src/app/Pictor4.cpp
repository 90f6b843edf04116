// Program entry: one running instance per installation. A second start hands
// its argument to the running instance and ends.

#include "app/MainUnit.h"
#include "common/FileTypes.h"
#include "platform/AllocatorTuning.h"
#include "platform/InstanceChannel.h"
#include "resources/Resources.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <optional>

namespace {

// How long a second start waits for the running instance to act on what it
// handed over (it may be showing a prompt to the user).
constexpr int kHandOffWaitMs = 30000;

QStringList ArgumentsOf(int argc, char **argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// What a second start hands over: "EXIT", an existing file (made absolute,
// since the running instance has another working folder) or a browser
// hand-off; anything else only brings the running instance forward. A file
// is looked for before the hand-off, so that "IEEE.png" is still a picture.
QString MacroFor(const QStringList &arguments) {
  if (arguments.isEmpty())
    return QString();
  const QString last = arguments.last();
  if (last == QLatin1String("EXIT"))
    return last;
  const QFileInfo info(last);
  if (info.isFile() || info.isDir())
    return info.absoluteFilePath();
  if (last.startsWith(QLatin1String("IE")))
    return last;
  return QString();
}

} // namespace

int main(int argc, char **argv) {
  TuneAllocatorForPictures();
  const QStringList arguments = ArgumentsOf(argc, argv);
  const QString exeName = GetAppExeName();

  std::optional<InstanceLock> lock;
  {
    // The search and the hand-off need an event loop object but no display:
    // "EXIT" and a second start work without one.
    QCoreApplication probe(argc, argv);
    lock.emplace(InstanceMutexName(exeName));
    if (!exeName.isEmpty() && !lock->Acquired()) {
      InstanceClient client(exeName);
      if (FindRunningMainWindow(client)) {
        client.SendMacro(MacroFor(arguments), kHandOffWaitMs);
        return 0;
      }
    }
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("EXIT"))
      return 0;
  }

  QApplication app(argc, argv);
  InitResources();
  QApplication::setApplicationName(QStringLiteral("Orvix Image Browser 4"));
  // Lets desktops match the window to our desktop entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("orvix-image-browser-4"));
  QApplication::setOrganizationName(QStringLiteral("Vantrel Technologies"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/orvix.svg")));

  TMainIBForm mainForm(arguments);
  mainForm.CreateDialogs();

  InstanceServer server(exeName);
  server.SetIdentity(mainForm.IBDDEHelper()->text());
  QObject::connect(&server, &InstanceServer::MacroReceived, &mainForm, &TMainIBForm::Zeph_MainExecuteMacro);
  QObject::connect(&server, &InstanceServer::CopyDataReceived, &mainForm, &TMainIBForm::WMCopyData);
  server.Listen(lock->Acquired());

  mainForm.show();
  return app.exec();
}
