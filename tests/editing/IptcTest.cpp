/*
 * Tests the IPTC form and the functions that read and write its rows, checked against exiv2
 * through both its library and its command-line tool run by RunTool. Helpers build a JPEG in the
 * work folder, parse the tool's IPTC listing into a key-to-values multimap, apply tool modify
 * commands, read raw datum bytes through the library, and cut out the compressed picture data.
 * With that data, a save can be shown to leave the image untouched. IptcDatasets fixes the order
 * of the form's 31 rows and of the values lists passed to WriteIptcFields and returned by
 * ReadIptcFields, so kCityRow and kKeywordsRow are indexes into that list. Saves are also checked
 * for keeping the file mode, leaving no temporary files, and failing without changing anything.
 */
#include "editing/IptcUnit.h"
#include "imaging/IptcData.h"

#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <gtest/gtest.h>

#include <ostream>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

#include <sys/stat.h>

#include <map>

using namespace ImageFixtures;

namespace {

// Index 8 of the IptcDatasets list, dataset 90.
constexpr int kCityRow = 8;
// Index 2 of the IptcDatasets list, dataset 25.
constexpr int kKeywordsRow = 2;

// A fresh 64 by 48 pattern saved at quality 90, with no IPTC data. A failed save is only recorded,
// and the path is still returned.
QString MakeJpeg(const QString &name) {
  const QString path = WorkPath(name);
  EXPECT_TRUE(TestPattern(64, 48).save(path, "JPEG", 90));
  return path;
}

// What exiv2's own command-line tool reads: key -> values in file order.
std::multimap<QString, QString> Exiv2ToolIptc(const QString &path) {
  QString output;
  EXPECT_TRUE(RunTool(QStringLiteral("exiv2"), {QStringLiteral("-q"), QStringLiteral("-pi"), path}, &output))
      << output.toStdString();
  std::multimap<QString, QString> entries;
  // Captures the key and the remaining text after the type and count columns. The value may be
  // empty, which is how empty rows show up; lines not starting with "Iptc." are skipped.
  static const QRegularExpression line(QStringLiteral("^(Iptc\\.\\S+)\\s+\\S+\\s+(\\d+)\\s*(.*)$"));
  for (const QString &text : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch match = line.match(text);
    if (match.hasMatch())
      entries.emplace(match.captured(1), match.captured(3));
  }
  return entries;
}

bool Exiv2Tool(const QString &path, const QStringList &commands) {
  // Each command gets its own -M option, and the tool applies them in the given order.
  QStringList arguments;
  for (const QString &command : commands)
    arguments << QStringLiteral("-M") << command;
  arguments << path;
  QString output;
  const bool ran = RunTool(QStringLiteral("exiv2"), arguments, &output);
  EXPECT_TRUE(ran) << output.toStdString();
  return ran;
}

// Goes through the exiv2 library rather than the tool, so raw datum bytes can be compared.
Exiv2::IptcData IptcOf(const QString &path) {
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  image->readMetadata();
  return image->iptcData();
}

// Copies the stored bytes unchanged, so the checks compare the exact encoding rather than decoded
// text.
std::string BytesOf(const Exiv2::Iptcdatum &datum) {
  std::string bytes(size_t(datum.size()), '\0');
  datum.copy(reinterpret_cast<Exiv2::byte *>(bytes.data()), Exiv2::bigEndian);
  return bytes;
}

// The entropy-coded picture from the first start-of-scan marker on; metadata
// lives before it.
QByteArray ScanDataOf(const QString &path) {
  const QByteArray bytes = ReadBytes(path);
  const qsizetype start = bytes.indexOf(QByteArray("\xff\xda", 2));
  // Empty when no start-of-scan marker is found; callers assert the first result is not empty.
  return start < 0 ? QByteArray() : bytes.mid(start);
}

// One empty string per row, the values list of a picture with no IPTC data.
QStringList EmptyValues() { return QStringList(IptcFields().size(), QString()); }

QStringList LeftoverFiles(const QString &folder, const QString &keep) {
  // Hidden files are listed too, so a leftover temporary file from a save shows up here.
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  names.removeAll(keep);
  return names;
}

} // namespace

