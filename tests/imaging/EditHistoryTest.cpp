/*
 * Exercises EditHistory, the undo and redo store that ApplyEdit fills as table operations change a
 * picture. Local helpers parse and apply an operation call, move one step back or forward, and
 * fingerprint a picture by its size, format, colour table and visible row bits so that restored
 * states can be compared exactly. The tests cover the menu captions and the modified flag after
 * undoing everything, after the undo limit drops entries, and after edits that leave no entry.
 * They also cover limit changes, compressed storage of changed rectangles, and spilling entries to
 * a private file when the memory budget is zero, with memory used instead when the spill folder
 * cannot be created.
 */
#include "imaging/EditHistory.h"
#include "imaging/operations/OperationTable.h"
#include "imaging/operations/PixelEngine.h"

#include "ImageFixtures.h"
#include "Sandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace ImageFixtures;

namespace {

// A checksum of everything that makes the picture: size, format, colour
// table and the pixels of every row.
QByteArray Checksum(const QImage &image) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()) + ' ' +
               QByteArray::number(int(image.format())));
  for (const QRgb colour : image.colorTable())
    hash.addData(QByteArray::number(colour));
  // Only the bytes that hold pixels are hashed, so scanline padding never affects the result: a
  // 301-pixel 1-bit row gives (301 + 7) / 8 = 38 bytes.
  const int rowBytes = (image.width() * image.depth() + 7) / 8;
  for (int y = 0; y < image.height(); ++y) {
    QByteArray row(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes);
    // In a 1-bit picture the last byte can hold bits past the right edge; for width 301, 301 % 8 =
    // 5 and the mask keeps the top five bits (0xF8), so stray bits there cannot make equal
    // pictures hash differently.
    if (image.depth() == 1 && image.width() % 8)
      row.back() = char(row.back() & (0xFF << (8 - image.width() % 8)));
    hash.addData(row);
  }
  return hash.result();
}

// Runs a table operation on the picture and records it.
EditStatus Edit(const QString &call, QImage &picture, EditHistory &history, const Selection &selection = {}) {
  // The call text is looked up in the operation table and applied through ApplyEdit, which changes
  // the picture in place and records the step in the history; only the status comes back to the
  // test.
  const OperationCall parsed = ParseOperationCall(call);
  EXPECT_NE(parsed.operation, nullptr) << call.toStdString();
  return ApplyEdit(*parsed.operation, picture, parsed.values, selection, history).status;
}

// The picture is replaced only when the restore succeeds, so a failed undo leaves the caller's
// picture as it was and the test still gets the failure through the return value.
bool Undo(EditHistory &history, QImage &picture) {
  EditHistory::Restored restored = history.Undo(picture);
  EXPECT_TRUE(restored.IsOk()) << restored.message.toStdString();
  if (restored.IsOk())
    picture = restored.image;
  return restored.IsOk();
}

bool Redo(EditHistory &history, QImage &picture) {
  EditHistory::Restored restored = history.Redo(picture);
  EXPECT_TRUE(restored.IsOk()) << restored.message.toStdString();
  if (restored.IsOk())
    picture = restored.image;
  return restored.IsOk();
}

TEST(EditHistory, TurnsBackAndForthAndUndoingAllIsUnmodified) {
  QImage picture = TestPattern(30, 20);
  EditHistory history;
  EXPECT_EQ(history.UndoItemCaption(), QStringLiteral("Undo [Ctrl+Z]"));
  ASSERT_EQ(Edit(QStringLiteral("rotate-cw"), picture, history), EditStatus::Changed);
  // Rotating clockwise is captioned "Rotate -90", and the caption moves into the menu text between
  // "Undo" and the shortcut.
  EXPECT_EQ(history.UndoItemCaption(), QStringLiteral("Undo Rotate -90 [Ctrl+Z]"));
  ASSERT_EQ(Edit(QStringLiteral("rotate-ccw"), picture, history), EditStatus::Changed);
  EXPECT_TRUE(history.IsModified(false));
  EXPECT_EQ(history.UndoCaptions(), QStringList({QStringLiteral("Rotate 90"), QStringLiteral("Rotate -90")}));
  ASSERT_TRUE(Undo(history, picture));
  EXPECT_EQ(history.RedoItemCaption(), QStringLiteral("Redo Rotate 90 [Shift+Ctrl+Z]"));
  ASSERT_TRUE(Undo(history, picture));
  EXPECT_FALSE(history.IsModified(false));
  EXPECT_TRUE(history.IsModified(true)); // a new picture stays modified
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.EditCount(), 0);
  EXPECT_EQ(PixelsOf(picture), PixelsOf(TestPattern(30, 20)));
  // Nothing kept for exact turns.
  EXPECT_EQ(history.MemoryBytes() + history.SpilledBytes(), 0);
  // With the stack empty a further Undo reports failure instead of returning a picture.
  EXPECT_FALSE(history.Undo(picture).IsOk());
}

