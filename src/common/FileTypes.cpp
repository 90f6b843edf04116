/*
 * Decides image types by file-name extension against one fixed table of 32 supported types, from
 * which the 11 save types and the 15 web filters are built. Every lookup table is a function-local
 * static built on first use, so callers share them without setting anything up. Descriptions are
 * held as English source texts and are translated each time they are returned. The file also holds
 * the shared path helpers: web-address detection, joining a folder and a name, and locating the
 * program's executable, whose found path is cached under a mutex.
 */
#include "common/FileTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

const char *const kContext = "FileTypes";

#ifdef Q_OS_WIN
// The executable's fixed file name depends on the platform; AppExeNameIn looks for exactly this
// name.
const QString kProgramFileName = QStringLiteral("Pictor4.exe");
#else
const QString kProgramFileName = QStringLiteral("Pictor4");
#endif
// GetDocIconPath expects this icon beside the executable.
const QString kDocIconFileName = QStringLiteral("orvix-doc.ico");

// Translated on output, so that a translator loaded after start-up still
// applies; the tables themselves hold the English source texts.
QString Translated(const QString &text) {
  return QCoreApplication::translate(kContext, text.toUtf8().constData());
}

// The hash maps each extension to its position in SupportedImageTypes and is built once: ".jpg"
// gives 1, while an empty or unknown extension gives -1.
int SupportedIndexOf(const QString &extension) {
  static const QHash<QString, int> index = [] {
    QHash<QString, int> result;
    const QList<ImageTypeInfo> &types = SupportedImageTypes();
    for (int i = 0; i < types.size(); ++i)
      result.insert(types[i].extension, i);
    return result;
  }();
  return index.value(extension, -1);
}

// Of these six, only ".ico" and ".cur" appear in the supported table; the other four already fail
// IsSaveFormat through SupportedIndexOf.
bool IsReadOnlyExtension(const QString &extension) {
  static const QStringList readOnly = {QStringLiteral(".ico"), QStringLiteral(".cur"),
                                       QStringLiteral(".pcd"), QStringLiteral(".psd"),
                                       QStringLiteral(".pdd"), QStringLiteral(".psp")};
  return readOnly.contains(extension);
}

// "*.jpeg;*.jpg" as the user sees it: "*.jpeg,*.jpg".
QString ShownMasks(const QString &masks) {
  QString shown = masks;
  return shown.replace(QLatin1Char(';'), QLatin1Char(','));
}

// The description source of web filter k + 2: the save types' extensions,
// then the two read-only types a harvest may still collect.
const QStringList &WebFilterExtensions() {
  // 11 save extensions plus 2 gives 13 entries, one for each filter from 2 to 14.
  static const QStringList extensions = [] {
    QStringList result;
    for (const SaveTypeInfo &type : SaveTypes())
      result << type.extension;
    result << QStringLiteral(".cur") << QStringLiteral(".ico");
    return result;
  }();
  return extensions;
}

} // namespace

