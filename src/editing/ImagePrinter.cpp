/*
 * Drives printing of one picture through Qt's print support, keeping one high-resolution QPrinter
 * and one PrintLayout for the object's life. Print, PrintPreview and PrinterSetup each push the
 * layout's margins into the printer first, run a dialog, and then read the margins back from the
 * printer into the layout, so the two stay in step whichever dialog changed them. PrintPage does
 * the drawing. It is static, works on whatever printer it is handed, and returns a problem as a
 * message string instead of showing it, which lets the preview's repaint handler use it too.
 */
#include "editing/ImagePrinter.h"

#include "editing/PageLayoutUnit.h"
#include "platform/BusyCursor.h"
#include "platform/DialogRunner.h"
#include "platform/WidgetUtils.h"

#include <QAction>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QToolBar>

namespace {

// Turns the printer's dots per inch into device units per millimetre for PlacePicture; at 1200 dpi
// that is about 47.24 units per millimetre.
constexpr double kMillimetresPerInch = 25.4;

} // namespace

ImagePrinter::ImagePrinter(QObject *parent)
    : QObject(parent), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  // The new printer takes the default layout's margins (10 mm each side) before any dialog shows
  // them.
  ApplyMargins(layout_);
}

ImagePrinter::~ImagePrinter() = default;

QString ImagePrinter::JobName(const QString &imageName, bool isSelection) {
  QString name = QStringLiteral("Orvix Image Browser - ") + imageName;
  if (isSelection)
    name += QStringLiteral(" (Selection)");
  return name;
}

