/*
 * Builds the single table of image operations and runs its entries. MakeTable lists the fixed
 * commands first and then the effects-dialog pages. Each entry holds its parameters, the pictures
 * it accepts, its captions, an apply function and an optional exact inverse. ImageOperationTable
 * builds the list once and hands out references into it. ParseOperationCall turns
 * "name:value,value" text into an operation and positional values. Run checks the picture, fills
 * in defaults and turns exceptions into failures. ApplyEdit runs an operation, records it in the
 * EditHistory, and replaces the caller's picture only after the history accepts the change.
 */
#include "imaging/operations/OperationTable.h"

#include "imaging/operations/Adjustments.h"
#include "imaging/operations/Colour.h"
#include "imaging/operations/Distortions.h"
#include "imaging/operations/Filters.h"
#include "imaging/operations/Fourier.h"
#include "imaging/operations/Geometry.h"
#include "imaging/operations/Orient.h"
#include "imaging/operations/PixelEngine.h"
#include "imaging/operations/RedEye.h"
#include "imaging/operations/Shadow.h"
#include "imaging/operations/Sketch.h"
#include "imaging/operations/SpecialFilters.h"
#include "imaging/operations/Warps.h"

#include <QCoreApplication>

#include <opencv2/core.hpp>

#include <cmath>
#include <new>

