// The tools and the wizards as the window offers them: their enabling rules,
// and each command run from the window on real files, devices and dialogs.

#include "app/BatchWiring.h"
#include "app/MainUnit.h"
#include "app/ToolCommands.h"

#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"
#include "TestScanner.h"
#include "editing/ImagePrinter.h"
#include "folders/FolderViewUnit.h"
#include "imaging/ImageIO.h"
#include "imaging/IptcData.h"
#include "platform/FileOperations.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace ImageFixtures;

namespace {

// EXPECT is used rather than ASSERT because gtest's ASSERT cannot return from a function that
// returns a value. The path is returned either way.
QString MakeJpeg(const QString &folder, const QString &name, QSize size) {
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + name;
  ImagePage page;
  page.image = TestPattern(size.width(), size.height());
  EXPECT_TRUE(ImageIO::Write(path, {page}).Ok());
  return path;
}

// File names only, sorted, so comparisons do not depend on directory order and subfolders such as
// Resized are left out.
QStringList Entries(const QString &folder) {
  QStringList names = QDir(folder).entryList(QDir::Files);
  names.sort();
  return names;
}

// A null point makes QTest click the centre, which suits push buttons. Other buttons are clicked 6
// pixels in from the left at half height. The button's text is printed if it is hidden or
// disabled.
void Click(QAbstractButton *button) {
  ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
  const bool pushButton = qobject_cast<QPushButton *>(button) != nullptr;
  QTest::mouseClick(button, Qt::LeftButton, {}, pushButton ? QPoint() : QPoint(6, button->height() / 2));
}

// Runs pdfinfo on the file and returns what follows the six characters of "Title:", trimmed, or an
// empty string if no title line exists.
QString PdfTitle(const QString &pdf) {
  QString output;
  EXPECT_TRUE(RunTool(QStringLiteral("pdfinfo"), {pdf}, &output)) << output.toStdString();
  for (const QString &line : output.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("Title:")))
      return line.mid(6).trimmed();
  return {};
}

// Records the web pages opened instead of starting a browser.
class UrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> opened;
public Q_SLOTS:
  // setUrlHandler calls this slot by the name "Open", so that name must match the slot's name.
  void Open(const QUrl &url) { opened << url; }
};

// Each test gets a trip folder holding a.jpg (64 × 48), b.jpg (40 × 80) and a grey c.png. The
// window is created in Start so a test can choose what to open and prepare things such as the test
// scanner first.
class ToolsWindowTest : public testing::Test {
protected:
  void SetUp() override {
    folder = Sandbox::Current()->Work() + "/trip";
    MakeJpeg(folder, "a.jpg", {64, 48});
    MakeJpeg(folder, "b.jpg", {40, 80});
    ASSERT_TRUE(ImageIO::Write(folder + "/c.png", {FlatPage(Qt::gray)}).Ok());
  }
  void TearDown() override { FileOperations::SetFaultInjector({}); }

  void Start(const QString &location) {
    form = std::make_unique<TMainIBForm>(QStringList{location});
    form->CreateDialogs();
    form->resize(800, 600);
    form->show();
    form->StartUpTimerTimer();
    form->FinishImageLoad();
  }
  QAction *Item(const char *name) const { return form->Item(QString::fromLatin1(name)); }
  bool Enabled(const char *name) const { return Item(name)->isEnabled(); }
  // Shortcuts are sent to EdtKeyGrab, the widget that receives the window's keys.
  void Key(int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(form->EdtKeyGrab(), Qt::Key(key), modifiers);
  }
  // Returns null when the current view is not a TFolderViewForm. Callers assert it before use.
  TFolderViewForm *View() const { return dynamic_cast<TFolderViewForm *>(form->CurrentFolderView()); }
  void Show(const QString &name) {
    form->CurrentFolderView()->SelectAndShow(name);
    form->FinishImageLoad();
  }

  QString folder;
  std::unique_ptr<TMainIBForm> form;
};

} // namespace