QString ImagePrinter::PrintPage(QPrinter &printer, const PrintRequest &request, const PrintLayout &layout) {
  if (request.image.isNull())
    return tr("There is no picture to print.");
  // The job is named on whichever printer was passed, so a caller need not have named it.
  printer.setDocName(JobName(request.imageName, request.isSelection));
  const BusyCursor busy;
  QPainter painter;
  // When the painter cannot start, the message names the printer, or the output file when printing
  // to a file with no printer name.
  if (!painter.begin(&printer))
    return tr("The printer \u201c%1\u201d could not be started.")
        .arg(printer.printerName().isEmpty() ? printer.outputFileName() : printer.printerName());
  // The painter's origin is the top left corner of the printable area.
  const QRectF area(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  // Works in device pixels. With the default layout, a 4000x3000 picture on a 9000x13000 area is
  // scaled to 9000x6750, and centring puts it at y (13000 - 6750) / 2 = 3125.
  const QRectF target = PlacePicture(layout, request.image.size(), request.dotsPerInchX, request.dotsPerInchY,
                                     area, printer.resolution() / kMillimetresPerInch);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Clipping keeps a picture larger than the page (PictureSize or Custom) from drawing past the
  // printable area.
  painter.setClipRect(area);
  painter.drawImage(target, request.image);
  // A failed end and an error state left on the printer afterwards get separate messages.
  if (!painter.end())
    return tr("The picture could not be printed.");
  if (printer.printerState() == QPrinter::Error)
    return tr("The printer reported an error; the picture may not have been printed.");
  return {};
}

void ImagePrinter::ApplyMargins(const PrintLayout &layout) {
  printer_->setPageMargins(layout.margins, QPageLayout::Millimeter);
}

void ImagePrinter::ShowFailure(const QString &message) const {
  ShowMessageDlg(message, MsgDlgType::Error, QMessageBox::Ok);
}

bool ImagePrinter::Print(QWidget *parent, const PrintRequest &request) {
  // An empty picture shows nothing; false means nothing was printed.
  if (request.image.isNull())
    return false;
  printer_->setDocName(JobName(request.imageName, request.isSelection));
  // The margins go into the printer before the dialog, so its page settings start from the kept
  // layout.
  ApplyMargins(layout_);
  QPrintDialog dialog(printer_.get(), parent);
  dialog.setWindowTitle(tr("Print"));
  dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
  // The dialog owns the tab. Its choices are read only after OK, so a cancelled dialog leaves
  // layout_ as it was.
  auto *layoutTab = new PageLayoutWidget(&dialog);
  layoutTab->SetLayout(layout_);
  layoutTab->setWindowTitle(tr("Layout"));
  dialog.setOptionTabs({layoutTab});
  if (DialogRunner::RunModal(dialog) != QDialog::Accepted)
    return false;
  PrintLayout chosen = layoutTab->Layout();
  // The tab's margin fields are overridden here by the printer's margins, which the print dialog's
  // own page settings may have changed.
  chosen.margins = printer_->pageLayout().margins(QPageLayout::Millimeter);
  layout_ = chosen;
  const QString error = PrintPage(*printer_, request, layout_);
  if (!error.isEmpty()) {
    ShowFailure(error);
    return false;
  }
  return true;
}

void ImagePrinter::PrintPreview(QWidget *parent, const PrintRequest &request) {
  if (request.image.isNull())
    return;
  printer_->setDocName(JobName(request.imageName, request.isSelection));
  ApplyMargins(layout_);
  QPrintPreviewDialog preview(printer_.get(), parent);
  preview.setWindowTitle(tr("Print Preview"));
  // A page needs room: most of the screen, and all of it where the window
  // manager maximises.
  if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    preview.resize(screen->availableGeometry().size() * 4 / 5);
  preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
  QString failure;
  // The preview repaints through this handler whenever it needs the page. Each repaint first
  // copies the printer's current margins into layout_, and only the last error is kept.
  connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *printer) {
    layout_.margins = printer->pageLayout().margins(QPageLayout::Millimeter);
    const QString error = PrintPage(*printer, request, layout_);
    if (!error.isEmpty())
      failure = error;
  });
  // The tool bar is found by type; when there is none, no Page Layout button is added and the
  // preview still works.
  if (QToolBar *toolBar = preview.findChild<QToolBar *>()) {
    toolBar->addSeparator();
    QAction *layoutAction = toolBar->addAction(tr("Page Layout..."));
    layoutAction->setObjectName(QStringLiteral("ActionPageLayout"));
    connect(layoutAction, &QAction::triggered, &preview, [&] {
      PageLayoutDlg dialog(&preview);
      PrintLayout current = layout_;
      // Margins come from the printer, since the preview's own page settings may have changed them
      // after layout_ was last stored.
      current.margins = printer_->pageLayout().margins(QPageLayout::Millimeter);
      dialog.SetLayout(current);
      if (DialogRunner::RunModal(dialog) != QDialog::Accepted)
        return;
      layout_ = dialog.Layout();
      // The printer takes the new margins before the preview repaints, so the redrawn page uses
      // them.
      ApplyMargins(layout_);
      // The preview widget is the dialog's only one of its kind.
      if (auto *widget = preview.findChild<QPrintPreviewWidget *>())
        widget->updatePreview();
    });
  }
  // Any failure from the repaints is shown once, after the window has closed.
  DialogRunner::RunModal(preview);
  if (!failure.isEmpty())
    ShowFailure(failure);
}

bool ImagePrinter::PrinterSetup(QWidget *parent) {
  ApplyMargins(layout_);
  // Qt's page set-up serves installed printers only; without one the
  // printer writes PDF, and the page layout dialog takes its place rather
  // than the command doing nothing at all.
  if (printer_->outputFormat() != QPrinter::NativeFormat) {
    // The layout dialog shows the printer's current margins, and on OK they go back into the
    // printer.
    PageLayoutDlg layoutDialog(parent);
    PrintLayout current = layout_;
    current.margins = printer_->pageLayout().margins(QPageLayout::Millimeter);
    layoutDialog.SetLayout(current);
    if (DialogRunner::RunModal(layoutDialog) != QDialog::Accepted)
      return false;
    layout_ = layoutDialog.Layout();
    ApplyMargins(layout_);
    return true;
  }
  QPageSetupDialog dialog(printer_.get(), parent);
  if (DialogRunner::RunModal(dialog) != QDialog::Accepted)
    return false;
  // The page set-up dialog changes margins on the printer; copying them into layout_ lets the next
  // print dialog and preview start from them.
  layout_.margins = printer_->pageLayout().margins(QPageLayout::Millimeter);
  return true;
}
