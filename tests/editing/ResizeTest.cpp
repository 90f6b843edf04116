/*
 * Tests the resize sizing rules on their own through a recording sink, then the resize dialog and
 * the quick tools box through their real widgets. ResizeSizing keeps pixel width and height, print
 * width and height and resolution in step across unit changes. It reports every written value,
 * refusal and size change to its sink. The table test checks the values the rules hold, read back
 * through Value. The widget tests check the texts, buttons and signals a user would see.
 */
#include "editing/ResizeDlgUnit.h"
#include "editing/ResizeSizing.h"
#include "editing/ToolsFormUnit.h"

#include "DialogScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

#include <functional>
#include <map>
#include <optional>
#include <vector>

using Field = ResizeSizing::Field;
using SizeUnit = ResizeSizing::SizeUnit;
using PrintUnit = ResizeSizing::PrintUnit;
using ResolutionUnit = ResizeSizing::ResolutionUnit;

namespace {

// Records what the rules show, as a window would.
struct RecordingSink : ResizeSizing::Sink {
  // The last value written for each field; later writes replace earlier ones.
  std::map<Field, double> shown;
  int rangeErrors = 0;
  std::optional<Field> selected;
  // This is optional, so SizeChanged never being called differs from it being called with false.
  // EXPECT_EQ against a bool fails while it is empty.
  std::optional<bool> newSize;
  // Counts every write, so a test can prove that a zero entry wrote nothing.
  int writes = 0;
  // The third argument is ignored here.
  void WriteField(Field field, double value, int) override {
    shown[field] = value;
    ++writes;
  }
  void ShowRangeError() override { ++rangeErrors; }
  void SelectField(Field field) override { selected = field; }
  void SizeChanged(bool isNewSize) override { newSize = isNewSize; }
};

struct SizingCase {
  const char *name;
  QSize image;
  double dotsPerInch;
  // Runs after SetImage and InitialiseDialog, so the fields already show the picture's own size.
  std::function<void(ResizeSizing &)> act; // after the dialog's initialisation
  // Only the fields listed are checked, against sizing.Value and not against the sink.
  std::map<Field, double> expected;        // values the fields end with
  bool newSize;
  int rangeErrors;
};

// Stands for a user typing a value into a field.
void Type(ResizeSizing &sizing, Field field, double value) { sizing.FieldChanged(field, value); }

} // namespace

