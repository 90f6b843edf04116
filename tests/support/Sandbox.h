#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Points HOME, the XDG folders and TMPDIR at fresh folders of their own, so
// that a test sees a brand-new user: no settings, no caches, no trash.
// The test main installs one for every test; tests reach it through
// Sandbox::current().
class Sandbox {
public:
  Sandbox();
  ~Sandbox();

  static Sandbox *current();

  QString root() const { return dir_.path(); }
  QString home() const;
  QString configHome() const;
  QString dataHome() const;
  QString cacheHome() const;
  QString runtimeDir() const;
  QString tempDir() const;
  // A folder for the test's own fixture files.
  QString work() const;

private:
  QTemporaryDir dir_;
  QByteArray savedEnvironment_[6];
};
