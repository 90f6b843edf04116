/*
 * Runs FolderSync against real files in a sandbox folder and checks what it leaves in FolderModel
 * and FolderSelection. The tests cover which directory entries are listed, which names are
 * selected after a load or a removal, what rescans report as added, removed and updated, and how
 * dimensions are filled in slices after the list is built. The fixture builds the model and the
 * selection first, hands both to sync, and points sync at a fresh folder; each test then loads
 * that folder before it works with the model. Selection calls that act on ranges take the model so
 * they follow its current row order.
 */
#include "folders/FolderSync.h"
#include "folders/FolderModel.h"
#include "folders/FolderSelection.h"

#include "FolderTestSupport.h"

#include <QLocale>
#include <QSignalSpy>

#include <sys/stat.h>
#include <sys/types.h>

using namespace FolderFixtures;

namespace {

class FolderSyncTest : public testing::Test {
protected:
  // English (US) default locale, so type descriptions and header titles come out as the English
  // text the tests compare against.
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    folder = MakeFolder(QStringLiteral("pictures"));
    sync.SetFolder(folder);
  }

  QStringList Names() const { return model.Names(); }

  FolderModel model;
  FolderSelection selection;
  // Declared after model and selection, so both are constructed before sync receives references to
  // them.
  FolderSync sync{model, selection};
  // Assigned in SetUp and passed to SetFolder before any test body runs.
  QString folder;
};

} // namespace

TEST_F(FolderSyncTest, LoadListsOnlyVisibleRegularPicturesAndSelectsTheNamedOne) {
  WriteImage(folder, "b.png");
  WriteImage(folder, "a.jpg");
  WriteImage(folder, "A.jpg"); // another file: names differ in case only
  WriteImage(folder, ".hidden.png");
  WriteBytes(folder, "notes.txt", "text");
  // A directory and a FIFO that have picture extensions; neither is expected in the list.
  ASSERT_TRUE(QDir(folder).mkdir("folder.jpg"));
  ASSERT_EQ(mkfifo(QFile::encodeName(folder + "/pipe.jpg").constData(), 0600), 0);
  const QString readOnly = WriteImage(folder, "c.bmp");
  // Owner read only; the file is still expected in the list.
  ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));

  // Of the eight entries, four are expected: b.png, a.jpg, A.jpg and c.bmp. The hidden file, the
  // text file, the directory and the FIFO are left out. LoadFolder's result is expected to be
  // empty here.
  EXPECT_TRUE(sync.LoadFolder("b.png").isEmpty());
  ASSERT_EQ(model.Count(), 4);
  EXPECT_EQ(model.IndexOfName("a.jpg") >= 0, true);
  EXPECT_EQ(model.IndexOfName("A.jpg") >= 0, true);
  EXPECT_EQ(model.IndexOfName("a.JPG"), -1) << "lookups compare names exactly";
  EXPECT_TRUE(model.Contains("c.bmp")) << "read-only files are listed";
  EXPECT_EQ(selection.Names(), QStringList{"b.png"});
  // Only the listed files are summed, so the skipped entries must not count toward TotalBytes.
  qint64 total = 0;
  for (const QString &name : Names())
    total += QFileInfo(folder + "/" + name).size();
  EXPECT_EQ(model.TotalBytes(), total);
  EXPECT_TRUE(sync.DimensionsPending()) << "dimensions come after the list";
  EXPECT_TRUE(model.Item(0).InfoText.isEmpty());
}

// Linux lists a folder in an order of its own; "the first file" is the
// first by name, whatever the list's sort.
TEST_F(FolderSyncTest, EmptyNameSelectsTheFirstFileByNameAndTheSelectionSurvivesTheSort) {
  for (const char *name : {"m.png", "Z.png", "b.png", "q.png", "B2.png"})
    WriteImage(folder, name);
  // At 64 × 48, ant.png is the largest file, so with Size as the key it lands last while still
  // being first by name.
  WriteImage(folder, "ant.png", 64, 48); // the largest file
  sync.LoadFolder(QString());
  // Compared without case: ant, b, B2, m, q, Z.
  EXPECT_EQ(selection.Names(), QStringList{"ant.png"});
  EXPECT_EQ(Names(), (QStringList{"ant.png", "b.png", "B2.png", "m.png", "q.png", "Z.png"}));
  selection.Clear();
  model.SetSortKey(FolderSort::Size);
  // A single backslash is also expected to select ant.png, picked by name and not by the size
  // order the list now has.
  sync.LoadFolder(QStringLiteral("\\"));
  EXPECT_EQ(selection.Names(), QStringList{"ant.png"});
  EXPECT_EQ(Names().last(), "ant.png") << "sorted by size, it comes last";
  selection.Clear();
  sync.LoadFolder(QStringLiteral("q.png"));
  EXPECT_EQ(selection.Names(), QStringList{"q.png"});
}