// Worked values for 1600x1200 at 96 dpi. A width of 800 gives height 600 and print sizes 800/96 =
// 8.3333 and 1200/2/96 = 6.25 inches. EXPECT_DOUBLE_EQ against four-decimal numbers requires Value
// to give them rounded to four places.
TEST(ResizeSizingTest, FieldsKeptInStep) {
  const SizingCase cases[] = {
      {"constrained width sets the height and the print size",
       {1600, 1200},
       96,
       [](ResizeSizing &s) { Type(s, Field::Width, 800); },
       {{Field::Width, 800}, {Field::Height, 600}, {Field::PrintWidth, 8.3333}, {Field::PrintHeight, 6.25}},
       true,
       0},
      {"typing the old width back is no new size",
       {1600, 1200},
       96,
       [](ResizeSizing &s) {
         Type(s, Field::Width, 800);
         // 1600 is the picture's own width again, so the last size change reported is false.
         Type(s, Field::Width, 1600);
       },
       {{Field::Width, 1600}, {Field::Height, 1200}, {Field::PrintWidth, 16.6667}},
       false,
       0},
      {"width to percent and back",
       {1600, 1200},
       96,
       [](ResizeSizing &s) {
         Type(s, Field::Width, 800);
         // 800 of 1600 pixels shows as 50 percent.
         s.SetSizeUnit(Field::Width, SizeUnit::Percent);
       },
       {{Field::Width, 50}, {Field::Height, 600}},
       true,
       0},
      {"width to percent and back gives the pixels again",
       {1600, 1200},
       96,
       [](ResizeSizing &s) {
         Type(s, Field::Width, 800);
         s.SetSizeUnit(Field::Width, SizeUnit::Percent);
         s.SetSizeUnit(Field::Width, SizeUnit::Pixels);
       },
       {{Field::Width, 800}, {Field::Height, 600}},
       true,
       0},
      {"unconstrained: the height keeps its percentage",
       {1600, 1200},
       96,
       [](ResizeSizing &s) {
         s.SetProportional(false);
         s.SetSizeUnit(Field::Height, SizeUnit::Percent);
         Type(s, Field::Height, 50);
         // With proportions off, the height keeps its 50 percent of 1200, which is 600 px or 6.25
         // inches, while the width becomes 400.
         Type(s, Field::Width, 400);
       },
       {{Field::Width, 400}, {Field::Height, 50}, {Field::PrintHeight, 6.25}},
       true,
       0},
      {"25 percent of 20 x 20",
       {20, 20},
       96,
       [](ResizeSizing &s) {
         s.SetSizeUnit(Field::Width, SizeUnit::Percent);
         // 25 percent of 20 is 5 px, and the constrained height follows.
         Type(s, Field::Width, 25);
       },
       {{Field::Width, 25}, {Field::Height, 5}},
       true,
       0},
      {"zero changes nothing",
       {20, 20},
       96,
       [](ResizeSizing &s) { Type(s, Field::Height, 0); },
       {{Field::Width, 20}, {Field::PrintWidth, 0.2083}},
       false,
       0},
      {"30000 pixels is refused and the old value comes back",
       {1600, 1200},
       96,
       [](ResizeSizing &s) {
         Type(s, Field::Width, 800);
         // 30000 is above the 20000-pixel limit, so it is refused with one range error and 800
         // comes back.
         Type(s, Field::Width, 30000);
       },
       {{Field::Width, 800}, {Field::Height, 600}},
       true,
       1},
      {"a derived side beyond the range is refused too",
       {100, 10},
       96,
       [](ResizeSizing &s) { Type(s, Field::Height, 2001); },
       {{Field::Height, 10}, {Field::Width, 100}},
       false,
       1},
      {"inches to centimetres: 96 becomes 37.7953",
       {1600, 1200},
       96,
       [](ResizeSizing &s) { s.SetResolutionUnit(ResolutionUnit::PixelsPerCm); },
       {{Field::Resolution, 37.7953}, {Field::PrintWidth, 16.6667}},
       false,
       0},
      {"and back gives exactly 96",
       {1600, 1200},
       96,
       [](ResizeSizing &s) {
         s.SetResolutionUnit(ResolutionUnit::PixelsPerCm);
         // Returning to inches gives exactly 96, not 37.7953 * 2.54, so the resolution must not be
         // rebuilt from the rounded value.
         s.SetResolutionUnit(ResolutionUnit::PixelsPerInch);
       },
       {{Field::Resolution, 96}},
       false,
       0},
      {"print width in centimetres",
       {1600, 1200},
       96,
       [](ResizeSizing &s) {
         s.SetPrintUnit(Field::PrintWidth, PrintUnit::Centimeters);
         // 2.54 cm is one inch, which is 96 px. The height follows at 72, and the print height,
         // still in inches, is 0.75.
         Type(s, Field::PrintWidth, 2.54);
       },
       {{Field::Width, 96}, {Field::Height, 72}, {Field::PrintHeight, 0.75}},
       true,
       0},
      {"print height in percent",
       {1600, 1200},
       96,
       [](ResizeSizing &s) {
         s.SetPrintUnit(Field::PrintHeight, PrintUnit::Percent);
         // 25 percent of 1200 is 300 px high. The width follows at 400, which is 400/96 = 4.1667
         // inches.
         Type(s, Field::PrintHeight, 25);
       },
       {{Field::Width, 400}, {Field::Height, 300}, {Field::PrintWidth, 4.1667}},
       true,
       0},
      {"a new resolution changes the print size, not the pixels",
       {1600, 1200},
       96,
       [](ResizeSizing &s) { Type(s, Field::Resolution, 200); },
       {{Field::Width, 1600}, {Field::PrintWidth, 8}, {Field::PrintHeight, 6}},
       false,
       0},
      {"a zero resolution is the picture's own again",
       {1600, 1200},
       300,
       [](ResizeSizing &s) { Type(s, Field::Resolution, 0); },
       {{Field::Resolution, 300}, {Field::PrintWidth, 5.3333}},
       false,
       0},
      {"the resolution is capped at 1000",
       {1600, 1200},
       2400,
       [](ResizeSizing &) {},
       {{Field::Resolution, 1000}, {Field::PrintWidth, 1.6}},
       false,
       0},
      {"a file without a resolution counts as 96",
       {960, 480},
       0,
       [](ResizeSizing &) {},
       {{Field::Resolution, 96}, {Field::PrintWidth, 10}},
       false,
       0},
      {"halves go to the even neighbour: 2.5 -> 2",
       {4, 2},
       96,
       [](ResizeSizing &s) { Type(s, Field::Width, 5); },
       {{Field::Height, 2}},
       true,
       0},
      {"halves go to the even neighbour: 3.5 -> 4",
       {10, 10},
       96,
       [](ResizeSizing &s) {
         s.SetSizeUnit(Field::Width, SizeUnit::Percent);
         // 35 percent of 10 is 3.5, which rounds to the even 4.
         Type(s, Field::Width, 35);
       },
       {{Field::Height, 4}},
       true,
       0},
      {"a picture beyond 20000 pixels is refused at once",
       {20001, 100},
       96,
       [](ResizeSizing &) {},
       {},
       false,
       1},
  };
  for (const SizingCase &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    // The quick-tools test passes false here and expects no print width to be written.
    ResizeSizing sizing(sink, true);
    sizing.SetImage(c.image, c.dotsPerInch);
    sizing.InitialiseDialog();
    c.act(sizing);
    for (const auto &[field, value] : c.expected) {
      // The field is printed as its enum value so a failure names it.
      EXPECT_DOUBLE_EQ(sizing.Value(field), value) << "field " << int(field);
    }
    EXPECT_EQ(sink.newSize, c.newSize);
    EXPECT_EQ(sink.rangeErrors, c.rangeErrors);
  }
}

