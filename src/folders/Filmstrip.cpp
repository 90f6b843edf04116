/*
 * A horizontal row of thumbnails for the items of a FolderModel, drawn as a strip of film: a row
 * widget between two perforated film widgets, a scroll bar below them and a quick-scroll button at
 * each side. TFilmstrip holds the offset and layout and leaves the arithmetic to
 * FilmstripGeometry. The child widgets only paint through PaintRow and PaintFilm and pass input on
 * as the strip's signals. Thumbnails come asynchronously from a ThumbnailLoader: RequestThumbnails
 * runs from a zero-delay timer and asks first for visible items, then their neighbours, then the
 * rest. Results go into per-item states keyed by ModelId, and every request is tagged with
 * generation_ so that replies from before a model reset are dropped.
 */
#include "folders/Filmstrip.h"

#include "common/Utilities.h"
#include "folders/FolderModel.h"
#include "folders/FolderSelection.h"
#include "imaging/ThumbnailLoader.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

using namespace FilmstripGeometry;

namespace {

// Drawn as a frame around every selected cell, over the cell's outer kSelectionFrame pixels.
const QColor kSelectionColour(192, 192, 192); // silver
const QColor kHoleColour(255, 255, 255);
const QColor kHoverHoleColour(128, 128, 128);
// A slot whose picture is still coming: barely lighter than the film, so
// the row shows where the thumbnails will be without flashing.
const QColor kPlaceholderColour(24, 24, 24);

// Visible items are asked for first, then their neighbours, then the rest.
constexpr int kVisiblePriority = 2;
// A larger number is asked for sooner. Items outside the near range go out at 0.
constexpr int kNearPriority = 1;
// Above kVisiblePriority, so an explicit reload goes ahead of even the items on screen.
constexpr int kReloadPriority = 3;

// One line of the widget's font plus 2 pixels, both for the room taken from the picture and for
// the caption's own rectangle.
int CaptionHeight(const QWidget *widget) { return widget->fontMetrics().height() + 2; }

} // namespace

// The thumbnail row. It paints what the strip tells it and hands every
// mouse and key event to the folder view through the strip's signals.
class TFilmstrip::RowWidget : public QWidget {
public:
  // Strong focus lets the row receive keys. Mouse tracking reports hover moves with no button
  // held. The opaque attribute is correct because PaintRow fills the whole exposed area black.
  explicit RowWidget(TFilmstrip &strip) : QWidget(&strip), strip_(strip) {
    setObjectName(QStringLiteral("ThumbView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent *event) override {
    QPainter painter(this);
    strip_.PaintRow(painter, event->rect());
  }
  void mousePressEvent(QMouseEvent *event) override { Q_EMIT strip_.RowMousePressed(event); }
  void mouseReleaseEvent(QMouseEvent *event) override { Q_EMIT strip_.RowMouseReleased(event); }
  // A double click goes out through the press signal, and its event type is MouseButtonDblClick.
  void mouseDoubleClickEvent(QMouseEvent *event) override { Q_EMIT strip_.RowMousePressed(event); }
  void mouseMoveEvent(QMouseEvent *event) override {
    // The hover x greys the perforation holes by the thumbnail under the pointer. The value 3
    // repaints both film strips.
    strip_.PaintPerforations(qRound(event->position().x()), false, 3);
    Q_EMIT strip_.RowMouseMoved(event);
  }
  void leaveEvent(QEvent *event) override {
    strip_.PaintPerforations(-1, false, 3);
    Q_EMIT strip_.RowMouseLeft();
    QWidget::leaveEvent(event);
  }
  void contextMenuEvent(QContextMenuEvent *event) override {
    Q_EMIT strip_.RowContextMenu(event->globalPos());
  }
  void keyPressEvent(QKeyEvent *event) override { Q_EMIT strip_.RowKeyPressed(event); }
  // The vertical delta is used when there is one, else the horizontal one, so either wheel axis
  // scrolls the row. The event is accepted so that it does not go on to a parent.
  void wheelEvent(QWheelEvent *event) override {
    const QPoint delta = event->angleDelta();
    strip_.RowWheel(delta.y() != 0 ? delta.y() : delta.x());
    event->accept();
  }

private:
  TFilmstrip &strip_;
};

// One of the two perforated strips above and below the row.
class TFilmstrip::FilmWidget : public QWidget {
public:
  FilmWidget(TFilmstrip &strip, const QString &name) : QWidget(&strip), strip_(strip) {
    setObjectName(name);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    strip_.PaintFilm(painter, this);
  }
  // The pointer has left the row, so the hover highlight is cleared.
  void mouseMoveEvent(QMouseEvent *event) override {
    strip_.PaintPerforations(-1, false, 3);
    Q_EMIT strip_.StripMouseMoved();
    event->accept();
  }
  void mousePressEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton)
      Q_EMIT strip_.StripClicked();
    event->accept();
  }

private:
  TFilmstrip &strip_;
};

