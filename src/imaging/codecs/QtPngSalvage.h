#pragma once

// What can be decoded of a cut-off PNG. Qt's reader throws away every row
// when libpng stops early; this one keeps the rows that arrived (for an
// interlaced file, the passes that arrived, each filling its blocks).

#include <QByteArrayView>
#include <QImage>
#include <QString>

struct PngSalvage {
  QImage image; // ARGB32 or RGB32; the missing part is transparent or black
  bool anyRows = false;
  QString error; // libpng's message when nothing could be decoded
};

// The caller has checked the size against the limits.
PngSalvage SalvagePng(QByteArrayView file);