TEST(IptcFieldsTest, ThirtyOneRowsInTheirOrderWithTheirLabels) {
  // The rows follow this order, not numeric dataset order.
  EXPECT_EQ(IptcDatasets(), QList<int>({5, 120, 25, 40, 55, 60, 80, 85, 90, 95, 100, 101, 103, 110, 115, 122,
                                        7, 10,  15, 20, 22, 30, 35, 45, 47, 50, 65,  70,  75,  116, 130}));
  TIptcForm form;
  QTableWidget *grid = form.StringGrid1();
  ASSERT_EQ(grid->rowCount(), 31);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("IPTC Info"));
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Property name"));
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
  EXPECT_EQ(grid->columnWidth(0), 225);
  EXPECT_EQ(grid->rowHeight(0), 18);
  EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("Object name"));
  EXPECT_EQ(grid->item(5, 0)->text(), QStringLiteral("Time Created (HHMMSS\u00b1HHMM)"));
  EXPECT_EQ(grid->item(6, 0)->text(), QStringLiteral("By-line"));
  // Rows 6 and 7 (datasets 80 and 85) carry the same label.
  EXPECT_EQ(grid->item(7, 0)->text(), QStringLiteral("By-line"));
  EXPECT_EQ(grid->item(28, 0)->text(), QStringLiteral("Object Cycle (a=morning, b=evening, c=both)"));
  EXPECT_EQ(grid->item(30, 0)->text(), QStringLiteral("Image Type"));
  // Row 3's label cell cannot be selected.
  EXPECT_FALSE(grid->item(3, 0)->flags().testFlag(Qt::ItemIsSelectable));
}

TEST(IptcFieldsTest, TheCommandIsForJpegAndTiffFilesOfTheirOwn) {
  const QString jpeg = QStringLiteral("/pictures/a.JPG");
  // The extension is matched without regard to case, as "a.JPG" shows. The web folder, new image
  // and slide show flags and an empty view each turn the command off.
  EXPECT_TRUE(IptcInfoEnabled(false, true, false, false, jpeg));
  EXPECT_TRUE(IptcInfoEnabled(false, true, false, false, QStringLiteral("/pictures/a.tiff")));
  EXPECT_FALSE(IptcInfoEnabled(false, true, false, false, QStringLiteral("/pictures/a.png")));
  EXPECT_FALSE(IptcInfoEnabled(false, true, false, true, jpeg));   // web folder
  EXPECT_FALSE(IptcInfoEnabled(false, true, true, false, jpeg));   // new image
  EXPECT_FALSE(IptcInfoEnabled(true, true, false, false, jpeg));   // slide show
  EXPECT_FALSE(IptcInfoEnabled(false, false, false, false, jpeg)); // empty view
}

