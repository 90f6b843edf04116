#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QSize>
#include <QString>
#include <QWidget>

class QAction;
class QToolButton;

// A panel painted with the tool bar's vertical silver-to-white gradient.
class GradientPanel : public QWidget {
  Q_OBJECT
public:
  explicit GradientPanel(QWidget *parent = nullptr);

Q_SIGNALS:
  // A click on the panel itself, between its buttons.
  void Clicked();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
};

// The tool bar: a gradient panel that keeps its button strip centred.
class ToolBarPanel : public GradientPanel {
  Q_OBJECT
public:
  explicit ToolBarPanel(QWidget *parent = nullptr);
  void SetStrip(QWidget *strip);
  QWidget *Strip() const { return strip_; }
  void PlaceStrip();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  QWidget *strip_ = nullptr;
};

// The invisible control that holds the keyboard focus: the window's keys
// reach the window first, and whatever is typed here is thrown away.
class KeyGrabEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit KeyGrabEdit(QWidget *parent = nullptr);

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void inputMethodEvent(QInputMethodEvent *event) override;
};

// A hint is "short|long": the short part is the tool tip, the long part the
// status-bar text. A hint without "|" is both.
void ApplyHint(QWidget *widget, const QString &hint);
void ApplyHint(QAction *action, const QString &hint);

// An icon of the desktop's theme, or our own drawing of it.

// A round-cornered tool-bar button with a glyph that turns grey under the
// pointer.
QToolButton *MakeToolButton(QWidget *parent, const QString &objectName, const QString &iconName,
                            const QString &hint, QSize size = QSize(26, 26));
