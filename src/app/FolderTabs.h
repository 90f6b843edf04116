#pragma once

#include <QList>
#include <QObject>
#include <QPoint>

#include <functional>

class FolderView;
class QTabWidget;
class QTimer;

// The row of folder tabs under the image view, one tab for each docked
// folder view: which tab is whose, their captions and hints, the rule that
// hides the row for a single folder, and drops of thumbnails on a tab.
class FolderTabs : public QObject {
  Q_OBJECT
public:
  // The open views, in the order they were opened.
  using ViewList = std::function<QList<FolderView *>()>;

  FolderTabs(QTabWidget &tabs, ViewList views, QObject *parent);

  QTabWidget &Widget() const { return tabs_; }
  int Count() const;
  FolderView *ViewOfTab(int index) const;
  // -1 for a view that is not docked.
  int TabOfView(FolderView *view) const;

  // Docks a view's widget as the last tab (not selected).
  void AddLast(FolderView *view);
  void Remove(FolderView *view);
  // Brings a docked view's tab to the front without telling anyone.
  void Select(FolderView *view);
  void SelectLast();
  // The next or previous tab, round the row; the view is activated.
  void SelectAdjacent(int step);
  // Captions and hints follow the views' locations (a folder renamed on
  // disk).
  void RefreshCaptions();

  // "Hide Folder Tab for Single Folder": true when the row changed.
  bool ApplyRowRule(bool hideForSingleFolder);
  // While the row settles after a view came or went, the other views do not
  // repaint their thumbnails; `settled` runs once it has.
  void HoldRepaints(FolderView *leaving, std::function<void()> settled);

Q_SIGNALS:
  // The user brought a tab to the front, or clicked the one in front.
  void ViewActivated(FolderView *view);
  void ContextMenuRequested(QPoint globalPos);

private:
  QTabWidget &tabs_;
  ViewList views_;
  QTimer *settleTimer_ = nullptr;
  std::function<void()> settled_;
};
