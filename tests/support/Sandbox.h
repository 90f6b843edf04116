#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Points HOME, the XDG folders and TMPDIR at fresh folders of their own, so
// that a test sees a brand-new user: no settings, no caches, no trash.
// The test main installs one for every test; tests reach it through
// Sandbox::Current().
class Sandbox {
public:
  Sandbox();
  ~Sandbox();

  static Sandbox *Current();

  QString Root() const { return dir_.path(); }
  QString Home() const;
  QString ConfigHome() const;
  QString DataHome() const;
  QString CacheHome() const;
  QString RuntimeDir() const;
  QString TempDir() const;
  // A folder for the test's own fixture files.
  QString Work() const;

private:
  QTemporaryDir dir_;
  QByteArray savedEnvironment_[6];
};
