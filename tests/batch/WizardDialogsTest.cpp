/*
 * Tests that drive the rename, resize and email batch wizards page by page through simulated
 * clicks and typing, then check window titles, button states, validation messages, summary text,
 * stored settings and the files written to disk. Each test builds JPEGs in a work folder, hands
 * them to a wizard through AddFiles or AddFile, and presses Next until the run finishes or a check
 * stops it. Message boxes are answered by DialogScript, whose answer must be set up before the
 * Click that raises the box. RecordingHost logs the calls a wizard makes back to its host, and
 * UrlRecorder takes over https links so no browser starts.
 */
#include "batch/BatchRenameUnit.h"
#include "batch/BatchResizeUnit.h"
#include "batch/EmailSizeFormUnit.h"

#include "BatchTestSupport.h"
#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"
#include "imaging/ImageIO.h"
#include "platform/FileOperations.h"
#include "platform/RegistryStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

using namespace ImageFixtures;

namespace {

// Writes a JPEG of the given size at quality 95 into folder, creating the folder first, and
// returns its full path; EXPECT_TRUE is used because gtest's ASSERT macros only work in functions
// that return void.
QString MakeJpeg(const QString &folder, const QString &name, QSize size, bool noisy = false) {
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + name;
  ImagePage page;
  page.image = TestPattern(size.width(), size.height());
  if (noisy) {
    // Noise does not compress: the file is as large as a photo of that size.
    quint32 seed = 12345;
    for (int y = 0; y < page.image.height(); ++y) {
      auto *row = reinterpret_cast<QRgb *>(page.image.scanLine(y));
      for (int x = 0; x < page.image.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        // Each colour channel takes different bits of the same seed value, so neighbouring
        // channels do not repeat each other.
        row[x] = qRgb(int(seed >> 24), int(seed >> 16) & 255, int(seed >> 8) & 255);
      }
    }
  }
  WriteRequest request;
  request.jpegQuality = 95;
  EXPECT_TRUE(ImageIO::Write(path, {page}, request).Ok());
  return path;
}

// Fails the test when the button is hidden or disabled, with the button's text in the message so
// the failing step can be found.
void Click(QAbstractButton *button) {
  ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
  // Check boxes and radio buttons answer on their box and text, not beyond.
  const bool pushButton = qobject_cast<QPushButton *>(button) != nullptr;
  // An empty QPoint makes QTest click the widget's centre; for check boxes and radio buttons the
  // point 6 pixels in from the left edge, halfway down, lands on the indicator.
  QTest::mouseClick(button, Qt::LeftButton, {}, pushButton ? QPoint() : QPoint(6, button->height() / 2));
}

// Needs a whole-string match with a text the scripted dialogs recorded; a message that only
// contains the text does not count.
bool SeenText(const DialogScript::Seen &seen, const QString &text) {
  return std::find(seen.texts.begin(), seen.texts.end(), text) != seen.texts.end();
}

// Sorted names, hidden files included, so a leftover temporary file would make the comparisons
// fail.
QStringList Entries(const QString &folder) {
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  names.sort();
  return names;
}

// Records the web pages the wizard opens instead of starting a browser.
class UrlRecorder : public QObject {
  Q_OBJECT
public:
  // Every URL handed to Open, in call order.
  QList<QUrl> opened;
public Q_SLOTS:
  // Must stay a slot named Open, because QDesktopServices::setUrlHandler looks the method up by
  // that name.
  void Open(const QUrl &url) { opened << url; }
};

} // namespace

