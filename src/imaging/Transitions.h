#pragma once

// The image view's transition effects: how the view goes from the picture it
// showed (the start frame) to the new one (the end frame). Each effect is a
// pure renderer: a frame is a function of the two pictures, the progress t
// and a seed, so the view may drive t from any clock, drop frames or render
// the same moment twice. The effect numbers are the ones stored in the
// settings and listed in the menus.

#include <QImage>
#include <QList>
#include <QString>

class QRandomGenerator;

// The menus' "Random" item sits among the effects but is no effect: it
// stands for "pick one of 1 to LastRandomTransition for every image".
inline constexpr int RandomTransitionMenuItem = -1;
// The effects "Random" chooses from are 1 to this; the later ones never.
inline constexpr int LastRandomTransition = 29;

// 38: the effects are numbered 1 to 38, 0 being "None".
int TransitionEffectCount();

// The menu caption of an effect, translated ("Cross Dissolve"); "Random" for
// RandomTransitionMenuItem; empty for any other number.
QString TransitionCaption(int number);

// What the transition-effect menus list, in order: 0 ("None"),
// RandomTransitionMenuItem, then the effects from 1 on.
QList<int> TransitionMenuOrder();

// A uniformly chosen effect from 1 to LastRandomTransition.
int PickRandomTransition(QRandomGenerator &generator);

// Renders the frame of `effect` at progress t (0 to 1; values outside are
// clamped) into out, which is (re)made at the end frame's size unless it
// already has that size and the right format, so a caller that keeps out
// between frames renders without allocating.
//
// start and end are the view's picture before and after, of the same size,
// in Format_RGB32 or Format_ARGB32_Premultiplied (premultiplied pixels are
// blended as they stand). out is Format_RGB32 when both are, otherwise
// Format_ARGB32_Premultiplied. An end picture of another format is converted
// to Format_ARGB32_Premultiplied, a start picture of another format or size
// to the end picture's format and placed at its top left on black; both at a
// cost on every frame.
//
// t = 0 gives the start frame exactly, t = 1 the end frame exactly. Effect 0
// ("None") and unknown numbers give the end frame at every t: the view shows
// the new picture at once. The seed only matters to the random effects
// ("Random Points", "Random Boxes"), which reveal the new picture in an
// order fixed by it: one transition uses one seed for all of its frames.
//
// Runs on the calling thread; a full-HD frame takes a millisecond or two.
void RenderTransitionFrame(int effect, const QImage &start, const QImage &end, double t, quint32 seed,
                           QImage &out);
