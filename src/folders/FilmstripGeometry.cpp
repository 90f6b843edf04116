/*
 * Pure functions turning the panel's numbers into the filmstrip's layout, scroll positions,
 * perforation holes and hint text; nothing here holds state, so callers pass in every value.
 * LayoutFor derives the strip height, thumbnail size and scroll step, and the row functions share
 * one pitch so hit tests, visible ranges and scroll targets agree. The scroll bar is driven
 * through SetupScrollBar, then SyncPosition and OffsetForPosition convert between pixel offsets
 * and bar positions.
 */
#include "folders/FilmstripGeometry.h"

#include "common/Utilities.h"
#include "folders/FolderItem.h"

#include <QCoreApplication>

#include <algorithm>

namespace FilmstripGeometry {

namespace {

// Distance between the left edges of neighbouring cells, kept at least 1 so every division by it
// is defined even for a zero-width thumbnail.
int Pitch(const RowMetrics &row) { return std::max(1, row.thumbWidth + row.horizBorder); }

} // namespace

std::optional<StripLayout> LayoutFor(int panelClientHeight) {
  // Example: client height 140 gives strip 140 − 24 − 16 = 100, thumbnail 96 and scroll step 25.
  const int stripHeight = panelClientHeight - 2 * kFilmHeight - kScrollBarHeight;
  const int thumbSize = stripHeight - 2 * kVertBorder;
  if (thumbSize < 1)
    return std::nullopt;
  return StripLayout{stripHeight, thumbSize, std::max(1, stripHeight / 4)};
}

RebuildDecision DecideRebuild(int oldSize, int newSize, int maxThumbSizeLoaded) {
  RebuildDecision decision{Rebuild::None, maxThumbSizeLoaded};
  if (newSize == oldSize)
    return decision;
  // Example: largest loaded 500 and new size 250 gives 250 < 300, so All, and the largest becomes
  // 250; growing from 100 to 150 remakes only the too-small ones.
  const bool shrunkALot = newSize < maxThumbSizeLoaded - kMinimumShrink;
  if (shrunkALot)
    decision.rebuild = Rebuild::All;
  else if (newSize > oldSize)
    decision.rebuild = Rebuild::Smaller;
  if (shrunkALot || maxThumbSizeLoaded < newSize)
    decision.maxThumbSizeLoaded = newSize;
  return decision;
}

bool IsTooSmall(QSize thumbnail, QSize original, QSize box) {
  // A thumbnail that already fills the box in either direction is never remade.
  if (thumbnail.width() >= box.width() || thumbnail.height() >= box.height())
    return false;
  return original.width() > thumbnail.width() || original.height() > thumbnail.height();
}

int ItemX(const RowMetrics &row, int index) { return row.horizBorder + index * Pitch(row); }

int RowWidth(const RowMetrics &row) { return row.horizBorder + std::max(0, row.count) * Pitch(row); }

int LargestOffset(const RowMetrics &row) { return std::max(RowWidth(row) - row.clientWidth, 0); }

int ItemAt(const RowMetrics &row, int offset, QPoint point) {
  if (point.y() < row.vertBorder || point.y() >= row.vertBorder + row.thumbHeight)
    return -1;
  // x is now measured from the first cell's left edge in whole-row coordinates.
  const int x = offset + point.x() - row.horizBorder;
  if (x < 0 || row.thumbWidth < 1)
    return -1;
  const int index = x / Pitch(row);
  // Example: thumb 96, border 4, offset 0; point x 150 gives 146, index 1, remainder 46, so item
  // 1; point x 200 gives remainder 96, which is the gap.
  if (x % Pitch(row) >= row.thumbWidth || index >= row.count)
    return -1;
  return index;
}

std::pair<int, int> VisibleRange(const RowMetrics &row, int offset) {
  if (row.count < 1 || row.clientWidth < 1)
    return {0, -1};
  const int first = std::max(0, (offset - row.horizBorder) / Pitch(row));
  // Example: offset 0, client width 250, pitch 100 gives last (250 − 4) / 100 = 2, then clamped to
  // the final item.
  const int last =
      std::min(row.count - 1, std::max(0, offset + row.clientWidth - row.horizBorder) / Pitch(row));
  return {first, last};
}

ScrollBarSetup SetupScrollBar(int largestOffset, int scrollStep, int barClientHeight, int arrowSize,
                              int minimumThumb) {
  ScrollBarSetup setup;
  if (largestOffset < 1)
    return setup;
  const int step = std::max(1, scrollStep);
  setup.enabled = true;
  // Positions run 0 to floor(largestOffset / step); offset 250 at step 25 gives 11 positions.
  setup.positions = (largestOffset + step) / step;
  const int minimum = 0;
  setup.pageSize = (barClientHeight - 2 * arrowSize) / (setup.positions - minimum + 1);
  setup.pageSize = std::max({setup.pageSize, minimumThumb, 1});
  setup.maximum = setup.positions + setup.pageSize;
  return setup;
}

int SyncPosition(int offset, int largestOffset, int scrollStep, int lastPosition) {
  // At the very end the offset need not be a multiple of the step, so the bar keeps its last
  // position instead of offset div step.
  if (offset == largestOffset)
    return lastPosition;
  return offset / std::max(1, scrollStep);
}

int OffsetForPosition(int position, int scrollStep, int largestOffset) {
  return std::clamp(position * std::max(1, scrollStep), 0, std::max(0, largestOffset));
}

int ScrollIntoViewOffset(const RowMetrics &row, int offset, int index, bool alignLeft) {
  if (index < 0 || index >= row.count)
    return offset;
  const int x = ItemX(row, index);
  int target = offset;
  // An item left of the view is aligned one border from the left edge. Example: client 250, thumb
  // 96, offset 0, item 3 at x 304 exceeds 150, so the right-aligned target is 304 + 100 − 250 =
  // 154.
  if (x < offset)
    target = x - row.horizBorder;
  else if (x > offset + row.clientWidth - row.thumbWidth - row.horizBorder)
    target = alignLeft ? x - row.horizBorder : x + row.thumbWidth + row.horizBorder - row.clientWidth;
  return std::clamp(target, 0, LargestOffset(row));
}

int QuickScrollOffset(const RowMetrics &row, int offset, int direction) {
  const int distance = row.clientWidth - row.thumbWidth;
  return std::clamp(offset + (direction < 0 ? -distance : distance), 0, LargestOffset(row));
}

// Zero to −9 for non-negative offsets, so the holes move with the row; offset 23 gives −3.
int Phase(int offset) { return -(offset % kHoleSpacing); }

int HoverLeft(const RowMetrics &row, int offset, int hoverX) {
  if (hoverX >= 0) {
    const int index = ItemAt(row, offset, QPoint(hoverX, row.vertBorder));
    if (index >= 0)
      return ItemX(row, index) - offset;
  }
  // Far enough left that no hole index from −1 upward falls in the grey range.
  return -2 * (row.thumbWidth + row.horizBorder);
}

QList<Hole> PerforationHoles(int width, int phase, bool hovering, int hoverLeft, int thumbWidth,
                             int horizBorder) {
  QList<Hole> holes;
  const int firstGrey = (hoverLeft - phase) / kHoleSpacing;
  // The +9 rounds the end up, so a hole partly over the hovered cell and its border turns grey
  // too.
  const int endGrey = (hoverLeft + thumbWidth + horizBorder - phase + 9) / kHoleSpacing;
  // Holes run from k = −1 to one past the width, so partly visible holes at both ends are drawn.
  const int last = std::max(0, width) / kHoleSpacing + 1;
  holes.reserve(last + 2);
  for (int k = -1; k <= last; ++k) {
    const int left = kHoleSpacing * k + phase + 2;
    holes.append({QRect(QPoint(left, 2), QPoint(left + 4, 8)), hovering && k >= firstGrey && k < endGrey});
  }
  return holes;
}

QString BuildThumbnailHint(const FolderItem &item, int n, int count, bool isWebFolder) {
  const bool fromWeb = isWebFolder && !item.WebAddress.isEmpty();
  const QString displayName = fromWeb ? URLFileName(item.WebAddress) : item.Name();
  const QString source = fromWeb ? item.WebAddress : item.FileName;
  const QString dimensions =
      item.InfoText.isEmpty() ? QString() : QStringLiteral(" (") + item.InfoText + QLatin1Char(')');
  const QString lineBreak = QStringLiteral("\r\n");

  // Web folders show the address first and add Ref and Link lines; negative sizes are shown as 0.
  QString hint = (isWebFolder ? source : displayName) + lineBreak +
                 FormatFileSize(quint64(std::max<qint64>(0, item.SizeBytes))) + dimensions;
  if (isWebFolder) {
    hint += lineBreak + QStringLiteral("Ref: ") + item.Referrer;
    if (!item.TargetLink.isEmpty())
      hint += lineBreak + QStringLiteral("Link: ") + item.TargetLink;
  }
  hint += lineBreak + QCoreApplication::translate("TFilmstrip", "(%1 of %2)").arg(n).arg(count);
  // Text before the '|' is the tooltip; after it, the name and dimensions.
  return hint + QLatin1Char('|') + displayName + dimensions;
}

} // namespace FilmstripGeometry
