#pragma once

#include <QString>
#include <QStringList>

// What the program's command line asks for.
struct StartArguments {
  // The last picture, folder or browser hand-off named: it is opened after
  // the remembered folders.
  QString remembered;
  // `remembered` is a browser hand-off ("IE..."), not a path.
  bool handOff = false;
  // Files named with an extension the program cannot open, in order.
  QStringList unsupported;
};
StartArguments ClassifyStartArguments(const QStringList &arguments);

// What a second start (or a macro sent to the running window) asks for.
struct MacroRequest {
  enum class Action { Nothing, Exit, OpenWeb, OpenLocation, Unsupported };
  Action action = Action::Nothing;
  QString path;       // OpenLocation, Unsupported: the file or folder
  QString address;    // OpenWeb
  QString cookieText; // OpenWeb
};
MacroRequest ParseMacro(const QStringList &lines);
