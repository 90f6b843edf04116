/*
 * Maps a sound number to its menu caption and resource name through one table indexed by that
 * number, where entry 0 stands for no sound; captions are stored untranslated and translated on
 * each lookup.
 */
#include "imaging/TransitionSounds.h"

#include <QCoreApplication>

#include <iterator>

namespace {

struct TransitionSound {
  const char *caption;
  const char *resource;
};

constexpr TransitionSound kSounds[] = {
    {QT_TRANSLATE_NOOP("TransitionSounds", "None"), ""},
    {QT_TRANSLATE_NOOP("TransitionSounds", "Click #1"), "click1"},
    {QT_TRANSLATE_NOOP("TransitionSounds", "Click #2"), "click2"},
    {QT_TRANSLATE_NOOP("TransitionSounds", "Click #3"), "click3"},
    {QT_TRANSLATE_NOOP("TransitionSounds", "Click #4"), "click4"},
    {QT_TRANSLATE_NOOP("TransitionSounds", "Click #5"), "click5"},
    {QT_TRANSLATE_NOOP("TransitionSounds", "Camera #1"), "camera1"},
    {QT_TRANSLATE_NOOP("TransitionSounds", "Camera #2"), "camera2"},
    {QT_TRANSLATE_NOOP("TransitionSounds", "Camera #3"), "camera3"},
    {QT_TRANSLATE_NOOP("TransitionSounds", "Chimes"), "chimes"},
    {QT_TRANSLATE_NOOP("TransitionSounds", "Projector"), "projector"},
};
// The count leaves out entry 0, so sound numbers run 1 to kSoundCount and index the table
// directly.
constexpr int kSoundCount = int(std::size(kSounds)) - 1;
static_assert(kSoundCount == 10);

} // namespace

int TransitionSoundCount() { return kSoundCount; }

bool IsTransitionSound(int number) { return number >= 1 && number <= kSoundCount; }

QString TransitionSoundCaption(int number) {
  if (number < 0 || number > kSoundCount)
    return {};
  // The context must match the one given to QT_TRANSLATE_NOOP above, or no translation is found
  // and the English caption comes back.
  return QCoreApplication::translate("TransitionSounds", kSounds[number].caption);
}

QString TransitionSoundResource(int number) {
  // Unlike the caption, number 0 is refused here too.
  if (!IsTransitionSound(number))
    return {};
  return QString::fromLatin1(kSounds[number].resource);
}
