#pragma once

// The e-mail wizard's rules, widget-free: how large a picture may be for
// each connection speed, how much a picture is shrunk, the size light, the
// subject and body of the message, where prepared copies are kept, and the
// run that prepares them.

#include <QCoreApplication>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// Totals at or below this are safe to send as they are.
constexpr quint64 kEmailSafeTotal = 262'144;
// Totals above this are too large for most mail boxes.
constexpr quint64 kEmailWarningTotal = 786'432;

// The target size in bytes for the "Image Size" choice (0 Large, 1 Medium,
// 2 Small; anything else counts as Medium).
qint64 EmailTargetSize(int speedIndex);

enum class SizeLight { Green, Yellow, Red };
SizeLight SizeLightFor(quint64 totalBytes);
QString SizeLightHint(SizeLight light);

// What becomes of one file.
struct EmailPlan {
  bool unchanged = true; // sent as it is
  bool convert = false;  // written as JPEG under outputName
  double scale = 1.0;    // the factor both sides are multiplied by
  QString outputName;
};
// The rule for a file of this name and size in bytes, before its picture is
// read: read-only icons and files within the target stay as they are;
// uncompressed types become JPEG, shrunk only when still far too large;
// others are shrunk in proportion, to the next multiple of 0.04 above the
// exact factor.
EmailPlan PlanEmailFile(const QString &fileName, qint64 size, qint64 target, bool dontOptimize);
// The factor taken to the smallest multiple of 0.04 strictly above the
// factor in whole percent (halves to even), which may reach 1.
double RoundEmailScale(double scale);
// Each side multiplied by the factor, to the nearest integer (halves to even).
QSize ScaledEmailSize(QSize size, double scale);

// The names joined by ", "; longer than 50 characters: the count +
// " Images from Orvix Image Browser".
QString EmailSubject(const QStringList &fileNames);
// The message text the wizard starts every message with.
QString EmailMessageBody();
// The address the web-mail option starts with.
QString DefaultWebMailURL();

// Where the copies prepared for the mail program are kept: a folder of ours
// in the user's cache folder, outliving the run, since the mail program may
// read the attachments long after the wizard has closed.
QString EmailCacheFolder();
// A fresh folder for one run's copies (owner-only), inside EmailCacheFolder.
// Throws std::runtime_error when it cannot be made.
QString NewEmailRunFolder();
// Deletes the copies (and run folders) in EmailCacheFolder last changed more
// than maxAgeSeconds ago.
void CleanEmailCache(qint64 maxAgeSeconds = 24 * 60 * 60);

struct EmailRunResult {
  QStringList results; // the file to send, or empty when the file failed; in list order
  QStringList lines;   // the results box
  bool succeeded = true;
};

class EmailOptimizer {
  Q_DECLARE_TR_FUNCTIONS(EmailOptimizer)

public:
  struct Options {
    int speedIndex = 1;
    bool dontOptimize = false;
    // Unchanged files are copied into the output folder too (web mail);
    // otherwise they are sent from where they are.
    bool copyUnchanged = false;
    QString outputFolder;
    int jpegQuality = 80;
  };
  // Prepares every file; progress(value, maximum) as it goes (3 steps a
  // file). Never changes the user's files.
  static EmailRunResult OptimizeFiles(const QStringList &files, const Options &options,
                                      const std::function<void(int, int)> &progress = {});
};

// Hands the message to the desktop's mail program through xdg-email with
// the subject, body and every attachment. Returns the reason on failure.
QString SendWithMailProgram(const QString &subject, const QString &body, const QStringList &attachments);
// The name of the desktop's mailto handler as its desktop entry gives it;
// empty when there is none.
QString DefaultMailClientName();
