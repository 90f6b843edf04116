#include "editing/SaveParameters.h"

#include "imaging/ImageSaver.h"

#include <algorithm>

// Out-of-range values are pinned rather than rejected: 0 becomes 1 and 150 becomes 100.
void SaveParameters::SetJpegQuality(int quality) { jpegQuality_ = std::clamp(quality, 1, 100); }

std::optional<int> SaveParameters::ChangedJpegQuality() const {
  return jpegQualityChanged_ ? std::optional<int>(jpegQuality_) : std::nullopt;
}

// A quality the user already chose is kept; only otherwise does the dialog start at the current
// default.
void SaveParameters::BeginEditing(int defaultJpegQuality) {
  if (!jpegQualityChanged_)
    SetJpegQuality(defaultJpegQuality);
}

void SaveParameters::EndEditing(int defaultJpegQuality) {
  // Choosing exactly the default value clears the flag, so later saves follow the default again.
  jpegQualityChanged_ = jpegQuality_ != defaultJpegQuality;
}

// Back to quality 80, no choice, and default options.
void SaveParameters::ImageReplaced() { *this = SaveParameters(); }

void SaveParameters::ApplyTo(SaveImageRequest &request) const {
  request.options = options_;
  request.changedJpegQuality = ChangedJpegQuality();
}
