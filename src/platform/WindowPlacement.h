#pragma once

#include <QString>

class QWidget;
class RegistryKey;

// Window position and show state, kept under the "WinState" subkey as
// "left,top,width,height,state" (state: 0 normal, 1 maximised).
void RestoreWindowPlacement(QWidget &window, const QString &section);
void SaveWindowPlacement(const QWidget &window, const QString &section, RegistryKey &key);