// The order of the file list, not the file names, decides the numbers each file gets.
TEST(RenameWizard, ThePagesRenameTheFilesAndTheOptionsAreKept) {
  const QString folder = WorkPath("pics");
  MakeJpeg(folder, "b.jpg", {40, 30});
  MakeJpeg(folder, "a.jpg", {40, 30});
  RecordingHost host;
  host.hasView = true;
  host.folder = folder;
  // Selected with b.jpg first, so b.jpg starts at row 0.
  host.selected = {"b.jpg", "a.jpg"};
  {
    // The block ends the wizard's life before the files and stored settings are checked.
    TBatchRenameDlg wizard(&host);
    EXPECT_EQ(wizard.windowTitle(), "No Files to Rename");
    EXPECT_EQ(wizard.BtnCancel()->text(), "Close");
    EXPECT_FALSE(wizard.CBUseGroupName()->isChecked());
    EXPECT_TRUE(wizard.CBNumberFirst()->isChecked()) << "without a group name the number comes first";
    wizard.AddFiles(folder, host.selected);
    // Adding a.jpg a second time does not add a row; the Files check below shows two entries.
    wizard.AddFile(folder + "/a.jpg"); // already listed
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "Rename 2 Image Files");
    EXPECT_EQ(wizard.BtnCancel()->text(), "Cancel");
    // Back is hidden on the first page.
    EXPECT_FALSE(wizard.BtnBack()->isVisible());

    // Down moves b.jpg below a.jpg: a.jpg gets number 1.
    wizard.FileListBox()->setCurrentRow(0);
    Click(wizard.findChild<QPushButton *>("BtnDown"));
    EXPECT_EQ(wizard.Files(), QStringList({folder + "/a.jpg", folder + "/b.jpg"}));

    Click(wizard.BtnNext());
    EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 1);
    // Checking the group name clears the number-first box and disables Next until a name is typed.
    Click(wizard.CBUseGroupName());
    EXPECT_FALSE(wizard.CBNumberFirst()->isChecked()) << "the group name puts the number last";
    EXPECT_FALSE(wizard.BtnNext()->isEnabled()) << "a group name is needed";
    QTest::keyClicks(wizard.EdtGroupName(), "Trip");
    EXPECT_TRUE(wizard.BtnNext()->isEnabled());
    // b.jpg is second in the list, so with the default separator "-" and the number last its
    // sample name is Trip-2.jpg.
    EXPECT_EQ(wizard.SampleNameText(), "Sample Name: Trip-2.jpg") << "b.jpg, second, has the focus";
    // keyClicks appends to the existing text, so the default separator is cleared first.
    wizard.EdtSeparator()->clear();
    QTest::keyClicks(wizard.EdtSeparator(), "_");
    Click(wizard.BtnNext());
    EXPECT_EQ(wizard.SummaryText(), "Image File Count: 2\n"
                                    "Use a group name instead of the original file name\n"
                                    "File Group Name: Trip\n"
                                    "File Name/Number Separator: _\n"
                                    "Place number at end of the file name\n"
                                    "Add zeros (\"0\") to pad smaller numbers");
    EXPECT_EQ(wizard.BtnNext()->text(), "Finish");
    // On the summary page Next reads Finish and starts the rename.
    Click(wizard.BtnNext());
    EXPECT_FALSE(wizard.isVisible()) << "no errors and no results wanted: the wizard closes";
    EXPECT_TRUE(wizard.Files().isEmpty());
  }
  // a.jpg became Trip_1.jpg and b.jpg Trip_2.jpg; the old names are gone.
  EXPECT_EQ(Entries(folder), QStringList({"Trip_1.jpg", "Trip_2.jpg"}));
  // The run is bracketed by suspend and resume calls on the host.
  EXPECT_EQ(host.calls.first(), "suspend");
  EXPECT_EQ(host.calls.last(), "resume");
  // Each default is the opposite of the expected value, so a pass shows that the setting was
  // written.
  EXPECT_TRUE(ReadRegBool("RenameUseGroupName", false));
  EXPECT_EQ(ReadRegString("RenameSeparator"), "_");
  EXPECT_FALSE(ReadRegBool("RenameNumberFirst", true));
}

TEST(RenameWizard, AFailedRenameShowsTheResults) {
  const QString folder = WorkPath("pics");
  const QString a = MakeJpeg(folder, "a.jpg", {40, 30});
  MakeJpeg(folder, "b.jpg", {40, 30});
  // Only the rename of a.jpg fails, with EBUSY; returning 0 lets every other step go ahead.
  FileOperations::SetFaultInjector([&](FileOperations::Step step, const QString &path, qint64) {
    return step == FileOperations::Step::Rename && path == a ? EBUSY : 0;
  });
  // No host: the wizard has to run without one.
  TBatchRenameDlg wizard(nullptr);
  wizard.AddFiles(folder, {"a.jpg", "b.jpg"});
  wizard.show();
  // With default options the three Next clicks pass the list and option pages and then Finish.
  Click(wizard.BtnNext());
  Click(wizard.BtnNext());
  Click(wizard.BtnNext());
  // Removed before the checks, so a failed ASSERT below cannot leave the injector active for later
  // tests.
  FileOperations::SetFaultInjector({});
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 3);
  EXPECT_FALSE(wizard.BtnMoreFiles()->isVisible());
  EXPECT_FALSE(wizard.BtnNext()->isVisible());
  EXPECT_EQ(wizard.BtnCancel()->text(), "Close");
  ASSERT_EQ(wizard.ResultsListBox()->count(), 2);
  EXPECT_TRUE(wizard.ResultsListBox()->item(0)->text().startsWith("a.jpg - ERROR: "));
  // With default options the number comes first with "-": b.jpg, second in the list, becomes
  // 2-b.jpg.
  EXPECT_EQ(wizard.ResultsListBox()->item(1)->text(), "b.jpg -> 2-b.jpg");
}

