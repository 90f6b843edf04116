// The editing commands of the main window: rotations, flips, colour formats,
// the fixed effects, the selection commands, undo and redo, the resize
// dialog and the quick tools window.

#include "app/EditingCommands.h"

#include "app/MainUnit.h"
#include "editing/ClipboardImage.h"
#include "editing/EffectsDialog.h"
#include "editing/ImagePrinter.h"
#include "editing/ResizeDlgUnit.h"
#include "editing/ToolsFormUnit.h"
#include "imaging/ImageEnView.h"
#include "imaging/operations/PixelEngine.h"
#include "platform/WidgetUtils.h"
#include "viewer/ImageEditor.h"
#include "viewer/ImageSession.h"
#include "viewer/PictureDisplay.h"

#include <QAction>
#include <QScopedValueRollback>

// The editor is made as a child of this object, so Qt deletes it with it, and its signals keep the
// window's captions, control states, error messages and main progress bar in step with each edit.
EditingCommands::EditingCommands(TMainIBForm &form, ImageSession &session, Commands &commands)
    : QObject(&form), form_(form), session_(session), commands_(commands),
      editor_(new ImageEditor(session, this)) {
  // The undo depth is read from the settings once, when the object is made.
  editor_->SetUndoLimit(form_.Settings().UndoBufferSize);
  connect(editor_, &ImageEditor::Edited, this, &EditingCommands::UpdateSaveCommands);
  connect(editor_, &ImageEditor::SelectionChanged, this, [this] { form_.UpdateControlStates(); });
  connect(editor_, &ImageEditor::Failed, this, &EditingCommands::ReportFailure);
  // The main progress is set to 0 while the editor works and to 100 when it stops.
  connect(editor_, &ImageEditor::Busy, this,
          [this](bool running) { form_.SetMainProgress(running ? 0 : 100, 0); });
}

EditingCommands::~EditingCommands() = default;

// Nothing happens when the editor cannot edit; a dialog that closes without applying and without a
// message is a plain cancel and is left silent.
void EditingCommands::ShowEffectsDialog(EffectsCommand command) {
  if (!editor_->CanEdit())
    return;
  // The dialog records into a history of its own; the document then takes
  // the result as one edit of its history, under the command's caption.
  QImage image = session_.Document().Image();
  // The dialog's own steps go into this local history and vanish on return, so the document's
  // history gains a single entry for the whole dialog session.
  EditHistory scratch;
  const EffectsResult result = RunEffectsDialog(&form_, command, image, editor_->CurrentSelection(), scratch,
                                                [this](int percent) { form_.SetMainProgress(100, percent); });
  // The dialog has changed the local copy in place; only an applied result hands that copy to the
  // editor as one undoable edit under the caption the dialog returned.
  if (result.isApplied)
    editor_->RecordDialogEdit(image, result.caption);
  else if (!result.message.isEmpty())
    ReportFailure(result.message);
}

// The view must outlive this object, because the second connection has the editor as sender and
// still reaches the view by reference.
void EditingCommands::FollowViewSelection(ImageEnView &view) {
  // The user draws the selection in the view; the editor acts within it.
  // Both sides stay equal, and an edit that drops it drops it in the view.
  connect(&view, &ImageEnView::SelectionChanged, this, [this, &view] {
    // Setting one side makes it emit SelectionChanged in turn; the flag stops that echo from being
    // copied back, so a change crosses over once and the two never loop.
    if (syncingSelection_)
      return;
    // The rollback restores the flag when the lambda leaves, by any path.
    const QScopedValueRollback guard(syncingSelection_, true);
    editor_->SetSelection(view.CurrentSelection());
  });
  connect(editor_, &ImageEditor::SelectionChanged, this, [this, &view] {
    if (syncingSelection_)
      return;
    const QScopedValueRollback guard(syncingSelection_, true);
    view.SetSelection(editor_->CurrentSelection());
  });
}

