#pragma once

#include "editing/PrintLayout.h"

#include <QDialog>
#include <QWidget>

#include <memory>

namespace Ui {
class PageLayoutWidget;
}

// The page layout of a print: the picture's size (fit to the page, its own
// size at its resolution, or a chosen width and height), its position on
// the page and the margins. A tab of the print dialog, and the body of
// PageLayoutDlg.
class PageLayoutWidget : public QWidget {
  Q_OBJECT
public:
  explicit PageLayoutWidget(QWidget *parent = nullptr);
  ~PageLayoutWidget() override;

  void SetLayout(const PrintLayout &layout);
  PrintLayout Layout() const;

private:
  void UpdateEnabled();

  std::unique_ptr<Ui::PageLayoutWidget> ui_;
};

// "Page Layout", opened from the print preview's tool bar.
class PageLayoutDlg : public QDialog {
  Q_OBJECT
public:
  explicit PageLayoutDlg(QWidget *parent = nullptr);

  void SetLayout(const PrintLayout &layout) { body_->SetLayout(layout); }
  PrintLayout Layout() const { return body_->Layout(); }

private:
  PageLayoutWidget *body_;
};