// Checks each item's enabling rule across eight contexts, each a copy of the JPEG one with one or
// two flags changed. For example, Print1 is off while a slide show runs but on when it is paused.
// BatchResize1 is off in a web folder.
TEST(ToolCommandRules, EachToolFollowsWhatIsShownAndTheSlideShow) {
  CommandContext jpeg;
  jpeg.hasImage = jpeg.imageFromFile = jpeg.iptcFile = jpeg.hasFolderView = true;
  jpeg.folderImageCount = jpeg.openFolderViews = 1;
  CommandContext png = jpeg;
  png.iptcFile = false;
  CommandContext running = jpeg;
  running.slideShowActive = running.slideShowRunning = true;
  CommandContext paused = jpeg;
  paused.slideShowActive = true;
  CommandContext web = jpeg;
  web.webFolder = true;
  CommandContext pasteable;
  pasteable.clipboardHasImage = true;
  CommandContext animating = jpeg;
  animating.animating = true;
  // The order must match the column comment in Case; `{}` is the context with nothing shown.
  const CommandContext contexts[] = {{}, jpeg, png, running, paused, web, pasteable, animating};
  struct Case {
    const char *item;
    bool expected[8]; // nothing, JPEG, PNG, running, paused, web, clipboard, animating
  };
  const Case cases[] = {
      {"Print1", {false, true, true, false, true, true, false, false}},
      {"PrintPreview1", {false, true, true, false, true, true, false, false}},
      {"PrinterSetup1", {true, true, true, false, true, true, true, true}},
      {"SetAsWallpaper1", {false, true, true, false, true, true, false, false}},
      {"NewImageFromClipboard1", {false, false, false, false, false, false, true, false}},
      {"IPTCInfo1", {false, true, false, false, false, false, false, true}},
      {"RefreshScanners1", {true, true, true, false, false, true, true, true}},
      {"EmailWizard1", {true, true, true, false, true, true, true, true}},
      {"BatchRename1", {true, true, true, false, true, true, true, true}},
      {"BatchResize1", {true, true, true, false, true, false, true, true}},
  };
  for (const Case &c : cases) {
    const CommandEntry *entry = FindCommandEntry(QString::fromLatin1(c.item));
    ASSERT_NE(entry, nullptr) << c.item;
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(CommandEnabled(*entry, contexts[i], true), c.expected[i]) << c.item << " in context " << i;
  }
  // Ctrl+I has no item of its own; it follows the scanner items.
  const CommandEntry *acquire = nullptr;
  for (const CommandEntry &entry : CommandTable())
    if (entry.command == MainCommand::Acquire)
      acquire = &entry;
  ASSERT_NE(acquire, nullptr);
  EXPECT_FALSE(CommandEnabled(*acquire, paused, true));
  EXPECT_TRUE(CommandEnabled(*acquire, jpeg, true));
}

TEST_F(ToolsWindowTest, PrintingGoesToThePrinterUnderThePicturesJobName) {
  Start(folder + "/a.jpg");
  ASSERT_EQ(form->CurrentImageName(), "a.jpg");
  EXPECT_TRUE(Enabled("Print1"));
  // The window's printer is redirected to a PDF file so the print job completes without a printer.
  // The PDF's title shows the job name ends with the picture's name.
  QPrinter &printer = form->Tools().Printer().Printer();
  const QString pdf = WorkPath("a.pdf");
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  DialogScript::Seen seen;
  DialogScript::ClickButton("Print", &seen);
  Key(Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);
  ASSERT_TRUE(QFileInfo(pdf).size() > 0);
  EXPECT_EQ(PdfTitle(pdf), "Orvix Image Browser - a.jpg");

  // The preview window and the page set-up come from the File menu.
  QString previewTitle;
  // The preview only has its title read and is then rejected, so the trigger returns.
  DialogRunner::QueueScript([&](QDialog &preview) {
    previewTitle = preview.windowTitle();
    preview.reject();
  });
  Item("PrintPreview1")->trigger();
  EXPECT_FALSE(previewTitle.isEmpty());
  // Without an installed printer the page layout stands in for Qt's page
  // set-up, which serves installed printers only.
  DialogScript::ClickButton("Cancel", &seen);
  Item("PrinterSetup1")->trigger();
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);
  EXPECT_EQ(seen.windowTitle, "Page Layout");
}

