#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

// The program keeps its preferences in one per-user key. On Linux the key is
// an INI file; every value is stored as text, whatever its logical type.
class RegistryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One opening of the key. Reads see the file as it was when the key was
// opened; writes are collected and reach the disk together on Commit(), so a
// failed commit leaves every stored value as it was.
class RegistryKey {
public:
  RegistryKey();
  ~RegistryKey();
  RegistryKey(const RegistryKey &) = delete;
  RegistryKey &operator=(const RegistryKey &) = delete;

  static QString FilePath();

  std::optional<QString> Value(const QString &name) const;
  void SetValue(const QString &name, const QString &text);

  // Subkeys such as "WinState" and "RecentFolders".
  std::optional<QString> Value(const QString &subkey, const QString &name) const;
  void SetValue(const QString &subkey, const QString &name, const QString &text);
  void RemoveSubkey(const QString &subkey);
  QStringList ValueNames(const QString &subkey) const;

  // Writes the collected values. Throws RegistryError when they could not be
  // stored; a file that could not be parsed is copied aside first, never
  // silently overwritten.
  void Commit();

private:
  std::unique_ptr<QSettings> settings_;
  bool dirty_ = false;
};

// Text encodings of the value types.
QString RegBoolText(bool value);
bool ParseRegBool(const QString &text, bool defaultValue);
int ParseRegInt(const QString &text, int defaultValue);
double ParseRegFloat(const QString &text, double defaultValue);

QString ReadRegString(const QString &name);
QString ReadRegStringDef(const QString &name, const QString &defaultValue);
bool ReadRegBool(const QString &name, bool defaultValue);
int ReadRegInt(const QString &name, int defaultValue);
// A value outside [minimum, maximum] gives the default, so that a
// hand-edited file cannot push the program into states it does not handle.
int ReadRegInt(const QString &name, int defaultValue, int minimum, int maximum);
double ReadRegFloat(const QString &name, double defaultValue);

// Throws RegistryError when the value cannot be stored.
void WriteRegString(const QString &name, const QString &text);
void WriteRegBool(const QString &name, bool value);
void WriteRegInt(const QString &name, int value);

// Floating-point values are stored with the user's decimal separator.
QString RegFloatText(double value);