TEST(EditHistory, OverflowKeepsThePictureModified) {
  QImage picture = TestPattern(30, 20);
  EditHistory::Options options;
  // A limit of two means the third edit pushes the first one (Negative) out of the stack, which
  // sets the overflow flag.
  options.undoLimit = 2;
  EditHistory history(options);
  for (const char *edit : {"negative", "gaussian-blur", "emboss"})
    ASSERT_EQ(Edit(QString::fromLatin1(edit), picture, history), EditStatus::Changed);
  EXPECT_TRUE(history.UndoOverflow());
  EXPECT_EQ(history.UndoCaptions(), QStringList({QStringLiteral("Emboss"), QStringLiteral("Gaussian Blur")}));
  ASSERT_TRUE(Undo(history, picture));
  ASSERT_TRUE(Undo(history, picture));
  EXPECT_FALSE(history.CanUndo());
  // EditCount still counts the dropped Negative, and because it cannot be undone any more the
  // picture stays modified even with nothing left to undo.
  EXPECT_EQ(history.EditCount(), 1);
  EXPECT_TRUE(history.UndoOverflow());
  EXPECT_TRUE(history.IsModified(false));
  // Redo brings both back; the flag stays.
  ASSERT_TRUE(Redo(history, picture));
  ASSERT_TRUE(Redo(history, picture));
  EXPECT_EQ(history.UndoCount(), 2);
  EXPECT_EQ(history.EditCount(), 3);
  // Reset clears both the overflow flag and the modified state while keeping the picture as it now
  // is.
  history.Reset();
  EXPECT_FALSE(history.UndoOverflow());
  EXPECT_FALSE(history.IsModified(false));
}

TEST(EditHistory, AnEditAfterUndoClearsRedoAndCaptionsFollowTheModel) {
  QImage picture = TestPattern(30, 20);
  EditHistory history;
  ASSERT_EQ(Edit(QStringLiteral("negative"), picture, history), EditStatus::Changed);
  ASSERT_EQ(Edit(QStringLiteral("flip-h"), picture, history), EditStatus::Changed);
  ASSERT_TRUE(Undo(history, picture));
  EXPECT_TRUE(history.CanRedo());
  ASSERT_EQ(Edit(QStringLiteral("gaussian-blur"), picture, history), EditStatus::Changed);
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(history.RedoItemCaption(), QStringLiteral("Redo [Shift+Ctrl+Z]"));
  EXPECT_EQ(history.UndoItemCaption(), QStringLiteral("Undo Gaussian Blur [Ctrl+Z]"));
  // The window renames the newest entry after some commands.
  history.SetNewestUndoCaption(QStringLiteral("Color Adjustment"));
  EXPECT_EQ(history.UndoCaptions(),
            QStringList({QStringLiteral("Color Adjustment"), QStringLiteral("Negative")}));

  // A full stack drops its oldest entry; lowering the limit drops more.
  history.SetUndoLimit(3);
  ASSERT_EQ(Edit(QStringLiteral("emboss"), picture, history), EditStatus::Changed);
  // This makes four entries under a limit of three, so the oldest, Negative, is dropped and the
  // renamed caption survives.
  ASSERT_EQ(Edit(QStringLiteral("gray"), picture, history), EditStatus::Changed);
  EXPECT_EQ(history.UndoCaptions(), QStringList({QStringLiteral("Convert To Gray"), QStringLiteral("Emboss"),
                                                 QStringLiteral("Color Adjustment")}));
  history.SetUndoLimit(0);
  // A limit below one is raised to one, and shrinking the limit drops the oldest entries at once,
  // leaving only the newest.
  EXPECT_EQ(history.UndoLimit(), 1);
  EXPECT_EQ(history.UndoCaptions(), QStringList({QStringLiteral("Convert To Gray")}));

  history.Clear();
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.EditCount(), 0);
  EXPECT_EQ(history.UndoItemCaption(), QStringLiteral("Undo [Ctrl+Z]"));
}

TEST(EditHistory, TinyPicturesAreCountedWithoutAnEntry) {
  QImage picture = TestPattern(1, 5);
  EditHistory history;
  ASSERT_EQ(Edit(QStringLiteral("rotate-cw"), picture, history), EditStatus::Changed);
  // A 1 x 5 picture is small enough that no undo entry is kept, yet the edit is still counted.
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.EditCount(), 1);
  // The edit cannot be undone, so the picture must still count as changed.
  EXPECT_TRUE(history.IsModified(false));

  // Pushing a picture unchanged records nothing.
  QImage same = TestPattern(10, 10);
  EXPECT_EQ(history.Push(same, same.copy(), QStringLiteral("Nothing")).status,
            EditHistory::PushStatus::NothingChanged);
  EXPECT_EQ(history.EditCount(), 1);
}

