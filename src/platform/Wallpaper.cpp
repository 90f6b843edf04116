/*
 * Sets the desktop wallpaper by recognising the session's desktop from XDG_CURRENT_DESKTOP and
 * handing the picture to that desktop's own settings store. GSettings desktops go through
 * ApplyGSettings, which drives the gsettings tool through RunTool. It reads every affected key
 * first, then writes picture-options before the picture keys, and puts back the values it read if
 * a write fails. Plasma gets a script sent over the session D-Bus, and XFCE gets xfconf-query
 * calls for each backdrop it already has. Every path returns a translated message for the user,
 * empty on success, and NotSet gives all failures the same opening.
 */
#include "platform/Wallpaper.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace {

// Bounds each wait on a tool, with starting and finishing counted separately, and also the Plasma
// D-Bus call, so a program that never answers holds the caller for a limited time.
constexpr int kToolTimeoutMs = 15000;

// Callers test only error; output is filled whenever the tool finished, even if it then failed.
struct ToolResult {
  QString output;
  QString error; // empty when the tool ran and succeeded
};

// Looks the program up on the search path first, so a missing tool gives a readable message
// instead of QProcess's start error. The call runs synchronously and blocks the calling thread
// until the tool ends or times out.
ToolResult RunTool(const QString &program, const QStringList &arguments) {
  ToolResult result;
  if (QStandardPaths::findExecutable(program).isEmpty()) {
    result.error = Wallpaper::tr("the program \u201c%1\u201d is not installed.").arg(program);
    return result;
  }
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(kToolTimeoutMs)) {
    result.error = process.errorString();
    return result;
  }
  if (!process.waitForFinished(kToolTimeoutMs)) {
    // A tool that does not finish in time is killed and waited for, so no child process is left
    // running.
    process.kill();
    process.waitForFinished();
    result.error = Wallpaper::tr("\u201c%1\u201d did not answer.").arg(program);
    return result;
  }
  // Trimming drops the trailing newline, so a one-line answer such as the output of gsettings get
  // can be compared and passed back as it stands.
  result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    // A crash or nonzero exit takes standard error as the message, or a generic one when the tool
    // printed nothing there.
    result.error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (result.error.isEmpty())
      result.error = Wallpaper::tr("\u201c%1\u201d failed.").arg(program);
  }
  return result;
}

