/*
 * Builds the Options submenus for background style and colour, transition speed, effect and sound,
 * and zoom filter, and routes each menu choice to a setter. Each setter applies the value to the
 * image view or picture display and writes it into MainSettings. The colour submenu gets an extra
 * checkable "Custom Color..." item. TickBackgroundColor keeps the tick on the item that matches
 * the stored colour after every change, including changes made outside the menu. Until AddTo has
 * run, backgroundColorMenu_ is null and ticking does nothing.
 */
#include "app/OptionsMenu.h"

#include "app/ChoiceMenu.h"
#include "app/MainSettings.h"

#include "imaging/ImageEnView.h"
#include "imaging/Resampler.h"
#include "imaging/TransitionSounds.h"
#include "imaging/Transitions.h"
#include "platform/DialogRunner.h"
#include "viewer/PictureDisplay.h"
#include "viewer/TransitionPlayer.h"
#include "viewer/ViewerTexts.h"

#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QMenu>

OptionsMenu::OptionsMenu(ImageEnView &view, PictureDisplay &display, MainSettings &settings,
                         QWidget *dialogParent)
    : QObject(dialogParent), view_(view), display_(display), settings_(settings),
      dialogParent_(dialogParent) {}

void OptionsMenu::AddTo(QMenu *options) {
  const char *const styleNames[] = {QT_TR_NOOP("Solid"),
                                    QT_TR_NOOP("Horizontal"),
                                    QT_TR_NOOP("Vertical"),
                                    QT_TR_NOOP("Forward Diagonal"),
                                    QT_TR_NOOP("Backward Diagonal"),
                                    QT_TR_NOOP("Cross"),
                                    QT_TR_NOOP("Diagonal Cross"),
                                    QT_TR_NOOP("Chessboard"),
                                    QT_TR_NOOP("Diagonals"),
                                    QT_TR_NOOP("Bevel Frame"),
                                    QT_TR_NOOP("Shadow Frame")};
  QList<MenuChoice> styles;
  // Runs 0 to 10 to match the eleven names, so each style's number is its position in styleNames.
  for (int style = 0; style <= 10; ++style)
    styles.append({tr(styleNames[style]), style});
  AddChoiceMenu(options, QStringLiteral("BackgroundStyle1"), tr("Background Style"), styles,
                view_.BackgroundStyle(), [this](int style) { SetBackgroundStyle(style); });
  backgroundColorMenu_ =
      AddChoiceMenu(options, QStringLiteral("BackgroundColor1"), tr("Background Color"),
                    {{tr("Black"), 0},
                     {tr("White"), 16777215},
                     {tr("Gray"), 8421504},
                     {tr("Window Color"), MainSettings::kButtonFaceColor}},
                    settings_.BackGroundColor, [this](int stored) { SetBackgroundColor(stored); });
  // The item is added after AddChoiceMenu, so it sits below the preset colours.
  customColorItem_ = backgroundColorMenu_->addAction(tr("Custom Color..."));
  customColorItem_->setCheckable(true);
  // Joins the custom item to the same action group as the preset colours, so the group treats it
  // as one more choice of the set.
  backgroundColorMenu_->actions().first()->actionGroup()->addAction(customColorItem_);
  connect(customColorItem_, &QAction::triggered, this, &OptionsMenu::ChooseCustomColor);
  // The first tick must wait until customColorItem_ exists, because TickBackgroundColor falls back
  // to it when no preset matches.
  TickBackgroundColor();

  options->addSeparator();
  QMenu *effectsMenu = options->addMenu(tr("Transition Effect"));
  effectsMenu->setObjectName(QStringLiteral("TransitionEffect1"));
  AddChoiceMenu(effectsMenu, QStringLiteral("TransitionSpeed1"), tr("Transition Speed"),
                {{tr("Fast (400 ms)"), 400}, {tr("Slow (800 ms)"), 800}, {tr("Really Slow (1200 ms)"), 1200}},
                MainSettings::NormalizeTransitionTime(settings_.TransitionTime),
                [this](int milliseconds) { SetTransitionTime(milliseconds); });
  effectsMenu->addSeparator();
  QList<MenuChoice> transitions;
  for (const int number : TransitionMenuOrder())
    transitions.append({TransitionCaption(number), number});
  // The effects are added straight into effectsMenu, below the speed submenu. The "Random" item is
  // checked while RandomTransition is set; otherwise the stored effect number is checked.
  AddChoices(effectsMenu, transitions,
             settings_.RandomTransition ? RandomTransitionMenuItem : settings_.ImageTransitionEffect,
             [this](int number) { SetTransitionEffect(number); });
  QList<MenuChoice> sounds;
  // The bound is inclusive, so the list holds entry 0 plus TransitionSoundCount() numbered sounds.
  // Entry 0 is also what SetTransitionSound falls back to.
  for (int number = 0; number <= TransitionSoundCount(); ++number)
    sounds.append({TransitionSoundCaption(number), number});
  AddChoiceMenu(options, QStringLiteral("TransitionSound1"), tr("Transition Sound"), sounds,
                display_.Sounds().Sound(), [this](int number) { SetTransitionSound(number); });
  QList<MenuChoice> filters;
  for (const ResampleFilter filter : ZoomFilterMenuOrder())
    filters.append({ZoomFilterCaption(filter), int(filter)});
  AddChoiceMenu(options, QStringLiteral("ZoomFilter1"), tr("Zoom Filter"), filters, int(view_.ZoomFilter()),
                [this](int filter) { SetZoomFilter(filter); });
}

