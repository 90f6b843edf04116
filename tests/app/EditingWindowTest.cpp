// Editing in the main window: the commands through their menu items and
// keys, undo and redo with the items' captions, the enabling rules, the
// selection commands, the resize dialog and the quick tools.

#include "app/EditingCommands.h"
#include "app/MainUnit.h"

#include "DialogScript.h"
#include "ImageFixtures.h"
#include "Sandbox.h"
#include "editing/ResizeDlgUnit.h"
#include "editing/ToolsFormUnit.h"
#include "imaging/ImageEnView.h"
#include "platform/DialogRunner.h"
#include "viewer/ImageEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture that writes a picture into the sandbox and opens the main window on it; each test calls
// Start once, and the helpers read menu items by object name and send keys to the window's
// key-grab field.
class EditingWindowTest : public testing::Test {
protected:
  // Opens a picture of its own in the window.
  void Start(const QImage &picture) {
    // The picture lives under the sandbox work folder, so each test saves to its own place and the
    // window is given that file as its only argument.
    const QString folder = Sandbox::Current()->Work() + "/pictures";
    ASSERT_TRUE(QDir().mkpath(folder));
    path = folder + "/picture.png";
    ASSERT_TRUE(picture.save(path));
    // Startup runs in this order: dialogs are created before the window shows, then the startup
    // handler and the image load are called directly, so the picture is in the document when Start
    // returns, which the last assertion checks.
    form = std::make_unique<TMainIBForm>(QStringList{path});
    form->CreateDialogs();
    form->resize(800, 600);
    form->show();
    form->StartUpTimerTimer();
    form->FinishImageLoad();
    ASSERT_TRUE(form->Document().HasImage());
  }
  // Looks the action up by the object name the menus give their items, such as Undo1 or Effect8.
  QAction *Item(const char *name) const { return form->Item(QString::fromLatin1(name)); }
  QString Text(const char *name) const { return Item(name)->text(); }
  bool Enabled(const char *name) const { return Item(name)->isEnabled(); }
  // Keys go to the key-grab line edit, the widget that holds the window's focus, so shortcuts such
  // as Ctrl+Z reach the window as a user's keys would.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(form->EdtKeyGrab(), key, modifiers);
  }
  // Converting to RGB32 lets pictures be compared pixel for pixel whatever format the document
  // stores them in.
  QImage Shown() const { return form->Document().Image().convertToFormat(QImage::Format_RGB32); }
  // The editor behind the editing commands; tests use it for steps with no menu path, such as
  // setting a selection or calling a resize directly.
  ImageEditor &Editor() const { return form->Editing().Editor(); }

  QString path;
  std::unique_ptr<TMainIBForm> form;
};

} // namespace

// Walks one undo history: Ctrl+R turns the 64 × 48 pattern into 48 × 64, a blur is added, two
// undos go back to the unmodified original and one redo brings the rotation back; the Undo and
// Redo captions name the step they would act on, and show no step name when there is none.
TEST_F(EditingWindowTest, AnEditItsUndoAndRedoReadInTheEditMenu) {
  Start(ImageFixtures::TestPattern(64, 48));
  const QImage original = Shown();
  EXPECT_FALSE(Enabled("Undo1"));
  EXPECT_EQ(Text("Undo1"), "Undo [Ctrl+Z]");

  Key(Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(form->Document().Image().size(), QSize(48, 64));
  EXPECT_EQ(form->ImageEnView1()->Image().size(), QSize(48, 64)) << "the view shows the edit";
  EXPECT_TRUE(Enabled("Undo1"));
  EXPECT_EQ(Text("Undo1"), "Undo Rotate -90 [Ctrl+Z]");
  EXPECT_FALSE(Enabled("Redo1"));
  // A trailing asterisk in the title marks unsaved changes; it disappears again once the undos
  // bring back the picture as read.
  EXPECT_TRUE(form->windowTitle().endsWith("*")) << form->windowTitle().toStdString();

  Item("Effect6")->trigger();
  EXPECT_EQ(Text("Undo1"), "Undo Gaussian Blur [Ctrl+Z]") << "whichever blur ran on a small picture";

  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Text("Undo1"), "Undo Rotate -90 [Ctrl+Z]");
  EXPECT_EQ(Text("Redo1"), "Redo Gaussian Blur [Shift+Ctrl+Z]");
  EXPECT_TRUE(Enabled("Redo1"));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Shown(), original) << "undo restores every pixel";
  EXPECT_FALSE(form->Document().Modified());
  EXPECT_FALSE(Enabled("Undo1"));
  EXPECT_FALSE(form->windowTitle().endsWith("*"));

  // Shift+Ctrl+Z redoes only the first undone step, the rotation, so the size is 48 × 64 again
  // while the blur waits on the redo list until the next edit drops it.
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Text("Undo1"), "Undo Rotate -90 [Ctrl+Z]");
  EXPECT_EQ(form->Document().Image().size(), QSize(48, 64));
  // A new edit after an undo drops what could be redone.
  Item("Effect8")->trigger();
  EXPECT_EQ(Text("Undo1"), "Undo Negative [Ctrl+Z]");
  EXPECT_FALSE(Enabled("Redo1"));
  EXPECT_EQ(Text("Redo1"), "Redo [Shift+Ctrl+Z]");
  // Negative changes pixels, so the document no longer counts as changed in orientation only.
  EXPECT_FALSE(form->Document().OrientationOnly());
}

