/*
 * Gives each test a private user environment. The constructor saves six environment variables and
 * points each at its own owner-only folder under a temporary directory. It then registers the
 * sandbox as current. The destructor restores the saved values, unsetting those that were null.
 */
#include "Sandbox.h"

#include <QDir>
#include <QFile>

namespace {

// kVariables and kFolders are parallel arrays: the variable at index i points at the folder at the
// same index. The getters below rebuild the same paths.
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
    // Owner-only access matches what the XDG base directory rules demand of XDG_RUNTIME_DIR.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(kVariables[i], QFile::encodeName(folder));
  }
  QDir().mkpath(Work());
  g_current = this;
}

Sandbox::~Sandbox() {
  for (int i = 0; i < 6; ++i) {
    if (savedEnvironment_[i].isNull())
      qunsetenv(kVariables[i]);
    else
      qputenv(kVariables[i], savedEnvironment_[i]);
  }
  // A newer sandbox that registered itself meanwhile keeps its place.
  if (g_current == this)
    g_current = nullptr;
}

Sandbox *Sandbox::Current() { return g_current; }

QString Sandbox::Home() const { return Root() + QStringLiteral("/home"); }
QString Sandbox::ConfigHome() const { return Root() + QStringLiteral("/config"); }
QString Sandbox::DataHome() const { return Root() + QStringLiteral("/data"); }
QString Sandbox::CacheHome() const { return Root() + QStringLiteral("/cache"); }
QString Sandbox::RuntimeDir() const { return Root() + QStringLiteral("/runtime"); }
QString Sandbox::TempDir() const { return Root() + QStringLiteral("/tmp"); }
QString Sandbox::Work() const { return Root() + QStringLiteral("/work"); }
