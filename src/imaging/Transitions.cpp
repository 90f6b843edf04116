#include "imaging/Transitions.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Pixel = quint32;

constexpr Pixel kOpaqueBlack = 0xFF000000u;
// Blend weights run from 0 (the first picture) to kFull (the second), so
// that both ends are exact.
constexpr quint32 kFull = 256;

enum class Source : quint8 { Start, End };

struct Frame {
  const uchar *startBits = nullptr;
  qsizetype startStride = 0;
  const uchar *endBits = nullptr;
  qsizetype endStride = 0;
  uchar *outBits = nullptr;
  qsizetype outStride = 0;
  int width = 0;
  int height = 0;
  double t = 0;
  quint32 seed = 0;

  const Pixel *Start(int y) const { return reinterpret_cast<const Pixel *>(startBits + y * startStride); }
  const Pixel *end(int y) const { return reinterpret_cast<const Pixel *>(endBits + y * endStride); }
  const Pixel *Row(Source source, int y) const { return source == Source::Start ? Start(y) : end(y); }
  Pixel *Out(int y) const { return reinterpret_cast<Pixel *>(outBits + y * outStride); }
};

// ---- Pixel arithmetic -----------------------------------------------------

// Blends two premultiplied pixels with two channels per multiplication; a
// weight of 0 gives a and kFull gives b exactly, and a channel never exceeds
// its alpha when neither input's does.
inline Pixel Mix(Pixel a, Pixel b, quint32 weight) {
  const quint32 rest = kFull - weight;
  const quint32 redBlue = (((a & 0x00FF00FFu) * rest + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
  const quint32 alphaGreen =
      (((a >> 8) & 0x00FF00FFu) * rest + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
  return redBlue | alphaGreen;
}

// The pixel over opaque black at the given strength: fades and shading.
inline Pixel Darken(Pixel pixel, quint32 strength) { return Mix(kOpaqueBlack, pixel, strength); }

void CopyPixels(Pixel *target, const Pixel *source, int count) {
  if (count > 0)
    std::memcpy(target, source, std::size_t(count) * sizeof(Pixel));
}

#if defined(__SSE2__)
// Four pixels at a time, channel by channel in 16-bit lanes; the sums stay
// below 65536, so the results equal Mix's to the bit.
inline __m128i MixFour(__m128i a, __m128i b, __m128i rest, __m128i weight) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), rest),
                                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), weight)),
                                     8);
  const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), rest),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), weight)),
                                      8);
  return _mm_packus_epi16(low, high);
}

inline __m128i Load(const Pixel *pixels) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels));
}
inline void Store(Pixel *pixels, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels), value);
}
#endif

void MixPixels(Pixel *target, const Pixel *a, const Pixel *b, int count, quint32 weight) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i rest = _mm_set1_epi16(short(kFull - weight));
  const __m128i weights = _mm_set1_epi16(short(weight));
  for (; x + 4 <= count; x += 4)
    Store(target + x, MixFour(Load(a + x), Load(b + x), rest, weights));
#endif
  for (; x < count; ++x)
    target[x] = Mix(a[x], b[x], weight);
}

void DarkenPixels(Pixel *target, const Pixel *source, int count, quint32 strength) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i black = _mm_set1_epi32(int(kOpaqueBlack));
  const __m128i rest = _mm_set1_epi16(short(kFull - strength));
  const __m128i strengths = _mm_set1_epi16(short(strength));
  for (; x + 4 <= count; x += 4)
    Store(target + x, MixFour(black, Load(source + x), rest, strengths));
#endif
  for (; x < count; ++x)
    target[x] = Darken(source[x], strength);
}