namespace {

// User-facing messages are translated, unlike the undo captions built below.
QString Tr(const char *text) { return QCoreApplication::translate("ImageOperations", text); }

using namespace ImageOperations;

// Captions are the image library's own and appear in the Undo and Redo
// items as they stand; they are not translated, like the library's.
auto Fixed(const char *caption) {
  // The caption is converted once and captured; the picture and the values are ignored.
  return [text = QString::fromLatin1(caption)](const QImage &, const ParameterValues &) { return text; };
}

// The aggregate order is acceptsOneBit, acceptsColour, minimumWidth, minimumHeight, so this means
// colour pictures of at least 2×2.
Requirements Colour24Only() { return {false, true, 2, 2}; }
Requirements AnyPicture() { return {true, true, 1, 1}; }
// The effects dialog's pages: colour pictures of any size; the dialog itself
// asks for two pixels in one direction.
Requirements AnyColourPicture() { return {false, true, 1, 1}; }

// The pages of the effects dialog: every parameter's default is its neutral
// value, so a page left alone changes nothing.
void AddEffectOperations(QList<ImageOperation> &table) {
  // Every page acts inside the selection, has no fixed orientation and has no exact inverse. Its
  // undo caption is empty, so CaptionFor falls back to the fixed library caption.
  auto add =
      [&table](const char *name, QList<ParameterInfo> parameters, const char *caption,
               std::function<EditResult(const QImage &, const ParameterValues &, const Selection &)> apply) {
        table.append({QString::fromLatin1(name),
                      std::move(parameters),
                      AnyColourPicture(),
                      true,
                      false,
                      Fixed(caption),
                      {},
                      std::move(apply),
                      {}});
      };
  // The fallback 0 only matters when apply is called directly; Run passes values that WithDefaults
  // has already filled.
  auto value = [](const ParameterValues &values, const char *key) {
    return ParameterOr(values, QString::fromLatin1(key), 0);
  };
  add("contrast", {{QStringLiteral("contrast"), -100, 100, 0}, {QStringLiteral("brightness"), -100, 100, 0}},
      "Contrast", [value](const QImage &image, const ParameterValues &values, const Selection &selection) {
        return Contrast(image, value(values, "contrast"), value(values, "brightness"), selection);
      });
  // HSV and HSL share hue and saturation and differ only in the key of the third parameter.
  auto hueParameters = [](const char *third) {
    return QList<ParameterInfo>{{QStringLiteral("hue"), -360, 360, 0},
                                {QStringLiteral("saturation"), -100, 100, 0},
                                {QString::fromLatin1(third), -100, 100, 0}};
  };
  add("hsv", hueParameters("value"), "HSV",
      [value](const QImage &image, const ParameterValues &values, const Selection &selection) {
        return AdjustHsv(image, {value(values, "hue"), value(values, "saturation"), value(values, "value")},
                         selection);
      });
  add("hsl", hueParameters("lightness"), "HSL",
      [value](const QImage &image, const ParameterValues &values, const Selection &selection) {
        return AdjustHsl(image,
                         {value(values, "hue"), value(values, "saturation"), value(values, "lightness")},
                         selection);
      });
  add("rgb",
      {{QStringLiteral("red"), -255, 255, 0},
       {QStringLiteral("green"), -255, 255, 0},
       {QStringLiteral("blue"), -255, 255, 0}},
      "RGB", [value](const QImage &image, const ParameterValues &values, const Selection &selection) {
        // Offsets are truncated toward zero, so 12.7 becomes 12.
        return OffsetChannels(image, int(value(values, "red")), int(value(values, "green")),
                              int(value(values, "blue")), selection);
      });
  add("equalization", {{QStringLiteral("low"), 0, 254, 0}, {QStringLiteral("high"), 1, 255, 255}},
      "Equalization", [](const QImage &image, const ParameterValues &values, const Selection &selection) {
        return Stretch(image, int(ParameterOr(values, QStringLiteral("low"), 0)),
                       int(ParameterOr(values, QStringLiteral("high"), 255)), selection);
      });
  // The marks live under keys outside this parameter list (mark-count and the markN- keys).
  // WithDefaults passes them through untouched, and ParseOperationCall cannot set them. With no
  // region marked, the page reports the edit as unchanged.
  add("fft", {{QStringLiteral("mode"), 0, 1, 0}}, "FFT",
      [](const QImage &image, const ParameterValues &values, const Selection &selection) {
        const FrequencyMarks marks = MarksFromParameters(values);
        if (marks.regions.isEmpty())
          return EditResult::Unchanged(Tr("No frequencies are marked."));
        return FrequencyFilter(image, marks, selection);
      });
  add("gamma",
      {{QStringLiteral("gamma"), 0.1, 10, 1},
       {QStringLiteral("red"), 0.1, 10, 1},
       {QStringLiteral("green"), 0.1, 10, 1},
       {QStringLiteral("blue"), 0.1, 10, 1}},
      "Gamma Correction", [](const QImage &image, const ParameterValues &values, const Selection &selection) {
        // The overall gamma and each channel's multiply.
        const double all = ParameterOr(values, QStringLiteral("gamma"), 1);
        // Each channel gets the overall gamma times its own value: gamma 2 with red 1.5 passes 3
        // for red. Since both ranges run from 0.1 to 10, the product runs from 0.01 to 100.
        return Gamma(image, all * ParameterOr(values, QStringLiteral("red"), 1),
                     all * ParameterOr(values, QStringLiteral("green"), 1),
                     all * ParameterOr(values, QStringLiteral("blue"), 1), selection);
      });
  // This order is also the positional order ParseOperationCall uses: size, divisor, bias, then k0
  // to k48.
  QList<ParameterInfo> kernel = {{QStringLiteral("size"), 3, 7, 3},
                                 {QStringLiteral("divisor"), -9999, 9999, 1},
                                 {QStringLiteral("bias"), -255, 255, 0}};
  // k24 is the middle one of the 49 entries. The default kernel has 1 there and 0 elsewhere, with
  // divisor 1 and bias 0.
  for (int index = 0; index < 49; ++index)
    kernel.append({QStringLiteral("k%1").arg(index), -999, 999, index == 24 ? 1.0 : 0.0});
  add("user-filter", kernel, "User Filter",
      [](const QImage &image, const ParameterValues &values, const Selection &selection) {
        return UserFilter(image, KernelFromParameters(values), selection);
      });
  add("bump-map",
      {{QStringLiteral("depth"), 0, 1000, 0},
       {QStringLiteral("azimuth"), 0, 360, 135},
       {QStringLiteral("elevation"), 5, 90, 45}},
      "Bump Map", [](const QImage &image, const ParameterValues &values, const Selection &selection) {
        BumpParameters parameters;
        parameters.depth = ParameterOr(values, QStringLiteral("depth"), 0);
        parameters.azimuth = ParameterOr(values, QStringLiteral("azimuth"), 135);
        parameters.elevation = ParameterOr(values, QStringLiteral("elevation"), 45);
        return BumpMap(image, parameters, selection);
      });
  add("lens",
      {{QStringLiteral("refraction"), 0.1, 5, 1},
       {QStringLiteral("x"), 0, 100, 50},
       {QStringLiteral("y"), 0, 100, 50},
       {QStringLiteral("radius"), 1, 100, 30}},
      "Lens", [](const QImage &image, const ParameterValues &values, const Selection &selection) {
        LensParameters parameters;
        parameters.refraction = ParameterOr(values, QStringLiteral("refraction"), 1);
        parameters.centreX = ParameterOr(values, QStringLiteral("x"), 50);
        parameters.centreY = ParameterOr(values, QStringLiteral("y"), 50);
        parameters.radius = ParameterOr(values, QStringLiteral("radius"), 30);
        return Lens(image, parameters, selection);
      });
  add("wave",
      {{QStringLiteral("amplitude"), 0, 200, 0},
       {QStringLiteral("wavelength"), 2, 1000, 50},
       {QStringLiteral("phase"), 0, 360, 0},
       {QStringLiteral("reflective"), 0, 1, 1}},
      "Wave", [](const QImage &image, const ParameterValues &values, const Selection &selection) {
        WaveParameters parameters;
        parameters.amplitude = ParameterOr(values, QStringLiteral("amplitude"), 0);
        parameters.wavelength = ParameterOr(values, QStringLiteral("wavelength"), 50);
        parameters.phase = ParameterOr(values, QStringLiteral("phase"), 0);
        // Any non-zero value turns reflection on, not only 1.
        parameters.isReflective = ParameterOr(values, QStringLiteral("reflective"), 1) != 0;
        return Wave(image, parameters, selection);
      });
  add("morph", {{QStringLiteral("window"), 1, 31, 1}, {QStringLiteral("operation"), 0, 3, 0}}, "Morph Filter",
      [](const QImage &image, const ParameterValues &values, const Selection &selection) {
        // Both values are truncated to int, and the operation number is cast to MorphOperation.
        return Morphology(image, MorphOperation(int(ParameterOr(values, QStringLiteral("operation"), 0))),
                          int(ParameterOr(values, QStringLiteral("window"), 1)), selection);
      });
  add("sharpen",
      {{QStringLiteral("amount"), 0, 500, 0},
       {QStringLiteral("radius"), 0.1, 20, 1},
       {QStringLiteral("threshold"), 0, 255, 0}},
      "Sharpen", [](const QImage &image, const ParameterValues &values, const Selection &selection) {
        SharpenParameters parameters;
        parameters.amount = ParameterOr(values, QStringLiteral("amount"), 0);
        parameters.radius = ParameterOr(values, QStringLiteral("radius"), 1);
        parameters.threshold = int(ParameterOr(values, QStringLiteral("threshold"), 0));
        return Sharpen(image, parameters, selection);
      });
}

// The fixed commands come first and the effects-dialog pages are appended last. FindImageOperation
// returns the first entry with a matching name.
QList<ImageOperation> MakeTable() {
  QList<ImageOperation> table;
  auto add = [&table](ImageOperation operation) { table.append(std::move(operation)); };

  // Builds an apply function for one fixed angle; the values and the selection are ignored.
  auto rotation = [](double angle) {
    return [angle](const QImage &image, const ParameterValues &, const Selection &) {
      RotateParameters parameters;
      parameters.angle = angle;
      return Rotate(image, parameters);
    };
  };
  // Produces captions such as "Rotate -90". Positive angles turn counter-clockwise, so -90 is the
  // clockwise turn.
  auto rotateCaption = [](double angle) {
    return
        [angle](const QImage &, const ParameterValues &) { return QStringLiteral("Rotate %1").arg(angle); };
  };
  // An exact inverse that does not depend on the parameter values.
  auto exactly = [](ExactInverse inverse) { return [inverse](const ParameterValues &) { return inverse; }; };

  // The fixed turns take no parameters, accept any picture, act on the whole picture and are
  // flagged keepsOrientation.
  add({QStringLiteral("rotate-cw"),
       {},
       AnyPicture(),
       false,
       true,
       rotateCaption(-90),
       {},
       rotation(-90),
       exactly(ExactInverse::RotateClockwise)});
  add({QStringLiteral("rotate-ccw"),
       {},
       AnyPicture(),
       false,
       true,
       rotateCaption(90),
       {},
       rotation(90),
       exactly(ExactInverse::RotateCounterClockwise)});
  add({QStringLiteral("rotate-180"),
       {},
       AnyPicture(),
       false,
       true,
       rotateCaption(180),
       {},
       rotation(180),
       exactly(ExactInverse::Rotate180)});
  // Free rotation takes an angle, a background in the RGB bits of a QRgb, and antialias on or off.
  // The exact inverse below covers only the quarter and half turns.
  add({QStringLiteral("rotate"),
       {{QStringLiteral("angle"), -360, 360, 0},
        {QStringLiteral("background"), 0, 0xFFFFFF, 0xFFFFFF},
        {QStringLiteral("antialias"), 0, 1, 1}},
       AnyPicture(),
       false,
       false,
       [](const QImage &, const ParameterValues &values) {
         // The angle is formatted as a double, so 45.5 gives "Rotate 45.5".
         return QStringLiteral("Rotate %1").arg(ParameterOr(values, QStringLiteral("angle"), 0));
       },
       {},
       [](const QImage &image, const ParameterValues &values, const Selection &) {
         RotateParameters parameters;
         parameters.angle = ParameterOr(values, QStringLiteral("angle"), 0);
         // The alpha byte is forced to opaque, so 0x336699 becomes 0xFF336699.
         parameters.background =
             0xFF000000 | QRgb(ParameterOr(values, QStringLiteral("background"), 0xFFFFFF));
         parameters.antialias = ParameterOr(values, QStringLiteral("antialias"), 1) != 0;
         return Rotate(image, parameters);
       },
       [](const ParameterValues &values) {
         // fmod reduces the angle and keeps its sign: 450 becomes 90, and -630 becomes -270, both
         // counter-clockwise quarter turns. -90 and 270 are the same clockwise turn.
         const double angle = std::fmod(ParameterOr(values, QStringLiteral("angle"), 0), 360.0);
         if (angle == -90 || angle == 270)
           return ExactInverse::RotateClockwise;
         if (angle == 90 || angle == -270)
           return ExactInverse::RotateCounterClockwise;
         if (angle == 180 || angle == -180)
           return ExactInverse::Rotate180;
         return ExactInverse::None;
       }});
  add({QStringLiteral("flip-h"),
       {},
       AnyPicture(),
       false,
       true,
       Fixed("Flip"),
       {},
       [](const QImage &image, const ParameterValues &, const Selection &) {
         return Flip(image, FlipDirection::Horizontal);
       },
       exactly(ExactInverse::FlipHorizontal)});
  add({QStringLiteral("flip-v"),
       {},
       AnyPicture(),
       false,
       true,
       Fixed("Flip"),
       {},
       [](const QImage &image, const ParameterValues &, const Selection &) {
         return Flip(image, FlipDirection::Vertical);
       },
       exactly(ExactInverse::FlipVertical)});
  // Width and height default to 0, below their minimum, so a call that leaves either out is
  // refused by Resize as an empty size.
  add({QStringLiteral("resize"),
       {{QStringLiteral("width"), 1, 65535, 0},
        {QStringLiteral("height"), 1, 65535, 0},
        {QStringLiteral("filter"), 0, 11, double(ResampleFilter::Triangle)}},
       AnyPicture(),
       false,
       false,
       [](const QImage &, const ParameterValues &values) {
         return QStringLiteral("Resize Image %1,%2")
             .arg(int(ParameterOr(values, QStringLiteral("width"), 0)))
             .arg(int(ParameterOr(values, QStringLiteral("height"), 0)));
       },
       {},
       [](const QImage &image, const ParameterValues &values, const Selection &) {
         ResizeParameters parameters;
         parameters.width = int(ParameterOr(values, QStringLiteral("width"), 0));
         parameters.height = int(ParameterOr(values, QStringLiteral("height"), 0));
         const int filter = int(ParameterOr(values, QStringLiteral("filter"), 1));
         // An integer that is not a known ResampleFilter falls back to Triangle instead of being
         // cast.
         parameters.filter = IsResampleFilter(filter) ? ResampleFilter(filter) : ResampleFilter::Triangle;
         return Resize(image, parameters);
       },
       {}});
  // Accepts colour pictures only; to-24bit below is its counterpart and accepts one-bit pictures
  // only.
  add({QStringLiteral("to-1bit"),
       {},
       {false, true, 1, 1},
       false,
       false,
       Fixed("Convert To BW (Ordered)"),
       {},
       [](const QImage &image, const ParameterValues &, const Selection &) { return ConvertToOneBit(image); },
       {}});
  add({QStringLiteral("to-24bit"),
       {},
       {true, false, 1, 1},
       false,
       false,
       Fixed("Convert To 24-Bit"),
       {},
       [](const QImage &image, const ParameterValues &, const Selection &) { return ConvertTo24Bit(image); },
       {}});
  add({QStringLiteral("crop"),
       {{QStringLiteral("x"), 0, 65535, 0},
        {QStringLiteral("y"), 0, 65535, 0},
        {QStringLiteral("width"), 0, 65535, 0},
        {QStringLiteral("height"), 0, 65535, 0}},
       AnyPicture(),
       true,
       false,
       Fixed("Crop Selection"),
       {},
       [](const QImage &image, const ParameterValues &values, const Selection &selection) {
         QRect rect(int(ParameterOr(values, QStringLiteral("x"), 0)),
                    int(ParameterOr(values, QStringLiteral("y"), 0)),
                    int(ParameterOr(values, QStringLiteral("width"), 0)),
                    int(ParameterOr(values, QStringLiteral("height"), 0)));
         // Without a rectangle (width or height 0, as in the defaults), the selection's bounding
         // box is used. If the selection belongs to a picture of another size, Run has already
         // replaced it with a default Selection.
         if (rect.isEmpty())
           rect = selection.BoundingRect();
         if (rect.isEmpty())
           return EditResult::Refused(Tr("There is no selection to crop to."));
         return Crop(image, rect);
       },
       {}});
  // The following commands accept colour pictures of at least 2×2 and act inside the selection.
  add({QStringLiteral("equalize"),
       {},
       Colour24Only(),
       true,
       false,
       Fixed("Auto-Equalize"),
       {},
       [](const QImage &image, const ParameterValues &, const Selection &selection) {
         return Equalize(image, selection);
       },
       {}});
  add({QStringLiteral("gray"),
       {},
       Colour24Only(),
       true,
       false,
       Fixed("Convert To Gray"),
       {},
       [](const QImage &image, const ParameterValues &, const Selection &selection) {
         return ConvertToGray(image, selection);
       },
       {}});
  add({QStringLiteral("emboss"),
       {},
       Colour24Only(),
       true,
       false,
       Fixed("Emboss"),
       {},
       [](const QImage &image, const ParameterValues &, const Selection &selection) {
         return Emboss(image, selection);
       },
       {}});
  add({QStringLiteral("fish-eye"),
       {{QStringLiteral("strength"), 0, 10, 1.0}},
       Colour24Only(),
       true,
       false,
       Fixed("Fish Eye"),
       QStringLiteral("Fish Eye"),
       [](const QImage &image, const ParameterValues &values, const Selection &selection) {
         return FishEye(image, ParameterOr(values, QStringLiteral("strength"), 1.0), selection);
       },
       {}});
  // The library caption depends on the picture's size. Because undoCaption is set, CaptionFor
  // always returns "Gaussian Blur"; only code that reads libraryCaption directly sees the
  // size-dependent text.
  add({QStringLiteral("gaussian-blur"),
       {},
       Colour24Only(),
       true,
       false,
       [](const QImage &image, const ParameterValues &) {
         return BlurCommandUsesGaussian(image.size()) ? QStringLiteral("Gaussian Blur")
                                                      : QStringLiteral("Blur");
       },
       QStringLiteral("Gaussian Blur"),
       [](const QImage &image, const ParameterValues &, const Selection &selection) {
         return BlurCommand(image, selection);
       },
       {}});
  add({QStringLiteral("mosaic"),
       {{QStringLiteral("block"), 2, 256, 8}},
       Colour24Only(),
       true,
       false,
       Fixed("Mosaic"),
       QStringLiteral("Mosaic"),
       [](const QImage &image, const ParameterValues &values, const Selection &selection) {
         return Mosaic(image, int(ParameterOr(values, QStringLiteral("block"), 8)), selection);
       },
       {}});
  // ApplyEdit uses this exact inverse only when no selection narrows the edit and the picture is
  // already in the editor's model.
  add({QStringLiteral("negative"),
       {},
       Colour24Only(),
       true,
       false,
       Fixed("Negative"),
       {},
       [](const QImage &image, const ParameterValues &, const Selection &selection) {
         return Negative(image, selection);
       },
       exactly(ExactInverse::Negative)});
  // Accepts one-bit pictures only and ignores the selection, since usesSelection is false.
  add({QStringLiteral("reduce-noise"),
       {{QStringLiteral("iterations"), 1, 16, 2}, {QStringLiteral("strict"), 0, 1, 0}},
       {true, false, 2, 2},
       false,
       false,
       Fixed("Reduce Noise"),
       QStringLiteral("Reduce Noise"),
       [](const QImage &image, const ParameterValues &values, const Selection &) {
         NoiseParameters parameters;
         parameters.iterations = int(ParameterOr(values, QStringLiteral("iterations"), 2));
         parameters.strict = ParameterOr(values, QStringLiteral("strict"), 0) != 0;
         return ReduceNoise(image, parameters);
       },
       {}});
  // Shared by two entries that have the same library caption and differ only in their undo
  // caption.
  auto redEye = [](const QImage &image, const ParameterValues &, const Selection &selection) {
    return ReduceRedness(image, selection);
  };
  add({QStringLiteral("reduce-redness"),
       {},
       Colour24Only(),
       true,
       false,
       Fixed("Reduce Redness"),
       QStringLiteral("Reduce Redness"),
       redEye,
       {}});
  add({QStringLiteral("red-eye"),
       {},
       Colour24Only(),
       true,
       false,
       Fixed("Reduce Redness"),
       QStringLiteral("Red Eye Removal"),
       redEye,
       {}});
  add({QStringLiteral("spray"),
       {{QStringLiteral("amount"), 1, 100, 16}},
       Colour24Only(),
       true,
       false,
       Fixed("Spray"),
       QStringLiteral("Spray"),
       [](const QImage &image, const ParameterValues &values, const Selection &selection) {
         return Spray(image, int(ParameterOr(values, QStringLiteral("amount"), 16)), selection);
       },
       {}});
  add({QStringLiteral("twist"),
       {{QStringLiteral("amount"), -10, 10, 2}},
       Colour24Only(),
       true,
       false,
       Fixed("Vortex Twist"),
       QStringLiteral("Vortex Twist"),
       [](const QImage &image, const ParameterValues &values, const Selection &selection) {
         return Twist(image, ParameterOr(values, QStringLiteral("amount"), 2), selection);
       },
       {}});
  add({QStringLiteral("sketch"),
       {},
       Colour24Only(),
       false,
       false,
       Fixed("Edge Detection"),
       QStringLiteral("Convert to Sketch"),
       [](const QImage &image, const ParameterValues &, const Selection &) {
         return Sketch(image, SketchParameters());
       },
       {}});
  // Needs at least 7×7 pixels of either kind. Its library caption runs OrientAngle on the picture,
  // but CaptionFor returns the undo caption instead.
  add({QStringLiteral("orient"),
       {},
       {true, true, 7, 7},
       false,
       false,
       [](const QImage &image, const ParameterValues &) {
         return QStringLiteral("Rotate %1").arg(OrientAngle(image, SkewParameters()));
       },
       QStringLiteral("Orient (Auto-Rotate)"),
       [](const QImage &image, const ParameterValues &, const Selection &) {
         return Orient(image, SkewParameters());
       },
       {}});
  add({QStringLiteral("shadow"),
       {{QStringLiteral("radius"), 0, 50, 5.0},
        {QStringLiteral("offset-x"), -50, 50, 4},
        {QStringLiteral("offset-y"), -50, 50, 4},
        {QStringLiteral("colour"), 0, 0xFFFFFF, 0},
        {QStringLiteral("background"), 0, 0xFFFFFF, 0xFFFFFF}},
       {true, true, 2, 2},
       false,
       false,
       Fixed("Shadow"),
       QStringLiteral("Shadow"),
       [](const QImage &image, const ParameterValues &values, const Selection &) {
         ShadowParameters parameters;
         parameters.radius = ParameterOr(values, QStringLiteral("radius"), 5.0);
         parameters.offsetX = int(ParameterOr(values, QStringLiteral("offset-x"), 4));
         parameters.offsetY = int(ParameterOr(values, QStringLiteral("offset-y"), 4));
         // Both colours are made opaque in the same way as the rotation background.
         parameters.colour = 0xFF000000 | QRgb(ParameterOr(values, QStringLiteral("colour"), 0));
         parameters.background =
             0xFF000000 | QRgb(ParameterOr(values, QStringLiteral("background"), 0xFFFFFF));
         return SoftShadow(image, parameters);
       },
       {}});
  AddEffectOperations(table);
  return table;
}

} // namespace