// The user types into the real grid and presses the real "Save"; exiv2's
// own tool then finds every row, the empty ones too, and the picture's
// compressed data is byte for byte what it was.
TEST(IptcFormTest, SavingOneCityWritesAllRowsAndLeavesThePictureAlone) {
  const QString path = MakeJpeg(QStringLiteral("plain.jpg"));
  const QByteArray scanBefore = ScanDataOf(path);
  ASSERT_FALSE(scanBefore.isEmpty());
  // A mode other than the default, so the later mode check proves the save kept the file's own
  // mode.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

  TIptcForm form;
  QStringList seenBefore;
  DialogScript::WithDialog(
      [&](QDialog &) {
        // Read while the dialog is open, before any typing, to show the grid starts empty for this
        // file.
        seenBefore = form.Values();
        QTableWidget *grid = form.StringGrid1();
        grid->setCurrentCell(kCityRow, 1);
        // Opens the cell editor as a double-click would. The typing below goes into that editor,
        // not straight into the item.
        grid->editItem(grid->item(kCityRow, 1));
        auto *editor = grid->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QStringLiteral("Z"));
        // keyClicks() takes ASCII only.
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QStringLiteral("\u00fc"), Qt::NoModifier);
        QTest::keyClicks(editor, QStringLiteral("rich"));
      },
      QStringLiteral("Save"));
  // ShowFor returns true when Save closes the dialog.
  EXPECT_TRUE(form.ShowFor(path));
  EXPECT_EQ(seenBefore, EmptyValues());
  // A JPEG is editable, so the button stays "Cancel"; a read-only TIFF shows "Close".
  EXPECT_EQ(form.BtnCancel()->text(), QStringLiteral("Cancel"));

  const auto entries = Exiv2ToolIptc(path);
  int rowsFound = 0, emptyRows = 0;
  for (const int dataset : IptcDatasets()) {
    // Each row is looked up under its record 2 key. A failure message prints the key and the file
    // size.
    const std::string key = Exiv2::IptcKey(uint16_t(dataset), 2).key();
    const auto found = entries.find(QString::fromStdString(key));
    ASSERT_NE(found, entries.end()) << key << "\n" << ReadBytes(path).size();
    ++rowsFound;
    emptyRows += found->second.isEmpty() ? 1 : 0;
  }
  EXPECT_EQ(rowsFound, 31);
  // Every row was written, even an empty one: 30 empty rows plus the city.
  EXPECT_EQ(emptyRows, 30);
  EXPECT_EQ(entries.find(QStringLiteral("Iptc.Application2.City"))->second, QStringLiteral("Z\u00fcrich"));
  EXPECT_EQ(ScanDataOf(path), scanBefore);
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
  // Masking with 07777 compares the permission, setuid, setgid and sticky bits, not the file type.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // The save left no temporary or backup file next to the picture.
  EXPECT_EQ(LeftoverFiles(Sandbox::Current()->Work(), QStringLiteral("plain.jpg")), QStringList());
}