// A plain white page gives the orientation and noise commands nothing to do.
TEST_F(EditingWindowTest, AnEditThatChangesNothingRecordsNothing) {
  // A straight picture: nothing to orient, and a colour picture has no noise
  // removal; neither renames the flip before nor adds an entry.
  QImage page(120, 90, QImage::Format_RGB32);
  page.fill(Qt::white);
  Start(page);
  Item("FlipHorizontal1")->trigger();
  ASSERT_EQ(Text("Undo1"), "Undo Flip [Ctrl+Z]");
  const QImage before = Shown();
  // Each command runs through the command set rather than a menu item; after each, the history
  // must still hold the single flip, with its caption and pixels unchanged.
  for (MainCommand command : {MainCommand::OrientImage, MainCommand::ReduceNoise}) {
    form->CommandSet().Trigger(command);
    EXPECT_EQ(Text("Undo1"), "Undo Flip [Ctrl+Z]");
    EXPECT_EQ(form->Document().EditCount(), 1);
    EXPECT_EQ(Shown(), before);
  }
}

// One Negative edit first gives a history of one entry, so the failed resize can be seen to add
// nothing to it.
TEST_F(EditingWindowTest, AnEditWithoutMemoryIsAMessageAndChangesNothing) {
  Start(ImageFixtures::TestPattern(40, 30));
  Item("Effect8")->trigger();
  const QImage before = Shown();
  // The OK click is queued before the resize; PendingScripts dropping to zero shows a dialog
  // opened and used it, and seen records that dialog's title.
  DialogScript::Seen seen;
  DialogScript::ClickButton("OK", &seen);
  // Far beyond what the pixel engine may allocate.
  EXPECT_FALSE(Editor().ResizeCurrentImage(200000, 200000, 0));
  EXPECT_EQ(DialogRunner::PendingScripts(), 0) << "the user is told";
  EXPECT_EQ(seen.windowTitle, "Error");
  EXPECT_EQ(Shown(), before);
  EXPECT_EQ(form->Document().EditCount(), 1);
  EXPECT_EQ(Text("Undo1"), "Undo Negative [Ctrl+Z]");
}

