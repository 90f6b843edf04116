/*
 * Keeps an INI file as a list of sections of raw lines, so keys are found by case-insensitive name
 * while every other line is kept as it was. Load splits the text into a headerless preamble
 * followed by one section per "[name]" line. Each line keeps its raw text, plus a trimmed key and
 * value when it has a "=" after its first character and does not start with ";". WriteString edits
 * that list in memory; nothing reaches the disk until Save writes a temporary file and renames it
 * over the target. Callers load, change, then save.
 */
#include "web/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Tr(const char *text) { return QCoreApplication::translate("IniFile", text); }

bool SameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString SingleLine(QString text) {
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// write may take fewer bytes than asked, so the loop runs until all are written and retries a call
// interrupted by a signal.
bool WriteAll(int fd, const QByteArray &bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += written;
  }
  return true;
}

} // namespace

bool IniFile::Load(const QString &path, QString *error) {
  sections_.clear();
  QFile file(path);
  // A missing file leaves no sections at all and still succeeds.
  if (!file.exists())
    return true;
  if (!file.open(QIODevice::ReadOnly)) {
    if (error)
      *error = Tr("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
  }
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF"))
    bytes.remove(0, 3);
  const QString text = QString::fromUtf8(bytes);
  Section preamble;
  preamble.hasHeader = false;
  // The preamble holds the lines before the first header; having no header, Save writes its lines
  // bare and FindSection never matches it.
  sections_.push_back(preamble);
  for (QString rawLine : text.split(QLatin1Char('\n'))) {
    if (rawLine.endsWith(QLatin1Char('\r')))
      rawLine.chop(1);
    const QString line = rawLine.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
      Section section;
      // "[Site]" gives close 5 and mid(1, 4), which is "Site"; "[Site" has no "]", so close is -1
      // and mid(1, -1) takes the rest, also "Site"; "[]" gives an empty name.
      section.name = line.mid(1, close > 0 ? close - 1 : -1).trimmed();
      sections_.push_back(section);
      continue;
    }
    Line entry;
    entry.raw = rawLine;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // equals must be above 0, so a line starting with "=" gets no key and is kept as raw text
    // only.
    if (equals > 0 && !line.startsWith(QLatin1Char(';'))) {
      entry.key = line.left(equals).trimmed();
      entry.value = line.mid(equals + 1).trimmed();
    }
    sections_.back().lines.push_back(entry);
  }
  // The final line break does not make a line.
  if (!sections_.back().lines.empty() && sections_.back().lines.back().raw.isEmpty())
    sections_.back().lines.pop_back();
  return true;
}

bool IniFile::Save(const QString &path, QString *error) const {
  QByteArray bytes;
  for (const Section &section : sections_) {
    if (section.hasHeader)
      bytes += '[' + section.name.toUtf8() + "]\n";
    for (const Line &line : section.lines)
      bytes += line.raw.toUtf8() + '\n';
  }
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  const auto fail = [&](const QString &reason) {
    if (error)
      *error = Tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason);
    return false;
  };
  if (!QDir().mkpath(folder))
    return fail(Tr("the folder cannot be created"));
  // The temporary name starts with "." and lies in the target's own folder, so the final rename
  // never crosses file systems.
  QByteArray pattern =
      QFile::encodeName(folder + QLatin1String("/.") + info.fileName() + QLatin1String(".XXXXXX"));
  // mkstemp creates the file with mode 0600.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0)
    return fail(SystemError(errno));
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
    // errno is saved first because close and unlink may overwrite it.
    const int saved = errno;
    ::close(fd);
    ::unlink(pattern.constData());
    return fail(SystemError(saved));
  }
  // A failed close counts as a failed write; the target is replaced only after the data was
  // flushed and closed.
  if (::close(fd) != 0 || ::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
    const int saved = errno;
    ::unlink(pattern.constData());
    return fail(SystemError(saved));
  }
  // The rename itself reaches the disk with the folder.
  const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

// The first section with that name wins, as Load keeps duplicates in file order.
const IniFile::Section *IniFile::FindSection(const QString &name) const {
  for (const Section &section : sections_) {
    if (section.hasHeader && SameName(section.name, name))
      return &section;
  }
  return nullptr;
}

std::optional<QString> IniFile::Value(const QString &sectionName, const QString &key) const {
  const Section *section = FindSection(sectionName);
  if (!section)
    return std::nullopt;
  for (const Line &line : section->lines) {
    if (!line.key.isEmpty() && SameName(line.key, key))
      return line.value;
  }
  return std::nullopt;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const {
  return Value(section, key).value_or(defaultValue);
}

void IniFile::WriteString(const QString &sectionName, const QString &key, const QString &value) {
  const QString cleanKey = SingleLine(key).trimmed();
  const QString cleanValue = SingleLine(value);
  // The raw line keeps the value untrimmed after "=", while the stored key and value are trimmed
  // as Load would parse them from that raw text.
  Line entry{cleanKey, cleanValue.trimmed(), cleanKey + QLatin1Char('=') + cleanValue};
  // FindSection returns a pointer into sections_, which this non-const method may change.
  auto *section = const_cast<Section *>(FindSection(sectionName));
  if (!section) {
    Section added;
    added.name = SingleLine(sectionName).trimmed();
    sections_.push_back(added);
    // The pointer is taken after push_back, which may move the earlier sections.
    section = &sections_.back();
  }
  for (Line &line : section->lines) {
    if (!line.key.isEmpty() && SameName(line.key, cleanKey)) {
      line = entry;
      return;
    }
  }
  // After the section's last entry, before the blank lines that part it
  // from the next section.
  auto at = section->lines.end();
  // With lines "a=1", "x=2", "", "", at steps back over the two blank lines, so the entry goes in
  // right after "x=2".
  while (at != section->lines.begin() && std::prev(at)->raw.trimmed().isEmpty())
    --at;
  section->lines.insert(at, entry);
}

void IniFile::EraseSection(const QString &name) {
  // The preamble has no header and is never erased.
  std::erase_if(sections_,
                [&](const Section &section) { return section.hasHeader && SameName(section.name, name); });
}

bool IniFile::SectionExists(const QString &section) const { return FindSection(section) != nullptr; }

QStringList IniFile::SectionNames() const {
  QStringList names;
  for (const Section &section : sections_) {
    if (section.hasHeader)
      names.append(section.name);
  }
  return names;
}
