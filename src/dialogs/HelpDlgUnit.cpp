/*
 * Implements one reusable message dialog, laid out by a Designer form. Its caption, main text,
 * optional detail memo, one of four standard icons and up to three buttons are filled in for each
 * prompt. Each Show method first calls Fill and then SetButtons. Those that return a result then
 * run the dialog through Execute, which resets the buttons afterwards so the next prompt starts
 * with a single "OK". Layout is recomputed whenever the program shows the dialog. The detail memo
 * and the frame above the buttons grow with the text, and the visible buttons are centred.
 */
#include "dialogs/HelpDlgUnit.h"

#include "ui_HelpDlgUnit.h"

#include "common/FileTypes.h"
#include "platform/DialogRunner.h"

#include <QCloseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLabelWidth = 338;
constexpr int kLabelMinHeight = 32;
constexpr int kIconSize = 32;
constexpr int kMemoGap = 16;
constexpr int kMargin = 8;
constexpr int kButtonGap = 5;
constexpr int kMinButtonWidth = 75;

// std::nearbyint uses the current rounding mode, round-half-to-even by default: 87.5 gives 88 and
// 2.5 gives 2.
int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

} // namespace

THelpDlg::THelpDlg(QWidget *parent) : QDialog(parent), ui_(std::make_unique<Ui::THelpDlg>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  // All four icon labels are filled once here. SetIcon then only switches which one is visible.
  const std::pair<QLabel *, QStyle::StandardPixmap> icons[] = {
      {ui_->ImgInfo, QStyle::SP_MessageBoxInformation},
      {ui_->ImgAlert, QStyle::SP_MessageBoxWarning},
      {ui_->ImgQuestion, QStyle::SP_MessageBoxQuestion},
      {ui_->ImgError, QStyle::SP_MessageBoxCritical},
  };
  for (const auto &[label, pixmap] : icons) {
    label->setFixedSize(kIconSize, kIconSize);
    label->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(kIconSize, kIconSize));
  }

  // The detail is reading matter, not input: it looks like the dialog's
  // face rather than like an edit field.
  QPalette memoPalette = ui_->MmoHelpDetail->palette();
  memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Window));
  ui_->MmoHelpDetail->setPalette(memoPalette);

  // The three buttons end the dialog with the FirstButton, SecondButton and ThirdButton results,
  // in the same order as Buttons().
  connect(ui_->BtnOkay, &QPushButton::clicked, this, [this] { done(FirstButton); });
  connect(ui_->BtnCancel, &QPushButton::clicked, this, [this] { done(SecondButton); });
  connect(ui_->BtnOptional, &QPushButton::clicked, this, [this] { done(ThirdButton); });

  ResetButtons();
  SetIcon(InformationIcon);
}

THelpDlg::~THelpDlg() = default;

int THelpDlg::ShowSaveChangesPrompt() {
  Fill(tr("Save changes before continuing?"),
       tr("The current image has been modified. Do you want to save these changes before continuing?"),
       {tr("Whenever an image is resized or modified and then saved, its quality can diminish."),
        tr("We recommend saving a modified image to a new file name so that the original file can be "
           "reused without loss of quality."),
        QString(), tr("Selecting \"Save\" will cause the current file to be replaced."),
        tr("Selecting \"Save As...\" will allow you to choose a new file name.")},
       QuestionIcon);
  SetButtons({tr("Save"), tr("Save As..."), tr("Discard Changes")});
  return Execute();
}

int THelpDlg::ShowSaveNewImagePrompt() {
  Fill(tr("Save new image before continuing?"),
       tr("The current image has not yet been saved. Would you like to save this image before continuing?"),
       {}, QuestionIcon);
  SetButtons({tr("Yes"), tr("No")});
  return Execute();
}