TEST_F(FolderSyncTest, ReloadDropsSelectedNamesThatAreGone) {
  for (const char *name : {"a.png", "b.png", "c.png"})
    WriteImage(folder, name);
  sync.LoadFolder("a.png");
  selection.Add("b.png");
  selection.Add("c.png");
  ASSERT_TRUE(QFile::remove(folder + "/b.png"));
  // With /NONE/ as the name, the existing selection is expected to stay. b.png is gone from disk,
  // so only a.png and c.png remain, in their earlier order.
  sync.LoadFolder("/NONE/");
  EXPECT_EQ(selection.Names(), (QStringList{"a.png", "c.png"}));
}

TEST_F(FolderSyncTest, HeaderClicksAndRandomOrder) {
  const QString small = WriteBytes(folder, "b.jpg", "12");
  WriteBytes(folder, "a.jpg", "1234");
  WriteBytes(folder, "c.jpg", "12");
  sync.LoadFolder(QString());
  // Sizes are b 2 bytes, c 2 and a 4. The first click sorts ascending with b before c by name; a
  // second click on the same column reverses the order, tie included.
  model.SortByColumn(FolderModel::SizeColumn);
  EXPECT_EQ(Names(), (QStringList{"b.jpg", "c.jpg", "a.jpg"})) << "equal sizes by name";
  model.SortByColumn(FolderModel::SizeColumn);
  EXPECT_EQ(Names(), (QStringList{"a.jpg", "c.jpg", "b.jpg"})) << "descending reverses the tie-break too";
  // Clicking a different column is expected to start in ascending order.
  model.SortByColumn(FolderModel::NameColumn);
  EXPECT_TRUE(model.SortAscending());
  EXPECT_EQ(Names(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));

  for (int i = 0; i < 40; ++i)
    WriteBytes(folder, QStringLiteral("r%1.jpg").arg(i), "x");
  sync.LoadFolder(QString());
  // 43 files now. Two sorts on the same model are expected to draw different orders that hold the
  // same names.
  model.SetSortKey(FolderSort::Random);
  model.SortItems();
  const QStringList first = Names();
  model.SortItems();
  EXPECT_NE(Names(), first) << "each random sort draws afresh";
  QStringList sortedFirst = first;
  QStringList sortedSecond = Names();
  sortedFirst.sort();
  sortedSecond.sort();
  EXPECT_EQ(sortedFirst, sortedSecond);
}

