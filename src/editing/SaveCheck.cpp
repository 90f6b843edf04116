#include "editing/SaveCheck.h"

#include <algorithm>

namespace {

LeaveDecision AfterSave(SaveOutcome outcome) {
  return outcome == SaveOutcome::Saved ? LeaveDecision::GoOn : LeaveDecision::Abandon;
}

} // namespace

LeaveDecision CheckSaveBeforeLeaving(const SaveCheckFacts &facts, const SaveCheckSteps &steps) {
  if (!facts.hasImage || !facts.modified)
    return LeaveDecision::GoOn;
  if (facts.webImage || facts.newImage) {
    if (facts.saveDeclined)
      return LeaveDecision::GoOn;
    if (steps.ask(facts.webImage ? SavePrompt::WebImage : SavePrompt::NewImage) == 1)
      return AfterSave(steps.saveAs(false));
    steps.declineSave();
    return LeaveDecision::GoOn;
  }
  // A large picture that was only turned is saved without asking: turning
  // a JPEG back and forth loses nothing, and that is what users do most.
  const bool autoSave = facts.orientationOnly && facts.autoSaveImages &&
                        std::min(facts.size.width(), facts.size.height()) > 300 && facts.saveFormat &&
                        !facts.animationPlayed;
  if (autoSave && steps.save() == SaveOutcome::Saved)
    return LeaveDecision::GoOn;
  if (facts.saveDeclined)
    return LeaveDecision::GoOn;
  switch (steps.ask(SavePrompt::Changes)) {
  case 1:
    return AfterSave(steps.save());
  case 2:
    return AfterSave(steps.saveAs(true));
  default:
    steps.declineSave();
    return LeaveDecision::GoOn;
  }
}
