#pragma once

// The picture on the clipboard: copying the whole picture or a part of it,
// taking a picture from it, and knowing whether it holds one, kept up to
// date as other programs change it.

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

// Copies the picture (or the part of it within area, when area is valid) to
// the clipboard. Returns false when there is nothing to copy.
bool CopyImageToClipboard(const QImage &image, const QRect &area = QRect());

// Whether the clipboard holds a picture now.
bool ClipboardHasImage();
// The clipboard's picture; null when it holds none. Checked before the
// current picture is closed, so a clipboard without a picture loses nothing.
QImage ImageFromClipboard();

// The names of pictures that have no file yet: "new_image" + N + ".bmp" from
// the clipboard and ".jpg" from a scanner, N counting both from 1 for the run.
class NewImageNames {
public:
  enum class Source { Clipboard, Scanner };
  QString Next(Source source);
  int Counter() const { return counter_; }

private:
  int counter_ = 0;
};

// Tells whether the clipboard holds a picture, whenever that may have
// changed (any program's copy), so that "New Image from Clipboard" follows it.
class ClipboardImageWatcher : public QObject {
  Q_OBJECT
public:
  explicit ClipboardImageWatcher(QObject *parent = nullptr);
  bool HasImage() const { return hasImage_; }

Q_SIGNALS:
  void ImageAvailabilityChanged(bool hasImage);

private:
  void Check();
  bool hasImage_ = false;
};
