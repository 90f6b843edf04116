/*
 * Exercises the image-saving path end to end with GoogleTest on a running Qt application. The path
 * runs from the pure naming rules and the JPEG quality rule, through the writers, to the format
 * options dialog, the save-as form and its folder model. Writer tests apply options through
 * SaveParameters and read the choices back from the written bytes. Modal dialogs are driven by
 * scripts queued with DialogScript or DialogRunner before the call that opens them; ClickButton
 * queues the answer for the next message box. Most tests build a fresh album folder with MakeAlbum
 * and compare paths against it.
 */
#include "editing/FormatOptionsDlg.h"
#include "editing/SaveAsUnit.h"
#include "editing/SaveFolderModel.h"
#include "editing/SaveNaming.h"
#include "editing/SaveParameters.h"
#include "imaging/ImageSaver.h"

#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// A control of a dialog by its name; fails the test when it is missing.
template <typename T> T *Child(QObject &parent, const char *name) {
  // findChild searches the whole subtree by object name; EXPECT_NE records a miss without leaving
  // the test, so the caller still receives whatever findChild returned.
  T *child = parent.findChild<T *>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

using Outcome = SaveNaming::Check::Outcome;

// These values serve both as save-type ids for SaveNaming and FormatOptionsDlg and as row
// positions in the form's CmbFilter combo box, which the later tests select with
// setCurrentIndex(kPng) and the like; types 5 to 7 have no constant here and appear only in the
// options-page table.
constexpr int kJpeg = 0, kBmp = 1, kPng = 2, kMetafile = 3, kGif = 4, kTiff = 8, kTarga = 9, kPixmap = 10;

QString MakeFolder(const QString &path) {
  // mkpath also succeeds when the folder already exists, so every test can call MakeAlbum again;
  // cleanPath drops doubled or trailing separators so the result compares equal to the folders the
  // form reports.
  EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
  return QDir::cleanPath(path);
}

void WritePicture(const QString &path, int width = 40, int height = 30) {
  // ASSERT_TRUE in a void helper returns only from the helper, so a failed write is recorded but
  // the calling test goes on.
  ASSERT_TRUE(ImageFixtures::TestPattern(width, height).save(path)) << path.toStdString();
}

// A folder with a few pictures of each kind the tests look for.
QString MakeAlbum() {
  // Each file has a role in later tests: beach.jpg (40 x 30) is the replace target and the
  // thumbnail subject, harbour.png (24 x 16) gives the preview dimensions, logo.ico is a type that
  // cannot be saved, and trips is the subfolder for folder checks, double-clicks and drops.
  const QString folder = MakeFolder(ImageFixtures::WorkPath(QStringLiteral("album")));
  WritePicture(folder + QStringLiteral("/beach.jpg"), 40, 30);
  WritePicture(folder + QStringLiteral("/harbour.png"), 24, 16);
  WritePicture(folder + QStringLiteral("/logo.ico"), 16, 16);
  MakeFolder(folder + QStringLiteral("/trips"));
  return folder;
}

// --- naming rules -----------------------------------------------------------

TEST(SaveNamingTest, ProposedAndCompletedNames) {
  // The rule label only labels failure messages; apply lets one table hold functions of different
  // signatures.
  struct Case {
    const char *rule;
    std::function<QString(const QString &)> apply;
    QString in, out;
  };
  // The two-argument rules are wrapped with the PNG type fixed, so they fit the one-argument apply
  // field.
  const auto withPng = [](const QString &name) { return SaveNaming::WithTypeExtension(name, kPng); };
  const auto completePng = [](const QString &name) { return SaveNaming::CompleteName(name, kPng); };
  // Expected behaviour: ico and cur (any case) become bmp, psd and pcd become jpg, a writable
  // extension keeps its case, and a dot in a folder name is no extension. CopyName inserts " copy"
  // before the last extension only ("a.b.tif" gives "a.b copy.tif") and also applies the writable
  // mapping (logo.ico gives "logo copy.bmp"). WithTypeExtension replaces or appends but leaves an
  // empty name empty; CompleteName appends only when no extension is present.
  const Case cases[] = {
      {"writable", SaveNaming::WritableName, "/p/photo.ico", "/p/photo.bmp"},
      {"writable", SaveNaming::WritableName, "/p/photo.CUR", "/p/photo.bmp"},
      {"writable", SaveNaming::WritableName, "scan.psd", "scan.jpg"},
      {"writable", SaveNaming::WritableName, "pic.pcd", "pic.jpg"},
      {"writable", SaveNaming::WritableName, "Photo.JPG", "Photo.JPG"},
      {"writable", SaveNaming::WritableName, "/p.d/noext", "/p.d/noext"},
      {"copy", SaveNaming::CopyName, "/pics/photo.jpg", "/pics/photo copy.jpg"},
      {"copy", SaveNaming::CopyName, "/pics/logo.ico", "/pics/logo copy.bmp"},
      {"copy", SaveNaming::CopyName, "/pics.old/readme", "/pics.old/readme copy"},
      {"copy", SaveNaming::CopyName, "a.b.tif", "a.b copy.tif"},
      {"type extension", withPng, "photo.jpg", "photo.png"},
      {"type extension", withPng, "photo", "photo.png"},
      {"type extension", withPng, "", ""},
      {"complete", completePng, "holiday", "holiday.png"},
      {"complete", completePng, "holiday.jpg", "holiday.jpg"},
      {"complete", completePng, "my.folder/holiday", "my.folder/holiday.png"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.apply(c.in), c.out) << c.rule << ": " << c.in.toStdString();
}

TEST(SaveNamingTest, TheTypeANameBelongsTo) {
  // Matching ignores case (JPEG), knows aliases (dib, g3f, targa), and gives -1 for a type that
  // cannot be saved, a name without extension, and a dot that sits only in a folder name.
  const std::pair<const char *, int> cases[] = {
      {"photo.jpg", kJpeg}, {"photo.JPEG", kJpeg}, {"a.dib", kBmp},    {"x.wmf", kMetafile},
      {"x.emf", kMetafile}, {"anim.gif", kGif},    {"fax.g3f", kTiff}, {"t.targa", kTarga},
      {"p.pbm", kPixmap},   {"logo.ico", -1},      {"noext", -1},      {"/a.png/b", -1},
  };
  for (const auto &[name, type] : cases)
    EXPECT_EQ(SaveNaming::SaveTypeOfName(QString::fromLatin1(name)), type) << name;
}

TEST(SaveNamingTest, CheckingTheTypedName) {
  // The cases walk each outcome of CheckName. Blank or whitespace-only input is Empty with an
  // empty path; an existing subfolder is Folder; an unsaveable or bare trailing-dot extension is
  // Unsupported. A missing subfolder is NoFolder and reports that folder's path. Exists fires
  // whether the name matches as typed or only after the type's extension is added ("harbour" with
  // kPng finds harbour.png). A typed extension wins over the chosen type (new.bmp stays bmp), and
  // an absolute path ignores the folder but still gains the extension (abs with kTiff gives
  // abs.tif).
  const QString folder = MakeAlbum();
  struct Case {
    QString typed;
    int type;
    Outcome outcome;
    QString path;
  };
  const Case cases[] = {
      {"", kJpeg, Outcome::Empty, ""},
      {"   ", kJpeg, Outcome::Empty, ""},
      {"trips", kJpeg, Outcome::Folder, folder + "/trips"},
      {"picture.ico", kJpeg, Outcome::Unsupported, folder + "/picture.ico"},
      {"picture.", kJpeg, Outcome::Unsupported, folder + "/picture."},
      {"nowhere/picture.png", kJpeg, Outcome::NoFolder, folder + "/nowhere"},
      {"beach.jpg", kPng, Outcome::Exists, folder + "/beach.jpg"},
      {"harbour", kPng, Outcome::Exists, folder + "/harbour.png"},
      {"new", kPng, Outcome::Ok, folder + "/new.png"},
      {"trips/new.bmp", kPng, Outcome::Ok, folder + "/trips/new.bmp"},
      {folder + "/trips/abs", kTiff, Outcome::Ok, folder + "/trips/abs.tif"},
  };
  for (const Case &c : cases) {
    const SaveNaming::Check check = SaveNaming::CheckName(folder, c.typed, c.type);
    // The enum is compared as int so a failure prints a readable number.
    EXPECT_EQ(int(check.outcome), int(c.outcome)) << c.typed.toStdString();
    EXPECT_EQ(check.path, c.path) << c.typed.toStdString();
  }
  // The texts are compared character for character; the form test below expects the same strings
  // in its message boxes.
  EXPECT_EQ(SaveNaming::UnsupportedText(QStringLiteral("/a/picture.ico")),
            QStringLiteral("/a/picture.ico is not a supported save format!"));
  EXPECT_EQ(SaveNaming::ReplaceText(QStringLiteral("/a/b.jpg")),
            QStringLiteral("/a/b.jpg already exists!\n\rDo you you want to replace it?"));
}

// --- the JPEG quality rule ----------------------------------------------------

TEST(SaveParametersTest, QualityCountsAsChosenOnlyWhenItDiffersFromTheDefault) {
  // The sequence shows the rule step by step. Without any editing, ApplyTo marks no quality
  // change. Editing opens on the default (85), and a differing value (40) becomes a choice that
  // ApplyTo passes on. A later edit reopens on that choice rather than on the default. Setting the
  // value back to 85 drops the choice.
  SaveParameters parameters;
  SaveImageRequest request;
  parameters.ApplyTo(request);
  EXPECT_FALSE(request.changedJpegQuality) << "without Advanced... the default quality applies";

  parameters.BeginEditing(85);
  EXPECT_EQ(parameters.JpegQuality(), 85) << "the options open on the default";
  parameters.SetJpegQuality(40);
  parameters.EndEditing(85);
  parameters.ApplyTo(request);
  EXPECT_EQ(request.changedJpegQuality, 40);

  parameters.BeginEditing(85);
  EXPECT_EQ(parameters.JpegQuality(), 40) << "a chosen quality is kept for the next look";
  parameters.SetJpegQuality(85);
  parameters.EndEditing(85);
  EXPECT_FALSE(parameters.IsJpegQualityChanged()) << "set back to the default: no longer a choice";

  // No BeginEditing precedes this edit; 30 still differs from 85 and so would count as a choice
  // until Saved clears it, while the other options persist until ImageReplaced resets them.
  parameters.SetJpegQuality(30);
  parameters.Options().png.interlaced = true;
  parameters.EndEditing(85);
  parameters.Saved();
  EXPECT_FALSE(parameters.ChangedJpegQuality()) << "a save ends the choice";
  EXPECT_TRUE(parameters.Options().png.interlaced) << "the other options stay for the next save";
  parameters.ImageReplaced();
  EXPECT_FALSE(parameters.Options().png.interlaced) << "another picture starts afresh";
}

// --- options reach the writers --------------------------------------------------

quint16 Le16(const QByteArray &bytes, qsizetype at) {
  // Reads an unaligned little-endian 16-bit value at a byte offset; the test's readers pass small
  // fixed offsets.
  return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

// The value of a short tag in the first directory of a little-endian TIFF.
int TiffTag(const QByteArray &bytes, int tag) {
  // A little-endian TIFF starts with "II*"; any other start yields -1, so a wrongly typed file
  // shows as a mismatch rather than as garbage.
  if (!bytes.startsWith("II*"))
    return -1;
  // The first directory's byte offset is the 32-bit value at byte 4.
  const qsizetype directory =
      qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + 4));
  // The directory begins with a 16-bit entry count. Entries of 12 bytes follow, each with its tag
  // in the first two bytes and a short value at byte 8. Entry 3 of a directory at offset 8, for
  // example, starts at 8 + 2 + 3 * 12 = 46 and its value is read at 54.
  const int count = Le16(bytes, directory);
  for (int entry = 0; entry < count; ++entry) {
    const qsizetype at = directory + 2 + entry * 12;
    if (Le16(bytes, at) == tag)
      return Le16(bytes, at + 8);
  }
  return -1;
}

TEST(SaveOptionsTest, TheChosenOptionsReachTheFileWritten) {
  struct Case {
    const char *name;
    std::function<void(SaveParameters &)> choose;
    std::function<int(const QByteArray &)> read;
    int expected;
  };
  // Scans past the first two bytes for 0xFF followed by 0xC0 or 0xC2 and returns the second byte;
  // the cases expect 0xC2 only when progressive is chosen.
  const auto sofMarker = [](const QByteArray &bytes) {
    for (qsizetype at = 2; at + 1 < bytes.size(); ++at)
      if (uchar(bytes[at]) == 0xFF && (uchar(bytes[at + 1]) == 0xC0 || uchar(bytes[at + 1]) == 0xC2))
        return int(uchar(bytes[at + 1]));
    return -1;
  };
  using Compression = TiffSaveOptions::Compression;
  // Builds one choose function per compression so each TIFF case differs only in its argument.
  const auto tiff = [](Compression compression) {
    return [compression](SaveParameters &p) { p.Options().tiff.compression = compression; };
  };
  const auto tiffCompression = [](const QByteArray &bytes) { return TiffTag(bytes, 259); };
  // Each case pairs an option choice with the bytes expected to show it. PNG byte 28 is 0 by
  // default and 1 when interlaced. The BMP reader packs two 16-bit fields as first * 10 + second:
  // 8 bits with run-length gives 8 * 10 + 1 = 81, and 24 bits without gives 24 * 10 + 0 = 240. TGA
  // byte 2 is 10 by default and 2 with rle off. The TIFF values are those of the tag
  // tiffCompression reads.
  const Case cases[] = {
      {"a.jpg", [](SaveParameters &) {}, sofMarker, 0xC0},
      {"b.jpg", [](SaveParameters &p) { p.Options().jpeg.progressive = true; }, sofMarker, 0xC2},
      {"c.png", [](SaveParameters &) {}, [](const QByteArray &b) { return int(uchar(b[28])); }, 0},
      {"d.png", [](SaveParameters &p) { p.Options().png.interlaced = true; },
       [](const QByteArray &b) { return int(uchar(b[28])); }, 1},
      {"e.bmp",
       [](SaveParameters &p) {
         p.Options().bmp.bitsPerPixel = 8;
         p.Options().bmp.rle = true;
       },
       [](const QByteArray &b) { return Le16(b, 28) * 10 + Le16(b, 30); }, 81},
      {"f.bmp", [](SaveParameters &p) { p.Options().bmp.bitsPerPixel = 24; },
       [](const QByteArray &b) { return Le16(b, 28) * 10 + Le16(b, 30); }, 240},
      {"g.tga", [](SaveParameters &p) { p.Options().targa.rle = false; },
       [](const QByteArray &b) { return int(uchar(b[2])); }, 2},
      {"h.tga", [](SaveParameters &) {}, [](const QByteArray &b) { return int(uchar(b[2])); }, 10},
      {"none.tif", tiff(Compression::None), tiffCompression, 1},
      {"lzw.tif", tiff(Compression::Lzw), tiffCompression, 5},
      {"deflate.tif", tiff(Compression::Deflate), tiffCompression, 8},
      {"packbits.tif", tiff(Compression::PackBits), tiffCompression, 32773},
      {"jpeg.tif", tiff(Compression::Jpeg), tiffCompression, 7},
      {"g4.tif", tiff(Compression::CcittG4), tiffCompression, 4},
  };
  // A fresh SaveParameters per case keeps one case's options from leaking into the next.
  for (const Case &c : cases) {
    SaveParameters parameters;
    c.choose(parameters);
    SaveImageRequest request;
    request.path = ImageFixtures::WorkPath(QString::fromLatin1(c.name));
    request.current = ImageFixtures::TestPattern(48, 32);
    parameters.ApplyTo(request);
    const SaveImageResult result = ImageSaver::SaveImageFile(request);
    // ASSERT stops the test at the first failed save, since reading back a file that was not
    // written would only add noise.
    ASSERT_TRUE(result.Ok()) << c.name << ": " << result.error.toStdString();
    EXPECT_EQ(c.read(ImageFixtures::ReadBytes(request.path)), c.expected) << c.name;
  }
}

TEST(SaveOptionsTest, AChosenJpegQualityIsWrittenAndTheDefaultOtherwise) {
  const QImage picture = ImageFixtures::TestPattern(160, 120);
  // Saves the same 160 x 120 pattern each time and returns the file size. The default goes both
  // into the request and into the editing calls, mirroring how the form edits quality against the
  // default it was given.
  const auto sizeAt = [&](const QString &name, std::optional<int> quality, int defaultQuality) {
    SaveImageRequest request;
    request.path = ImageFixtures::WorkPath(name);
    request.current = picture;
    request.defaultJpegQuality = defaultQuality;
    SaveParameters parameters;
    if (quality) {
      parameters.BeginEditing(defaultQuality);
      parameters.SetJpegQuality(*quality);
      parameters.EndEditing(defaultQuality);
    }
    parameters.ApplyTo(request);
    EXPECT_TRUE(ImageSaver::SaveImageFile(request).Ok());
    return QFileInfo(request.path).size();
  };
  // Choosing the default (80 of 80) must write exactly the default's bytes, so its size equals the
  // unedited save; 20 must come out smaller and 98 larger.
  const qint64 atDefault = sizeAt(QStringLiteral("default.jpg"), std::nullopt, 80);
  EXPECT_EQ(sizeAt(QStringLiteral("same.jpg"), 80, 80), atDefault);
  EXPECT_LT(sizeAt(QStringLiteral("low.jpg"), 20, 80), atDefault);
  EXPECT_GT(sizeAt(QStringLiteral("high.jpg"), 98, 80), atDefault);
}

// --- the format options dialog ---------------------------------------------------

TEST(FormatOptionsTest, OnePageForEachTypeWithOptions) {
  // Maps each type with options to the page expected on top; types 6 and 7 share one page.
  FormatOptionsDlg dialog;
  const std::pair<int, const char *> pages[] = {
      {0, "PageJpeg"},     {1, "PageBmp"},      {2, "PagePng"},  {4, "PageGif"},   {5, "PagePcx"},
      {6, "PageJpeg2000"}, {7, "PageJpeg2000"}, {8, "PageTiff"}, {9, "PageTarga"},
  };
  SaveParameters parameters;
  for (const auto &[type, page] : pages) {
    QWidget *shown = nullptr;
    // The queued script records the page on top while the dialog is open, then Cancel closes it,
    // so Execute returns false.
    DialogScript::WithDialog(
        [&](QDialog &) { shown = Child<QStackedWidget>(dialog, "StackPages")->currentWidget(); }, "Cancel");
    EXPECT_FALSE(dialog.Execute(type, parameters));
    EXPECT_EQ(shown, Child<QWidget>(dialog, page)) << "type " << type;
  }
  // Metafile, pixmap and out-of-range ids have no page; Execute returns false without opening a
  // dialog, so no script is queued for them.
  for (const int type : {3, 10, -1, 11}) {
    EXPECT_FALSE(FormatOptionsDlg::HasOptions(type));
    EXPECT_FALSE(dialog.Execute(type, parameters)) << "no page, nothing shown";
  }
}

TEST(FormatOptionsTest, EditsGoBackOnOkOnly) {
  FormatOptionsDlg dialog;
  SaveParameters parameters;
  // Edits made in the controls must not reach the parameters when the dialog is cancelled:
  // compression stays AsLoaded.
  DialogScript::WithDialog(
      [&](QDialog &) {
        Child<QComboBox>(dialog, "CmbTiffCompression")
            ->setCurrentIndex(int(TiffSaveOptions::Compression::Deflate));
        Child<QSpinBox>(dialog, "SpinTiffJpegQuality")->setValue(33);
      },
      "Cancel");
  dialog.Execute(kTiff, parameters);
  EXPECT_EQ(parameters.Options().tiff.compression, TiffSaveOptions::Compression::AsLoaded);

  // The same dialog object is reused; its combo reopening at index 0, the position the test pairs
  // with AsLoaded, shows the cancelled edit did not stay in the controls either.
  DialogScript::WithDialog(
      [&](QDialog &) {
        EXPECT_EQ(Child<QComboBox>(dialog, "CmbTiffCompression")->currentIndex(), 0)
            << "Cancel left nothing behind";
        Child<QComboBox>(dialog, "CmbTiffCompression")
            ->setCurrentIndex(int(TiffSaveOptions::Compression::Deflate));
      },
      "OK");
  EXPECT_TRUE(dialog.Execute(kTiff, parameters));
  EXPECT_EQ(parameters.Options().tiff.compression, TiffSaveOptions::Compression::Deflate);

  // The run-length box starts disabled; depth row 3 enables it, and after OK the parameters hold 8
  // bits per pixel with rle on.
  DialogScript::WithDialog(
      [&](QDialog &) {
        EXPECT_FALSE(Child<QCheckBox>(dialog, "CBBmpRle")->isEnabled())
            << "run-length needs 16 or 256 colours";
        Child<QComboBox>(dialog, "CmbBmpDepth")->setCurrentIndex(3);
        EXPECT_TRUE(Child<QCheckBox>(dialog, "CBBmpRle")->isEnabled());
        Child<QCheckBox>(dialog, "CBBmpRle")->setChecked(true);
      },
      "OK");
  EXPECT_TRUE(dialog.Execute(kBmp, parameters));
  EXPECT_EQ(parameters.Options().bmp.bitsPerPixel, 8);
  EXPECT_TRUE(parameters.Options().bmp.rle);
}

// --- the save dialog -------------------------------------------------------------

QString Picked(TSaveAsForm &form) { return Child<QComboBox>(form, "CmbFileName")->currentText(); }

// Press, release, double-click, release, as a window system delivers them.
void DoubleClick(QWidget *widget, QPoint at) {
  // Delivers the four events synchronously through sendEvent, carrying the left button as held on
  // press and double-click and as released otherwise, with both local and global positions, so the
  // view runs its own double-click handling.
  const QPointF local(at);
  const QPointF global(widget->mapToGlobal(at));
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    const bool down = type != QEvent::MouseButtonRelease;
    QMouseEvent event(type, local, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }
}

// Waits for the folder list's thumbnails or the preview, which come from
// the loader's threads.
bool WaitFor(QObject *sender, const char *signal) {
  // The spy only sees emissions after it is made, so a signal already sent before the call is
  // missed and the wait runs out after 20 seconds.
  QSignalSpy spy(sender, signal);
  return spy.wait(20000);
}

TEST(SaveAsFormTest, StartsInThePicturesFolderAndProposesWritableNames) {
  // Pictures is created under the sandbox home before the form is built, and the test then expects
  // it both as start folder and as current folder.
  const QString pictures = MakeFolder(Sandbox::Current()->Home() + QStringLiteral("/Pictures"));
  const QString album = MakeAlbum();
  TSaveAsForm form;
  EXPECT_EQ(form.StartFolder(), pictures);
  EXPECT_EQ(form.Folder(), pictures);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Save Image As..."));

  struct Case {
    QString path;
    QString name;
    int type;
    bool selected;
  };
  // SetSaveFile moves to the file's folder, proposes a writable name and sets the type from it.
  // The list item is selected only when the proposed name exists there: beach.jpg and harbour.png
  // do, logo.bmp and scan.jpg do not. The "notes" case depends on running after harbour.png, whose
  // PNG type it keeps.
  const Case cases[] = {
      {album + "/beach.jpg", "beach.jpg", kJpeg, true}, {album + "/logo.ico", "logo.bmp", kBmp, false},
      {album + "/scan.psd", "scan.jpg", kJpeg, false},  {album + "/harbour.png", "harbour.png", kPng, true},
      {album + "/notes", "notes", kPng, false}, // no extension: the type stays
  };
  for (const Case &c : cases) {
    form.SetSaveFile(c.path);
    EXPECT_EQ(form.Folder(), album);
    EXPECT_EQ(Picked(form), c.name);
    EXPECT_EQ(form.SaveType(), c.type) << c.name.toStdString();
    EXPECT_EQ(form.ListView()->selectionModel()->hasSelection(), c.selected) << c.name.toStdString();
  }
  // The test expects the bare name joined to the Pictures folder rather than the album last shown,
  // with the type following the gif extension.
  form.SetSaveName(QStringLiteral("download.gif"));
  EXPECT_EQ(form.GetSaveFileName(), pictures + QStringLiteral("/download.gif"));
  EXPECT_EQ(form.SaveType(), kGif);
}

TEST(SaveAsFormTest, TheMessagesOfTheNameCheckAndTheAnswers) {
  const QString album = MakeAlbum();
  TSaveAsForm form;
  SaveParameters parameters;
  // Each Seen collects the texts of the message boxes it answered, checked after Execute returns.
  DialogScript::Seen unsupported;
  DialogScript::Seen replace;
  // Answers are queued with ClickButton before the click that raises each message. An empty name
  // stays open without a message. picture.ico draws the unsupported message, answered OK.
  // beach.jpg draws the replace question; No keeps the form open. With Yes queued and beach.jpg
  // typed again, the closing Save click is answered Yes, so Execute returns that path. The last
  // value in the Execute argument is the page count the script expects: 1 leaves CBCurrentOnly
  // disabled.
  DialogScript::WithDialog(
      [&](QDialog &) {
        EXPECT_FALSE(Child<QCheckBox>(form, "CBCurrentOnly")->isEnabled()) << "one page only";
        EXPECT_EQ(Picked(form), QStringLiteral("beach copy.jpg"));
        Child<QComboBox>(form, "CmbFileName")->setEditText(QString());
        Child<QPushButton>(form, "BtnSave")->click(); // nothing typed: stays open, says nothing
        EXPECT_TRUE(form.isVisible());
        DialogScript::ClickButton(QStringLiteral("OK"), &unsupported);
        Child<QComboBox>(form, "CmbFileName")->setEditText(QStringLiteral("picture.ico"));
        Child<QPushButton>(form, "BtnSave")->click();
        DialogScript::ClickButton(QStringLiteral("No"), &replace);
        Child<QComboBox>(form, "CmbFileName")->setEditText(QStringLiteral("beach.jpg"));
        Child<QPushButton>(form, "BtnSave")->click();
        EXPECT_TRUE(form.isVisible()) << "No keeps the dialog open";
        DialogScript::ClickButton(QStringLiteral("Yes"));
        Child<QComboBox>(form, "CmbFileName")->setEditText(QStringLiteral("beach.jpg"));
      },
      QStringLiteral("Save"));
  // The third argument is the default JPEG quality the form works against, as the Advanced test
  // shows with 75.
  const std::optional<SaveAsChoice> choice =
      form.Execute({album + QStringLiteral("/beach.jpg"), true, false, false, 1}, parameters, 80);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->path, album + QStringLiteral("/beach.jpg"));
  EXPECT_EQ(choice->saveType, kJpeg);
  EXPECT_TRUE(choice->openSavedImage);
  EXPECT_FALSE(choice->currentPageOnly);
  // True when any recorded message text equals the given one.
  const auto shows = [](const DialogScript::Seen &seen, const QString &text) {
    return std::find(seen.texts.begin(), seen.texts.end(), text) != seen.texts.end();
  };
  EXPECT_TRUE(shows(unsupported, album + QStringLiteral("/picture.ico is not a supported save format!")));
  EXPECT_TRUE(
      shows(replace, album + QStringLiteral("/beach.jpg already exists!\n\rDo you you want to replace it?")));
}

