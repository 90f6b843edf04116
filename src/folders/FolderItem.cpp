#include "folders/FolderItem.h"

#include <QDir>
#include <QLocale>

QString FolderItem::Name() const {
  // Web folders join with "/", local ones with the native separator; on
  // Linux both are "/", where a backslash is an ordinary name character.
  const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
  const qsizetype native = FileName.lastIndexOf(QDir::separator());
  return FileName.mid(qMax(slash, native) + 1);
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
