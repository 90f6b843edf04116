#pragma once

#include "app/Commands.h"
#include "editing/EffectsPages.h"

#include <QObject>

#include <memory>

class ImageEditor;
class ImageEnView;
class ImagePrinter;
class ImageSession;
class TMainIBForm;
class TResizeDlg;
class TToolBox;

// The window's side of editing: the handlers of the editing commands, the
// Undo and Redo items' captions, the resize dialog and the quick tools
// window. The edits themselves are the editor's (viewer/ImageEditor).
class EditingCommands : public QObject {
  Q_OBJECT
public:
  EditingCommands(TMainIBForm &form, ImageSession &session, Commands &commands);
  ~EditingCommands() override;

  // Binds every editing command of the table to its handler.
  void Bind();

  ImageEditor &Editor() const { return *editor_; }
  // Made on first use and kept for the run, so that their units and
  // choices stay as the user left them.
  TResizeDlg &ResizeDialog();
  TToolBox &QuickTools();
  // The quick tools window while it has been made.
  TToolBox *QuickToolsIfMade() const { return toolBox_; }

  // The edit state's part of the command context.
  void FillContext(CommandContext &context) const;
  // After the command states were applied: the Undo and Redo captions and
  // the quick tools follow.
  void StatesApplied(const CommandContext &context);
  void UpdateUndoRedoCaptions();
  void SetQuickToolsEnabled(bool enabled, const CommandContext &context);

  // The editor acts within the selection drawn in the view.
  void FollowViewSelection(ImageEnView &view);
  // "Adjust Colors && Lighting...", "More Special Effects...", "Free
  // Rotate...": the effects dialog on its pages for the command.
  void ShowEffectsDialog(EffectsCommand command);

  // "Resize Image...".
  void Resample1Click();
  // "Quick Tools... [Ctrl+T]".
  void ShowQuickTools();
  void HideQuickTools();

private:
  void UpdateSaveCommands();
  void ReportFailure(const QString &message);
  void PrintSelection();
  void CopySelection();

  TMainIBForm &form_;
  ImageSession &session_;
  Commands &commands_;
  ImageEditor *editor_ = nullptr;
  // Children of the window, living as long as it does.
  TResizeDlg *resizeDlg_ = nullptr;
  TToolBox *toolBox_ = nullptr;
  std::unique_ptr<ImagePrinter> printer_;
  bool syncingSelection_ = false;
};
