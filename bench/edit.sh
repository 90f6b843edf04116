#!/bin/sh
# Times the editing operations of `orvix-bench edit` side by side with the
# same work in libvips and ImageMagick on one picture, and the edit history
# with `orvix-bench undo`.
#
#   bench/edit.sh [PICTURE]
#
# PICTURE defaults to a 24-megapixel photo-like JPEG made once with
# ImageMagick's plasma (kept in ${XDG_CACHE_HOME:-~/.cache}/orvix-bench).
# ORVIX_BENCH names the executable (default build-tests/bin/orvix-bench);
# ORVIX_BENCH_RUNS (3) runs of each command, the fastest counts. Our figure is
# the operation alone (op_ms); the other tools' is their command's time on
# the picture in their own uncompressed format less their plain copy of it,
# both the fastest of the runs. Both tools get two threads (VIPS_CONCURRENCY=2, -limit thread 2).
# Ratios above 1: we are faster.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BENCH=${ORVIX_BENCH:-$ROOT/build-tests/bin/orvix-bench}
RUNS=${ORVIX_BENCH_RUNS:-3}
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench
PICTURE=${1:-$CACHE/24mp.jpg}
export VIPS_CONCURRENCY=2

if [ ! -f "$PICTURE" ]; then
  mkdir -p "$(dirname "$PICTURE")"
  echo "making $PICTURE" >&2
  convert -size 6000x4000 plasma: -quality 90 "$PICTURE"
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The fastest of RUNS runs of a command, in milliseconds.
fastest_ms() {
  best=""
  i=0
  while [ "$i" -lt "$RUNS" ]; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    i=$((i + 1))
  done
  echo "$best"
}

ours_ms() {
  "$BENCH" edit "$1" "$PICTURE" "$WORK/ours.pnm" --runs "$RUNS" 2>/dev/null | awk '$1 == "op_ms" { print $2 }'
}

# The peers read the picture from their own uncompressed formats (vips'
# .v, ImageMagick's memory-mapped .mpc), so that decoding is not timed, as
# ours is not; the time left after their plain copy is the operation's.
vips copy "$PICTURE" "$WORK/in.v"
convert "$PICTURE" "$WORK/in.mpc"
vips_base=$(fastest_ms vips copy "$WORK/in.v" "$WORK/out.v")
magick_base=$(fastest_ms convert -limit thread 2 "$WORK/in.mpc" "$WORK/m.mpc")
echo "vips_copy_ms $vips_base"
echo "magick_copy_ms $magick_base"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a <= 0) a = 1; printf "%.2f", b / a }'; }
less_base() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 1) d = 1; print d }'; }

# OP  vips command (after "vips", with IN and OUT)  ImageMagick options ("-" when it has none)
compare() {
  op=$1
  vips_args=$2
  magick_args=$3
  ours=$(ours_ms "$op")
  line="$op ours_ms $ours"
  if [ "$vips_args" != "-" ]; then
    # shellcheck disable=SC2086
    v=$(less_base "$(fastest_ms sh -c "vips $vips_args")" "$vips_base")
    line="$line vips_ms $v ratio_vs_vips $(ratio "$ours" "$v")"
  fi
  if [ "$magick_args" != "-" ]; then
    # shellcheck disable=SC2086
    m=$(less_base "$(fastest_ms convert -limit thread 2 "$WORK/in.mpc" $magick_args "$WORK/m.mpc")" "$magick_base")
    line="$line magick_ms $m ratio_vs_magick $(ratio "$ours" "$m")"
  fi
  echo "$line"
}

IN=$WORK/in.v
OUT=$WORK/out.v
compare gaussian-blur "gaussblur $IN $OUT 2" "-gaussian-blur 0x2"
compare rotate:7 "rotate $IN $OUT 7" "-background white -rotate 7"
compare equalize "hist_equal $IN $OUT" "-equalize"
compare rotate-cw "rot $IN $OUT d90" "-rotate 90"
compare flip-h "flip $IN $OUT horizontal" "-flop"
compare negative "invert $IN $OUT" "-negate"
compare gray "colourspace $IN $OUT b-w" "-colorspace Gray"
compare emboss - "-emboss 1"
compare twist - "-swirl 180"
compare spray - "-spread 8"
compare to-1bit - "-ordered-dither o8x8 -monochrome"

"$BENCH" undo "$PICTURE" --edits 15 2>/dev/null
