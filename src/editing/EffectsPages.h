#pragma once

// What the effects dialog offers, without widgets: the three commands that
// open it, the pages each shows (one operation of the table per page, with
// the labels and kinds of its controls; ranges and defaults come from the
// table), and the reduced copy the previews are computed on.

#include "imaging/Selection.h"
#include "imaging/operations/ImageOperation.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

enum class EffectsCommand {
  ColorAdjust,    // "Adjust Colors && Lighting..."
  SpecialEffects, // "More Special Effects..."
  FreeRotate      // "Free Rotate..."
};

// The undo caption of the command's edit.
QString EffectsCaption(EffectsCommand command);

enum class ControlKind {
  Slider, // a slider and a spin box kept in step
  Check,  // 0 or 1
  Colour, // 0xRRGGBB
  Choice  // an index into choices
};

struct EffectsControl {
  QString key;
  QString label;
  ControlKind kind = ControlKind::Slider;
  int decimals = 0;
  QStringList choices;
  // A length in pixels of the picture, or a slope per pixel: scaled with the
  // preview so that the preview shows what the whole picture will get.
  bool isLength = false;
};

struct EffectsPage {
  QString operation; // the table's name
  QString title;     // the tab's caption
  QList<EffectsControl> controls;
};

QList<EffectsPage> EffectsPagesFor(EffectsCommand command);
// The page of that operation (for the benchmark); null when none.
const EffectsPage *FindEffectsPage(const QString &operation);

// Why the dialog cannot edit the picture (it needs 24-bit colour and at
// least two pixels in one direction); empty when it can.
QString EffectsRefusal(const QImage &image);

// The picture reduced to fit the preview, with the selection reduced alike,
// and the preview of an operation computed on it through the operation's
// own code.
class EffectsPreview {
public:
  static QSize DefaultSize() { return {360, 270}; }

  EffectsPreview() = default;
  EffectsPreview(const QImage &image, const Selection &selection, QSize bound = DefaultSize());

  const QImage &Reduced() const { return reduced_; }
  // Reduced width / full width (1 when the picture fits already).
  double Scale() const { return scale_; }

  // The operation's result on the reduced copy, blended into it through the
  // reduced selection when the operation works inside selections; the
  // reduced copy itself when the settings change nothing. Lengths are scaled.
  EditResult Render(const EffectsPage &page, const ParameterValues &values) const;

private:
  QImage reduced_;
  QImage mask_; // Grayscale8, the selection reduced; null: none
  double scale_ = 1;
};
