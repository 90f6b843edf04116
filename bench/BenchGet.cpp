// orvix-bench get: one GET through a client set up exactly as a harvesting
// thread sets up its own, from a profile made of the options, so that the
// HTTP path can be timed against curl.

#include "BenchCommands.h"
#include "common/Utilities.h"
#include "web/HttpClientSetup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

int GetUsage() {
  std::fputs(
      "usage: orvix-bench get URL OUT [--user U --password P --basic-auth] [--cookie LINE]\n"
      "                        [--proxy HOST:PORT] [--proxy-user U --proxy-password P] [--list FILE]\n",
      stderr);
  return 2;
}

void Print(const QString &line) {
  std::fputs(line.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
}

} // namespace

// URL and OUT are positional and required, and the options follow them.
int BenchGet(const QStringList &arguments) {
  if (arguments.size() < 2)
    return GetUsage();
  TWWWSettings profile;
  TProxySettings proxy;
  profile.StartURL = arguments.at(0);
  const QString out = arguments.at(1);
  QString listFile;
  for (qsizetype i = 2; i < arguments.size(); ++i) {
    const QString &option = arguments.at(i);
    // --basic-auth is the only option without a value. Any other option given last ends in the
    // usage text.
    const bool hasValue = i + 1 < arguments.size();
    if (option == QLatin1String("--basic-auth")) {
      profile.UseBasicAuth = true;
    } else if (!hasValue) {
      return GetUsage();
    } else if (option == QLatin1String("--user")) {
      profile.UserName = arguments.at(++i);
    } else if (option == QLatin1String("--password")) {
      profile.Password = arguments.at(++i);
    } else if (option == QLatin1String("--cookie")) {
      profile.Cookies.append(arguments.at(++i));
    } else if (option == QLatin1String("--proxy")) {
      // The last colon splits host from port, so "proxy:8080" gives host "proxy" and port 8080. A
      // value with no colon, a leading colon or a non-numeric port ends in the usage text.
      const QString hostPort = arguments.at(++i);
      const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
      bool ok = colon > 0;
      proxy.UseWebProxy = true;
      proxy.HostName = ok ? hostPort.left(colon) : hostPort;
      proxy.Port = ok ? hostPort.mid(colon + 1).toInt(&ok) : 80;
      if (!ok)
        return GetUsage();
    } else if (option == QLatin1String("--proxy-user")) {
      // Giving a proxy user also turns proxy authentication on.
      proxy.UseAuthentication = true;
      proxy.UserName = arguments.at(++i);
    } else if (option == QLatin1String("--proxy-password")) {
      proxy.Password = arguments.at(++i);
    } else if (option == QLatin1String("--list")) {
      listFile = arguments.at(++i);
    } else {
      return GetUsage();
    }
  }

  // With --list, URL and every line of FILE are fetched back to back through
  // the one client, each into the folder OUT under its own name.
  QStringList urls = {profile.StartURL};
  // OUT is made as a folder only in list mode; otherwise it is the single output file.
  if (!listFile.isEmpty()) {
    QFile list(listFile);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
      Print(QStringLiteral("status 0"));
      Print(QStringLiteral("error Cannot read %1: %2").arg(listFile, list.errorString()));
      return 1;
    }
    // Each line is trimmed and blank ones are skipped, so a trailing newline adds no URL.
    for (const QByteArray &line : list.readAll().split('\n')) {
      if (!line.trimmed().isEmpty())
        urls.append(QString::fromUtf8(line.trimmed()));
    }
    QDir().mkpath(out);
  }

  // One client serves every URL. It is set up before the timer starts, so its setup is outside ms.
  HttpClient client;
  ConfigureHttpClient(client, profile, proxy, {}, {});
  QElapsedTimer timer;
  timer.start();
  HttpResult last;
  qint64 bytes = 0;
  int failed = 0;
  for (const QString &url : std::as_const(urls)) {
    // In list mode, each URL is saved inside OUT under the name URLFileName gives it.
    const QString target = listFile.isEmpty() ? out : QDir(out).filePath(URLFileName(url));
    last = client.GetToFile(url, target);
    // bytes is summed over every URL, while failed counts the results that IsSuccess rejects.
    bytes += last.bytesReceived;
    if (!last.IsSuccess())
      ++failed;
  }
  const qint64 ms = timer.elapsed();
  // status, error and final_url describe only the last URL fetched.
  if (!last.ok) {
    Print(QStringLiteral("status 0"));
    Print(QStringLiteral("error %1").arg(last.error));
  } else {
    Print(QStringLiteral("status %1").arg(last.status));
  }
  Print(QStringLiteral("bytes %1").arg(bytes));
  if (last.ok)
    Print(QStringLiteral("final_url %1").arg(last.finalUrl));
  if (!listFile.isEmpty()) {
    Print(QStringLiteral("files %1").arg(urls.size()));
    Print(QStringLiteral("failed %1").arg(failed));
  }
  Print(QStringLiteral("ms %1").arg(ms));
  // Any failed URL makes the exit status 1.
  return failed == 0 ? 0 : 1;
}