TEST(SaveAsFormTest, ANameWithoutExtensionTakesTheTypeAndTheChecksBoxesStay) {
  const QString album = MakeAlbum();
  TSaveAsForm form;
  SaveParameters parameters;
  // QueueScript is used because Return in the name closes the form itself, leaving no button for
  // WithDialog to click. The proposed scan.tif becomes scan.png when PNG is picked, and the list
  // then holds only harbour.png among files. The typed "holiday" replaces the selected text and
  // gains .png from the type, giving holiday.png.
  DialogRunner::QueueScript([&](QDialog &) {
    EXPECT_TRUE(Child<QCheckBox>(form, "CBCurrentOnly")->isEnabled()) << "four pages";
    Child<QComboBox>(form, "CmbFilter")->setCurrentIndex(kPng);
    EXPECT_EQ(Picked(form), QStringLiteral("scan.png")) << "a type change renames";
    EXPECT_EQ(form.Model().FileNames(), QStringList{QStringLiteral("harbour.png")}) << "its masks apply";
    Child<QCheckBox>(form, "CBCurrentOnly")->setChecked(true);
    Child<QCheckBox>(form, "CBOpenSavedImage")->setChecked(false);
    QLineEdit *name = Child<QComboBox>(form, "CmbFileName")->lineEdit();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("holiday"));
    QTest::keyClick(name, Qt::Key_Return); // Enter in the name saves
    EXPECT_FALSE(form.isVisible());
  });
  std::optional<SaveAsChoice> choice =
      form.Execute({album + QStringLiteral("/scan.tif"), false, false, false, 4}, parameters, 80);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->path, album + QStringLiteral("/holiday.png"));
  EXPECT_EQ(choice->saveType, kPng);
  EXPECT_TRUE(choice->currentPageOnly);
  EXPECT_FALSE(choice->openSavedImage);

  // A one-page picture next: page-only does not apply, the boxes keep their state.
  DialogScript::WithDialog(
      [&](QDialog &) {
        EXPECT_FALSE(Child<QCheckBox>(form, "CBOpenSavedImage")->isChecked());
        EXPECT_EQ(form.Folder(), album) << "a new picture stays in the folder last shown";
      },
      QStringLiteral("Cancel"));
  EXPECT_FALSE(
      form.Execute({QStringLiteral("/nowhere/Untitled.png"), false, false, true, 1}, parameters, 80));
}