// A GVariant text literal of a string, as gsettings parses it.
QString VariantString(const QString &text) {
  // Backslashes are doubled before quotes are escaped, because the other order would also double
  // the backslash just put in front of each quote. Examples: it's becomes 'it\'s', and a\b becomes
  // 'a\\b'.
  QString escaped = text;
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
      .replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString NotSet(const QString &reason) {
  return Wallpaper::tr("The desktop wallpaper could not be set: %1").arg(reason);
}

QString DesktopSettingsMissing(const QString &schema, const QString &reason) {
  return NotSet(Wallpaper::tr("the desktop's settings (%1) cannot be used: %2").arg(schema, reason));
}

// One GSettings desktop, given as its schema, the keys that hold the picture and the form those
// keys take.
struct GSettingsDesktop {
  QString schema;
  QStringList pictureKeys; // written in this order; those the schema lacks are skipped
  bool pictureAsUri;       // file:// URI, or a plain path
};

// Returns an error with nothing written when the schema cannot be listed, lacks picture-options or
// has none of the wanted picture keys.
QString ApplyGSettings(const GSettingsDesktop &desktop, const QString &picturePath, WallpaperStyle style) {
  const ToolResult keys = RunTool(QStringLiteral("gsettings"), {QStringLiteral("list-keys"), desktop.schema});
  if (!keys.error.isEmpty())
    return DesktopSettingsMissing(desktop.schema, keys.error);
  // list-keys prints one key per line. Keys the schema lacks are dropped, so a schema without
  // picture-uri-dark still gets picture-uri.
  const QStringList available = keys.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const QString optionsKey = QStringLiteral("picture-options");
  QStringList pictureKeys;
  for (const QString &key : desktop.pictureKeys)
    if (available.contains(key))
      pictureKeys.append(key);
  if (!available.contains(optionsKey) || pictureKeys.isEmpty())
    return DesktopSettingsMissing(desktop.schema, Wallpaper::tr("it has no wallpaper picture."));

  QString option;
  // Each WallpaperStyle maps to one value of the picture-options key.
  switch (style) {
  case WallpaperStyle::Center:
    option = QStringLiteral("centered");
    break;
  case WallpaperStyle::Tile:
    option = QStringLiteral("wallpaper");
    break;
  case WallpaperStyle::Stretch:
    option = QStringLiteral("stretched");
    break;
  }
  const QString picture =
      desktop.pictureAsUri ? QUrl::fromLocalFile(picturePath).toString(QUrl::FullyEncoded) : picturePath;

  // What was there before, to put back if a later key cannot be written.
  QList<std::pair<QString, QString>> previous;
  // Every value is read before any is written, so a read failure ends with nothing changed.
  // gsettings get prints values in the same text form that set parses, which lets them be written
  // back unchanged.
  for (const QString &key : QStringList{optionsKey} + pictureKeys) {
    const ToolResult value =
        RunTool(QStringLiteral("gsettings"), {QStringLiteral("get"), desktop.schema, key});
    if (!value.error.isEmpty())
      return DesktopSettingsMissing(desktop.schema, value.error);
    previous.append({key, value.output});
  }
  // wanted keeps the same key order as previous (options first), so index j names the same key in
  // both lists.
  QList<std::pair<QString, QString>> wanted = {{optionsKey, VariantString(option)}};
  for (const QString &key : pictureKeys)
    wanted.append({key, VariantString(picture)});
  for (qsizetype i = 0; i < wanted.size(); ++i) {
    const ToolResult set = RunTool(QStringLiteral("gsettings"), {QStringLiteral("set"), desktop.schema,
                                                                 wanted.at(i).first, wanted.at(i).second});
    // Only the keys already written (indices below i) get their old values back, and the restoring
    // calls are not checked. Example: with both GNOME keys, a failure at picture-uri-dark (i = 2)
    // restores picture-options and picture-uri.
    if (!set.error.isEmpty()) {
      for (qsizetype j = 0; j < i; ++j)
        RunTool(QStringLiteral("gsettings"),
                {QStringLiteral("set"), desktop.schema, previous.at(j).first, previous.at(j).second});
      return NotSet(set.error);
    }
  }
  return {};
}

// Switches every Plasma desktop containment to the image wallpaper plugin, with this picture and
// fill mode, through plasmashell's evaluateScript method.
QString ApplyPlasma(const QString &picturePath, WallpaperStyle style) {
  // Qt Quick's fill modes, which Plasma's picture wallpaper takes.
  int fillMode = 6; // centred
  if (style == WallpaperStyle::Tile)
    fillMode = 3;
  else if (style == WallpaperStyle::Stretch)
    fillMode = 0;
  // The file's address as a JavaScript string literal, quotes and all.
  const QByteArray literal =
      QJsonDocument(QJsonArray{QUrl::fromLocalFile(picturePath).toString(QUrl::FullyEncoded)})
          .toJson(QJsonDocument::Compact);
  // A one-element JSON array serialised compactly reads ["..."], with quotes and backslashes
  // escaped. Cutting off the first and last character leaves a quoted string that JavaScript reads
  // as the same text.
  const QString address = QString::fromUtf8(literal.mid(1, literal.size() - 2));
  const QString script = QStringLiteral("var all = desktops();"
                                        "for (var i = 0; i < all.length; ++i) {"
                                        "  var d = all[i];"
                                        "  d.wallpaperPlugin = 'org.kde.image';"
                                        "  d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];"
                                        "  d.writeConfig('Image', %1);"
                                        "  d.writeConfig('FillMode', %2);"
                                        "}")
                             .arg(address)
                             .arg(fillMode);
  // A connection of its own, to the session bus the environment names now.
  const QString connectionName = QStringLiteral("orvix-wallpaper");
  // The guard below disconnects this named connection on every return path, so the next call opens
  // a fresh one.
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
  const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connectionName); });
  if (!bus.isConnected())
    return NotSet(Wallpaper::tr("there is no desktop session bus."));
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                                     QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"));
  call << script;
  // Blocks for up to kToolTimeoutMs. Any error reply, including one saying that no plasmashell
  // service is running, becomes the user's message.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kToolTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage)
    return NotSet(Wallpaper::tr("Plasma did not take it: %1").arg(reply.errorMessage()));
  return {};
}

