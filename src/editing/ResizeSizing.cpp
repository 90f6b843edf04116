/*
 * Keeps the five size values consistent, with values_ holding what each field shows. Every typed
 * change (FieldChanged), every unit switch (through Write) and the dialog's start ends in
 * Synchronise. Synchronise turns the changed field into a pixel width and height and applies the
 * proportions. A size outside kMinPixels..kMaxPixels is refused and the previous value restored;
 * otherwise every other field is rewritten through the Sink. guard_ stops the writes made during a
 * synchronisation from starting another, and without a picture from SetImage only the stored units
 * change.
 */
#include "editing/ResizeSizing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double kCentimetresPerInch = 2.54;
// The fields' decimals when they do not show whole pixels.
constexpr int kDecimals = 4;
constexpr double kAssumedDotsPerInch = 96;

// Halves go to even under the default rounding mode. Infinities, NaN and values beyond a billion
// saturate at the int limits, so they fail the range check instead of overflowing.
int RoundToInt(double value) {
  if (!std::isfinite(value) || std::fabs(value) > 1e9)
    return value > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
  return int(std::nearbyint(value));
}

// Sets the flag for a scope and clears it on leaving; it does not restore an earlier value.
class GuardScope {
public:
  explicit GuardScope(bool &guard) : guard_(guard) { guard_ = true; }
  ~GuardScope() { guard_ = false; }
  GuardScope(const GuardScope &) = delete;
  GuardScope &operator=(const GuardScope &) = delete;

private:
  bool &guard_;
};

bool IsWidthField(ResizeSizing::Field field) {
  return field == ResizeSizing::Field::Width || field == ResizeSizing::Field::PrintWidth;
}

} // namespace

ResizeSizing::ResizeSizing(Sink &sink, bool withPrintSize) : sink_(sink), withPrintSize_(withPrintSize) {
  // The resolution field starts at the assumed 96 dots per inch.
  values_[size_t(Field::Resolution)] = kAssumedDotsPerInch;
}

void ResizeSizing::SetImage(QSize size, double dotsPerInch) {
  image_ = size;
  // A zero, negative or non-finite resolution falls back to 96.
  imageDotsPerInch_ = dotsPerInch > 0 && std::isfinite(dotsPerInch) ? dotsPerInch : kAssumedDotsPerInch;
}

double ResizeSizing::RoundTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  // Past 1e15 the scaled value has no fraction left to round, and a non-finite one cannot be
  // rounded, so the value comes back unchanged. Example: 2.54321 at 4 decimals scales to 25432.1,
  // rounds to 25432 and returns 2.5432.
  if (!std::isfinite(scaled) || std::fabs(scaled) > 1e15)
    return value;
  return std::nearbyint(scaled) / scale;
}

QString ResizeSizing::RangeErrorText() { return tr("Value is not within required range"); }

int ResizeSizing::Decimals(Field field) const {
  // Only width and height in pixels are whole numbers; percent, print sizes and the resolution
  // show four decimals.
  if ((field == Field::Width || field == Field::Height) && SizeUnitOf(field) == SizeUnit::Pixels)
    return 0;
  return kDecimals;
}

ResizeSizing::SizeUnit ResizeSizing::SizeUnitOf(Field widthOrHeight) const {
  return sizeUnits_.at(widthOrHeight == Field::Height ? 1 : 0);
}

ResizeSizing::PrintUnit ResizeSizing::PrintUnitOf(Field printWidthOrHeight) const {
  return printUnits_.at(printWidthOrHeight == Field::PrintHeight ? 1 : 0);
}

int ResizeSizing::Extent(Field field) const { return IsWidthField(field) ? image_.width() : image_.height(); }

int ResizeSizing::PixelsOf(Field widthOrHeight, double value) const {
  if (SizeUnitOf(widthOrHeight) == SizeUnit::Pixels)
    return RoundToInt(value);
  // Percent is of the picture's own extent: 50 percent of a 1001-pixel width is 500.5, which
  // rounds to even as 500.
  return RoundToInt(Extent(widthOrHeight) * value / 100);
}

int ResizeSizing::PixelWidth() const { return PixelsOf(Field::Width, Value(Field::Width)); }
int ResizeSizing::PixelHeight() const { return PixelsOf(Field::Height, Value(Field::Height)); }

bool ResizeSizing::IsNewSize() const {
  // Without a picture there is never a new size.
  return HasImage() && (PixelWidth() != image_.width() || PixelHeight() != image_.height());
}

QString ResizeSizing::CheckSize() const {
  if (PixelWidth() <= 0)
    return tr("Width must be a value greater than 0!");
  if (PixelHeight() <= 0)
    return tr("Height must be a value greater than 0!");
  return {};
}