TEST(SaveAsFormTest, FourViewStylesOverOneListAndSelection) {
  const QString album = MakeAlbum();
  TSaveAsForm form;
  // The form is shown so that the visibility checks below can hold.
  form.show();
  form.SetSaveFile(album + QStringLiteral("/beach.jpg"));
  EXPECT_EQ(form.GetViewStyle(), TSaveAsForm::ViewStyle::List) << "the first style is List";
  QMenu *menu = Child<QToolButton>(form, "BtnViewMode")->menu();
  ASSERT_NE(menu, nullptr);
  QStringList captions;
  for (QAction *action : menu->actions())
    captions << action->text();
  EXPECT_EQ(captions, (QStringList{"Thumbnails", "Icons", "List", "Details"}));

  auto *list = Child<QListView>(form, "StShellList");
  auto *details = Child<QTreeView>(form, "StShellListDetails");
  struct Case {
    int action;
    QAbstractItemView *view;
    QListView::ViewMode mode;
    bool thumbnails;
  };
  // The actions are triggered out of menu order to show every switch keeps the beach.jpg
  // selection. Three styles share the list view and differ in view mode; Details swaps in the tree
  // view. Only Thumbnails sets a valid thumbnail size.
  const Case cases[] = {{0, list, QListView::IconMode, true},
                        {1, list, QListView::IconMode, false},
                        {3, details, QListView::ListMode, false},
                        {2, list, QListView::ListMode, false}};
  for (const Case &c : cases) {
    menu->actions()[c.action]->trigger();
    EXPECT_TRUE(menu->actions()[c.action]->isChecked());
    EXPECT_EQ(form.ListView(), c.view);
    EXPECT_TRUE(c.view->isVisible());
    EXPECT_EQ(list->viewMode(), c.mode);
    EXPECT_EQ(form.Model().ThumbnailSize().isValid(), c.thumbnails);
    EXPECT_EQ(form.Model().NameOf(c.view->currentIndex().row()), QStringLiteral("beach.jpg"))
        << "selection kept";
  }

  // Thumbnails show the picture itself in place of the file icon.
  menu->actions()[0]->trigger();
  // The first DecorationRole request is discarded and serves only to start the thumbnail load; the
  // test then waits for dataChanged and asks again.
  const QModelIndex beach = form.Model().index(form.Model().RowOf(QStringLiteral("beach.jpg")), 0);
  (void)form.Model().data(beach, Qt::DecorationRole);
  ASSERT_TRUE(WaitFor(&form.Model(), SIGNAL(dataChanged(QModelIndex, QModelIndex, QList<int>))));
  const QVariant decoration = form.Model().data(beach, Qt::DecorationRole);
  // A 40 x 30 picture centred in the 96 x 96 thumbnail covers x 28 to 67 and y 33 to 62, so (48,
  // 48) is opaque and (20, 20) stays transparent.
  ASSERT_EQ(decoration.typeId(), QMetaType::QPixmap);
  const QImage thumbnail = decoration.value<QPixmap>().toImage();
  EXPECT_EQ(thumbnail.size(), QSize(96, 96)) << "every item the same size";
  EXPECT_EQ(qAlpha(thumbnail.pixel(48, 48)), 255) << "the picture in the middle";
  EXPECT_EQ(qAlpha(thumbnail.pixel(20, 20)), 0) << "a 40 x 30 picture is not enlarged";
}