TFilmstrip::TFilmstrip(const FolderModel &model, QWidget *parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("LargeFilmPanel"));
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);

  // The loader is a child of the strip and is deleted with it.
  loader_ = new ThumbnailLoader(this);
  connect(loader_, &ThumbnailLoader::ThumbnailReady, this,
          [this](ThumbnailTag tag, const QString &path, const QImage &image, QSize original) {
            ThumbnailReady(tag, path, image, original);
          });
  connect(loader_, &ThumbnailLoader::ThumbnailFailed, this,
          [this](ThumbnailTag tag, const QString &path, const QString &) { ThumbnailFailed(tag, path); });

  // Auto-repeat lets a held button keep scrolling. NoFocus leaves the keyboard focus on the row.
  // The direction is -1 for left and +1 for right.
  const auto makeQuickButton = [this](const QString &name, const QString &text, const QString &hint,
                                      int direction) {
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this, direction] { QuickScroll(direction); });
    return button;
  };
  sBtnQuickLeft_ =
      makeQuickButton(QStringLiteral("SBtnQuickLeft"), QStringLiteral("<"), tr("Quick Left"), -1);
  sBtnQuickRight_ =
      makeQuickButton(QStringLiteral("SBtnQuickRight"), QStringLiteral(">"), tr("Quick Right"), 1);

  topFilmImage_ = new FilmWidget(*this, QStringLiteral("TopFilmImage"));
  thumbView_ = new RowWidget(*this);
  botFilmImage_ = new FilmWidget(*this, QStringLiteral("BotFilmImage"));

  thumbScrollBar_ = new QScrollBar(Qt::Horizontal, this);
  thumbScrollBar_->setObjectName(QStringLiteral("ThumbScrollBar"));
  thumbScrollBar_->setSingleStep(kSmallChange);
  thumbScrollBar_->setPageStep(kLargeChange);
  thumbScrollBar_->setRange(0, 0);
  thumbScrollBar_->setEnabled(false);
  thumbScrollBar_->setFocusPolicy(Qt::NoFocus);
  // Only the user's moves scroll the row; the strip's own setValue() calls
  // (the bar at its end for the last offset) must not come back as a
  // scroll to position × step.
  connect(thumbScrollBar_, &QScrollBar::actionTriggered, this,
          [this](int) { ThumbScrollBarScroll(thumbScrollBar_->sliderPosition()); });

  // A single-shot timer with zero delay merges every change made within one pass of the event loop
  // into a single RequestThumbnails call.
  requestTimer_ = new QTimer(this);
  requestTimer_->setSingleShot(true);
  requestTimer_->setInterval(0);
  connect(requestTimer_, &QTimer::timeout, this, &TFilmstrip::RequestThumbnails);

  connect(&model_, &QAbstractItemModel::modelReset, this, &TFilmstrip::ModelReset);
  // This has to run before the removal, while Item(row) still names the outgoing items. Their
  // pending requests are cancelled, MarkMade keeps made_ in step, and their states and images are
  // dropped.
  connect(&model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row) {
              const quint32 id = model_.Item(row).ModelId;
              const auto found = states_.find(id);
              if (found != states_.end()) {
                if (found->pending)
                  loader_->Cancel({generation_, id});
                MarkMade(*found, false);
                states_.erase(found);
              }
              images_.remove(id);
            }
          });
  connect(&model_, &QAbstractItemModel::rowsRemoved, this, &TFilmstrip::ModelChanged);
  connect(&model_, &QAbstractItemModel::rowsInserted, this, &TFilmstrip::ModelChanged);
  connect(&model_, &QAbstractItemModel::layoutChanged, this, &TFilmstrip::ModelChanged);
  connect(&model_, &QAbstractItemModel::dataChanged, this, &TFilmstrip::ModelChanged);

  PlaceChildren();
}