int THelpDlg::ShowSaveWebImagePrompt() {
  Fill(tr("Save web image before continuing?"),
       tr("The current image has been downloaded from the web and modified. Would you like to save this "
          "image before continuing?"),
       {}, QuestionIcon);
  SetButtons({tr("Yes"), tr("No")});
  return Execute();
}

// Only fills the dialog and sets its single button; unlike the prompts it does not run it.
void THelpDlg::ShowUnsupportedFormat(const QString &fileName) {
  QStringList lines{tr("The following image formats are supported:")};
  lines += UnsupportedFormatLines();
  Fill(tr("Unsupported File Format"), tr("%1 is not in a supported image format.").arg(fileName), lines,
       AlertIcon);
  SetButtons({tr("OK")});
}

void THelpDlg::ShowDefaultHandlerFailure(const QString &extension) {
  Fill(tr("Unable to Set as Default Handler"),
       tr("Orvix Image Browser could not be set as the default handler for %1 images.").arg(extension),
       {tr("Orvix Image Browser may not have been installed properly, or you may not have the access "
           "permissions required to perform this operation.")},
       AlertIcon);
  SetButtons({tr("OK")});
}

// With no main text the detail is shown as the main text instead.
int THelpDlg::ShowErrorNotice(const QString &caption, const QString &mainText, const QString &detail) {
  // An empty detail would otherwise open an empty memo under the text.
  if (mainText.isEmpty())
    Fill(caption, detail, {}, ErrorIcon);
  else
    Fill(caption, mainText, detail.isEmpty() ? QStringList() : QStringList{detail}, ErrorIcon);
  return Execute();
}

int THelpDlg::ShowError(const QString &text) {
  Fill(tr("Error"), text, {}, ErrorIcon);
  return Execute();
}

// The default index is clamped into the caption range: with two captions a default of 5 becomes 1.
// With no captions it becomes 0, and the first button keeps its previous text.
void THelpDlg::SetButtons(const QStringList &captions, int defaultIndex) {
  const QList<QPushButton *> all = Buttons();
  defaultButton_ = qBound(0, defaultIndex, int(captions.size()) - 1);
  // The first button always stays: a dialog without one could not be left.
  for (qsizetype i = 0; i < all.size(); ++i) {
    QPushButton *button = all[i];
    if (i < captions.size()) {
      button->setText(captions[i]);
      button->setVisible(true);
    } else if (i > 0) {
      button->setVisible(false);
    }
  }
}

int THelpDlg::Execute() {
  const int result = DialogRunner::RunModal(*this);
  ResetButtons();
  return result;
}

// Escape is ignored while the third button is visible, so a three-way choice has to be made
// explicitly. Otherwise it counts as the second button.
void THelpDlg::reject() {
  if (ui_->BtnOptional->isVisibleTo(this))
    return;
  done(SecondButton);
}

// Closing through the window frame always answers with the second button, whether or not a third
// one is visible.
void THelpDlg::closeEvent(QCloseEvent *event) {
  done(SecondButton);
  event->accept();
}

void THelpDlg::showEvent(QShowEvent *event) {
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Only a show triggered by the program sets defaults, focus and layout again.
  if (!event->spontaneous()) {
    const QList<QPushButton *> all = Buttons();
    for (qsizetype i = 0; i < all.size(); ++i) {
      all[i]->setAutoDefault(i == defaultButton_);
      all[i]->setDefault(i == defaultButton_);
    }
    all.value(defaultButton_, ui_->BtnOkay)->setFocus();
    ArrangeControls();
  }
  QDialog::showEvent(event);
}

void THelpDlg::Fill(const QString &caption, const QString &text, const QStringList &detailLines,
                    IconKind icon) {
  setWindowTitle(caption);
  ui_->LblHelpText->setText(text);
  detailLines_ = detailLines;
  ui_->MmoHelpDetail->setPlainText(detailLines.join(QLatin1Char('\n')));
  SetIcon(icon);
}

