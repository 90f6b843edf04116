#pragma once

#include <QSize>
#include <QString>

// What the window caption and the status bar say about the shown picture.
struct ViewerTextInput {
  bool hasImage = false;
  QString displayName; // the folder view's display name, or the image name
  QSize imageSize;
  QString pageSuffix; // ImageDocument::PageSuffix
  bool modified = false;
  QString imagePath;   // CurrentImagePath; empty when none
  QString imageSource; // the folder view's source for the image, or its path
  bool hasFolderView = false;
  QString folderDisplayPath;
  int indexInFolder = -1; // -1 when the folder does not list the image
  int folderImageCount = 0;
  int folderSelectedCount = 0;
};

QString ViewerStatusText(const ViewerTextInput &input);
QString ViewerCaption(const ViewerTextInput &input);
// "(x:12,y:34)", for the pointer over a pixel of the picture.
QString PointerPositionText(int x, int y);
