#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

// The record kept with each item of a folder view, beside its thumbnail.
//
// Times are whole milliseconds since the epoch (UTC) rather than QDateTime:
// comparing two of them is then exact and cheap, and "differ by less than one
// millisecond" becomes plain equality, which keeps the sort a strict weak
// ordering. Unknown times are 0. Local time is only for showing them.
struct FolderItem {
  QString FileName;   // full path: the folder joined with the file name
  QString WebAddress; // web folders: where the image was downloaded from
  QString Referrer;   // web folders: the page the image was found on
  QString TargetLink; // web folders: the page the image linked to, if any
  QString InfoText;   // "640 x 480"; empty until the dimensions are known
  qint64 ModifiedMs = 0;
  qint64 CreatedMs = 0;
  qint64 SizeBytes = 0;
  qint64 PixelCount = 0; // width × height; 0 until known
  int IconIndex = -1;    // negative when no icon could be had
  // The header could not be read: the dimension filling passes the item by
  // until the file changes, so one bad file cannot hold up the rest.
  bool DimensionsUnreadable = false;
  // Given by the model that holds the item; follows the item when rows move.
  quint32 ModelId = 0;

  QDateTime Modified() const { return QDateTime::fromMSecsSinceEpoch(ModifiedMs); }
  QDateTime Created() const { return QDateTime::fromMSecsSinceEpoch(CreatedMs); }
  void SetModified(const QDateTime &time) { ModifiedMs = time.isValid() ? time.toMSecsSinceEpoch() : 0; }
  void SetCreated(const QDateTime &time) { CreatedMs = time.isValid() ? time.toMSecsSinceEpoch() : 0; }

  // The last component of FileName. All items of a view share one folder, so
  // ordering by this is ordering by full path, at a fraction of the key size.
  QString Name() const;
  // Sets FileName from a folder and a name, keeping the name itself so that
  // Name() costs no allocation.
  void SetPath(const QString &folder, const QString &name);

  // Collating a name once instead of on every comparison is what makes
  // sorting a folder of 100 000 files quick. The key remembers the name it
  // was made from, so a renamed item (FileName assigned anew) is noticed.
  bool NameKeyIsCurrent() const { return nameKey.has_value() && keyedFileName == FileName; }
  void UpdateNameKey(const QCollator &collator);
  // Only meaningful while NameKeyIsCurrent().
  const QCollatorSortKey &NameKey() const { return *nameKey; }

private:
  QString nameOfPath; // the last component of FileName, when known
  QString keyedFileName;
  std::optional<QCollatorSortKey> nameKey;
};

// How names, types and web addresses of items are compared: the user's
// locale, letter case ignored. Numbers inside names compare digit by digit
// ("img10" before "img9"), as plain text comparison does.
QCollator FolderItemCollator();
