#pragma once

#include <QIcon>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QWidget>

class QWidget;

// The kinds of message box the program shows; each has its own icon and
// caption.
enum class MsgDlgType { Warning, Error, Information, Confirmation };

// Shows a standard message box modally (through DialogRunner) and returns
// the button the user pressed, or QMessageBox::NoButton when the box was
// ended without one. While it is up, the application's visible stay-on-top
// windows lose that flag, so that the box can never end up hidden behind one
// of them; they get it back when the box closes.
//
// The help context is accepted for the callers' sake; the program's help
// opens by topic from the Help menu, so message boxes carry no Help button.
QMessageBox::StandardButton ShowMessageDlg(const QString &message, MsgDlgType type,
                                           QMessageBox::StandardButtons buttons, int helpContext = 0);

// value × pixelsPerInch / 96, to the nearest integer, halves to the even
// neighbour.
int ScaleForPixelsPerInch(int value, int pixelsPerInch);

// Scales a design-time pixel measure by the horizontal logical DPI of the
// form (the primary screen's when there is no form).
int ScaleForDPI(const QWidget *form, int value);

// Sets the enabled state of the control unless it is one of the excepted
// controls, then does the same for every child widget, recursively. The
// children of an excepted control are still visited. Child windows (dialogs
// owned by a form) are left alone: they are not controls of that form.
void SetControlsEnabled(QWidget *control, bool enabled, const QList<QWidget *> &except = {});

// A tool tip that shows text exactly as it is: names such as "<b>a</b>.png"
// are not taken for markup, and line breaks stay. Empty for empty text.
QString PlainToolTip(const QString &text);

// A status panel: a line of plain text cut short with "..." where it does
// not fit, so that no text (a long file name, an error) ever widens the
// window; the whole text is its tool tip while it is cut.
class ElidedLabel : public QWidget {
  Q_OBJECT
public:
  explicit ElidedLabel(QWidget *parent = nullptr);
  void SetText(const QString &text);
  QString Text() const { return text_; }
  void Clear() { SetText(QString()); }
  // The text as drawn now.
  QString ShownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void UpdateToolTip();

  QString text_;
};

// The desktop's icon of that name, else our own drawing of it from the
// program's resources (an empty icon when we have none).
QIcon ThemedIcon(const QString &name);
