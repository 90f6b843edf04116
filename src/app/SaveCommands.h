#pragma once

#include "editing/SaveCheck.h"
#include "editing/SaveParameters.h"
#include "imaging/ImageSaver.h"
#include "imaging/LeaveDecision.h"

#include <QObject>

class Commands;
class ImageSession;
class TMainIBForm;
class TSaveAsForm;

// Saving the shown picture: "Save [Ctrl+S]" over its own file, "Save
// As..." through the save dialog, the automatic save of large turned
// pictures, and the save check every action that leaves the picture asks.
// A save that fails, or a save dialog that is cancelled, leaves the picture
// and its changes on screen and the pending action abandoned.
class SaveCommands : public QObject {
  Q_OBJECT
public:
  SaveCommands(TMainIBForm &form, ImageSession &session);

  void Bind(Commands &commands);

  SaveOutcome SaveImage();
  // With copyName the dialog proposes "name copy.ext". openedSaved tells
  // whether the saved file is now shown in place of the picture.
  SaveOutcome SaveImageAs(bool copyName, bool *openedSaved = nullptr);
  LeaveDecision CheckSaveBeforeLeaving();

  // The shown picture's format options ("Advanced...").
  SaveParameters &Parameters() { return parameters_; }

private:
  SaveImageResult WriteFile(const QString &path, bool currentPageOnly);
  void ShowSaveError(const SaveImageResult &result, ImageSaver::Action action);
  // After a save the picture matches a file: nothing to save, no history.
  void SavedState();
  bool IsWebImage() const;

  TMainIBForm &form_;
  ImageSession &session_;
  TSaveAsForm *saveAsForm_ = nullptr;
  SaveParameters parameters_;
};
