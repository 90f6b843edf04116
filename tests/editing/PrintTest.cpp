/*
 * Tests printing at three levels: the placement arithmetic in PlacePicture, pages printed to a
 * real A4 PDF, and the print and preview dialogs of ImagePrinter. Each PDF is drawn again by
 * pdftoppm and checked through the bounding box of its non-white pixels and the colour inside each
 * half of the picture. pdfinfo supplies the job title. SetUpPdf must run before each PrintPage,
 * because it also names the output file.
 */
#include "editing/ImagePrinter.h"
#include "editing/PageLayoutUnit.h"
#include "editing/PrintLayout.h"

#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QAction>
#include <QComboBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace ImageFixtures;

namespace {

// A4 in millimetres. Multiplied by perMm, these give pixels on a page rendered at kDpi.
constexpr double kA4Width = 210;
constexpr double kA4Height = 297;

// A picture whose halves differ, so that a page turned or mirrored shows.
QImage TwoColourPicture(int width, int height) {
  // The left half is blue and the right half is red. For a width of 600, columns 0 to 299 are
  // blue.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(220, 0, 0));
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height, QColor(0, 0, 220));
  return image;
}

struct RenderedPage {
  QImage page;
  QRect ink; // the bounding box of everything not white
};

// The PDF's first page as poppler draws it.
RenderedPage Render(const QString &pdf, int dotsPerInch) {
  // pdftoppm with -singlefile writes to prefix plus ".png", which is read back below.
  const QString prefix = WorkPath(QStringLiteral("page"));
  QString output;
  // EXPECT rather than ASSERT lets a failed run go on: the image then loads null, the scan finds
  // nothing, and ink stays null for the caller's check.
  EXPECT_TRUE(RunTool(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QString::number(dotsPerInch), QStringLiteral("-png"),
                       QStringLiteral("-singlefile"), pdf, prefix},
                      &output))
      << output.toStdString();
  RenderedPage rendered;
  rendered.page = QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
  const QImage &page = rendered.page;
  // The start values are inverted, so the first ink pixel sets all four edges. If no pixel is
  // found, right stays -1.
  int left = page.width(), top = page.height(), right = -1, bottom = -1;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      const QRgb pixel = page.pixel(x, y);
      // A pixel is ink when any channel is below 200. This catches the red and blue halves and
      // most anti-aliased edge pixels.
      if (qRed(pixel) < 200 || qGreen(pixel) < 200 || qBlue(pixel) < 200) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // QRect built from two points is inclusive, so ink.width() is right - left + 1. With no ink the
  // default null QRect remains.
  if (right >= 0)
    rendered.ink = QRect(QPoint(left, top), QPoint(right, bottom));
  return rendered;
}

QString PdfTitle(const QString &pdf) {
  QString output;
  EXPECT_TRUE(RunTool(QStringLiteral("pdfinfo"), {pdf}, &output)) << output.toStdString();
  // mid(6) skips the six characters of "Title:". A missing title gives an empty string.
  for (const QString &line : output.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("Title:")))
      return line.mid(6).trimmed();
  return {};
}

// A4 portrait with 10 mm margins leaves 190 x 277 mm, the same area PrintLayoutTest uses.
void SetUpPdf(QPrinter &printer, const QString &path) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

} // namespace

