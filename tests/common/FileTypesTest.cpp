/*
 * Tests the image file type tables and helpers: the list of readable types, the save-as types and
 * their captions, the web download filters, extension parsing, wildcard matching, URL detection,
 * path joining and finding the program file in a folder. The kSupportedTypes and kSaveTypes tables
 * hold the expected order and are reused by several tests. The web filters follow a fixed layout:
 * 0 is the standard web set, 1 is All, 2 to 12 follow kSaveTypes in order, and 13 and 14 are the
 * cursor and icon types.
 */
#include "common/FileTypes.h"

#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// One expected readable type: extension with its leading dot, and the description shown for it.
struct TypeRow {
  const char *extension;
  const char *description;
};

// The order matters: the association list and the unsupported-format message
// show the types in exactly this order.
const TypeRow kSupportedTypes[] = {
    {".jpeg", "JPEG Bitmap"},
    {".jpg", "JPEG Bitmap"},
    {".jpe", "JPEG Bitmap"},
    {".cur", "Windows Cursor"},
    {".ico", "Windows Icon"},
    {".bmp", "Windows Bitmap"},
    {".dib", "Windows Bitmap"},
    {".rle", "Windows Bitmap"},
    {".png", "Portable Network Graphics"},
    {".wmf", "Windows Metafile"},
    {".emf", "Enhanced Windows Metafile"},
    {".gif", "CompuServe Bitmap"},
    {".pcx", "PaintBrush"},
    {".jp2", "JPEG2000"},
    {".j2k", "JPEG2000 Code Stream"},
    {".jpc", "JPEG2000 Code Stream"},
    {".j2c", "JPEG2000 Code Stream"},
    {".tif", "TIFF Bitmap"},
    {".tiff", "TIFF Bitmap"},
    {".fax", "TIFF Bitmap"},
    {".g3n", "TIFF Bitmap"},
    {".g3f", "TIFF Bitmap"},
    {".tga", "Targa Bitmap"},
    {".targa", "Targa Bitmap"},
    {".vda", "Targa Bitmap"},
    {".icb", "Targa Bitmap"},
    {".vst", "Targa Bitmap"},
    {".win", "Targa Bitmap"},
    {".pxm", "Portable Pixmap, GreyMap, BitMap"},
    {".ppm", "Portable Pixmap, GreyMap, BitMap"},
    {".pgm", "Portable Pixmap, GreyMap, BitMap"},
    {".pbm", "Portable Pixmap, GreyMap, BitMap"},
};

// One expected save type: its default extension, its semicolon-separated masks and the caption
// shown in a save dialog.
struct SaveRow {
  const char *extension;
  const char *masks;
  const char *caption;
};

// The position in this table is the SaveTypeCaption index, and the web filter index minus 2.
const SaveRow kSaveTypes[] = {
    {".jpg", "*.jpeg;*.jpg;*.jpe", "JPEG Bitmap (*.jpeg,*.jpg,*.jpe)"},
    {".bmp", "*.bmp;*.dib;*.rle", "Windows Bitmap (*.bmp,*.dib,*.rle)"},
    {".png", "*.png", "Portable Network Graphics (*.png)"},
    {".emf", "*.wmf;*.emf", "Enhanced Windows Metafile (*.wmf,*.emf)"},
    {".gif", "*.gif", "CompuServe Bitmap (*.gif)"},
    {".pcx", "*.pcx", "PaintBrush (*.pcx)"},
    {".jp2", "*.jp2", "JPEG2000 (*.jp2)"},
    {".j2k", "*.j2k;*.jpc;*.j2c", "JPEG2000 Code Stream (*.j2k,*.jpc,*.j2c)"},
    {".tif", "*.tif;*.tiff;*.fax;*.g3n;*.g3f", "TIFF Bitmap (*.tif,*.tiff,*.fax,*.g3n,*.g3f)"},
    {".tga", "*.tga;*.targa;*.vda;*.icb;*.vst;*.win", "Targa Bitmap (*.tga,*.targa,*.vda,*.icb,*.vst,*.win)"},
    {".pxm", "*.pxm;*.ppm;*.pgm;*.pbm", "Portable Pixmap, GreyMap, BitMap (*.pxm,*.ppm,*.pgm,*.pbm)"},
};

