#pragma once

// The format options of the picture on screen, as "Advanced..." edits them,
// with the rule for its JPEG quality: every JPEG is written at the
// program's default quality unless the user chose another one for this
// picture (the JpegQualityChanged flag), which holds until the picture is
// saved or another one is shown.
//
// The main window keeps one for the picture on screen and hands it to the
// save dialog; it goes into each SaveImageRequest through ApplyTo().

#include "imaging/SaveOptions.h"

#include <optional>

struct SaveImageRequest;

class SaveParameters {
public:
  const SaveOptions &Options() const { return options_; }
  SaveOptions &Options() { return options_; }

  int JpegQuality() const { return jpegQuality_; }
  void SetJpegQuality(int quality);
  bool IsJpegQualityChanged() const { return jpegQualityChanged_; }
  // The quality the user chose for this picture, if any.
  std::optional<int> ChangedJpegQuality() const;

  // Before the options are shown: without a choice of the user's, they
  // show the default quality.
  void BeginEditing(int defaultJpegQuality);
  // After they were shown (accepted or not): the quality counts as the
  // user's choice exactly when it differs from the default.
  void EndEditing(int defaultJpegQuality);

  // The picture was saved (its options stay for the next save of it) or
  // reloaded.
  void Saved() { jpegQualityChanged_ = false; }
  // Another picture (or a new one) took its place: what was chosen for the
  // old one does not carry over.
  void ImageReplaced();

  // The options and the quality rule into a save request.
  void ApplyTo(SaveImageRequest &request) const;

private:
  SaveOptions options_;
  int jpegQuality_ = 80;
  bool jpegQualityChanged_ = false;
};