TFilmstrip::~TFilmstrip() = default;

QWidget *TFilmstrip::ThumbView() const { return thumbView_; }
QWidget *TFilmstrip::TopFilmImage() const { return topFilmImage_; }
QWidget *TFilmstrip::BotFilmImage() const { return botFilmImage_; }

// The selection is not owned. It is only read when painting.
void TFilmstrip::SetSelection(const FolderSelection *selection) {
  selection_ = selection;
  thumbView_->update();
}

void TFilmstrip::SelectionChanged() { thumbView_->update(); }

void TFilmstrip::SetShowCaptions(bool show) {
  if (show == showCaptions_)
    return;
  showCaptions_ = show;
  // The pictures keep their size and are drawn a little smaller, or have
  // the caption's room back; neither is worth making them again.
  thumbView_->update();
}

void TFilmstrip::SetDiskCacheEnabled(bool on) { loader_->SetDiskCacheEnabled(on); }

// Calls nest, and only the outermost one pauses the loader.
void TFilmstrip::BeginUpdate() {
  if (updateDepth_++ == 0)
    loader_->SetPaused(true);
}

// An unmatched EndUpdate is ignored, so the depth never goes below zero.
void TFilmstrip::EndUpdate() {
  if (updateDepth_ == 0)
    return;
  if (--updateDepth_ == 0) {
    // Asked and ordered while the loader still waits, so that the items on
    // screen now are the first to be made, not those of before the batch.
    fullPass_ = true;
    RequestThumbnails();
    loader_->SetPaused(false);
  }
}

// The state is reset so the item counts as not made. Its image stays in images_ until the new one
// arrives. With no layout yet (thumbSize below 1), no request is sent.
void TFilmstrip::ReloadThumbnail(const QString &name) {
  const int row = model_.IndexOfName(name);
  if (row < 0)
    return;
  const FolderItem &item = model_.Item(row);
  ItemState &state = states_[item.ModelId];
  MarkMade(state, false);
  state.failed = false;
  state.thumb = {};
  state.path = item.FileName;
  state.modifiedMs = item.ModifiedMs;
  // The old picture stays on screen until the new one is there.
  if (layout_.thumbSize < 1)
    return;
  state.box = ThumbBox();
  state.pending = true;
  state.priority = kReloadPriority;
  ++requestsMade_;
  loader_->Request({generation_, item.ModelId}, item.FileName, item.ModifiedMs, state.box, kReloadPriority);
}

// Layout ---------------------------------------------------------------------

RowMetrics TFilmstrip::Metrics() const {
  RowMetrics metrics;
  metrics.thumbWidth = layout_.thumbSize;
  metrics.thumbHeight = layout_.thumbSize;
  metrics.count = model_.Count();
  metrics.clientWidth = thumbView_->width();
  return metrics;
}

int TFilmstrip::LargestOffset() const { return FilmstripGeometry::LargestOffset(Metrics()); }

// Quick buttons span the full height at both edges. Between them, from the top: film at 0, the row
// at kFilmHeight, film at kFilmHeight plus the row height, and the scroll bar below that.
void TFilmstrip::PlaceChildren() {
  const int rowWidth = std::max(0, width() - 2 * kQuickButtonWidth);
  const int stripHeight = layout_.stripHeight;
  sBtnQuickLeft_->setGeometry(0, 0, kQuickButtonWidth, height());
  topFilmImage_->setGeometry(kQuickButtonWidth, 0, rowWidth, kFilmHeight);
  thumbView_->setGeometry(kQuickButtonWidth, kFilmHeight, rowWidth, stripHeight);
  botFilmImage_->setGeometry(kQuickButtonWidth, kFilmHeight + stripHeight, rowWidth, kFilmHeight);
  thumbScrollBar_->setGeometry(kQuickButtonWidth, 2 * kFilmHeight + stripHeight, rowWidth, kScrollBarHeight);
  sBtnQuickRight_->setGeometry(kQuickButtonWidth + rowWidth + 1, 0, kQuickButtonWidth, height());
}

void TFilmstrip::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  PanelResized();
}

