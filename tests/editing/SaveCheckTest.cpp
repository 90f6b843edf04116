/*
 * Tests the decision made before leaving a picture, through a table of situations and scripted
 * answers. Script supplies the ask, save, save-as and decline steps, records each one in order in
 * done, and returns the scripted answer or outcome. Each case compares the decision and the exact
 * sequence of steps, so an extra prompt or a missing save fails it.
 */
#include "editing/SaveCheck.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Runs the check with scripted answers and records what it did.
struct Script {
  // Prompt answers as the cases use them: 1 saves, or saves as for a web or new image. 2 declines
  // a web image, or saves a changed picture as a copy. 3 declines.
  int answer = 3;
  SaveOutcome saveResult = SaveOutcome::Saved;
  SaveOutcome saveAsResult = SaveOutcome::Saved;
  QStringList done;

  LeaveDecision Run(const SaveCheckFacts &facts) {
    SaveCheckSteps steps;
    // The prompt kind is recorded so the cases can tell the web, new and changed prompts apart.
    steps.ask = [this](SavePrompt prompt) {
      done << (prompt == SavePrompt::WebImage   ? QStringLiteral("ask web")
               : prompt == SavePrompt::NewImage ? QStringLiteral("ask new")
                                                : QStringLiteral("ask changes"));
      return answer;
    };
    steps.save = [this] {
      done << QStringLiteral("save");
      return saveResult;
    };
    // copyName records whether the save-as was offered as a copy.
    steps.saveAs = [this](bool copyName) {
      done << (copyName ? QStringLiteral("save as copy") : QStringLiteral("save as"));
      return saveAsResult;
    };
    steps.declineSave = [this] { done << QStringLiteral("decline"); };
    return CheckSaveBeforeLeaving(facts, steps);
  }
};

// A modified 640x480 picture in a format that can be written, with every other fact at its
// default.
SaveCheckFacts Edited() {
  SaveCheckFacts facts;
  facts.hasImage = facts.modified = facts.saveFormat = true;
  facts.size = QSize(640, 480);
  return facts;
}

} // namespace

TEST(SaveCheck, AsksSavesOrLetsGoAsTheStateAndTheAnswersSay) {
  using L = LeaveDecision;
  using O = SaveOutcome;
  SaveCheckFacts unmodified = Edited();
  unmodified.modified = false;
  SaveCheckFacts web = Edited();
  web.webImage = true;
  SaveCheckFacts fresh = Edited();
  fresh.newImage = true;
  SaveCheckFacts declined = Edited();
  declined.saveDeclined = true;
  SaveCheckFacts turned = Edited();
  // orientationOnly marks a picture that was only turned. The variants below each take away one
  // condition under which it is saved without asking.
  turned.orientationOnly = true;
  SaveCheckFacts smallTurned = turned;
  smallTurned.size = QSize(1000, 300);
  SaveCheckFacts turnedNoAuto = turned;
  turnedNoAuto.autoSaveImages = false;
  SaveCheckFacts turnedGif = turned;
  turnedGif.animationPlayed = true;
  SaveCheckFacts turnedReadOnly = turned;
  turnedReadOnly.saveFormat = false;

  struct Case {
    const char *what;
    SaveCheckFacts facts;
    int answer;
    O save;
    O saveAs;
    L expected;
    QStringList done;
  };
  const QList<Case> cases = {
      {"nothing to save", unmodified, 1, O::Saved, O::Saved, L::GoOn, {}},
      {"web image saved as", web, 1, O::Saved, O::Saved, L::GoOn, {"ask web", "save as"}},
      {"web image declined", web, 2, O::Saved, O::Saved, L::GoOn, {"ask web", "decline"}},
      {"web image: dialog cancelled keeps it",
       web,
       1,
       O::Saved,
       O::Cancelled,
       L::Abandon,
       {"ask web", "save as"}},
      {"new image saved as", fresh, 1, O::Saved, O::Saved, L::GoOn, {"ask new", "save as"}},
      {"new image: a failed save keeps it",
       fresh,
       1,
       O::Saved,
       O::Failed,
       L::Abandon,
       {"ask new", "save as"}},
      {"declined before: no prompt", declined, 1, O::Saved, O::Saved, L::GoOn, {}},
      {"save", Edited(), 1, O::Saved, O::Saved, L::GoOn, {"ask changes", "save"}},
      {"a failed save keeps the picture",
       Edited(),
       1,
       O::Failed,
       O::Saved,
       L::Abandon,
       {"ask changes", "save"}},
      {"save as a copy", Edited(), 2, O::Saved, O::Saved, L::GoOn, {"ask changes", "save as copy"}},
      {"cancelled save as keeps the picture",
       Edited(),
       2,
       O::Saved,
       O::Cancelled,
       L::Abandon,
       {"ask changes", "save as copy"}},
      {"discard", Edited(), 3, O::Saved, O::Saved, L::GoOn, {"ask changes", "decline"}},
      {"a large turned picture saves itself", turned, 3, O::Saved, O::Saved, L::GoOn, {"save"}},
      {"a failed auto-save asks",
       turned,
       3,
       O::Failed,
       O::Saved,
       L::GoOn,
       {"save", "ask changes", "decline"}},
      {"a small turned picture asks",
       smallTurned,
       3,
       O::Saved,
       O::Saved,
       L::GoOn,
       {"ask changes", "decline"}},
      {"auto-save off asks", turnedNoAuto, 3, O::Saved, O::Saved, L::GoOn, {"ask changes", "decline"}},
      {"a played animation asks", turnedGif, 3, O::Saved, O::Saved, L::GoOn, {"ask changes", "decline"}},
      {"a type we cannot write asks",
       turnedReadOnly,
       3,
       O::Saved,
       O::Saved,
       L::GoOn,
       {"ask changes", "decline"}},
  };
  for (const Case &c : cases) {
    // A fresh Script for each case keeps done from carrying over between cases.
    Script script;
    script.answer = c.answer;
    script.saveResult = c.save;
    script.saveAsResult = c.saveAs;
    EXPECT_EQ(script.Run(c.facts), c.expected) << c.what;
    EXPECT_EQ(script.done, c.done) << c.what;
  }
}
