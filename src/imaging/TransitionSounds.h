#pragma once

// The sounds played when the view shows a new image, by the number stored
// in the settings and listed in the "Transition Sound" menus. The sounds
// themselves are WAVE files in the program's resources, under
// ":/sounds/NAME.wav" where NAME is the resource name below.

#include <QString>

// 10: the sounds are numbered 1 to 10, 0 being "None".
int TransitionSoundCount();

// Whether the number names a sound (1 to 10); 0 and anything else mean no
// sound is played.
bool IsTransitionSound(int number);

// The menu caption, translated: "None" for 0, "Click #1" ... "Projector";
// empty for numbers outside 0 to 10.
QString TransitionSoundCaption(int number);

// The resource name: "click1" ... "click5", "camera1" ... "camera3",
// "chimes", "projector"; empty for 0 and for numbers outside 1 to 10.
QString TransitionSoundResource(int number);
