/*
 * Applies the main window's zoom commands to a ZoomableView while respecting the auto-fit switch.
 * Each command first calls AskDisableAutoFit(), which may ask the user through askDisableAutoFit,
 * and stops if auto-fit stays on. Otherwise it fits the image or sets a zoom, which SetZoom()
 * limits to kMaxZoom. The static helpers turn zoom-box text into a percent, format a percent for
 * the box and snap slider positions.
 */
#include "viewer/ZoomControl.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <cmath>

// The view's auto-shrink starts in step with autoFit_, which is true.
ZoomControl::ZoomControl(ZoomableView &view) : view_(view) { view_.SetAutoShrink(autoFit_); }

bool ZoomControl::AskDisableAutoFit() {
  // A command issued while the question is still pending gets the current state back instead of a
  // second question.
  if (promptGuard_)
    return autoFit_;
  promptGuard_ = true;
  if (autoFit_) {
    // When no prompt is wanted, or no question callback is set, auto-fit is switched off silently.
    const bool prompt = shouldPrompt && shouldPrompt();
    if (!prompt || !askDisableAutoFit || askDisableAutoFit())
      ToggleAutoFit();
  }
  promptGuard_ = false;
  return autoFit_;
}

void ZoomControl::ToggleAutoFit() {
  autoFit_ = !autoFit_;
  // The view is called only when its auto-shrink differs from the new state.
  if (view_.AutoShrink() != autoFit_)
    view_.SetAutoShrink(autoFit_);
  if (autoFitChanged)
    autoFitChanged(autoFit_);
}

void ZoomControl::SetZoom(double percent) {
  // Every caller gives a usable zoom: a zero or negative one would make the
  // view divide by it.
  if (!std::isfinite(percent) || percent <= 0)
    return;
  // Nothing changes while auto-fit is on or when the zoom already equals the request; values above
  // 6400 are cut to kMaxZoom.
  if (!autoFit_ && percent != view_.Zoom())
    view_.SetZoom(std::min(percent, kMaxZoom));
}

void ZoomControl::ZoomBy(int step) {
  if (step == 0 || AskDisableAutoFit())
    return;
  const double zoom = view_.Zoom();
  // For example, 5 % with a step of -10 stops here; a result of exactly 0 is rejected by SetZoom
  // instead.
  if (zoom + step < 0)
    return;
  // 1 % and 10 % are neighbours: the steps never reach 0.
  if (zoom == 1 && step == 10)
    step = 9;
  else if (zoom == 10 && step == -10)
    step = -9;
  SetZoom(zoom + step);
}

void ZoomControl::FitTwice() {
  view_.Fit();
  // A first fit can leave the image smaller than the view once scroll bars
  // went away; the second one uses the room they left.
  if (view_.ImageFitsInView())
    view_.Fit();
}

void ZoomControl::ZoomToFit() {
  if (!AskDisableAutoFit())
    FitTwice();
}

void ZoomControl::ZoomToBestFit() {
  if (AskDisableAutoFit())
    return;
  FitTwice();
  // Best fit never enlarges: a fit above 100 % is brought back to actual size.
  if (view_.Zoom() > 100)
    view_.SetZoom(100);
}

void ZoomControl::ZoomToWidth() {
  if (!AskDisableAutoFit())
    view_.FitToWidth();
}

void ZoomControl::ZoomToHeight() {
  if (!AskDisableAutoFit())
    view_.FitToHeight();
}

void ZoomControl::ZoomTo100() {
  if (!AskDisableAutoFit())
    SetZoom(100);
}

std::optional<double> ZoomControl::ParseZoomPercent(const QString &text) {
  QString number = text.trimmed();
  const qsizetype percent = number.indexOf(QLatin1Char('%'));
  // Only a trailing '%' is removed: "50%" becomes 50, while "5%0" keeps it and fails to parse.
  if (percent >= 0 && percent == number.size() - 1)
    number.chop(1);
  bool ok = false;
  // The user's locale is tried first and then C, so "33.3" is still read where the decimal mark is
  // a comma.
  double value = QLocale().toDouble(number.trimmed(), &ok);
  if (!ok)
    value = QLocale::c().toDouble(number.trimmed(), &ok);
  if (!ok || !std::isfinite(value) || value <= 0 || value > kMaxZoom)
    return std::nullopt;
  return value;
}

QString ZoomControl::ApplyZoomText(const QString &text) {
  if (AskDisableAutoFit())
    return {};
  const QString word = text.trimmed().toLower();
  if (word == QLatin1String("width")) {
    view_.FitToWidth();
  } else if (word == QLatin1String("height")) {
    view_.FitToHeight();
  } else if (word == QLatin1String("best fit")) {
    // ZoomToBestFit asks about auto-fit again, but auto-fit is already off here, so it goes
    // straight to the fit.
    ZoomToBestFit();
  } else if (const std::optional<double> zoom = ParseZoomPercent(text)) {
    SetZoom(*zoom);
  } else {
    // In the user's locale, the range shown reads 0.01 to 6400.
    return QCoreApplication::translate("ZoomControl",
                                       "'%1' is not a valid zoom. Enter a percentage from %2 to %3.")
        .arg(text)
        .arg(QLocale().toString(0.01))
        .arg(QLocale().toString(kMaxZoom, 'f', 0));
  }
  return {};
}

void ZoomControl::SliderMoved(int position) {
  if (AskDisableAutoFit())
    return;
  SetZoom(SnapSliderPosition(position));
}

int ZoomControl::SnapSliderPosition(int position) {
  position = qBound(kSliderMinimum, position, kSliderMaximum);
  // For example, 42 snaps to 40, 58 to 60, 37 stays, and 999 goes to 1000; 1 would snap to 0, so
  // it stays 1.
  const int digit = position % 10;
  int snapped = position;
  if (digit == 1 || digit == 2)
    snapped = position - digit;
  else if (digit == 8 || digit == 9)
    snapped = position + 10 - digit;
  // 1 and 2 have no multiple of ten below them but 0, which is no zoom.
  return snapped < kSliderMinimum ? position : snapped;
}

QString ZoomControl::ZoomText(double percent) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  // Group separators are left out, so 1000 shows as "1000%" and 57.2916666666667 keeps its 15
  // significant digits.
  return locale.toString(percent, 'g', 15) + QLatin1Char('%');
}

QStringList ZoomControl::ZoomBoxItems() {
  // ApplyZoomText compares the lower-cased text against the English words "width", "height" and
  // "best fit", so the first three items are recognised only when their translation still
  // lower-cases to those words.
  return {QCoreApplication::translate("ZoomControl", "Width"),
          QCoreApplication::translate("ZoomControl", "Height"),
          QCoreApplication::translate("ZoomControl", "Best Fit"),
          QStringLiteral("1%"),
          QStringLiteral("10%"),
          QStringLiteral("25%"),
          QStringLiteral("33.3%"),
          QStringLiteral("50%"),
          QStringLiteral("66.6%"),
          QStringLiteral("75%"),
          QStringLiteral("100%"),
          QStringLiteral("110%"),
          QStringLiteral("125%"),
          QStringLiteral("150%"),
          QStringLiteral("200%"),
          QStringLiteral("300%"),
          QStringLiteral("500%"),
          QStringLiteral("1000%")};
}
