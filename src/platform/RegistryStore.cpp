/*
 * Keeps the program's preferences as text in a per-user INI file through QSettings. A RegistryKey
 * opens the file when constructed; SetValue and RemoveSubkey only mark the key dirty, and Commit
 * writes everything at once. Commit copies aside a file that fails LooksLikeIniFile, then creates
 * the file with owner-only permissions, and only then lets QSettings write it. The free Read and
 * Write functions each open a fresh key, so every read parses the file again and every write
 * commits at once.
 */
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

namespace {

// QSettings stores keys that have no group in the [General] section of an INI file, so ValueNames
// looks there for the top-level names.
const QString kGeneral = QStringLiteral("General");

QString KeyFor(const QString &subkey, const QString &name) {
  // QSettings treats "/" and "\" in a key as group separators; the program's
  // value names never contain them, but a subkey path is joined with "/".
  return subkey.isEmpty() ? name : subkey + QLatin1Char('/') + name;
}

// QSettings parses almost anything without complaint and would then write
// its own reading of a damaged file over it. Decide for ourselves whether the
// text on disk is an INI file we can safely replace.
bool LooksLikeIniFile(const QByteArray &bytes) {
  // A NUL byte or text that is not valid UTF-8 counts as damaged.
  if (bytes.contains('\0'))
    return false;
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder(bytes);
  if (decoder.hasError())
    return false;
  const auto lines = QStringView(text).split(QLatin1Char('\n'));
  for (QStringView line : lines) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
      continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
      continue;
    // A setting line needs "=" after at least one character: "Left=10" passes, while "=10" and
    // "Left" do not. An empty file has no lines that can fail, so it passes.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
      return false;
  }
  return true;
}

// Never overwrites an earlier backup: when "x.ini.bak" exists the copy goes to "x.ini.bak2", then
// "x.ini.bak3", and so on.
QString BackupPathFor(const QString &path) {
  QString candidate = path + QStringLiteral(".bak");
  for (int n = 2; QFileInfo::exists(candidate); ++n)
    candidate = path + QStringLiteral(".bak%1").arg(n);
  return candidate;
}