// The script fills row 8, column 1 of the grid and presses Save. Reading the file back then finds
// the text in field 8.
TEST_F(ToolsWindowTest, IptcInfoOpensForTheShownJpegAndSavesIntoIt) {
  Start(folder + "/a.jpg");
  ASSERT_TRUE(Enabled("IPTCInfo1"));
  DialogScript::Seen seen;
  DialogScript::WithDialog(
      [&](QDialog &dialog) {
        seen = DialogScript::Describe(dialog);
        form->Tools().IptcForm()->StringGrid1()->item(8, 1)->setText(QStringLiteral("Zürich"));
      },
      "Save");
  Item("IPTCInfo1")->trigger();
  EXPECT_EQ(seen.windowTitle, "IPTC Info");
  const IptcReadResult read = ReadIptcFields(folder + "/a.jpg");
  ASSERT_TRUE(read.Ok()) << read.error.toStdString();
  EXPECT_EQ(read.values.value(8), QStringLiteral("Zürich"));

  Show("c.png");
  EXPECT_FALSE(Enabled("IPTCInfo1")) << "a PNG has no IPTC fields";
}

TEST_F(ToolsWindowTest, NewImagesComeFromTheClipboardAndTheScanner) {
  // The test scanner must be chosen before Start so the window lists its devices.
  UseTestScanner(true);
  Start(folder + "/c.png");
  QClipboard *clipboard = QGuiApplication::clipboard();
  clipboard->setText("words");
  EXPECT_FALSE(Enabled("NewImageFromClipboard1"));
  // Even when asked, a clipboard without a picture closes nothing.
  form->CommandSet().Trigger(MainCommand::NewImageFromClipboard);
  EXPECT_EQ(form->CurrentImageName(), "c.png");

  clipboard->setImage(TestPattern(30, 20));
  ASSERT_TRUE(Enabled("NewImageFromClipboard1")) << "the item follows the clipboard";
  Item("NewImageFromClipboard1")->trigger();
  // A clipboard picture becomes an unsaved new image named new_image1.bmp. Its path is the bare
  // name because it has no folder yet.
  EXPECT_EQ(form->CurrentImageName(), "new_image1.bmp");
  EXPECT_EQ(form->CurrentImagePath(), "new_image1.bmp");
  EXPECT_TRUE(form->Document().IsNewImage());
  EXPECT_TRUE(form->Document().Modified());
  EXPECT_EQ(form->Document().Image().size(), QSize(30, 20));
  EXPECT_FALSE(Enabled("IPTCInfo1"));
  clipboard->setText("words again");
  EXPECT_FALSE(Enabled("NewImageFromClipboard1"));

  // The devices are listed in the background the first time they are needed.
  form->ClearImageView();
  // The spy is attached before the trigger so that a quickly emitted signal is not missed. The
  // wait allows up to 60 seconds for the background listing.
  QSignalSpy listed(&form->Tools(), &ToolCommands::DevicesListed);
  ASSERT_TRUE(Enabled("RefreshScanners1"));
  Item("RefreshScanners1")->trigger();
  ASSERT_TRUE(listed.wait(60000));
  QMenu *import = form->Tools().ImportMenu();
  ASSERT_NE(import, nullptr);
  QStringList captions;
  for (QAction *item : import->actions())
    captions << (item->isSeparator() ? QStringLiteral("-") : item->text());
  // Four entries: two devices, a separator and Refresh List. " [Ctrl+I]" is nine characters long,
  // so chopped(9) strips the marker before the two names are compared.
  ASSERT_EQ(captions.size(), 4) << captions.join('|').toStdString();
  EXPECT_TRUE(captions[0].endsWith(" [Ctrl+I]")) << "the first device is the one Ctrl+I scans from";
  EXPECT_FALSE(captions[1].endsWith(" [Ctrl+I]"));
  EXPECT_NE(captions[0].chopped(9), captions[1]) << "two devices of one model are told apart";
  EXPECT_EQ(captions.mid(2), QStringList({"-", "Refresh List"}));

  // Choosing the second device marks it and scans from it, with progress.
  QString progressTitle;
  // The progress dialog only has its title recorded; no button is pressed.
  DialogRunner::QueueScript([&](QDialog &progress) { progressTitle = progress.windowTitle(); });
  import->actions().at(1)->trigger();
  EXPECT_EQ(progressTitle, "Import Image");
  EXPECT_EQ(form->CurrentImageName(), "new_image2.jpg");
  EXPECT_TRUE(form->Document().IsNewImage());
  EXPECT_FALSE(form->Document().Image().isNull());
  EXPECT_FALSE(import->actions().at(0)->text().endsWith(" [Ctrl+I]"));
  EXPECT_TRUE(import->actions().at(1)->text().endsWith(" [Ctrl+I]"));
  EXPECT_EQ(form->Tools().ChosenDevice(), "test:1");

  // Ctrl+I scans again from the chosen device.
  form->ClearImageView();
  // An empty script answers the progress dialog of this second scan. The counter advances to
  // new_image3.jpg.
  DialogRunner::QueueScript([](QDialog &) {});
  Key(Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(form->CurrentImageName(), "new_image3.jpg");
}

TEST_F(ToolsWindowTest, WallpaperDialogNamesTheShownPicture) {
  Start(folder + "/b.jpg");
  ASSERT_TRUE(Enabled("SetAsWallpaper1"));
  DialogScript::Seen seen;
  DialogScript::ClickButton("Cancel", &seen);
  Item("SetAsWallpaper1")->trigger();
  EXPECT_EQ(seen.windowTitle, "Set Desktop Wallpaper");
  // The dialog's texts include the shown file's name.
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), QStringLiteral("b.jpg")), seen.texts.end());
}