// Worked sizes at 1 mm per unit. 2000x1000 fitted is 190 wide and 95 high, so y = (277-95)/2 = 91.
// 1000 px at 254 dpi is 1000/254 inches = 100 mm. Bottom right then puts x at 190-100 = 90 and y
// at 277-50 = 227. With dpi 0, 96 px counts as one inch, 25.4 mm. Unenlarged 254x127 at 254 dpi is
// 25.4 x 12.7, centred at 82.3 and 132.15.
TEST(PrintLayoutTest, PlacesThePictureAsChosen) {
  const QRectF area(0, 0, 190, 277); // A4 less 10 mm margins, one unit a millimetre
  struct Case {
    const char *name;
    PrintLayout layout;
    QSize pixels;
    double dpi;
    QRectF expected;
  };
  PrintLayout fit;
  PrintLayout topLeftOwn;
  topLeftOwn.size = PrintLayout::Size::PictureSize;
  topLeftOwn.position = PrintLayout::Position::TopLeft;
  PrintLayout bottomRightOwn = topLeftOwn;
  bottomRightOwn.position = PrintLayout::Position::BottomRight;
  PrintLayout noEnlarging;
  noEnlarging.enlargeSmallPictures = false;
  PrintLayout custom;
  custom.size = PrintLayout::Size::Custom;
  custom.customWidth = 100;
  custom.customHeight = 100;
  PrintLayout stretched = custom;
  stretched.keepProportions = false;
  // The custom cases place a 100x100 box. Kept proportions give 100x50 at y = 113.5, while
  // stretched fills it at y = 88.5. At 25.4 dpi, 10000 px are 10000 mm and are not scaled down.
  const Case cases[] = {
      {"landscape fitted across the page, centred", fit, {2000, 1000}, 300, {0, 91, 190, 95}},
      {"portrait fitted to the height", fit, {1000, 2770}, 300, {45, 0, 100, 277}},
      {"own size at 254 dpi, top left", topLeftOwn, {1000, 500}, 254, {0, 0, 100, 50}},
      {"own size at 254 dpi, bottom right", bottomRightOwn, {1000, 500}, 254, {90, 227, 100, 50}},
      {"unknown resolution counts as 96", topLeftOwn, {96, 96}, 0, {0, 0, 25.4, 25.4}},
      {"a small picture not enlarged", noEnlarging, {254, 127}, 254, {82.3, 132.15, 25.4, 12.7}},
      {"custom box, proportions kept", custom, {400, 200}, 72, {45, 113.5, 100, 50}},
      {"custom box, stretched", stretched, {400, 200}, 72, {45, 88.5, 100, 100}},
      {"larger than the page starts at the corner", topLeftOwn, {10000, 100}, 25.4, {0, 0, 10000, 100}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both resolutions get the same dpi. Results must match to within 0.01 mm.
    const QRectF placed = PlacePicture(c.layout, c.pixels, c.dpi, c.dpi, area, 1.0);
    EXPECT_NEAR(placed.x(), c.expected.x(), 0.01);
    EXPECT_NEAR(placed.y(), c.expected.y(), 0.01);
    EXPECT_NEAR(placed.width(), c.expected.width(), 0.01);
    EXPECT_NEAR(placed.height(), c.expected.height(), 0.01);
  }
}

TEST(ImagePrinterTest, JobNames) {
  // The second argument marks a selection and adds " (Selection)" to the name.
  EXPECT_EQ(ImagePrinter::JobName(QStringLiteral("beach.jpg"), false),
            QStringLiteral("Orvix Image Browser - beach.jpg"));
  EXPECT_EQ(ImagePrinter::JobName(QStringLiteral("new_image1.bmp"), true),
            QStringLiteral("Orvix Image Browser - new_image1.bmp (Selection)"));
}

// Printed to a real PDF and drawn again by poppler: the picture sits on the
// page in its proportions, the right way round, and the job carries its name.
TEST(ImagePrinterTest, PrintsThePictureOnThePageInProportion) {
  const QString pdf = WorkPath(QStringLiteral("out.pdf"));
  QPrinter printer(QPrinter::HighResolution);
  SetUpPdf(printer, pdf);
  PrintRequest request{TwoColourPicture(600, 300), 96, 96, QStringLiteral("beach.jpg"), false};
  // An empty string means the page was printed; a failure returns a message instead.
  ASSERT_EQ(ImagePrinter::PrintPage(printer, request, PrintLayout()), QString());

  EXPECT_EQ(PdfTitle(pdf), QStringLiteral("Orvix Image Browser - beach.jpg"));
  // 40 dpi keeps the pixel scan small. perMm is about 1.575, so the page is about 331 px wide.
  constexpr int kDpi = 40;
  const RenderedPage rendered = Render(pdf, kDpi);
  const double perMm = kDpi / 25.4;
  ASSERT_NEAR(rendered.page.width(), kA4Width * perMm, 2);
  ASSERT_FALSE(rendered.ink.isNull());
  // Fit to page: the full width between the margins, half as high, centred.
  EXPECT_NEAR(rendered.ink.width(), 190 * perMm, 3);
  EXPECT_NEAR(double(rendered.ink.width()) / rendered.ink.height(), 2.0, 0.05);
  EXPECT_NEAR(rendered.ink.left(), 10 * perMm, 2);
  EXPECT_NEAR(rendered.ink.center().y(), kA4Height / 2 * perMm, 2);
  // Sampling a quarter of the width in from each edge lands in the middle of each half. Blue must
  // be left and red right, so a mirrored or turned page fails.
  const QColor left =
      rendered.page.pixelColor(rendered.ink.left() + rendered.ink.width() / 4, rendered.ink.center().y());
  const QColor right =
      rendered.page.pixelColor(rendered.ink.right() - rendered.ink.width() / 4, rendered.ink.center().y());
  EXPECT_GT(left.blue(), 150);
  EXPECT_LT(left.red(), 80);
  EXPECT_GT(right.red(), 150);
  EXPECT_LT(right.blue(), 80);

  // A selection, at its own size at 72 dpi in the top right corner.
  PrintLayout corner;
  corner.size = PrintLayout::Size::PictureSize;
  corner.position = PrintLayout::Position::TopRight;
  const QString selectionPdf = WorkPath(QStringLiteral("selection.pdf"));
  SetUpPdf(printer, selectionPdf);
  // 144x288 px at 72 dpi is 2 x 4 inches, which is 80 x 160 px at 40 dpi. Its right edge should
  // sit 10 mm inside the 210 mm page.
  request = {TwoColourPicture(144, 288), 72, 72, QStringLiteral("beach.jpg"), true};
  ASSERT_EQ(ImagePrinter::PrintPage(printer, request, corner), QString());
  EXPECT_EQ(PdfTitle(selectionPdf), QStringLiteral("Orvix Image Browser - beach.jpg (Selection)"));
  const RenderedPage small = Render(selectionPdf, kDpi);
  EXPECT_NEAR(small.ink.width(), 2 * kDpi, 2);
  EXPECT_NEAR(small.ink.height(), 4 * kDpi, 2);
  EXPECT_NEAR(small.ink.right(), (kA4Width - 10) * perMm, 2);
  EXPECT_NEAR(small.ink.top(), 10 * perMm, 2);

  // A printer that cannot start says so.
  SetUpPdf(printer, WorkPath(QStringLiteral("no such folder/out.pdf")));
  // The folder does not exist, so the PDF cannot be opened and PrintPage must return a message.
  EXPECT_NE(ImagePrinter::PrintPage(printer, request, corner), QString());
}

// The compact print dialog, answered like a user would, prints with the
// layout chosen on its tab, and that layout is kept for the next print.
TEST(ImagePrinterTest, ThePrintDialogsLayoutTabIsUsedAndKept) {
  // The test relies on ImagePrinter keeping its QPrinter and the chosen layout across calls.
  ImagePrinter printer;
  const QString pdf = WorkPath(QStringLiteral("dialog.pdf"));
  SetUpPdf(printer.Printer(), pdf);
  // The script is set up before Print is called, because the dialog opens inside Print.
  DialogScript::WithDialog(
      [](QDialog &dialog) {
        auto *tab = dialog.findChild<PageLayoutWidget *>();
        ASSERT_NE(tab, nullptr);
        tab->findChild<QRadioButton *>(QStringLiteral("RbPictureSize"))->setChecked(true);
        // The combo index is the enum value cast to int, so the combo's order must follow
        // PrintLayout::Position.
        tab->findChild<QComboBox *>(QStringLiteral("CmbPosition"))
            ->setCurrentIndex(int(PrintLayout::Position::TopLeft));
      },
      QStringLiteral("Print"));
  ASSERT_TRUE(printer.Print(nullptr, {TwoColourPicture(96, 96), 96, 96, QStringLiteral("a.png"), false}));
  EXPECT_EQ(printer.Layout().size, PrintLayout::Size::PictureSize);
  EXPECT_EQ(printer.Layout().position, PrintLayout::Position::TopLeft);
  const RenderedPage page = Render(pdf, 40);
  // 96 px at 96 dpi is one inch, 40 px at 40 dpi. Top left puts it at the 10 mm margin, about 15.7
  // px.
  EXPECT_NEAR(page.ink.width(), 40, 2);
  EXPECT_NEAR(page.ink.left(), 10 * 40 / 25.4, 2);

  // Cancelled, the next dialog still starts from that layout.
  PrintLayout seen;
  // The dialog's layout is read while it is open, before Cancel; Print then returns false.
  DialogScript::WithDialog([&](QDialog &dialog) { seen = dialog.findChild<PageLayoutWidget *>()->Layout(); },
                           QStringLiteral("Cancel"));
  EXPECT_FALSE(printer.Print(nullptr, {TwoColourPicture(96, 96), 96, 96, QStringLiteral("a.png"), false}));
  EXPECT_EQ(seen.position, PrintLayout::Position::TopLeft);
}

// The preview window offers the page layout, and what is chosen there is
// kept for the run.
TEST(ImagePrinterTest, ThePreviewChangesTheLayoutFromItsToolBar) {
  ImagePrinter printer;
  SetUpPdf(printer.Printer(), WorkPath(QStringLiteral("preview.pdf")));
  // The inner script is queued before the action is triggered, so it is waiting when the Page
  // Layout dialog opens. Rejecting the preview afterwards ends PrintPreview.
  DialogRunner::QueueScript([](QDialog &preview) {
    auto *action = preview.findChild<QAction *>(QStringLiteral("ActionPageLayout"));
    ASSERT_NE(action, nullptr);
    DialogRunner::QueueScript([](QDialog &layout) {
      EXPECT_EQ(layout.windowTitle(), QStringLiteral("Page Layout"));
      layout.findChild<QComboBox *>(QStringLiteral("CmbPosition"))
          ->setCurrentIndex(int(PrintLayout::Position::Bottom));
      layout.accept();
    });
    action->trigger();
    preview.reject();
  });
  printer.PrintPreview(nullptr, {TwoColourPicture(60, 30), 96, 96, QStringLiteral("a.png"), false});
  // The layout accepted inside the preview stays with the printer after the preview closes without
  // printing.
  EXPECT_EQ(printer.Layout().position, PrintLayout::Position::Bottom);
}
