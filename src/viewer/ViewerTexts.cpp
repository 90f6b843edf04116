/*
 * Builds the status-bar text, the window caption and the pointer-position text from a
 * ViewerTextInput, translating the fixed phrases under the "ViewerTexts" context.
 */
#include "viewer/ViewerTexts.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ViewerTexts", text); }

} // namespace

// For example, "a.png (640x480) (Modified) (3 of 12) (1 Image Selected)", where indexInFolder 2 is
// shown one-based. With no image and no folder view, the text stays empty.
QString ViewerStatusText(const ViewerTextInput &input) {
  QString text;
  if (input.hasImage) {
    text = input.displayName + tr(" (%1x%2)").arg(input.imageSize.width()).arg(input.imageSize.height()) +
           input.pageSuffix;
    if (input.modified)
      text += tr(" (Modified)");
    if (input.hasFolderView && input.indexInFolder >= 0)
      text += tr(" (%1 of %2)").arg(input.indexInFolder + 1).arg(input.folderImageCount);
  } else if (input.hasFolderView) {
    text = tr("%1 Images in Current Folder").arg(input.folderImageCount);
  }
  if (input.hasFolderView)
    text += input.folderSelectedCount == 1 ? tr(" (1 Image Selected)")
                                           : tr(" (%1 Images Selected)").arg(input.folderSelectedCount);
  return text;
}

QString ViewerCaption(const ViewerTextInput &input) {
  const QString product = QStringLiteral("Orvix Image Browser");
  // The caption depends on imagePath, not hasImage, and a trailing "*" marks a modified image.
  if (!input.imagePath.isEmpty())
    return product + QStringLiteral(" - ") + input.imageSource + input.pageSuffix +
           (input.modified ? QStringLiteral("*") : QString());
  if (input.hasFolderView)
    return product + QStringLiteral(" - ") + input.folderDisplayPath;
  return product + tr(" by Vantrel Technologies");
}

QString PointerPositionText(int x, int y) { return QStringLiteral("(x:%1,y:%2)").arg(x).arg(y); }