// A key that is present is returned as stored, without any range check.
double ParameterOr(const ParameterValues &values, const QString &key, double fallback) {
  const auto found = values.constFind(key);
  return found == values.cend() ? fallback : found.value();
}

// Copies the values and adds each declared parameter that is missing. Keys outside the parameter
// list are kept, and values that are present are not clamped to their range.
ParameterValues ImageOperation::WithDefaults(const ParameterValues &values) const {
  ParameterValues all = values;
  for (const ParameterInfo &parameter : parameters) {
    if (!all.contains(parameter.key))
      all.insert(parameter.key, parameter.defaultValue);
  }
  return all;
}

// The checks run in a fixed order, so a picture that fails several gets the first message. A 1×1
// one-bit picture offered to equalize is told it is black-and-white, not that it is too small.
QString ImageOperation::RefusalFor(const QImage &image) const {
  if (image.isNull())
    return Tr("There is no picture.");
  if (PixelEngine::IsOneBit(image) && !requirements.acceptsOneBit)
    return Tr("This does not work on black-and-white pictures.");
  if (!PixelEngine::IsOneBit(image) && !requirements.acceptsColour)
    return Tr("This works on black-and-white pictures only.");
  if (image.width() < requirements.minimumWidth || image.height() < requirements.minimumHeight)
    return Tr("The picture is too small for this.");
  return {};
}

