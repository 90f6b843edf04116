/*
 * Checks how FolderSort orders lists of FolderItem under an English (US) locale: SortItems for
 * whole lists and CompareItems for single pairs. MakeItem builds every item inside one fixed
 * folder, and NamesOf reads the items back, so each expectation is a list of bare file names. The
 * fixture has ties on each key, so the cases also fix the tie-break by name and its reversal when
 * descending. For Random, the tests check only that the result is a permutation drawn from the
 * QRandomGenerator the caller passes in.
 */
#include "folders/FolderSort.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace FolderSort;

// Prefix joined to each name so that FileName is a full path. Name() gives back only the part
// after it, which is what the expectations list.
const QString kFolder = QStringLiteral("/pictures/");

// Fields not passed stay zero or empty, so the pair cases below differ only in the field their key
// reads, plus the name.
FolderItem MakeItem(const QString &name, qint64 size = 0, qint64 modifiedMs = 0, qint64 createdMs = 0,
                    qint64 pixels = 0, const QString &webAddress = QString()) {
  FolderItem item;
  item.FileName = kFolder + name;
  item.SizeBytes = size;
  item.ModifiedMs = modifiedMs;
  item.CreatedMs = createdMs;
  item.PixelCount = pixels;
  item.WebAddress = webAddress;
  return item;
}

QStringList NamesOf(const QList<FolderItem> &items) {
  QStringList names;
  for (const FolderItem &item : items)
    names.append(item.Name());
  return names;
}

// Collation differs between locales; the expectations are written for one.
class FolderSortTest : public testing::Test {
protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void TearDown() override { QLocale::setDefault(saved); }
  // Default-constructed before SetUp runs, so it holds the process's default locale as it was
  // before the test, and TearDown puts that back.
  QLocale saved;
};

// Ties on purpose: b and c share a size, b and D a modified time, A and D a
// creation time, A and e a pixel count, A and e an (empty) web address.
QList<FolderItem> Fixture() {
  // Traced for Size ascending: D 50, A 100, then b and c both 200 with b before c by name, then e
  // 400. Descending is the exact reverse, so there c comes before b.
  return {
      MakeItem("b.jpg", 200, 3000, 1000, 100, "http://x.org/b"),
      MakeItem("A.png", 100, 2000, 3000, 300),
      MakeItem("c.gif", 200, 1000, 2000, 200, "http://x.org/A"),
      MakeItem("D.jpg", 50, 3000, 3000, 0, "HTTP://X.ORG/a2"),
      MakeItem("e.bmp", 400, 4000, 500, 300),
  };
}

// One key with its full ascending order. The descending order is made by reversing it, which also
// checks that ties flip.
struct OrderCase {
  int key;
  QStringList ascending; // descending must be its exact reverse
};

TEST_F(FolderSortTest, OrdersFixtureByEveryKeyAndDirection) {
  const std::vector<OrderCase> cases = {
      {Name, {"A.png", "b.jpg", "c.gif", "D.jpg", "e.bmp"}},
      {Size, {"D.jpg", "A.png", "b.jpg", "c.gif", "e.bmp"}},
      // CompuServe Bitmap, JPEG Bitmap, Portable Network Graphics, Windows Bitmap
      {Type, {"c.gif", "b.jpg", "D.jpg", "A.png", "e.bmp"}},
      {Modified, {"c.gif", "A.png", "b.jpg", "D.jpg", "e.bmp"}},
      {Dimensions, {"D.jpg", "b.jpg", "c.gif", "A.png", "e.bmp"}},
      {Created, {"e.bmp", "b.jpg", "c.gif", "A.png", "D.jpg"}},
      {WebAddress, {"A.png", "e.bmp", "c.gif", "D.jpg", "b.jpg"}},
      {6, {"A.png", "b.jpg", "c.gif", "D.jpg", "e.bmp"}},
  };
  // Seeded, so any draw SortItems makes is the same on every run.
  QRandomGenerator random(1);
  for (const OrderCase &c : cases) {
    QStringList descending = c.ascending;
    std::reverse(descending.begin(), descending.end());
    for (const bool ascending : {true, false}) {
      // A fresh fixture for each direction, so each sort starts from the same unsorted order and
      // not from the previous result.
      QList<FolderItem> items = Fixture();
      SortItems(items, c.key, ascending, random);
      EXPECT_EQ(NamesOf(items), ascending ? c.ascending : descending)
          << "key " << c.key << (ascending ? " ascending" : " descending");
    }
  }
}