TEST(ResizeSizingTest, ARefusedValueIsRestoredAndSelectedAndAZeroWritesNothing) {
  RecordingSink sink;
  ResizeSizing sizing(sink, true);
  sizing.SetImage({1600, 1200}, 96);
  sizing.InitialiseDialog();
  EXPECT_EQ(sink.newSize, false);
  // A zero width must not write any field.
  const int writes = sink.writes;
  sizing.FieldChanged(Field::Width, 0);
  EXPECT_EQ(sink.writes, writes);
  // Even unwritten, the zero is held, so CheckSize reports it. The valid value restores the state
  // for the next check.
  EXPECT_EQ(sizing.CheckSize(), QStringLiteral("Width must be a value greater than 0!"));
  sizing.FieldChanged(Field::Width, 1600);
  sizing.FieldChanged(Field::Height, 0);
  EXPECT_EQ(sizing.CheckSize(), QStringLiteral("Height must be a value greater than 0!"));
  sizing.FieldChanged(Field::Height, 1200);

  // 500 inches at 96 dpi is 48000 px, over the limit. The field is selected and its old 16.6667 is
  // written back.
  sizing.FieldChanged(Field::PrintWidth, 500); // 48000 pixels
  EXPECT_EQ(sink.rangeErrors, 1);
  EXPECT_EQ(sink.selected, Field::PrintWidth);
  EXPECT_DOUBLE_EQ(sink.shown.at(Field::PrintWidth), 16.6667);
  EXPECT_EQ(ResizeSizing::RangeErrorText(), QStringLiteral("Value is not within required range"));
}

TEST(ResizeSizingTest, QuickToolsResetToThePictureOrAHundredPercent) {
  RecordingSink sink;
  ResizeSizing sizing(sink, false);
  // No resolution is passed.
  sizing.SetImage({640, 480});
  sizing.SetSizeUnit(Field::Height, SizeUnit::Percent);
  // Resetting gives the picture's pixels, or 100 for a field in percent, and counts as no new
  // size.
  sizing.ResetSizes();
  EXPECT_DOUBLE_EQ(sizing.Value(Field::Width), 640);
  EXPECT_DOUBLE_EQ(sizing.Value(Field::Height), 100);
  EXPECT_EQ(sink.newSize, false);
  // Half the width makes the constrained height 50 percent.
  sizing.FieldChanged(Field::Width, 320);
  EXPECT_DOUBLE_EQ(sizing.Value(Field::Height), 50);
  EXPECT_EQ(sink.newSize, true);
  EXPECT_EQ(sink.shown.count(Field::PrintWidth), 0u);
}