TEST(SaveAsFormTest, PreviewLabelsAndTheAdvancedButton) {
  const QString album = MakeAlbum();
  TSaveAsForm form;
  form.show();
  // Before anything is previewed the labels show their bare captions.
  EXPECT_EQ(Child<QLabel>(form, "LblDimensions")->text(), QStringLiteral("Dimensions:"));
  EXPECT_EQ(Child<QLabel>(form, "LblSize")->text(), QStringLiteral("Size:"));
  EXPECT_EQ(Child<QLabel>(form, "LblModified")->text(), QStringLiteral("Modified Date:"));

  form.SetSaveFile(album + QStringLiteral("/harbour.png"));
  // The preview may already be ready when SetSaveFile returns; waiting only while the label is
  // still bare avoids a spy that misses the signal and times out.
  if (Child<QLabel>(form, "LblDimensions")->text() == QStringLiteral("Dimensions:")) {
    ASSERT_TRUE(WaitFor(&form, SIGNAL(PreviewReady())));
  }
  EXPECT_EQ(form.PreviewedFile(), album + QStringLiteral("/harbour.png"));
  EXPECT_EQ(Child<QLabel>(form, "LblDimensions")->text(), QStringLiteral("Dimensions: 24 x 16"));
  EXPECT_TRUE(Child<QLabel>(form, "LblSize")->text().startsWith(QStringLiteral("Size: ")));
  EXPECT_TRUE(Child<QLabel>(form, "LblModified")->text().startsWith(QStringLiteral("Modified Date: ")));

  // A folder selected: nothing to preview.
  Child<QComboBox>(form, "CmbFilter")->setCurrentIndex(kJpeg);
  // Selecting the trips folder clears the previewed file and resets the labels.
  form.ListView()->setCurrentIndex(form.Model().index(form.Model().RowOf(QStringLiteral("trips")), 0));
  EXPECT_TRUE(form.PreviewedFile().isEmpty());
  EXPECT_EQ(Child<QLabel>(form, "LblDimensions")->text(), QStringLiteral("Dimensions:"));

  // Advanced is enabled for every type but metafile and pixmap, the same two that
  // FormatOptionsDlg::HasOptions rejects; the combo holds 11 types.
  for (int type = 0; type < Child<QComboBox>(form, "CmbFilter")->count(); ++type) {
    Child<QComboBox>(form, "CmbFilter")->setCurrentIndex(type);
    EXPECT_EQ(Child<QPushButton>(form, "BtnAdvanced")->isEnabled(), type != kMetafile && type != kPixmap)
        << type;
  }
  EXPECT_EQ(Child<QComboBox>(form, "CmbFilter")->itemText(kJpeg),
            QStringLiteral("JPEG Bitmap (*.jpeg,*.jpg,*.jpe)"));
  EXPECT_EQ(Child<QComboBox>(form, "CmbFilter")->count(), 11);
}