TEST(EditHistory, StoresOnlyTheChangedRectangleCompressed) {
  QImage picture = TestPattern(800, 600);
  EditHistory history;
  Selection corner(picture.size());
  corner.SelectRectangle(QRect(10, 10, 40, 30));
  ASSERT_EQ(Edit(QStringLiteral("gaussian-blur"), picture, history, corner), EditStatus::Changed);
  EXPECT_GT(history.MemoryBytes(), 0);
  // 40 x 30 pixels at 4 bytes each is 4800 bytes; staying under that shows only the blurred
  // rectangle is kept, and kept compressed.
  EXPECT_LT(history.MemoryBytes(), 40 * 30 * 4);
  ASSERT_EQ(Edit(QStringLiteral("negative"), picture, history), EditStatus::Changed);
  // The whole-picture negative adds so little that the total stays under the same 4800 bytes.
  EXPECT_LT(history.MemoryBytes(), 40 * 30 * 4);
}

// Mixed edits (exact inverses, changed rectangles, new sizes and formats,
// 1-bit), with the budget at nothing so that every entry lives in the spill
// file: each undo and redo gives back exactly the picture it should.
TEST(EditHistory, SpillsPastTheBudgetAndRestoresBitExactly) {
  const QString folder = Sandbox::Current()->Work() + QStringLiteral("/spill");
  ASSERT_TRUE(QDir().mkpath(folder));
  EditHistory::Options options;
  options.undoLimit = 30;
  // A budget of zero forces every entry into the spill file, so every restore below reads from
  // disk.
  options.memoryBudget = 0;
  options.spillFolder = folder;
  EditHistory history(options);

  // The edits mix exact turns, a crop that shrinks the picture, conversions to 1-bit and back to
  // 24-bit, and filters, so entries of different sizes and formats share the one file.
  QImage picture = PixelEngine::Editable(TestPattern(301, 203, true));
  const QStringList edits = {
      QStringLiteral("gaussian-blur"), QStringLiteral("rotate-cw"), QStringLiteral("equalize"),
      QStringLiteral("rotate:7"),      QStringLiteral("negative"),  QStringLiteral("crop:5,6,200,150"),
      QStringLiteral("twist"),         QStringLiteral("to-1bit"),   QStringLiteral("flip-v"),
      QStringLiteral("reduce-noise"),  QStringLiteral("to-24bit"),  QStringLiteral("shadow")};
  // states[0] is the starting picture and states[i] the picture after edit i, so undo step k must
  // give back states[k] and redo step k states[k].
  QList<QByteArray> states{Checksum(picture)};
  for (const QString &edit : edits) {
    ASSERT_EQ(Edit(edit, picture, history), EditStatus::Changed) << edit.toStdString();
    states.append(Checksum(picture));
  }
  EXPECT_EQ(history.MemoryBytes(), 0);
  EXPECT_GT(history.SpilledBytes(), 0);
  const QString spillPath = history.SpillFilePath();
  ASSERT_FALSE(spillPath.isEmpty());
  EXPECT_EQ(QFileInfo(spillPath).absolutePath(), QFileInfo(folder).absoluteFilePath());
  // The spill file must have no group or other permission bits set.
  EXPECT_EQ(QFile::permissions(spillPath) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                             QFile::WriteOther | QFile::ExeOther | QFile::ExeGroup),
            QFile::Permissions());

  // Two full rounds of undo and redo show that reading an entry back from the spill file does not
  // consume it.
  for (int round = 0; round < 2; ++round) {
    for (qsizetype step = edits.size() - 1; step >= 0; --step) {
      ASSERT_TRUE(Undo(history, picture));
      ASSERT_EQ(Checksum(picture), states.at(step)) << "undo " << step << " round " << round;
    }
    for (qsizetype step = 1; step <= edits.size(); ++step) {
      ASSERT_TRUE(Redo(history, picture));
      ASSERT_EQ(Checksum(picture), states.at(step)) << "redo " << step << " round " << round;
    }
  }
  EXPECT_EQ(history.UndoCount(), edits.size());
  EXPECT_EQ(history.EditCount(), edits.size());
  history.Clear();
  // Clear leaves the spill file in place but empty.
  EXPECT_EQ(QFileInfo(spillPath).size(), 0);
}

TEST(EditHistory, AnUnwritableSpillFolderKeepsEverythingInMemory) {
  EditHistory::Options options;
  options.memoryBudget = 0;
  // This folder is never created, so spilling cannot start and every entry must be kept in memory
  // despite the zero budget.
  options.spillFolder = Sandbox::Current()->Work() + QStringLiteral("/missing/folder");
  EditHistory history(options);
  QImage picture = TestPattern(120, 80);
  const QByteArray original = Checksum(picture);
  for (const char *edit : {"gaussian-blur", "emboss", "rotate:10"})
    ASSERT_EQ(Edit(QString::fromLatin1(edit), picture, history), EditStatus::Changed);
  EXPECT_EQ(history.UndoCount(), 3);
  EXPECT_GT(history.MemoryBytes(), 0);
  while (history.CanUndo())
    ASSERT_TRUE(Undo(history, picture));
  EXPECT_EQ(Checksum(picture), original);
}

} // namespace