// A change of width alters how much fits, so the offset is clamped again, the scroll bar is set up
// anew, the perforations are re-rendered and requests are scheduled. Height is handled by
// LayoutFilmstrip on every resize.
void TFilmstrip::PanelResized() {
  const int rowWidth = std::max(0, width() - 2 * kQuickButtonWidth);
  PlaceChildren();
  if (rowWidth != lastRowWidth_) {
    lastRowWidth_ = rowWidth;
    SetOffset(offset_);
    SetupScrollBar();
    SyncScrollBar();
    PaintPerforations(lastHoverX_, true, 3);
    ScheduleRequests();
  }
  LayoutFilmstrip();
}

// The item to keep in view is the current selection. Without one, it is the item under the middle
// of the first cell position. If the offset leaves that spot between cells, the point just inside
// the top-left border is tried. Nothing changes unless LayoutFor returns a layout with a new
// thumbnail size. DecideRebuild then chooses which thumbnails to make again, and the kept item is
// scrolled to the left edge.
void TFilmstrip::LayoutFilmstrip() {
  QString keep;
  if (selection_ && !selection_->IsEmpty()) {
    keep = selection_->Current();
  } else if (layout_.thumbSize > 0) {
    const RowMetrics metrics = Metrics();
    int row = FilmstripGeometry::ItemAt(metrics, offset_,
                                        QPoint(metrics.horizBorder + metrics.thumbWidth / 2 + 1,
                                               metrics.vertBorder + metrics.thumbHeight / 2 + 1));
    if (row < 0)
      row = FilmstripGeometry::ItemAt(metrics, offset_,
                                      QPoint(metrics.horizBorder + 1, metrics.vertBorder + 1));
    if (row >= 0)
      keep = model_.NameAt(row);
  }

  const std::optional<StripLayout> next = LayoutFor(height());
  if (!next || next->thumbSize == layout_.thumbSize)
    return;
  const int oldSize = layout_.thumbSize;
  layout_ = *next;
  PlaceChildren();

  const RebuildDecision decision = DecideRebuild(oldSize, layout_.thumbSize, maxThumbSizeLoaded_);
  maxThumbSizeLoaded_ = decision.maxThumbSizeLoaded;
  RebuildThumbnails(decision.rebuild);

  SetOffset(offset_);
  PaintPerforations(lastHoverX_, true, 3);
  SetupScrollBar();
  if (!keep.isEmpty())
    ScrollIntoView(keep, true);
  else
    SyncScrollBar();
  thumbView_->update();
}

// Scrolling ------------------------------------------------------------------

void TFilmstrip::SetupScrollBar() {
  const QStyle *style = thumbScrollBar_->style();
  const ScrollBarSetup setup = FilmstripGeometry::SetupScrollBar(
      LargestOffset(), layout_.scrollStep, thumbScrollBar_->height(),
      style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, thumbScrollBar_),
      style->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, thumbScrollBar_));
  // When the geometry reports the bar disabled, it is parked at 0 with an empty range.
  if (!setup.enabled) {
    thumbScrollBar_->setRange(0, 0);
    thumbScrollBar_->setValue(0);
    thumbScrollBar_->setEnabled(false);
    return;
  }
  // Qt's bar keeps its page apart from its range, so its maximum is the
  // last position itself. Its page step is also its large change, which is
  // what the user feels; the classic page size only sized the thumb.
  if (thumbScrollBar_->maximum() != setup.positions)
    thumbScrollBar_->setRange(0, setup.positions);
  thumbScrollBar_->setEnabled(true);
}

// Converts the pixel offset into a bar position. The last offset maps to the bar's maximum.
void TFilmstrip::SyncScrollBar() {
  thumbScrollBar_->setValue(
      SyncPosition(offset_, LargestOffset(), layout_.scrollStep, thumbScrollBar_->maximum()));
  PaintPerforations(lastHoverX_, false, 3);
}

// The position becomes an offset through the scroll step. The clamped value is written back only
// while the slider is not held, because setting it during a drag would fight the user's hand.
// Focus goes back to the row so that keys keep working.
void TFilmstrip::ThumbScrollBarScroll(int position) {
  SetOffset(OffsetForPosition(position, layout_.scrollStep, LargestOffset()));
  const int clamped = std::clamp(position, thumbScrollBar_->minimum(), thumbScrollBar_->maximum());
  if (thumbScrollBar_->value() != clamped && !thumbScrollBar_->isSliderDown())
    thumbScrollBar_->setValue(clamped);
  PaintPerforations(lastHoverX_, false, 3);
  if (thumbView_->isVisible())
    thumbView_->setFocus(Qt::OtherFocusReason);
}

