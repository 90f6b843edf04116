#include "platform/FileProperties.h"

#include "platform/WidgetUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <memory>

namespace {

// A file manager that is busy starting may take a while to answer.
constexpr int kReplyTimeoutMs = 5000;

void ReportFailure(const QString &path) {
  ShowMessageDlg(QCoreApplication::translate(
                     "FileProperties", "The properties of \"%1\" cannot be shown: no file manager answered.")
                     .arg(QDir::toNativeSeparators(path)),
                 MsgDlgType::Error, QMessageBox::Ok);
}

} // namespace

QProcess *ShowFileProperties(const QString &path, QObject *context) {
  // A comma would split dbus-send's array, so it travels encoded like the
  // rest of the address.
  QString url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
  url.replace(QLatin1Char(','), QLatin1String("%2C"));
  auto *call = new QProcess(context ? context : QCoreApplication::instance());
  call->setObjectName(QStringLiteral("FilePropertiesCall"));
  call->setProcessChannelMode(QProcess::MergedChannels);
  // Reported once, whichever of the two signals comes (a program that does
  // not start sends only errorOccurred, one that fails only finished).
  auto reported = std::make_shared<bool>(false);
  const auto done = [call, path, reported](bool succeeded) {
    if (*reported)
      return;
    *reported = true;
    call->deleteLater();
    if (!succeeded)
      ReportFailure(path);
  };
  QObject::connect(call, &QProcess::finished, call, [done](int exitCode, QProcess::ExitStatus status) {
    done(status == QProcess::NormalExit && exitCode == 0);
  });
  QObject::connect(call, &QProcess::errorOccurred, call, [done](QProcess::ProcessError error) {
    // A crash or a read error is followed by finished; only a program that
    // never started ends here.
    if (error == QProcess::FailedToStart)
      done(false);
  });
  call->start(QStringLiteral("dbus-send"),
              {QStringLiteral("--session"), QStringLiteral("--print-reply"),
               QStringLiteral("--reply-timeout=%1").arg(kReplyTimeoutMs),
               QStringLiteral("--dest=org.freedesktop.FileManager1"),
               QStringLiteral("/org/freedesktop/FileManager1"),
               QStringLiteral("org.freedesktop.FileManager1.ShowItemProperties"),
               QStringLiteral("array:string:") + url, QStringLiteral("string:")});
  return call;
}
