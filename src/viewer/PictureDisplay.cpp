/*
 * Shows the session's picture in the main view, together with its entry transition and sound, and
 * the empty-folder hint. ShowNewPicture captures the frame on screen, puts the new picture into
 * the view, and starts a transition between the two captures. The transition frames are painted on
 * an overlay label above the viewport. ShowDocumentImage switches between the picture and the hint
 * and emits PictureChanged. The viewport's resize events keep the hint centred.
 */
#include "viewer/PictureDisplay.h"

#include "imaging/ImageEnView.h"
#include "imaging/TransitionSounds.h"
#include "platform/WidgetUtils.h"
#include "viewer/ImageSession.h"
#include "viewer/TransitionPlayer.h"
#include "viewer/ViewerSettings.h"

#include <QEvent>
#include <QLabel>
#include <QRandomGenerator>

PictureDisplay::PictureDisplay(ImageEnView &view, const ImageSession &session, const ViewerSettings &settings,
                               QObject *parent)
    : QObject(parent), view_(view), session_(session), settings_(settings) {
  QWidget *viewport = view_.viewport();
  hint_ = new QLabel(tr("Press [Ctrl+O] or Click the Open Folder Button to Open an Image Folder"), viewport);
  hint_->setObjectName(QStringLiteral("LblEmptyView"));
  hint_->setAutoFillBackground(true);
  // A child of the viewport would take its role, and so its base colour.
  hint_->setBackgroundRole(QPalette::Window);
  hint_->setForegroundRole(QPalette::WindowText);
  hintPicture_ = new QLabel(viewport);
  hintPicture_->setObjectName(QStringLiteral("ImgEmptyView"));
  hintPicture_->setPixmap(ThemedIcon(QStringLiteral("orvix-empty-folder")).pixmap(96, 96));
  // Watching the viewport's resize events keeps the hint centred.
  viewport->installEventFilter(this);
  viewport_ = viewport;

  // The overlay stays hidden until the first transition frame arrives.
  overlay_ = new QLabel(viewport);
  overlay_->setObjectName(QStringLiteral("TransitionOverlay"));
  overlay_->hide();
  transitions_ = new TransitionPlayer(this);
  // Each frame resizes the overlay to the viewport and raises it above the view and the hint.
  connect(transitions_, &TransitionPlayer::FrameReady, this, [this](const QImage &frame) {
    overlay_->setGeometry(view_.viewport()->rect());
    overlay_->setPixmap(QPixmap::fromImage(frame));
    overlay_->show();
    overlay_->raise();
  });
  connect(transitions_, &TransitionPlayer::Finished, this, [this] {
    overlay_->hide();
    overlay_->clear();
  });
  sounds_ = new TransitionSoundPlayer(this);
  // Any value that IsTransitionSound rejects falls back to 0.
  sounds_->SetSound(IsTransitionSound(settings_.ImageTransitionSound) ? settings_.ImageTransitionSound : 0);
}

void PictureDisplay::ShowNewPicture(bool replacedPicture) {
  const int effect =
      TransitionPlayer::ChooseTransition(replacedPicture, settings_.RandomTransition,
                                         settings_.ImageTransitionEffect, *QRandomGenerator::global());
  QImage startFrame;
  // A transition that is still running supplies its own current frame. The view already holds the
  // previous new picture, so this makes the next transition start from what is on screen.
  if (effect != 0)
    startFrame = transitions_->IsRunning() ? transitions_->CurrentFrame() : view_.CaptureFrame();
  ShowDocumentImage();
  // The sound plays whether or not there is a transition.
  sounds_->Play();
  if (effect != 0)
    transitions_->Start(startFrame, view_.CaptureFrame(), effect,
                        ViewerSettings::NormalizeTransitionTime(settings_.TransitionTime),
                        QRandomGenerator::global()->generate());
}

void PictureDisplay::ShowDocumentImage() {
  const ImageDocument &document = session_.Document();
  if (document.HasImage())
    view_.SetImage(document.Image());
  else
    view_.Clear();
  ShowEmptyState(!document.HasImage());
  Q_EMIT PictureChanged();
}

void PictureDisplay::ShowEmptyState(bool shown) {
  hint_->setVisible(shown);
  hintPicture_->setVisible(shown);
  if (shown)
    LayoutEmptyState();
}

void PictureDisplay::SetBackgroundColor(const QColor &background) {
  QPalette palette = hint_->palette();
  palette.setColor(QPalette::Window, background);
  // Text is white on black and black on any other background.
  palette.setColor(QPalette::WindowText, background == Qt::black ? Qt::white : Qt::black);
  hint_->setPalette(palette);
}

bool PictureDisplay::eventFilter(QObject *watched, QEvent *event) {
  // The viewport kept from the start: the view may be half destroyed when
  // its viewport's last events arrive.
  if (watched == viewport_ && event->type() == QEvent::Resize)
    LayoutEmptyState();
  return QObject::eventFilter(watched, event);
}

void PictureDisplay::LayoutEmptyState() {
  // The hint just above the middle, its picture just below.
  const QSize area = view_.viewport()->size();
  hint_->adjustSize();
  const QSize label = hint_->size();
  const QSize picture = hintPicture_->sizeHint();
  const int labelLeft = qMax(0, (area.width() - label.width()) / 2);
  const int pictureLeft = qMax(0, (area.width() - picture.width()) / 2);
  const int labelTop = qMax(0, area.height() / 2 - label.height() - 5);
  // Example: an 800 by 600 area with a 400 by 20 label and a 96 by 96 picture puts the label at
  // (200, 275) and the picture at (352, 305). On small viewports, the qMax keeps the picture below
  // the label.
  const int pictureTop = qMax(labelTop + label.height(), area.height() / 2 + 5);
  hint_->move(labelLeft, labelTop);
  hintPicture_->setGeometry(QRect(QPoint(pictureLeft, pictureTop), picture));
}
