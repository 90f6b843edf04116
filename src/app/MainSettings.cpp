/*
 * Loads and stores the main window's preferences as named registry values. Read starts from a
 * default-constructed MainSettings and replaces each member with its stored value, each within its
 * own bounds. Colours, the transition sound and the transition time go through their own checks
 * instead of a plain bounded read. Write turns every member into text, sets all of them on one
 * RegistryKey and commits once, reporting a RegistryError as false. EncodeLastOpenFolders packs
 * the folder list into one ';'-separated string, and DecodeLastOpenFolders unpacks it.
 */
#include "app/MainSettings.h"

#include "common/Utilities.h"
#include "platform/RegistryStore.h"

#include <QByteArray>

#include <limits>
#include <utility>
#include <vector>

namespace {

// Used as an upper bound that means no limit above; for example, SlideShowInterval accepts any
// value from 1 up.
constexpr int kMaxInt = std::numeric_limits<int>::max();

// Colours are either 0x00BBGGRR or a system colour: the top bit set and the
// colour index in the low byte.
int ReadColor(const QString &name, int defaultValue) {
  // The read itself is unbounded; the two tests below decide whether the number is kept or the
  // default is returned.
  const int value = ReadRegInt(name, defaultValue);
  // For example, 0x0000FF passes as a plain colour, while 0x01000000 fails both tests and gives
  // the default.
  const bool rgb = value >= 0 && value <= 0xFFFFFF;
  // The cast to unsigned lets the mask test every bit except the top one and the low byte:
  // 0x80000005 read as an int is negative and its masked bits are 0, so it is kept; 0x80000105 has
  // bit 8 set and is refused.
  const bool system = value < 0 && (static_cast<unsigned>(value) & 0x7FFFFF00u) == 0;
  return rgb || system ? value : defaultValue;
}

// Escapes one location in a single pass over its characters, so the '%' of a %3B it has just
// written is never escaped again: "a;b%" becomes "a%3Bb%25". Escaping '%' at all lets decoding
// percent-decode a whole entry without misreading a literal '%' in a folder name.
QString EscapeLocation(const QString &location) {
  QString escaped;
  escaped.reserve(location.size());
  for (QChar c : location) {
    if (c == QLatin1Char('%'))
      escaped += QLatin1String("%25");
    else if (c == QLatin1Char(';'))
      escaped += QLatin1String("%3B");
    else
      escaped += c;
  }
  // Reading trims each entry; keep the blanks a folder name starts or ends with.
  qsizetype lead = 0;
  // Counts the leading blanks, for example 2 for "  x ".
  while (lead < escaped.size() && escaped.at(lead) == QLatin1Char(' '))
    ++lead;
  qsizetype trail = 0;
  // Trailing blanks are counted only in what the leading ones left, so an all-blank name such as "
  // " gives lead 3 and trail 0 instead of counting its blanks twice.
  while (trail < escaped.size() - lead && escaped.at(escaped.size() - 1 - trail) == QLatin1Char(' '))
    ++trail;
  // Continuing with "  x ": lead 2 and trail 1 give "%20%20x%20". A name with no blanks at its
  // ends comes back unchanged.
  return QString(QLatin1String("%20")).repeated(lead) + escaped.mid(lead, escaped.size() - lead - trail) +
         QString(QLatin1String("%20")).repeated(trail);
}

} // namespace

// Each location is escaped on its own before joining, so every ';' in the result separates two
// entries.
QString EncodeLastOpenFolders(const QStringList &locations) {
  QStringList escaped;
  for (const QString &location : locations)
    escaped << EscapeLocation(location);
  return escaped.join(QLatin1Char(';'));
}

// The text is split on ';' first and each piece is percent-decoded only after that, so a %3B
// inside a folder name becomes ';' after the split and cannot cut the name in two.
QStringList DecodeLastOpenFolders(const QString &text) {
  QStringList pieces;
  SplitString(text, QLatin1Char(';'), pieces, true);
  QStringList locations;
  for (const QString &piece : pieces)
    locations << QString::fromUtf8(QByteArray::fromPercentEncoding(piece.toUtf8()));
  return locations;
}