void OptionsMenu::SetBackgroundColor(int stored) {
  settings_.BackGroundColor = stored;
  // The stored value is resolved against the current application palette, so the window-colour
  // choice follows the palette.
  const QColor background = ColorFromStored(stored, QApplication::palette());
  if (view_.BackgroundColor() != background)
    view_.SetBackgroundColor(background);
  // The picture display gets the colour on every call, even when the view already had it.
  display_.SetBackgroundColor(background);
  TickBackgroundColor();
}

void OptionsMenu::TickBackgroundColor() {
  if (!backgroundColorMenu_)
    return;
  // Compares resolved colours, not stored numbers. A custom pick of pure white (255 | 255<<8 |
  // 255<<16 = 16777215) therefore ticks "White", and a custom colour equal to the current window
  // colour ticks "Window Color".
  const QColor current = ColorFromStored(settings_.BackGroundColor, QApplication::palette());
  for (QAction *item : backgroundColorMenu_->actions()) {
    // Items without data are skipped, and the custom item is excluded explicitly, so only preset
    // colours can match.
    if (item != customColorItem_ && item->data().isValid() &&
        ColorFromStored(item->data().toInt(), QApplication::palette()) == current) {
      item->setChecked(true);
      return;
    }
  }
  customColorItem_->setChecked(true);
}

void OptionsMenu::ChooseCustomColor() {
  QColorDialog dialog(view_.BackgroundColor(), dialogParent_);
  if (DialogRunner::RunModal(dialog) == QDialog::Accepted) {
    const QColor chosen = dialog.selectedColor();
    // Packs the colour into the stored 0x00BBGGRR form. For example, red 10, green 20, blue 30
    // gives 10 + 5120 + 1966080 = 1971210.
    SetBackgroundColor(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
  }
  // The group ticked the item when it was clicked, whatever came of it.
  TickBackgroundColor();
}

void OptionsMenu::SetBackgroundStyle(int style) {
  // The setting changes only when the view accepts the style; a rejected style leaves the saved
  // value as it was.
  if (view_.SetBackgroundStyle(style))
    settings_.BackGroundStyle = style;
}

void OptionsMenu::SetTransparency(bool on) {
  view_.SetShowAlpha(on);
  settings_.AlphaChannel = on;
}

void OptionsMenu::SetZoomFilter(int number) {
  // A number that is not a resample filter changes neither the view nor the settings.
  if (!IsResampleFilter(number))
    return;
  view_.SetZoomFilter(ResampleFilter(number));
  settings_.ZoomFilter = number;
}

void OptionsMenu::SetTransitionEffect(int number) {
  // Choosing "Random" leaves ImageTransitionEffect untouched, so the last fixed effect is still
  // there if random is turned off.
  if (number == RandomTransitionMenuItem) {
    settings_.RandomTransition = true;
    return;
  }
  settings_.RandomTransition = false;
  settings_.ImageTransitionEffect = number;
}

void OptionsMenu::SetTransitionSound(int number) {
  // An invalid number becomes sound 0.
  display_.Sounds().SetSound(IsTransitionSound(number) ? number : 0);
  // Reads the sound back, so the settings hold what the sound object ended up with rather than the
  // requested number.
  settings_.ImageTransitionSound = display_.Sounds().Sound();
}

void OptionsMenu::SetTransitionTime(int milliseconds) {
  settings_.TransitionTime = MainSettings::NormalizeTransitionTime(milliseconds);
}