// Each pixel from b where its turn (XORed with mask) is below threshold,
// otherwise from a. threshold is below 65536.
void SelectPixels(Pixel *target, const Pixel *a, const Pixel *b, const quint16 *turns, quint32 mask,
                  quint32 threshold, int count) {
  int x = 0;
#if defined(__SSE2__)
  // SSE2 compares signed 16-bit lanes: flip the top bit of both sides.
  const __m128i flip = _mm_set1_epi16(short(mask ^ 0x8000u));
  const __m128i limit = _mm_set1_epi16(short(threshold ^ 0x8000u));
  for (; x + 8 <= count; x += 8) {
    const __m128i turn = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(turns + x)), flip);
    const __m128i come = _mm_cmplt_epi16(turn, limit);
    const __m128i low = _mm_unpacklo_epi16(come, come);
    const __m128i high = _mm_unpackhi_epi16(come, come);
    Store(target + x, _mm_or_si128(_mm_and_si128(low, Load(b + x)), _mm_andnot_si128(low, Load(a + x))));
    Store(target + x + 4,
          _mm_or_si128(_mm_and_si128(high, Load(b + x + 4)), _mm_andnot_si128(high, Load(a + x + 4))));
  }
#endif
  for (; x < count; ++x)
    target[x] = quint32(turns[x] ^ mask) < threshold ? b[x] : a[x];
}

void GatherPixels(Pixel *target, const Pixel *source, const int *columns, int count) {
  for (int x = 0; x < count; ++x)
    target[x] = source[columns[x]];
}

// ---- Geometry and randomness ------------------------------------------------

// How much of a length of n the effect has covered at progress t.
int Level(double t, int n) { return std::clamp(int(std::lround(t * n)), 0, n); }

