/*
 * Builds menus of mutually exclusive, checkable items whose data holds each choice's value;
 * AddChoiceMenu makes a named submenu and fills it through AddChoices, and TickChoice later finds
 * an item by that value to move the tick.
 */
#include "app/ChoiceMenu.h"

#include <QActionGroup>
#include <QMenu>

QMenu *AddChoiceMenu(QMenu *parent, const QString &objectName, const QString &title,
                     const QList<MenuChoice> &choices, int current, std::function<void(int)> chosen) {
  QMenu *menu = parent->addMenu(title);
  menu->setObjectName(objectName);
  AddChoices(menu, choices, current, std::move(chosen));
  return menu;
}

void AddChoices(QMenu *menu, const QList<MenuChoice> &choices, int current, std::function<void(int)> chosen) {
  // The group is a child of the menu and exclusive by default, so ticking one item unticks the
  // others.
  auto *group = new QActionGroup(menu);
  for (const MenuChoice &choice : choices) {
    QAction *item = menu->addAction(choice.caption);
    item->setCheckable(true);
    item->setData(choice.value);
    item->setChecked(choice.value == current);
    group->addAction(item);
    const int value = choice.value;
    QObject::connect(item, &QAction::triggered, menu, [chosen, value] { chosen(value); });
  }
}

// The first checkable item carrying that value wins; items without data are skipped.
bool TickChoice(QMenu *menu, int value) {
  for (QAction *item : menu->actions()) {
    if (item->isCheckable() && item->data().isValid() && item->data().toInt() == value) {
      item->setChecked(true);
      return true;
    }
  }
  return false;
}
