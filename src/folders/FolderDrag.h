#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;
class QObject;
class QWidget;

// Thumbnails dragged out of a folder view. The data carries the files as
// `text/uri-list` for other programs and, in a format of our own, the folder
// and the names, so a drop into another view knows exactly what was picked.
namespace FolderDrag {

// The MIME type of our own format: the folder on the first line, then one
// name a line.
QString MimeType();

// The drag data for names (plain file names) inside folder. The caller owns
// the result.
QMimeData *MakeData(const QString &folder, const QStringList &names);

// The folder and names carried by data in our own format; false when data
// does not carry it, or carries a name that is not a plain file name (then
// folder and names are left empty).
bool ReadData(const QMimeData *data, QString &folder, QStringList &names);

// The widget a drag of ours started from, when it still exists; nullptr for
// data that did not come from Start() (or SetSource()).
QWidget *SourceWidget(const QMimeData *data);
// Records the widget the data is dragged from; the record lives as long as
// the data and never outlives the widget.
void SetSource(QMimeData *data, QWidget *source);

// Keeps what dropped data carries (folder, names and source widget) and
// hands a copy of it to `run` once the drag has ended, while `context`
// still exists: a move's conflict and progress dialogs must not run inside
// the drag's own event loop, and the dropped data dies with the drag.
// `fallbackSource` stands in for a source the data does not record.
void DeferDrop(const QMimeData *data, QWidget *fallbackSource, QObject *context,
               std::function<void(const QMimeData *data)> run);

// Runs a move drag of names from source, a widget inside a folder view. It
// returns when the drag has ended (dropped or cancelled).
void Start(QWidget *source, const QString &folder, const QStringList &names);

} // namespace FolderDrag
