/*
 * Small parts of the folder view's lists: a buffer that joins keys typed within the system's
 * keyboard interval into one search text, two list views that hand that text to findRequested
 * instead of running Qt's own prefix search, a delegate that caches one file-type icon per
 * lowercase extension, and a download animation driven by a repeating timer. The timer moves
 * frame_ through FrameCount frames and repaints; at each last frame it emits CycleFinished, so the
 * owner can stop the animation between cycles.
 */
#include "folders/FolderViewParts.h"

#include "folders/FolderModel.h"
#include "platform/WidgetUtils.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>

#include <array>

QString TypeAheadBuffer::Add(const QString &typed) {
  // An invalid timer means no key was timed yet. Example with a 400 ms interval: "a" then "b" 200
  // ms later searches "ab", but "b" 500 ms later starts over with "b".
  if (typed.isEmpty() || !lastKey_.isValid() || lastKey_.elapsed() > QApplication::keyboardInputInterval())
    text_.clear();
  text_ += typed;
  // This keystroke's time starts the interval the next one is measured against.
  lastKey_.restart();
  return text_;
}

void FolderDetailsView::keyboardSearch(const QString &search) {
  const QString text = typed_.Add(search);
  // An empty search, which Qt sends to reset, empties the buffer and finds nothing; the base
  // class's own search never runs, and without a callback the keystroke is dropped.
  if (!text.isEmpty() && findRequested)
    findRequested(text);
}

void FolderIconListView::keyboardSearch(const QString &search) {
  const QString text = typed_.Add(search);
  if (!text.isEmpty() && findRequested)
    findRequested(text);
}

void FileTypeIconDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Only the name column gets a type icon; the other columns keep what the base class set.
  if (index.column() != FolderModel::NameColumn)
    return;
  const QString path = index.data(FolderModel::PathRole).toString();
  const QString suffix = QFileInfo(path).suffix().toLower();
  // Keyed by lowercase suffix, so "A.JPG" and "b.jpg" share one entry; names without an extension
  // share the empty key.
  auto found = iconOfSuffix_.constFind(suffix);
  if (found == iconOfSuffix_.cend()) {
    // Each ".ico" would deserve its own picture; the type's icon is what
    // the list can afford for thousands of rows.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The theme's icon for the type, then its generic icon, then the platform's plain file icon.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
      icon = QFileIconProvider().icon(QFileIconProvider::File);
    found = iconOfSuffix_.insert(suffix, icon);
  }
  option->icon = *found;
  option->features |= QStyleOptionViewItem::HasDecoration;
  // The same 16-pixel size the lists set as their icon size.
  option->decorationSize = QSize(16, 16);
}

DownloadAnimation::DownloadAnimation(QWidget *parent) : QWidget(parent), timer_(new QTimer(this)) {
  timer_->setInterval(FrameMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    frame_ = (frame_ + 1) % FrameCount;
    update();
    // Frame 9, the last, comes once a second at 100 ms a frame.
    if (frame_ == FrameCount - 1)
      Q_EMIT CycleFinished();
  });
}

void DownloadAnimation::Start() {
  // Starting an animation that already runs keeps its phase.
  if (!timer_->isActive())
    timer_->start();
}

void DownloadAnimation::Stop() {
  timer_->stop();
  // Back to frame 0 and repainted, so the tray shows alone.
  frame_ = 0;
  update();
}

bool DownloadAnimation::IsRunning() const { return timer_->isActive(); }

void DownloadAnimation::paintEvent(QPaintEvent *) {
  // An arrow sinking into a tray, one step a frame; still, it shows the tray.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  const QColor ink = palette().color(isEnabled() ? QPalette::WindowText : QPalette::Mid);
  painter.setPen(QPen(ink, 1.5));
  const qreal trayTop = box.bottom() - box.height() * 0.25;
  painter.drawPolyline(std::array<QPointF, 4>{QPointF(box.left(), trayTop), QPointF(box.left(), box.bottom()),
                                              QPointF(box.right(), box.bottom()),
                                              QPointF(box.right(), trayTop)}
                           .data(),
                       4);
  // Stopped, only the tray is drawn.
  if (!IsRunning())
    return;
  const qreal travel = trayTop - box.top() - box.height() * 0.3;
  // Example for a 20-pixel widget, box height 16: travel = 16 × 0.75 − 4.8 = 7.2, so the tip moves
  // from 4.8 below the top at frame 0 to 12 below it, the tray's top, at frame 9.
  const qreal tip = box.top() + box.height() * 0.3 + travel * frame_ / (FrameCount - 1);
  const qreal middle = box.center().x();
  const qreal wing = box.width() * 0.22;
  painter.setBrush(palette().color(QPalette::Highlight));
  painter.setPen(Qt::NoPen);
  painter.drawRect(QRectF(middle - wing / 3, tip - box.height() * 0.3, wing * 2 / 3, box.height() * 0.18));
  painter.drawPolygon(std::array<QPointF, 3>{QPointF(middle - wing, tip - box.height() * 0.13),
                                             QPointF(middle + wing, tip - box.height() * 0.13),
                                             QPointF(middle, tip)}
                          .data(),
                      3);
}
