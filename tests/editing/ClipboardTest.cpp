/*
 * Tests the helpers that move pictures through the system clipboard: copying a whole image or a
 * cropped part, reading it back, and detecting whether the clipboard holds a picture. A watcher
 * emits a signal only when picture availability flips, not on each clipboard change. A name
 * generator numbers new images with one counter shared by clipboard and scanner sources.
 */
#include "editing/ClipboardImage.h"

#include "ImageFixtures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ImageFixtures;

TEST(ClipboardTest, PicturesAndPartsRoundTrip) {
  const QImage picture = TestPattern(40, 30);
  ASSERT_TRUE(CopyImageToClipboard(picture));
  ASSERT_TRUE(ClipboardHasImage());
  EXPECT_EQ(MaxChannelDifference(ImageFromClipboard(), picture), 0);

  // A selection reaching past the edge is cut to the picture.
  ASSERT_TRUE(CopyImageToClipboard(picture, QRect(30, 20, 50, 50)));
  EXPECT_EQ(MaxChannelDifference(ImageFromClipboard(), picture.copy(30, 20, 10, 10)), 0);
  // A selection wholly outside the picture, or a null image, copies nothing and returns false.
  EXPECT_FALSE(CopyImageToClipboard(picture, QRect(100, 100, 5, 5)));
  EXPECT_FALSE(CopyImageToClipboard(QImage()));

  QGuiApplication::clipboard()->setText(QStringLiteral("no picture"));
  EXPECT_FALSE(ClipboardHasImage());
  EXPECT_TRUE(ImageFromClipboard().isNull());
}

TEST(ClipboardTest, TheWatcherFollowsTheClipboard) {
  QGuiApplication::clipboard()->setText(QStringLiteral("text"));
  ClipboardImageWatcher watcher;
  EXPECT_FALSE(watcher.HasImage());
  QSignalSpy changed(&watcher, &ClipboardImageWatcher::ImageAvailabilityChanged);
  CopyImageToClipboard(TestPattern(8, 8));
  // Availability stays true, so no signal. Only the changes from text to picture and from picture
  // back to text emit, giving two signals: true, then false.
  QGuiApplication::clipboard()->setImage(TestPattern(9, 9)); // still a picture: no news
  QGuiApplication::clipboard()->setText(QStringLiteral("again text"));
  ASSERT_EQ(changed.size(), 2);
  EXPECT_TRUE(changed.at(0).at(0).toBool());
  EXPECT_FALSE(changed.at(1).at(0).toBool());
}

TEST(ClipboardTest, NewImagesAreNumberedAcrossClipboardAndScanner) {
  NewImageNames names;
  // The extension depends on the source (.bmp for the clipboard, .jpg for the scanner), but the
  // number keeps counting across both, so the scanner's first name is number 3.
  EXPECT_EQ(names.Next(NewImageNames::Source::Clipboard), QStringLiteral("new_image1.bmp"));
  EXPECT_EQ(names.Next(NewImageNames::Source::Clipboard), QStringLiteral("new_image2.bmp"));
  EXPECT_EQ(names.Next(NewImageNames::Source::Scanner), QStringLiteral("new_image3.jpg"));
  EXPECT_EQ(names.Counter(), 3);
}
