/*
 * Implements the shared metafile helpers: the scaled-down size for a request, the white page to
 * draw on, the check for a GUI application, translation in the ImageIO context, and the single
 * warning chosen after playback.
 */
#include "imaging/codecs/MetafileCommon.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace Metafile {

QSize RenderSize(QSize picture, QSize scaledSize) {
  if (!scaledSize.isValid() || picture.isEmpty())
    return picture;
  // Example: a 2000x1000 picture asked for at 500x300 gives factor 0.25 and 500x250. The tiny
  // subtraction keeps an exact product from rounding up through floating-point error.
  const double wanted = std::max(scaledSize.width(), scaledSize.height());
  const double longest = std::max(picture.width(), picture.height());
  // A request at or above the longest side keeps the picture's own size, so nothing is scaled up.
  if (wanted <= 0 || wanted >= longest)
    return picture;
  const double factor = wanted / longest;
  return QSize(std::max(1, int(std::ceil(picture.width() * factor - 1e-9))),
               std::max(1, int(std::ceil(picture.height() * factor - 1e-9))));
}

QImage BlankPage(QSize size) {
  QImage page(size, QImage::Format_RGB32);
  if (!page.isNull())
    page.fill(Qt::white);
  return page;
}

bool TextDrawable() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

QString Tr(const char *text) { return QCoreApplication::translate("ImageIO", text); }

// Only the message for the first true flag is returned, in the order tested.
QString PlaybackWarning(bool tooManyRecords, bool tooMuchWork, bool sawEnd, bool skippedParts) {
  if (tooManyRecords)
    return Tr("The metafile has more than %1 records; the rest was not drawn.").arg(kMaxRecords);
  if (tooMuchWork)
    return Tr("The metafile takes too much work to draw; the rest was not drawn.");
  if (!sawEnd)
    return Tr("The metafile ends without its end record; it may be incomplete.");
  if (skippedParts)
    return Tr("Some parts of the metafile could not be shown.");
  return {};
}

} // namespace Metafile
