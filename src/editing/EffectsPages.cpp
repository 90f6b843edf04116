/*
 * Describes what each effects page offers and computes its previews. AllPages builds the fixed
 * table of pages, each naming an operation and listing its controls, and EffectsPagesFor and
 * FindEffectsPage select from it. EffectsPreview reduces the picture and its selection mask once.
 * Render then runs the named operation on that reduced copy, with length parameters scaled to
 * match, and blends the result back through the reduced mask, so the preview comes from the same
 * operation code as the real edit.
 */
#include "editing/EffectsPages.h"

#include "imaging/operations/OperationTable.h"
#include "imaging/operations/PixelEngine.h"

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The translation context is the dialog's class name, so these labels are translated together with
// the dialog's own strings.
QString Tr(const char *text) { return QCoreApplication::translate("TEffectsDialog", text); }

// Fields go in EffectsControl's declaration order: key, label, kind, decimals, choices, isLength;
// sliders have no choices.
EffectsControl Slider(const char *key, const char *label, int decimals = 0, bool isLength = false) {
  return {QString::fromLatin1(key), Tr(label), ControlKind::Slider, decimals, {}, isLength};
}

EffectsControl Check(const char *key, const char *label) {
  return {QString::fromLatin1(key), Tr(label), ControlKind::Check, 0, {}, false};
}

// Builds every page afresh on each call, with labels translated at that moment; the order here is
// the tab order, because EffectsPagesFor keeps it.
QList<EffectsPage> AllPages() {
  return {
      {QStringLiteral("contrast"),
       Tr("Contrast"),
       {Slider("contrast", "Contrast:"), Slider("brightness", "Brightness:")}},
      {QStringLiteral("hsv"),
       Tr("HSV"),
       {Slider("hue", "Hue (degrees):"), Slider("saturation", "Saturation:"), Slider("value", "Value:")}},
      {QStringLiteral("hsl"),
       Tr("HSL"),
       {Slider("hue", "Hue (degrees):"), Slider("saturation", "Saturation:"),
        Slider("lightness", "Lightness:")}},
      {QStringLiteral("rgb"),
       Tr("RGB"),
       {Slider("red", "Red:"), Slider("green", "Green:"), Slider("blue", "Blue:")}},
      {QStringLiteral("equalization"),
       Tr("Equalization"),
       {Slider("low", "Darkest level:"), Slider("high", "Brightest level:")}},
      {QStringLiteral("fft"),
       Tr("FFT"),
       {{QStringLiteral("mode"),
         Tr("Marked frequencies:"),
         ControlKind::Choice,
         0,
         {Tr("Remove"), Tr("Keep only these")},
         false}}},
      {QStringLiteral("gamma"),
       Tr("Gamma Correction"),
       {Slider("gamma", "Gamma:", 2), Slider("red", "Red:", 2), Slider("green", "Green:", 2),
        Slider("blue", "Blue:", 2)}},
      {QStringLiteral("user-filter"),
       Tr("User filter"),
       {{QStringLiteral("size"),
         Tr("Kernel size:"),
         ControlKind::Choice,
         0,
         {Tr("3 x 3"), Tr("5 x 5"), Tr("7 x 7")},
         false},
        Slider("divisor", "Divisor:"),
        Slider("bias", "Bias:")}},
      {QStringLiteral("bump-map"),
       Tr("Bump map"),
       {Slider("depth", "Depth:", 0, true), Slider("azimuth", "Light direction (degrees):"),
        Slider("elevation", "Light height (degrees):")}},
      {QStringLiteral("lens"),
       Tr("Lens"),
       {Slider("refraction", "Refraction:", 2), Slider("x", "Centre left (%):"),
        Slider("y", "Centre top (%):"), Slider("radius", "Radius (%):")}},
      {QStringLiteral("wave"),
       Tr("Wave"),
       {Slider("amplitude", "Amplitude (pixels):", 0, true),
        Slider("wavelength", "Wavelength (pixels):", 0, true), Slider("phase", "Phase (degrees):"),
        Check("reflective", "Reflective edges")}},
      {QStringLiteral("morph"),
       Tr("Morph filters"),
       {Slider("window", "Window size (pixels):"),
        {QStringLiteral("operation"),
         Tr("Filter:"),
         ControlKind::Choice,
         0,
         {Tr("Erode"), Tr("Dilate"), Tr("Open"), Tr("Close")},
         false}}},
      {QStringLiteral("sharpen"),
       Tr("Sharpen"),
       {Slider("amount", "Amount (%):"), Slider("radius", "Radius (pixels):", 1),
        Slider("threshold", "Threshold:")}},
      {QStringLiteral("rotate"),
       Tr("Rotate"),
       {Slider("angle", "Angle (degrees):", 1),
        {QStringLiteral("background"), Tr("Background:"), ControlKind::Colour, 0, {}, false},
        Check("antialias", "Antialias")}},
  };
}

} // namespace