TEST(SaveAsFormTest, AdvancedKeepsTheQualityRule) {
  const QString album = MakeAlbum();
  TSaveAsForm form;
  SaveParameters parameters;
  // Queues a script for the next options dialog that sets the quality and presses OK; inside the
  // form's script it is queued before the Advanced click that opens that dialog.
  const auto setQuality = [](int quality) {
    DialogScript::WithDialog(
        [quality](QDialog &dialog) {
          auto *spin = dialog.findChild<QSpinBox *>(QStringLiteral("SpinJpegQuality"));
          ASSERT_NE(spin, nullptr);
          spin->setValue(quality);
        },
        QStringLiteral("OK"));
  };
  int shownQuality = 0;
  // The first Advanced run sets 55; the second only reads the spin box to show the choice is
  // reopened, then cancels. The form itself is cancelled, yet the choice stays in the parameters.
  DialogScript::WithDialog(
      [&](QDialog &) {
        setQuality(55);
        Child<QPushButton>(form, "BtnAdvanced")->click();
        DialogScript::WithDialog(
            [&](QDialog &dialog) { shownQuality = dialog.findChild<QSpinBox *>("SpinJpegQuality")->value(); },
            QStringLiteral("Cancel"));
        Child<QPushButton>(form, "BtnAdvanced")->click();
      },
      QStringLiteral("Cancel"));
  // The leftover 12 is not reported; the test expects 55 both as the shown value and as the
  // changed quality.
  parameters.SetJpegQuality(12); // left over from an earlier picture: not a choice
  form.Execute({album + QStringLiteral("/beach.jpg"), false, false, false, 1}, parameters, 75);
  EXPECT_EQ(shownQuality, 55);
  EXPECT_EQ(parameters.ChangedJpegQuality(), 55);

  // Setting the quality equal to the default of 75 clears the choice.
  DialogScript::WithDialog(
      [&](QDialog &) {
        setQuality(75);
        Child<QPushButton>(form, "BtnAdvanced")->click();
      },
      QStringLiteral("Cancel"));
  form.Execute({album + QStringLiteral("/beach.jpg"), false, false, false, 1}, parameters, 75);
  EXPECT_FALSE(parameters.IsJpegQualityChanged()) << "back on the default is no choice";
}