TEST(ResizeWizard, ValuesAndFoldersAreCheckedBeforeTheRun) {
  const QString folder = WorkPath("pics");
  MakeJpeg(folder, "photo.jpg", {200, 100});
  RecordingHost host;
  TBatchResizeDlg wizard(&host);
  wizard.AddFiles(folder, {"photo.jpg"});
  wizard.show();
  EXPECT_EQ(wizard.windowTitle(), "Resize photo.jpg");
  // The default output folder is Resized inside the source folder.
  EXPECT_EQ(wizard.EdtFolder()->text(), folder + "/Resized");
  Click(wizard.BtnNext());

  EXPECT_FALSE(wizard.CmbExcludeImages()->isEnabled()) << "the percentage has no exclusion";
  // 100% is rejected, since it would not change the size.
  wizard.EdtNewValue()->setValue(100);
  DialogScript::Seen seen;
  // The answer is set before the click whose check shows the message box.
  DialogScript::ClickButton("OK", &seen);
  Click(wizard.BtnNext());
  EXPECT_TRUE(SeenText(seen,
                       "The percent change must be greater than 0% and less than or equal to 1000%, but not "
                       "100%."));
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 1);

  // Resizing by width enables the exclusion choice and relabels the value field.
  Click(wizard.MethodButton(ResizeMethod::Width));
  EXPECT_TRUE(wizard.CmbExcludeImages()->isEnabled());
  EXPECT_EQ(wizard.LabelText("LblNewValue"), "New Image Width:");
  EXPECT_EQ(wizard.LabelText("LblNewValueUnit"), "Pixels");
  wizard.EdtNewValue()->setValue(150);
  // Index 7 is the filter the summary below names Lanczos3.
  wizard.CmbFilter()->setCurrentIndex(7);
  Click(wizard.BtnNext());
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 2);

  // A bare drive-style name is refused as a folder.
  wizard.EdtFolder()->setText("Q:");
  DialogScript::ClickButton("OK", &seen);
  Click(wizard.BtnNext());
  EXPECT_TRUE(SeenText(seen, "'Q:' is not a valid folder."));

  const QString target = WorkPath("out/small");
  wizard.EdtFolder()->setText(target);
  QTest::keyClicks(wizard.EdtPrefix(), "small_");
  EXPECT_EQ(wizard.SampleNameText(), "Sample Name: small_photo.jpg");
  // Declining to create the missing folder keeps the wizard on the folder page.
  DialogScript::ClickButton("No", &seen);
  Click(wizard.BtnNext());
  EXPECT_TRUE(SeenText(seen, "'" + target + "' does not exist. Would you like to create it?"));
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 2);
  // Yes creates the folder and moves on to the summary page.
  DialogScript::ClickButton("Yes");
  Click(wizard.BtnNext());
  EXPECT_TRUE(QFileInfo(target).isDir());
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 3);
  EXPECT_EQ(wizard.SummaryText(), "Image File Count: 1\n"
                                  "Resize Method: by Width\n"
                                  "New Image Width: 150 Pixels\n"
                                  "Resample Filter: Lanczos3\n"
                                  "Exclude Images: If they match new size\n"
                                  "Resized Image Folder: " +
                                      target +
                                      "\n"
                                      "Resized Image Prefix: small_\n"
                                      "Resized Image Suffix: \n"
                                      "Sample Name: small_photo.jpg");

  // No errors, no results wanted: the folder is shown and the wizard closes.
  Click(wizard.BtnNext());
  EXPECT_FALSE(wizard.isVisible());
  EXPECT_EQ(Entries(target), QStringList{"small_photo.jpg"});
  // Width 200 to 150 keeps the aspect ratio: 100 × 150 / 200 = 75.
  EXPECT_EQ(ImageIO::Probe(target + "/small_photo.jpg").size, QSize(150, 75));
  // After a clean run without results the output folder is opened, with a trailing separator.
  EXPECT_EQ(host.calls, QStringList({"suspend", "resume", "open " + target + "/"}));
  EXPECT_TRUE(wizard.Files().isEmpty());
}

