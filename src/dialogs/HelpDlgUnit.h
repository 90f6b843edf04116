#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QPushButton;

namespace Ui {
class THelpDlg;
}

// The program's message dialog: a caption, a main sentence, an optional
// scrollable detail text, an icon and one to three buttons. It is created
// once and reused; after every use it is back in its one-button state.
class THelpDlg : public QDialog {
  Q_OBJECT

public:
  // Modal results: the button that was pressed.
  enum Result { FirstButton = 1, SecondButton = 2, ThirdButton = 3 };
  enum IconKind { InformationIcon = 0, AlertIcon = 1, QuestionIcon = 2, ErrorIcon = 3 };

  explicit THelpDlg(QWidget *parent = nullptr);
  ~THelpDlg() override;

  // The save prompts fill the dialog, show it and return the result:
  // 1 "Save", 2 "Save As...", 3 "Discard Changes" ...
  int ShowSaveChangesPrompt();
  // ... and 1 "Yes", 2 "No" for these two.
  int ShowSaveNewImagePrompt();
  int ShowSaveWebImagePrompt();

  // These two only fill the dialog; the caller then calls Execute().
  void ShowUnsupportedFormat(const QString &fileName);
  void ShowDefaultHandlerFailure(const QString &extension);

  // Error notices, shown at once. A caller that wants other buttons than
  // "OK" calls SetButtons() first.
  int ShowErrorNotice(const QString &caption, const QString &mainText, const QString &detail);
  int ShowError(const QString &text);

  // Relabels the buttons for the next showing: the first caption goes to
  // BtnOkay, the second (when given) to BtnCancel, the third to BtnOptional;
  // buttons without a caption are hidden. One to three captions.
  // `defaultIndex` names the button that Enter presses and that has the
  // focus when the dialog shows.
  void SetButtons(const QStringList &captions, int defaultIndex = 0);

  // Shows the dialog as filled and returns the result (1, 2 or 3; any other
  // value only when the dialog was ended from outside). Afterwards the
  // dialog is back in its one-button state.
  int Execute();

public Q_SLOTS:
  // Esc answers with the second button, unless three buttons are shown:
  // then none of them is a "cancel" and Esc does nothing.
  void reject() override;

protected:
  void showEvent(QShowEvent *event) override;
  // The title bar's close button always answers with the second button.
  void closeEvent(QCloseEvent *event) override;

private:
  void Fill(const QString &caption, const QString &text, const QStringList &detailLines, IconKind icon);
  void SetIcon(IconKind icon);
  void ArrangeControls();
  void ArrangeButtons();
  void ResetButtons();
  QList<QPushButton *> Buttons() const;

  std::unique_ptr<Ui::THelpDlg> ui_;
  QStringList detailLines_;
  int defaultButton_ = 0;
};