TEST(SaveAsFormTest, DoubleClickSavesDeleteTrashesAndF5Reads) {
  const QString album = MakeAlbum();
  TSaveAsForm form;
  SaveParameters parameters;
  // pier.jpg exists before the form lists the folder, so it appears as a row to delete.
  WritePicture(album + QStringLiteral("/pier.jpg"));
  // The double-click at the end closes the dialog: no button to click then.
  DialogRunner::QueueScript([&](QDialog &) {
    QAbstractItemView *view = form.ListView();
    // Delete, with the question first.
    view->selectionModel()->setCurrentIndex(
        form.Model().index(form.Model().RowOf(QStringLiteral("pier.jpg")), 0),
        QItemSelectionModel::ClearAndSelect);
    view->setFocus();
    DialogScript::ClickButton(QStringLiteral("No"));
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_TRUE(QFile::exists(album + QStringLiteral("/pier.jpg")));
    DialogScript::ClickButton(QStringLiteral("Yes"));
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_FALSE(QFile::exists(album + QStringLiteral("/pier.jpg")));
    EXPECT_EQ(form.Model().RowOf(QStringLiteral("pier.jpg")), -1);

    // A file made behind the dialog's back appears on F5.
    WritePicture(album + QStringLiteral("/late.jpg"));
    // F5 rereads the folder, and the name drop-down follows, listing late.jpg but never logo.ico,
    // which cannot be saved.
    QTest::keyClick(view, Qt::Key_F5);
    const int late = form.Model().RowOf(QStringLiteral("late.jpg"));
    ASSERT_GE(late, 0);
    EXPECT_GE(Child<QComboBox>(form, "CmbFileName")->findText(QStringLiteral("late.jpg")), 0)
        << "the drop-down follows";
    EXPECT_LT(Child<QComboBox>(form, "CmbFileName")->findText(QStringLiteral("logo.ico")), 0)
        << "not a save format";

    // Double-clicking a folder opens it; double-clicking a file saves over it.
    view->doItemsLayout(); // as the next paint would
    // visualRect is only meaningful after layout, which is why doItemsLayout runs before each
    // index is located.
    const QModelIndex trips = form.Model().index(form.Model().RowOf(QStringLiteral("trips")), 0);
    // Double-clicking a folder opens it; BtnBackFolder returns to the album.
    DoubleClick(view->viewport(), view->visualRect(trips).center());
    EXPECT_EQ(form.Folder(), album + QStringLiteral("/trips"));
    Child<QToolButton>(form, "BtnBackFolder")->click();
    EXPECT_EQ(form.Folder(), album);
    view->doItemsLayout();
    const QModelIndex beach = form.Model().index(form.Model().RowOf(QStringLiteral("beach.jpg")), 0);
    // beach.jpg exists, so the double-click raises the replace question, answered Yes, and the
    // form closes returning beach.jpg.
    DialogScript::ClickButton(QStringLiteral("Yes"));
    DoubleClick(view->viewport(), view->visualRect(beach).center());
    EXPECT_FALSE(form.isVisible());
  });
  const std::optional<SaveAsChoice> choice =
      form.Execute({album + QStringLiteral("/new.jpg"), false, false, false, 1}, parameters, 80);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->path, album + QStringLiteral("/beach.jpg"));
  bool trashed = false;
  // Deleted files are expected in the sandbox's Trash/files folder, found by a name ending in
  // pier.jpg.
  for (QDirIterator it(Sandbox::Current()->DataHome() + QStringLiteral("/Trash/files")); it.hasNext();)
    trashed = trashed || it.next().endsWith(QStringLiteral("pier.jpg"));
  EXPECT_TRUE(trashed);
}