struct PairCase {
  const char *what;
  int key;
  FolderItem first; // sorts before second when ascending
  FolderItem second;
};

TEST_F(FolderSortTest, EdgeCasesOrderPairsBothWays) {
  // Worked case: img10.jpg sorts before img9.jpg because the digits compare as characters and '1'
  // comes before '9'. PHOTO.jpg and photo.jpg are equal without case, so the exact-name tie-break
  // alone puts PHOTO.jpg first.
  const std::vector<PairCase> cases = {
      {"equal sizes by name", Size, MakeItem("x.jpg", 10), MakeItem("y.jpg", 10)},
      {"same millisecond by name", Modified, MakeItem("x.jpg", 0, 1000), MakeItem("y.jpg", 0, 1000)},
      {"one millisecond apart by date", Modified, MakeItem("y.jpg", 0, 1000), MakeItem("x.jpg", 0, 1001)},
      {"created one millisecond apart", Created, MakeItem("y.jpg", 0, 0, -5), MakeItem("x.jpg", 0, 0, -4)},
      {"case ignored", Name, MakeItem("apple.jpg"), MakeItem("Banana.jpg")},
      {"names equal but for case", Name, MakeItem("PHOTO.jpg"), MakeItem("photo.jpg")},
      {"digits compared as text", Name, MakeItem("img10.jpg"), MakeItem("img9.jpg")},
      {"type case ignored, ties by name", Type, MakeItem("b.JPG"), MakeItem("c.jpeg")},
      {"empty web address first", WebAddress, MakeItem("z.jpg"), MakeItem("a.jpg", 0, 0, 0, 0, "http://a/")},
      {"web address case ignored", WebAddress, MakeItem("z.jpg", 0, 0, 0, 0, "http://A/1"),
       MakeItem("a.jpg", 0, 0, 0, 0, "http://b/")},
  };
  QRandomGenerator random(1);
  for (const PairCase &c : cases) {
    // Swapping the arguments and switching the direction must each flip the sign, so descending is
    // the mirror of ascending for every pair.
    EXPECT_LT(CompareItems(c.first, c.second, c.key, true), 0) << c.what;
    EXPECT_GT(CompareItems(c.second, c.first, c.key, true), 0) << c.what;
    EXPECT_GT(CompareItems(c.first, c.second, c.key, false), 0) << c.what;
    for (const bool ascending : {true, false}) {
      // Inserted in reverse order, so a sort that left the list unchanged would fail the ascending
      // case.
      QList<FolderItem> items{c.second, c.first};
      SortItems(items, c.key, ascending, random);
      const QStringList expected = ascending ? QStringList{c.first.Name(), c.second.Name()}
                                             : QStringList{c.second.Name(), c.first.Name()};
      EXPECT_EQ(NamesOf(items), expected) << c.what;
    }
  }
}

TEST_F(FolderSortTest, RenamedItemIsSortedByItsNewName) {
  QList<FolderItem> items = Fixture();
  QRandomGenerator random(1);
  SortItems(items, Name, true, random);
  // After the first sort items[0] is A.png. Renamed, it must move to the end, so the second sort
  // has to read FileName as it is now.
  items[0].FileName = kFolder + "zebra.png";
  SortItems(items, Name, true, random);
  EXPECT_EQ(NamesOf(items), (QStringList{"b.jpg", "c.gif", "D.jpg", "e.bmp", "zebra.png"}));
}

