/*
 * SplitterHandle turns drags on a bar into size changes: it records the global press point and the
 * size at the press, then on each move with the left button held it calls the resize callback with
 * that starting size plus the signed distance moved. FilmstripArea keeps the page area's height
 * and enables the bar only while the height is positive and the filmstrip shows. It stores heights
 * above 10 in the settings unless the window is closing or a tab-row layout is under way.
 * Recompute chooses the height after views come or go, and ApplyTabRule holds the picture's
 * repaints while the tab row is shown or hidden.
 */
#include "app/FilmstripArea.h"

#include "app/FolderTabs.h"
#include "app/MainSettings.h"

#include <QMouseEvent>
#include <QTabWidget>

SplitterHandle::SplitterHandle(QWidget &bar, Qt::Orientation orientation, int sign, std::function<int()> size,
                               std::function<void(int)> resize)
    : QObject(&bar), bar_(bar), orientation_(orientation), sign_(sign), size_(std::move(size)),
      resize_(std::move(resize)) {
  bar.setAutoFillBackground(true);
  bar.setBackgroundRole(QPalette::Mid);
  bar.installEventFilter(this);
}

bool SplitterHandle::eventFilter(QObject *watched, QEvent *event) {
  if (watched != &bar_ || !bar_.isEnabled())
    return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    // Each move is measured from the press, not from the previous move, so a size clamped by
    // resize_ does not shift where the bar ends up.
    start_ = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
    startSize_ = size_();
    return true;
  }
  if (event->type() == QEvent::MouseMove && (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton)) {
    const QPoint moved = static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - start_;
    // Example: vertical bar, sign -1, size 120 at the press, pointer moved up 30 (y -30): 120 +
    // (-1)(-30) = 150, so dragging the bar up enlarges the area below it.
    resize_(startSize_ + sign_ * (orientation_ == Qt::Horizontal ? moved.x() : moved.y()));
    return true;
  }
  return QObject::eventFilter(watched, event);
}

FilmstripArea::FilmstripArea(QTabWidget &pages, QWidget &splitter, FolderTabs &tabs, MainSettings &settings,
                             QObject *parent)
    : QObject(parent), pages_(pages), splitter_(splitter), tabs_(tabs), settings_(settings) {}

bool FilmstripArea::SplitterEnabled() const { return height_ > 0 && filmstripShown && filmstripShown(); }

void FilmstripArea::SetHeight(int height) {
  // Negative heights become 0.
  height_ = qMax(0, height);
  pages_.setFixedHeight(height_);
  splitter_.setEnabled(SplitterEnabled());
  // Heights of 10 or less are not stored, so collapsing the area to 0 keeps the last usable height
  // for the next docked view; layingOut_ keeps heights set during ApplyTabRule out of the
  // settings.
  if (!IsClosing() && !layingOut_ && height_ > 10)
    settings_.FilmstripHeight = height_;
}

void FilmstripArea::Recompute(FolderView *leaving, bool anyViewOpen) {
  if (IsClosing())
    return;
  const int count = pages_.count();
  // The leaving view's page may still be in the widget, so a single tab counts as gone when it has
  // no view or its view is the leaving one.
  const bool onlyPageGone = count == 1 && (!tabs_.ViewOfTab(0) || tabs_.ViewOfTab(0) == leaving);
  if (count == 0 || onlyPageGone)
    SetHeight(0);
  else if (anyViewOpen)
    SetHeight(settings_.FilmstripHeight);
  if (applyFilmstripControl)
    applyFilmstripControl();
  // The remaining views wait for the tab row to settle before they repaint
  // their thumbnails.
  if (settings_.HideFolderTab)
    tabs_.HoldRepaints(leaving, [this] { ApplyTabRule(); });
  // Applied at once as well; with HideFolderTab on, the held views run it again after the settle
  // timer fires.
  ApplyTabRule();
}

void FilmstripArea::ApplyTabRule() {
  layingOut_ = true;
  if (setPictureUpdatesEnabled)
    setPictureUpdatesEnabled(false);
  const bool changed = tabs_.ApplyRowRule(settings_.HideFolderTab);
  if (setPictureUpdatesEnabled)
    setPictureUpdatesEnabled(true);
  layingOut_ = false;
  // Showing or hiding the row changes the layout, so the current height is stored again.
  if (changed && !IsClosing() && height_ > 10)
    settings_.FilmstripHeight = height_;
}
