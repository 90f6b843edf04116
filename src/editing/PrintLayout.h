#pragma once

// Where a picture goes on the printed page, apart from any printer: the
// layout the user chose (kept for the run) and the arithmetic that places
// the picture in the printable area.

#include <QMarginsF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

struct PrintLayout {
  enum class Position { Center, TopLeft, Top, TopRight, Left, Right, BottomLeft, Bottom, BottomRight };
  enum class Size {
    FitToPage,   // as large as the printable area allows, proportions kept
    PictureSize, // the picture's own size at its resolution
    Custom,      // customWidth x customHeight
  };

  Position position = Position::Center;
  Size size = Size::FitToPage;
  // A small picture is not blown up to the page unless asked.
  bool enlargeSmallPictures = true;
  // Millimetres.
  double customWidth = 150;
  double customHeight = 100;
  // Custom size: the picture fits inside the box with its proportions kept
  // rather than being stretched to it.
  bool keepProportions = true;
  // Millimetres, the page's margins around the printable area.
  QMarginsF margins{10, 10, 10, 10};

  bool operator==(const PrintLayout &) const = default;
};

// The picture's own size in millimetres at its resolution in dots per inch
// (a resolution of 0 or less counts as 96, a screen's).
QSizeF PictureSizeMillimetres(QSize pixels, double dotsPerInchX, double dotsPerInchY);

// The rectangle the picture is drawn into, in the units of printableArea
// (for example device pixels, with deviceUnitsPerMillimetre to convert the
// millimetre sizes). The result may extend beyond the area when the chosen
// size is larger than the page; the printer then cuts it off.
QRectF PlacePicture(const PrintLayout &layout, QSize pixels, double dotsPerInchX, double dotsPerInchY,
                    const QRectF &printableArea, double deviceUnitsPerMillimetre);