// Checks the enabling table without a window, each row a menu item and each column a context, then
// opens a 1-bit picture to see the window build the same kind of context from what it shows.
TEST_F(EditingWindowTest, CommandsFollowThePicturesFormatAndSize) {
  struct Case {
    const char *item;
    bool colour;  // 24-bit, 100 × 100
    bool oneBit;  // 1-bit, 100 × 100
    bool narrow;  // 24-bit, 6 × 100
    bool tiny;    // 24-bit, 1 × 1
    bool showing; // 24-bit, slide show running
  };
  const Case cases[] = {
      {"RotateCW1", true, true, true, true, false},
      {"ConvertTo1Bit1", true, false, true, true, false},
      {"ConvertTo24Bit1", false, true, false, false, false},
      {"Effect2", true, false, true, false, false},  // Auto-Equalize
      {"Effect9", false, true, false, false, false}, // Reduce Noise
      {"Effect14", true, false, true, false, false}, // Sketch
      {"Effect15", true, true, false, false, false}, // Orient
      {"Effect16", true, true, true, false, false},  // Soft Shadow
      {"Crop1", false, false, false, false, false},  // no selection
  };
  // Builds a context with an image of the given size and bit depth; a running show sets both
  // slide-show flags.
  const auto context = [](QSize size, bool oneBit, bool showing) {
    CommandContext c;
    c.hasImage = true;
    c.imageSize = size;
    c.oneBit = oneBit;
    c.slideShowRunning = showing;
    c.slideShowActive = showing;
    return c;
  };
  const CommandContext contexts[] = {context({100, 100}, false, false), context({100, 100}, true, false),
                                     context({6, 100}, false, false), context({1, 1}, false, false),
                                     context({100, 100}, false, true)};
  for (const Case &c : cases) {
    // The order matches the contexts array, so column n of a case is checked against contexts[n];
    // RotateCW1, for example, is on in the first four and off only while a show runs.
    const bool expected[] = {c.colour, c.oneBit, c.narrow, c.tiny, c.showing};
    const CommandEntry *entry = FindCommandEntry(QString::fromLatin1(c.item));
    ASSERT_NE(entry, nullptr) << c.item;
    for (int column = 0; column < 5; ++column)
      EXPECT_EQ(CommandEnabled(*entry, contexts[column], true), expected[column]) << c.item << " " << column;
  }
  // A context holding nothing but an undo step and a running show: Undo stays on, Redo does not,
  // since no redo step is set.
  CommandContext undoable;
  undoable.hasUndo = true;
  undoable.slideShowRunning = true;
  EXPECT_TRUE(CommandEnabled(*FindCommandEntry("Undo1"), undoable, true)) << "undo is allowed in any state";
  EXPECT_FALSE(CommandEnabled(*FindCommandEntry("Redo1"), undoable, true));

  // The window fills the context from the picture it shows.
  QImage oneBit(100, 100, QImage::Format_Mono);
  oneBit.fill(0);
  Start(oneBit);
  EXPECT_TRUE(Enabled("Effect9"));
  EXPECT_TRUE(Enabled("ConvertTo24Bit1"));
  // On a 1-bit picture Negative and 1-bit conversion are off while Reduce Noise and 24-bit
  // conversion are on; converting to 24-bit swaps Negative and Reduce Noise.
  EXPECT_FALSE(Enabled("Effect8"));
  EXPECT_FALSE(Enabled("ConvertTo1Bit1"));
  Item("ConvertTo24Bit1")->trigger();
  EXPECT_EQ(Text("Undo1"), "Undo Convert To 24-Bit [Ctrl+Z]");
  EXPECT_TRUE(Enabled("Effect8"));
  EXPECT_FALSE(Enabled("Effect9"));
}

// Selects the 10 × 8 rectangle at (5, 4) of a 40 × 30 pattern and runs copy, Negative, crop and
// deselect against it.
TEST_F(EditingWindowTest, TheSelectionCommandsActOnTheSelection) {
  Start(ImageFixtures::TestPattern(40, 30));
  const QImage original = Shown();
  EXPECT_FALSE(Enabled("Crop1"));
  Selection selection(QSize(40, 30));
  selection.SelectRectangle(QRect(5, 4, 10, 8));
  Editor().SetSelection(selection);
  for (const char *item : {"Crop1", "Deselect1", "InvertSelection1", "PrintSelection1", "CopySelection1"})
    EXPECT_TRUE(Enabled(item)) << item;

  Item("CopySelection1")->trigger();
  // The clipboard must hold exactly the selected pixels, compared after conversion to the same
  // format.
  EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
            original.copy(5, 4, 10, 8));
  // Inside the selection only.
  Item("Effect8")->trigger();
  // (0, 0) lies outside the rectangle and (6, 5) inside, so only the second pixel may change.
  EXPECT_EQ(Shown().pixel(0, 0), original.pixel(0, 0));
  EXPECT_NE(Shown().pixel(6, 5), original.pixel(6, 5));
  // This undo restores the pixels but keeps the selection, which the crop below still uses.
  Key(Qt::Key_Z, Qt::ControlModifier);

  Item("Crop1")->trigger();
  EXPECT_EQ(Shown(), original.copy(5, 4, 10, 8));
  EXPECT_EQ(Text("Undo1"), "Undo Crop Selection [Ctrl+Z]");
  EXPECT_FALSE(Editor().HasSelection()) << "a crop uses the selection up";
  EXPECT_FALSE(Enabled("Crop1"));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Shown(), original);

  // The crop used the selection up, so it is set again before Deselect is tried.
  Editor().SetSelection(selection);
  Item("Deselect1")->trigger();
  EXPECT_FALSE(Enabled("Deselect1"));
}