// Builds the settings member by member from named registry values. Each read is given the matching
// default from d, and the bounds given to ReadRegInt are inclusive.
MainSettings MainSettings::Read() {
  MainSettings s;
  // A second default-constructed object supplies the defaults. s starts from the same member
  // initialisers, so any member not read here keeps its default.
  const MainSettings d;
  // The interval must be at least 1 and has no upper limit.
  s.SlideShowInterval = ReadRegInt(QStringLiteral("SlideShowInterval"), d.SlideShowInterval, 1, kMaxInt);
  s.StartAtBeginning = ReadRegBool(QStringLiteral("StartAtBeginning"), d.StartAtBeginning);
  s.StopAtStart = ReadRegBool(QStringLiteral("StopAtStart"), d.StopAtStart);
  s.PlayInReverse = ReadRegBool(QStringLiteral("PlayInReverse"), d.PlayInReverse);
  // Colours go through ReadColor instead of a bounded read, because system colours are stored as
  // negative numbers.
  s.BackGroundColor = ReadColor(QStringLiteral("BackGroundColor"), d.BackGroundColor);
  s.BackGroundStyle = ReadRegInt(QStringLiteral("BackGroundStyle"), d.BackGroundStyle, 0, 10);
  s.AnimateGif = ReadRegBool(QStringLiteral("AnimateGif"), d.AnimateGif);
  s.AutoSaveImages = ReadRegBool(QStringLiteral("AutoSaveImages"), d.AutoSaveImages);
  s.HideFolderTab = ReadRegBool(QStringLiteral("HideFolderTab"), d.HideFolderTab);
  s.AlphaChannel = ReadRegBool(QStringLiteral("AlphaChannel"), d.AlphaChannel);
  // A sound we do not have is no sound, not the first one.
  const int sound = ReadRegInt(QStringLiteral("ImageTransitionSound"), d.ImageTransitionSound,
                               std::numeric_limits<int>::min(), kMaxInt);
  // Any number outside 0..10, such as 12 or -1, becomes 0 here and not the default that was passed
  // to the read.
  s.ImageTransitionSound = sound >= 0 && sound <= 10 ? sound : 0;
  // The undo depth is held to 1..30, and the JPEG quality on the next line to 1..100.
  s.UndoBufferSize = ReadRegInt(QStringLiteral("UndoBufferSize"), d.UndoBufferSize, 1, 30);
  s.DefaultJpegQuality = ReadRegInt(QStringLiteral("DefaultJpegQuality"), d.DefaultJpegQuality, 1, 100);
  s.ShowThumbNames = ReadRegBool(QStringLiteral("ShowThumbNames"), d.ShowThumbNames);
  // Heights of 10 pixels or less are never remembered; a huge one would push
  // the image view off the window.
  s.FilmstripHeight = ReadRegInt(QStringLiteral("FilmstripHeight"), d.FilmstripHeight, 11, 4000);
  // Both filter numbers are bounded to 0..10. BuildImageView still checks ZoomFilter with
  // IsResampleFilter before it uses the value.
  s.ResizeFilter2 = ReadRegInt(QStringLiteral("ResizeFilter2"), d.ResizeFilter2, 0, 10);
  s.ZoomFilter = ReadRegInt(QStringLiteral("ZoomFilter"), d.ZoomFilter, 0, 10);
  // The transition time gets no range in the read; NormalizeTransitionTime alone shapes the value
  // that is stored.
  s.TransitionTime = NormalizeTransitionTime(ReadRegInt(QStringLiteral("TransitionTime"), d.TransitionTime));
  s.ImageTransitionEffect =
      ReadRegInt(QStringLiteral("ImageTransitionEffect"), d.ImageTransitionEffect, 0, 38);
  s.RandomTransition = ReadRegBool(QStringLiteral("RandomTransition"), d.RandomTransition);
  // The magnifier's width and height are each held to 16..2000, and its level to 1..100.
  s.MagnifyViewWidth = ReadRegInt(QStringLiteral("MagnifyViewWidth"), d.MagnifyViewWidth, 16, 2000);
  s.MagnifyViewHeight = ReadRegInt(QStringLiteral("MagnifyViewHeight"), d.MagnifyViewHeight, 16, 2000);
  s.MagnifyViewLevel = ReadRegInt(QStringLiteral("MagnifyViewLevel"), d.MagnifyViewLevel, 1, 100);
  s.MagnifyViewFrame = ReadRegBool(QStringLiteral("MagnifyViewFrame"), d.MagnifyViewFrame);
  s.MagnifyHideCursor = ReadRegBool(QStringLiteral("MagnifyHideCursor"), d.MagnifyHideCursor);
  s.MagnifyShowOptions = ReadRegBool(QStringLiteral("MagnifyShowOptions"), d.MagnifyShowOptions);
  s.RememberFolders = ReadRegBool(QStringLiteral("RememberFolders"), d.RememberFolders);
  // The folder list is read whatever RememberFolders says; StartUpTimerTimer uses it only when
  // RememberFolders is on.
  s.LastOpenFolders = DecodeLastOpenFolders(ReadRegString(QStringLiteral("LastOpenFolders")));
  s.ShowOpenFromIE = ReadRegBool(QStringLiteral("ShowOpenFromIE"), d.ShowOpenFromIE);
  s.MaskStartPage = ReadRegBool(QStringLiteral("MaskStartPage"), d.MaskStartPage);
  s.ShowTipsOnStartup = ReadRegBool(QStringLiteral("ShowTipsOnStartup"), d.ShowTipsOnStartup);
  s.Proxy.UseWebProxy = ReadRegBool(QStringLiteral("UseWebProxy"), d.Proxy.UseWebProxy);
  // The proxy texts take no default argument, so whatever ReadRegString returns for an absent
  // value is used as it is.
  s.Proxy.HostName = ReadRegString(QStringLiteral("WebProxyHostName"));
  // The port is bounded to the valid TCP port range, 1..65535.
  s.Proxy.Port = ReadRegInt(QStringLiteral("WebProxyPort"), d.Proxy.Port, 1, 65535);
  s.Proxy.UseAuthentication =
      ReadRegBool(QStringLiteral("WebProxyUseAuthentication"), d.Proxy.UseAuthentication);
  s.Proxy.UserName = ReadRegString(QStringLiteral("WebProxyUserName"));
  s.Proxy.Password = ReadRegString(QStringLiteral("WebProxyPassword"));
  s.MenuVisible = ReadRegBool(QStringLiteral("MenuVisible"), d.MenuVisible);
  s.CursorBarVisible = ReadRegBool(QStringLiteral("CursorBarVisible"), d.CursorBarVisible);
  s.ThumbsVisible = ReadRegBool(QStringLiteral("ThumbsVisible"), d.ThumbsVisible);
  s.NavVisible = ReadRegBool(QStringLiteral("NavVisible"), d.NavVisible);
  s.StatusVisible = ReadRegBool(QStringLiteral("StatusVisible"), d.StatusVisible);
  s.FolderToolBarsVisible = ReadRegBool(QStringLiteral("FolderToolBarsVisible"), d.FolderToolBarsVisible);
  s.FullScreenMenuVisible = ReadRegBool(QStringLiteral("FullScreenMenuVisible"), d.FullScreenMenuVisible);
  s.FullScreenCursorBarVisible =
      ReadRegBool(QStringLiteral("FullScreenCursorBarVisible"), d.FullScreenCursorBarVisible);
  s.FullScreenThumbsVisible =
      ReadRegBool(QStringLiteral("FullScreenThumbsVisible"), d.FullScreenThumbsVisible);
  s.FullScreenListVisible = ReadRegBool(QStringLiteral("FullScreenListVisible"), d.FullScreenListVisible);
  s.FullScreenNavVisible = ReadRegBool(QStringLiteral("FullScreenNavVisible"), d.FullScreenNavVisible);
  s.FullScreenStatusVisible =
      ReadRegBool(QStringLiteral("FullScreenStatusVisible"), d.FullScreenStatusVisible);
  // Held to 0..30; at 0, opening a folder adds nothing to the recent list.
  s.FileMruMaxItems = ReadRegInt(QStringLiteral("FileMruMaxItems"), d.FileMruMaxItems, 0, 30);
  s.WandTolerance = ReadRegInt(QStringLiteral("WandTolerance"), d.WandTolerance, 0, 100);
  // The wand mode is one of three values, 0 to 2.
  s.WandMode = ReadRegInt(QStringLiteral("WandMode"), d.WandMode, 0, 2);
  return s;
}

