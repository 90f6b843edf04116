#pragma once

// The table of image operations: one entry per editing command of the main
// window and per cursor tool that edits, read by the menus, the undo
// captions, the benchmark and the tests.
//
// Names: rotate-cw, rotate-ccw, rotate-180, rotate (angle), flip-h, flip-v,
// resize (width, height, filter), to-1bit, to-24bit, crop (x, y, width,
// height; the selection's bounding box when width or height is 0), equalize,
// gray, emboss, fish-eye (strength), gaussian-blur, mosaic (block), negative,
// reduce-noise (iterations, strict), reduce-redness, red-eye (the red-eye
// tool), spray (amount), twist (amount), sketch, orient, shadow (radius,
// offset-x, offset-y, colour, background); rotate also takes background and
// antialias.
//
// The effects dialog's pages, each parameter's default neutral and the main
// one first: contrast (contrast, brightness), hsv (hue, saturation, value),
// hsl (hue, saturation, lightness), rgb (red, green, blue), equalization
// (low, high), fft (mode, and the marks of Fourier.h), gamma (gamma, red,
// green, blue), user-filter (size, divisor, bias, k0..k48), bump-map (depth,
// azimuth, elevation), lens (refraction, x, y, radius), wave (amplitude,
// wavelength, phase, reflective), morph (window, operation), sharpen
// (amount, radius, threshold).

#include "imaging/EditHistory.h"
#include "imaging/operations/ImageOperation.h"

#include <QList>
#include <QString>

const QList<ImageOperation> &ImageOperationTable();
// The entry of that name; null when there is none.
const ImageOperation *FindImageOperation(const QString &name);

// An operation with its parameter values, written as the benchmark takes
// it: "negative", "rotate:-7.5", "crop:10,20,300,200" (the values in the
// order of the entry's parameters).
struct OperationCall {
  const ImageOperation *operation = nullptr;
  ParameterValues values;
};
// operation is null when the name is unknown or the values do not parse.
OperationCall ParseOperationCall(const QString &text);

struct EditOutcome {
  EditStatus status = EditStatus::Refused;
  QString message; // why it was refused or failed
  QString caption; // the undo caption recorded
};

// What the main window does for one editing command: runs the operation on
// the picture (inside the selection when it has one and the operation uses
// it) and, when the picture changed, records it in the history under
// caption (the operation's own undo caption when empty) and replaces image.
// A refusal, no change, or a failure (memory) leaves the picture and the
// history exactly as they were.
EditOutcome ApplyEdit(const ImageOperation &operation, QImage &image, const ParameterValues &values,
                      const Selection &selection, EditHistory &history, const QString &caption = {});
