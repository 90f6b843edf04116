/*
 * Shows one reused dialog for any of four yes/no prompts and remembers the "do not prompt" check
 * box in a Boolean setting named after the prompt. ShowPrompt rewrites every text and caption,
 * records the prompt's setting in activePromptName_, runs the dialog through DialogRunner and then
 * has StoreAnswer write the setting and clear the name. Before each showing the program starts,
 * showEvent unticks the box, focuses the first button and lays the controls out to fit the new
 * texts. Ask reads the setting through ShouldShowPrompt first and treats a silenced prompt as
 * agreement without showing anything.
 */
#include "dialogs/NotificationDlgUnit.h"

#include "ui_NotificationDlgUnit.h"

#include "platform/DialogRunner.h"
#include "platform/RegistryStore.h"

#include <QScreen>
#include <QShowEvent>
#include <QtDebug>

namespace {

// Widths and gaps in pixels: the labels wrap at kLabelWidth, kGap separates stacked controls and
// kBottomMargin lies below the buttons.
constexpr int kLabelWidth = 314;
constexpr int kGap = 16;
constexpr int kBottomMargin = 8;

// One constant is used both as the auto-fit prompt's name and in the test for its default, so the
// two cannot drift apart.
const QString kAutoFitSetting = QStringLiteral("ShowAutoFitPrompt");

} // namespace

TNotificationDlg::TNotificationDlg(QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TNotificationDlg>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  QFont questionFont = ui_->LblMain->font();
  questionFont.setFamily(QStringLiteral("Tahoma"));
  questionFont.setPixelSize(13);
  questionFont.setBold(true);
  ui_->LblMain->setFont(questionFont);

  // Only the two buttons end the dialog with 1 or 2. Esc and the title bar go through QDialog's
  // own reject and end it with Rejected (0), which ShowPrompt turns into 2.
  connect(ui_->BtnOkay, &QPushButton::clicked, this, [this] { done(FirstAnswer); });
  connect(ui_->BtnCancel, &QPushButton::clicked, this, [this] { done(SecondAnswer); });
}

TNotificationDlg::~TNotificationDlg() = default;

bool TNotificationDlg::ShouldShowPrompt(const QString &settingName) {
  // With nothing stored, ShouldShowPrompt("ShowAutoFitPrompt") is false and
  // ShouldShowPrompt("ShowCloseFolderPrompt") is true. So the auto-fit prompt stays silent until
  // its setting is written true.
  return ReadRegBool(settingName, settingName != kAutoFitSetting);
}

QString TNotificationDlg::SettingName(Prompt prompt) {
  switch (prompt) {
  case AutoFit:
    return kAutoFitSetting;
  case CloseFolder:
    return QStringLiteral("ShowCloseFolderPrompt");
  case FullScreen:
    return QStringLiteral("ShowFullScreenPrompt");
  case SlideShow:
    return QStringLiteral("ShowSlideShowPrompt");
  }
  // Only reached for a value outside the enum. The empty name that results makes StoreAnswer write
  // nothing.
  return QString();
}

int TNotificationDlg::PromptAutoFit() { return ShowPrompt(AutoFit); }
int TNotificationDlg::PromptCloseFolder() { return ShowPrompt(CloseFolder); }
int TNotificationDlg::PromptFullScreen() { return ShowPrompt(FullScreen); }
int TNotificationDlg::PromptSlideShow() { return ShowPrompt(SlideShow); }

