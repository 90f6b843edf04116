#include "viewer/ZoomControl.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// A view with a 400 × 300 image in a 800 × 600 viewport, doing the fits as
// a view does; what is under test is the rules around them.
class ViewStandIn : public ZoomableView {
public:
  double Zoom() const override { return zoom; }
  // Refuses zero and negatives, and NaN as well, because NaN fails the > comparison.
  bool SetZoom(double percent) override {
    if (!(percent > 0))
      return false;
    zoom = percent;
    return true;
  }
  bool AutoShrink() const override { return autoShrink; }
  void SetAutoShrink(bool on) override { autoShrink = on; }
  void Fit() override {
    ++fits;
    zoom = 200;
  }
  void FitToWidth() override { zoom = 200; }
  void FitToHeight() override { zoom = 200; }
  bool ImageFitsInView() const override { return zoom <= 200; }

  double zoom = 100;
  bool autoShrink = false;
  int fits = 0;
};

class ZoomControlTest : public testing::Test {
protected:
  // Pins an English locale so the number formatting checked in ZoomText is predictable.
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  ViewStandIn view;
  // Declared after view, so the view already exists when ZoomControl binds to it.
  ZoomControl zoom{view};
};

} // namespace

TEST_F(ZoomControlTest, AZoomCommandSwitchesAutoFitOffSilentlyByDefault) {
  EXPECT_TRUE(zoom.AutoFit());
  EXPECT_TRUE(view.autoShrink);
  zoom.ZoomBy(10);
  EXPECT_FALSE(zoom.AutoFit());
  EXPECT_FALSE(view.autoShrink);
  EXPECT_EQ(view.zoom, 110);
}

TEST_F(ZoomControlTest, AnsweringNoKeepsAutoFitAndTheZoom) {
  int asked = 0;
  zoom.shouldPrompt = [] { return true; };
  // Called only because shouldPrompt says yes; a no answer must leave both auto-fit and the zoom
  // untouched.
  zoom.askDisableAutoFit = [&] {
    ++asked;
    // A second request while the question is open returns at once.
    EXPECT_TRUE(zoom.AskDisableAutoFit());
    return false;
  };
  zoom.ZoomBy(10);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(zoom.AutoFit());
  EXPECT_EQ(view.zoom, 100);
  zoom.askDisableAutoFit = [] { return true; };
  zoom.ZoomBy(-10);
  EXPECT_EQ(view.zoom, 90);
}

TEST_F(ZoomControlTest, StepsBetweenOneAndTenNeverReachZero) {
  zoom.ToggleAutoFit();
  struct Case {
    double from;
    int step;
    double to;
  };
  // Each step adds its percentage. 10 minus 10 ends at 1 rather than 0, 1 plus 10 ends at 10
  // rather than 11, and 5 minus 10 stays at 5.
  const Case cases[] = {{10, -10, 1}, {1, 10, 10}, {5, -10, 5}, {100, 10, 110}, {20, -10, 10}, {50, 0, 50}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from);
    view.zoom = c.from;
    zoom.ZoomBy(c.step);
    EXPECT_EQ(view.zoom, c.to);
  }
}

TEST_F(ZoomControlTest, FitsAndBestFit) {
  zoom.ZoomToFit();
  EXPECT_EQ(view.zoom, 200) << "fit may enlarge";
  EXPECT_EQ(view.fits, 2) << "wholly inside after the first fit: fitted again";
  zoom.ZoomToBestFit();
  EXPECT_EQ(view.zoom, 100) << "best fit never enlarges";
}

TEST_F(ZoomControlTest, ZoomBoxTexts) {
  zoom.ToggleAutoFit();
  struct Case {
    const char *text;
    double zoom; // 0: refused, the zoom stays
  };
  // Texts may omit the percent sign or pad it with spaces, and names such as best fit and width
  // match regardless of case. Zero, negative, non-numeric, too large and percent-first texts are
  // refused.
  const Case cases[] = {{"50%", 50},    {"50", 50},      {"33.3%", 33.3}, {" 75 % ", 75}, {"BEST FIT", 100},
                        {"width", 200}, {"0", 0},        {"-5%", 0},      {"abc", 0},     {"1e9", 0},
                        {"nan", 0},     {"1000%", 1000}, {"%50", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    view.zoom = 42;
    const QString error = zoom.ApplyZoomText(QString::fromLatin1(c.text));
    if (c.zoom == 0) {
      EXPECT_FALSE(error.isEmpty());
      EXPECT_EQ(view.zoom, 42);
    } else {
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      EXPECT_DOUBLE_EQ(view.zoom, c.zoom);
    }
  }
  // Shown with 15 significant digits in the pinned locale; whole numbers get no decimals.
  EXPECT_EQ(ZoomControl::ZoomText(57.29166666666666), "57.2916666666667%");
  EXPECT_EQ(ZoomControl::ZoomText(1000), "1000%");
  EXPECT_EQ(ZoomControl::ZoomBoxItems().size(), 18);
}

TEST_F(ZoomControlTest, SliderSnapsToTensButNeverToZero) {
  // 118 moves to 120 and 211 to 210, yet 215 stays; 9 moves up to 10, 0 is raised to 1 and 1200 is
  // held at 1000.
  const int cases[][2] = {{118, 120}, {211, 210},   {215, 215}, {1, 1},      {2, 2},
                          {9, 10},    {1000, 1000}, {0, 1},     {1200, 1000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(ZoomControl::SnapSliderPosition(c[0]), c[1]);
  }
  zoom.SliderMoved(118);
  EXPECT_FALSE(zoom.AutoFit());
  EXPECT_EQ(view.zoom, 120);
}
