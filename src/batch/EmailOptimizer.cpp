/*
 * Decides, per picture, whether it is sent as it is, shrunk, or rewritten as JPEG so that a
 * message fits a size target, and then carries out that plan into an output folder. Each file
 * reports three progress steps, and a file that fails becomes an error line without stopping the
 * run. PlanEmailFile, RoundEmailScale and ScaledEmailSize form the plan from the name and byte
 * size alone; OptimizeFiles then reads, resamples and saves through the imaging and batch-file
 * helpers. Prepared copies live in run folders under a cache folder that CleanEmailCache prunes by
 * age, and SendWithMailProgram hands subject, body and attachments to xdg-email.
 */
#include "batch/EmailOptimizer.h"

#include "batch/BatchFiles.h"
#include "batch/BatchRename.h"
#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "imaging/ImageIO.h"
#include "imaging/Resampler.h"
#include "platform/DesktopApps.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Looks up text in the "EmailOptimizer" translation context, the same one the class declares, so
// the free functions here and the class share their translations.
QString tr(const char *text) { return QCoreApplication::translate("EmailOptimizer", text); }

// File types that are written as JPEG whenever they exceed the target; the entries carry a leading
// dot, like the other extensions PlanEmailFile compares against.
const QStringList &ConvertedExtensions() {
  static const QStringList extensions{QStringLiteral(".bmp"), QStringLiteral(".pcd"), QStringLiteral(".psd"),
                                      QStringLiteral(".pdd"), QStringLiteral(".psp")};
  return extensions;
}

// Desktop-entry values may carry \s, \n, \t, \r and \\ escapes.
QString UnescapeDesktopValue(const QString &raw) {
  QString text;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    // A backslash that ends the value is kept as it is. An escape letter other than s, n, t or r
    // yields the letter itself, so a doubled backslash gives one backslash. Example: Mail\sApp
    // becomes "Mail App".
    if (raw[i] != QLatin1Char('\\') || i + 1 == raw.size()) {
      text += raw[i];
      continue;
    }
    const QChar next = raw[++i];
    text += next == QLatin1Char('s')   ? QChar(u' ')
            : next == QLatin1Char('n') ? QChar(u'\n')
            : next == QLatin1Char('t') ? QChar(u'\t')
            : next == QLatin1Char('r') ? QChar(u'\r')
                                       : next;
  }
  return text;
}

// Returns the unlocalised Name key of the [Desktop Entry] group, unescaped, or an empty string
// when the file cannot be opened or has none. Keys in other groups or before any group header are
// skipped, and so are localised keys such as Name[fr], because the text left of '=' must be
// exactly Name.
QString DesktopEntryName(const QString &file) {
  QFile entry(file);
  if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
    return {};
  bool inMainGroup = false;
  while (!entry.atEnd()) {
    const QString line = QString::fromUtf8(entry.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup)
      continue;
    // equals > 0 rules out lines with no '=' and lines that begin with one.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals > 0 && line.left(equals).trimmed() == QLatin1String("Name"))
      return UnescapeDesktopValue(line.mid(equals + 1).trimmed());
  }
  return {};
}

// Folders searched for desktop entries, with the user's data folder first so its entries are found
// before the system ones. Each variable falls back to the XDG default when unset, and empty items
// in XDG_DATA_DIRS are skipped.
QStringList ApplicationFolders() {
  QStringList folders;
  const QString dataHome =
      qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
  folders << dataHome + QStringLiteral("/applications");
  const QString dataDirs =
      qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
  for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
    folders << dir + QStringLiteral("/applications");
  return folders;
}

} // namespace

// Index 0 gives 384 KiB, 2 gives 32 KiB, and every other value gives 64 KiB; the dialog's Speed()
// uses the same 0 Large, 2 Small, else 1 mapping.
qint64 EmailTargetSize(int speedIndex) {
  switch (speedIndex) {
  case 0:
    return 393'216;
  case 2:
    return 32'768;
  default:
    return 65'536;
  }
}

