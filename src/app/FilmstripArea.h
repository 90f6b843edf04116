#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class FolderTabs;
class FolderView;
class QTabWidget;
class QWidget;
struct MainSettings;

// A bar the user drags to size the area beside it: the distance dragged
// along `orientation` (times `sign`) is added to the size the area had when
// the drag began. A disabled bar does not move.
class SplitterHandle : public QObject {
  Q_OBJECT
public:
  SplitterHandle(QWidget &bar, Qt::Orientation orientation, int sign, std::function<int()> size,
                 std::function<void(int)> resize);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget &bar_;
  Qt::Orientation orientation_;
  int sign_;
  std::function<int()> size_;
  std::function<void(int)> resize_;
  QPoint start_;
  int startSize_ = 0;
};

// The area below the picture that holds the docked folder views' tabs.
// Its height follows the docked views and is remembered as
// "FilmstripHeight" when the user or the program sizes it; the tab row
// follows "Hide Folder Tab for Single Folder".
class FilmstripArea : public QObject {
  Q_OBJECT
public:
  FilmstripArea(QTabWidget &pages, QWidget &splitter, FolderTabs &tabs, MainSettings &settings,
                QObject *parent);

  int Height() const { return height_; }
  // The bar can be dragged: the area has a height and the filmstrip shows.
  bool SplitterEnabled() const;
  void SetHeight(int height);
  // After a view was docked, floated or destroyed; `leaving` is a view on
  // its way out.
  void Recompute(FolderView *leaving, bool anyViewOpen);
  // The tab row shows unless "Hide Folder Tab for Single Folder" is on and
  // one folder is open.
  void ApplyTabRule();

  // What the area asks of the window.
  std::function<bool()> filmstripShown;
  std::function<bool()> windowClosing;
  // Shows or hides the filmstrip control as the area now allows.
  std::function<void()> applyFilmstripControl;
  // Holds the picture's repaints while the tab row changes.
  std::function<void(bool)> setPictureUpdatesEnabled;

private:
  bool IsClosing() const { return windowClosing && windowClosing(); }

  QTabWidget &pages_;
  QWidget &splitter_;
  FolderTabs &tabs_;
  MainSettings &settings_;
  int height_ = 0;
  bool layingOut_ = false;
};
