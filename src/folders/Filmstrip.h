#pragma once

#include "folders/FilmstripGeometry.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class FolderModel;
class FolderSelection;
class QAbstractButton;
class QKeyEvent;
class QMouseEvent;
class QScrollBar;
class QTimer;
class ThumbnailLoader;
struct ThumbnailTag;

// The filmstrip presentation of a folder view: a black panel holding one
// row of thumbnails between two perforated film strips, the scroll bar
// under them and the quick-scroll buttons on both sides.
//
// The strip shows the model and the view's selection; it never decides
// anything itself. Mouse and key events of the thumbnail row are handed to
// the view through the row* signals, and the view calls SelectionChanged()
// after it changed the selection.
//
// Thumbnails are made by a ThumbnailLoader, the items on screen first and
// then the rest of the folder, so that the disk cache is warm for scrolling.
// Only the pictures of the items on or near the screen are kept here; the
// loader's own bounded memory and the disk cache hold the others.
class TFilmstrip : public QWidget {
  Q_OBJECT
public:
  explicit TFilmstrip(const FolderModel &model, QWidget *parent = nullptr);
  ~TFilmstrip() override;

  // The view's selection, read when painting; may be null.
  void SetSelection(const FolderSelection *selection);
  // The selection changed: the frames are repainted.
  void SelectionChanged();
  // File names drawn under the thumbnails.
  void SetShowCaptions(bool show);
  bool ShowCaptions() const { return showCaptions_; }
  // Off for folders that only live for a while (downloads).
  void SetDiskCacheEnabled(bool on);
  // Between the two no thumbnail is made or asked for; the calls nest.
  void BeginUpdate();
  void EndUpdate();
  bool IsUpdating() const { return updateDepth_ > 0; }
  // The file changed on disk: its thumbnail is made again.
  void ReloadThumbnail(const QString &name);

  void LayoutFilmstrip();
  void SetupScrollBar();
  void SyncScrollBar();
  void ScrollIntoView(const QString &name, bool alignLeft);
  // hoverX in ThumbView coordinates, -1 for none; which: 1 top, 2 bottom,
  // 3 both strips.
  void PaintPerforations(int hoverX, bool force, int which);
  void ThumbScrollBarScroll(int position);
  // Scrolls the row to that offset (clamped) and the bar with it.
  void SetScrollOffset(int offset);

  // The model row of the thumbnail at a point of ThumbView, or -1.
  int ItemAt(QPoint rowPos) const;
  // Where row's thumbnail is, in ThumbView coordinates (it may lie outside
  // the visible part).
  QRect ItemRect(int row) const;

  QWidget *ThumbView() const;
  // Scrolls by the scroll bar's small step a wheel notch; fine-grained
  // wheels add up to whole notches.
  void RowWheel(int angleDelta);
  QWidget *TopFilmImage() const;
  QWidget *BotFilmImage() const;
  QScrollBar *ThumbScrollBar() const { return thumbScrollBar_; }
  QAbstractButton *SBtnQuickLeft() const { return sBtnQuickLeft_; }
  QAbstractButton *SBtnQuickRight() const { return sBtnQuickRight_; }

  int ThumbSize() const { return layout_.thumbSize; }
  int StripHeight() const { return layout_.stripHeight; }
  int ScrollStep() const { return layout_.scrollStep; }
  int ScrollOffset() const { return offset_; }
  int MaxThumbSizeLoaded() const { return maxThumbSizeLoaded_; }
  int LargestOffset() const;
  FilmstripGeometry::RowMetrics Metrics() const;

