#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TNotificationDlg;
}

// The yes/no question the user may silence for good with "Do not prompt me
// again.". Each prompt is tied to a Boolean setting; the dialog is created
// once and reused for all four prompts.
class TNotificationDlg : public QDialog {
  Q_OBJECT

public:
  enum Prompt { AutoFit, CloseFolder, FullScreen, SlideShow };
  // Modal results of the prompts.
  enum Answer { FirstAnswer = 1, SecondAnswer = 2 };

  explicit TNotificationDlg(QWidget *parent = nullptr);
  ~TNotificationDlg() override;

  // Whether the prompt tied to the setting is to be shown: the stored
  // Boolean, by default false for "ShowAutoFitPrompt" and true otherwise.
  static bool ShouldShowPrompt(const QString &settingName);
  static QString SettingName(Prompt prompt);

  // Show the prompt modally; 1 for the first button, 2 for the second one
  // or when the window was closed.
  int PromptAutoFit();
  int PromptCloseFolder();
  int PromptFullScreen();
  int PromptSlideShow();
  int ShowPrompt(Prompt prompt);

  // What callers usually want: true when the user agreed, which is also the
  // answer of a prompt that is silenced and therefore not shown.
  bool Ask(Prompt prompt);

  // The setting of the prompt being shown; empty while none is.
  QString ActivePromptName() const { return activePromptName_; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void ArrangeControls();
  void StoreAnswer();

  std::unique_ptr<Ui::TNotificationDlg> ui_;
  QString activePromptName_;
};
