/*
 * Checks that the caption and status text follow a ViewerTextInput as it grows from nothing to a
 * folder view, then to an image in that folder, then to a modified image; it also checks the
 * pointer position text.
 */
#include "viewer/ViewerTexts.h"

#include <gtest/gtest.h>

TEST(ViewerTexts, StatusAndCaptionFollowWhatIsShown) {
  ViewerTextInput input;
  EXPECT_EQ(ViewerCaption(input), "Orvix Image Browser by Vantrel Technologies");
  EXPECT_EQ(ViewerStatusText(input), "");

  input.hasFolderView = true;
  input.folderDisplayPath = "/home/ann/Pictures";
  input.folderImageCount = 12;
  EXPECT_EQ(ViewerCaption(input), "Orvix Image Browser - /home/ann/Pictures");
  EXPECT_EQ(ViewerStatusText(input), "12 Images in Current Folder (0 Images Selected)");

  input.hasImage = true;
  input.displayName = "cat.gif";
  input.imageSize = QSize(640, 480);
  input.pageSuffix = " (Animated)";
  input.imagePath = "/home/ann/Pictures/cat.gif";
  input.imageSource = input.imagePath;
  input.indexInFolder = 2;
  input.folderSelectedCount = 1;
  // indexInFolder 2 is zero-based, so it reads "3 of 12"; a single selection takes the singular
  // "Image".
  EXPECT_EQ(ViewerStatusText(input), "cat.gif (640x480) (Animated) (3 of 12) (1 Image Selected)");
  EXPECT_EQ(ViewerCaption(input), "Orvix Image Browser - /home/ann/Pictures/cat.gif (Animated)");
  input.modified = true;
  input.indexInFolder = -1;
  input.folderSelectedCount = 3;
  // An index of -1 drops the "of" part, and modified adds "(Modified)" to the status and a
  // trailing "*" to the caption.
  EXPECT_EQ(ViewerStatusText(input), "cat.gif (640x480) (Animated) (Modified) (3 Images Selected)");
  EXPECT_EQ(ViewerCaption(input), "Orvix Image Browser - /home/ann/Pictures/cat.gif (Animated)*");
  EXPECT_EQ(PointerPositionText(12, 34), "(x:12,y:34)");
}