// A 32-bit mixing function: cheap, and equal on every platform, which the
// random effects need to repeat their order for one seed.
constexpr quint32 Hash(quint32 x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

class SeededSequence {
public:
  explicit SeededSequence(quint32 seed) : state_(Hash(seed ^ 0xA511E9B3u)) {}
  quint32 Next() {
    state_ += 0x9E3779B9u;
    return Hash(state_);
  }
  // In 0 .. bound - 1.
  quint32 Below(quint32 bound) { return quint32((quint64(Next()) * bound) >> 32); }

private:
  quint32 state_;
};

// For each of count target positions the source position that a nearest-
// neighbour scale of length sourceLength to count picks.
std::vector<int> ScaleMap(int count, int sourceLength) {
  std::vector<int> map(std::size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i)
    map[std::size_t(i)] =
        std::min(int((qint64(2 * i + 1) * sourceLength) / (2 * qint64(count))), sourceLength - 1);
  return map;
}

// ---- Effects ------------------------------------------------------------------

void ShowEnd(const Frame &f) {
  for (int y = 0; y < f.height; ++y)
    CopyPixels(f.Out(y), f.end(y), f.width);
}

void CrossDissolve(const Frame &f) {
  const quint32 weight = Level(f.t, kFull);
  for (int y = 0; y < f.height; ++y)
    MixPixels(f.Out(y), f.Start(y), f.end(y), f.width, weight);
}

// The old picture goes to black, then the new one comes out of it; `turn`
// is the moment of full black and sets where the time is spent.
void FadeThroughBlack(const Frame &f, double turn) {
  const bool fadingOut = f.t < turn;
  const quint32 strength =
      fadingOut ? kFull - Level(f.t / turn, kFull) : Level((f.t - turn) / (1 - turn), kFull);
  const Source source = fadingOut ? Source::Start : Source::End;
  for (int y = 0; y < f.height; ++y)
    DarkenPixels(f.Out(y), f.Row(source, y), f.width, strength);
}

// The side the new picture comes in from.
enum class Side { Left, Right, Top, Bottom };

bool IsHorizontal(Side side) { return side == Side::Left || side == Side::Right; }

// Each column shows start and end mixed by its weight, the same in every
// row. Runs of pure start or pure end are copied.
void MixColumns(const Frame &f, const std::vector<quint16> &weights) {
  struct Run {
    int first;
    int last;
    quint32 weight; // kFull + 1: per column
  };
  std::vector<Run> runs;
  for (int x = 0; x < f.width;) {
    const quint32 weight = weights[std::size_t(x)];
    const bool pure = weight == 0 || weight == kFull;
    int last = x + 1;
    while (last < f.width && (pure ? weights[std::size_t(last)] == weight
                                   : weights[std::size_t(last)] != 0 && weights[std::size_t(last)] != kFull))
      ++last;
    runs.push_back({x, last, pure ? weight : kFull + 1});
    x = last;
  }
  for (int y = 0; y < f.height; ++y) {
    Pixel *target = f.Out(y);
    const Pixel *start = f.Start(y);
    const Pixel *end = f.end(y);
    for (const Run &run : runs) {
      const int count = run.last - run.first;
      if (run.weight == 0)
        CopyPixels(target + run.first, start + run.first, count);
      else if (run.weight == kFull)
        CopyPixels(target + run.first, end + run.first, count);
      else
        for (int x = run.first; x < run.last; ++x)
          target[x] = Mix(start[x], end[x], weights[std::size_t(x)]);
    }
  }
}

void MixRows(const Frame &f, const std::vector<quint16> &weights) {
  for (int y = 0; y < f.height; ++y) {
    const quint32 weight = weights[std::size_t(y)];
    if (weight == 0)
      CopyPixels(f.Out(y), f.Start(y), f.width);
    else if (weight == kFull)
      CopyPixels(f.Out(y), f.end(y), f.width);
    else
      MixPixels(f.Out(y), f.Start(y), f.end(y), f.width, weight);
  }
}

// The new picture is uncovered by an edge that crosses the view: a sharp
// one, or a soft one a sixth of the view wide.
void Wipe(const Frame &f, Side side, bool soft) {
  const int length = IsHorizontal(side) ? f.width : f.height;
  std::vector<quint16> weights(std::size_t(length), 0);
  if (soft) {
    const int band = std::max(1, length / 6);
    const double lead = f.t * (length + band);
    for (int i = 0; i < length; ++i) {
      const double covered = (lead - (i + 0.5)) / band;
      weights[std::size_t(i)] = quint16(std::clamp(std::lround(covered * kFull), 0L, long(kFull)));
    }
  } else {
    std::fill_n(weights.begin(), Level(f.t, length), quint16(kFull));
  }
  if (side == Side::Right || side == Side::Bottom)
    std::reverse(weights.begin(), weights.end());
  if (IsHorizontal(side))
    MixColumns(f, weights);
  else
    MixRows(f, weights);
}

// A diagonal edge sweeps from one corner to the opposite one.
void CornerWipe(const Frame &f, bool fromRight, bool fromBottom) {
  for (int y = 0; y < f.height; ++y) {
    const int rowFromCorner = fromBottom ? f.height - 1 - y : y;
    const double reach = 2 * f.t - (rowFromCorner + 0.5) / f.height;
    const int shown = std::clamp(int(std::lround(reach * f.width)), 0, f.width);
    Pixel *target = f.Out(y);
    if (fromRight) {
      CopyPixels(target, f.Start(y), f.width - shown);
      CopyPixels(target + f.width - shown, f.end(y) + f.width - shown, shown);
    } else {
      CopyPixels(target, f.end(y), shown);
      CopyPixels(target + shown, f.Start(y) + shown, f.width - shown);
    }
  }
}

// Either the old picture slides away and uncovers the new one where it
// stands, or the new one slides in over the old one.
void MoveAcross(const Frame &f, bool towardsRight, bool oldMovesOut) {
  const int w = f.width;
  const int moved = Level(f.t, w);
  for (int y = 0; y < f.height; ++y) {
    Pixel *target = f.Out(y);
    const Pixel *start = f.Start(y);
    const Pixel *end = f.end(y);
    if (towardsRight && oldMovesOut) {
      CopyPixels(target, end, moved);
      CopyPixels(target + moved, start, w - moved);
    } else if (towardsRight) {
      CopyPixels(target, end + w - moved, moved);
      CopyPixels(target + moved, start + moved, w - moved);
    } else if (oldMovesOut) {
      CopyPixels(target, start + moved, w - moved);
      CopyPixels(target + w - moved, end + w - moved, moved);
    } else {
      CopyPixels(target, start, w - moved);
      CopyPixels(target + w - moved, end, moved);
    }
  }
}

void MoveAlong(const Frame &f, bool downwards, bool oldMovesOut) {
  const int h = f.height;
  const int moved = Level(f.t, h);
  for (int y = 0; y < h; ++y) {
    const Pixel *source = nullptr;
    if (downwards && oldMovesOut)
      source = y < moved ? f.end(y) : f.Start(y - moved);
    else if (downwards)
      source = y < moved ? f.end(h - moved + y) : f.Start(y);
    else if (oldMovesOut)
      source = y < h - moved ? f.Start(y + moved) : f.end(y);
    else
      source = y < h - moved ? f.Start(y) : f.end(y - (h - moved));
    CopyPixels(f.Out(y), source, f.width);
  }
}

// Single pixels turn over in an order fixed by the seed. Each pixel's turn
// comes from a 256 x 256 tile of random values, with every tile of the view
// scrambled by a value of its own, so no pattern repeats and no full-size
// table is needed.
void RandomPoints(const Frame &f) {
  constexpr int kTile = 256;
  std::vector<quint16> tile(kTile * kTile);
  const quint32 salt = Hash(f.seed ^ 0x5EED0001u);
  for (std::size_t i = 0; i < tile.size(); ++i)
    tile[i] = quint16(Hash(quint32(i) ^ salt) >> 16);
  const int tilesAcross = (f.width + kTile - 1) / kTile;
  const int tilesDown = (f.height + kTile - 1) / kTile;
  std::vector<quint16> scramble(std::size_t(tilesAcross) * std::size_t(tilesDown));
  for (std::size_t i = 0; i < scramble.size(); ++i)
    scramble[i] = quint16(Hash(quint32(i) * 0x9E3779B9u ^ salt ^ 0x7ABC0000u) >> 16);
  // A turn below the threshold has come: none at the start, all at the end.
  const quint32 threshold = quint32(Level(f.t, 65536));
  for (int y = 0; y < f.height; ++y) {
    if (threshold > 0xFFFF) {
      CopyPixels(f.Out(y), f.end(y), f.width);
      continue;
    }
    const quint16 *turns = tile.data() + (y % kTile) * kTile;
    const quint16 *scrambleRow = scramble.data() + (y / kTile) * tilesAcross;
    for (int tileX = 0; tileX < tilesAcross; ++tileX) {
      const int left = tileX * kTile;
      SelectPixels(f.Out(y) + left, f.Start(y) + left, f.end(y) + left, turns, scrambleRow[tileX], threshold,
                   std::min(kTile, f.width - left));
    }
  }
}

// Square boxes, about a 24th of the view's longer side, turn over one by
// one in an order fixed by the seed.
void RandomBoxes(const Frame &f) {
  const int side = std::max(1, (std::max(f.width, f.height) + 23) / 24);
  const int across = (f.width + side - 1) / side;
  const int down = (f.height + side - 1) / side;
  const int count = across * down;
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    order[std::size_t(i)] = i;
  SeededSequence sequence(f.seed);
  for (int i = count - 1; i > 0; --i)
    std::swap(order[std::size_t(i)], order[sequence.Below(quint32(i + 1))]);
  // Which boxes have turned: those whose place in the order comes first.
  const int turned = Level(f.t, count);
  std::vector<char> shown(std::size_t(count), 0);
  for (int i = 0; i < turned; ++i)
    shown[std::size_t(order[std::size_t(i)])] = 1;
  for (int y = 0; y < f.height; ++y) {
    const char *shownRow = shown.data() + (y / side) * across;
    Pixel *target = f.Out(y);
    for (int box = 0; box < across; ++box) {
      const int left = box * side;
      const Source source = shownRow[box] ? Source::End : Source::Start;
      CopyPixels(target + left, f.Row(source, y) + left, std::min(side, f.width - left));
    }
  }
}

// A rectangle of the view's proportions at its centre: the new picture grows
// out of it, or the old one shrinks into it.
void CenterBox(const Frame &f, bool grow) {
  const int boxWidth = grow ? Level(f.t, f.width) : f.width - Level(f.t, f.width);
  const int boxHeight = grow ? Level(f.t, f.height) : f.height - Level(f.t, f.height);
  const int left = (f.width - boxWidth) / 2;
  const int top = (f.height - boxHeight) / 2;
  const Source inside = grow ? Source::End : Source::Start;
  const Source outside = grow ? Source::Start : Source::End;
  for (int y = 0; y < f.height; ++y) {
    Pixel *target = f.Out(y);
    const Pixel *around = f.Row(outside, y);
    if (y < top || y >= top + boxHeight) {
      CopyPixels(target, around, f.width);
      continue;
    }
    CopyPixels(target, around, left);
    CopyPixels(target + left, f.Row(inside, y) + left, boxWidth);
    CopyPixels(target + left + boxWidth, around + left + boxWidth, f.width - left - boxWidth);
  }
}

// One picture scaled (nearest neighbour: it is on screen for a fraction of
// a second) into a rectangle over the other one.
void PlaceScaled(const Frame &f, Source picture, Source background, int left, int top, int width,
                 int height) {
  const Source under = background;
  if (width <= 0 || height <= 0) {
    for (int y = 0; y < f.height; ++y)
      CopyPixels(f.Out(y), f.Row(under, y), f.width);
    return;
  }
  const std::vector<int> columns = ScaleMap(width, f.width);
  const std::vector<int> rows = ScaleMap(height, f.height);
  const bool fullWidth = width == f.width;
  for (int y = 0; y < f.height; ++y) {
    Pixel *target = f.Out(y);
    const Pixel *around = f.Row(under, y);
    if (y < top || y >= top + height) {
      CopyPixels(target, around, f.width);
      continue;
    }
    const Pixel *source = f.Row(picture, rows[std::size_t(y - top)]);
    if (fullWidth) {
      CopyPixels(target, source, f.width);
      continue;
    }
    CopyPixels(target, around, left);
    GatherPixels(target + left, source, columns.data(), width);
    CopyPixels(target + left + width, around + left + width, f.width - left - width);
  }
}

void CenterZoom(const Frame &f, bool newGrows) {
  const int width = newGrows ? Level(f.t, f.width) : f.width - Level(f.t, f.width);
  const int height = newGrows ? Level(f.t, f.height) : f.height - Level(f.t, f.height);
  const Source picture = newGrows ? Source::End : Source::Start;
  const Source background = newGrows ? Source::Start : Source::End;
  PlaceScaled(f, picture, background, (f.width - width) / 2, (f.height - height) / 2, width, height);
}

// The new picture, squeezed into the growing part of the view next to one
// edge, pushes in over the old one.
void StretchFrom(const Frame &f, Side side) {
  const int width = IsHorizontal(side) ? Level(f.t, f.width) : f.width;
  const int height = IsHorizontal(side) ? f.height : Level(f.t, f.height);
  const int left = side == Side::Right ? f.width - width : 0;
  const int top = side == Side::Bottom ? f.height - height : 0;
  PlaceScaled(f, Source::End, Source::Start, left, top, width, height);
}

void ExpandFromMiddle(const Frame &f) {
  const int height = Level(f.t, f.height);
  PlaceScaled(f, Source::End, Source::Start, 0, (f.height - height) / 2, f.width, height);
}

void ExpandFromCorner(const Frame &f) {
  PlaceScaled(f, Source::End, Source::Start, 0, 0, Level(f.t, f.width), Level(f.t, f.height));
}

// What every column of the view shows, the same in all rows: a column of
// one picture, darkened by a shade (kFull: as it is).
struct ColumnMap {
  explicit ColumnMap(int width)
      : source(std::size_t(width), Source::Start), column(std::size_t(width)),
        shade(std::size_t(width), quint16(kFull)) {
    for (int x = 0; x < width; ++x)
      column[std::size_t(x)] = x;
  }
  std::vector<Source> source;
  std::vector<int> column;
  std::vector<quint16> shade;
};

void RenderColumns(const Frame &f, const ColumnMap &map) {
  struct Run {
    int first;
    int last;
    Source source;
    bool copy; // the columns follow each other unshaded
  };
  std::vector<Run> runs;
  for (int x = 0; x < f.width;) {
    const auto at = [&](int i) { return std::size_t(i); };
    const Source source = map.source[at(x)];
    const bool plain = map.shade[at(x)] == kFull;
    int last = x + 1;
    bool copy = plain;
    while (last < f.width && map.source[at(last)] == source && (map.shade[at(last)] == kFull) == plain) {
      copy = copy && map.column[at(last)] == map.column[at(last - 1)] + 1;
      ++last;
    }
    runs.push_back({x, last, source, copy});
    x = last;
  }
  for (int y = 0; y < f.height; ++y) {
    Pixel *target = f.Out(y);
    for (const Run &run : runs) {
      const Pixel *source = f.Row(run.source, y);
      if (run.copy) {
        CopyPixels(target + run.first, source + map.column[std::size_t(run.first)], run.last - run.first);
        continue;
      }
      for (int x = run.first; x < run.last; ++x)
        target[x] = Darken(source[map.column[std::size_t(x)]], map.shade[std::size_t(x)]);
    }
  }
}

// The new picture lies rolled up at the edge and unrolls across the view.
// The roll shows the paper bending over it, lit from the front, with the
// rest of the picture wound on it; it casts a short shadow ahead of it.
void Unroll(const Frame &f, bool fromRight) {
  const int w = f.width;
  const int radius = std::max(1, w / 16);
  const int diameter = 2 * radius;
  const int shadowWidth = std::max(1, radius / 2);
  // Where the flat part ends, counted from the side the roll starts at; the
  // roll starts wholly outside the view and leaves it at the far side.
  const int edge = Level(f.t, w + diameter) - diameter;
  // Near the far side less paper is left than the roll's front would show:
  // what is left is wound tighter rather than repeated.
  const double paperLeft = std::max(0, w - 1 - edge);
  const double wind = std::min(1.0, paperLeft / (std::numbers::pi * radius));
  ColumnMap map(w);
  const auto place = [&](int fromStart, Source source, double sourceFromStart, double shade) {
    if (fromStart < 0 || fromStart >= w)
      return;
    const int x = fromRight ? w - 1 - fromStart : fromStart;
    const int sourceColumn = std::clamp(int(sourceFromStart), 0, w - 1);
    map.source[std::size_t(x)] = source;
    map.column[std::size_t(x)] = fromRight ? w - 1 - sourceColumn : sourceColumn;
    map.shade[std::size_t(x)] = quint16(std::clamp(std::lround(shade * kFull), 0L, long(kFull)));
  };
  for (int i = 0; i < std::min(edge, w); ++i)
    place(i, Source::End, i, 1);
  // Per column, never per pixel: a few hundred arc cosines a frame.
  for (int i = 0; i < diameter; ++i) {
    const double angle = std::acos(std::clamp(1 - (i + 0.5) / radius, -1.0, 1.0)); // 0 .. pi over the roll
    place(edge + i, Source::End, edge + radius * angle * wind, 0.35 + 0.65 * std::sin(angle));
  }
  for (int i = 0; i < shadowWidth; ++i)
    place(edge + diameter + i, Source::Start, edge + diameter + i, 0.55 + 0.45 * (i + 0.5) / shadowWidth);
  RenderColumns(f, map);
}

struct TransitionEffect {
  const char *caption;
  void (*render)(const Frame &);
};

// The effects by number, in the order the menus list them.
constexpr TransitionEffect kEffects[] = {
    {QT_TRANSLATE_NOOP("Transitions", "None"), ShowEnd},
    {QT_TRANSLATE_NOOP("Transitions", "Cross Dissolve"), CrossDissolve},
    {QT_TRANSLATE_NOOP("Transitions", "Fade Out"), [](const Frame &f) { FadeThroughBlack(f, 0.75); }},
    {QT_TRANSLATE_NOOP("Transitions", "Fade In"), [](const Frame &f) { FadeThroughBlack(f, 0.25); }},
    {QT_TRANSLATE_NOOP("Transitions", "Fade Out In"), [](const Frame &f) { FadeThroughBlack(f, 0.5); }},
    {QT_TRANSLATE_NOOP("Transitions", "Left to Right #1"),
     [](const Frame &f) { Wipe(f, Side::Left, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Left to Right #2"), [](const Frame &f) { Wipe(f, Side::Left, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Right Left #1"), [](const Frame &f) { Wipe(f, Side::Right, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Right Left #2"), [](const Frame &f) { Wipe(f, Side::Right, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Up Down #1"), [](const Frame &f) { Wipe(f, Side::Top, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Up Down #2"), [](const Frame &f) { Wipe(f, Side::Top, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Down Up #1"), [](const Frame &f) { Wipe(f, Side::Bottom, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Down Up #2"), [](const Frame &f) { Wipe(f, Side::Bottom, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "From Up Left"), [](const Frame &f) { CornerWipe(f, false, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "From Up Right"), [](const Frame &f) { CornerWipe(f, true, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "From Bottom Left"),
     [](const Frame &f) { CornerWipe(f, false, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "From Bottom Right"),
     [](const Frame &f) { CornerWipe(f, true, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Move Left Right #1"),
     [](const Frame &f) { MoveAcross(f, true, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Move Left Right #2"),
     [](const Frame &f) { MoveAcross(f, true, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Move Right Left #1"),
     [](const Frame &f) { MoveAcross(f, false, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Move Right Left #2"),
     [](const Frame &f) { MoveAcross(f, false, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Move Up Down #1"), [](const Frame &f) { MoveAlong(f, true, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Move Up Down #2"), [](const Frame &f) { MoveAlong(f, true, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Move Down Up #1"), [](const Frame &f) { MoveAlong(f, false, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Move Down Up #2"), [](const Frame &f) { MoveAlong(f, false, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Random Points"), RandomPoints},
    {QT_TRANSLATE_NOOP("Transitions", "Random Boxes"), RandomBoxes},
    {QT_TRANSLATE_NOOP("Transitions", "Center #1"), [](const Frame &f) { CenterBox(f, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Center #2"), [](const Frame &f) { CenterBox(f, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Center Zoom #1"), [](const Frame &f) { CenterZoom(f, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Center Zoom #2"), [](const Frame &f) { CenterZoom(f, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Stretch From Left"),
     [](const Frame &f) { StretchFrom(f, Side::Left); }},
    {QT_TRANSLATE_NOOP("Transitions", "Stretch From Right"),
     [](const Frame &f) { StretchFrom(f, Side::Right); }},
    {QT_TRANSLATE_NOOP("Transitions", "Stretch From Top"), [](const Frame &f) { StretchFrom(f, Side::Top); }},
    {QT_TRANSLATE_NOOP("Transitions", "Stretch From Bottom"),
     [](const Frame &f) { StretchFrom(f, Side::Bottom); }},
    {QT_TRANSLATE_NOOP("Transitions", "Expand From Middle"), ExpandFromMiddle},
    {QT_TRANSLATE_NOOP("Transitions", "Unroll From Left"), [](const Frame &f) { Unroll(f, false); }},
    {QT_TRANSLATE_NOOP("Transitions", "Unroll From Right"), [](const Frame &f) { Unroll(f, true); }},
    {QT_TRANSLATE_NOOP("Transitions", "Expand From Corner"), ExpandFromCorner},
};
constexpr int kEffectCount = int(std::size(kEffects)) - 1;
static_assert(kEffectCount == 38);

bool IsThirtyTwoBit(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

// A picture the renderers can read as 32-bit premultiplied words of the
// given size: the picture itself when it is one, otherwise a copy converted
// to `format` and placed on black.
QImage Readable(const QImage &picture, QSize size, QImage::Format format) {
  if (picture.size() == size && IsThirtyTwoBit(picture.format()))
    return picture;
  QImage canvas(size, format);
  if (canvas.isNull())
    return canvas;
  canvas.fill(kOpaqueBlack);
  if (picture.isNull())
    return canvas;
  const QImage converted = picture.format() == format ? picture : picture.convertToFormat(format);
  const int rows = std::min(size.height(), converted.height());
  const int columns = std::min(size.width(), converted.width());
  for (int y = 0; y < rows; ++y)
    CopyPixels(reinterpret_cast<Pixel *>(canvas.scanLine(y)),
               reinterpret_cast<const Pixel *>(converted.constScanLine(y)), columns);
  return canvas;
}

void CopyPicture(const QImage &picture, QImage &out) {
  for (int y = 0; y < picture.height(); ++y)
    CopyPixels(reinterpret_cast<Pixel *>(out.scanLine(y)),
               reinterpret_cast<const Pixel *>(picture.constScanLine(y)), picture.width());
}

void Render(int effect, const QImage &startPicture, const QImage &endPicture, double t, quint32 seed,
            QImage &out) {
  const QSize size = endPicture.size();
  if (size.isEmpty()) {
    out = QImage();
    return;
  }
  const QImage end = Readable(endPicture, size, QImage::Format_ARGB32_Premultiplied);
  // A start picture that has to be converted takes the new picture's format.
  const QImage start = Readable(startPicture, size, end.format());
  if (end.isNull() || start.isNull()) {
    out = QImage();
    return;
  }
  const QImage::Format format = start.format() == QImage::Format_RGB32 && end.format() == QImage::Format_RGB32
                                    ? QImage::Format_RGB32
                                    : QImage::Format_ARGB32_Premultiplied;
  if (out.size() != size || out.format() != format)
    out = QImage(size, format);
  if (out.isNull())
    return;

  if (std::isnan(t) || t >= 1 || effect < 1 || effect > kEffectCount) {
    CopyPicture(end, out);
    return;
  }
  if (t <= 0) {
    CopyPicture(start, out);
    return;
  }
  Frame frame;
  frame.outBits = out.bits();
  frame.outStride = out.bytesPerLine();
  frame.startBits = start.constBits();
  frame.startStride = start.bytesPerLine();
  frame.endBits = end.constBits();
  frame.endStride = end.bytesPerLine();
  frame.width = size.width();
  frame.height = size.height();
  frame.t = t;
  frame.seed = seed;
  kEffects[effect].render(frame);
}

} // namespace

int TransitionEffectCount() { return kEffectCount; }

QString TransitionCaption(int number) {
  if (number == RandomTransitionMenuItem)
    return QCoreApplication::translate("Transitions", "Random");
  if (number < 0 || number > kEffectCount)
    return {};
  return QCoreApplication::translate("Transitions", kEffects[number].caption);
}

QList<int> TransitionMenuOrder() {
  QList<int> order{0, RandomTransitionMenuItem};
  for (int number = 1; number <= kEffectCount; ++number)
    order.append(number);
  return order;
}

int PickRandomTransition(QRandomGenerator &generator) {
  return int(generator.bounded(1, LastRandomTransition + 1));
}

void RenderTransitionFrame(int effect, const QImage &start, const QImage &end, double t, quint32 seed,
                           QImage &out) {
  // The caller may hand in one of the pictures as the target.
  if (&out == &start || &out == &end) {
    QImage target;
    Render(effect, start, end, t, seed, target);
    out = target;
    return;
  }
  Render(effect, start, end, t, seed, out);
}
