#include "Sandbox.h"

#include <QDir>
#include <QFile>

namespace {

const char *const kVariables[6] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                   "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
const char *const kFolders[6] = {"home", "config", "data", "cache", "runtime", "tmp"};

Sandbox *g_current = nullptr;

} // namespace

Sandbox::Sandbox() {
  for (int i = 0; i < 6; ++i) {
    savedEnvironment_[i] = qgetenv(kVariables[i]);
    const QString folder = dir_.path() + QLatin1Char('/') + QLatin1String(kFolders[i]);
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(kVariables[i], QFile::encodeName(folder));
  }
  QDir().mkpath(work());
  g_current = this;
}

Sandbox::~Sandbox() {
  for (int i = 0; i < 6; ++i) {
    if (savedEnvironment_[i].isNull())
      qunsetenv(kVariables[i]);
    else
      qputenv(kVariables[i], savedEnvironment_[i]);
  }
  if (g_current == this)
    g_current = nullptr;
}

Sandbox *Sandbox::current() { return g_current; }

QString Sandbox::home() const { return root() + QStringLiteral("/home"); }
QString Sandbox::configHome() const { return root() + QStringLiteral("/config"); }
QString Sandbox::dataHome() const { return root() + QStringLiteral("/data"); }
QString Sandbox::cacheHome() const { return root() + QStringLiteral("/cache"); }
QString Sandbox::runtimeDir() const { return root() + QStringLiteral("/runtime"); }
QString Sandbox::tempDir() const { return root() + QStringLiteral("/tmp"); }
QString Sandbox::work() const { return root() + QStringLiteral("/work"); }