QString ImageOperation::CaptionFor(const QImage &image, const ParameterValues &values) const {
  // The library caption sees the values with defaults filled in, so rotate called with no values
  // reads "Rotate 0".
  return undoCaption.isEmpty() ? libraryCaption(image, WithDefaults(values)) : undoCaption;
}

EditResult ImageOperation::Run(const QImage &image, const ParameterValues &values,
                               const Selection &selection) const {
  // The refusal check runs on the picture as given, before Editable converts it.
  if (const QString refusal = RefusalFor(image); !refusal.isEmpty())
    return EditResult::Refused(refusal);
  // Called on every run, before apply touches any pixels.
  PixelEngine::Initialise();
  // A selection made on another picture (or page) cannot apply.
  const Selection &area = usesSelection && selection.ImageSize() == image.size() ? selection : Selection();
  try {
    // apply always receives the editable form and a value for every declared parameter.
    return apply(PixelEngine::Editable(image), WithDefaults(values), area);
  } catch (const std::bad_alloc &) {
    return EditResult::Failed(PixelEngine::OutOfMemoryMessage());
  } catch (const cv::Exception &error) {
    if (error.code == cv::Error::StsNoMem)
      return EditResult::Failed(PixelEngine::OutOfMemoryMessage());
    return EditResult::Failed(
        Tr("The picture could not be edited: %1").arg(QString::fromStdString(error.msg)));
  }
}