TEST_F(FolderSyncTest, SelectionSequences) {
  for (const char *name : {"1.png", "2.png", "3.png", "4.png", "5.png", "6.png"})
    WriteBytes(folder, name, "x");
  sync.LoadFolder("/NONE/");
  struct Step {
    const char *action;
    const char *name;
    QStringList expected;
  };
  // Traced: range from the anchor 2 to 4 replaces the selection with 2, 3, 4 in walk order, and
  // range to 1 gives 2, 1. addRange walks from the current item 6 down to 4 and appends 5 and 4.
  // SelectAll keeps what is selected and appends the rest in row order, 1 then 3.
  const Step steps[] = {
      {"only", "2.png", {"2.png"}},
      {"add", "5.png", {"2.png", "5.png"}},
      // Shift-click ranges from the first selected, not the Ctrl-clicked one.
      {"range", "4.png", {"2.png", "3.png", "4.png"}},
      {"range", "1.png", {"2.png", "1.png"}},
      {"add", "6.png", {"2.png", "1.png", "6.png"}},
      // Ctrl+Shift ranges from the current (last) item and keeps the rest.
      {"addRange", "4.png", {"2.png", "1.png", "6.png", "5.png", "4.png"}},
      {"remove", "1.png", {"2.png", "6.png", "5.png", "4.png"}},
      {"all", "", {"2.png", "6.png", "5.png", "4.png", "1.png", "3.png"}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(std::string(step.action) + " " + step.name);
    const QString name = QString::fromLatin1(step.name);
    const QString action = QString::fromLatin1(step.action);
    // Actions are dispatched by their text; any action not matched falls through to SelectAll.
    if (action == "only")
      selection.SelectOnly(name);
    else if (action == "add")
      selection.Add(name);
    else if (action == "remove")
      selection.Remove(name);
    else if (action == "range")
      selection.SelectRange(model, name);
    else if (action == "addRange")
      selection.AddRange(model, name);
    else
      selection.SelectAll(model);
    EXPECT_EQ(selection.Names(), step.expected);
  }
  // The anchor stayed 2.png through every step. The current item is the last name appended, which
  // is 3.png from SelectAll.
  EXPECT_EQ(selection.Anchor(), "2.png");
  EXPECT_EQ(selection.Current(), "3.png");
}

TEST_F(FolderSyncTest, ReselectAfterRemovalWalksBackToAnExistingFile) {
  for (const char *name : {"1.png", "2.png", "3.png", "4.png"})
    WriteBytes(folder, name, "x");
  sync.LoadFolder("4.png");
  // ReselectAfterRemoval calls this to ask whether a row's file is still on disk before it picks
  // that row.
  const auto exists = [this](const QString &name) { return QFile::exists(folder + "/" + name); };
  // The selected last item removed: the new last one is selected.
  ASSERT_TRUE(QFile::remove(folder + "/4.png"));
  // Row 3 held 4.png. Index 3 is now past the end, so the new last row, 3.png, is expected.
  model.RemoveAt(3);
  EXPECT_TRUE(selection.ReselectAfterRemoval(model, 3, exists));
  EXPECT_EQ(selection.Names(), QStringList{"3.png"});
  // Its neighbours' files are gone too: back to the nearest existing one.
  ASSERT_TRUE(QFile::remove(folder + "/3.png"));
  ASSERT_TRUE(QFile::remove(folder + "/2.png"));
  // The model now holds 1.png and 2.png. Starting from index 2, the walk passes over 2.png, whose
  // file is gone, and reaches 1.png.
  model.RemoveAt(2);
  EXPECT_TRUE(selection.ReselectAfterRemoval(model, 2, exists));
  EXPECT_EQ(selection.Names(), QStringList{"1.png"});
  ASSERT_TRUE(QFile::remove(folder + "/1.png"));
  // The model still lists 1.png and 2.png but neither file exists, so nothing is selected and
  // false is returned.
  EXPECT_FALSE(selection.ReselectAfterRemoval(model, 0, exists));
  EXPECT_TRUE(selection.IsEmpty());
}

TEST_F(FolderSyncTest, ResyncFollowsTheDisk) {
  WriteImage(folder, "keep.png");
  WriteImage(folder, "gone.png");
  const QString changed = WriteImage(folder, "changed.png", 4, 3);
  sync.LoadFolder("gone.png");
  selection.Add("keep.png");
  // A callback that always answers true lets a single call read every header.
  sync.FillDimensions([](qint64) { return true; });
  ASSERT_EQ(model.Item(model.IndexOfName("changed.png")).InfoText, "4 x 3");

  ASSERT_TRUE(QFile::remove(folder + "/gone.png"));
  WriteImage(folder, "new.png");
  WriteImage(folder, "changed.png", 10, 7);
  // An exact millisecond value, so the check below shows ModifiedMs is taken from disk without
  // rounding.
  SetModified(changed, 1'600'000'000'123);
  // Full rescan: gone.png is removed, new.png added, and changed.png updated with its new 10 × 7
  // header; keep.png is untouched.
  const FolderSync::Result result = sync.Resync(FolderSync::AllChanges, false);
  EXPECT_EQ(result.added, 1);
  EXPECT_EQ(result.removed, 1);
  EXPECT_EQ(result.updated, 1);
  EXPECT_EQ(Names(), (QStringList{"changed.png", "keep.png", "new.png"})) << "new items go to the end";
  const FolderItem &item = model.Item(model.IndexOfName("changed.png"));
  EXPECT_EQ(item.InfoText, "10 x 7");
  EXPECT_EQ(item.ModifiedMs, 1'600'000'000'123);
  EXPECT_EQ(selection.Names(), QStringList{"keep.png"}) << "a removed item leaves the selection";
  qint64 total = 0;
  for (const QString &name : Names())
    total += QFileInfo(folder + "/" + name).size();
  EXPECT_EQ(model.TotalBytes(), total);

  // Nothing happens while a file operation runs; the one after rescans.
  sync.SuspendWatching();
  WriteImage(folder, "during.png");
  EXPECT_EQ(sync.Resync(FolderSync::AllChanges, true).added, 0);
  sync.ResumeWatching();
  EXPECT_EQ(sync.Resync(FolderSync::AllChanges, true).added, 1);

  // With the folder deleted, the four listed items (changed, keep, new and during) stay in the
  // model.
  QDir(folder).removeRecursively();
  EXPECT_EQ(sync.Resync(FolderSync::AllChanges, false).removed, 0) << "a missing folder changes nothing";
  EXPECT_EQ(model.Count(), 4);
}

TEST_F(FolderSyncTest, PeriodicPassesExamineAHundredAndOneEntriesEachAndLargeFoldersReload) {
  // Names are zero-padded to three digits, 000.jpg to 249.jpg.
  for (int i = 0; i < 250; ++i)
    WriteBytes(folder, QStringLiteral("%1.jpg").arg(i, 3, 10, QLatin1Char('0')), "x");
  sync.LoadFolder(QString());
  for (int i = 0; i < 250; ++i)
    QFile::remove(folder + QStringLiteral("/%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
  int removed = 0;
  int passes = 0;
  // Capped at 10 passes, so a Resync that stops removing cannot loop forever.
  while (model.Count() > 0 && passes < 10) {
    const int got = sync.Resync(FolderSync::RemoveVanished, true).removed;
    EXPECT_LE(got, FolderSync::kEntriesPerPass);
    removed += got;
    ++passes;
  }
  EXPECT_EQ(removed, 250);
  // 250 removals in exactly three passes, each at most kEntriesPerPass, shows that a pass works on
  // a bounded chunk and not on the whole folder.
  EXPECT_EQ(passes, 3);

  // The folder is empty again, so after this loop it holds exactly kReloadThreshold files.
  for (int i = 0; i < FolderSync::kReloadThreshold; ++i)
    WriteBytes(folder, QStringLiteral("big%1.jpg").arg(i), "x");
  sync.LoadFolder(QString());
  // At that size a full rescan reports reloadInstead, while an incremental one still works in
  // place.
  EXPECT_TRUE(sync.Resync(FolderSync::AllChanges, false).reloadInstead);
  EXPECT_FALSE(sync.Resync(FolderSync::AllChanges, true).reloadInstead);
}

TEST_F(FolderSyncTest, ANamesOnlyRescanDoesNotMakeEveryFileLookChanged) {
  for (int i = 0; i < 300; ++i)
    WriteImage(folder, QStringLiteral("%1.png").arg(i));
  sync.LoadFolder(QString());
  // Headers are read first, so every item starts with known dimensions and any later update would
  // be spurious.
  sync.FillDimensions([](qint64) { return true; });
  // An incremental pass left unfinished, then a removal check in between.
  sync.Resync(FolderSync::AllChanges, true);
  sync.Resync(FolderSync::RemoveVanished, false);
  // Nothing on disk changes, so five more incremental passes must report no updates.
  int updated = 0;
  for (int pass = 0; pass < 5; ++pass)
    updated += sync.Resync(FolderSync::AllChanges, true).updated;
  EXPECT_EQ(updated, 0);
}

TEST_F(FolderSyncTest, UnreadableHeadersAreSkippedUntilTheFileChanges) {
  WriteImage(folder, "a.png", 5, 6);
  // b.jpg holds 13 bytes whose header cannot be read as a picture.
  const QString broken = WriteBytes(folder, "b.jpg", QByteArray("\xFF\xD8 not really", 13));
  WriteImage(folder, "c.png", 7, 8);
  sync.LoadFolder(QString());
  int reads = 0;
  // Counts the header reads that produced a result: a.png and c.png are expected, b.jpg is not.
  sync.dimensionsRead = [&](int, const ProbeResult &) { ++reads; };
  // False with nothing pending: the unreadable item is marked DimensionsUnreadable and is not
  // retried.
  EXPECT_FALSE(sync.FillDimensions([](qint64) { return true; }));
  EXPECT_FALSE(sync.DimensionsPending());
  EXPECT_EQ(reads, 2);
  const FolderItem &bad = model.Item(model.IndexOfName("b.jpg"));
  EXPECT_TRUE(bad.InfoText.isEmpty());
  EXPECT_TRUE(bad.DimensionsUnreadable);
  // 7 × 8 = 56 pixels.
  EXPECT_EQ(model.Item(model.IndexOfName("c.png")).PixelCount, 56);
  // Further slices do not try it again ...
  EXPECT_FALSE(sync.FillDimensions([](qint64) { return true; }));
  EXPECT_EQ(reads, 2);
  // ... until the file changes.
  QImage replacement(9, 9, QImage::Format_RGB32);
  replacement.fill(Qt::white);
  // Now a real 9 × 9 JPEG. UpdateItemFromDisk reads it again, including its header.
  ASSERT_TRUE(replacement.save(broken, "JPEG"));
  ASSERT_TRUE(sync.UpdateItemFromDisk("b.jpg"));
  EXPECT_EQ(model.Item(model.IndexOfName("b.jpg")).InfoText, "9 x 9");

  // A tick with a slice of its own, then the periodic pass once all is known.
  const FolderSync::TickResult tick = sync.UpdateTimerTick(true, true);
  // With every dimension known, the tick is expected to ask for a 15000 ms interval.
  EXPECT_EQ(tick.nextIntervalMs, 15000);
}

TEST_F(FolderSyncTest, TimerIntervalsWhileDimensionsArePending) {
  for (int i = 0; i < 3; ++i)
    WriteImage(folder, QStringLiteral("%1.png").arg(i));
  sync.LoadFolder(QString());
  // A view that may not fill (hidden, or a transition plays) stays pending.
  FolderSync::TickResult tick = sync.UpdateTimerTick(true, false);
  EXPECT_TRUE(sync.DimensionsPending() || tick.nextIntervalMs == 15000);
  // Answering false stops after one item, so two of the three stay pending.
  sync.FillDimensions([](qint64) { return false; }); // one item, then stop
  EXPECT_TRUE(sync.DimensionsPending());
  tick = sync.UpdateTimerTick(false, false);
  EXPECT_FALSE(tick.resynced) << "no periodic pass while dimensions were pending";
}

TEST_F(FolderSyncTest, ModelSignalsKeepViewsInStep) {
  WriteImage(folder, "a.png");
  sync.LoadFolder(QString());
  // Spies are attached after loading, so only the add and the removal below are counted.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  WriteImage(folder, "b.png");
  // Returns the new row, 1, after a.png. A name already listed or a file that does not exist gives
  // -1, and the three calls together emit a single rowsInserted.
  EXPECT_EQ(sync.AddFileItem("b.png"), 1);
  EXPECT_EQ(sync.AddFileItem("b.png"), -1) << "a listed name is not added twice";
  EXPECT_EQ(sync.AddFileItem("missing.png"), -1);
  EXPECT_EQ(inserted.size(), 1);
  // Removing row 0 moves b.png up, and IndexOfName is expected to follow.
  model.RemoveAt(0);
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(model.IndexOfName("b.png"), 0);
  EXPECT_EQ(model.data(model.index(0, FolderModel::NameColumn)).toString(), "b.png");
  EXPECT_EQ(model.data(model.index(0, FolderModel::TypeColumn)).toString(), "Portable Network Graphics");
  EXPECT_EQ(model.headerData(FolderModel::CreatedColumn, Qt::Horizontal).toString(), "Creation Date");
}

TEST_F(FolderSyncTest, OrderBuiltPieceByPieceEqualsAFullSort) {
  // Enough files for several pieces; names and sizes in no particular order.
  for (int i = 0; i < 1500; ++i) {
    // 7919 shares no factor with 1500 = 2² × 3 × 5³, so i ↦ 7919·i mod 1500 is a permutation and
    // every name is unique. For i = 1: 7919 mod 1500 = 419, the letter is 'a' + 419 mod 26 = 'd',
    // giving dPhoto-419.jpg with 419 mod 37 = 12 bytes.
    const int scrambled = (i * 7919) % 1500;
    WriteBytes(folder, QStringLiteral("%1Photo-%2.jpg").arg(QChar(u'a' + scrambled % 26)).arg(scrambled),
               QByteArray(scrambled % 37, 'x'));
  }
  struct Case {
    int key;
    bool ascending;
  };
  for (const Case c : {Case{FolderSort::Name, true}, Case{FolderSort::Size, false},
                       Case{FolderSort::Type, true}, Case{FolderSort::Modified, false}}) {
    SCOPED_TRACE(c.key);
    // Key and direction are set before loading, so LoadFolder builds the list already in that
    // order and sorting again must change nothing.
    model.SetSortKey(c.key);
    model.SetSortAscending(c.ascending);
    sync.LoadFolder(QString());
    const QStringList loaded = Names();
    model.SortItems();
    EXPECT_EQ(loaded, Names());
    EXPECT_EQ(model.IndexOfName(loaded.at(700)), 700) << "rows found by name after the reordering";
  }
}
