/*
 * Checks the filmstrip in two layers. The first layer is the pure FilmstripGeometry functions:
 * layout for a panel height, rebuild decisions, item positions and hits, scroll bar arithmetic,
 * scroll targets, perforation holes and hint text. These are tested against tables of worked
 * numbers. The second layer is the TFilmstrip widget over a real FolderModel, FolderSelection and
 * FolderSync. Widget tests either add phantom items whose files do not exist, leaving only
 * geometry to check, or write one-colour PNGs so that a thumbnail's colour names its file. Pixels
 * are read from grabbed widgets, and asynchronous thumbnails are awaited through AllThumbnailsMade
 * and ThumbnailArrived.
 */
#include "folders/Filmstrip.h"

#include "FolderTestSupport.h"
#include "folders/FolderItem.h"
#include "folders/FolderModel.h"
#include "folders/FolderSelection.h"
#include "folders/FolderSync.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>

using namespace FilmstripGeometry;
using namespace FolderFixtures;

namespace {

// Upper bound, in milliseconds, for each wait on a thumbnail signal.
constexpr int kWaitMs = 10000;
// A panel this high gives a 54-pixel row and 50-pixel thumbnails.
constexpr int kPanelHeight = 2 * kFilmHeight + kScrollBarHeight + 54;

// Ten 100-pixel thumbnails in a 330-pixel row.
RowMetrics TenItems() {
  // The worked values below follow from these numbers. Item i starts at 4 + 104 i (100 of picture,
  // 4 of gap), so the row is 4 + 10 × 104 = 1044 wide and can scroll 1044 − 330 = 714.
  RowMetrics row;
  row.thumbWidth = 100;
  row.thumbHeight = 100;
  row.count = 10;
  row.clientWidth = 330;
  return row;
}

// Geometry -------------------------------------------------------------------

TEST(FilmstripGeometryTest, LayoutFollowsThePanelAndStopsWhenItIsTooLow) {
  // The films and the bar take 40 pixels of any panel, and the thumbnail is 4 less than the row. A
  // 158 panel leaves a 118 row and 114 thumbnails; 45 leaves 5 and 1. At 44 the thumbnail would be
  // 0 pixels, so there is no layout.
  struct Case {
    int panelHeight;
    std::optional<StripLayout> expected;
  } cases[] = {
      {158, StripLayout{118, 114, 29}},
      {kPanelHeight, StripLayout{54, 50, 13}},
      {45, StripLayout{5, 1, 1}}, // the smallest: one-pixel thumbnails, step at least 1
      {44, std::nullopt},
      {0, std::nullopt},
      {-20, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.panelHeight);
    EXPECT_EQ(LayoutFor(c.panelHeight), c.expected);
  }
}

TEST(FilmstripGeometryTest, ThumbnailsAreRemadeOnlyWhenGrownOrShrunkALot) {
  // Any growth asks for Rebuild::Smaller and keeps the largest size loaded; 250 to 280 under a
  // largest of 400 keeps 400. A shrink asks for Rebuild::All only when it exceeds 200 (400 to 150
  // is 250), and the new size then becomes the largest.
  struct Case {
    int oldSize, newSize, maxLoaded;
    RebuildDecision expected;
  } cases[] = {
      {100, 100, 100, {Rebuild::None, 100}},    {0, 114, 0, {Rebuild::Smaller, 114}}, // the first layout
      {100, 120, 100, {Rebuild::Smaller, 120}}, {120, 100, 120, {Rebuild::None, 120}},
      {250, 280, 400, {Rebuild::Smaller, 400}}, // grew, still below the largest
      {400, 200, 400, {Rebuild::None, 400}},    // exactly 200 below is not a lot
      {400, 150, 400, {Rebuild::All, 150}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.oldSize << " -> " << c.newSize << " max " << c.maxLoaded);
    EXPECT_EQ(DecideRebuild(c.oldSize, c.newSize, c.maxLoaded), c.expected);
  }

  // The three sizes are the thumbnail's, the picture's and the box's. 50 × 40 of a 1000 × 800
  // picture is too small for a 108 box, 108 × 86 fills its width, and a 4 × 3 picture cannot be
  // shown larger than itself.
  EXPECT_TRUE(IsTooSmall({50, 40}, {1000, 800}, {108, 108}));
  EXPECT_FALSE(IsTooSmall({108, 86}, {1000, 800}, {108, 108})) << "full width is big enough";
  EXPECT_FALSE(IsTooSmall({4, 3}, {4, 3}, {108, 108})) << "the picture itself is that small";
}

TEST(FilmstripGeometryTest, RowPositionsHitsAndVisibleRange) {
  const RowMetrics row = TenItems();
  EXPECT_EQ(ItemX(row, 0), 4);
  EXPECT_EQ(ItemX(row, 3), 316);
  EXPECT_EQ(RowWidth(row), 1044);
  EXPECT_EQ(LargestOffset(row), 714);

  // The point is in view coordinates, and adding offset gives the row coordinate. Item 0 covers x
  // 4..103; y 2 hits while 1 and 102 miss. At offset 104, x 4 is row 108, the start of item 1. At
  // offset 714, x 320 is 1034, inside item 9 (940..1039), and x 329 is 1043, past it.
  struct Hit {
    int offset;
    QPoint point;
    int expected;
  } hits[] = {
      {0, {4, 2}, 0},       {0, {103, 50}, 0}, {0, {104, 50}, -1},  // the gap between two
      {0, {108, 50}, 1},    {0, {50, 1}, -1},  {0, {50, 102}, -1},  // above and below
      {104, {0, 50}, -1},   {104, {4, 50}, 1}, {714, {320, 50}, 9}, //
      {714, {329, 50}, -1},                                         // the border after the last
      {0, {0, 50}, -1},
  };
  for (const Hit &hit : hits) {
    SCOPED_TRACE(testing::Message() << hit.offset << " " << hit.point.x() << "," << hit.point.y());
    EXPECT_EQ(ItemAt(row, hit.offset, hit.point), hit.expected);
  }
  // Partly shown items count: at offset 0 the 330-pixel view ends inside item 3 (316..415), and at
  // 714 it starts inside item 6 (628..727).
  EXPECT_EQ(VisibleRange(row, 0), std::make_pair(0, 3));
  EXPECT_EQ(VisibleRange(row, 714), std::make_pair(6, 9));

  // With no items the row is narrower than the view, so the largest offset is 0. The visible range
  // ends before it starts, which a first-to-last loop skips.
  RowMetrics empty = row;
  empty.count = 0;
  EXPECT_EQ(LargestOffset(empty), 0);
  EXPECT_EQ(ItemAt(empty, 0, {10, 10}), -1);
  EXPECT_LT(VisibleRange(empty, 0).second, VisibleRange(empty, 0).first);
  RowMetrics noThumbs = row;
  // Zero-sized thumbnails must still give no hit and never a negative offset.
  noThumbs.thumbWidth = 0;
  noThumbs.thumbHeight = 0;
  EXPECT_EQ(ItemAt(noThumbs, 0, {4, 2}), -1);
  EXPECT_GE(LargestOffset(noThumbs), 0);
}

TEST(FilmstripGeometryTest, ScrollBarArithmetic) {
  // Each expected value holds enabled, the maximum position and two more bar values. The maximum
  // is largest div step plus one: 714 div 29 = 24 gives 25, 100 div 25 = 4 gives 5, and 3 div 1
  // gives 4. The extra position is the one that reaches an end lying between two steps.
  struct Case {
    int largest, step, barHeight, arrow, minThumb;
    ScrollBarSetup expected;
  } cases[] = {
      {0, 29, 16, 16, 26, {false, 0, 0, 0}},
      {-5, 29, 16, 16, 26, {false, 0, 0, 0}},
      // A horizontal bar is lower than its two arrows: the smallest thumb.
      {714, 29, 16, 16, 26, {true, 25, 26, 51}},
      {100, 25, 200, 16, 8, {true, 5, 28, 33}},
      {3, 0, 16, 16, 0, {true, 4, 1, 5}}, // a zero step counts as 1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "largest " << c.largest << " step " << c.step);
    EXPECT_EQ(SetupScrollBar(c.largest, c.step, c.barHeight, c.arrow, c.minThumb), c.expected);
  }

  // SyncPosition divides the offset by the step (700 div 29 = 24), but the largest offset maps to
  // the last position. OffsetForPosition multiplies back (3 × 29 = 87) and clamps to 0..largest,
  // so 25 gives 714 rather than 725. A zero step divides or multiplies by 1.
  EXPECT_EQ(SyncPosition(714, 714, 29, 25), 25) << "the very end is the last position";
  EXPECT_EQ(SyncPosition(700, 714, 29, 25), 24);
  EXPECT_EQ(SyncPosition(5, 10, 0, 3), 5);
  EXPECT_EQ(OffsetForPosition(25, 29, 714), 714);
  EXPECT_EQ(OffsetForPosition(3, 29, 714), 87);
  EXPECT_EQ(OffsetForPosition(-2, 29, 714), 0);
  EXPECT_EQ(OffsetForPosition(3, 0, 714), 3);
}

TEST(FilmstripGeometryTest, ScrollIntoViewAndQuickButtons) {
  const RowMetrics row = TenItems();
  // Left-aligning puts the view 4 pixels before the item: item 3 at 316 gives 312. Right-aligning
  // ends the view 5 pixels after it: item 3 ends at 415, and 420 − 330 = 90. An item left of the
  // offset is left-aligned either way, item 9's 936 clamps to 714, and an index out of range
  // leaves 0.
  struct Case {
    int offset, index;
    bool alignLeft;
    int expected;
  } cases[] = {
      {0, 0, false, 0},  {0, 2, true, 0}, // already in view
      {0, 3, false, 90}, {0, 3, true, 312},    {0, 5, false, 298},
      {0, 5, true, 520}, {300, 1, false, 104}, {300, 1, true, 104}, // left of the offset: always left-aligned
      {0, 9, true, 714}, {0, 10, true, 0},     {0, -1, false, 0},   // clamped; no such item
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " item " << c.index << " left "
                                    << c.alignLeft);
    EXPECT_EQ(ScrollIntoViewOffset(row, c.offset, c.index, c.alignLeft), c.expected);
  }
  // A quick scroll moves one view width less one thumbnail, 330 − 100 = 230, clamped to 0..714:
  // from 600 it stops at 714, and from 100 backwards at 0.
  EXPECT_EQ(QuickScrollOffset(row, 0, 1), 230);
  EXPECT_EQ(QuickScrollOffset(row, 600, 1), 714);
  EXPECT_EQ(QuickScrollOffset(row, 100, -1), 0);
}

