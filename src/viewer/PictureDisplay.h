#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class ImageEnView;
class ImageSession;
class QLabel;
class TransitionPlayer;
class TransitionSoundPlayer;
struct ViewerSettings;

// What the main view shows of the session's picture: the picture itself,
// the transition and sound that bring a new one in (played on a picture laid
// over the view, so the view already holds the new one while they run), and
// the empty state's hint when there is nothing to show.
class PictureDisplay : public QObject {
  Q_OBJECT
public:
  PictureDisplay(ImageEnView &view, const ImageSession &session, const ViewerSettings &settings,
                 QObject *parent);

  // A newly read picture: with its transition unless it is the first.
  void ShowNewPicture(bool replacedPicture);
  // The document's picture as it is now, or the empty state.
  void ShowDocumentImage();
  void ShowEmptyState(bool shown);
  // The hint reads on the view's background colour.
  void SetBackgroundColor(const QColor &background);

  TransitionPlayer &Transitions() const { return *transitions_; }
  TransitionSoundPlayer &Sounds() const { return *sounds_; }
  QLabel *TransitionOverlay() const { return overlay_; }
  QLabel *EmptyViewLabel() const { return hint_; }

Q_SIGNALS:
  // The view shows other pixels (the magnifier follows).
  void PictureChanged();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void LayoutEmptyState();

  QPointer<QWidget> viewport_;
  ImageEnView &view_;
  const ImageSession &session_;
  const ViewerSettings &settings_;
  TransitionPlayer *transitions_ = nullptr;
  TransitionSoundPlayer *sounds_ = nullptr;
  QLabel *overlay_ = nullptr;
  QLabel *hint_ = nullptr;
  QLabel *hintPicture_ = nullptr;
};