TEST(SaveAsFormTest, NewFoldersAreNumbered) {
  // The first click creates "New Folder" and opens its name for editing; Escape keeps that name.
  // The second click finds it taken and makes "New Folder (2)", which becomes current.
  const QString album = MakeAlbum();
  TSaveAsForm form;
  form.show();
  form.SetFolder(album);
  Child<QToolButton>(form, "BtnNewFolder")->click();
  auto *editor = form.ListView()->findChild<QLineEdit *>();
  ASSERT_NE(editor, nullptr) << "the new folder's name is offered for editing";
  EXPECT_EQ(editor->text(), QStringLiteral("New Folder"));
  QTest::keyClick(editor, Qt::Key_Escape); // keep the proposed name
  Child<QToolButton>(form, "BtnNewFolder")->click();
  EXPECT_TRUE(QFileInfo(album + QStringLiteral("/New Folder")).isDir());
  EXPECT_TRUE(QFileInfo(album + QStringLiteral("/New Folder (2)")).isDir());
  EXPECT_EQ(form.Model().NameOf(form.ListView()->currentIndex().row()), QStringLiteral("New Folder (2)"));
}

TEST(SaveFolderModelTest, DropsAndRenamesNeverReplace) {
  const QString album = MakeAlbum();
  WritePicture(album + QStringLiteral("/trips/beach.jpg"), 8, 8);
  const QString elsewhere = MakeFolder(ImageFixtures::WorkPath(QStringLiteral("elsewhere")));
  WritePicture(elsewhere + QStringLiteral("/far.jpg"));
  SaveFolderModel model;
  // Failures are counted through OperationFailed, which is emitted once per refused drop or
  // rename.
  model.SetMasks(QStringLiteral("*.jpg;*.png"));
  ASSERT_TRUE(model.SetFolder(album));
  QSignalSpy failures(&model, &SaveFolderModel::OperationFailed);
  // Builds mime data of local file URLs; row and column -1 with a parent index drop onto that
  // item, while an invalid index drops onto the listed folder itself.
  const auto drop = [&](const QStringList &paths, Qt::DropAction action, const QModelIndex &onto) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
      urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    return model.dropMimeData(&data, action, -1, -1, onto);
  };
  const QModelIndex trips = model.index(model.RowOf(QStringLiteral("trips")), 0);
  const QModelIndex harbour = model.index(model.RowOf(QStringLiteral("harbour.png")), 0);
  EXPECT_FALSE(model.flags(harbour).testFlag(Qt::ItemIsDropEnabled)) << "a file takes no drops";
  // Moving harbour.png into trips removes its row immediately.
  EXPECT_TRUE(drop({album + QStringLiteral("/harbour.png")}, Qt::MoveAction, trips));
  EXPECT_TRUE(QFile::exists(album + QStringLiteral("/trips/harbour.png")));
  EXPECT_EQ(model.RowOf(QStringLiteral("harbour.png")), -1) << "the list follows at once";

  // The name is taken in trips: both files stay as they were, and the user is told.
  const QByteArray before = ImageFixtures::ReadBytes(album + QStringLiteral("/trips/beach.jpg"));
  // trips already holds an 8 x 8 beach.jpg: the move is refused, both files stay byte for byte,
  // and one failure is counted.
  EXPECT_FALSE(drop({album + QStringLiteral("/beach.jpg")}, Qt::MoveAction,
                    model.index(model.RowOf(QStringLiteral("trips")), 0)));
  EXPECT_TRUE(QFile::exists(album + QStringLiteral("/beach.jpg")));
  EXPECT_EQ(ImageFixtures::ReadBytes(album + QStringLiteral("/trips/beach.jpg")), before);
  EXPECT_EQ(failures.count(), 1);

  // From another folder onto the list itself, as a copy.
  EXPECT_TRUE(drop({elsewhere + QStringLiteral("/far.jpg")}, Qt::CopyAction, QModelIndex()));
  EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/far.jpg")));
  EXPECT_GE(model.RowOf(QStringLiteral("far.jpg")), 0);

  // Renaming in the list: never onto a name in use.
  const auto rename = [&](const char *from, const char *to) {
    // setData with the default edit role renames the file of that row; a taken name is refused and
    // counted as the second failure.
    return model.setData(model.index(model.RowOf(QString::fromLatin1(from)), 0), QString::fromLatin1(to));
  };
  EXPECT_FALSE(rename("beach.jpg", "far.jpg"));
  EXPECT_EQ(failures.count(), 2);
  EXPECT_TRUE(rename("beach.jpg", "shore.jpg"));
  EXPECT_TRUE(QFile::exists(album + QStringLiteral("/shore.jpg")));
  EXPECT_TRUE(QFile::exists(album + QStringLiteral("/far.jpg")));
}

} // namespace
