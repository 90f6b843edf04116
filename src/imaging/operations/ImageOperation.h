#pragma once

// What an image operation is: a name, typed parameters with defaults and
// ranges, captions, what pictures it accepts, and one entry point from
// (picture, parameters, selection) to a result. Every operation is one such
// entry in the table (OperationTable.h) that the menus, the undo captions,
// the benchmark and the tests all read.

#include "imaging/Selection.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

enum class EditStatus {
  Changed,   // image holds the result
  Unchanged, // the operation ran but nothing would change (a zero angle)
  Refused,   // the picture is not one the operation accepts
  Failed     // it could not run (memory); message says why
};

struct EditResult {
  EditStatus status = EditStatus::Refused;
  QImage image;
  QString message;

  bool IsChanged() const { return status == EditStatus::Changed; }
  static EditResult Changed(QImage image) { return {EditStatus::Changed, std::move(image), {}}; }
  static EditResult Unchanged(QString why = {}) { return {EditStatus::Unchanged, {}, std::move(why)}; }
  static EditResult Refused(QString why) { return {EditStatus::Refused, {}, std::move(why)}; }
  static EditResult Failed(QString why) { return {EditStatus::Failed, {}, std::move(why)}; }
};

// One numeric parameter, as the effects dialog shows it.
struct ParameterInfo {
  QString key;
  double minimum = 0;
  double maximum = 0;
  double defaultValue = 0;
};

// Parameter values by key; a missing key takes the default.
using ParameterValues = QHash<QString, double>;

// How an edit can be undone without keeping pixels.
enum class ExactInverse {
  None,
  RotateClockwise,
  RotateCounterClockwise,
  Rotate180,
  FlipHorizontal,
  FlipVertical,
  Negative
};

// The pictures an operation accepts (the commands' enabling rules).
struct Requirements {
  bool acceptsOneBit = true;
  bool acceptsColour = true; // the 24-bit model
  int minimumWidth = 2;
  int minimumHeight = 2;
};

struct ImageOperation {
  QString name; // the benchmark's and the table's key: "gaussian-blur"
  QList<ParameterInfo> parameters;
  Requirements requirements;
  bool usesSelection = false;    // acts inside the selection when there is one
  bool keepsOrientation = false; // a fixed rotation or flip (OrientationOnly)
  // The caption the processor gives its undo entry ("Rotate -90", "Blur").
  std::function<QString(const QImage &, const ParameterValues &)> libraryCaption;
  // The caption the undo entry ends with when the main window replaces the
  // library's ("Gaussian Blur" for either blur); empty keeps the library's.
  QString undoCaption;
  std::function<EditResult(const QImage &, const ParameterValues &, const Selection &)> apply;
  // The edit when it can be undone without pixels (for these values, on the
  // whole picture); null: ExactInverse::None.
  std::function<ExactInverse(const ParameterValues &)> exactInverse;

  // The parameters with every missing key set to its default.
  ParameterValues WithDefaults(const ParameterValues &values = {}) const;
  // Why the operation does not accept the picture; empty when it does.
  QString RefusalFor(const QImage &image) const;
  bool AcceptsImage(const QImage &image) const { return RefusalFor(image).isEmpty(); }
  // The caption the history records for it on this picture.
  QString CaptionFor(const QImage &image, const ParameterValues &values = {}) const;
  // Runs it: checks the picture, normalises it to the editor's model,
  // catches allocation failures. Never throws.
  EditResult Run(const QImage &image, const ParameterValues &values = {},
                 const Selection &selection = {}) const;
};

// Reads a parameter with its default (for the operations' own structs).
double ParameterOr(const ParameterValues &values, const QString &key, double fallback);
