/*
 * Keeps a window's normal rectangle and maximised state as five comma-separated integers in a
 * RegistryKey value. On restore, the rectangle is applied only when the value parses and the
 * rectangle still meets a screen.
 */
#include "platform/WindowPlacement.h"

#include "platform/RegistryStore.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {
const QString kSubkey = QStringLiteral("WinState");
}

void RestoreWindowPlacement(QWidget &window, const QString &section) {
  const auto text = RegistryKey().Value(kSubkey, section);
  if (!text)
    return;
  // Anything other than five whole numbers, such as "100,50,800" or "a,b,c,d,e", leaves the window
  // untouched.
  const QStringList parts = text->split(QLatin1Char(','));
  if (parts.size() != 5)
    return;
  int numbers[5];
  for (int i = 0; i < 5; ++i) {
    bool ok = false;
    numbers[i] = parts.at(i).trimmed().toInt(&ok);
    if (!ok)
      return;
  }
  const QRect rect(numbers[0], numbers[1], numbers[2], numbers[3]);
  // A placement from another screen layout must not put the window where
  // nobody can see or reach it.
  bool visible = false;
  for (const QScreen *screen : QGuiApplication::screens())
    visible = visible || screen->availableGeometry().intersects(rect);
  // Width and height must each be between 100 and 20000. The maximised state below is applied even
  // when the rectangle is rejected.
  if (visible && rect.width() >= 100 && rect.height() >= 100 && rect.width() <= 20000 &&
      rect.height() <= 20000)
    window.setGeometry(rect);
  if (numbers[4] == 1)
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void SaveWindowPlacement(const QWidget &window, const QString &section, RegistryKey &key) {
  // normalGeometry holds a maximised window's restore rectangle, so "100,50,800,600,1" reopens
  // maximised and un-maximises to 800 x 600.
  const QRect rect = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
  const int state = window.isMaximized() ? 1 : 0;
  key.SetValue(kSubkey, section,
               QStringLiteral("%1,%2,%3,%4,%5")
                   .arg(rect.x())
                   .arg(rect.y())
                   .arg(rect.width())
                   .arg(rect.height())
                   .arg(state));
}