void THelpDlg::SetIcon(IconKind icon) {
  ui_->ImgInfo->setVisible(icon == InformationIcon);
  ui_->ImgAlert->setVisible(icon == AlertIcon);
  ui_->ImgQuestion->setVisible(icon == QuestionIcon);
  ui_->ImgError->setVisible(icon == ErrorIcon);
}

// The label keeps a fixed width of 338 pixels and grows downward to fit its text, never below 32
// pixels. With a label height of 48 and a memo height of 100, the frame becomes 48 + 100 + 40 =
// 188 high; without detail lines it would be 72.
void THelpDlg::ArrangeControls() {
  QLabel *label = ui_->LblHelpText;
  label->resize(kLabelWidth, std::max(kLabelMinHeight, label->heightForWidth(kLabelWidth)));

  QFrame *frame = ui_->Bevel1;
  QPlainTextEdit *memo = ui_->MmoHelpDetail;
  int frameHeight = 0;
  if (!detailLines_.isEmpty()) {
    memo->move(memo->x(), label->y() + label->height() + kMemoGap);
    memo->show();
    memo->moveCursor(QTextCursor::Start);
    frameHeight = label->height() + memo->height() + 40;
  } else {
    memo->hide();
    frameHeight = label->height() + 24;
  }
  frame->resize(frame->width(), frameHeight);

  // Buttons sit 8 pixels below the frame, each at least 75 pixels wide. The dialog's fixed height
  // ends 8 pixels below the tallest button.
  const int buttonTop = frame->y() + frame->height() + kMargin;
  int buttonBottom = buttonTop;
  for (QPushButton *button : Buttons()) {
    button->resize(std::max(kMinButtonWidth, button->sizeHint().width()), button->height());
    button->move(button->x(), buttonTop);
    buttonBottom = std::max(buttonBottom, buttonTop + button->height());
  }
  ArrangeButtons();
  setFixedSize(width(), buttonBottom + kMargin);

  if (const QScreen *where = screen())
    move(where->availableGeometry().center() - rect().center());
}

void THelpDlg::ArrangeButtons() {
  QList<QPushButton *> shown;
  for (QPushButton *button : Buttons())
    if (button->isVisibleTo(this))
      shown.append(button);

  const int w = width();
  // Three buttons are centred as a block using only their summed widths, then shifted 10 pixels
  // left. With a width of 400 and three 75-pixel buttons, x starts at 88 - 10 = 78, then 158 and
  // 238.
  if (shown.size() >= 3) {
    int sum = 0;
    for (const QPushButton *button : shown)
      sum += button->width();
    int x = RoundHalfEven((w - sum) / 2.0) - 10;
    for (QPushButton *button : shown) {
      button->move(x, button->y());
      x += button->width() + kButtonGap;
    }
  } else if (shown.size() == 2) {
    // Two buttons sit 5 pixels either side of the middle. At width 400, a 75-pixel first button
    // goes to 120 and the second to 205.
    const int middle = RoundHalfEven(w / 2.0);
    shown[0]->move(middle - kButtonGap - shown[0]->width(), shown[0]->y());
    shown[1]->move(middle + kButtonGap, shown[1]->y());
  } else if (shown.size() == 1) {
    shown[0]->move(RoundHalfEven((w - shown[0]->width()) / 2.0), shown[0]->y());
  }
}

// Returns the dialog to a single visible "OK" button as the default. The hidden buttons get their
// stock captions back.
void THelpDlg::ResetButtons() {
  defaultButton_ = 0;
  ui_->BtnCancel->hide();
  ui_->BtnOptional->hide();
  ui_->BtnOkay->setText(tr("OK"));
  ui_->BtnCancel->setText(tr("Cancel"));
  ui_->BtnOptional->setText(tr("Abort"));
}

QList<QPushButton *> THelpDlg::Buttons() const { return {ui_->BtnOkay, ui_->BtnCancel, ui_->BtnOptional}; }
