#include "web/LocalNames.h"

#include "common/Utilities.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

namespace {

// Room left below the file system's 255 bytes for "(NNNN)" and a type
// extension added later.
constexpr int kMaxBaseNameBytes = 255 - 16;

} // namespace

QString PlainLocalName() { return QStringLiteral("picture"); }

QString ShortenFileName(const QString &fileName, int maxBytes) {
  if (fileName.toUtf8().size() <= maxBytes)
    return fileName;
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  QString extension = dot > 0 ? fileName.mid(dot) : QString();
  if (extension.toUtf8().size() > 16)
    extension.clear();
  QString stem = fileName.left(fileName.size() - extension.size());
  const int budget = maxBytes - int(extension.toUtf8().size());
  while (!stem.isEmpty() && stem.toUtf8().size() > budget) {
    stem.chop(1);
    // Never leave half of a surrogate pair behind.
    if (!stem.isEmpty() && stem.back().isHighSurrogate())
      stem.chop(1);
  }
  return stem + extension;
}

QString SafeLocalName(const QString &url) {
  const QString decoded = QUrl::fromPercentEncoding(URLFileName(url).toUtf8());
  QString name;
  name.reserve(decoded.size());
  for (const QChar c : decoded) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f ||
        c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
      continue;
    name.append(c);
  }
  name = name.trimmed();
  while (name.startsWith(QLatin1Char('.')))
    name.remove(0, 1);
  if (name.isEmpty())
    return PlainLocalName();
  return ShortenFileName(name, kMaxBaseNameBytes);
}

QString AddExtensionForMime(const QString &fileName, const QString &contentType) {
  struct Rule {
    const char *type;
    std::initializer_list<const char *> kept;
    const char *appended;
  };
  static const Rule rules[] = {
      {"image/gif", {".gif"}, ".gif"},
      {"image/jpeg", {".jpg", ".jpeg", ".jpe"}, ".jpg"},
      {"image/x-png", {".png"}, ".png"},
      {"image/x-ms-bmp", {".bmp"}, ".bmp"},
  };
  const QString name = QFileInfo(fileName).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot >= 0 ? name.mid(dot).toLower() : QString();
  for (const Rule &rule : rules) {
    if (contentType != QLatin1String(rule.type))
      continue;
    for (const char *kept : rule.kept) {
      if (extension == QLatin1String(kept))
        return fileName;
    }
    return fileName + QLatin1String(rule.appended);
  }
  return fileName;
}

QString MoveIntoPlace(QTemporaryFile &download, const QString &fileName) {
  // QFile::rename never replaces an existing name (nor a symbolic link);
  // when another file takes the name first, the next free one is tried.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const QString candidate = UniqueFileName(fileName);
    if (download.rename(candidate)) {
      // The name is the picture's now, no longer a temporary one.
      download.setAutoRemove(false);
      return candidate;
    }
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
      return QString();
  }
  return QString();
}