const QList<ImageOperation> &ImageOperationTable() {
  // Built on the first call, and C++ runs this initialisation once even with concurrent callers.
  // The list is never changed afterwards, so the references and the pointers FindImageOperation
  // returns stay valid.
  static const QList<ImageOperation> table = MakeTable();
  return table;
}

// A linear search by exact, case-sensitive name; returns nullptr when no entry matches.
const ImageOperation *FindImageOperation(const QString &name) {
  for (const ImageOperation &operation : ImageOperationTable()) {
    if (operation.name == name)
      return &operation;
  }
  return nullptr;
}

// Parses "name" or "name:v1,v2,...", with the values filling the parameters in declared order.
// "rotate:30,255" sets angle 30 and background 255 and leaves antialias to its default. Any
// failure returns the call with its operation unset, though values read before the failure stay in
// it.
OperationCall ParseOperationCall(const QString &text) {
  OperationCall call;
  // Only the first colon splits the text; any later colon ends up inside a number, which then
  // fails to parse.
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  const ImageOperation *operation = FindImageOperation(colon < 0 ? text : text.left(colon));
  if (!operation)
    return call;
  if (colon >= 0) {
    const QStringList numbers = text.mid(colon + 1).split(QLatin1Char(','));
    // More numbers than declared parameters is rejected; fewer is allowed.
    if (numbers.size() > operation->parameters.size())
      return call;
    for (qsizetype index = 0; index < numbers.size(); ++index) {
      bool ok = false;
      // A name followed by an empty list, such as "rotate:", gives one empty string, which fails
      // to parse. Values outside a parameter's range are accepted as they are.
      const double value = numbers.at(index).trimmed().toDouble(&ok);
      if (!ok || !std::isfinite(value))
        return call;
      call.values.insert(operation->parameters.at(index).key, value);
    }
  }
  call.operation = operation;
  return call;
}