// Other programs only decode UTF-8 right when record 1 says so.
TEST(IptcDataTest, TextBeyondAsciiIsUtf8WithTheCharacterSetMarker) {
  const QString path = MakeJpeg(QStringLiteral("utf8.jpg"));
  QStringList values = EmptyValues();
  values[kCityRow] = QStringLiteral("Z\u00fcrich");
  values[0] = QStringLiteral("\u6771\u4eac \u03b1\u03b2\u03b3");
  // An empty string means the write succeeded.
  ASSERT_EQ(WriteIptcFields(path, values), QString());

  const Exiv2::IptcData iptc = IptcOf(path);
  const auto marker = iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet"));
  ASSERT_NE(marker, iptc.end());
  // The exact marker bytes must sit in the character set dataset of record 1.
  EXPECT_EQ(BytesOf(*marker), std::string("\x1b%G"));
  EXPECT_EQ(BytesOf(*iptc.findKey(Exiv2::IptcKey("Iptc.Application2.City"))), std::string("Z\xc3\xbcrich"));
  EXPECT_NE(iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.ModelVersion")), iptc.end());
  // Reading back returns exactly the strings written, including the non-Latin object name.
  EXPECT_EQ(ReadIptcFields(path).values, values);

  // ASCII alone needs no marker.
  const QString plain = MakeJpeg(QStringLiteral("ascii.jpg"));
  values = EmptyValues();
  values[kCityRow] = QStringLiteral("Zurich");
  ASSERT_EQ(WriteIptcFields(plain, values), QString());
  const Exiv2::IptcData ascii = IptcOf(plain);
  // With only ASCII values, no character set dataset is written.
  EXPECT_EQ(ascii.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet")), ascii.end());
}

// What exiv2's tool wrote, we read, and the other way round; repeated
// keywords and other metadata survive our save.
TEST(IptcDataTest, RoundTripsWithExiv2KeepWhatTheRowsDoNotShow) {
  const QString path = MakeJpeg(QStringLiteral("tool.jpg"));
  // The Contact dataset and the Exif tag have no row in the form, so they must survive a save that
  // rewrites the rows.
  ASSERT_TRUE(Exiv2Tool(path, {QStringLiteral("set Iptc.Envelope.CharacterSet \x1b%G"),
                               QStringLiteral("set Iptc.Application2.City K\u00f8benhavn"),
                               QStringLiteral("add Iptc.Application2.Keywords first"),
                               QStringLiteral("add Iptc.Application2.Keywords second"),
                               QStringLiteral("set Iptc.Application2.DateCreated 2024-05-17"),
                               QStringLiteral("set Iptc.Application2.Contact someone"),
                               QStringLiteral("set Exif.Image.Artist Ann")}));
  const IptcReadResult read = ReadIptcFields(path);
  ASSERT_TRUE(read.Ok()) << read.error.toStdString();
  EXPECT_EQ(read.values[kCityRow], QStringLiteral("K\u00f8benhavn"));
  // With two Keywords entries the row shows only the first one.
  EXPECT_EQ(read.values[kKeywordsRow], QStringLiteral("first"));
  // The row holds the date as digits without separators, while the tool writes and prints it with
  // dashes.
  EXPECT_EQ(read.values[4], QStringLiteral("20240517"));

  QStringList values = read.values;
  values[kKeywordsRow] = QStringLiteral("erste");
  values[4] = QStringLiteral("20250101");
  ASSERT_EQ(WriteIptcFields(path, values), QString());
  const auto entries = Exiv2ToolIptc(path);
  const auto keywords = entries.equal_range(QStringLiteral("Iptc.Application2.Keywords"));
  QStringList keywordList;
  for (auto it = keywords.first; it != keywords.second; ++it)
    keywordList << it->second;
  // Only the first keyword is replaced; the second keeps its value and its place after it.
  EXPECT_EQ(keywordList, QStringList({QStringLiteral("erste"), QStringLiteral("second")}));
  EXPECT_EQ(entries.find(QStringLiteral("Iptc.Application2.Contact"))->second, QStringLiteral("someone"));
  EXPECT_EQ(entries.find(QStringLiteral("Iptc.Application2.City"))->second, QStringLiteral("K\u00f8benhavn"));
  // The digits-only row value is stored as a real date, which the tool prints with dashes.
  EXPECT_EQ(entries.find(QStringLiteral("Iptc.Application2.DateCreated"))->second,
            QStringLiteral("2025-01-01"));
  QString exif;
  ASSERT_TRUE(RunTool(QStringLiteral("exiv2"),
                      {QStringLiteral("-q"), QStringLiteral("-g"), QStringLiteral("Exif.Image.Artist"),
                       QStringLiteral("-Pv"), path},
                      &exif));
  EXPECT_EQ(exif.trimmed(), QStringLiteral("Ann"));
}

// Older writers stored Latin-1 without a marker: read as such, and carried
// into UTF-8 with the marker once we save.
TEST(IptcDataTest, Latin1WithoutAMarkerIsReadAndCarriedIntoUtf8) {
  const QString path = MakeJpeg(QStringLiteral("latin1.jpg"));
  {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::IptcData iptc;
    // Non-ASCII bytes with no character set dataset in record 1.
    iptc["Iptc.Application2.City"] = std::string("Z\xfcrich");
    iptc["Iptc.Application2.Contact"] = std::string("Andr\xe9");
    image->setIptcData(iptc);
    image->writeMetadata();
  }
  const IptcReadResult read = ReadIptcFields(path);
  // Without the marker, the bytes are decoded as Latin-1.
  EXPECT_EQ(read.values[kCityRow], QStringLiteral("Z\u00fcrich"));
  ASSERT_EQ(WriteIptcFields(path, read.values), QString());
  const Exiv2::IptcData iptc = IptcOf(path);
  EXPECT_EQ(BytesOf(*iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet"))), std::string("\x1b%G"));
  EXPECT_EQ(BytesOf(*iptc.findKey(Exiv2::IptcKey("Iptc.Application2.City"))), std::string("Z\xc3\xbcrich"));
  // A save writes the marker and re-encodes every row as UTF-8, including Contact, which has no
  // row of its own.
  EXPECT_EQ(BytesOf(*iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Contact"))), std::string("Andr\xc3\xa9"));
}

TEST(IptcFormTest, TiffIsShownReadOnlyWithClose) {
  const QString path = WorkPath(QStringLiteral("scan.tif"));
  ASSERT_TRUE(TestPattern(32, 32).save(path, "TIFF"));
  ASSERT_TRUE(Exiv2Tool(path, {QStringLiteral("set Iptc.Application2.Credit Agency")}));
  const QByteArray before = ReadBytes(path);

  TIptcForm form;
  // LoadFile returns an empty string on success, like WriteIptcFields.
  ASSERT_EQ(form.LoadFile(path), QString());
  EXPECT_FALSE(form.IsEditable());
  EXPECT_FALSE(form.BtnSave()->isEnabled());
  EXPECT_EQ(form.BtnCancel()->text(), QStringLiteral("Close"));
  // Row 13 is dataset 110, the Credit value the tool wrote.
  EXPECT_EQ(form.Values().at(13), QStringLiteral("Agency"));
  EXPECT_FALSE(form.StringGrid1()->item(13, 1)->flags().testFlag(Qt::ItemIsEditable));
  // Closing a read-only form writes nothing to the file.
  form.accept();
  EXPECT_EQ(ReadBytes(path), before);

  // A direct write to the TIFF is refused with a message and leaves its bytes unchanged.
  EXPECT_NE(WriteIptcFields(path, EmptyValues()), QString());
  EXPECT_EQ(ReadBytes(path), before);
  // A PNG cannot be loaded and yields an error message.
  EXPECT_NE(form.LoadFile(WorkPath(QStringLiteral("picture.png"))), QString());
}

// A write that fails says why, leaves the file and its folder as they were,
// and keeps the window open with the typing in it.
TEST(IptcFormTest, AFailedSaveKeepsTheWindowTheTypingAndTheFile) {
  struct Case {
    const char *name;
    FileOperations::Step step;
    int error;
    const char *expected;
  };
  // An error of 0 means the file is made read-only with chmod instead of injecting a failing step.
  const Case cases[] = {
      {"read-only", FileOperations::Step::Write, 0, "read-only"},
      {"disk full", FileOperations::Step::Write, ENOSPC, "No space left on device"},
      {"disk full at the end", FileOperations::Step::Sync, ENOSPC, "No space left on device"},
      {"no temporary file", FileOperations::Step::CreateTemp, EROFS, "Read-only file system"},
      {"rename refused", FileOperations::Step::Rename, EACCES, "Permission denied"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QStringLiteral("fail.jpg");
    // The same file name is reused in each case, so the previous case's file is removed before a
    // new one is made.
    QFile::remove(WorkPath(name));
    const QString path = MakeJpeg(name);
    if (c.error == 0) {
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    }
    const QByteArray before = ReadBytes(path);

    TIptcForm form;
    ASSERT_EQ(form.LoadFile(path), QString());
    int calls = 0;
    // Fails only the chosen step, and only at position 0, with the given errno; every call is
    // counted.
    form.SetFaultInjector([&](FileOperations::Step step, const QString &, qint64 position) {
      ++calls;
      return step == c.step && position == 0 ? c.error : 0;
    });
    form.show();
    // Sets the cell text directly rather than typing, so only the save path is tested.
    form.StringGrid1()->item(kCityRow, 1)->setText(QStringLiteral("Bern"));
    DialogScript::Seen seen;
    // Queued before Save because the error message box is modal. The script records its texts and
    // presses OK.
    DialogScript::ClickButton(QStringLiteral("OK"), &seen);
    QTest::mouseClick(form.BtnSave(), Qt::LeftButton);

    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Values().at(kCityRow), QStringLiteral("Bern"));
    ASSERT_FALSE(seen.texts.empty());
    // The first text must contain the system error text and the file name.
    EXPECT_TRUE(seen.texts.front().contains(QString::fromLatin1(c.expected)))
        << seen.texts.front().toStdString();
    EXPECT_TRUE(seen.texts.front().contains(QStringLiteral("fail.jpg")));
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(LeftoverFiles(Sandbox::Current()->Work(), name), QStringList());
    if (c.error == 0) {
      // A read-only file is refused before any file operation starts, so the injector is never
      // called.
      EXPECT_EQ(calls, 0);
    }
    form.hide();
    ::chmod(QFile::encodeName(path).constData(), 0644);
  }
}
