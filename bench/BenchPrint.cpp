// orvix-bench print FILE OUT.pdf: reads FILE and prints the whole picture
// with the default page layout (A4, fit to the page, centred, 10 mm
// margins) to a PDF, under the job name the print dialog gives it.

#include "BenchCommands.h"
#include "editing/ImagePrinter.h"
#include "imaging/ImageIO.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrinter>

#include <cstdio>

int BenchPrint(const QStringList &arguments) {
  if (arguments.size() != 2) {
    std::fputs("usage: orvix-bench print FILE OUT.pdf\n", stderr);
    return 2;
  }
  const QString path = arguments.at(0);
  QElapsedTimer timer;
  timer.start();
  ReadResult read = ImageIO::Read(path);
  if (!read.Ok()) {
    std::printf("error: %s\n", qPrintable(read.error));
    return 1;
  }
  const double decodeMs = timer.nsecsElapsed() / 1e6;
  const ImagePage &page = read.pages.first();

  QElapsedTimer printTimer;
  printTimer.start();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(arguments.at(1));
  printer.setPageSize(QPageSize(QPageSize::A4));
  const PrintLayout layout;
  printer.setPageMargins(layout.margins, QPageLayout::Millimeter);
  const PrintRequest request{page.image, double(page.params.dpiX), double(page.params.dpiY),
                             QFileInfo(path).fileName(), false};
  const QString error = ImagePrinter::PrintPage(printer, request, layout);
  if (!error.isEmpty()) {
    std::printf("error: %s\n", qPrintable(error));
    return 1;
  }
  const double printMs = printTimer.nsecsElapsed() / 1e6;
  std::printf("job %s\n", qPrintable(ImagePrinter::JobName(request.imageName, false)));
  std::printf("pixels %lld\n", static_cast<long long>(page.image.width()) * page.image.height());
  std::printf("decode_ms %.1f\n", decodeMs);
  std::printf("print_ms %.1f\n", printMs);
  std::printf("pdf_bytes %lld\n", static_cast<long long>(QFileInfo(arguments.at(1)).size()));
  return 0;
}
