/*
 * Saves the shown picture. SaveImage writes over the current file when it can and otherwise hands
 * off to SaveImageAs. Both write through WriteFile, which builds a SaveImageRequest from the
 * document, the JPEG quality setting and parameters_. After a successful save, SavedState clears
 * the document's edit state. CheckSaveBeforeLeaving gathers facts and callbacks and leaves the
 * decision to the free CheckSaveBeforeLeaving function. The save dialog is created on first use
 * and then reused, and parameters_ are reset whenever a new picture replaces the old one.
 */
#include "app/SaveCommands.h"

#include "app/Commands.h"
#include "app/MainUnit.h"

#include "common/FileTypes.h"
#include "common/Utilities.h"
#include "dialogs/HelpDlgUnit.h"
#include "editing/SaveAsUnit.h"
#include "folders/FolderView.h"
#include "platform/BusyCursor.h"
#include "platform/WidgetUtils.h"
#include "viewer/ImageSession.h"

#include <QFileInfo>

SaveCommands::SaveCommands(TMainIBForm &form, ImageSession &session)
    : QObject(&form), form_(form), session_(session) {
  // Options chosen for one picture never reach the next one's save.
  connect(&session_, &ImageSession::PictureShown, this, [this](bool replaced) {
    // Only a replacement clears the format options; other PictureShown signals keep them.
    if (replaced)
      parameters_.ImageReplaced();
  });
}

void SaveCommands::Bind(Commands &commands) {
  commands.Bind(MainCommand::Save, [this] { SaveImage(); });
  commands.Bind(MainCommand::SaveAs, [this] { SaveImageAs(false); });
}

bool SaveCommands::IsWebImage() const {
  const FolderView *view = form_.CurrentFolderView();
  // A picture created new is not treated as a web image, even inside a web folder.
  return view && view->IsWebFolder() && !session_.Document().IsNewImage();
}

SaveImageResult SaveCommands::WriteFile(const QString &path, bool currentPageOnly) {
  const ImageDocument &document = session_.Document();
  SaveImageRequest request;
  request.path = path;
  request.current = document.Image();
  request.currentParams = document.Params();
  request.currentPageOnly = currentPageOnly;
  request.defaultJpegQuality = form_.Settings().DefaultJpegQuality;
  request.edits = document.SaveEdits();
  // Pages are gathered only when every page is saved. Any error text from PagesForSaving returns a
  // result carrying that text without writing anything.
  if (!currentPageOnly) {
    QString error;
    request.pages = document.PagesForSaving(&error);
    if (!error.isEmpty())
      return {error, false, false};
  }
  // Save progress is shown on the main progress bar against a maximum of 100.
  request.progress = [this](int percent) { form_.SetMainProgress(100, percent); };
  parameters_.ApplyTo(request);
  const SaveImageResult result = ImageSaver::SaveImageFile(request);
  // Resets the progress bar after every save, whether or not it succeeded.
  form_.SetMainProgress(100, 0);
  return result;
}

void SaveCommands::ShowSaveError(const SaveImageResult &result, ImageSaver::Action action) {
  ShowMessageDlg(ImageSaver::SaveErrorText(result, action), MsgDlgType::Error, QMessageBox::Ok);
}

void SaveCommands::SavedState() {
  session_.Document().ResetEditState();
  parameters_.Saved();
  form_.UpdateControlStates();
  form_.UpdateCaptionAndStatus();
}

SaveOutcome SaveCommands::SaveImage() {
  const ImageDocument &document = session_.Document();
  // Nothing is saved during a slide show or when the picture has no changes.
  if (form_.IsSlideShowActive() || !document.Modified())
    return SaveOutcome::Cancelled;
  if (document.IsNewImage())
    return SaveImageAs(false);
  const QString path = session_.CurrentPath();
  // A file we cannot write, a played animation (its frames moved on) or a
  // downloaded picture goes through the dialog.
  if (!IsSaveFormat(path) || document.AnimationAdvanced() || IsWebImage())
    return SaveImageAs(false);
  SaveImageResult result;
  {
    // The busy cursor ends with this block, before any error dialog appears.
    BusyCursor busy;
    result = WriteFile(path, false);
  }
  if (!result.Ok()) {
    ShowSaveError(result, ImageSaver::Action::Save);
    return SaveOutcome::Failed;
  }
  SavedState();
  // The folder view is resynced only when its folder lists the saved path.
  if (FolderView *view = form_.CurrentFolderView(); view && form_.FolderListsImage(path))
    view->Resync(FolderView::Updated);
  return SaveOutcome::Saved;
}