// 2 fixed filters, 11 save types and the 2 read-only types: 15 filters.
constexpr int kWebFilterCount = 15;

} // namespace

// Besides order, checks that a bare extension counts as supported and that the description is
// found from an upper-case extension at the end of a path.
TEST(SupportedImageTypes, ListsEveryTypeInItsFixedOrder) {
  const QList<ImageTypeInfo> &types = SupportedImageTypes();
  ASSERT_EQ(types.size(), qsizetype(std::size(kSupportedTypes)));
  for (qsizetype i = 0; i < types.size(); ++i) {
    const TypeRow &row = kSupportedTypes[i];
    SCOPED_TRACE(row.extension);
    EXPECT_EQ(types[i].extension, QLatin1String(row.extension));
    EXPECT_EQ(types[i].description, QLatin1String(row.description));
    // Both the bare extension and a file of that type, in any letter case.
    EXPECT_TRUE(IsSupportedImageFile(row.extension));
    // For example "/pics/Photo.JPEG" must give "JPEG Bitmap".
    EXPECT_EQ(GetImageTypeDescription(QStringLiteral("/pics/Photo") + QString(row.extension).toUpper()),
              QLatin1String(row.description));
  }
}

// Only .cur and .ico get the read-only mark in the message lines.
TEST(SupportedImageTypes, UnsupportedFormatLinesMarkOnlyCursorAndIconReadOnly) {
  QStringList expected;
  for (const TypeRow &row : kSupportedTypes) {
    QString line =
        QStringLiteral(" - %1 (%2)").arg(QLatin1String(row.extension), QLatin1String(row.description));
    if (qstrcmp(row.extension, ".cur") == 0 || qstrcmp(row.extension, ".ico") == 0)
      line += QStringLiteral(" (Read-only)");
    expected << line;
  }
  EXPECT_EQ(UnsupportedFormatLines(), expected);
}

// The extension comes back lower-cased with its dot; a dot in a folder name, with "/" or "\" as
// separator, does not count.
TEST(ImageExtensionOf, TakesTheTextAfterTheLastDotOfTheLastComponent) {
  struct Case {
    const char *name;
    const char *extension;
  };
  const Case cases[] = {
      {"photo.JPG", ".jpg"},
      {"/pics/archive.tar.GZ", ".gz"},
      {"http://host.example.org/a/pic.Png", ".png"},
      {"/pics.d/README", ""}, // the dot belongs to a folder
      {"C:\\pics.d\\README", ""},
      {"README", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImageExtensionOf(c.name), QLatin1String(c.extension));
  }
}

// Names with no extension, an empty one after a final dot, or an extension that is not an image
// type are all reported as Unknown.
TEST(ImageExtensionOf, NamesWithoutAKnownExtensionAreUnknownAndUnsupported) {
  for (const char *name : {"/pics.jpg/README", "notes.txt", "jpg", "photo.jpg.txt", "photo.jpg.", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsSupportedImageFile(name));
    EXPECT_FALSE(IsSaveFormat(name));
    EXPECT_EQ(GetImageTypeDescription(name), QStringLiteral("Unknown"));
  }
}

// Cursors and icons can be read but not saved; .psd and .pcd are not save types either.
TEST(IsSaveFormat, ExcludesReadOnlyTypes) {
  struct Case {
    const char *name;
    bool saveable;
  };
  const Case cases[] = {
      {"a.ico", false}, {"a.CUR", false}, {"a.psd", false}, {"a.pcd", false}, {"a.jpg", true},
      {"a.TIFF", true}, {"a.pbm", true},  {"a.txt", false}, {"a", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSaveFormat(c.name), c.saveable);
  }
}

