#pragma once

#include "imaging/LeaveDecision.h"

#include <QSize>

#include <functional>

// What the save check looks at before an action leaves the picture.
struct SaveCheckFacts {
  bool hasImage = false;
  bool modified = false;
  bool webImage = false; // downloaded into a web folder
  bool newImage = false;
  bool saveDeclined = false;
  bool orientationOnly = false;
  bool autoSaveImages = true; // the setting AutoSaveImages
  bool saveFormat = false;    // the picture's own file type can be written
  bool animationPlayed = false;
  QSize size;
};

enum class SavePrompt { WebImage, NewImage, Changes };
// What came of an attempt to save.
enum class SaveOutcome { Saved, Cancelled, Failed };

// The check's dialogue with the user and the saves it may start. ask gives
// the prompt's button: 1 "Yes"/"Save", 2 "No"/"Save As...", 3 "Discard
// Changes".
struct SaveCheckSteps {
  std::function<int(SavePrompt)> ask;
  std::function<SaveOutcome()> save;
  std::function<SaveOutcome(bool copyName)> saveAs;
  std::function<void()> declineSave;
};

// Offers to save a modified picture before an action leaves it. The action
// goes on when there is nothing to save, when the picture was saved, or
// when the user declined; it is abandoned when the user cancelled the save
// dialog or a save failed, so that no change is lost without a "Discard".
// A failed automatic save of a turned picture is followed by the prompt.
LeaveDecision CheckSaveBeforeLeaving(const SaveCheckFacts &facts, const SaveCheckSteps &steps);