// The dialog driven through its real fields and keys.
TEST(ResizeDlgTest, TypingKeepsTheFieldsInStepAndOkFollowsTheSize) {
  // Setting 9, then the out-of-range 42, proves an invalid filter number is ignored. The list
  // holds twelve filters.
  TResizeDlg dialog;
  dialog.SetImage({1600, 1200}, 96);
  dialog.SetFilterNumber(9);
  EXPECT_EQ(dialog.CmbFilter()->currentText(), QStringLiteral("Fast Linear"));
  EXPECT_EQ(dialog.CmbFilter()->count(), 12);
  dialog.SetFilterNumber(42);
  EXPECT_EQ(dialog.FilterNumber(), 9);
  dialog.SetFilterNumber(int(ResampleFilter::Lanczos3));

  // The script is set before Execute, because it runs inside the modal dialog. OK stays disabled
  // until the size differs from the picture.
  DialogScript::WithDialog(
      [&](QDialog &) {
        EXPECT_EQ(dialog.EditWidth()->text(), QStringLiteral("1600"));
        EXPECT_EQ(dialog.EditPrintResolution()->text(), QStringLiteral("96.0000"));
        EXPECT_FALSE(dialog.BtnOkay()->isEnabled());
        dialog.EditWidth()->selectAll();
        // After selectAll, typing replaces the text key by key: 8, 80, then 800, and the height
        // follows each time.
        QTest::keyClicks(dialog.EditWidth(), QStringLiteral("800"));
        EXPECT_EQ(dialog.EditHeight()->text(), QStringLiteral("600"));
        EXPECT_EQ(dialog.EditPrintWidth()->text(), QStringLiteral("8.3333"));
        EXPECT_TRUE(dialog.BtnOkay()->isEnabled());
        // Index 1 is pixels per cm. Switching back must give 96.0000 exactly.
        dialog.CmbPrintResolutionType()->setCurrentIndex(1);
        EXPECT_EQ(dialog.EditPrintResolution()->text(), QStringLiteral("37.7953"));
        dialog.CmbPrintResolutionType()->setCurrentIndex(0);
        EXPECT_EQ(dialog.EditPrintResolution()->text(), QStringLiteral("96.0000"));
        // Index 1 of the width unit is percent, and 800 of 1600 shows as 50.0000. The pixels stay
        // 800x600, as checked after OK.
        dialog.CmbWidthType()->setCurrentIndex(1);
        EXPECT_EQ(dialog.EditWidth()->text(), QStringLiteral("50.0000"));
      },
      QStringLiteral("OK"));
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.PixelWidth(), 800);
  EXPECT_EQ(dialog.PixelHeight(), 600);
  EXPECT_EQ(dialog.Filter(), ResampleFilter::Lanczos3);
}

TEST(ResizeDlgTest, EnterChecksTheSizeAndAnOutOfRangeValueIsRefused) {
  TResizeDlg dialog;
  dialog.SetImage({400, 300}, 72);
  DialogScript::Seen zeroWidth, range;
  DialogScript::WithDialog(
      [&](QDialog &) {
        EXPECT_EQ(dialog.EditPrintResolution()->text(), QStringLiteral("72.0000"));
        dialog.EditWidth()->selectAll();
        // The empty width counts as zero. The message box is answered with OK before Return raises
        // it, and the dialog must stay open.
        QTest::keyClick(dialog.EditWidth(), Qt::Key_Backspace);
        DialogScript::ClickButton(QStringLiteral("OK"), &zeroWidth);
        QTest::keyClick(dialog.EditWidth(), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        // "3000" pixels is fine; "30000" is not and brings "3000" back.
        DialogScript::ClickButton(QStringLiteral("OK"), &range);
        QTest::keyClicks(dialog.EditWidth(), QStringLiteral("30000"));
      },
      QStringLiteral("Cancel"));
  EXPECT_FALSE(dialog.Execute());
  ASSERT_FALSE(zeroWidth.texts.empty());
  EXPECT_EQ(zeroWidth.texts.front(), QStringLiteral("Width must be a value greater than 0!"));
  ASSERT_FALSE(range.texts.empty());
  EXPECT_EQ(range.texts.front(), QStringLiteral("Value is not within required range"));
  EXPECT_EQ(dialog.EditWidth()->text(), QStringLiteral("3000"));
  EXPECT_EQ(dialog.EditWidth()->selectedText(), QStringLiteral("3000"));

  // Enter with an unchanged size closes with OK all the same.
  DialogScript::PressKey(Qt::Key_Return);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.PixelWidth(), 400);
}

