#pragma once

#include <QString>
#include <QStringList>

// A web-site profile: where the harvester starts and how it logs in.
struct TWWWSettings {
  QString StartAddress;
  QString PageMask = QStringLiteral("*");
  bool UseBasicAuthentication = false;
  QString UserName;
  QString Password;
  // Sent with every request of the folder.
  QStringList Cookies;
};
