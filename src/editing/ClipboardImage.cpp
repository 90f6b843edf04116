/*
 * Reaches the application clipboard for pictures: copying a whole or clipped picture, testing for
 * and reading a picture, naming new pictures, and a watcher that tests again on each dataChanged
 * and signals only when the answer flips.
 */
#include "editing/ClipboardImage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

QClipboard *Clipboard() { return QGuiApplication::clipboard(); }

} // namespace

bool CopyImageToClipboard(const QImage &image, const QRect &area) {
  if (image.isNull())
    return false;
  QImage copy = image;
  // An invalid area means the whole picture. A valid one is clipped to the picture, so an area
  // lying wholly outside it copies nothing and returns false.
  if (area.isValid()) {
    const QRect part = area.intersected(image.rect());
    if (part.isEmpty())
      return false;
    copy = image.copy(part);
  }
  Clipboard()->setImage(copy);
  return true;
}

bool ClipboardHasImage() {
  const QMimeData *data = Clipboard()->mimeData();
  return data && data->hasImage();
}

QImage ImageFromClipboard() { return ClipboardHasImage() ? Clipboard()->image() : QImage(); }

QString NewImageNames::Next(Source source) {
  // Incremented before use, so the first name of a run is "new_image1". Both sources share one
  // count, e.g. clipboard, scanner, clipboard gives 1.bmp, 2.jpg, 3.bmp.
  ++counter_;
  return QStringLiteral("new_image%1.%2")
      .arg(counter_)
      .arg(source == Source::Clipboard ? QStringLiteral("bmp") : QStringLiteral("jpg"));
}

ClipboardImageWatcher::ClipboardImageWatcher(QObject *parent)
    : QObject(parent), hasImage_(ClipboardHasImage()) {
  connect(Clipboard(), &QClipboard::dataChanged, this, &ClipboardImageWatcher::Check);
}

void ClipboardImageWatcher::Check() {
  const bool hasImage = ClipboardHasImage();
  // dataChanged fires for every clipboard change; only a change in whether a picture is present is
  // passed on.
  if (hasImage == hasImage_)
    return;
  hasImage_ = hasImage;
  Q_EMIT ImageAvailabilityChanged(hasImage);
}