// The tool box is not modal and stays on top. Save starts disabled, and Resize is enabled only
// while the typed size differs from the current picture.
TEST(ToolBoxTest, ResizeAsksWithoutAFilterAndTheButtonsFollowTheState) {
  TToolBox tools;
  EXPECT_TRUE(tools.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(tools.isModal());
  EXPECT_FALSE(tools.BtnSave()->isEnabled());
  tools.SetImage({200, 100});
  tools.show();
  EXPECT_EQ(tools.EditWidth()->text(), QStringLiteral("200"));
  EXPECT_FALSE(tools.BtnResize()->isEnabled());

  QSignalSpy resized(&tools, &TToolBox::ResizeRequested);
  // This stands for the window applying the resize. The box is given the new 50x25 picture, so
  // Resize turns off again.
  QObject::connect(&tools, &TToolBox::ResizeRequested, &tools, [&](int width, int height, ResampleFilter) {
    tools.SetImage({width, height});
  });
  tools.EditWidth()->selectAll();
  QTest::keyClicks(tools.EditWidth(), QStringLiteral("50"));
  EXPECT_EQ(tools.EditHeight()->text(), QStringLiteral("25"));
  ASSERT_TRUE(tools.BtnResize()->isEnabled());
  EXPECT_TRUE(tools.BtnResetSizes()->isEnabled());
  QTest::mouseClick(tools.BtnResize(), Qt::LeftButton);
  ASSERT_EQ(resized.size(), 1);
  EXPECT_EQ(resized.at(0).at(0).toInt(), 50);
  EXPECT_EQ(resized.at(0).at(1).toInt(), 25);
  // The box asks for no resampling filter.
  EXPECT_EQ(resized.at(0).at(2).value<ResampleFilter>(), ResampleFilter::None);
  EXPECT_EQ(tools.EditWidth()->text(), QStringLiteral("50"));
  EXPECT_FALSE(tools.BtnResize()->isEnabled());

  QSignalSpy rotated(&tools, &TToolBox::RotateRequested);
  QTest::mouseClick(tools.BtnRotateCW(), Qt::LeftButton);
  QTest::mouseClick(tools.BtnRotateFull(), Qt::LeftButton);
  QTest::mouseClick(tools.BtnRotateCCW(), Qt::LeftButton);
  ASSERT_EQ(rotated.size(), 3);
  // Clockwise is -90, a full turn is 180 and counter-clockwise is 90.
  EXPECT_EQ(rotated.at(0).at(0).toInt(), -90);
  EXPECT_EQ(rotated.at(1).at(0).toInt(), 180);
  EXPECT_EQ(rotated.at(2).at(0).toInt(), 90);

  struct StateCase {
    const char *name;
    QuickToolsState state;
    bool save, reload, rotate;
  };
  // The case names read the six flags as: commands on, image shown, modified, web folder, slide
  // show, new image. Save needs a modified image outside a web folder and a slide show. Reload is
  // off for a new image. Rotating and editing stop only when commands are off, and Cancel is
  // always enabled.
  const StateCase states[] = {
      {"modified file", {true, true, true, false, false, false}, true, true, true},
      {"unmodified", {true, true, false, false, false, false}, false, true, true},
      {"web folder", {true, true, true, true, false, false}, false, true, true},
      {"slide show", {true, true, true, false, true, false}, false, true, true},
      {"new image", {true, true, true, false, false, true}, true, false, true},
      {"commands off", {false, true, true, false, false, false}, false, false, false},
      {"no image", {true, false, true, false, false, false}, false, false, true},
  };
  for (const StateCase &c : states) {
    SCOPED_TRACE(c.name);
    tools.SetQuickToolsEnabled(c.state);
    EXPECT_EQ(tools.BtnSave()->isEnabled(), c.save);
    EXPECT_EQ(tools.BtnReload()->isEnabled(), c.reload);
    EXPECT_EQ(tools.BtnRotateCW()->isEnabled(), c.rotate);
    EXPECT_EQ(tools.EditWidth()->isEnabled(), c.rotate);
    EXPECT_TRUE(tools.BtnCancel()->isEnabled());
  }
  tools.SetQuickToolsEnabled({true, true, false, false, false, false});
  tools.EditWidth()->selectAll();
  QTest::keyClicks(tools.EditWidth(), QStringLiteral("20"));
  EXPECT_TRUE(tools.BtnResetSizes()->isEnabled());
  // Reset goes back to the 50 px picture set by the resize, not the first 200.
  QTest::mouseClick(tools.BtnResetSizes(), Qt::LeftButton);
  EXPECT_EQ(tools.EditWidth()->text(), QStringLiteral("50"));
  // Escape hides the box.
  QTest::keyClick(&tools, Qt::Key_Escape);
  EXPECT_FALSE(tools.isVisible());
}