TEST_F(ToolsWindowTest, BatchRenameRunsOnTheSelectionWithTheViewsSuspended) {
  Start(folder + "/a.jpg");
  TFolderViewForm *view = View();
  ASSERT_NE(view, nullptr);
  view->SelectAll();
  // Every rename of the run is made while the view is not watching.
  QList<bool> suspendedAtRename;
  // Records the view's suspended state at each rename and returns 0 so every rename goes ahead.
  FileOperations::SetFaultInjector([&](FileOperations::Step step, const QString &, qint64) {
    if (step == FileOperations::Step::Rename)
      suspendedAtRename << view->IsSuspended();
    return 0;
  });
  QStringList listed;
  // Shift+Ctrl+Return opens the rename wizard on the selection. The script captures the listed
  // files and presses Next three times, the third press being Finish.
  DialogRunner::QueueScript([&](QDialog &dialog) {
    auto &wizard = dynamic_cast<TBatchRenameDlg &>(dialog);
    listed = wizard.Files();
    Click(wizard.BtnNext());
    Click(wizard.BtnNext());
    Click(wizard.BtnNext()); // Finish
  });
  Key(Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);
  // The injector captures locals by reference, so it is cleared as soon as the run ends.
  FileOperations::SetFaultInjector({});
  EXPECT_EQ(listed, QStringList({folder + "/a.jpg", folder + "/b.jpg", folder + "/c.png"}));
  // The run prefixes each name with its position in the selection: 1-a.jpg, 2-b.jpg and 3-c.png.
  // The view is watching again afterwards and lists all three.
  EXPECT_EQ(Entries(folder), QStringList({"1-a.jpg", "2-b.jpg", "3-c.png"}));
  EXPECT_EQ(suspendedAtRename, QList<bool>({true, true, true}));
  EXPECT_FALSE(view->IsSuspended());
  for (const char *name : {"1-a.jpg", "2-b.jpg", "3-c.png"})
    EXPECT_GE(view->IndexOfName(name), 0) << name;
}