SaveOutcome SaveCommands::SaveImageAs(bool copyName, bool *openedSaved) {
  if (openedSaved)
    *openedSaved = false;
  const ImageDocument &document = session_.Document();
  // Unlike SaveImage, Save As needs only a picture, not changes.
  if (form_.IsSlideShowActive() || !document.HasImage())
    return SaveOutcome::Cancelled;
  // The dialog is built once, parented to the main form, and reused on later calls.
  if (!saveAsForm_) {
    BusyCursor busy;
    saveAsForm_ = new TSaveAsForm(&form_);
  }
  const QString current = session_.CurrentPath();
  SaveAsProposal proposal;
  proposal.path = current;
  proposal.copyName = copyName;
  proposal.nameOnly = IsWebImage();
  proposal.isNewImage = document.IsNewImage();
  proposal.pageCount = document.PageCount();
  const std::optional<SaveAsChoice> choice =
      saveAsForm_->Execute(proposal, parameters_, form_.Settings().DefaultJpegQuality);
  if (!choice)
    return SaveOutcome::Cancelled;

  const QString target = choice->path;
  // Checked before writing, so the views can be told whether the file was added or updated.
  const bool existed = QFileInfo::exists(target);
  // Compares path strings exactly.
  const bool elsewhere = target != current;
  SaveImageResult result;
  {
    BusyCursor busy;
    result = WriteFile(target, choice->currentPageOnly);
  }
  if (!result.Ok()) {
    ShowSaveError(result, ImageSaver::Action::SaveAs);
    // After a failure the control states are refreshed, and the picture keeps its changes.
    form_.UpdateControlStates();
    return SaveOutcome::Failed;
  }
  // The picture now matches a file when it was saved over its own or when
  // the saved file is shown in its place; otherwise it keeps its changes.
  if (!elsewhere || choice->openSavedImage)
    SavedState();
  // Opening the saved file makes it the current picture, so the active folder view is resynced and
  // the caller learns of it through openedSaved.
  if (elsewhere && choice->openSavedImage) {
    // The saved file is shown in place of the picture (which it now is).
    form_.OpenLocation(target, true, false);
    if (FolderView *view = form_.CurrentFolderView())
      view->Resync(existed ? FolderView::Updated : FolderView::Added);
    if (openedSaved)
      *openedSaved = true;
  } else if (elsewhere) {
    // The picture stays on screen with its changes; the views that list the
    // saved file's folder learn of it without selecting it, which would
    // ask to leave the picture.
    const QString savedFolder = QFileInfo(target).absolutePath();
    // Every open folder view of the saved file's folder is refreshed, not just the current one.
    for (FolderView *view : form_.OpenFolderViews()) {
      if (SamePath(view->FolderPath(), savedFolder))
        view->Resync(existed ? FolderView::Updated : FolderView::Added);
    }
  }
  form_.UpdateControlStates();
  return SaveOutcome::Saved;
}

LeaveDecision SaveCommands::CheckSaveBeforeLeaving() {
  const ImageDocument &document = session_.Document();
  SaveCheckFacts facts;
  facts.hasImage = document.HasImage();
  facts.modified = document.Modified();
  // With no picture or no changes, there is nothing to ask and leaving goes on at once.
  if (!facts.hasImage || !facts.modified)
    return LeaveDecision::GoOn;
  facts.webImage = IsWebImage();
  facts.newImage = document.IsNewImage();
  facts.saveDeclined = document.SaveDeclined();
  facts.orientationOnly = document.OrientationOnly();
  facts.autoSaveImages = form_.Settings().AutoSaveImages;
  facts.saveFormat = IsSaveFormat(session_.CurrentPath());
  facts.animationPlayed = document.AnimationAdvanced();
  facts.size = document.Image().size();

  SaveCheckSteps steps;
  steps.ask = [this](SavePrompt prompt) {
    THelpDlg *dialog = form_.HelpDlg();
    if (!dialog)
      return 2;
    switch (prompt) {
    case SavePrompt::WebImage:
      return dialog->ShowSaveWebImagePrompt();
    case SavePrompt::NewImage:
      return dialog->ShowSaveNewImagePrompt();
    case SavePrompt::Changes:
      break;
    }
    // The Changes prompt, and any prompt value not handled above, uses the general save-changes
    // question.
    return dialog->ShowSaveChangesPrompt();
  };
  // These callbacks let the free function save, run Save As or record a declined save without
  // knowing this class.
  steps.save = [this] { return SaveImage(); };
  steps.saveAs = [this](bool copyName) { return SaveImageAs(copyName); };
  steps.declineSave = [this] { session_.Document().DeclineSave(); };
  // The leading :: calls the free function of the same name instead of recursing into this member.
  return ::CheckSaveBeforeLeaving(facts, steps);
}
