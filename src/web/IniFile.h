#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A settings file with the semantics of Windows INI files: sections and keys
// are found without regard to letter case, the first occurrence of a section
// or key wins, values are taken as they stand (no quoting, no escaping;
// surrounding blanks dropped). Lines the file holds that are not touched
// (comments, other sections, unknown keys) are written back unchanged.
class IniFile {
public:
  // Reads the file; a missing file is an empty one. False with error set
  // when it exists but cannot be read.
  bool Load(const QString &path, QString *error = nullptr);
  // Writes the whole file atomically (a temporary file in the same folder,
  // flushed to disk, renamed over the old one), readable by the user only.
  bool Save(const QString &path, QString *error = nullptr) const;

  std::optional<QString> Value(const QString &section, const QString &key) const;
  QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
  // Sets the first occurrence of the key, or adds it at the end of the
  // section (or of a new section). Line breaks in names or values become
  // spaces, so a value can never make lines of its own.
  void WriteString(const QString &section, const QString &key, const QString &value);
  // Removes every section of that name.
  void EraseSection(const QString &section);
  bool SectionExists(const QString &section) const;
  QStringList SectionNames() const;

private:
  struct Line {
    QString key; // empty for comments, blank and unreadable lines
    QString value;
    QString raw;
  };
  struct Section {
    QString name;
    bool hasHeader = true;
    std::vector<Line> lines;
  };
  const Section *FindSection(const QString &name) const;
  std::vector<Section> sections_;
};