double ResizeSizing::PixelsPerInch() const {
  const double resolution = Value(Field::Resolution);
  // A per-centimetre resolution is converted to per inch: 100 per cm is 254 per inch.
  return resolutionUnit_ == ResolutionUnit::PixelsPerInch ? resolution : resolution * kCentimetresPerInch;
}

double ResizeSizing::PixelsPerCentimetre() const {
  const double resolution = Value(Field::Resolution);
  return resolutionUnit_ == ResolutionUnit::PixelsPerInch ? resolution / kCentimetresPerInch : resolution;
}

double ResizeSizing::ImageResolutionInUnit() const {
  // The picture's resolution is capped before converting, so a 2400 dpi file offers 1000 per inch,
  // or about 393.7 per cm.
  const double dotsPerInch = std::min(imageDotsPerInch_, kMaxResolution);
  return resolutionUnit_ == ResolutionUnit::PixelsPerInch ? dotsPerInch : dotsPerInch / kCentimetresPerInch;
}

double ResizeSizing::PrintValueFor(Field printField, int pixels) const {
  switch (PrintUnitOf(printField)) {
  case PrintUnit::Inches:
    return pixels / PixelsPerInch();
  case PrintUnit::Centimeters:
    return pixels / PixelsPerCentimetre();
  case PrintUnit::Percent:
    break;
  }
  // Both callers, Synchronise and SetPrintUnit, return early without a picture, so the extent
  // divided by here is positive.
  return double(pixels) / Extent(printField) * 100;
}

double ResizeSizing::SizeValueFor(Field sizeField, int pixels) const {
  if (SizeUnitOf(sizeField) == SizeUnit::Pixels)
    return pixels;
  return double(pixels) / Extent(sizeField) * 100;
}

void ResizeSizing::WriteGuarded(Field field, double value) {
  // Rounded to the field's decimals before storing, so the stored value equals what the field
  // shows.
  const double shown = RoundTo(value, Decimals(field));
  values_[size_t(field)] = shown;
  sink_.WriteField(field, shown, Decimals(field));
}

void ResizeSizing::Write(Field field, double value) {
  const double previous = Value(field);
  WriteGuarded(field, value);
  // Outside a synchronisation the written value is handled like a typed one, so a unit change also
  // updates the dependent fields.
  if (!guard_)
    Synchronise(field, previous);
}

void ResizeSizing::FieldChanged(Field field, double value) {
  if (field == Field::None)
    return;
  const double previous = Value(field);
  // The value is stored as typed, unrounded; previous is kept so that a refused size can be put
  // back.
  values_[size_t(field)] = value;
  Synchronise(field, previous);
}

void ResizeSizing::Synchronise(Field changed, double previous) {
  if (!HasImage())
    return;
  const double value = changed == Field::None ? 0 : Value(changed);
  // An empty or zero resolution is replaced by the picture's own and then synchronised as a
  // resolution change. Any other field at 0, below 0 or NaN stops here, and the other fields are
  // left as they are.
  if (changed == Field::Resolution && !(value > 0)) {
    // The resolution is never left at nothing: the picture's own comes back.
    const bool wasGuarded = std::exchange(guard_, true);
    WriteGuarded(Field::Resolution, ImageResolutionInUnit());
    guard_ = wasGuarded;
  } else if (changed != Field::None && !(value > 0)) {
    return;
  }
  // A change arriving while a synchronisation writes its own fields is ignored.
  if (guard_)
    return;
  const GuardScope guard(guard_);

  // The target starts at the picture's size, and Field::None keeps it, so the initial pass fills
  // every field from the picture.
  const int W = image_.width();
  const int H = image_.height();
  const double P = PixelsPerInch();
  const double Q = PixelsPerCentimetre();
  const auto printPixels = [&](Field field) {
    switch (PrintUnitOf(field)) {
    case PrintUnit::Inches:
      return RoundToInt(P * value);
    case PrintUnit::Centimeters:
      return RoundToInt(Q * value);
    case PrintUnit::Percent:
      break;
    }
    return RoundToInt(Extent(field) * value / 100);
  };
  // With proportions kept, the other side follows the picture's aspect ratio: for a 400x300
  // picture a width of 200 gives a height of 150. Without proportions, the other field's current
  // pixels stay.
  const auto heightFor = [&](int width) {
    return proportional_ ? RoundToInt(double(width) / W * H) : PixelHeight();
  };
  const auto widthFor = [&](int height) {
    return proportional_ ? RoundToInt(double(height) / H * W) : PixelWidth();
  };

  int w = W;
  int h = H;
  switch (changed) {
  case Field::None:
    break;
  case Field::Resolution:
    // A resolution change keeps the pixel size, so only the print fields are rewritten below.
    w = PixelWidth();
    h = PixelHeight();
    break;
  case Field::Width:
    w = PixelsOf(Field::Width, value);
    h = heightFor(w);
    break;
  case Field::Height:
    h = PixelsOf(Field::Height, value);
    w = widthFor(h);
    break;
  case Field::PrintWidth:
    w = printPixels(Field::PrintWidth);
    h = heightFor(w);
    break;
  case Field::PrintHeight:
    h = printPixels(Field::PrintHeight);
    w = widthFor(h);
    break;
  }

  // Example: a width of 30000 pixels is out of range. The error is shown, the width field gets its
  // previous value back and is selected, and the other fields stay as they were.
  const auto inRange = [](int pixels) { return pixels >= kMinPixels && pixels <= kMaxPixels; };
  if (!inRange(w) || !inRange(h)) {
    sink_.ShowRangeError();
    if (changed != Field::None) {
      WriteGuarded(changed, previous);
      sink_.SelectField(changed);
    }
    return;
  }

  // The changed field keeps the user's text and every other field is rewritten from w and h; the
  // print fields are rewritten only when withPrintSize_ is set.
  if (changed != Field::Width && changed != Field::Resolution)
    WriteGuarded(Field::Width, SizeValueFor(Field::Width, w));
  if (changed != Field::Height && changed != Field::Resolution)
    WriteGuarded(Field::Height, SizeValueFor(Field::Height, h));
  if (withPrintSize_) {
    if (changed != Field::PrintWidth)
      WriteGuarded(Field::PrintWidth, PrintValueFor(Field::PrintWidth, w));
    if (changed != Field::PrintHeight)
      WriteGuarded(Field::PrintHeight, PrintValueFor(Field::PrintHeight, h));
  }
  // Cleared before SizeChanged so the guard does not block what the handler does; the GuardScope
  // clears it again on leaving.
  guard_ = false;
  sink_.SizeChanged(w != W || h != H);
}