void TFilmstrip::SetScrollOffset(int offset) {
  SetOffset(offset);
  SyncScrollBar();
}

void TFilmstrip::ScrollIntoView(const QString &name, bool alignLeft) {
  const int row = model_.IndexOfName(name);
  if (row < 0)
    return;
  SetOffset(ScrollIntoViewOffset(Metrics(), offset_, row, alignLeft));
  SyncScrollBar();
}

void TFilmstrip::QuickScroll(int direction) {
  SetOffset(QuickScrollOffset(Metrics(), offset_, direction));
  SyncScrollBar();
}

// Does nothing while the bar is disabled. Trace: a touch pad sending 40, 40, 40 gives one notch on
// the third event, with a remainder of 0. A delta of -130 gives -1 notch, since the division
// truncates, and leaves -10. A positive notch lowers the value by kSmallChange.
void TFilmstrip::RowWheel(int angleDelta) {
  if (!thumbScrollBar_->isEnabled())
    return;
  // Fine-grained wheels (touch pads) add up to whole notches.
  wheelRemainder_ += angleDelta;
  const int notches = wheelRemainder_ / 120;
  wheelRemainder_ %= 120;
  if (notches != 0)
    ThumbScrollBarScroll(thumbScrollBar_->value() - notches * kSmallChange);
}

// The offset is clamped to 0..LargestOffset. An unchanged value causes no repaint and no new
// requests.
void TFilmstrip::SetOffset(int offset) {
  offset = std::clamp(offset, 0, LargestOffset());
  if (offset == offset_)
    return;
  offset_ = offset;
  thumbView_->update();
  ScheduleRequests();
}

int TFilmstrip::ItemAt(QPoint rowPos) const {
  if (layout_.thumbSize < 1)
    return -1;
  return FilmstripGeometry::ItemAt(Metrics(), offset_, rowPos);
}

// An out-of-range row gives an empty rect. Cells left of the view get a negative x.
QRect TFilmstrip::ItemRect(int row) const {
  if (row < 0 || row >= model_.Count())
    return {};
  return QRect(ItemX(Metrics(), row) - offset_, kVertBorder, layout_.thumbSize, layout_.thumbSize);
}

// {0, -1} is an empty range, so loops over the visible rows do not run before a layout exists.
std::pair<int, int> TFilmstrip::VisibleRows() const {
  if (layout_.thumbSize < 1)
    return {0, -1};
  return VisibleRange(Metrics(), offset_);
}

// Perforations ---------------------------------------------------------------

void TFilmstrip::PaintPerforations(int hoverX, bool force, int which) {
  lastHoverX_ = hoverX;
  const int hover = HoverLeft(Metrics(), offset_, layout_.thumbSize > 0 ? hoverX : -1);
  const int phase = Phase(offset_);
  if (!force && hover == lastHover_ && phase == lastPhase_ && !perforations_.isNull())
    return;
  lastHover_ = hover;
  lastPhase_ = phase;
  lastHovering_ = hoverX >= 0;
  RenderPerforations();
  if (which & 1)
    topFilmImage_->update();
  if (which & 2)
    botFilmImage_->update();
}

// One image serves both film strips. The holes next to the hovered cell are grey.
void TFilmstrip::RenderPerforations() {
  const int width = std::max(1, thumbView_->width());
  perforations_ = QImage(width, kFilmHeight, QImage::Format_RGB32);
  perforations_.fill(Qt::black);
  QPainter painter(&perforations_);
  painter.setPen(Qt::NoPen);
  const QList<Hole> holes =
      PerforationHoles(width, lastPhase_, lastHovering_, lastHover_, layout_.thumbSize, kHorizBorder);
  for (const Hole &hole : holes) {
    painter.setBrush(hole.grey ? kHoverHoleColour : kHoleColour);
    // Elliptic corners 4 wide and 6 high.
    painter.drawRoundedRect(QRectF(hole.rect), 2, 3);
  }
}

// The image is rendered again if the row's width changed since the last render. The max(1) matches
// RenderPerforations, so the two widths compare equal.
void TFilmstrip::PaintFilm(QPainter &painter, const QWidget *strip) {
  if (perforations_.width() != std::max(1, thumbView_->width()))
    RenderPerforations();
  painter.fillRect(strip->rect(), Qt::black);
  painter.drawImage(0, 0, perforations_);
}

// The row --------------------------------------------------------------------

