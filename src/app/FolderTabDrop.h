#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class FolderView;
class QTabWidget;

// Thumbnails dragged over a folder tab: the tab comes to the front, so the
// files can be dropped on a folder whose view was hidden behind another, and
// a drop on the tab itself goes to that tab's view.
class FolderTabDrop : public QObject {
  Q_OBJECT
public:
  using ViewOfTab = std::function<FolderView *(int tab)>;

  // Installs itself on the tab row of tabs; the object lives as a child of
  // tabs.
  FolderTabDrop(QTabWidget &tabs, ViewOfTab viewOfTab);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  FolderView *ViewAt(QPoint tabBarPos, bool activate);

  QPointer<QTabWidget> tabs_;
  ViewOfTab viewOfTab_;
};