// Resizes a 160 × 120 pattern to width 80 through a scripted dialog; the height follows at 60,
// keeping the 4:3 proportion, and the filter chosen in the dialog becomes the stored setting.
TEST_F(EditingWindowTest, TheResizeDialogResamplesWithItsFilterAndRemembersIt) {
  Start(ImageFixtures::TestPattern(160, 120));
  ASSERT_EQ(form->Settings().ResizeFilter2, 9);
  QString filterShown;
  // The script runs once the dialog opens: it records the filter shown, types the new width, picks
  // Lanczos3 and confirms.
  DialogRunner::QueueScript([&](QDialog &dialog) {
    auto &resize = dynamic_cast<TResizeDlg &>(dialog);
    filterShown = resize.CmbFilter()->currentText();
    resize.EditWidth()->selectAll();
    QTest::keyClicks(resize.EditWidth(), "80");
    resize.CmbFilter()->setCurrentIndex(resize.CmbFilter()->findText("Lanczos3"));
    resize.BtnOkay()->click();
  });
  Item("ResizeImage1")->trigger();
  EXPECT_EQ(DialogRunner::PendingScripts(), 0);
  // The stored value 9 checked at the start is expected to appear in the filter box as Fast
  // Linear.
  EXPECT_EQ(filterShown, "Fast Linear");
  EXPECT_EQ(form->Document().Image().size(), QSize(80, 60));
  EXPECT_EQ(Text("Undo1"), "Undo Resize Image 80,60 [Ctrl+Z]");
  EXPECT_EQ(form->Settings().ResizeFilter2, int(ResampleFilter::Lanczos3));

  // Cancel changes nothing.
  DialogRunner::QueueScript([](QDialog &dialog) { dynamic_cast<TResizeDlg &>(dialog).BtnCancel()->click(); });
  Item("ResizeImage1")->trigger();
  // Still one entry: the cancelled dialog added nothing to the history.
  EXPECT_EQ(form->Document().EditCount(), 1);
}

// Opens the quick tools window and edits through its buttons; its Save button follows the modified
// state, and its rotate button is off while a slide show runs.
TEST_F(EditingWindowTest, TheQuickToolsEditAndFollowTheCommandStates) {
  Start(ImageFixtures::TestPattern(64, 48));
  Item("QuickTools1")->trigger();
  TToolBox *tools = form->Editing().QuickToolsIfMade();
  ASSERT_NE(tools, nullptr);
  EXPECT_TRUE(tools->isVisible());
  EXPECT_FALSE(tools->isModal());
  // Modeless and on top, the tools window can sit over the main window while the picture is
  // edited.
  EXPECT_TRUE(tools->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(tools->BtnSave()->isEnabled());
  EXPECT_TRUE(tools->BtnReload()->isEnabled());

  tools->BtnRotateCW()->click();
  EXPECT_EQ(form->Document().Image().size(), QSize(48, 64));
  EXPECT_TRUE(tools->BtnSave()->isEnabled()) << "a modified picture can be saved";
  // After the rotation the width field reads 48; typing 24 below keeps the proportion of 48 × 64,
  // which gives 24 × 32.
  EXPECT_EQ(tools->PixelWidth(), 48) << "the fields follow the new size";

  tools->EditWidth()->selectAll();
  QTest::keyClicks(tools->EditWidth(), "24");
  tools->BtnResize()->click();
  EXPECT_EQ(form->Document().Image().size(), QSize(24, 32));
  EXPECT_EQ(Text("Undo1"), "Undo Resize Image 24,32 [Ctrl+Z]");

  // Back to the picture as read: nothing to save.
  Key(Qt::Key_Z, Qt::ControlModifier);
  // The two undos remove the resize and the rotation, leaving the picture as loaded, so Save is
  // off again and the width field is back to 64.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(tools->BtnSave()->isEnabled());
  EXPECT_EQ(tools->PixelWidth(), 64);
  // The S key asks for confirmation before a show begins, and the queued OK answers it.
  DialogScript::ClickButton("OK"); // "Begin Slide Show?"
  Key(Qt::Key_S, Qt::NoModifier);
  ASSERT_TRUE(form->Show().IsRunning());
  EXPECT_FALSE(tools->BtnRotateCW()->isEnabled()) << "no editing while the show runs";
  form->StopSlideShow();
  EXPECT_TRUE(tools->BtnRotateCW()->isEnabled());
}
