#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the zoom rules need of the image view.
class ZoomableView {
public:
  virtual ~ZoomableView() = default;
  virtual double Zoom() const = 0;
  // Percent, > 0; the view refuses anything else.
  virtual bool SetZoom(double percent) = 0;
  virtual bool AutoShrink() const = 0;
  virtual void SetAutoShrink(bool on) = 0;
  // The view's own fits: the whole image (may enlarge), its width, its height.
  virtual void Fit() = 0;
  virtual void FitToWidth() = 0;
  virtual void FitToHeight() = 0;
  // The image lies wholly inside the view at the current zoom.
  virtual bool ImageFitsInView() const = 0;
};

// The auto-fit switch and the zoom commands of the main window, apart from
// any widget: the menus, keys, the zoom box and the slider all call these.
//
// Auto-fit is on at start. Every zoom command first asks to switch it off
// (silently, unless the "ShowAutoFitPrompt" setting asks for a question)
// and does nothing more while it stays on.
class ZoomControl {
public:
  explicit ZoomControl(ZoomableView &view);

  // Asked when auto-fit is to be switched off and the prompt is wanted;
  // true for "Yes". Unset: the answer is "Yes".
  std::function<bool()> askDisableAutoFit;
  // Whether the prompt is wanted (the "ShowAutoFitPrompt" setting).
  std::function<bool()> shouldPrompt;
  // Auto-fit changed: glyphs and check marks follow.
  std::function<void(bool autoFit)> autoFitChanged;

  bool AutoFit() const { return autoFit_; }

  // True when auto-fit is still on afterwards (the caller then stops).
  bool AskDisableAutoFit();
  void ToggleAutoFit();

  void SetZoom(double percent);
  void ZoomBy(int step);
  void ZoomToFit();
  void ZoomToBestFit();
  void ZoomToWidth();
  void ZoomToHeight();
  void ZoomTo100();

  // The zoom box: "Width", "Height", "Best Fit" (any case), "50%", "33.3"
  // in the user's locale. Returns an error message for text that is not a
  // usable zoom (the zoom stays); empty otherwise.
  QString ApplyZoomText(const QString &text);
  // The slider moved to position (1 to 1000).
  void SliderMoved(int position);

  // The zoom as the zoom box shows it: up to 15 significant digits and "%".
  static QString ZoomText(double percent);
  // A position ending in 1 or 2 snaps down, one ending in 8 or 9 up, to a
  // multiple of 10 (never below 1).
  static int SnapSliderPosition(int position);
  // The number a zoom-box text stands for; nothing for words, junk, zero,
  // negative or absurd values.
  static std::optional<double> ParseZoomPercent(const QString &text);
  // Zoom box items, in order.
  static QStringList ZoomBoxItems();

  // The largest zoom the program offers.
  static constexpr double kMaxZoom = 6400.0;
  static constexpr int kSliderMinimum = 1;
  static constexpr int kSliderMaximum = 1000;

private:
  void FitTwice();

  ZoomableView &view_;
  bool autoFit_ = true;
  bool promptGuard_ = false;
};