int TNotificationDlg::ShowPrompt(Prompt prompt) {
  // Each case sets the title, both labels and both captions, because the dialog is reused and
  // anything left unset would still show the previous prompt's text.
  switch (prompt) {
  case AutoFit:
    setWindowTitle(tr("Disable Auto-fit Mode?"));
    ui_->LblMain->setText(tr("Would you like to disable \"Auto-fit\" mode?"));
    ui_->LblDetail->setText(tr("Zooming capabilities are disabled while \"Auto-fit\" mode is enabled."));
    ui_->BtnOkay->setText(tr("Yes"));
    ui_->BtnCancel->setText(tr("No"));
    break;
  case CloseFolder:
    setWindowTitle(tr("Close Folder?"));
    ui_->LblMain->setText(tr("Are you sure that you want to close this folder?"));
    ui_->LblDetail->setText(tr("If you would rather return this folder view to filmstrip mode, then click "
                               "\"No\" and then click \"File | Return to Filmstrip\"."));
    ui_->BtnOkay->setText(tr("Yes"));
    ui_->BtnCancel->setText(tr("No"));
    break;
  case FullScreen:
    setWindowTitle(tr("Enable Full-Screen Mode?"));
    ui_->LblMain->setText(tr("You are enabling \"Full-Screen\" mode."));
    ui_->LblDetail->setText(tr("To exit from Full Screen mode, press \"Esc\" or \"F11\"."));
    ui_->BtnOkay->setText(tr("OK"));
    ui_->BtnCancel->setText(tr("Cancel"));
    break;
  case SlideShow:
    setWindowTitle(tr("Begin Slide Show?"));
    ui_->LblMain->setText(tr("You are starting a slide show, which is shown in \"Full-Screen\" mode."));
    ui_->LblDetail->setText(tr("To stop the Slide Show, press \"Esc\" or \"S\"."));
    ui_->BtnOkay->setText(tr("OK"));
    ui_->BtnCancel->setText(tr("Cancel"));
    break;
  }
  // Set before the dialog runs, so ActivePromptName() names the prompt while it is on screen, and
  // so StoreAnswer knows which setting to write afterwards.
  activePromptName_ = SettingName(prompt);
  const int result = DialogRunner::RunModal(*this);
  // However the dialog went away (a button, Esc, the title bar, or ended
  // from outside), the check box decides the setting.
  StoreAnswer();
  // Any result other than 1 (Rejected, or a code passed to done() from elsewhere) is reported as
  // 2.
  return result == FirstAnswer ? FirstAnswer : SecondAnswer;
}

bool TNotificationDlg::Ask(Prompt prompt) {
  // Short-circuits: a silenced prompt is not shown and counts as agreement, whichever button was
  // pressed when the box was ticked. Otherwise the answer is true only for the first button.
  return !ShouldShowPrompt(SettingName(prompt)) || ShowPrompt(prompt) == FirstAnswer;
}

void TNotificationDlg::showEvent(QShowEvent *event) {
  // Only a show the program asks for resets the box, the focus and the layout. A spontaneous show
  // from the window system, such as a restore, leaves the user's tick alone.
  if (!event->spontaneous()) {
    ui_->CbDoNotPrompt->setChecked(false);
    ui_->BtnOkay->setFocus();
    ArrangeControls();
  }
  QDialog::showEvent(event);
}

void TNotificationDlg::ArrangeControls() {
  // The texts differ in length from prompt to prompt; each label takes the
  // height its wrapped text needs and everything below moves with it.
  QLabel *main = ui_->LblMain;
  QLabel *detail = ui_->LblDetail;
  // heightForWidth gives the height the wrapped text needs at the fixed width, so a two-line
  // sentence gets twice the room of a one-line one.
  main->resize(kLabelWidth, main->heightForWidth(kLabelWidth));
  detail->resize(kLabelWidth, detail->heightForWidth(kLabelWidth));
  // Each control starts kGap below the previous one's bottom. For example, a main label at y 20
  // with height 32 puts the detail at 68.
  detail->move(detail->x(), main->y() + main->height() + kGap);

  QCheckBox *check = ui_->CbDoNotPrompt;
  check->move(check->x(), detail->y() + detail->height() + kGap);

  const int buttonTop = check->y() + check->height() + kGap;
  ui_->BtnOkay->move(ui_->BtnOkay->x(), buttonTop);
  ui_->BtnCancel->move(ui_->BtnCancel->x(), buttonTop);
  const int buttonBottom = buttonTop + std::max(ui_->BtnOkay->height(), ui_->BtnCancel->height());
  // The width stays as designed, and the height ends 8 pixels below the taller button. The fixed
  // size keeps the user from resizing the laid-out dialog.
  setFixedSize(width(), buttonBottom + kBottomMargin);

  // Centres the dialog in the usable area of its own screen. This is skipped when no screen is
  // known yet.
  if (const QScreen *where = screen())
    move(where->availableGeometry().center() - rect().center());
}

void TNotificationDlg::StoreAnswer() {
  // An empty name means no prompt is being answered or its answer was already stored, so a second
  // call writes nothing.
  if (activePromptName_.isEmpty())
    return;
  const QString name = activePromptName_;
  // The name is cleared before the write, so ActivePromptName() is empty again even when the write
  // throws.
  activePromptName_.clear();
  try {
    // Stores the opposite of the box: ticking "Do not prompt me again." writes false, so
    // ShouldShowPrompt returns false from then on.
    WriteRegString(name, RegBoolText(!ui_->CbDoNotPrompt->isChecked()));
  } catch (const RegistryError &error) {
    // The answer itself stands; only its memory is lost, and the prompt
    // will simply be asked again next time.
    qWarning("could not store %s: %s", qUtf8Printable(name), error.what());
  }
}
