#pragma once

// What the three wizards share on screen: file lists with their menu,
// previews, sizes and the page buttons.

#include "batch/EmailOptimizer.h"

#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class QWidget;

// Appends each path not yet listed; true when the list changed. Names that
// differ only in letter case are different files here.
bool AddUniquePaths(QStringList &list, const QStringList &paths);

// Shows the picture shrunk to fit the label; false (and the label cleared)
// when it cannot be read.
bool ShowPreview(QLabel *label, const QString &path);
void ClearPreview(QLabel *label);
// "W x H" from the file's header; empty when it cannot be read.
QString DimensionsText(const QString &path);
// The file's size; -1 when it cannot be read.
qint64 FileSizeOf(const QString &path);

// The file list's Delete key and its menu ("Remove Selected [Del]",
// "Clear List") call these.
void InstallFileListCommands(QListWidget *list, std::function<void()> removeSelected,
                             std::function<void()> clearAll);
// The positions of the selected rows, ascending.
QList<int> SelectedRows(const QListWidget *list);

// A coloured circle for the size light.
void ShowSizeLight(QLabel *light, quint64 totalBytes);