// More Files hides the wizard but keeps its list; adding good.jpg again does not repeat it, and
// bad.jpg is appended after it.
TEST(ResizeWizard, AFailedFileShowsTheResultsAndAddMoreFilesKeepsTheList) {
  const QString folder = WorkPath("pics");
  MakeJpeg(folder, "good.jpg", {64, 48});
  WriteBytes(folder + "/bad.jpg", "not a picture");
  RecordingHost host;
  TBatchResizeDlg wizard(&host);
  wizard.AddFiles(folder, {"good.jpg"});
  wizard.show();
  Click(wizard.BtnMoreFiles());
  EXPECT_FALSE(wizard.isVisible());
  wizard.AddFiles(folder, {"bad.jpg", "good.jpg"});
  EXPECT_EQ(wizard.Files(), QStringList({folder + "/good.jpg", folder + "/bad.jpg"}));
  wizard.show();
  EXPECT_EQ(wizard.windowTitle(), "Resize 2 Image Files");
  Click(wizard.BtnNext());
  Click(wizard.BtnNext());
  // Answers the question about creating the missing Resized folder, which the next click raises.
  DialogScript::ClickButton("Yes"); // create the Resized folder
  Click(wizard.BtnNext());
  Click(wizard.BtnNext());
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 4);
  ASSERT_EQ(wizard.ResultsListBox()->count(), 2);
  // The default settings halve each side: 64x48 becomes 32x24.
  EXPECT_EQ(wizard.ResultsListBox()->item(0)->text(), "good.jpg - Resized from 64x48 to 32x24");
  EXPECT_TRUE(wizard.ResultsListBox()->item(1)->text().startsWith("bad.jpg - ERROR: "));
  // The total counts only the files that were resized; bad.jpg is left out.
  EXPECT_EQ(wizard.LabelText("LblResultTotalCountValue"), "1");
  EXPECT_EQ(wizard.LabelText("LblResultDimensionsValue"), "32 x 24");
  EXPECT_FALSE(wizard.BtnMoreFiles()->isVisible());
  EXPECT_EQ(wizard.BtnCancel()->text(), "Close");
  Click(wizard.BtnCancel());
  // Closing after errors still opens the output folder.
  EXPECT_EQ(host.calls.last(), "open " + folder + "/Resized/");
  EXPECT_TRUE(wizard.Files().isEmpty());
}