void ResizeSizing::InitialiseDialog() {
  guard_ = false;
  if (HasImage()) {
    {
      const GuardScope guard(guard_);
      // The resolution goes in first because the print sizes computed next depend on it.
      WriteGuarded(Field::Resolution, ImageResolutionInUnit());
    }
    Synchronise(Field::None, 0);
  }
  sink_.SizeChanged(false);
}

void ResizeSizing::ResetSizes() {
  if (HasImage()) {
    const GuardScope guard(guard_);
    // A percent field resets to 100 and a pixel field to the picture's extent; under the guard no
    // synchronisation runs, so the print fields are untouched.
    WriteGuarded(Field::Width, SizeUnitOf(Field::Width) == SizeUnit::Pixels ? image_.width() : 100);
    WriteGuarded(Field::Height, SizeUnitOf(Field::Height) == SizeUnit::Pixels ? image_.height() : 100);
  }
  sink_.SizeChanged(IsNewSize());
}

void ResizeSizing::SetSizeUnit(Field widthOrHeight, SizeUnit unit) {
  SizeUnit &current = sizeUnits_.at(widthOrHeight == Field::Height ? 1 : 0);
  if (current == unit)
    return;
  current = unit;
  if (!HasImage())
    return;
  const double value = Value(widthOrHeight);
  const int extent = Extent(widthOrHeight);
  // Converts the shown value to the new unit: 250 pixels of a 1000-pixel width become 25 percent,
  // and 25 percent becomes 250 pixels again; Write then resynchronises the others.
  Write(widthOrHeight, unit == SizeUnit::Percent ? value / extent * 100 : RoundToInt(extent * value / 100));
}

void ResizeSizing::SetPrintUnit(Field printWidthOrHeight, PrintUnit unit) {
  PrintUnit &current = printUnits_.at(printWidthOrHeight == Field::PrintHeight ? 1 : 0);
  if (current == unit)
    return;
  current = unit;
  if (!HasImage())
    return;
  // The print value is recomputed from the current pixel size, not converted from the old print
  // value.
  const int pixels = printWidthOrHeight == Field::PrintHeight ? PixelHeight() : PixelWidth();
  Write(printWidthOrHeight, PrintValueFor(printWidthOrHeight, pixels));
}

void ResizeSizing::SetResolutionUnit(ResolutionUnit unit) {
  if (resolutionUnit_ == unit)
    return;
  resolutionUnit_ = unit;
  double value = Value(Field::Resolution);
  value = unit == ResolutionUnit::PixelsPerCm ? value / kCentimetresPerInch : value * kCentimetresPerInch;
  // Within 0.0005 of a whole number it is that number, so that going to
  // centimetres and back returns exactly to 96.
  const double whole = std::nearbyint(value);
  // The per-cm value is stored rounded to four decimals, 37.7953, so going back gives 96.000062,
  // whose thousandths round to 96000 just like those of 96.
  if (std::nearbyint(whole * 1000) == std::nearbyint(value * 1000))
    value = whole;
  Write(Field::Resolution, value);
}
