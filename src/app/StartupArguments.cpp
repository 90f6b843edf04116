/*
 * Two parsers for what the program is asked to open. ClassifyStartArguments walks the command line
 * and keeps the last recognised picture, folder or browser hand-off in remembered, so later
 * arguments override earlier ones; it also collects named files with extensions the program cannot
 * open. ParseMacro reads the lines sent to the running window and picks a single action from the
 * first line.
 */
#include "app/StartupArguments.h"

#include "common/FileTypes.h"
#include "web/BrowserHandOff.h"

#include <QFileInfo>

namespace {

bool HasExtension(const QString &argument) {
  const QString name = QFileInfo(argument).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A trailing dot is not an extension: "photo." gives false, while ".hidden" gives true because
  // its dot is at 0.
  return dot >= 0 && dot < name.size() - 1;
}

} // namespace

StartArguments ClassifyStartArguments(const QStringList &arguments) {
  StartArguments start;
  for (const QString &argument : arguments) {
    // A picture whose name starts with "IE" is still a picture.
    if (argument.startsWith(QLatin1String("IE")) && !QFileInfo::exists(argument)) {
      start.remembered = argument;
      start.handOff = true;
    } else if (IsSupportedImageFile(argument) || QFileInfo(argument).isDir()) {
      // A folder, whatever dots its name has, is opened like an image.
      start.remembered = argument;
      start.handOff = false;
    } else if (HasExtension(argument)) {
      // Arguments with no extension and no other match are dropped without a trace.
      start.unsupported.append(argument);
    }
  }
  return start;
}

MacroRequest ParseMacro(const QStringList &lines) {
  MacroRequest request;
  if (lines.isEmpty())
    return request;
  const QString &first = lines.at(0);
  // "EXIT" counts only when it is the sole line.
  if (lines.size() == 1 && first == QLatin1String("EXIT")) {
    request.action = MacroRequest::Action::Exit;
  } else if (first == QLatin1String("IE")) {
    // A short macro has nothing to open; treat missing lines as empty.
    if (lines.size() >= 2) {
      request.action = MacroRequest::Action::OpenWeb;
      request.address = lines.at(1);
      request.cookieText = lines.value(2);
    }
  } else if (first.startsWith(QLatin1String("IE"))) {
    // A hand-off that fails to parse leaves the action as Nothing.
    if (const auto handOff = ParseBrowserHandOff(first)) {
      request.action = MacroRequest::Action::OpenWeb;
      request.address = handOff->Address;
      request.cookieText = handOff->CookieText;
    }
  } else if (QFileInfo(first).isFile() && !IsSupportedImageFile(first)) {
    request.action = MacroRequest::Action::Unsupported;
    request.path = first;
  } else {
    // Anything else, including a path that does not exist, is passed on to be opened as a
    // location.
    request.action = MacroRequest::Action::OpenLocation;
    request.path = first;
  }
  return request;
}