// Four noisy 400x300 JPEGs are large enough that the wizard does not offer to send them unchanged.
TEST(EmailWizard, WebMailPagesCheckTheFolderAndOpenTheMailPage) {
  const QString folder = WorkPath("pics");
  QStringList names;
  for (int i = 0; i < 4; ++i) {
    names << QStringLiteral("photo%1.jpg").arg(i);
    MakeJpeg(folder, names.last(), {400, 300}, true);
  }
  UrlRecorder browser;
  // https links go to browser.Open instead of the system browser for the rest of the test.
  QDesktopServices::setUrlHandler("https", &browser, "Open");
  TEmailSizeDlg wizard(nullptr);
  EXPECT_EQ(wizard.windowTitle(), "No Files to Email");
  wizard.AddFiles(folder, names);
  wizard.show();
  EXPECT_EQ(wizard.windowTitle(), "Email 4 Images");
  EXPECT_FALSE(wizard.CBDontOptimize()->isChecked()) << "four noisy pictures are more than 256 KB";
  EXPECT_TRUE(wizard.SizeLightShape()->toolTip().startsWith("Caution: ") ||
              wizard.SizeLightShape()->toolTip().startsWith("Warning: "));
  Click(wizard.BtnNext());
  // Speed button 2 is the size the summary names Small (28.8K Modem).
  Click(wizard.SpeedButton(2));
  Click(wizard.BtnNext());
  // Method button 1 is the web browser method, which warns about the attachment limit.
  Click(wizard.MethodButton(1));
  EXPECT_EQ(wizard.WebMailWarning()->text(),
            "WARNING: Some Web Browser-based e-mail services limit the number "
            "of file attachments to 3. You have selected 4.");
  Click(wizard.BtnNext());
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 3);

  const QString out = WorkPath("To Email");
  QDir().mkpath(out);
  // A file with the first picture's name already exists, so that output is saved as photo0(2).jpg.
  MakeJpeg(out, "photo0.jpg", {10, 10});
  wizard.EdtTempFolder()->setText(out);
  // A web mail address without a scheme is refused.
  wizard.EdtWebMailURL()->setText("mail.example.org");
  DialogScript::Seen seen;
  DialogScript::ClickButton("OK", &seen);
  Click(wizard.BtnNext());
  EXPECT_TRUE(SeenText(seen, "'mail.example.org' is not valid URL."));
  wizard.EdtWebMailURL()->setText("https://mail.example.org/");
  // Cancel on the duplicate-name warning keeps the wizard on the folder page; OK moves on.
  DialogScript::ClickButton("Cancel", &seen);
  Click(wizard.BtnNext());
  EXPECT_TRUE(SeenText(seen, "'" + out +
                                 "' contains image files. Duplicate files may be renamed (i.e. "
                                 "my_friend.jpg -> my_friend(2).jpg)!"));
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 3);
  DialogScript::ClickButton("OK");
  Click(wizard.BtnNext());
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 4);
  EXPECT_EQ(wizard.SummaryText(),
            "Image File Count: 4\nImage Size: Small (28.8K Modem)\nEmail Method: Web Browser\n"
            "Temp Image Folder: " +
                out + "\nWeb Mail URL: https://mail.example.org/");
  // Turning on the results list makes the run stop on the results page, index 5.
  Click(wizard.CBShowResults());
  Click(wizard.BtnNext());
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 5);
  ASSERT_EQ(wizard.ResultsListBox()->count(), 4);
  EXPECT_TRUE(wizard.ResultsListBox()->item(0)->text().startsWith("photo0.jpg - Resized from 400x300 to "));
  EXPECT_EQ(wizard.Results().value(0), out + "/photo0(2).jpg");
  EXPECT_EQ(wizard.BtnNext()->text(), "Send Email");
  // Send Email opens the web mail address and moves to the last page, where only Close is left.
  Click(wizard.BtnNext());
  // Removed before the checks so a failure cannot leave the handler in place.
  QDesktopServices::unsetUrlHandler("https");
  EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://mail.example.org/")});
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 6);
  EXPECT_FALSE(wizard.BtnNext()->isVisible());
  EXPECT_FALSE(wizard.BtnBack()->isVisible());
  EXPECT_EQ(wizard.BtnCancel()->text(), "Close");
  EXPECT_EQ(wizard.findChild<QLineEdit *>("EdtInstructionsFolder")->text(), out);
}

TEST(EmailWizard, WithoutAMailProgramTheMethodPageStays) {
  // With no desktop set and the data folders pointed at the empty sandbox, no default mail program
  // can be found.
  qunsetenv("XDG_CURRENT_DESKTOP");
  const QByteArray saved = qgetenv("XDG_DATA_DIRS");
  qputenv("XDG_DATA_DIRS", Sandbox::Current()->Work().toUtf8());
  const QString folder = WorkPath("pics");
  MakeJpeg(folder, "small.jpg", {40, 30});
  TEmailSizeDlg wizard(nullptr);
  // Restored right after construction; the NONE label below shows the mail program was looked up
  // while the wizard was built.
  qputenv("XDG_DATA_DIRS", saved);
  EXPECT_EQ(wizard.MethodButton(0)->text(), "Default Application (NONE)");
  wizard.AddFile(folder + "/small.jpg");
  wizard.show();
  // A single small file is left unoptimised, so the results option is disabled.
  EXPECT_TRUE(wizard.CBDontOptimize()->isChecked()) << "a small file is safe to send as it is";
  EXPECT_FALSE(wizard.CBShowResults()->isEnabled());
  EXPECT_EQ(wizard.SizeLightShape()->toolTip(), "These files are safe to send as-is.");
  Click(wizard.BtnNext());
  Click(wizard.BtnNext());
  // Choosing the default application with none installed raises a message, and the wizard stays on
  // the method page.
  Click(wizard.MethodButton(0));
  DialogScript::Seen seen;
  DialogScript::ClickButton("OK", &seen);
  Click(wizard.BtnNext());
  EXPECT_TRUE(SeenText(seen, "There is no default Mail Application installed!"));
  EXPECT_EQ(wizard.OptionPageControl()->currentIndex(), 2);
}

#include "WizardDialogsTest.moc"