QSize TFilmstrip::ThumbBox() const {
  const int side = layout_.thumbSize - 2 * kSelectionFrame;
  return QSize(std::max(1, side), std::max(1, side));
}

QRect TFilmstrip::PictureRect(const QRect &cell) const {
  QRect picture = cell.adjusted(kSelectionFrame, kSelectionFrame, -kSelectionFrame, -kSelectionFrame);
  if (showCaptions_)
    picture.setBottom(picture.bottom() - CaptionHeight(thumbView_));
  return picture;
}

// An image that fits is drawn at its own size, centred. A larger one is scaled down with its
// aspect ratio kept, and smoothing is on only when it is scaled. A slot with no image gets the
// placeholder colour. A caption shows the file name of WebAddress when that is set, and long names
// are elided in the middle.
void TFilmstrip::PaintRow(QPainter &painter, const QRect &exposed) {
  painter.fillRect(exposed, Qt::black);
  const auto [first, last] = VisibleRows();
  for (int row = first; row <= last; ++row) {
    const QRect cell = ItemRect(row);
    if (!cell.intersects(exposed))
      continue;
    const FolderItem &item = model_.Item(row);
    const QRect picture = PictureRect(cell);
    const QImage image = images_.value(item.ModelId);
    if (!image.isNull() && picture.width() > 0 && picture.height() > 0) {
      const QSize shown = image.width() <= picture.width() && image.height() <= picture.height()
                              ? image.size()
                              : image.size().scaled(picture.size(), Qt::KeepAspectRatio);
      const QRect target(picture.left() + (picture.width() - shown.width()) / 2,
                         picture.top() + (picture.height() - shown.height()) / 2, shown.width(),
                         shown.height());
      painter.setRenderHint(QPainter::SmoothPixmapTransform, shown != image.size());
      painter.drawImage(target, image);
    } else if (picture.width() > 0 && picture.height() > 0) {
      painter.fillRect(picture, kPlaceholderColour);
    }

    if (selection_ && selection_->Contains(item.Name())) {
      const int f = kSelectionFrame;
      painter.fillRect(QRect(cell.left(), cell.top(), cell.width(), f), kSelectionColour);
      painter.fillRect(QRect(cell.left(), cell.bottom() - f + 1, cell.width(), f), kSelectionColour);
      painter.fillRect(QRect(cell.left(), cell.top(), f, cell.height()), kSelectionColour);
      painter.fillRect(QRect(cell.right() - f + 1, cell.top(), f, cell.height()), kSelectionColour);
    }

    if (showCaptions_) {
      const QRect caption(cell.left() + kSelectionFrame, picture.bottom() + 1,
                          cell.width() - 2 * kSelectionFrame, CaptionHeight(thumbView_));
      const QString name = item.WebAddress.isEmpty() ? item.Name() : URLFileName(item.WebAddress);
      painter.setPen(Qt::white);
      painter.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                       painter.fontMetrics().elidedText(name, Qt::ElideMiddle, caption.width()));
    }
  }
}

// Thumbnails -----------------------------------------------------------------

void TFilmstrip::MarkMade(ItemState &state, bool made) {
  if (state.made == made)
    return;
  state.made = made;
  made_ += made ? 1 : -1;
  if (!made)
    allMadeAnnounced_ = false;
}

// True when every visible row has a made state and either failed or still has its image in memory.
bool TFilmstrip::IsScreenComplete() const {
  const auto [first, last] = VisibleRows();
  for (int row = first; row <= last; ++row) {
    const quint32 id = model_.Item(row).ModelId;
    const auto found = states_.constFind(id);
    if (found == states_.cend() || !found->made || (!found->failed && !images_.contains(id)))
      return false;
  }
  return true;
}

int TFilmstrip::ThumbnailsPending() const { return loader_->PendingCount(); }

QImage TFilmstrip::ThumbnailOf(int row) const {
  if (row < 0 || row >= model_.Count())
    return {};
  return images_.value(model_.Item(row).ModelId);
}

// The id-to-row map is rebuilt lazily, at the first lookup after a model change marked it stale.
int TFilmstrip::RowOfId(quint32 id) const {
  if (rowsStale_) {
    rowOfId_.clear();
    rowOfId_.reserve(model_.Count());
    for (int row = 0; row < model_.Count(); ++row)
      rowOfId_.insert(model_.Item(row).ModelId, row);
    rowsStale_ = false;
  }
  return rowOfId_.value(id, -1);
}