// QT_TRANSLATE_NOOP only marks each text for the translation tools; Translated does the
// translating when the text is returned. Several extensions share a description, so descriptions
// are not unique.
const QList<ImageTypeInfo> &SupportedImageTypes() {
  static const QList<ImageTypeInfo> types = {
      {QStringLiteral(".jpeg"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "JPEG Bitmap"))},
      {QStringLiteral(".jpg"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "JPEG Bitmap"))},
      {QStringLiteral(".jpe"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "JPEG Bitmap"))},
      {QStringLiteral(".cur"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Windows Cursor"))},
      {QStringLiteral(".ico"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Windows Icon"))},
      {QStringLiteral(".bmp"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Windows Bitmap"))},
      {QStringLiteral(".dib"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Windows Bitmap"))},
      {QStringLiteral(".rle"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Windows Bitmap"))},
      {QStringLiteral(".png"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Portable Network Graphics"))},
      {QStringLiteral(".wmf"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Windows Metafile"))},
      {QStringLiteral(".emf"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Enhanced Windows Metafile"))},
      {QStringLiteral(".gif"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "CompuServe Bitmap"))},
      {QStringLiteral(".pcx"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "PaintBrush"))},
      {QStringLiteral(".jp2"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "JPEG2000"))},
      {QStringLiteral(".j2k"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "JPEG2000 Code Stream"))},
      {QStringLiteral(".jpc"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "JPEG2000 Code Stream"))},
      {QStringLiteral(".j2c"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "JPEG2000 Code Stream"))},
      {QStringLiteral(".tif"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "TIFF Bitmap"))},
      {QStringLiteral(".tiff"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "TIFF Bitmap"))},
      {QStringLiteral(".fax"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "TIFF Bitmap"))},
      {QStringLiteral(".g3n"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "TIFF Bitmap"))},
      {QStringLiteral(".g3f"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "TIFF Bitmap"))},
      {QStringLiteral(".tga"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Targa Bitmap"))},
      {QStringLiteral(".targa"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Targa Bitmap"))},
      {QStringLiteral(".vda"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Targa Bitmap"))},
      {QStringLiteral(".icb"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Targa Bitmap"))},
      {QStringLiteral(".vst"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Targa Bitmap"))},
      {QStringLiteral(".win"), QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Targa Bitmap"))},
      {QStringLiteral(".pxm"),
       QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Portable Pixmap, GreyMap, BitMap"))},
      {QStringLiteral(".ppm"),
       QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Portable Pixmap, GreyMap, BitMap"))},
      {QStringLiteral(".pgm"),
       QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Portable Pixmap, GreyMap, BitMap"))},
      {QStringLiteral(".pbm"),
       QStringLiteral(QT_TRANSLATE_NOOP("FileTypes", "Portable Pixmap, GreyMap, BitMap"))},
  };
  return types;
}

QString ImageExtensionOf(const QString &nameOrPath) {
  const qsizetype lastSeparator =
      qMax(nameOrPath.lastIndexOf(QLatin1Char('/')), nameOrPath.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = nameOrPath.lastIndexOf(QLatin1Char('.'));
  // "a.PNG" gives ".png"; "dir.v2/file" gives empty because its only dot lies before the last
  // separator; "name." gives empty; ".hidden" gives ".hidden".
  if (dot <= lastSeparator || dot == nameOrPath.size() - 1)
    return {};
  return nameOrPath.mid(dot).toLower();
}

QString GetImageTypeDescription(const QString &nameOrPath) {
  const int index = SupportedIndexOf(ImageExtensionOf(nameOrPath));
  // An unknown or missing extension yields the translated word "Unknown".
  if (index < 0)
    return QCoreApplication::translate(kContext, "Unknown");
  return Translated(SupportedImageTypes()[index].description);
}

bool IsSupportedImageFile(const QString &nameOrPath) {
  return SupportedIndexOf(ImageExtensionOf(nameOrPath)) >= 0;
}

bool IsSaveFormat(const QString &nameOrPath) {
  const QString extension = ImageExtensionOf(nameOrPath);
  // ".ico" is supported but read-only, so it gives false; ".xyz" is unsupported and also gives
  // false.
  return !IsReadOnlyExtension(extension) && SupportedIndexOf(extension) >= 0;
}

QString SaveExtensionFor(const QString &extension) {
  // Only the comparison is lower-cased: ".ICO" gives ".bmp", but ".PNG" comes back unchanged as
  // ".PNG".
  const QString lower = extension.toLower();
  if (lower == QLatin1String(".ico") || lower == QLatin1String(".cur"))
    return QStringLiteral(".bmp");
  if (lower == QLatin1String(".pcd") || lower == QLatin1String(".psd") || lower == QLatin1String(".pdd") ||
      lower == QLatin1String(".psp"))
    return QStringLiteral(".jpg");
  return extension;
}

const QList<SaveTypeInfo> &SaveTypes() {
  static const QList<SaveTypeInfo> types = {
      {QStringLiteral(".jpg"), QStringLiteral("*.jpeg;*.jpg;*.jpe")},
      {QStringLiteral(".bmp"), QStringLiteral("*.bmp;*.dib;*.rle")},
      {QStringLiteral(".png"), QStringLiteral("*.png")},
      {QStringLiteral(".emf"), QStringLiteral("*.wmf;*.emf")},
      {QStringLiteral(".gif"), QStringLiteral("*.gif")},
      {QStringLiteral(".pcx"), QStringLiteral("*.pcx")},
      {QStringLiteral(".jp2"), QStringLiteral("*.jp2")},
      {QStringLiteral(".j2k"), QStringLiteral("*.j2k;*.jpc;*.j2c")},
      {QStringLiteral(".tif"), QStringLiteral("*.tif;*.tiff;*.fax;*.g3n;*.g3f")},
      {QStringLiteral(".tga"), QStringLiteral("*.tga;*.targa;*.vda;*.icb;*.vst;*.win")},
      {QStringLiteral(".pxm"), QStringLiteral("*.pxm;*.ppm;*.pgm;*.pbm")},
  };
  return types;
}

QString SaveTypeCaption(int index) {
  const QList<SaveTypeInfo> &types = SaveTypes();
  if (index < 0 || index >= types.size())
    return {};
  const SaveTypeInfo &type = types[index];
  // Index 3 gives "Enhanced Windows Metafile (*.wmf,*.emf)", because its description comes from
  // the ".emf" extension.
  return GetImageTypeDescription(type.extension) + QStringLiteral(" (") + ShownMasks(type.masks) +
         QLatin1Char(')');
}

QStringList WebFileFilterMasks() {
  static const QStringList masks = [] {
    // The resulting order is: 0 the common web types, 1 everything, 2 to 12 the save types' masks
    // in SaveTypes order, 13 cursors and 14 icons.
    QStringList result = {QStringLiteral("*.jpg;*.jpeg;*.jpe;*.gif;*.png"), QStringLiteral("*.*")};
    for (const SaveTypeInfo &type : SaveTypes())
      result << type.masks;
    result << QStringLiteral("*.cur") << QStringLiteral("*.ico");
    return result;
  }();
  return masks;
}

QString WebFileFilterCaption(int index) {
  const QStringList masks = WebFileFilterMasks();
  if (index < 0 || index >= masks.size())
    return {};
  if (index == 0)
    return QCoreApplication::translate(kContext, "Standard") + QStringLiteral(" (") + ShownMasks(masks[0]) +
           QLatin1Char(')');
  if (index == 1)
    return QCoreApplication::translate(kContext, "All") + QStringLiteral(" (*.*)");
  // Filters from index 2 on are described by WebFilterExtensions: index 2 uses ".jpg" and gives
  // the JPEG caption, while index 13 gives "Windows Cursor (*.cur)".
  return GetImageTypeDescription(WebFilterExtensions()[index - 2]) + QStringLiteral(" (") +
         ShownMasks(masks[index]) + QLatin1Char(')');
}

bool WildcardMatch(const QString &mask, const QString &name) {
  // Code points, so that "?" stands for one character even outside the BMP.
  const QList<uint> pattern = mask.toCaseFolded().toUcs4();
  const QList<uint> text = name.toCaseFolded().toUcs4();
  constexpr uint star = '*';
  constexpr uint any = '?';

  // Greedy matching that remembers only the latest "*": a later star makes
  // every earlier choice final, so no path is ever tried twice.
  qsizetype p = 0;
  qsizetype t = 0;
  qsizetype starAt = -1;
  qsizetype resumeAt = 0;
  // Trace of "*.jpg" against "a.jpg": the star is recorded, '.' fails against 'a', so the star
  // absorbs 'a' and matching resumes at t = 1; ".jpg" then matches and the loop ends with p at the
  // end of the mask, giving true.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == star) {
      starAt = p++;
      resumeAt = t;
    } else if (p < pattern.size() && (pattern[p] == any || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (starAt >= 0) {
      // This backtrack lets the latest star swallow one more character, after which the rest of
      // the mask is retried from the following position.
      p = starAt + 1;
      t = ++resumeAt;
    } else {
      return false;
    }
  }
  // Trailing stars may match nothing, so "abc*" matches "abc".
  while (p < pattern.size() && pattern[p] == star)
    ++p;
  return p == pattern.size();
}

bool TypeFilterMatches(const QString &nameOrAddress, int filterIndex, bool onlyIfRecognised) {
  const QStringList filters = WebFileFilterMasks();
  if (filterIndex < 0 || filterIndex >= filters.size())
    return false;
  // This check comes before everything else, so an unrecognised name such as "page.php" passes
  // every filter when onlyIfRecognised is set.
  if (onlyIfRecognised && !IsSupportedImageFile(nameOrAddress))
    return true;
  // Filter 1 ("*.*") tests the type table rather than its mask, so a name without a supported
  // extension fails it.
  if (filterIndex == 1)
    return IsSupportedImageFile(nameOrAddress);
  // Each ";"-separated mask is tried on its own and blank ones are skipped; "photo.JPG" passes
  // filter 0 because matching ignores case.
  const QStringList masks = filters[filterIndex].split(QLatin1Char(';'));
  for (const QString &mask : masks) {
    const QString trimmed = mask.trimmed();
    if (!trimmed.isEmpty() && WildcardMatch(trimmed, nameOrAddress))
      return true;
  }
  return false;
}

QStringList UnsupportedFormatLines() {
  QStringList lines;
  for (const ImageTypeInfo &type : SupportedImageTypes()) {
    QString line = QStringLiteral(" - ") + type.extension + QStringLiteral(" (") +
                   Translated(type.description) + QLatin1Char(')');
    // Among the supported types, only ".ico" and ".cur" get the read-only mark.
    if (!IsSaveFormat(type.extension))
      line += QLatin1Char(' ') + QCoreApplication::translate(kContext, "(Read-only)");
    lines << line;
  }
  return lines;
}

bool IsURL(const QString &text) {
  return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
         text.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive);
}

QString PathSeparatorFor(const QString &location) {
  if (IsURL(location))
    return QStringLiteral("/");
  return QString(QDir::separator());
}

QString JoinPath(const QString &base, const QString &part) {
  // Without this, joining onto an empty folder would turn a relative name
  // into one at the root of the file system.
  if (base.isEmpty())
    return part;
  // One allocation: a folder of 100 000 files joins 100 000 paths.
  const QChar separator = IsURL(base) ? QLatin1Char('/') : QDir::separator();
  QString joined;
  joined.reserve(base.size() + 1 + part.size());
  joined.append(base);
  if (!base.endsWith(separator))
    joined.append(separator);
  joined.append(part);
  return joined;
}

QString RunningProgramFolder() {
#ifndef Q_OS_WIN
  // Works before any application object exists, and names the file that
  // really runs even when it was started through a symbolic link.
  const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!executable.isEmpty())
    return QFileInfo(executable).path();
#endif
  // Without an application object the application folder cannot be asked for, so the result is
  // empty.
  if (QCoreApplication::instance() == nullptr)
    return {};
  return QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
}

QString AppExeNameIn(const QString &folder) {
  if (folder.isEmpty())
    return {};
  // canonicalFilePath is empty when the folder does not exist, so such a folder gives an empty
  // result.
  const QString trueFolder = QFileInfo(folder).canonicalFilePath();
  if (trueFolder.isEmpty())
    return {};
  const QString path = JoinPath(trueFolder, kProgramFileName);
  if (!QFileInfo(path).isFile())
    return {};
  return path;
}

QString GetAppExeName() {
  // The mutex guards the cached path, which several threads may ask for at once.
  static QMutex mutex;
  static QString cached;
  const QMutexLocker locker(&mutex);
  // An empty answer is not kept: the program may yet be installed under its
  // fixed name while this process runs.
  if (cached.isEmpty())
    cached = AppExeNameIn(RunningProgramFolder());
  return cached;
}

QString GetDocIconPath() {
  const QString executable = GetAppExeName();
  if (executable.isEmpty())
    return {};
  // Only the executable's existence is checked; the icon path is returned whether or not the icon
  // file exists.
  return JoinPath(QFileInfo(executable).path(), kDocIconFileName);
}
