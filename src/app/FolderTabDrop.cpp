#include "app/FolderTabDrop.h"

#include "folders/FolderDrag.h"
#include "folders/FolderView.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <memory>

FolderTabDrop::FolderTabDrop(QTabWidget &tabs, ViewOfTab viewOfTab)
    : QObject(&tabs), tabs_(&tabs), viewOfTab_(std::move(viewOfTab)) {
  tabs.tabBar()->setAcceptDrops(true);
  tabs.tabBar()->installEventFilter(this);
}

FolderView *FolderTabDrop::ViewAt(QPoint tabBarPos, bool activate) {
  if (!tabs_)
    return nullptr;
  const int tab = tabs_->tabBar()->tabAt(tabBarPos);
  if (tab < 0)
    return nullptr;
  if (activate && tab != tabs_->currentIndex())
    tabs_->setCurrentIndex(tab);
  return viewOfTab_ ? viewOfTab_(tab) : nullptr;
}

bool FolderTabDrop::eventFilter(QObject *watched, QEvent *event) {
  // Only drags concern us; the tab row's other events also come while the
  // tab control is being destroyed, when it is no longer a tab control.
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
      type != QEvent::Drop)
    return false;
  if (!tabs_ || watched != tabs_->tabBar())
    return false;
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *drag = static_cast<QDragMoveEvent *>(event);
    // The tab under the pointer comes forward even when it cannot take
    // these files, so the user sees the folder they point at.
    FolderView *view = ViewAt(drag->position().toPoint(), true);
    if (event->type() == QEvent::DragEnter) {
      // A drag that might reach a tab must be accepted on entering, or
      // the row never sees it move on to the next tab.
      drag->acceptProposedAction();
    }
    if (view && view->CanAcceptDrop(drag->mimeData())) {
      drag->setDropAction(Qt::MoveAction);
      drag->accept();
    } else if (event->type() == QEvent::DragMove) {
      drag->ignore(tabs_->tabBar()->tabRect(tabs_->tabBar()->tabAt(drag->position().toPoint())));
    }
    return true;
  }
  case QEvent::DragLeave:
    return true;
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    FolderView *view = ViewAt(drop->position().toPoint(), true);
    if (!view || !view->CanAcceptDrop(drop->mimeData())) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::MoveAction);
    drop->accept();
    // The view is looked up again once the drag has ended.
    const QPointer<QWidget> targetPage = tabs_->widget(tabs_->tabBar()->tabAt(drop->position().toPoint()));
    FolderDrag::DeferDrop(drop->mimeData(), qobject_cast<QWidget *>(drop->source()), this,
                          [this, targetPage](const QMimeData *data) {
                            if (!tabs_ || !targetPage)
                              return;
                            const int tab = tabs_->indexOf(targetPage);
                            FolderView *view = tab >= 0 && viewOfTab_ ? viewOfTab_(tab) : nullptr;
                            if (view)
                              view->DropData(data);
                          });
    return true;
  }
  default:
    return false;
  }
}