// The generation is bumped so that replies still coming from the loader fail the check in
// ThumbnailReady and ThumbnailFailed. The offset is set directly, bypassing SetOffset's clamp and
// no-op test.
void TFilmstrip::ModelReset() {
  loader_->CancelAll();
  ++generation_;
  states_.clear();
  images_.clear();
  made_ = 0;
  allMadeAnnounced_ = false;
  rowsStale_ = true;
  offset_ = 0;
  lastNearFirst_ = 0;
  lastNearLast_ = -1;
  ModelChanged();
  SetupScrollBar();
  SyncScrollBar();
}

// Forces a full request pass over every row. SetOffset clamps the offset again in case the count
// shrank.
void TFilmstrip::ModelChanged() {
  rowsStale_ = true;
  fullPass_ = true;
  SetOffset(offset_);
  thumbView_->update();
  ScheduleRequests();
}

void TFilmstrip::ScheduleRequests() {
  if (!requestTimer_->isActive())
    requestTimer_->start();
}

// Remakes every thumbnail, or only those pending or made too small for the new box. Between
// BeginUpdate and EndUpdate, the closing EndUpdate runs the full pass that asks for the unmade
// ones again.
void TFilmstrip::RebuildThumbnails(Rebuild rebuild) {
  if (rebuild == Rebuild::None)
    return;
  const QSize box = ThumbBox();
  BeginUpdate();
  for (auto it = states_.begin(); it != states_.end(); ++it) {
    ItemState &state = *it;
    const bool remake = rebuild == Rebuild::All || state.pending ||
                        (state.made && !state.failed && IsTooSmall(state.thumb, state.original, box));
    if (!remake)
      continue;
    if (state.pending) {
      loader_->Cancel({generation_, it.key()});
      state.pending = false;
    }
    MarkMade(state, false);
    state.failed = false;
    // What is on screen stays there, scaled, until its successor comes.
  }
  EndUpdate();
}

// Nothing is asked while a batch is open, before a layout exists or for an empty model. The near
// range is the visible one widened by its own length on each side: visible 10..14 gives span 5 and
// near 5..19, clamped to the model.
void TFilmstrip::RequestThumbnails() {
  if (updateDepth_ > 0 || layout_.thumbSize < 1 || model_.Count() == 0)
    return;
  const QSize box = ThumbBox();
  const auto [first, last] = VisibleRows();
  const int span = std::max(1, last - first + 1);
  const int nearFirst = std::max(0, first - span);
  const int nearLast = std::min(model_.Count() - 1, last + span);

  const auto consider = [&](int row) {
    const FolderItem &item = model_.Item(row);
    const quint32 id = item.ModelId;
    ItemState &state = states_[id];
    // States fetched with states_[id] are created on first sight and then filled here from the
    // item.
    if (state.path != item.FileName || state.modifiedMs != item.ModifiedMs) {
      // New, renamed or changed on disk since it was asked for.
      MarkMade(state, false);
      state.failed = false;
      state.thumb = {};
      state.path = item.FileName;
      state.modifiedMs = item.ModifiedMs;
      if (state.pending) {
        loader_->Cancel({generation_, id});
        state.pending = false;
      }
    }
    const bool onScreen = row >= first && row <= last;
    const bool near = row >= nearFirst && row <= nearLast;
    const int priority = onScreen ? kVisiblePriority : near ? kNearPriority : 0;
    const ThumbnailTag tag{generation_, id};
    // A pending request only has its priority changed. If SetPriority fails, the stored priority
    // is left as it was, so the change is tried again on the next pass.
    if (state.pending) {
      if (state.priority != priority && loader_->SetPriority(tag, priority))
        state.priority = priority;
      return;
    }
    // A made thumbnail that scrolled out of memory comes back quickly from
    // the loader's memory or the disk cache.
    const bool wantImage = near && state.made && !state.failed && !images_.contains(id);
    if (state.made && !wantImage)
      return;
    state.box = box;
    state.pending = true;
    state.priority = priority;
    ++requestsMade_;
    loader_->Request(tag, item.FileName, item.ModifiedMs, box, priority);
  };

  // A full pass visits every row, so rows beyond the near range are asked for at priority 0.
  if (fullPass_) {
    fullPass_ = false;
    // The screen first, so that equal priorities still leave in this order.
    for (int row = first; row <= last; ++row)
      consider(row);
    for (int row = 0; row < model_.Count(); ++row)
      if (row < first || row > last)
        consider(row);
    // Items gone from the model without a removal signal (a reset is one).
    if (states_.size() > model_.Count()) {
      for (auto it = states_.begin(); it != states_.end();) {
        if (RowOfId(it.key()) < 0) {
          MarkMade(*it, false);
          images_.remove(it.key());
          it = states_.erase(it);
        } else {
          ++it;
        }
      }
    }
  } else {
    // The screen first, then its neighbours, then what was near before and
    // no longer is: its requests go back to the common priority.
    for (int row = first; row <= last; ++row)
      consider(row);
    for (int row = nearFirst; row <= nearLast; ++row)
      if (row < first || row > last)
        consider(row);
    // Clamped because the model may have shrunk since the previous pass.
    const int previousLast = std::min(lastNearLast_, model_.Count() - 1);
    for (int row = std::max(0, lastNearFirst_); row <= previousLast; ++row)
      if (row < nearFirst || row > nearLast)
        consider(row);
  }
  lastNearFirst_ = nearFirst;
  lastNearLast_ = nearLast;
  ForgetFarImages();
  CheckAllMade();
}

