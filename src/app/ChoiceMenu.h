#pragma once

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;

// One item of a menu of exclusive choices, and what choosing it stands for.
struct MenuChoice {
  QString caption;
  int value = 0;
};

// Adds a submenu of exclusive, checkable choices whose items carry their
// values as data; the item for `current` is ticked, and `chosen` runs with
// the value of the item the user picks.
QMenu *AddChoiceMenu(QMenu *parent, const QString &objectName, const QString &title,
                     const QList<MenuChoice> &choices, int current, std::function<void(int)> chosen);
// Adds the choices to an existing menu (with its own group).
void AddChoices(QMenu *menu, const QList<MenuChoice> &choices, int current, std::function<void(int)> chosen);
// Ticks the item whose value is `value`; false when none has it.
bool TickChoice(QMenu *menu, int value);