// Both limits are inclusive: exactly 262,144 bytes is Green, 500,000 bytes is Yellow, and anything
// above 786,432 is Red.
SizeLight SizeLightFor(quint64 totalBytes) {
  if (totalBytes <= kEmailSafeTotal)
    return SizeLight::Green;
  if (totalBytes <= kEmailWarningTotal)
    return SizeLight::Yellow;
  return SizeLight::Red;
}

// The trailing return only serves values outside the three enumerators, which get an empty hint.
QString SizeLightHint(SizeLight light) {
  switch (light) {
  case SizeLight::Green:
    return tr("These files are safe to send as-is.");
  case SizeLight::Yellow:
    return tr("Caution: Total File Size Exceeds %1.").arg(FormatFileSize(kEmailSafeTotal));
  case SizeLight::Red:
    return tr("Warning: Total File Size Exceeds %1!").arg(FormatFileSize(kEmailWarningTotal));
  }
  return {};
}

// Takes whole percent, subtracts its remainder modulo 4, then adds 4. Example: 0.30 gives 30, then
// 28 + 4 = 32, so 0.32. An exact multiple such as 0.28 still moves up to 0.32, and 0.98 reaches
// 1.0. A factor below 0.005 rounds to 0 percent and yields 0.04.
double RoundEmailScale(double scale) {
  const int percent = int(std::nearbyint(100.0 * scale));
  return double(percent - percent % 4 + 4) / 100.0;
}

QSize ScaledEmailSize(QSize size, double scale) {
  // Each side is at least 1 pixel, so a tiny factor cannot produce an empty size. Example:
  // 1000x750 at 0.12 gives 120x90.
  const auto scaled = [scale](int side) { return std::max(1, int(std::nearbyint(double(side) * scale))); };
  return {scaled(size.width()), scaled(size.height())};
}

EmailPlan PlanEmailFile(const QString &fileName, qint64 size, qint64 target, bool dontOptimize) {
  EmailPlan plan;
  plan.outputName = fileName;
  const QString extension = ImageExtensionOf(fileName);
  // Icons and cursors, a ticked Don't optimize, and files already at or below the target keep the
  // default plan: unchanged, under the source name.
  if (extension == QLatin1String(".ico") || extension == QLatin1String(".cur") || dontOptimize ||
      size <= target)
    return plan;
  double scale = 1.0;
  // Converted types get a generous factor, 16 times target over size, capped at 1. A
  // 1,000,000-byte BMP against 65,536 gives 1.05, so only the format changes; a 4,000,000-byte one
  // gives 0.262, which rounds to 0.28.
  if (ConvertedExtensions().contains(extension)) {
    plan.convert = true;
    plan.outputName = BaseNameOf(fileName) + QStringLiteral(".jpg");
    scale = std::min(1.0, 16.0 * double(target) / double(size));
  } else {
    // Other types shrink by 1.5 times target over size: 1,000,000 bytes against 65,536 gives
    // 0.098, which rounds up to 0.12. A factor of 1 or more leaves the file unchanged.
    scale = 1.5 * double(target) / double(size);
    if (scale >= 1.0)
      return plan;
  }
  // Rounding can lift a factor to exactly 1.0, as 0.983 does. The plan still marks the file as
  // changed, so it is rewritten at its own size.
  if (scale < 1.0)
    scale = RoundEmailScale(scale);
  plan.unchanged = false;
  plan.scale = scale;
  return plan;
}

// Example: "a.jpg, b.jpg" is used as it is; once the joined names pass 50 characters, the subject
// falls back to the file count.
QString EmailSubject(const QStringList &fileNames) {
  const QString joined = fileNames.join(QStringLiteral(", "));
  if (joined.size() > 50)
    return tr("%1 Images from Orvix Image Browser").arg(fileNames.size());
  return joined;
}