// Makes sure the file exists with owner-only permissions before anything is
// written into it: it may hold the proxy password.
void PrepareFile(const QString &path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.exists()) {
    if (file.open(QIODevice::WriteOnly))
      file.close();
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Throws before anything is written, so a file that cannot be read or copied aside stays as it is.
// A missing file, or one that passes LooksLikeIniFile, needs no copy.
void KeepDamagedCopy(const QString &path) {
  QFile file(path);
  if (!file.exists())
    return;
  if (!file.open(QIODevice::ReadOnly))
    throw RegistryError("cannot read " + path.toStdString());
  const QByteArray bytes = file.readAll();
  file.close();
  if (LooksLikeIniFile(bytes))
    return;
  const QString backup = BackupPathFor(path);
  if (!QFile::copy(path, backup))
    throw RegistryError("cannot keep a copy of the damaged settings file " + path.toStdString());
  QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

RegistryKey::RegistryKey() : settings_(std::make_unique<QSettings>(FilePath(), QSettings::IniFormat)) {}

RegistryKey::~RegistryKey() = default;

QString RegistryKey::FilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Vantrel Technologies/Orvix Image Browser 4.ini");
}

std::optional<QString> RegistryKey::Value(const QString &name) const { return Value(QString(), name); }

void RegistryKey::SetValue(const QString &name, const QString &text) { SetValue(QString(), name, text); }

std::optional<QString> RegistryKey::Value(const QString &subkey, const QString &name) const {
  // A missing value gives an invalid QVariant and so nullopt, which keeps an absent value apart
  // from an empty one.
  const QVariant v = settings_->value(KeyFor(subkey, name));
  if (!v.isValid())
    return std::nullopt;
  // A hand-edited value with an unquoted comma reads as a list; the stored
  // text is what the user wrote.
  if (v.typeId() == QMetaType::QStringList)
    return v.toStringList().join(QLatin1Char(','));
  if (!v.canConvert<QString>())
    return std::nullopt;
  return v.toString();
}

void RegistryKey::SetValue(const QString &subkey, const QString &name, const QString &text) {
  settings_->setValue(KeyFor(subkey, name), text);
  dirty_ = true;
}

void RegistryKey::RemoveSubkey(const QString &subkey) {
  settings_->remove(subkey);
  dirty_ = true;
}

QStringList RegistryKey::ValueNames(const QString &subkey) const {
  settings_->beginGroup(subkey.isEmpty() ? kGeneral : subkey);
  QStringList names = settings_->childKeys();
  settings_->endGroup();
  return names;
}

void RegistryKey::Commit() {
  if (!dirty_)
    return;
  const QString path = FilePath();
  // The damaged file is copied before QSettings can replace it, and the file gets its permissions
  // before it receives any values. An exception from either step leaves dirty_ set, so a later
  // Commit tries again.
  KeepDamagedCopy(path);
  PrepareFile(path);
  settings_->sync();
  if (settings_->status() == QSettings::AccessError)
    throw RegistryError("cannot write " + path.toStdString());
  dirty_ = false;
}

QString RegBoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// Accepts "True" or "False" in any case. Otherwise a number gives true when it is nonzero ("2" is
// true, "0.0" is false), and any other text, such as "yes", gives the default.
bool ParseRegBool(const QString &text, bool defaultValue) {
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
    return true;
  if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
    return false;
  bool ok = false;
  const double number = t.toDouble(&ok);
  if (ok)
    return number != 0.0;
  return defaultValue;
}

// Base 10 after trimming: " 42 " gives 42, while "4.2" and "0x10" give the default.
int ParseRegInt(const QString &text, int defaultValue) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  return ok ? value : defaultValue;
}

double ParseRegFloat(const QString &text, double defaultValue) {
  bool ok = false;
  // Uses the system locale so that it matches RegFloatText; in a locale with a decimal comma,
  // "0,5" gives 0.5.
  const double value = QLocale::system().toDouble(text.trimmed(), &ok);
  return ok ? value : defaultValue;
}

QString ReadRegString(const QString &name) { return ReadRegStringDef(name, QString()); }

QString ReadRegStringDef(const QString &name, const QString &defaultValue) {
  return RegistryKey().Value(name).value_or(defaultValue);
}

bool ReadRegBool(const QString &name, bool defaultValue) {
  const auto text = RegistryKey().Value(name);
  return text ? ParseRegBool(*text, defaultValue) : defaultValue;
}

int ReadRegInt(const QString &name, int defaultValue) {
  const auto text = RegistryKey().Value(name);
  return text ? ParseRegInt(*text, defaultValue) : defaultValue;
}

// The default itself is returned unchecked: with the range 1 to 10, a stored "12" gives
// defaultValue whatever it is.
int ReadRegInt(const QString &name, int defaultValue, int minimum, int maximum) {
  const int value = ReadRegInt(name, defaultValue);
  return value < minimum || value > maximum ? defaultValue : value;
}

double ReadRegFloat(const QString &name, double defaultValue) {
  const auto text = RegistryKey().Value(name);
  return text ? ParseRegFloat(*text, defaultValue) : defaultValue;
}

void WriteRegString(const QString &name, const QString &text) {
  RegistryKey key;
  key.SetValue(name, text);
  key.Commit();
}

void WriteRegBool(const QString &name, bool value) { WriteRegString(name, RegBoolText(value)); }

void WriteRegInt(const QString &name, int value) { WriteRegString(name, QString::number(value)); }

QString RegFloatText(double value) {
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  // Fifteen significant digits with no group separators, so in an English locale 1234567.5 becomes
  // "1234567.5" and not "1,234,567.5".
  return locale.toString(value, 'g', 15);
}
