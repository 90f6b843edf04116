#pragma once

#include "editing/PrintLayout.h"

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

class QPrinter;
class QWidget;

// What is printed: the picture, its resolution and the name the job gets.
struct PrintRequest {
  QImage image;
  double dotsPerInchX = 0; // 0 when the file does not say
  double dotsPerInchY = 0;
  QString imageName; // CurrentImageName
  bool isSelection = false;
};

// Printing through Qt's print support (CUPS on Linux): the compact print
// dialog with a page-layout tab of ours, the full print preview window and
// the page set-up dialog. One printer and one page layout are kept for the
// run, so each print starts from the last one's choices.
class ImagePrinter : public QObject {
  Q_OBJECT
public:
  explicit ImagePrinter(QObject *parent = nullptr);
  ~ImagePrinter() override;

  // "Orvix Image Browser - NAME", with " (Selection)" for a selection.
  static QString JobName(const QString &imageName, bool isSelection);

  // Draws the picture on one page of an already set-up printer with the
  // layout, naming the job. Returns the message for the user, empty on
  // success.
  static QString PrintPage(QPrinter &printer, const PrintRequest &request, const PrintLayout &layout);

  // The print dialog (whole picture or selection); prints on OK. The layout
  // changed in the dialog is kept only when the user prints. Returns true
  // when printed; a failure is shown to the user.
  bool Print(QWidget *parent, const PrintRequest &request);
  // The print preview window; the page layout can be changed from its tool
  // bar and the picture printed from it.
  void PrintPreview(QWidget *parent, const PrintRequest &request);
  // The page set-up dialog (paper, orientation, margins).
  bool PrinterSetup(QWidget *parent);

  const PrintLayout &Layout() const { return layout_; }
  void SetLayout(const PrintLayout &layout) { layout_ = layout; }
  QPrinter &Printer() { return *printer_; }

private:
  void ApplyMargins(const PrintLayout &layout);
  void ShowFailure(const QString &message) const;

  std::unique_ptr<QPrinter> printer_;
  PrintLayout layout_;
};