// Writes one entry for each value that Read reads, under the same name.
bool MainSettings::Write() const {
  // Two short helpers keep the table readable: booleans in the form RegBoolText gives, and numbers
  // as decimal text.
  const auto b = [](bool v) { return RegBoolText(v); };
  const auto i = [](int v) { return QString::number(v); };
  // Names stay as const char * in the table and become QStrings through fromLatin1 only when they
  // are set on the key.
  const std::vector<std::pair<const char *, QString>> values = {
      {"LastOpenFolders", EncodeLastOpenFolders(LastOpenFolders)},
      {"RememberFolders", b(RememberFolders)},
      {"MenuVisible", b(MenuVisible)},
      {"CursorBarVisible", b(CursorBarVisible)},
      {"ThumbsVisible", b(ThumbsVisible)},
      {"NavVisible", b(NavVisible)},
      {"StatusVisible", b(StatusVisible)},
      {"FolderToolBarsVisible", b(FolderToolBarsVisible)},
      {"FullScreenMenuVisible", b(FullScreenMenuVisible)},
      {"FullScreenCursorBarVisible", b(FullScreenCursorBarVisible)},
      {"FullScreenThumbsVisible", b(FullScreenThumbsVisible)},
      {"FullScreenListVisible", b(FullScreenListVisible)},
      {"FullScreenNavVisible", b(FullScreenNavVisible)},
      {"FullScreenStatusVisible", b(FullScreenStatusVisible)},
      {"TransitionTime", i(TransitionTime)},
      {"ShowThumbNames", b(ShowThumbNames)},
      {"FilmstripHeight", i(FilmstripHeight)},
      {"ResizeFilter2", i(ResizeFilter2)},
      {"ZoomFilter", i(ZoomFilter)},
      {"RandomTransition", b(RandomTransition)},
      {"BackGroundStyle", i(BackGroundStyle)},
      {"ImageTransitionEffect", i(ImageTransitionEffect)},
      {"ImageTransitionSound", i(ImageTransitionSound)},
      {"BackGroundColor", i(BackGroundColor)},
      {"SlideShowInterval", i(SlideShowInterval)},
      {"StartAtBeginning", b(StartAtBeginning)},
      {"StopAtStart", b(StopAtStart)},
      {"PlayInReverse", b(PlayInReverse)},
      {"AnimateGif", b(AnimateGif)},
      {"AlphaChannel", b(AlphaChannel)},
      {"AutoSaveImages", b(AutoSaveImages)},
      {"UndoBufferSize", i(UndoBufferSize)},
      {"HideFolderTab", b(HideFolderTab)},
      {"ShowTipsOnStartup", b(ShowTipsOnStartup)},
      {"DefaultJpegQuality", i(DefaultJpegQuality)},
      {"WandTolerance", i(WandTolerance)},
      {"WandMode", i(WandMode)},
      {"ShowOpenFromIE", b(ShowOpenFromIE)},
      {"MaskStartPage", b(MaskStartPage)},
      {"MagnifyViewWidth", i(MagnifyViewWidth)},
      {"MagnifyViewHeight", i(MagnifyViewHeight)},
      {"MagnifyViewLevel", i(MagnifyViewLevel)},
      {"MagnifyViewFrame", b(MagnifyViewFrame)},
      {"MagnifyHideCursor", b(MagnifyHideCursor)},
      {"MagnifyShowOptions", b(MagnifyShowOptions)},
      {"FileMruMaxItems", i(FileMruMaxItems)},
      {"UseWebProxy", b(Proxy.UseWebProxy)},
      {"WebProxyHostName", Proxy.HostName},
      {"WebProxyPort", i(Proxy.Port)},
      {"WebProxyUseAuthentication", b(Proxy.UseAuthentication)},
      {"WebProxyUserName", Proxy.UserName},
      {"WebProxyPassword", Proxy.Password},
  };
  // Any RegistryError from opening the key, setting a value or committing is caught and reported
  // as false instead of reaching the caller.
  try {
    RegistryKey key;
    for (const auto &[name, text] : values)
      key.SetValue(QString::fromLatin1(name), text);
    // There is one Commit after all the SetValue calls, so the values are committed together.
    key.Commit();
    return true;
  } catch (const RegistryError &) {
    return false;
  }
}