EditOutcome ApplyEdit(const ImageOperation &operation, QImage &image, const ParameterValues &values,
                      const Selection &selection, EditHistory &history, const QString &caption) {
  EditOutcome outcome;
  // The caption is taken from the picture as it is before the edit.
  outcome.caption = caption.isEmpty() ? operation.CaptionFor(image, values) : caption;
  // Undoing by the inverse edit gives the picture back exactly only when it
  // is already in the editor's model.
  const bool whole = (!operation.usesSelection || selection.IsEmpty()) &&
                     PixelEngine::Editable(image).format() == image.format();
  EditResult result = operation.Run(image, values, selection);
  if (!result.IsChanged()) {
    outcome.status = result.status;
    outcome.message = result.message;
    return outcome;
  }
  // An exact inverse is only looked up for whole-picture edits on a picture in the editor's model.
  // It is evaluated on the values with their defaults filled in.
  const ExactInverse inverse = whole && operation.exactInverse
                                   ? operation.exactInverse(operation.WithDefaults(values))
                                   : ExactInverse::None;
  // The history receives both the old and the new picture; the caller's image stays untouched
  // until the push succeeds.
  const EditHistory::PushResult pushed = history.Push(image, result.image, outcome.caption, inverse);
  switch (pushed.status) {
  case EditHistory::PushStatus::Failed:
    outcome.status = EditStatus::Failed;
    outcome.message = pushed.message;
    return outcome;
  // Reported to the caller as Unchanged, and the picture is left as it was.
  case EditHistory::PushStatus::NothingChanged:
    outcome.status = EditStatus::Unchanged;
    return outcome;
  // Both outcomes count as done, and the new picture replaces the caller's.
  case EditHistory::PushStatus::Recorded:
  case EditHistory::PushStatus::CountedOnly:
    break;
  }
  // The new picture is moved in only after the history accepted it, so every failure path above
  // leaves the caller's picture as it was.
  image = std::move(result.image);
  outcome.status = EditStatus::Changed;
  return outcome;
}