// Read-only types map to a save type: .ico and .cur to .bmp, .pcd, .psd, .pdd and .psp to .jpg;
// every other extension is returned as given, letter case included.
TEST(SaveExtensionFor, ConvertsOnlyReadOnlyTypes) {
  struct Case {
    const char *extension;
    const char *saved;
  };
  const Case cases[] = {
      {".ico", ".bmp"}, {".CUR", ".bmp"}, {".pcd", ".jpg"}, {".psd", ".jpg"}, {".pdd", ".jpg"},
      {".psp", ".jpg"}, {".png", ".png"}, {".Tif", ".Tif"}, {".txt", ".txt"}, {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(SaveExtensionFor(c.extension), QLatin1String(c.saved));
  }
}

TEST(SaveTypes, ListsTheSaveAsChoicesWithCaptions) {
  const QList<SaveTypeInfo> &types = SaveTypes();
  ASSERT_EQ(types.size(), qsizetype(std::size(kSaveTypes)));
  for (int i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(types[i].extension, QLatin1String(kSaveTypes[i].extension));
    EXPECT_EQ(types[i].masks, QLatin1String(kSaveTypes[i].masks));
    EXPECT_EQ(SaveTypeCaption(i), QLatin1String(kSaveTypes[i].caption));
  }
  // An index outside the table gives an empty caption.
  EXPECT_EQ(SaveTypeCaption(-1), QString());
  EXPECT_EQ(SaveTypeCaption(int(types.size())), QString());
}

// Counts the save masks that list "*" plus each readable extension: a writable type must appear in
// exactly one, .cur and .ico in none.
TEST(SaveTypes, EveryWritableTypeIsReachableThroughExactlyOneMask) {
  for (const ImageTypeInfo &type : SupportedImageTypes()) {
    SCOPED_TRACE(type.extension.toStdString());
    int matching = 0;
    for (const SaveTypeInfo &save : SaveTypes())
      matching += save.masks.split(QLatin1Char(';')).contains(QLatin1Char('*') + type.extension) ? 1 : 0;
    EXPECT_EQ(matching, IsSaveFormat(type.extension) ? 1 : 0);
  }
}

TEST(WebFileFilters, OfferStandardAllTheSaveTypesAndTheReadOnlyTypes) {
  const QStringList masks = WebFileFilterMasks();
  ASSERT_EQ(masks.size(), kWebFilterCount);
  EXPECT_EQ(masks[0], QStringLiteral("*.jpg;*.jpeg;*.jpe;*.gif;*.png"));
  EXPECT_EQ(masks[1], QStringLiteral("*.*"));
  // Filters 2 to 12 are the save types in table order, with the same masks and captions.
  for (int i = 0; i < int(std::size(kSaveTypes)); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(masks[i + 2], QLatin1String(kSaveTypes[i].masks));
    EXPECT_EQ(WebFileFilterCaption(i + 2), QLatin1String(kSaveTypes[i].caption));
  }
  EXPECT_EQ(masks[13], QStringLiteral("*.cur"));
  EXPECT_EQ(masks[14], QStringLiteral("*.ico"));

  EXPECT_EQ(WebFileFilterCaption(0), QStringLiteral("Standard (*.jpg,*.jpeg,*.jpe,*.gif,*.png)"));
  EXPECT_EQ(WebFileFilterCaption(1), QStringLiteral("All (*.*)"));
  EXPECT_EQ(WebFileFilterCaption(13), QStringLiteral("Windows Cursor (*.cur)"));
  EXPECT_EQ(WebFileFilterCaption(14), QStringLiteral("Windows Icon (*.ico)"));
  EXPECT_EQ(WebFileFilterCaption(-1), QString());
  EXPECT_EQ(WebFileFilterCaption(kWebFilterCount), QString());
}

// "?" takes exactly one character, "*" any run including none, and a mask must cover the whole
// name.
TEST(WildcardMatch, MatchesStarsAndQuestionMarksIgnoringCase) {
  struct Case {
    const char *mask;
    const char *name;
    bool matches;
  };
  const Case cases[] = {
      {"*.jpg", "photo.JPG", true},
      {"*.JPG", "photo.jpg", true},
      {"*.jpg", "http://host/dir/photo.jpg", true}, // "*" crosses "/" in web addresses
      {"*.jpg", "photo.jpg.txt", false},
      {"*.jpg", "photojpg", false},
      {"?.gif", "a.gif", true},
      {"?.gif", "ab.gif", false},
      {"?.gif", ".gif", false},
      {"a*b*c", "a-c-b", false},
      {"*a*b", "xaxab", true},
      {"*a*b", "xaxabx", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"*.*", "README", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " ~ " + c.name);
    EXPECT_EQ(WildcardMatch(c.mask, c.name), c.matches);
  }
}

// The name is 5000 'a's against a mask of twelve "*a" parts; the test only finishes if matching
// does not try every split.
TEST(WildcardMatch, HostileMaskAgainstLongNameStillFinishes) {
  // Naive backtracking would take exponential time here; the harvester feeds
  // it names from arbitrary web pages.
  const QString mask = QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*b");
  const QString name(5000, QLatin1Char('a'));
  EXPECT_FALSE(WildcardMatch(mask, name));
  // With a final 'b' added the same mask matches.
  EXPECT_TRUE(WildcardMatch(mask, name + QLatin1Char('b')));
}

// Filter 3 is the Windows Bitmap save type and 10 the TIFF one; even the All filter rejects names
// that are not an image type, as x.txt and page.php show.
TEST(TypeFilterMatches, AppliesTheFiltersMasks) {
  struct Case {
    const char *name;
    int filter;
    bool onlyIfRecognised;
    bool matches;
  };
  const Case cases[] = {
      {"x.PNG", 0, false, true},     {"http://h/gallery/x.jpeg", 0, false, true},
      {"x.bmp", 0, false, false},    {"x.bmp", 0, true, false}, // a recognised type is still filtered
      {"x.bmp", 1, false, true},     {"x.cur", 1, false, true},
      {"x.txt", 1, false, false},    {"x.DIB", 3, false, true},
      {"x.bmp", 2, false, false},    {"x.g3f", 10, false, true},
      {"x.ico", 14, false, true},    {"x.ico", 13, false, false},
      {"page.php", 0, false, false}, {"page.php", 1, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in filter " + std::to_string(c.filter));
    EXPECT_EQ(TypeFilterMatches(c.name, c.filter, c.onlyIfRecognised), c.matches);
  }
}

// With onlyIfRecognised set, names with no known image type pass every filter, while known types
// such as x.bmp are still filtered.
TEST(TypeFilterMatches, UnrecognisedNamesPassEveryFilterWhenAsked) {
  for (int filter = 0; filter < kWebFilterCount; ++filter) {
    SCOPED_TRACE(filter);
    EXPECT_TRUE(TypeFilterMatches(QStringLiteral("http://host/page.php"), filter, true));
    EXPECT_TRUE(TypeFilterMatches(QStringLiteral("http://host/"), filter, true));
  }
}

// Out-of-range filter numbers reject every name, even with onlyIfRecognised set.
TEST(TypeFilterMatches, RejectsEverythingForAnUnknownFilter) {
  for (int filter : {-1, kWebFilterCount, 1000}) {
    SCOPED_TRACE(filter);
    for (bool onlyIfRecognised : {false, true}) {
      EXPECT_FALSE(TypeFilterMatches(QStringLiteral("x.jpg"), filter, onlyIfRecognised));
      EXPECT_FALSE(TypeFilterMatches(QStringLiteral("page.php"), filter, onlyIfRecognised));
    }
  }
}

// The scheme must open the text and be followed by "//"; PathSeparatorFor gives "/" for URLs and
// the platform separator for anything else.
TEST(IsURL, AcceptsOnlyWebAndFtpSchemesInAnyCase) {
  struct Case {
    const char *text;
    bool isUrl;
  };
  const Case cases[] = {
      {"http://host/", true}, {"HTTPS://host", true},  {"Ftp://files", true},     {"file:///etc", false},
      {"http:/host", false},  {" http://host", false}, {"/home/http://x", false}, {"", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsURL(c.text), c.isUrl);
    EXPECT_EQ(PathSeparatorFor(c.text), c.isUrl ? QStringLiteral("/") : QString(QDir::separator()));
  }
}

// An empty base returns the part unchanged, so no leading separator turns it into a root path.
TEST(JoinPath, PutsExactlyOneSeparatorBetween) {
  struct Case {
    const char *base;
    const char *part;
    const char *joined;
  };
  const Case cases[] = {
      {"/pics", "a.jpg", "/pics/a.jpg"},
      {"/pics/", "a.jpg", "/pics/a.jpg"},
      {"/pics", "", "/pics/"},
      {"/pics/", "", "/pics/"},
      {"/", "etc", "/etc"},
      {"http://host/gallery", "a.jpg", "http://host/gallery/a.jpg"},
      {"http://host/", "a.jpg", "http://host/a.jpg"},
      {"", "a.jpg", "a.jpg"}, // never turned into a name at the root
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.part);
    EXPECT_EQ(JoinPath(c.base, c.part), QLatin1String(c.joined));
  }
}

// Builds a folder holding the program file and an empty folder inside the sandbox work folder.
class AppExeNameInTest : public testing::Test {
protected:
  void SetUp() override {
    work_ = Sandbox::Current()->Work();
    ASSERT_TRUE(QDir(work_).mkpath(QStringLiteral("installed")));
    ASSERT_TRUE(QDir(work_).mkpath(QStringLiteral("empty")));
    // Opening for writing creates the file with no content; it is closed when program goes out of
    // scope.
    QFile program(work_ + QStringLiteral("/installed/Pictor4"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
  }
  QString work_;
};

// The canonical path is expected because the work folder may itself be reached through a link; a
// trailing separator gives the same result.
TEST_F(AppExeNameInTest, FindsTheProgramInAFolder) {
  const QString expected =
      QFileInfo(work_ + QStringLiteral("/installed")).canonicalFilePath() + QStringLiteral("/Pictor4");
  EXPECT_EQ(AppExeNameIn(work_ + QStringLiteral("/installed")), expected);
  EXPECT_EQ(AppExeNameIn(work_ + QStringLiteral("/installed/")), expected);
}

// A linked folder gives the target's canonical path, not the link's.
TEST_F(AppExeNameInTest, ReturnsTheCanonicalPathThroughALink) {
  ASSERT_TRUE(QFile::link(work_ + QStringLiteral("/installed"), work_ + QStringLiteral("/link")));
  EXPECT_EQ(AppExeNameIn(work_ + QStringLiteral("/link")),
            QFileInfo(work_ + QStringLiteral("/installed")).canonicalFilePath() + QStringLiteral("/Pictor4"));
}

// A folder that only has a subfolder of the program's name, an empty folder, a missing folder and
// an empty path all give an empty string.
TEST_F(AppExeNameInTest, IsEmptyWithoutTheProgramFile) {
  ASSERT_TRUE(QDir(work_).mkpath(QStringLiteral("folderOnly/Pictor4")));
  EXPECT_EQ(AppExeNameIn(work_ + QStringLiteral("/empty")), QString());
  EXPECT_EQ(AppExeNameIn(work_ + QStringLiteral("/folderOnly")), QString());
  EXPECT_EQ(AppExeNameIn(work_ + QStringLiteral("/missing")), QString());
  EXPECT_EQ(AppExeNameIn(QString()), QString());
}