TEST(FilmstripGeometryTest, PerforationsMoveWithTheOffsetAndGreyUnderTheHoveredThumbnail) {
  // Holes repeat every 10 pixels, so the phase is minus the offset modulo 10: 23 gives −3.
  EXPECT_EQ(Phase(0), 0);
  EXPECT_EQ(Phase(7), -7);
  EXPECT_EQ(Phase(23), -3);
  const RowMetrics row = TenItems();
  // HoverLeft is the view x of the thumbnail under the mouse: item 0 at row 4 minus offset 30 is
  // −26. Over a gap or off the row it gives −208, the value the hole cases below use for no
  // thumbnail.
  EXPECT_EQ(HoverLeft(row, 0, 50), 4);
  EXPECT_EQ(HoverLeft(row, 30, 50), -26);
  EXPECT_EQ(HoverLeft(row, 0, 105), -208) << "over a gap";
  EXPECT_EQ(HoverLeft(row, 0, -1), -208);

  // Hole k is a 5 × 7 rectangle at x 10k + phase + 2, y 2. So k 0 sits at 2, k −1 at −8, and a
  // phase of −3 moves k 0 to −1.
  const QList<Hole> plain = PerforationHoles(30, 0, false, -208, 100);
  ASSERT_EQ(plain.size(), 6) << "k from -1 to width div 10 + 1";
  EXPECT_EQ(plain[1].rect, QRect(2, 2, 5, 7));
  EXPECT_EQ(plain[0].rect, QRect(-8, 2, 5, 7));
  EXPECT_EQ(PerforationHoles(30, -3, false, -208, 100)[1].rect, QRect(-1, 2, 5, 7));

  // The holes reaching the hovered thumbnail, and a little past its right border, turn grey. A
  // 100-wide thumbnail at 4 greys k 0 to 10, whose holes start at 2 to 102. A phase of −3 adds k
  // 11, which now starts at 107, and a thumbnail at 108 greys k 10 to 21.
  struct Case {
    int phase;
    bool hovering;
    int hoverLeft;
    int firstGrey, lastGrey; // values of k; none when last < first
  } cases[] = {
      {0, true, 4, 0, 10},  {-3, true, 4, 0, 11},   {0, true, 108, 10, 21},
      {0, false, 4, 0, -1}, {0, true, -208, 0, -1}, // no thumbnail under the mouse
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase << " hover " << c.hoverLeft);
    const QList<Hole> holes = PerforationHoles(200, c.phase, c.hovering, c.hoverLeft, 100);
    // holes[i] is hole k = i − 1, since the list starts one hole left of the film.
    for (int i = 0; i < holes.size(); ++i) {
      const int k = i - 1;
      EXPECT_EQ(holes[i].grey, k >= c.firstGrey && k <= c.lastGrey) << "k " << k;
    }
  }
}

