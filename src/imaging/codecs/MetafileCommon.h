#pragma once

// Pieces the EMF and WMF codecs share besides the player: the page they draw
// on, whether text can be drawn on this thread, progress reporting.

#include "imaging/ImageIO.h"
#include "imaging/codecs/ImageCodec.h"
#include "imaging/codecs/MetafileData.h"

#include <QImage>
#include <QString>

#include <algorithm>

namespace Metafile {

// At most this many records are played; the rest of a larger file is left
// out with a warning, so that a hostile file cannot keep the reader busy.
constexpr qint64 kMaxRecords = 1'000'000;
// Points, polygons or rectangles one record may hold.
constexpr qint64 kMaxPointsPerRecord = 4'000'000;

// The size to draw at: the picture's own, or smaller for a scaled request
// (never below the requested longest side).
QSize RenderSize(QSize picture, QSize scaledSize);

// A white page: metafiles have no background of their own, and the viewer
// shows them as a printed page.
QImage BlankPage(QSize size);

// Fonts need a GUI application; on any of its threads they render safely
// onto images.
bool TextDrawable();

// Calls progress with whole percents as records go by, once per change;
// every call is a cancellation point.
class ProgressReporter {
public:
  ProgressReporter(const ReadRequest &request, qint64 total) : request_(request), total_(total) {}
  // False when the read is to stop.
  bool At(qint64 position) {
    if (total_ <= 0)
      return !StopRequested(request_);
    const int percent = int(position * 100 / total_);
    if (percent == last_)
      return !StopRequested(request_);
    last_ = percent;
    return ReportProgress(request_, std::min(percent, 99));
  }

private:
  const ReadRequest &request_;
  qint64 total_;
  int last_ = -1;
};

QString Tr(const char *text);

// How a played file fell short of being shown whole, worst first; empty when
// it was shown whole.
QString PlaybackWarning(bool tooManyRecords, bool tooMuchWork, bool sawEnd, bool skippedParts);

} // namespace Metafile