  // The picture shown for row, null while it is not made (or not kept
  // because the row is far off screen).
  QImage ThumbnailOf(int row) const;
  const FolderModel &Model() const { return model_; }
  // Every item on screen shows its thumbnail (or has failed to get one).
  bool IsScreenComplete() const;
  // Rows whose thumbnail has been made (or failed) at the current size.
  int ThumbnailsMade() const { return made_; }
  // Thumbnails asked for and not yet answered.
  int ThumbnailsPending() const;
  // Times a thumbnail was asked of the loader (for the tests: a layout
  // that keeps the size must not ask again).
  int RequestsMade() const { return requestsMade_; }

Q_SIGNALS:
  void RowMousePressed(QMouseEvent *event);
  void RowMouseReleased(QMouseEvent *event);
  void RowMouseMoved(QMouseEvent *event);
  // The pointer left the thumbnail row.
  void RowMouseLeft();
  void RowContextMenu(QPoint globalPos);
  void RowKeyPressed(QKeyEvent *event);
  void StripClicked();
  void StripMouseMoved();
  // A thumbnail arrived and was painted (or failed).
  void ThumbnailArrived(int row);
  // Every item of the folder has its thumbnail at the current size.
  void AllThumbnailsMade();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  class RowWidget;
  class FilmWidget;
  friend class RowWidget;
  friend class FilmWidget;

  struct ItemState {
    QString path;
    qint64 modifiedMs = 0;
    QSize box;      // what it was asked for
    QSize thumb;    // what came back; empty while pending or failed
    QSize original; // the picture's own size
    bool pending = false;
    bool failed = false;
    bool made = false; // answered (or failed) at the current size
    int priority = 0;  // of the request while pending
  };

  void PanelResized();
  void PlaceChildren();
  void RenderPerforations();
  void MarkMade(ItemState &state, bool made);
  void PaintRow(QPainter &painter, const QRect &exposed);
  void PaintFilm(QPainter &painter, const QWidget *strip);
  void QuickScroll(int direction);
  void SetOffset(int offset);
  QSize ThumbBox() const;
  QRect PictureRect(const QRect &cell) const;
  std::pair<int, int> VisibleRows() const;
  void ModelChanged();
  void ModelReset();
  void ScheduleRequests();
  void RequestThumbnails();
  void ForgetFarImages();
  void RebuildThumbnails(FilmstripGeometry::Rebuild rebuild);
  void ThumbnailReady(const ThumbnailTag &tag, const QString &path, const QImage &thumbnail, QSize original);
  void ThumbnailFailed(const ThumbnailTag &tag, const QString &path);
  int RowOfId(quint32 id) const;
  void CheckAllMade();

  const FolderModel &model_;
  const FolderSelection *selection_ = nullptr;
  ThumbnailLoader *loader_ = nullptr;
  RowWidget *thumbView_ = nullptr;
  FilmWidget *topFilmImage_ = nullptr;
  FilmWidget *botFilmImage_ = nullptr;
  QScrollBar *thumbScrollBar_ = nullptr;
  QAbstractButton *sBtnQuickLeft_ = nullptr;
  QAbstractButton *sBtnQuickRight_ = nullptr;
  QTimer *requestTimer_ = nullptr;

  FilmstripGeometry::StripLayout layout_;
  int maxThumbSizeLoaded_ = 0;
  int offset_ = 0;
  bool showCaptions_ = false;
  int updateDepth_ = 0;

  // The last painted perforations.
  QImage perforations_;
  int lastHover_ = 0;
  int lastPhase_ = 1;
  bool lastHovering_ = false;
  int lastHoverX_ = -1;
  int lastRowWidth_ = -1;
  int wheelRemainder_ = 0;

  // Which listing the answers belong to: a model reset starts a new one,
  // so answers for the old items are told apart.
  quint64 generation_ = 1;
  QHash<quint32, ItemState> states_;
  // Pictures of the items on and near the screen only.
  QHash<quint32, QImage> images_;
  mutable QHash<quint32, int> rowOfId_;
  mutable bool rowsStale_ = true;
  // Every item needs a look, not only those near the screen.
  bool fullPass_ = true;
  // The rows given a raised priority last time, to lower it when they left.
  int lastNearFirst_ = 0;
  int lastNearLast_ = -1;
  int made_ = 0;
  int requestsMade_ = 0;
  bool allMadeAnnounced_ = false;
};