TEST(FilmstripGeometryTest, ThumbnailHints) {
  // Each expected string is the long hint, its lines joined by CR LF, then a bar and the short
  // text. A web item shows its web address, or its path while it has none, followed by Ref: and,
  // when set, Link:.
  FolderItem local;
  local.SetPath(QStringLiteral("/pictures"), QStringLiteral("beach.jpg"));
  local.SizeBytes = 500;
  local.InfoText = QStringLiteral("640 x 480");
  FolderItem unknown = local;
  unknown.InfoText.clear();
  FolderItem web;
  web.SetPath(QStringLiteral("/downloads/site"), QStringLiteral("pic.jpg"));
  web.WebAddress = QStringLiteral("http://example.com/g/pic.jpg?size=big");
  web.SizeBytes = 10;
  FolderItem linked = web;
  linked.TargetLink = QStringLiteral("http://example.com/page.html");
  linked.Referrer = QStringLiteral("http://example.com/g/");
  FolderItem notYetDownloaded;
  notYetDownloaded.SetPath(QStringLiteral("/downloads/site"), QStringLiteral("x.png"));

  struct Case {
    const FolderItem &item;
    int n, count;
    bool web;
    QString expected;
  } cases[] = {
      {local, 3, 10, false, "beach.jpg\r\n500 bytes (640 x 480)\r\n(3 of 10)|beach.jpg (640 x 480)"},
      {unknown, 1, 1, false, "beach.jpg\r\n500 bytes\r\n(1 of 1)|beach.jpg"},
      // A web item always has a "Ref:" line, even an empty one.
      {web, 1, 2, true, "http://example.com/g/pic.jpg?size=big\r\n10 bytes\r\nRef: \r\n(1 of 2)|pic.jpg"},
      {linked, 2, 2, true,
       "http://example.com/g/pic.jpg?size=big\r\n10 bytes\r\nRef: http://example.com/g/\r\n"
       "Link: http://example.com/page.html\r\n(2 of 2)|pic.jpg"},
      {notYetDownloaded, 1, 1, true, "/downloads/site/x.png\r\n0 bytes\r\nRef: \r\n(1 of 1)|x.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    EXPECT_EQ(BuildThumbnailHint(c.item, c.n, c.count, c.web), c.expected);
  }
}

// The widget -----------------------------------------------------------------

QColor ColourOf(int index) { return QColor::fromHsv((index * 47) % 360, 220, 230); }

// A picture of one colour, so that a thumbnail tells which file it shows.
QString WriteColouredImage(const QString &folder, const QString &name, QColor colour, int width = 80,
                           int height = 60) {
  // A single fill colour means the thumbnail's centre shows it whatever the scaling, and PNG
  // stores the colour without loss.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  const QString path = folder + QLatin1Char('/') + name;
  EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
  return path;
}

bool CloseTo(QColor a, QColor b) {
  // Allows 4 per channel, since a scaled thumbnail need not match the colour bit for bit; the
  // reloaded-file test compares white exactly.
  return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
         std::abs(a.blue() - b.blue()) <= 4;
}

class FilmstripTest : public testing::Test {
protected:
  // Each test gets a fresh folder and a strip over its own model. The strip reads the selection
  // but, as RowEventsGoToTheViewUninterpreted checks, never changes it by itself.
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    folder = MakeFolder(QStringLiteral("pictures"));
    sync.SetFolder(folder);
    strip.SetSelection(&selection);
  }

  // Items whose files do not exist: their thumbnails fail, which leaves the
  // row's placeholders, and the geometry is all there is to look at.
  void AddPhantomItems(int count) {
    QList<FolderItem> items;
    // Names are zero-padded to two digits, so name order matches creation order up to 100 items.
    for (int i = 0; i < count; ++i) {
      FolderItem item;
      item.SetPath(folder, QStringLiteral("caption-%1.png").arg(i, 2, 10, QLatin1Char('0')));
      items.append(item);
    }
    model.AppendItems(std::move(items));
  }

  void LoadColouredFolder(int count) {
    // img07.png gets ColourOf(7), which ExpectOwnPictures recovers from the name.
    for (int i = 0; i < count; ++i)
      WriteColouredImage(folder, QStringLiteral("img%1.png").arg(i, 2, 10, QLatin1Char('0')), ColourOf(i));
    // An empty result from LoadFolder is taken as success.
    ASSERT_TRUE(sync.LoadFolder(QStringLiteral("\\")).isEmpty());
    ASSERT_EQ(model.Count(), count);
  }

  void ShowStrip(int width = 300, int height = kPanelHeight) {
    strip.resize(width, height);
    strip.show();
  }

  bool WaitForAllThumbnails() {
    // A spy sees only signals sent after it exists. So a strip that has already made everything
    // returns at once instead of waiting for a signal that may already have gone.
    if (strip.ThumbnailsMade() == model.Count())
      return true;
    QSignalSpy done(&strip, &TFilmstrip::AllThumbnailsMade);
    return done.wait(kWaitMs);
  }

  // Every item on screen shows the colour its file has (img07.png: 7).
  void ExpectOwnPictures() {
    const QImage row = Grab(strip.ThumbView());
    const auto [first, last] = VisibleRange(strip.Metrics(), strip.ScrollOffset());
    // At least four items must be on screen for the check to mean anything.
    ASSERT_GE(last, 3);
    for (int r = first; r <= last; ++r) {
      // Characters 3 and 4 of "img07.png" are "07", the colour index.
      const int index = model.NameAt(r).mid(3, 2).toInt();
      SCOPED_TRACE(model.NameAt(r).toStdString());
      const QImage thumbnail = strip.ThumbnailOf(r);
      ASSERT_FALSE(thumbnail.isNull());
      EXPECT_LE(thumbnail.width(), strip.ThumbSize());
      EXPECT_TRUE(CloseTo(thumbnail.pixelColor(thumbnail.rect().center()), ColourOf(index)));
      const QRect cell = strip.ItemRect(r);
      // The last visible cell can run past the grabbed view, so its on-screen pixel is checked
      // only when the whole cell fits.
      if (cell.right() < row.width()) {
        EXPECT_TRUE(CloseTo(row.pixelColor(cell.center()), ColourOf(index)));
      }
    }
  }

  // Converting to RGB32 makes pixel reads compare alike whatever format the grab returns.
  QImage Grab(QWidget *widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  FolderModel model;
  FolderSelection selection;
  FolderSync sync{model, selection};
  QString folder;
  // Declared last, so it is destroyed first, before the model it was built on.
  TFilmstrip strip{model};
};

TEST_F(FilmstripTest, PerforationsAreWhiteHolesThatGreyUnderTheHoverAndMoveWithTheRow) {
  AddPhantomItems(20);
  // The default height gives 50-pixel thumbnails and a 13-pixel scroll step.
  ShowStrip();
  ASSERT_EQ(strip.ThumbSize(), 50);
  ASSERT_EQ(strip.TopFilmImage()->height(), kFilmHeight);
  ASSERT_EQ(strip.TopFilmImage()->width(), strip.ThumbView()->width());

  // The hole's left edge, 10k + phase + 2, plus 2 reaches the middle of its 5 columns. Row 5 is
  // the middle of its 7 rows starting at 2.
  const auto holeCentre = [](int k, int phase) { return QPoint(10 * k + phase + 4, 5); };
  QImage top = Grab(strip.TopFilmImage());
  EXPECT_EQ(top.pixelColor(holeCentre(0, 0)), QColor(Qt::white));
  EXPECT_EQ(top.pixelColor(holeCentre(5, 0)), QColor(Qt::white));
  EXPECT_EQ(top.pixelColor(8, 5), QColor(Qt::black)) << "between two holes";
  EXPECT_EQ(top.pixelColor(4, 0), QColor(Qt::black)) << "above the holes";
  // The bottom film must be painted exactly like the top one.
  EXPECT_EQ(Grab(strip.BotFilmImage()), top);

  // Item 1 spans 58..107: holes 5 to 11 lie over it and its right border.
  const QRect second = strip.ItemRect(1);
  ASSERT_EQ(second.left(), 58);
  strip.PaintPerforations(second.center().x(), false, 3);
  for (const QImage &film : {Grab(strip.TopFilmImage()), Grab(strip.BotFilmImage())}) {
    EXPECT_EQ(film.pixelColor(holeCentre(4, 0)), QColor(Qt::white));
    EXPECT_EQ(film.pixelColor(holeCentre(5, 0)), QColor(128, 128, 128));
    EXPECT_EQ(film.pixelColor(holeCentre(11, 0)), QColor(128, 128, 128));
    EXPECT_EQ(film.pixelColor(holeCentre(12, 0)), QColor(Qt::white));
  }
  // With −1 instead of the item's centre, hole 5 is back to white.
  strip.PaintPerforations(-1, false, 3);
  EXPECT_EQ(Grab(strip.TopFilmImage()).pixelColor(holeCentre(5, 0)), QColor(Qt::white));

  // One scroll position is 13 pixels: the holes move 3 pixels to the left.
  strip.ThumbScrollBarScroll(1);
  // 13 mod 10 is 3, so the phase is −3.
  ASSERT_EQ(strip.ScrollOffset(), 13);
  top = Grab(strip.TopFilmImage());
  EXPECT_EQ(top.pixelColor(holeCentre(1, -3)), QColor(Qt::white));
  EXPECT_EQ(top.pixelColor(holeCentre(1, 0)), QColor(Qt::black));
}

TEST_F(FilmstripTest, CaptionsAreDrawnOnlyWhenAskedFor) {
  AddPhantomItems(3);
  ShowStrip();
  // Counts bright pixels (lightness over 160) in the bottom 16 rows of item 0, inside its
  // selection frame.
  const auto whiteInCaptionArea = [&] {
    const QImage row = Grab(strip.ThumbView());
    const QRect cell = strip.ItemRect(0);
    int white = 0;
    for (int y = cell.bottom() - 16; y <= cell.bottom() - kSelectionFrame; ++y)
      for (int x = cell.left() + kSelectionFrame; x < cell.right() - kSelectionFrame; ++x)
        white += QColor(row.pixel(x, y)).lightness() > 160;
    return white;
  };
  // Waiting first means no thumbnail is still to arrive while pixels are counted.
  ASSERT_TRUE(WaitForAllThumbnails()) << "the missing files fail, and that counts as made";
  EXPECT_EQ(whiteInCaptionArea(), 0);
  strip.SetShowCaptions(true);
  EXPECT_GT(whiteInCaptionArea(), 5);
  strip.SetShowCaptions(false);
  EXPECT_EQ(whiteInCaptionArea(), 0);
}

TEST_F(FilmstripTest, SelectionFramesAreSilverAndTheRestIsBlack) {
  AddPhantomItems(4);
  selection.SelectOnly(model.NameAt(1));
  ShowStrip();
  strip.SelectionChanged();
  const QImage row = Grab(strip.ThumbView());
  const QRect selected = strip.ItemRect(1);
  const QRect other = strip.ItemRect(2);
  // The frame is exactly kSelectionFrame pixels of silver at the selected item's left edge. The
  // next pixel inward and the unselected item's edge are not silver.
  for (int inset = 0; inset < kSelectionFrame; ++inset)
    EXPECT_EQ(row.pixelColor(selected.left() + inset, selected.center().y()), QColor(192, 192, 192));
  EXPECT_NE(row.pixelColor(selected.left() + kSelectionFrame, selected.center().y()), QColor(192, 192, 192));
  EXPECT_NE(row.pixelColor(other.left(), other.center().y()), QColor(192, 192, 192));
  EXPECT_EQ(row.pixelColor(selected.left() - 1, selected.center().y()), QColor(Qt::black)) << "the gap";
  EXPECT_EQ(row.pixelColor(selected.center().x(), 0), QColor(Qt::black)) << "the border above";
}

TEST_F(FilmstripTest, TheScrollBarReachesItsMaximumAtTheVeryEnd) {
  AddPhantomItems(20);
  ShowStrip();
  QScrollBar *bar = strip.ThumbScrollBar();
  ASSERT_TRUE(bar->isEnabled());
  const int largest = strip.LargestOffset();
  // With the end between two steps, the bar needs its extra position: the maximum must exceed
  // largest div step and still map back to the largest offset.
  ASSERT_NE(largest % strip.ScrollStep(), 0) << "the end must not fall on a step for this test";

  strip.ScrollIntoView(model.NameAt(19), false);
  EXPECT_EQ(strip.ScrollOffset(), largest);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_GT(bar->maximum(), largest / strip.ScrollStep());

  strip.ScrollIntoView(model.NameAt(0), false);
  EXPECT_EQ(strip.ScrollOffset(), 0);
  EXPECT_EQ(bar->value(), 0);

  // The quick button scrolls almost a row width; held down it repeats.
  strip.SBtnQuickRight()->click();
  // One quick click moves the view width less one thumbnail, and the bar follows at offset div
  // step.
  EXPECT_EQ(strip.ScrollOffset(), strip.ThumbView()->width() - strip.ThumbSize());
  EXPECT_EQ(bar->value(), strip.ScrollOffset() / strip.ScrollStep());
  EXPECT_TRUE(strip.SBtnQuickRight()->autoRepeat());
  EXPECT_EQ(strip.SBtnQuickLeft()->toolTip(), QStringLiteral("Quick Left"));

  // The wheel and the bar's own moves scroll by positions.
  QWheelEvent wheel(QPointF(10, 10), strip.ThumbView()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // A wheel delta of −120, one notch down, moves the bar kSmallChange positions, and the offset
  // follows as position times step.
  const int before = bar->value();
  QApplication::sendEvent(strip.ThumbView(), &wheel);
  EXPECT_EQ(bar->value(), before + kSmallChange);
  EXPECT_EQ(strip.ScrollOffset(), bar->value() * strip.ScrollStep());
  // The last position times the step passes the end, so the offset is clamped to the largest.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(strip.ScrollOffset(), largest);

  // A folder that fits needs no bar.
  while (model.Count() > 2)
    model.RemoveAt(model.Count() - 1);
  // With two items the row fits the view, so after setup and sync the bar is disabled and the
  // offset is back at 0.
  strip.SetupScrollBar();
  strip.SyncScrollBar();
  EXPECT_FALSE(bar->isEnabled());
  EXPECT_EQ(strip.ScrollOffset(), 0);
}

TEST_F(FilmstripTest, RowEventsGoToTheViewUninterpreted) {
  AddPhantomItems(5);
  ShowStrip();
  // The row signals carry event pointers, which QSignalSpy can record only once their types are
  // registered.
  qRegisterMetaType<QMouseEvent *>();
  qRegisterMetaType<QKeyEvent *>();
  QSignalSpy pressed(&strip, &TFilmstrip::RowMousePressed);
  QSignalSpy released(&strip, &TFilmstrip::RowMouseReleased);
  QSignalSpy keys(&strip, &TFilmstrip::RowKeyPressed);
  QSignalSpy stripClicks(&strip, &TFilmstrip::StripClicked);
  const QPoint onSecond = strip.ItemRect(1).center();
  // A shift-click is passed on as pressed and released signals only, and the selection is left
  // untouched.
  QTest::mouseClick(strip.ThumbView(), Qt::LeftButton, Qt::ShiftModifier, onSecond);
  EXPECT_EQ(pressed.count(), 1);
  EXPECT_EQ(released.count(), 1);
  EXPECT_EQ(strip.ItemAt(onSecond), 1);
  EXPECT_TRUE(selection.IsEmpty()) << "the strip never selects by itself";
  QTest::keyClick(strip.ThumbView(), Qt::Key_Right);
  EXPECT_EQ(keys.count(), 1);
  // A click on the bottom film comes out as StripClicked, not as a row event.
  QTest::mouseClick(strip.BotFilmImage(), Qt::LeftButton, {}, QPoint(20, 5));
  EXPECT_EQ(stripClicks.count(), 1);
}

TEST_F(FilmstripTest, ThumbnailsArriveForEveryItemAndFollowTheirItemsThroughASort) {
  LoadColouredFolder(12);
  QSignalSpy arrived(&strip, &TFilmstrip::ThumbnailArrived);
  ShowStrip(400);
  // Re-sorted while the first answers are on their way: every answer must
  // land on its own item, wherever that moved.
  model.SetSortAscending(false);
  model.SortItems();
  ASSERT_TRUE(WaitForAllThumbnails());
  EXPECT_EQ(strip.ThumbnailsPending(), 0);

  ExpectOwnPictures();

  // Removed while being made: its answer has nowhere to go and must not
  // land on the item that takes its row.
  strip.ReloadThumbnail(model.NameAt(0));
  model.RemoveAt(0);
  EXPECT_EQ(strip.ThumbnailsMade(), 11);
  arrived.clear();
  strip.ReloadThumbnail(model.NameAt(0));
  ASSERT_TRUE(arrived.wait(kWaitMs));
  EXPECT_EQ(arrived.count(), 1);
  EXPECT_EQ(arrived.first().first().toInt(), 0);
  const QImage first0 = strip.ThumbnailOf(0);
  EXPECT_TRUE(
      CloseTo(first0.pixelColor(first0.rect().center()), ColourOf(model.NameAt(0).mid(3, 2).toInt())));

  // A reload lists the items anew while answers for the old ones are out.
  strip.ReloadThumbnail(model.NameAt(2));
  ASSERT_TRUE(sync.LoadFolder(QStringLiteral("\\")).isEmpty());
  ASSERT_TRUE(WaitForAllThumbnails());
  EXPECT_EQ(strip.ThumbnailsMade(), model.Count());
  EXPECT_EQ(strip.ThumbnailsPending(), 0);
  ExpectOwnPictures();
}

TEST_F(FilmstripTest, TheItemsOnScreenAreMadeFirst) {
  LoadColouredFolder(30);
  // BeginUpdate holds all requests, so showing and scrolling ask for nothing. EndUpdate then sends
  // all 30 at once, and the first answer must be for an item now in view, item 20 or later.
  strip.BeginUpdate();
  ShowStrip();
  QCoreApplication::processEvents();
  EXPECT_EQ(strip.RequestsMade(), 0) << "nothing is asked for during a batch";
  strip.ScrollIntoView(model.NameAt(29), false);
  const auto [first, last] = VisibleRange(strip.Metrics(), strip.ScrollOffset());
  ASSERT_GE(first, 20);
  QSignalSpy arrived(&strip, &TFilmstrip::ThumbnailArrived);
  strip.EndUpdate();
  EXPECT_EQ(strip.RequestsMade(), 30);
  ASSERT_TRUE(arrived.wait(kWaitMs));
  const int row = arrived.first().first().toInt();
  EXPECT_GE(row, first);
  EXPECT_LE(row, last);
  ASSERT_TRUE(WaitForAllThumbnails());
}

TEST_F(FilmstripTest, AReloadedFileShowsItsNewPicture) {
  LoadColouredFolder(3);
  ShowStrip();
  ASSERT_TRUE(WaitForAllThumbnails());
  const QString name = model.NameAt(1);
  const QString path = WriteColouredImage(folder, name, Qt::white);
  // The modification time is set 10 seconds ahead so it differs from the time the item already
  // holds, and UpdateItemFromDisk reports a change.
  SetModified(path, QDateTime::currentMSecsSinceEpoch() + 10000);
  ASSERT_TRUE(sync.UpdateItemFromDisk(name));
  QSignalSpy arrived(&strip, &TFilmstrip::ThumbnailArrived);
  strip.ReloadThumbnail(name);
  ASSERT_TRUE(arrived.wait(kWaitMs));
  const QImage thumbnail = strip.ThumbnailOf(1);
  EXPECT_EQ(thumbnail.pixelColor(thumbnail.rect().center()), QColor(Qt::white));
}

TEST_F(FilmstripTest, AStripTooShortForThumbnailsNeitherCrashesNorRebuilds) {
  // An empty folder first: nothing to divide by.
  ShowStrip(300, 30);
  strip.SetupScrollBar();
  strip.SyncScrollBar();
  strip.ScrollIntoView(QStringLiteral("none.png"), true);
  strip.PaintPerforations(40, true, 3);
  strip.SBtnQuickRight()->click();
  strip.ThumbScrollBarScroll(3);
  EXPECT_EQ(strip.ItemAt(QPoint(5, 5)), -1);
  EXPECT_EQ(strip.ThumbSize(), 0);

  LoadColouredFolder(4);
  // A 44 panel leaves a 4-pixel row and a 0-pixel thumbnail: no layout and no requests, yet
  // painting must still work.
  strip.resize(300, 44); // one pixel short of a thumbnail
  QCoreApplication::processEvents();
  EXPECT_EQ(strip.ThumbSize(), 0);
  EXPECT_EQ(strip.RequestsMade(), 0);
  Grab(&strip);

  // The first real layout goes from 0 to 50 and asks once per item.
  strip.resize(300, kPanelHeight);
  ASSERT_EQ(strip.ThumbSize(), 50);
  ASSERT_TRUE(WaitForAllThumbnails());
  const int requests = strip.RequestsMade();
  EXPECT_EQ(requests, 4);
  EXPECT_EQ(strip.MaxThumbSizeLoaded(), 50);

  // Same height, other width; then too low and back: nothing is remade.
  strip.resize(250, kPanelHeight);
  strip.resize(250, 40);
  strip.resize(250, kPanelHeight);
  QCoreApplication::processEvents();
  EXPECT_EQ(strip.ThumbSize(), 50);
  EXPECT_EQ(strip.RequestsMade(), requests);

  // Grown: the thumbnails that are now too small are made again.
  strip.resize(250, kPanelHeight + 40);
  ASSERT_TRUE(WaitForAllThumbnails());
  EXPECT_EQ(strip.RequestsMade(), 2 * requests);
  EXPECT_EQ(strip.MaxThumbSizeLoaded(), 90);
  EXPECT_GT(strip.ThumbnailOf(0).width(), 50);
}

} // namespace