TEST_F(ToolsWindowTest, BatchResizeFromTheViewResumesAfterAFailureAndOpensTheFolder) {
  // d.jpg holds text, giving the wizard a fourth file that cannot be resized.
  WriteBytes(folder + "/d.jpg", "not a picture");
  Start(folder + "/a.jpg");
  TFolderViewForm *view = View();
  ASSERT_NE(view, nullptr);
  view->SelectAll();
  QStringList results;
  DialogRunner::QueueScript([&](QDialog &dialog) {
    auto &wizard = dynamic_cast<TBatchResizeDlg &>(dialog);
    EXPECT_EQ(wizard.Files().size(), 4);
    Click(wizard.BtnNext());
    Click(wizard.BtnNext());
    // The Yes answer is queued before the Next that asks whether to create the Resized folder.
    DialogScript::ClickButton("Yes"); // create the Resized folder
    Click(wizard.BtnNext());
    Click(wizard.BtnNext()); // Finish
    EXPECT_TRUE(view->IsSuspended() == false) << "resumed although a file failed";
    for (int row = 0; row < wizard.ResultsListBox()->count(); ++row)
      results << wizard.ResultsListBox()->item(row)->text();
    Click(wizard.BtnCancel()); // Close
  });
  Click(view->Button("BtnBatchResize"));
  ASSERT_EQ(results.size(), 4);
  // 64 × 48 halves to 32 × 24. d.jpg's error line comes last, and only the three real pictures
  // reach Resized.
  EXPECT_EQ(results[0], "a.jpg - Resized from 64x48 to 32x24");
  EXPECT_TRUE(results[3].startsWith("d.jpg - ERROR: "));
  EXPECT_EQ(Entries(folder + "/Resized"), QStringList({"a.jpg", "b.jpg", "c.png"}));
  // "Open the folder": the results' folder is now the current view.
  ASSERT_NE(form->CurrentFolderView(), nullptr);
  // After the wizard closes, the Resized folder is the current view, opened as a second folder
  // view.
  EXPECT_TRUE(QDir(form->CurrentFolderView()->FolderPath()) == QDir(folder + "/Resized"));
  EXPECT_EQ(form->OpenFolderViews().size(), 2);
}

TEST_F(ToolsWindowTest, EmailWizardFromTheViewsButtonPreparesTheSelection) {
  Start(folder + "/a.jpg");
  TFolderViewForm *view = View();
  ASSERT_NE(view, nullptr);
  view->SelectAll();
  UrlRecorder browser;
  // https addresses go to the recorder until the handler is unset, so no browser starts.
  QDesktopServices::setUrlHandler("https", &browser, "Open");
  const QString out = WorkPath("To Email");
  QString caption;
  DialogRunner::QueueScript([&](QDialog &dialog) {
    auto &wizard = dynamic_cast<TEmailSizeDlg &>(dialog);
    caption = wizard.windowTitle();
    Click(wizard.BtnNext());
    Click(wizard.BtnNext());
    // MethodButton(1) chooses the second method. The next page takes the output folder and the
    // web-mail address, and Yes is queued for creating that folder.
    Click(wizard.MethodButton(1));
    Click(wizard.BtnNext());
    wizard.EdtTempFolder()->setText(out);
    wizard.EdtWebMailURL()->setText("https://mail.example.org/");
    DialogScript::ClickButton("Yes"); // create the folder
    Click(wizard.BtnNext());
    Click(wizard.BtnNext()); // Finish: prepared and handed to the browser
    // After Finish the wizard shows page index 6. The copies land in the output folder and the
    // originals stay in place.
    EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 6);
    Click(wizard.BtnCancel());
  });
  Click(view->Button("BtnEmail"));
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_EQ(caption, "Email 3 Images");
  EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://mail.example.org/")});
  EXPECT_EQ(Entries(out), QStringList({"a.jpg", "b.jpg", "c.png"}));
  EXPECT_EQ(Entries(folder), QStringList({"a.jpg", "b.jpg", "c.png"})) << "the originals stay";
}

#include "ToolsWindowTest.moc"