// Trace: with 5 visible, keep is max(17, 24) = 24. Only when more images than that are held, those
// outside the near range are dropped.
void TFilmstrip::ForgetFarImages() {
  const auto [first, last] = VisibleRows();
  const int span = std::max(1, last - first + 1);
  // Three screens' worth, and always a few, so that a small strip scrolled
  // back and forth does not ask the loader each time.
  const int keep = std::max(3 * span + 2, 24);
  if (images_.size() <= keep)
    return;
  const int nearFirst = first - span;
  const int nearLast = last + span;
  for (auto it = images_.begin(); it != images_.end();) {
    const int row = RowOfId(it.key());
    if (row < nearFirst || row > nearLast)
      it = images_.erase(it);
    else
      ++it;
  }
}

// Replies of an older generation, or for an item whose state is gone, are ignored. Images are kept
// only for rows within the near range, and only visible rows are repainted. ThumbnailArrived is
// emitted for every accepted reply.
void TFilmstrip::ThumbnailReady(const ThumbnailTag &tag, const QString &path, const QImage &thumbnail,
                                QSize original) {
  if (tag.generation != generation_)
    return;
  const quint32 id = quint32(tag.item);
  const auto found = states_.find(id);
  if (found == states_.end())
    return;
  ItemState &state = *found;
  state.pending = false;
  const int row = RowOfId(id);
  if (row < 0 || model_.Item(row).FileName != path) {
    // Moved or renamed while it was being made: asked for again.
    fullPass_ = true;
    ScheduleRequests();
    return;
  }
  state.thumb = thumbnail.size();
  state.original = original;
  state.failed = false;
  MarkMade(state, true);
  const auto [first, last] = VisibleRows();
  const int span = std::max(1, last - first + 1);
  if (row >= first - span && row <= last + span) {
    images_.insert(id, thumbnail);
    if (row >= first && row <= last)
      thumbView_->update(ItemRect(row));
  }
  Q_EMIT ThumbnailArrived(row);
  CheckAllMade();
}

// A failure counts as made, so that AllThumbnailsMade can still be reached. The image is removed,
// so the placeholder is drawn. A reply whose path no longer matches the row's file only clears
// pending.
void TFilmstrip::ThumbnailFailed(const ThumbnailTag &tag, const QString &path) {
  if (tag.generation != generation_)
    return;
  const auto found = states_.find(quint32(tag.item));
  if (found == states_.end())
    return;
  ItemState &state = *found;
  state.pending = false;
  const int row = RowOfId(quint32(tag.item));
  if (row < 0 || model_.Item(row).FileName != path)
    return;
  state.failed = true;
  state.thumb = {};
  images_.remove(quint32(tag.item));
  MarkMade(state, true);
  thumbView_->update(ItemRect(row));
  Q_EMIT ThumbnailArrived(row);
  CheckAllMade();
}

// Announced once each time every item is made. MarkMade(false) re-arms it, and an empty model
// never announces.
void TFilmstrip::CheckAllMade() {
  if (allMadeAnnounced_ || model_.Count() == 0 || made_ < model_.Count())
    return;
  allMadeAnnounced_ = true;
  Q_EMIT AllThumbnailsMade();
}
