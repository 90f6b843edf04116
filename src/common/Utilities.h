#pragma once

// Small functions the whole program shares: text splitting, sizes, paths and
// files, the program's temporary folder, and the URL functions of the web
// harvester. All of them may run on any thread.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Appends the pieces of text between delimiters to target (which is not
// cleared); empty pieces are dropped, after trimming when trim is set.
void SplitString(const QString &text, QChar delimiter, QStringList &target, bool trim);
// Puts the items of list, joined by delimiter, in front of text.
void JoinStrings(QString &text, QChar delimiter, const QStringList &list);

// "1023 bytes", "1.00 KB", "1,024.00 MB", "2.50 GB" in the default locale.
QString FormatFileSize(quint64 size);
// The animation timer interval in milliseconds for a frame delay given in
// hundredths of a second, kept between 50 ms and 10 s.
int FrameDelayToInterval(int hundredths);
// The running operating system, as the user would name it.
QString GetOSName();

// Whether two paths name the same folder once both end with a separator.
bool SamePath(const QString &pathA, const QString &pathB);
// The short name shown for a folder: its last component (with its trailing
// separator, if any), the host of a web address, or the root itself.
QString FolderDisplayName(const QString &pathOrURL);
// Creates the folder and any missing parents; true if it exists afterwards.
bool ForceDirectories(const QString &folder);
// fileName when nothing of that name exists, otherwise the first free name
// of the form "photo(2).jpg", "photo(3).jpg", ...
QString UniqueFileName(const QString &fileName);
// Days since 30 December 1899 00:00 UTC, with the time of day as fraction.
double DateTimeToDayCount(const QDateTime &moment);
// When the file was created, as a day count (see DateTimeToDayCount); -1 if
// the file does not exist.
double GetFileCreationTime(const QString &fileName);

// The bases tried for the temporary folder, in order: "ibtemp" beside the
// program, then the program's folder in the per-user cache.
QStringList TempFolderBases();
// Makes a fresh folder only this user can enter (mode 0700) inside the first
// of bases that exists or can be created and accepts it. Throws
// std::runtime_error "Cannot create " + the last base tried when none does.
QString CreatePrivateRunFolder(const QStringList &bases);
// This run's private temporary folder, made on first use and then kept.
// Throws std::runtime_error "Cannot create ..." when it cannot be made.
QString GetTempFolder();
// Whether GetTempFolder has made a folder in this run that is still in use.
bool TempFolderWasCreated();
// Deletes this run's temporary folder with its contents (nothing else, never
// another run's folder); a later GetTempFolder makes a new one.
void DeleteTempFolder();

// The local folder that receives a web site's downloads: a folder inside
// tempFolder named after the address, always created. With unique set it is
// one that did not exist before; otherwise the same address always maps to
// the same folder.
QString MakeWebFolderNameIn(const QString &tempFolder, const QString &url, bool unique);
// MakeWebFolderNameIn(GetTempFolder(), url, unique).
QString MakeWebFolderName(const QString &url, bool unique);

// The host of a web address (lower-cased); empty for anything else.
QString HostOf(const QString &text);
// The last two labels of a host name ("images.example.org" -> "example.org");
// an IP address stands for itself.
QString DomainOf(const QString &host);
// Whether two web addresses belong to the same domain.
bool IsSameWebSite(const QString &urlA, const QString &urlB);
// The last component of a web address without query or fragment
// ("http://h/a/pic.jpg?x=1" -> "pic.jpg"; "http://host/" -> "host").
QString URLFileName(const QString &url);
// The address without its last path component, query and fragment
// ("http://host/gallery/index.html" -> "http://host/gallery").
QString URLDirectory(const QString &url);
// reference resolved against base, fully encoded.
QString ResolveURL(const QString &base, const QString &reference);
// Whether the text is a well-formed URL; web addresses also need a host.
bool IsParsableURL(const QString &text);
// Whether NormalizeWebAddress would accept the text.
bool IsValidWebAddress(const QString &text);
// Turns what a user typed into a web address ("example.org" ->
// "http://example.org/"); text is changed only when the result is valid.
bool NormalizeWebAddress(QString &text);
// Shrinks runs of "/" in the path of a web address to one, and gives an empty
// path as "/". Query and fragment are left as they are.
QString CollapseURL(const QString &url);
// The mask of the pages beside a start page ("http://host/gallery/index.html"
// -> "http://host/gallery/*"); "*" for a text that is no web address.
QString StartPageMask(const QString &url);
