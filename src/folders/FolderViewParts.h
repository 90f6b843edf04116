#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

#include <functional>

class QTimer;

// Letters typed into a list within the system's keyboard interval make one
// search text; a pause starts a new one.
class TypeAheadBuffer {
public:
  // The text searched for after this keystroke; an empty input forgets
  // what was typed so far.
  QString Add(const QString &typed);

private:
  QString text_;
  QElapsedTimer lastKey_;
};

// The advanced window's report style. Typing finds a file by its whole
// name, not by its beginning: the view decides, through findRequested.
class FolderDetailsView : public QTreeView {
  Q_OBJECT
public:
  explicit FolderDetailsView(QWidget *parent = nullptr) : QTreeView(parent) {}
  void keyboardSearch(const QString &search) override;

  std::function<void(const QString &text)> findRequested;

private:
  TypeAheadBuffer typed_;
};

// The advanced window's "Small Icons" and "List" styles over the same rows.
class FolderIconListView : public QListView {
  Q_OBJECT
public:
  explicit FolderIconListView(QWidget *parent = nullptr) : QListView(parent) {}
  void keyboardSearch(const QString &search) override;

  std::function<void(const QString &text)> findRequested;

private:
  TypeAheadBuffer typed_;
};

// The small file-type icon in front of each name, one per extension, so a
// folder of thousands of files asks the desktop a handful of times.
class FileTypeIconDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
  mutable QHash<QString, QIcon> iconOfSuffix_;
};

// The download activity of a web folder: ten frames, 100 ms each, over and
// over while transfers run.
class DownloadAnimation : public QWidget {
  Q_OBJECT
public:
  static constexpr int FrameCount = 10;
  static constexpr int FrameMs = 100;

  explicit DownloadAnimation(QWidget *parent = nullptr);
  void Start();
  void Stop();
  bool IsRunning() const;
  int Frame() const { return frame_; }
  QSize sizeHint() const override { return {20, 20}; }

Q_SIGNALS:
  // The last frame was shown; the owner decides whether to go on.
  void CycleFinished();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QTimer *timer_ = nullptr;
  int frame_ = 0;
};
