#pragma once

#include <QImage>
#include <QString>

class QWidget;
class Scanner;

struct AcquireResult {
  QImage image;  // null unless a picture came
  QString error; // why none came, for the user
  bool cancelled = false;
  bool Ok() const { return !image.isNull(); }
};

// Scans from the device while a progress window shows how far it got; its
// Cancel button stops the scan. The window stays responsive throughout,
// since the scan runs on the scanner's own thread. Returns once the scan has
// ended, whichever way.
AcquireResult AcquireWithProgress(QWidget *parent, Scanner &scanner, const QString &deviceName);