// All handlers are installed on the shared Commands object; a command's menu item or key does
// nothing until this has run.
void EditingCommands::Bind() {
  using C = MainCommand;
  const auto bind = [this](MainCommand command, Commands::Handler handler) {
    commands_.Bind(command, std::move(handler));
  };
  // The fixed-parameter operations of the table, by the command that runs
  // them.
  const struct {
    MainCommand command;
    const char *operation;
  } operations[] = {
      {C::ConvertTo1Bit, "to-1bit"},
      {C::ConvertTo24Bit, "to-24bit"},
      {C::AutoEqualize, "equalize"},
      {C::ConvertToGray, "gray"},
      {C::Emboss, "emboss"},
      {C::FishEye, "fish-eye"},
      {C::GaussianBlur, "gaussian-blur"},
      {C::Mosaic, "mosaic"},
      {C::Negative, "negative"},
      {C::ReduceNoise, "reduce-noise"},
      {C::ReduceRedness, "reduce-redness"},
      {C::Spray, "spray"},
      {C::VortexTwist, "twist"},
      {C::ConvertToSketch, "sketch"},
      {C::OrientImage, "orient"},
  };
  // Each name is converted once and captured by value, so every handler keeps its own operation;
  // Negative, for example, always runs "negative".
  for (const auto &entry : operations) {
    const QString name = QString::fromLatin1(entry.operation);
    bind(entry.command, [this, name] { editor_->RunImageOperation(name); });
  }
  bind(C::SoftShadow, [this] {
    // The shadow falls on the colour the view shows around the picture.
    const QColor background = form_.ImageEnView1()->BackgroundColor();
    // The mask drops the alpha byte and keeps the 24-bit RGB value; an opaque white background,
    // 0xFFFFFFFF, is passed as 16777215.
    editor_->RunImageOperation(QStringLiteral("shadow"),
                               {{QStringLiteral("background"), double(background.rgb() & 0xFFFFFF)}});
  });
  // The right turn passes -90 and the left turn 90; quick-tools rotations pass their degrees
  // through unchanged.
  bind(C::RotateRight, [this] { editor_->RotateImage(-90); });
  bind(C::RotateLeft, [this] { editor_->RotateImage(90); });
  bind(C::Rotate180, [this] { editor_->RotateImage(180); });
  // Flips are coded 0 for horizontal and 1 for vertical, the same mapping the quick tools'
  // FlipRequested uses.
  bind(C::FlipHorizontal, [this] { editor_->FlipImage(0); });
  bind(C::FlipVertical, [this] { editor_->FlipImage(1); });
  bind(C::ResizeImage, [this] { Resample1Click(); });
  bind(C::Undo, [this] { editor_->Undo(); });
  bind(C::Redo, [this] { editor_->Redo(); });
  bind(C::AdjustColors, [this] { ShowEffectsDialog(EffectsCommand::ColorAdjust); });
  bind(C::MoreSpecialEffects, [this] { ShowEffectsDialog(EffectsCommand::SpecialEffects); });
  bind(C::FreeRotate, [this] { ShowEffectsDialog(EffectsCommand::FreeRotate); });
  bind(C::Crop, [this] { editor_->CropToSelection(); });
  bind(C::PrintSelection, [this] { PrintSelection(); });
  bind(C::CopySelection, [this] { CopySelection(); });
  // The whole picture is copied, not the selection; CopySelection covers that.
  bind(C::CopyToClipboard, [this] {
    if (editor_->CanEdit())
      CopyImageToClipboard(session_.Document().Image());
  });
  bind(C::QuickTools, [this] { ShowQuickTools(); });
}

// Only the editing fields are filled; the caller sets the rest. Without a picture oneBit is false
// and the size is empty, so every size rule fails.
void EditingCommands::FillContext(CommandContext &context) const {
  const ImageDocument &document = session_.Document();
  context.hasUndo = editor_->CanUndo();
  context.hasRedo = editor_->CanRedo();
  context.oneBit = document.HasImage() && PixelEngine::IsOneBit(document.Image());
  context.imageSize = document.HasImage() ? document.Image().size() : QSize();
  context.hasSelection = editor_->HasSelection();
}

// Undo and Redo captions are refreshed first, then the quick tools take the ImageCommands rule as
// their enabled state.
void EditingCommands::StatesApplied(const CommandContext &context) {
  UpdateUndoRedoCaptions();
  // The quick tools' editing controls follow the editing commands' rule.
  SetQuickToolsEnabled(CommandRuleHolds(CommandRule::ImageCommands, context), context);
}

// Find returns null for an item not made yet, so the captions are set only once the Edit menu
// items exist.
void EditingCommands::UpdateUndoRedoCaptions() {
  if (QAction *undo = commands_.Find(QStringLiteral("Undo1")))
    undo->setText(editor_->UndoItemCaption());
  if (QAction *redo = commands_.Find(QStringLiteral("Redo1")))
    redo->setText(editor_->RedoItemCaption());
}

void EditingCommands::UpdateSaveCommands() {
  // The session has stopped a changed animation and shown the picture; the
  // window's states, captions and the quick tools follow.
  form_.UpdateCaptionAndStatus();
  form_.UpdateControlStates();
}

// Before the quick tools window is first shown there is nothing to update.
void EditingCommands::SetQuickToolsEnabled(bool enabled, const CommandContext &context) {
  if (!toolBox_)
    return;
  // A picture of another size (an edit, another picture) puts its own size
  // into the fields.
  const QSize size = context.hasImage ? context.imageSize : QSize();
  // The fields are reset only when the size changes, so values the user typed survive for the same
  // picture; an 800 × 600 picture cropped to 400 × 300 gets new fields.
  if (toolBox_->Sizing().ImageSize() != size) {
    toolBox_->SetImage(size);
    toolBox_->ResetSizes();
  }
  QuickToolsState state;
  state.enabled = enabled;
  state.hasImage = context.hasImage;
  state.imageModified = context.modified;
  state.fromWebFolder = context.webFolder;
  state.slideShowActive = context.slideShowActive;
  state.isNewImage = session_.Document().IsNewImage();
  toolBox_->SetQuickToolsEnabled(state);
}

