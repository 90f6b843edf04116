#include "folders/FolderItem.h"

#include "common/FileTypes.h"

#include <QDir>
#include <QLocale>

QString FolderItem::Name() const {
  // FileName is a public field and may have been assigned since.
  const qsizetype length = nameOfPath.size();
  if (length > 0 && FileName.size() > length && FileName.endsWith(nameOfPath) &&
      (FileName.at(FileName.size() - length - 1) == QLatin1Char('/') ||
       FileName.at(FileName.size() - length - 1) == QDir::separator()))
    return nameOfPath;
  // Web folders join with "/", local ones with the native separator; on
  // Linux both are "/", where a backslash is an ordinary name character.
  const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
  const qsizetype native = FileName.lastIndexOf(QDir::separator());
  return FileName.mid(qMax(slash, native) + 1);
}

void FolderItem::SetPath(const QString &folder, const QString &name) {
  FileName = JoinPath(folder, name);
  nameOfPath = name;
}

void FolderItem::UpdateNameKey(const QCollator &collator) {
  nameKey = collator.sortKey(Name());
  keyedFileName = FileName;
}

QCollator FolderItemCollator() {
  QCollator collator{QLocale()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setNumericMode(false);
  return collator;
}
