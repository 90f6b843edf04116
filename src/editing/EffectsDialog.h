#pragma once

// The effects dialog ("Previews"): one tab page per operation of the
// command, each editing that operation's parameters from the operation
// table, the original and the result side by side, previews computed off
// the GUI thread on a reduced copy. The dialog only chooses; the edit is
// made by RunEffectsDialog through the history, with the same operation
// code that drew the preview.

#include "editing/EffectsPages.h"
#include "imaging/EditHistory.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class EffectsPreviewWorker;
class QPushButton;
class QTabWidget;

namespace Ui {
class TEffectsDialog;
}

class TEffectsDialog : public QDialog {
  Q_OBJECT
public:
  TEffectsDialog(EffectsCommand command, const QImage &image, const Selection &selection,
                 QWidget *parent = nullptr);
  ~TEffectsDialog() override;

  // Shows the dialog modally (through the dialog seam); true on OK.
  bool Execute();

  EffectsCommand Command() const { return command_; }
  QStringList PageTitles() const;
  // The page shown and the values set on it.
  const EffectsPage &CurrentPage() const;
  ParameterValues CurrentValues() const;
  // Back to the operation's neutral defaults ("Reset").
  void ResetPage();

  // The preview shown on the result side (the reduced original until the
  // first preview arrives) and the worker that makes them.
  QImage ResultPreview() const { return resultPreview_; }
  EffectsPreviewWorker *Worker() const { return worker_; }

  QTabWidget *Pages() const;
  QPushButton *BtnReset() const;
  QPushButton *BtnOkay() const;
  QPushButton *BtnCancel() const;

Q_SIGNALS:
  // A newer preview is on the result side.
  void PreviewShown();

private:
  struct PageState;
  QWidget *BuildPage(PageState &state);
  void AddExtras(PageState &state, QWidget *page, class QVBoxLayout *layout);
  void ValueChanged(PageState &state, const QString &key, double value);
  void RequestPreview();
  void ShowPreview(quint64 number, const QImage &image, const QString &message);
  PageState &Current();
  const PageState &Current() const;

  EffectsCommand command_;
  std::unique_ptr<Ui::TEffectsDialog> ui_;
  EffectsPreviewWorker *worker_;
  std::vector<std::unique_ptr<PageState>> pages_;
  QImage resultPreview_;
};

// What the window learns from RunEffectsDialog.
struct EffectsResult {
  bool isApplied = false; // the picture changed and the history has the edit
  QString caption;        // the undo caption recorded (EffectsCaption)
  QString message;        // why nothing was done: a refusal or a failure; empty on Cancel
};

using EffectsProgress = std::function<void(int percent)>;

// The menu commands' entry: refuses pictures the dialog cannot edit (1-bit,
// or under two pixels in both directions) without showing it; otherwise
// shows the dialog and on OK applies the chosen page's operation to image
// (inside the selection when there is one) through ApplyEdit, recorded under
// the command's caption. Cancel, a refusal, settings that change nothing and
// a failure leave image and history exactly as they were.
EffectsResult RunEffectsDialog(QWidget *parent, EffectsCommand command, QImage &image,
                               const Selection &selection, EditHistory &history,
                               const EffectsProgress &progress = {});