QString EffectsCaption(EffectsCommand command) {
  switch (command) {
  case EffectsCommand::ColorAdjust:
    return QStringLiteral("Color Adjustment");
  case EffectsCommand::SpecialEffects:
    return QStringLiteral("Special Effect");
  case EffectsCommand::FreeRotate:
    return QStringLiteral("Free Rotate");
  }
  // Reached only for a value outside the three listed commands; the caption is then empty.
  return {};
}

QList<EffectsPage> EffectsPagesFor(EffectsCommand command) {
  static const QStringList colour = {
      QStringLiteral("contrast"),     QStringLiteral("hsv"), QStringLiteral("hsl"),  QStringLiteral("rgb"),
      QStringLiteral("equalization"), QStringLiteral("fft"), QStringLiteral("gamma")};
  static const QStringList special = {QStringLiteral("user-filter"), QStringLiteral("bump-map"),
                                      QStringLiteral("lens"),        QStringLiteral("wave"),
                                      QStringLiteral("morph"),       QStringLiteral("sharpen")};
  // Any command other than the two named ones gets the rotate page alone.
  const QStringList &wanted = command == EffectsCommand::ColorAdjust ? colour
                              : command == EffectsCommand::SpecialEffects
                                  ? special
                                  : QStringList{QStringLiteral("rotate")};
  QList<EffectsPage> pages;
  // Walks the full table rather than the wanted list, so pages keep the table's order; a wanted
  // name with no page in the table is skipped.
  for (const EffectsPage &page : AllPages()) {
    if (wanted.contains(page.operation))
      pages.append(page);
  }
  return pages;
}

const EffectsPage *FindEffectsPage(const QString &operation) {
  // Built once on first use and kept for the program's life, so the returned pointer stays valid;
  // its labels are in whatever language is active at that first call.
  static const QList<EffectsPage> pages = AllPages();
  for (const EffectsPage &page : pages) {
    if (page.operation == operation)
      return &page;
  }
  return nullptr;
}

QString EffectsRefusal(const QImage &image) {
  if (image.isNull())
    return Tr("There is no picture to edit.");
  if (PixelEngine::IsOneBit(image))
    return Tr("This works on 24-bit colour pictures only. Convert the picture to 24 bit first.");
  // Refused only when both sides are under two: 1 x 1 is refused, while 1 x 5 passes.
  if (image.width() < 2 && image.height() < 2)
    return Tr("The picture is too small for this.");
  return {};
}