// Three empty lines leave room for the user's text above a 69-character rule and the two
// translated lines.
QString EmailMessageBody() {
  return QStringLiteral("\n\n\n") + QString(69, QLatin1Char('-')) + QLatin1Char('\n') +
         tr("Sending pictures to friends is easy with Orvix Image Browser.") + QLatin1Char('\n') +
         tr("Find out more by downloading a free copy of Orvix Image Browser at %1")
             .arg(QStringLiteral("https://www.vantrel.example/orvix/download"));
}

QString DefaultWebMailURL() { return QStringLiteral("https://mail.yahoo.com/"); }

QString EmailCacheFolder() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  return JoinPath(JoinPath(cache, QStringLiteral("orvix-image-browser-4")), QStringLiteral("email"));
}

// QTemporaryDir makes a uniquely named folder from the send-XXXXXX pattern. Turning off
// auto-removal keeps the folder after the object goes out of scope, which the attachments need.
// Failing to create either the cache folder or the run folder throws.
QString NewEmailRunFolder() {
  const QString base = EmailCacheFolder();
  if (ForceDirectories(base)) {
    QTemporaryDir run(JoinPath(base, QStringLiteral("send-XXXXXX")));
    if (run.isValid()) {
      run.setAutoRemove(false);
      return run.path();
    }
  }
  throw std::runtime_error(QStringLiteral("Cannot create %1").arg(base).toStdString());
}