void EditingCommands::ReportFailure(const QString &message) {
  ShowMessageDlg(message, MsgDlgType::Error, QMessageBox::Ok);
}

// Made on first use, parented to the window, and reused on later calls.
TResizeDlg &EditingCommands::ResizeDialog() {
  if (!resizeDlg_) {
    resizeDlg_ = new TResizeDlg(&form_);
    resizeDlg_->setObjectName(QStringLiteral("ResizeDlg"));
  }
  return *resizeDlg_;
}

// The connections are made inside the first-use branch only, so each request is handled once,
// however often the window is shown.
TToolBox &EditingCommands::QuickTools() {
  if (!toolBox_) {
    toolBox_ = new TToolBox(&form_);
    toolBox_->setObjectName(QStringLiteral("ToolBox"));
    connect(toolBox_, &TToolBox::ResizeRequested, this, [this](int width, int height, ResampleFilter filter) {
      editor_->ResizeCurrentImage(width, height, int(filter));
    });
    connect(toolBox_, &TToolBox::RotateRequested, this,
            [this](int degrees) { editor_->RotateImage(degrees); });
    connect(toolBox_, &TToolBox::FlipRequested, this, [this](Qt::Orientation orientation) {
      editor_->FlipImage(orientation == Qt::Horizontal ? 0 : 1);
    });
    connect(toolBox_, &TToolBox::ReloadRequested, this, [this] { form_.ReloadImage(); });
    connect(toolBox_, &TToolBox::SaveRequested, this, [this] { commands_.Trigger(MainCommand::Save); });
  }
  return *toolBox_;
}

// The dialog starts from the picture's size, its horizontal resolution and the remembered filter.
void EditingCommands::Resample1Click() {
  if (!editor_->CanEdit())
    return;
  const ImageDocument &document = session_.Document();
  TResizeDlg &dialog = ResizeDialog();
  dialog.SetImage(document.Image().size(), document.Params().dpiX);
  dialog.SetFilterNumber(form_.Settings().ResizeFilter2);
  // A cancelled dialog leaves the picture and the stored filter unchanged.
  if (!dialog.Execute())
    return;
  editor_->ResizeCurrentImage(dialog.PixelWidth(), dialog.PixelHeight(), dialog.FilterNumber());
  // The chosen filter is stored only after a resize that went ahead, as the next dialog's default.
  form_.Settings().ResizeFilter2 = dialog.FilterNumber();
}

void EditingCommands::ShowQuickTools() {
  // slideShowRunning is a callable that may be unset; it is checked before the call, and the
  // window is not opened while a show runs.
  if (session_.slideShowRunning && session_.slideShowRunning())
    return;
  TToolBox &tools = QuickTools();
  // The fields are reset on every opening, so the size check in SetQuickToolsEnabled then finds
  // them equal and leaves them.
  tools.SetImage(session_.Document().HasImage() ? session_.Document().Image().size() : QSize());
  tools.ResetSizes();
  const CommandContext context = form_.CurrentCommandContext();
  SetQuickToolsEnabled(CommandRuleHolds(CommandRule::ImageCommands, context), context);
  tools.show();
  tools.raise();
}

void EditingCommands::HideQuickTools() {
  if (toolBox_)
    toolBox_->hide();
}

// The printer is made on first use and kept; only the selected part is printed, at the document's
// resolution.
void EditingCommands::PrintSelection() {
  if (!editor_->HasSelection() || !editor_->CanEdit())
    return;
  if (!printer_)
    printer_ = std::make_unique<ImagePrinter>();
  const ImageDocument &document = session_.Document();
  PrintRequest request;
  request.image = editor_->SelectedPart();
  request.dotsPerInchX = document.Params().dpiX;
  request.dotsPerInchY = document.Params().dpiY;
  request.imageName = session_.CurrentName();
  request.isSelection = true;
  printer_->Print(&form_, request);
}

void EditingCommands::CopySelection() {
  if (editor_->HasSelection() && editor_->CanEdit())
    CopyImageToClipboard(editor_->SelectedPart());
}

// The order matters: the editing object must exist before it follows the view's selection and
// before its handlers are bound.
void TMainIBForm::BindEditingCommands() {
  editing_ = new EditingCommands(*this, *session_, *commands_);
  editing_->FollowViewSelection(*imageEnView1_);
  // An edit shows its result where it stands, without a transition.
  connect(session_, &ImageSession::Edited, this, [this] { display_->ShowDocumentImage(); });
  editing_->Bind();
}

// Relies on BindEditingCommands having made the editing object.
void TMainIBForm::HideQuickTools() { editing_->HideQuickTools(); }
