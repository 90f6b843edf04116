#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>

struct FolderItem;

// The arithmetic of the filmstrip: its layout, the scroll bar, scrolling
// items into view, the film perforations and the thumbnail hints. No
// widgets, so that every rule can be checked with plain numbers.
//
// Divisions truncate towards zero and never divide by zero: a strip too low
// for a thumbnail, a scroll step of 0 or an empty folder all have defined
// results.
namespace FilmstripGeometry {

constexpr int kFilmHeight = 12;       // each perforated strip
constexpr int kScrollBarHeight = 16;  // the scroll bar under the strips
constexpr int kQuickButtonWidth = 17; // "<" and ">"
constexpr int kVertBorder = 2;        // above and below every thumbnail
// Between thumbnails and before the first: wide enough that the 3-pixel
// selection frames of two neighbours never touch.
constexpr int kHorizBorder = 4;
constexpr int kSelectionFrame = 3; // silver, inside the thumbnail's cell
constexpr int kSmallChange = 4;    // scroll bar arrows, one wheel notch
constexpr int kLargeChange = 16;
constexpr int kHoleSpacing = 10;    // one perforation every 10 pixels
constexpr int kMinimumShrink = 200; // shrinking more than this rebuilds all

struct StripLayout {
  int stripHeight = 0; // the thumbnail row's height
  int thumbSize = 0;   // width and height of a thumbnail's cell
  int scrollStep = 1;  // pixels per scroll bar position
  friend bool operator==(const StripLayout &, const StripLayout &) = default;
};

// The layout for a panel of this client height; nothing while the panel is
// too low to hold a thumbnail of one pixel (the layout then stays as it
// was). Every number is at least 1.
std::optional<StripLayout> LayoutFor(int panelClientHeight);

enum class Rebuild { None, Smaller, All };
struct RebuildDecision {
  Rebuild rebuild = Rebuild::None;
  int maxThumbSizeLoaded = 0;
  friend bool operator==(const RebuildDecision &, const RebuildDecision &) = default;
};
// What a change of the thumbnail size from oldSize to newSize remakes: all
// thumbnails when the strip shrank far below the largest size used so far,
// those too small for the new size when it grew, else none.
RebuildDecision DecideRebuild(int oldSize, int newSize, int maxThumbSizeLoaded);
// Whether a thumbnail made earlier is too small for a box: smaller in both
// directions, and not merely because the picture itself is that small.
bool IsTooSmall(QSize thumbnail, QSize original, QSize box);

// The row of thumbnails as the strip lays it out: item i's cell is
// thumbWidth × thumbHeight at x = horizBorder + i × (thumbWidth +
// horizBorder) of the whole row, y = vertBorder.
struct RowMetrics {
  int thumbWidth = 0;
  int thumbHeight = 0;
  int count = 0;
  int clientWidth = 0;
  int horizBorder = kHorizBorder;
  int vertBorder = kVertBorder;
};

int ItemX(const RowMetrics &row, int index);
int RowWidth(const RowMetrics &row);
// max(row width − client width, 0).
int LargestOffset(const RowMetrics &row);
// The item whose cell holds a point of the visible row scrolled by offset;
// -1 for the gaps, the borders and past the last item.
int ItemAt(const RowMetrics &row, int offset, QPoint point);
// The first and last item partly visible; last < first when none is.
std::pair<int, int> VisibleRange(const RowMetrics &row, int offset);

struct ScrollBarSetup {
  bool enabled = false;
  int positions = 0; // the last position; also the range maximum of a bar
                     // that keeps its page size apart, as Qt's does
  int pageSize = 0;
  int maximum = 0; // positions + page size, as the classic bar counts it
  friend bool operator==(const ScrollBarSetup &, const ScrollBarSetup &) = default;
};
// The scroll bar for a row whose largest offset is given; arrowSize and
// minimumThumb are the system's scroll-arrow and smallest-thumb sizes.
ScrollBarSetup SetupScrollBar(int largestOffset, int scrollStep, int barClientHeight, int arrowSize,
                              int minimumThumb);
// The bar's position for an offset: its last position at the very end of
// the row, else offset div step.
int SyncPosition(int offset, int largestOffset, int scrollStep, int lastPosition);
// The offset for a position of the bar, kept within the row.
int OffsetForPosition(int position, int scrollStep, int largestOffset);
// The offset that brings item `index` into view, or `offset` when it is in
// view already.
int ScrollIntoViewOffset(const RowMetrics &row, int offset, int index, bool alignLeft);
// The offset after "<" (direction -1) or ">" (+1): almost one row width.
int QuickScrollOffset(const RowMetrics &row, int offset, int direction);

// The perforations: phase and hover position as the strip computes them,
// and the holes of a strip of the given width.
int Phase(int offset);
// The left edge of the thumbnail under hoverX (client coordinates), or
// −2 × (thumb width + border) when there is none.
int HoverLeft(const RowMetrics &row, int offset, int hoverX);
struct Hole {
  QRect rect;
  bool grey = false;
};
QList<Hole> PerforationHoles(int width, int phase, bool hovering, int hoverLeft, int thumbWidth,
                             int horizBorder = kHorizBorder);

// "tooltip|long hint" for the item at 1-based position n of count.
QString BuildThumbnailHint(const FolderItem &item, int n, int count, bool isWebFolder);

} // namespace FilmstripGeometry