void CleanEmailCache(qint64 maxAgeSeconds) {
  // Anything last modified at or before limit counts as old; with the default of a day, a copy
  // changed 25 hours ago is removed.
  const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-maxAgeSeconds);
  QDir folder(EmailCacheFolder());
  // NoSymLinks keeps links out of this pass, so removeRecursively never runs on a linked folder;
  // the final loop removes links as links.
  const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                     QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QFileInfo &entry : entries) {
    if (entry.isDir()) {
      // A run folder goes when none of its copies is younger than a day.
      QDir run(entry.absoluteFilePath());
      // The folder's own time counts as well as its files', and only files directly inside it are
      // checked, not subfolders.
      bool fresh = entry.lastModified().toUTC() > limit;
      const QFileInfoList copies = run.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
      for (const QFileInfo &copy : copies)
        fresh = fresh || copy.lastModified().toUTC() > limit;
      if (!fresh)
        run.removeRecursively();
    } else if (entry.lastModified().toUTC() <= limit) {
      QFile::remove(entry.absoluteFilePath());
    }
  }
  // Symbolic links are not ours to follow; remove them as links only.
  for (const QFileInfo &entry : folder.entryInfoList(QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
    if (entry.isSymLink())
      QFile::remove(entry.absoluteFilePath());
}

// Each file is handled alone inside try. Any std::exception becomes an ERROR line, an empty entry
// in results, and succeeded set to false, and the loop goes on, so results and lines stay in input
// order, one entry per file.
EmailRunResult EmailOptimizer::OptimizeFiles(const QStringList &files, const Options &options,
                                             const std::function<void(int, int)> &progress) {
  EmailRunResult run;
  const qint64 target = EmailTargetSize(options.speedIndex);
  // Three steps per file: 3i+1 before reading, 3i+2 after resizing, and 3i+3 when the file is
  // done. Files left unchanged report only the last step.
  const int maximum = 3 * int(files.size());
  for (int i = 0; i < files.size(); ++i) {
    const QString &path = files[i];
    const QString name = QFileInfo(path).fileName();
    try {
      const QFileInfo info(path);
      if (!info.isFile())
        throw std::runtime_error(tr("File \"%1\" Does Not Exist").arg(path).toStdString());
      const EmailPlan plan = PlanEmailFile(name, info.size(), target, options.dontOptimize);
      if (plan.unchanged) {
        QString result = path;
        // Web mail needs every attachment in the output folder, so unchanged files are copied
        // there under a reserved unique name; otherwise the original path itself is handed on.
        if (options.copyUnchanged) {
          Reservation reservation;
          const QString destination = JoinPath(options.outputFolder, name);
          QString error = ReserveUniqueFile(destination, reservation);
          if (error.isEmpty())
            error = CopyFileInto(path, reservation);
          if (!error.isEmpty())
            throw std::runtime_error(tr("Could not copy file to %1")
                                         .arg(reservation.path.isEmpty() ? destination : reservation.path)
                                         .toStdString());
          result = reservation.path;
        }
        run.results << result;
        run.lines << name + QStringLiteral(" - Unchanged");
      } else {
        if (progress)
          progress(3 * i + 1, maximum);
        ReadResult read = ImageIO::Read(path);
        if (!read.Ok())
          throw std::runtime_error(read.error.toStdString());
        // Only the first page of a multi-page file is kept and sent.
        ImagePage page = read.pages.takeFirst();
        const QSize before = page.image.size();
        QSize after = before;
        // A factor of 1.0 (a converted file already within reach, or a factor rounded up to 1)
        // skips resampling, and the picture is only rewritten.
        if (plan.scale < 1.0) {
          after = ScaledEmailSize(before, plan.scale);
          page.image = Resample(page.image, after, ResampleFilter::FastLinear);
          if (page.image.isNull())
            throw std::runtime_error(tr("The picture could not be resized.").toStdString());
        }
        if (progress)
          progress(3 * i + 2, maximum);
        Reservation reservation;
        // Converted files are reserved under their .jpg name; a name already taken in the output
        // folder gets a unique variant from ReserveUniqueFile.
        QString error = ReserveUniqueFile(JoinPath(options.outputFolder, plan.outputName), reservation);
        if (error.isEmpty())
          error = SavePictureInto(page, path, options.jpegQuality, reservation);
        if (!error.isEmpty())
          throw std::runtime_error(error.toStdString());
        run.results << reservation.path;
        const QString sizes = QStringLiteral("%1x%2 to %3x%4")
                                  .arg(before.width())
                                  .arg(before.height())
                                  .arg(after.width())
                                  .arg(after.height());
        // A converted file with a factor of 1 only changed format, so the sizes text is left out.
        if (plan.convert && plan.scale >= 1.0)
          run.lines << name + QStringLiteral(" - Converted to Jpeg");
        else if (plan.convert)
          run.lines << name + QStringLiteral(" - Converted to Jpeg and resized from ") + sizes;
        else
          run.lines << name + QStringLiteral(" - Resized from ") + sizes;
      }
      if (progress)
        progress(3 * i + 3, maximum);
    } catch (const std::exception &error) {
      run.results << QString();
      run.lines << name + QStringLiteral(" - ERROR: ") + QString::fromStdString(error.what());
      run.succeeded = false;
    }
  }
  return run;
}

QString DefaultMailClientName() {
  DesktopAppCatalog catalog{QString()};
  // The catalog gives the desktop-file id of the mailto scheme handler; an empty id means there is
  // no handler and the name is empty.
  const QString id = catalog.DefaultAppFor(QStringLiteral("x-scheme-handler/mailto"));
  if (id.isEmpty())
    return {};
  for (const QString &folder : ApplicationFolders()) {
    // Ids name files below the folder with "-" standing for "/".
    QString relative = id;
    // Dashes turn into slashes one at a time from the left, so a-b-c.desktop is tried as
    // a-b-c.desktop, a/b-c.desktop and a/b/c.desktop in each folder. The first existing file
    // decides.
    for (;;) {
      const QString file = folder + QLatin1Char('/') + relative;
      if (QFileInfo(file).isFile()) {
        const QString name = DesktopEntryName(file);
        // An entry without a Name, or one found in no folder, falls back to the id's base name.
        return name.isEmpty() ? BaseNameOf(id) : name;
      }
      const qsizetype dash = relative.indexOf(QLatin1Char('-'));
      if (dash < 0)
        break;
      relative[dash] = QLatin1Char('/');
    }
  }
  return BaseNameOf(id);
}

QString SendWithMailProgram(const QString &subject, const QString &body, const QStringList &attachments) {
  // xdg-email is looked up on the search path; its absence is reported as a reason, not thrown.
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
  if (program.isEmpty())
    return tr("The program xdg-email is not installed (package xdg-utils).");
  QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject,
                        QStringLiteral("--body"), body};
  for (const QString &attachment : attachments)
    arguments << QStringLiteral("--attach") << attachment;

  // A mail program started in the foreground keeps xdg-email running for as
  // long as its window is open, so xdg-email runs detached, behind a shell
  // that writes down how it ended. Its answer is awaited for a while; once
  // the window is up, there is nothing more to learn.
  QTemporaryDir status(JoinPath(QDir::tempPath(), QStringLiteral("orvix-mail-XXXXXX")));
  if (!status.isValid())
    return tr("The mail program could not be started: %1").arg(status.errorString());
  const QString statusFile = status.filePath(QStringLiteral("status"));
  const QString errorFile = status.filePath(QStringLiteral("errors"));
  QProcess process;
  process.setProgram(QStringLiteral("/bin/sh"));
  // The script runs "$0" "$@", which are the program and its arguments. It sends their error
  // output to the errors file and writes the exit status to a .part file that is then renamed, so
  // the poller never reads a half-written status. The paths travel in environment variables, so
  // the script needs no quoting for them.
  process.setArguments(
      QStringList{
          QStringLiteral("-c"),
          QStringLiteral("\"$0\" \"$@\" 2>\"$ORVIX_MAIL_ERRORS\"; echo $? >\"$ORVIX_MAIL_STATUS.part\"; "
                         "mv \"$ORVIX_MAIL_STATUS.part\" \"$ORVIX_MAIL_STATUS\""),
          program} +
      arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ORVIX_MAIL_STATUS"), statusFile);
  environment.insert(QStringLiteral("ORVIX_MAIL_ERRORS"), errorFile);
  process.setProcessEnvironment(environment);
  // Standard input and output go to the null device, so the detached process keeps no pipes to
  // this one.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  if (!process.startDetached())
    return tr("The mail program could not be started: %1").arg(process.errorString());

  // A nested event loop polls every 25 ms and stops when the status file appears or after 400
  // polls, which is 10 seconds; events keep being processed meanwhile.
  QEventLoop loop;
  QTimer poll;
  int polls = 0;
  constexpr int kPollMs = 25;
  constexpr int kPatienceMs = 10'000;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (QFileInfo::exists(statusFile) || ++polls * kPollMs >= kPatienceMs)
      loop.quit();
  });
  poll.start(kPollMs);
  loop.exec();
  QFile statusText(statusFile);
  if (!statusText.open(QIODevice::ReadOnly)) {
    // Still running: the mail program's window is open. The folder stays for
    // the shell to write into; it is in the temporary folder.
    status.setAutoRemove(false);
    return {};
  }
  // The status is read as decimal text; text that does not parse reads as 0.
  const int exitCode = QString::fromLatin1(statusText.readAll()).trimmed().toInt();
  if (exitCode == 0)
    return {};
  QFile errors(errorFile);
  QString detail;
  if (errors.open(QIODevice::ReadOnly))
    detail = QString::fromLocal8Bit(errors.readAll()).trimmed();
  // Exit code 3, or empty error output, gives the generic message with the code and any detail. It
  // is trimmed so an empty detail leaves no trailing space. Otherwise the program's own error text
  // is the reason.
  if (exitCode == 3 || detail.isEmpty())
    return tr("The mail program could not be started (xdg-email ended with code %1). %2")
        .arg(exitCode)
        .arg(detail)
        .trimmed();
  return detail;
}