TEST_F(FolderSortTest, RandomIsAFreshPermutationDrawnFromTheViewsGenerator) {
  QList<FolderItem> items;
  for (int i = 0; i < 20; ++i)
    items.append(MakeItem(QStringLiteral("%1.jpg").arg(i)));
  // Reference for the permutation check: the same 20 names in plain string order.
  QStringList sortedNames = NamesOf(items);
  sortedNames.sort();

  QRandomGenerator random(42);
  SortItems(items, Random, true, random);
  const QStringList first = NamesOf(items);
  SortItems(items, Random, false, random);
  const QStringList second = NamesOf(items);
  // Two draws from one generator over 20 items are expected to differ, and each result must still
  // hold every name exactly once.
  EXPECT_NE(first, second);
  for (QStringList names : {first, second}) {
    names.sort();
    EXPECT_EQ(names, sortedNames);
  }

  // The direction has no say: the same draws give the same order.
  QList<FolderItem> again = items;
  // Two generators with the same seed give the same draws, so equal results show that the
  // direction has no effect on Random.
  QRandomGenerator replay(7), replayDescending(7);
  SortItems(items, Random, true, replay);
  SortItems(again, Random, false, replayDescending);
  EXPECT_EQ(NamesOf(items), NamesOf(again));
}

// std::sort needs a strict weak ordering; with the exact-name tie-break the
// order is even total, so only identical items compare equal.
TEST_F(FolderSortTest, EveryKeyIsAStrictTotalOrder) {
  // Names that collide without case or accents, or differ only by separator or digits, exercise
  // the tie-breaks. Items 15 to 29 add a digit prefix; for example i = 17 gives "1" + "b.png" =
  // "1b.png", so all 30 names stay distinct.
  const QStringList names = {"a.jpg",   "A.jpg",   "b.png",    "B.PNG",     "é.gif",
                             "e.gif",   "E.GIF",   "img2.bmp", "img10.bmp", "Img1.tif",
                             "x y.jpg", "x-y.jpg", "xy.jpg",   "_z.png",    "1.jpg"};
  QList<FolderItem> items;
  for (int i = 0; i < 30; ++i) {
    const QString name = i < names.size() ? names[i] : QStringLiteral("%1%2").arg(i % 4).arg(names[i % 15]);
    const QString web =
        i % 3 == 0 ? QString() : QStringLiteral("http://h%1/%2").arg(i % 2 ? "A" : "a").arg(i % 5);
    // Sizes, modified times, created times and pixel counts repeat with periods 4, 3, 5 and 6.
    // Every third address is empty and the rest differ in the case of the host, so each key meets
    // many ties that only the name can break.
    items.append(MakeItem(name, i % 4 * 10, 1000 + i % 3, 2000 - i % 5, i % 6 * 100, web));
  }
  const qsizetype n = items.size();
  for (const int key : {Name, Size, Type, Modified, Dimensions, Created, WebAddress}) {
    for (const bool ascending : {true, false}) {
      // Full 30 × 30 comparison table. The checks below require zero on the diagonal, exact
      // negation across it (so CompareItems must return matching magnitudes), nonzero values off
      // it, and transitivity over every triple.
      std::vector<std::vector<int>> order(n, std::vector<int>(n));
      for (qsizetype i = 0; i < n; ++i)
        for (qsizetype j = 0; j < n; ++j)
          order[i][j] = CompareItems(items[i], items[j], key, ascending);
      for (qsizetype i = 0; i < n; ++i) {
        EXPECT_EQ(order[i][i], 0) << "key " << key << " item " << i;
        for (qsizetype j = 0; j < n; ++j) {
          EXPECT_EQ(order[i][j], -order[j][i]) << "key " << key << " items " << i << "," << j;
          if (i != j) {
            EXPECT_NE(order[i][j], 0) << "key " << key << " items " << i << "," << j;
          }
          for (qsizetype k = 0; k < n; ++k) {
            if (order[i][j] < 0 && order[j][k] < 0) {
              EXPECT_LT(order[i][k], 0) << "key " << key << " items " << i << "," << j << "," << k;
            }
          }
        }
      }
      // After sorting, each neighbouring pair must compare strictly below zero, which fails on any
      // misplaced item.
      QList<FolderItem> sorted = items;
      QRandomGenerator random(1);
      SortItems(sorted, key, ascending, random);
      for (qsizetype i = 1; i < n; ++i)
        EXPECT_LT(CompareItems(sorted[i - 1], sorted[i], key, ascending), 0) << "key " << key;
    }
  }
}

} // namespace
