/*
 * Maps tabs to views by matching each tab's page widget to the Widget() of a view from the views
 * callback, so no separate table has to be kept in step. Adding, removing and selecting from code
 * block the tab widget's signals, so those changes emit no ViewActivated, while the user's tab
 * changes, clicks on the active tab and context-menu requests become signals. HoldRepaints turns
 * off updates of the docked views and starts a 1 ms single-shot timer that turns every view's
 * updates back on and then runs the stored callback.
 */
#include "app/FolderTabs.h"

#include "app/FolderTabDrop.h"
#include "app/ToolBarPanel.h"
#include "app/VisibleControls.h"
#include "folders/FolderView.h"
#include "platform/WidgetUtils.h"

#include <QDir>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

FolderTabs::FolderTabs(QTabWidget &tabs, ViewList views, QObject *parent)
    : QObject(parent), tabs_(tabs), views_(std::move(views)) {
  tabs_.tabBar()->setFocusPolicy(Qt::NoFocus);
  connect(&tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // Runs only for changes not made under one of the QSignalBlockers below: the user's choices
    // and SelectAdjacent.
    if (FolderView *view = ViewOfTab(index))
      Q_EMIT ViewActivated(view);
  });
  // A click on the active tab also makes its view the current one.
  connect(tabs_.tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
    if (index == tabs_.currentIndex()) {
      if (FolderView *view = ViewOfTab(index))
        Q_EMIT ViewActivated(view);
    }
  });
  connect(&tabs_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    // The menu is for the tab under the pointer, which becomes the active one.
    const int tab = tabs_.tabBar()->tabAt(tabs_.tabBar()->mapFrom(&tabs_, pos));
    if (tab >= 0 && tab != tabs_.currentIndex())
      tabs_.setCurrentIndex(tab);
    Q_EMIT ContextMenuRequested(tabs_.mapToGlobal(pos));
  });
  // The drop handler resolves tabs through ViewOfTab, so it finds the right view after tabs are
  // added or removed.
  new FolderTabDrop(tabs_, [this](int tab) { return ViewOfTab(tab); });

  settleTimer_ = new QTimer(this);
  settleTimer_->setObjectName(QStringLiteral("TabHackTimer"));
  settleTimer_->setSingleShot(true);
  // Single shot with 1 ms: the timeout comes from the event loop after the current call chain
  // returns.
  settleTimer_->setInterval(1);
  connect(settleTimer_, &QTimer::timeout, this, [this] {
    // Turns updates back on for every view, including floating ones and any the hold skipped.
    for (FolderView *view : views_()) {
      if (QWidget *widget = view->Widget())
        widget->setUpdatesEnabled(true);
    }
    if (settled_)
      settled_();
  });
}

int FolderTabs::Count() const { return tabs_.count(); }

// A linear search over the views; nullptr for an index with no page or a page that belongs to no
// view.
FolderView *FolderTabs::ViewOfTab(int index) const {
  QWidget *page = tabs_.widget(index);
  if (!page)
    return nullptr;
  for (FolderView *view : views_()) {
    if (view->Widget() == page)
      return view;
  }
  return nullptr;
}

int FolderTabs::TabOfView(FolderView *view) const {
  // -1 also for a null view or one without a widget.
  return view && view->Widget() ? tabs_.indexOf(view->Widget()) : -1;
}

void FolderTabs::AddLast(FolderView *view) {
  QWidget *widget = view->Widget();
  if (!widget)
    return;
  // addTab on an empty row makes the new tab current, which would otherwise emit currentChanged
  // and activate the view.
  const QSignalBlocker blocker(&tabs_);
  // A floating view's widget is a top-level window; Qt::Widget makes it an ordinary child so it
  // can be a page.
  widget->setWindowFlags(Qt::Widget);
  const int tab = tabs_.addTab(widget, view->ShortCaption());
  tabs_.setTabToolTip(tab, PlainToolTip(QDir::toNativeSeparators(view->Location())));
  tabs_.setTabIcon(
      tab, ThemedIcon(view->IsWebFolder() ? QStringLiteral("web-browser") : QStringLiteral("folder-open")));
}

void FolderTabs::Remove(FolderView *view) {
  const int tab = TabOfView(view);
  if (tab < 0)
    return;
  const QSignalBlocker blocker(&tabs_);
  tabs_.removeTab(tab);
}

void FolderTabs::Select(FolderView *view) {
  const int tab = TabOfView(view);
  if (tab < 0)
    return;
  const QSignalBlocker blocker(&tabs_);
  tabs_.setCurrentIndex(tab);
}

void FolderTabs::SelectLast() {
  const QSignalBlocker blocker(&tabs_);
  tabs_.setCurrentIndex(tabs_.count() - 1);
}

void FolderTabs::SelectAdjacent(int step) {
  const int count = tabs_.count();
  // Example: 4 tabs, current 0, step -1: (0 - 1 + 4) % 4 = 3, the last tab. Signals are not
  // blocked here, so the view is activated. A step of -count or less would give a negative index.
  if (count > 1)
    tabs_.setCurrentIndex((tabs_.currentIndex() + step + count) % count);
}

void FolderTabs::RefreshCaptions() {
  for (int tab = 0; tab < tabs_.count(); ++tab) {
    if (FolderView *view = ViewOfTab(tab)) {
      tabs_.setTabText(tab, view->ShortCaption());
      tabs_.setTabToolTip(tab, PlainToolTip(QDir::toNativeSeparators(view->Location())));
    }
  }
}

bool FolderTabs::ApplyRowRule(bool hideForSingleFolder) {
  QTabBar *row = tabs_.tabBar();
  const bool hide = FolderTabRowHidden(hideForSingleFolder, tabs_.count());
  // Nothing changes when the row is already as the rule wants, and false tells callers not to
  // store the height.
  if (row->isHidden() == hide)
    return false;
  row->setHidden(hide);
  return true;
}

void FolderTabs::HoldRepaints(FolderView *leaving, std::function<void()> settled) {
  for (FolderView *view : views_()) {
    // Floating views and the leaving one keep repainting.
    if (QWidget *widget = view->Widget(); widget && view != leaving && !view->IsFloating())
      widget->setUpdatesEnabled(false);
  }
  // A second call before the timer fires replaces the earlier callback and restarts the timer, so
  // only the latest one runs.
  settled_ = std::move(settled);
  settleTimer_->start();
}
