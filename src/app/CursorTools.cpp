// The window's side of the cursor tools: the tool bar on the cursor panel,
// the pop-up items that come with some tools, and the Selection commands
// that follow the view's selection.

#include "app/MainUnit.h"

#include "app/EditingCommands.h"
#include "viewer/ImageEditor.h"

#include "imaging/ImageEnView.h"
#include "ui_MainUnit.h"
#include "viewer/CursorPanel.h"
#include "viewer/ImageSession.h"
#include "viewer/Magnifier.h"
#include "viewer/MagnifierView.h"
#include "viewer/ZoomControl.h"

#include <QAction>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

namespace {

// Sees the clicks on the image view before anyone else.
class ClickWatcher : public QObject {
public:
  ClickWatcher(QObject *parent, std::function<void()> clicked)
      : QObject(parent), clicked_(std::move(clicked)) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::MouseButtonPress)
      clicked_();
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> clicked_;
};

} // namespace

void TMainIBForm::BuildCursorTools() {
  imageEnView1_->SetWandTolerance(settings_.WandTolerance);
  imageEnView1_->SetWandMode(WandMode(std::clamp(settings_.WandMode, 0, 2)));

  cursorPanel_ = new CursorPanel(*ui->CursorToolBar, *imageEnView1_, magnifier_, this);
  cursorPanel_->autoFitStaysOn = [this] { return zoom_->AskDisableAutoFit(); };
  connect(cursorPanel_, &CursorPanel::ToolChosen, this,
          [this](CursorToolMode mode, CursorToolMode) { CursorToolChosen(mode); });

  // The red-eye, crop and fish-eye tools edit as soon as their selection
  // is complete; the panel drops the selection once the request returns.
  const auto editWithin = [this](const Selection &selection, const QString &operation) {
    editing_->Editor().SetSelection(selection);
    if (operation.isEmpty())
      editing_->Editor().CropToSelection();
    else
      editing_->Editor().RunImageOperation(operation);
  };
  connect(cursorPanel_, &CursorPanel::RedEyeRemovalRequested, this,
          [editWithin](const Selection &circle) { editWithin(circle, QStringLiteral("red-eye")); });
  connect(cursorPanel_, &CursorPanel::FishEyeRequested, this,
          [editWithin](const Selection &circle) { editWithin(circle, QStringLiteral("fish-eye")); });
  connect(cursorPanel_, &CursorPanel::CropRequested, this,
          [editWithin](const Selection &rectangle) { editWithin(rectangle, QString()); });
  connect(imageEnView1_, &ImageEnView::SelectionChanged, this, &TMainIBForm::UpdateSelectionCommands);
  connect(imageEnView1_, &ImageEnView::SelectionCompleted, this, &TMainIBForm::ImageEnView1SelectionChange);
  // A new picture comes without a selection.
  connect(session_, &ImageSession::PictureShown, this, &TMainIBForm::ClearSelection);

  // The rule is applied once more a tick after a click on the view while a
  // selection exists, and once right after start-up.
  hackTimer1_ = new QTimer(this);
  hackTimer1_->setObjectName(QStringLiteral("HackTimer1"));
  hackTimer1_->setSingleShot(true);
  hackTimer1_->setInterval(1);
  connect(hackTimer1_, &QTimer::timeout, this, &TMainIBForm::UpdateSelectionCommands);
  hackTimer1_->start();
  imageEnView1_->viewport()->installEventFilter(new ClickWatcher(this, [this] {
    if (imageEnView1_->HasSelection())
      hackTimer1_->start();
  }));

  commands_->Bind(MainCommand::Deselect, [this] { ClearSelection(); });
  commands_->Bind(MainCommand::InvertSelection, [this] {
    imageEnView1_->InvertSelection();
    UpdateSelectionCommands();
  });
  // There are no text objects: their commands do nothing.
  commands_->Bind(MainCommand::ClearTextObjects, [] {});
  commands_->Bind(MainCommand::FlattenImage, [] {});
}

int TMainIBForm::CursorTool() const { return cursorPanel_ ? cursorPanel_->CursorTool() : ToolNormal; }

void TMainIBForm::ClearSelection() {
  imageEnView1_->ClearSelection();
  UpdateSelectionCommands();
}

void TMainIBForm::UpdateSelectionCommands() {
  if (commands_ && startSlideShowAction_)
    commands_->Apply(CurrentCommandContext());
}

void TMainIBForm::ForceNormalCursorTool() {
  if (cursorPanel_ && cursorPanel_->CursorTool() != ToolNormal)
    cursorPanel_->SelectTool(ToolNormal);
}

void TMainIBForm::CursorToolChosen(int mode) {
  const bool editing = mode == ToolSelectWand;
  const bool magnifying = mode == ToolMagnifier;
  Item(QStringLiteral("EditingPreferences1"))->setVisible(editing);
  Item(QStringLiteral("MagnifierPreferences1"))->setVisible(magnifying);
  Item(QStringLiteral("MagnifierSeparator1"))->setVisible(editing || magnifying);
  UpdateSelectionCommands();
  if (magnifying && settings_.MagnifyShowOptions)
    commands_->Trigger(MainCommand::MagnifierPreferences);
  SetKeyFocus();
}

void TMainIBForm::ImageEnView1SelectionChange() {
  // The red-eye, crop and fish-eye tools have acted on their selection
  // already (CursorPanel asks for the edit and clears it).
  UpdateSelectionCommands();
}
