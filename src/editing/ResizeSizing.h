#pragma once

// The rules that keep the resize windows' fields in step: the new size in
// pixels or percent, and (in the resize dialog) the print size in inches,
// centimetres or percent at a resolution. Free of widgets: a window hands
// every change of a field or unit to ResizeSizing and shows what it writes
// back through the Sink.
//
// Every rounding goes to the nearest whole number (or to the shown decimals),
// halves to the even neighbour.

#include <QCoreApplication>
#include <QSize>
#include <QString>

#include <array>

class ResizeSizing {
  Q_DECLARE_TR_FUNCTIONS(ResizeSizing)

public:
  enum class Field { None = -1, Width = 0, Height, PrintWidth, PrintHeight, Resolution };
  enum class SizeUnit { Pixels, Percent };
  enum class PrintUnit { Inches, Centimeters, Percent };
  enum class ResolutionUnit { PixelsPerInch, PixelsPerCm };

  static constexpr int kMinPixels = 1;
  static constexpr int kMaxPixels = 20000;
  // The resolution offered never exceeds this many dots per inch.
  static constexpr double kMaxResolution = 1000;

  // The window's side.
  class Sink {
  public:
    virtual ~Sink() = default;
    // Shows value in the field with this many decimals. Must not call back.
    virtual void WriteField(Field field, double value, int decimals) = 0;
    // "Value is not within required range", modally.
    virtual void ShowRangeError() = 0;
    // Focuses the field and selects its text (after a refused value).
    virtual void SelectField(Field field) = 0;
    // Whether the fields now hold a size other than the picture's.
    virtual void SizeChanged(bool isNewSize) = 0;
  };

  // withPrintSize: the resize dialog's five fields; without, the quick
  // tools' two.
  ResizeSizing(Sink &sink, bool withPrintSize);

  // The picture's pixel size and horizontal resolution in dots per inch
  // (0 or less when its file does not say: 96 is assumed, as for a screen).
  void SetImage(QSize size, double dotsPerInch = 0);
  QSize ImageSize() const { return image_; }

  // The dialog on showing: the picture's resolution (capped at 1000 dots per
  // inch) in the resolution field, then every other field from the
  // picture's size. Ends with no new size.
  void InitialiseDialog();
  // The quick tools' reset: the picture's size (or 100 percent) into both
  // fields.
  void ResetSizes();

  // The user changed a field's value.
  void FieldChanged(Field field, double value);

  void SetSizeUnit(Field widthOrHeight, SizeUnit unit);
  void SetPrintUnit(Field printWidthOrHeight, PrintUnit unit);
  void SetResolutionUnit(ResolutionUnit unit);
  void SetProportional(bool constrained) { proportional_ = constrained; }

  SizeUnit SizeUnitOf(Field widthOrHeight) const;
  PrintUnit PrintUnitOf(Field printWidthOrHeight) const;
  ResolutionUnit ResolutionUnitOf() const { return resolutionUnit_; }
  bool IsProportional() const { return proportional_; }

  double Value(Field field) const { return values_.at(size_t(field)); }
  int Decimals(Field field) const;

  // The size the fields ask for, in pixels (0 or less when a field is empty
  // or zero).
  int PixelWidth() const;
  int PixelHeight() const;
  bool IsNewSize() const;

  // Enter's checks: "Width must be a value greater than 0!" or "Height must
  // be a value greater than 0!", empty when the size may be used.
  QString CheckSize() const;

  static QString RangeErrorText();

  // value rounded to decimals places, halves to even.
  static double RoundTo(double value, int decimals);

private:
  static constexpr size_t kFieldCount = 5;

  void Synchronise(Field changed, double previous);
  // Stores and shows a value; outside a synchronisation the change is then
  // handled like one the user made.
  void Write(Field field, double value);
  void WriteGuarded(Field field, double value);
  double PixelsPerInch() const;
  double PixelsPerCentimetre() const;
  double ImageResolutionInUnit() const;
  int PixelsOf(Field widthOrHeight, double value) const;
  double PrintValueFor(Field printField, int pixels) const;
  double SizeValueFor(Field sizeField, int pixels) const;
  int Extent(Field field) const; // W for the width fields, H for the height fields
  bool HasImage() const { return image_.width() > 0 && image_.height() > 0; }

  Sink &sink_;
  bool withPrintSize_;
  QSize image_;
  double imageDotsPerInch_ = 96;
  std::array<double, kFieldCount> values_{};
  std::array<SizeUnit, 2> sizeUnits_{SizeUnit::Pixels, SizeUnit::Pixels};
  std::array<PrintUnit, 2> printUnits_{PrintUnit::Inches, PrintUnit::Inches};
  ResolutionUnit resolutionUnit_ = ResolutionUnit::PixelsPerInch;
  bool proportional_ = true;
  // Set while a synchronisation writes the fields, so that its own writes
  // do not start another.
  bool guard_ = false;
};
