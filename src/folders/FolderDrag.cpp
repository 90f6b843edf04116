#include "folders/FolderDrag.h"

#include <QDrag>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <utility>

namespace {

// Kept as a child of the drag data, so that it goes with the data, while
// the pointer clears itself if the widget goes first.
class DragSourceRecord : public QObject {
public:
  DragSourceRecord(QWidget *source, QObject *parent) : QObject(parent), source_(source) {}
  QWidget *Source() const { return source_; }

private:
  QPointer<QWidget> source_;
};

} // namespace

namespace FolderDrag {

QString MimeType() { return QStringLiteral("application/x-orvix-folder-files"); }

QMimeData *MakeData(const QString &folder, const QStringList &names) {
  auto *data = new QMimeData;
  QList<QUrl> urls;
  urls.reserve(names.size());
  QString ownFormat = folder;
  for (const QString &name : names) {
    urls.append(QUrl::fromLocalFile(folder + QLatin1Char('/') + name));
    ownFormat += QLatin1Char('\n') + name;
  }
  data->setUrls(urls);
  data->setData(MimeType(), ownFormat.toUtf8());
  return data;
}

bool ReadData(const QMimeData *data, QString &folder, QStringList &names) {
  folder.clear();
  names.clear();
  if (!data || !data->hasFormat(MimeType()))
    return false;
  QStringList lines = QString::fromUtf8(data->data(MimeType())).split(QLatin1Char('\n'));
  if (lines.isEmpty() || lines.first().isEmpty())
    return false;
  const QString carriedFolder = lines.takeFirst();
  for (const QString &name : std::as_const(lines)) {
    if (name.isEmpty())
      continue;
    // Only plain names of files in that folder: a name that leads out of
    // it would move a file nobody dragged.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
      names.clear();
      return false;
    }
    names.append(name);
  }
  folder = carriedFolder;
  return true;
}

QWidget *SourceWidget(const QMimeData *data) {
  if (!data)
    return nullptr;
  for (const QObject *child : data->children())
    if (const auto *record = dynamic_cast<const DragSourceRecord *>(child))
      return record->Source();
  return nullptr;
}

void SetSource(QMimeData *data, QWidget *source) {
  if (!data)
    return;
  const QObjectList children = data->children();
  for (QObject *child : children)
    if (dynamic_cast<DragSourceRecord *>(child))
      delete child;
  if (source)
    new DragSourceRecord(source, data);
}

void DeferDrop(const QMimeData *data, QWidget *fallbackSource, QObject *context,
               std::function<void(const QMimeData *data)> run) {
  QString folder;
  QStringList names;
  ReadData(data, folder, names);
  QPointer<QWidget> source = SourceWidget(data);
  if (!source)
    source = fallbackSource;
  QTimer::singleShot(0, context, [folder, names, source, run = std::move(run)] {
    const std::unique_ptr<QMimeData> copy(MakeData(folder, names));
    SetSource(copy.get(), source);
    run(copy.get());
  });
}

void Start(QWidget *source, const QString &folder, const QStringList &names) {
  if (!source || names.isEmpty())
    return;
  // The drag is a child of the source only while it runs; a source closed
  // meanwhile takes it along, which ends the drag safely.
  QPointer<QDrag> drag = new QDrag(source);
  QMimeData *data = MakeData(folder, names);
  SetSource(data, source);
  drag->setMimeData(data);
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  if (drag)
    drag->deleteLater();
}

} // namespace FolderDrag
