#pragma once

#include "imaging/ImageDocument.h"
#include "imaging/LeaveDecision.h"
#include "viewer/ViewerTexts.h"

#include <QObject>
#include <QString>

#include <functional>

class ImageLoadQueue;
class QTimer;

// The shown picture's life in the main window, without the window: which
// file is shown under which name, reading it on a thread of its own, its
// pages and its animation, reloading, and the texts the caption and the
// status bar make of it. The window only paints what the session says.
//
// A read is made on behalf of a source (the folder view that asked, as an
// opaque token): a source that goes away before its read is done never
// hears of it.
class ImageSession : public QObject {
  Q_OBJECT
public:
  using Source = const void *;

  explicit ImageSession(QObject *parent = nullptr);
  ~ImageSession() override;

  // Asked before a page is changed; Abandon leaves the page as it is.
  std::function<LeaveDecision()> checkSaveBeforeLeaving;
  // A running slide show holds the pages and the animation still.
  std::function<bool()> slideShowRunning;

  // Shows `path` under `name`; the picture shown so far stays until the
  // new one is read (PictureShown), or LoadFailed tells why it cannot be.
  void Open(Source source, const QString &path, const QString &name);
  // Reads the shown file again (synchronously when no view asked for it);
  // returns the read's error.
  QString ReloadFile();
  // The file or its folder was renamed on disk.
  void SetCurrentImage(const QString &path, const QString &name);
  void Clear();
  // A source that closes: its pending read is dropped.
  void ForgetSource(Source source);

  bool IsLoading() const;
  // Delivers the pending read now, for commands that must act on the
  // picture asked for rather than the one still shown.
  void FinishLoad();
  void CancelLoad();

  const ImageDocument &Document() const { return document_; }
  ImageDocument &Document() { return document_; }
  const QString &CurrentPath() const { return path_; }
  const QString &CurrentName() const { return name_; }

  // Pages of a multi-page picture.
  bool CanShowPreviousPage() const;
  bool CanShowNextPage() const;
  void ShowPreviousPage();
  void ShowNextPage();

  // "Enable Gif Animation".
  void SetAnimationEnabled(bool on);
  bool IsAnimating() const;
  QTimer *AnimationTimer() const { return animationTimer_; }
  // Starts or stops the animation by the rules: an unchanged animated GIF,
  // with animation on and no slide show running.
  void UpdateAnimation();
  // The animation timer's work: the next frame.
  void AnimationTick();

  // The document's picture was edited, undone or redone: it is shown again
  // and a changed animation stops.
  void NotifyEdited();

  // The picture's part of the caption and status texts.
  ViewerTextInput TextInput() const;

Q_SIGNALS:
  // The document holds a newly read picture; `replacedPicture` is false for
  // the first picture after the view was empty.
  void PictureShown(bool replacedPicture);
  // The shown frame or page changed without a new read.
  void FrameChanged();
  // The shown page's pixels were changed by an edit, an undo or a redo.
  void Edited();
  void LoadFailed(ImageSession::Source source, const QString &message);
  // 0 to 100 while the pages of a file are looked over; 0 when done.
  void Progress(int percent);
  // Captions, status and command states may have changed.
  void Changed();

private:
  void ReadFinished(const ImageDocument::Contents &contents);
  void StepPage(int step);
  void Fail(Source source, const QString &message);

  ImageDocument document_;
  ImageLoadQueue *loads_ = nullptr;
  QTimer *animationTimer_ = nullptr;
  Source loadingSource_ = nullptr;
  QString path_;
  QString name_;
  bool animationEnabled_ = true;
};