EffectsPreview::EffectsPreview(const QImage &image, const Selection &selection, QSize bound) {
  const QImage source = PixelEngine::Editable(image);
  // When the editable copy is null or 1-bit, reduced_ stays null and Render refuses every request.
  if (source.isNull() || PixelEngine::IsOneBit(source))
    return;
  // QSize::scaled also enlarges, hence the width test below; expandedTo keeps a side from rounding
  // to zero, e.g. 10000 x 2 fitted to 360 x 270 gives 360 x 0, raised to 360 x 1.
  const QSize size = source.size().scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  // A picture already no wider than the fitted size is used unreduced, so previews never upscale
  // and scale_ becomes 1.
  if (size.width() >= source.width()) {
    reduced_ = source;
  } else {
    reduced_ = PixelEngine::NewImage(size, source.format(), source);
    cv::Mat target = PixelEngine::MatOf(reduced_);
    cv::Mat from = PixelEngine::MatOf(source);
    // OpenCV averages whole blocks of pixels many times faster than blocks
    // of a fractional size: by the whole factor first, the rest on the
    // small copy.
    const int whole = std::min(source.width() / size.width(), source.height() / size.height());
    cv::Mat blocks;
    // Example: 4000 x 3000 fitted to 360 x 270 gives whole = min(11, 11) = 11, so blocks become
    // 363 x 272 and the second resize takes them to 360 x 270; below a factor of 2 only the single
    // resize runs.
    if (whole >= 2) {
      cv::resize(from, blocks, cv::Size(source.width() / whole, source.height() / whole), 0, 0,
                 cv::INTER_AREA);
      from = blocks;
    }
    cv::resize(from, target, target.size(), 0, 0, cv::INTER_AREA);
  }
  // Continuing that example, 360 / 4000 = 0.09, so a 50-pixel amplitude becomes 4.5 on the
  // preview.
  scale_ = double(reduced_.width()) / source.width();
  // A selection made for a picture of another size is ignored, leaving mask_ null and the preview
  // unmasked.
  if (!selection.IsEmpty() && selection.ImageSize() == source.size()) {
    mask_ = QImage(reduced_.size(), QImage::Format_Grayscale8);
    cv::Mat target = PixelEngine::MatOf(mask_);
    // Area averaging turns the mask's hard edge into intermediate grey levels, which Render uses
    // as blend weights.
    cv::resize(PixelEngine::MatOf(selection.Mask()), target, target.size(), 0, 0, cv::INTER_AREA);
  }
}

EditResult EffectsPreview::Render(const EffectsPage &page, const ParameterValues &values) const {
  const ImageOperation *operation = FindImageOperation(page.operation);
  if (!operation || reduced_.isNull())
    return EditResult::Refused(Tr("There is nothing to preview."));
  ParameterValues scaled = values;
  for (const EffectsControl &control : page.controls) {
    // Only controls flagged isLength and present in values are scaled; every other value passes
    // through unchanged.
    if (control.isLength && scaled.contains(control.key))
      scaled[control.key] *= scale_;
  }
  EditResult result = operation->Run(reduced_, scaled);
  // Blending needs an output the same size as the reduced copy, so an operation whose output
  // differs in size is shown unmasked.
  if (!result.IsChanged() || mask_.isNull() || !operation->usesSelection ||
      result.image.size() != reduced_.size())
    return result;
  // Soft at the selection's reduced edge, as the whole picture's sharp edge
  // looks when reduced.
  QImage blended = PixelEngine::Detached(result.image);
  for (int y = 0; y < blended.height(); ++y) {
    auto *out = reinterpret_cast<QRgb *>(blended.scanLine(y));
    const auto *before = reinterpret_cast<const QRgb *>(reduced_.constScanLine(y));
    const uchar *weight = mask_.constScanLine(y);
    for (int x = 0; x < blended.width(); ++x) {
      const int w = weight[x];
      // Weight 255 keeps the operation's pixel as is; weight 0 restores the reduced original.
      if (w == 255)
        continue;
      // Rounded integer mix per channel, e.g. w = 128, result 200, original 0: (200*128 + 127) /
      // 255 = 100.
      auto mix = [w](int a, int b) { return (a * w + b * (255 - w) + 127) / 255; };
      out[x] = qRgba(mix(qRed(out[x]), qRed(before[x])), mix(qGreen(out[x]), qGreen(before[x])),
                     mix(qBlue(out[x]), qBlue(before[x])), mix(qAlpha(out[x]), qAlpha(before[x])));
    }
  }
  result.image = blended;
  return result;
}