// Writes every backdrop that xfconf lists under the xfce4-desktop channel, and stops at the first
// failing write with its message. When no last-image property exists yet, nothing is written.
QString ApplyXfce(const QString &picturePath, WallpaperStyle style) {
  const QString channel = QStringLiteral("xfce4-desktop");
  const ToolResult list =
      RunTool(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), channel, QStringLiteral("-l")});
  if (!list.error.isEmpty())
    return NotSet(list.error);
  QStringList images;
  // xfconf-query -l prints one property path per line. Only paths under /backdrop/ that end in
  // /last-image are taken as backdrop pictures.
  for (const QString &property : list.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (property.startsWith(QStringLiteral("/backdrop/")) && property.endsWith(QStringLiteral("/last-image")))
      images.append(property.trimmed());
  if (images.isEmpty())
    return NotSet(Wallpaper::tr("XFCE's desktop has no backdrop settings yet."));
  // xfdesktop's image styles: 1 centred, 2 tiled, 3 stretched.
  const int imageStyle = style == WallpaperStyle::Center ? 1 : style == WallpaperStyle::Tile ? 2 : 3;
  for (const QString &property : images) {
    QString styleProperty = property;
    // Replaces the trailing "/last-image", which is 11 characters, with "/image-style". For
    // example, /backdrop/screen0/monitor0/workspace0/last-image becomes
    // /backdrop/screen0/monitor0/workspace0/image-style.
    styleProperty.replace(styleProperty.lastIndexOf(QStringLiteral("/last-image")), 11,
                          QStringLiteral("/image-style"));
    // -n with -t int creates the style property if it is missing. Each backdrop's style is written
    // before its image.
    const ToolResult setStyle = RunTool(QStringLiteral("xfconf-query"),
                                        {QStringLiteral("-c"), channel, QStringLiteral("-p"), styleProperty,
                                         QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("int"),
                                         QStringLiteral("-s"), QString::number(imageStyle)});
    if (!setStyle.error.isEmpty())
      return NotSet(setStyle.error);
    const ToolResult setImage =
        RunTool(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), channel, QStringLiteral("-p"),
                                                 property, QStringLiteral("-s"), picturePath});
    if (!setImage.error.isEmpty())
      return NotSet(setImage.error);
  }
  return {};
}

} // namespace

// Each colon-separated name is trimmed and lower-cased, and the first recognised name decides. So
// "Budgie:GNOME" gives Budgie, "GNOME:Budgie" gives GNOME, and an empty or unknown value gives
// Unsupported.
Wallpaper::Desktop Wallpaper::DesktopFrom(const QString &currentDesktop) {
  for (const QString &name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    const QString desktop = name.trimmed().toLower();
    if (desktop == QLatin1String("budgie") || desktop == QLatin1String("budgie-desktop"))
      return Desktop::Budgie;
    if (desktop == QLatin1String("gnome") || desktop == QLatin1String("gnome-classic") ||
        desktop == QLatin1String("gnome-flashback") || desktop == QLatin1String("ubuntu") ||
        desktop == QLatin1String("unity") || desktop == QLatin1String("pop"))
      return Desktop::Gnome;
    if (desktop == QLatin1String("x-cinnamon") || desktop == QLatin1String("cinnamon"))
      return Desktop::Cinnamon;
    if (desktop == QLatin1String("mate"))
      return Desktop::Mate;
    if (desktop == QLatin1String("kde"))
      return Desktop::Plasma;
    if (desktop == QLatin1String("xfce"))
      return Desktop::Xfce;
  }
  return Desktop::Unsupported;
}

Wallpaper::Desktop Wallpaper::CurrentDesktop() {
  return DesktopFrom(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

// GNOME and Budgie share GNOME's background schema, and Cinnamon has its own schema with the same
// two URI keys. MATE takes a plain path under picture-filename. Unsupported falls through to a
// message that names the raw variable, or "unknown" when it is unset.
QString Wallpaper::Apply(const QString &picturePath, WallpaperStyle style, Desktop desktop) {
  const QStringList gnomeKeys = {QStringLiteral("picture-uri"), QStringLiteral("picture-uri-dark")};
  switch (desktop) {
  case Desktop::Gnome:
  case Desktop::Budgie:
    return ApplyGSettings({QStringLiteral("org.gnome.desktop.background"), gnomeKeys, true}, picturePath,
                          style);
  case Desktop::Cinnamon:
    return ApplyGSettings({QStringLiteral("org.cinnamon.desktop.background"), gnomeKeys, true}, picturePath,
                          style);
  case Desktop::Mate:
    return ApplyGSettings(
        {QStringLiteral("org.mate.background"), {QStringLiteral("picture-filename")}, false}, picturePath,
        style);
  case Desktop::Plasma:
    return ApplyPlasma(picturePath, style);
  case Desktop::Xfce:
    return ApplyXfce(picturePath, style);
  case Desktop::Unsupported:
    break;
  }
  const QString name = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
  return tr("Setting the desktop wallpaper is not supported on this desktop (%1). GNOME, Budgie, Cinnamon, "
            "MATE, "
            "KDE Plasma and XFCE are.")
      .arg(name.isEmpty() ? tr("unknown") : name);
}
