#!/bin/bash
# Times our thumbnailer against the tools a user would otherwise run, on the
# same set of ten-megapixel JPEGs, and prints "name value" lines that end with
# the ratios ours / theirs (above 1: we are faster). Absolute times depend on
# the machine; only the ratios are meant to be compared between runs.
#
#   bench/compare.sh [N]          N pictures, 48 by default
#
# ORVIX_BENCH      the orvix-bench executable (default build-tests/bin/orvix-bench)
# ORVIX_BENCH_RUNS timed runs per tool, the fastest counts (default 1)
#
# The pictures are made once with ImageMagick and kept in
# ${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench. Nothing is built here.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
COUNT="${1:-48}"
BENCH="${ORVIX_BENCH:-$ROOT/build-tests/bin/orvix-bench}"
RUNS="${ORVIX_BENCH_RUNS:-1}"
WIDTH=3872
HEIGHT=2592
SIZE=256
CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench/photos-${WIDTH}x${HEIGHT}-q90"
# Distinct scenes; every picture is one of them shifted, mirrored, recoloured
# and given its own grain, which costs a fraction of painting a scene.
SCENES=8

# Debian's binaries, not whatever an earlier PATH entry calls the same.
CONVERT=/usr/bin/convert
[ -x "$CONVERT" ] || CONVERT=convert

die() {
  echo "error: $*" >&2
  exit 1
}

[[ "$COUNT" =~ ^[1-9][0-9]*$ ]] || die "N must be a positive number"
[ -x "$BENCH" ] || die "$BENCH not found: build the orvix-bench target or set ORVIX_BENCH"
for tool in "$CONVERT" vipsthumbnail djpeg xargs; do
  command -v "$tool" >/dev/null || die "$tool is missing (imagemagick, libvips-tools, libjpeg-turbo-progs)"
done

# paint_scene SEED OUT: a textured backdrop with sharp-edged objects and lines,
# then grain, so that the JPEG has the detail and size of a photograph.
paint_scene() {
  local seed=$1 out=$2 draw=() k colour x y rx ry
  RANDOM=$seed
  for ((k = 0; k < 40; k++)); do
    colour=$(printf '#%02x%02x%02x' $((RANDOM % 256)) $((RANDOM % 256)) $((RANDOM % 256)))
    x=$((RANDOM % WIDTH))
    y=$((RANDOM % HEIGHT))
    rx=$((40 + RANDOM % 400))
    ry=$((40 + RANDOM % 300))
    case $((k % 4)) in
    0) draw+=(-fill "$colour" -draw "ellipse $x,$y $rx,$ry 0,360") ;;
    1) draw+=(-fill "$colour" -draw "rectangle $x,$y $((x + rx)),$((y + ry))") ;;
    2) draw+=(-fill none -stroke "$colour" -strokewidth $((2 + RANDOM % 12))
      -draw "line $x,$y $((RANDOM % WIDTH)),$((RANDOM % HEIGHT))") ;;
    3) draw+=(-fill "$colour" -draw "polygon $x,$y $((x + rx)),$((y + ry / 2)) $((x + rx / 3)),$((y + ry))") ;;
    esac
    draw+=(-stroke none)
  done
  "$CONVERT" -seed "$seed" -size $((WIDTH / 4))x$((HEIGHT / 4)) plasma:fractal -blur 0x1 \
    -resize "${WIDTH}x${HEIGHT}!" \
    \( -size "${WIDTH}x${HEIGHT}" xc:none "${draw[@]}" -blur 0x1.5 \) -compose over -composite \
    \( -size $((WIDTH / 2))x$((HEIGHT / 2)) xc:gray50 -attenuate 1.2 +noise Gaussian -blur 0x1 \
    -resize "${WIDTH}x${HEIGHT}!" \) -compose overlay -composite \
    -depth 8 "miff:$out"
}

# vary_scene SCENE INDEX OUT: a camera-like JPEG (4:2:0, quality 90) of a
# part of the scene, zoomed back to full size.
vary_scene() {
  local scene=$1 index=$2 out=$3 flop=() width height
  RANDOM=$((index * 7919))
  ((index % 2)) && flop=(-flop)
  width=$((WIDTH * (80 + RANDOM % 20) / 100))
  height=$((width * HEIGHT / WIDTH))
  "$CONVERT" -seed "$index" "$scene" \
    -crop "${width}x${height}+$((RANDOM % (WIDTH - width)))+$((RANDOM % (HEIGHT - height)))" +repage \
    -resize "${WIDTH}x${HEIGHT}!" "${flop[@]}" \
    -modulate "$((85 + RANDOM % 30)),$((70 + RANDOM % 60)),$((RANDOM % 200))" \
    -attenuate 0.3 +noise Gaussian -sampling-factor 2x2 -quality 90 "jpg:$out.part"
  mv "$out.part" "$out"
}

make_pictures() {
  local missing=() i scene
  for ((i = 1; i <= COUNT; i++)); do
    [ -s "$CACHE/$(printf 'photo-%03d.jpg' "$i")" ] || missing+=("$i")
  done
  ((${#missing[@]})) || return 0
  echo "Making ${#missing[@]} pictures in $CACHE (once)..." >&2
  mkdir -p "$CACHE/scenes"
  export -f paint_scene vary_scene
  export CONVERT WIDTH HEIGHT
  # shellcheck disable=SC2016 # expanded by the shells that xargs starts
  for ((i = 0; i < SCENES; i++)); do
    [ -s "$CACHE/scenes/scene-$i.miff" ] || printf '%s\0' "$i"
  done | xargs -0 -r -n1 -P"$(nproc)" bash -c 'paint_scene $((1000 + $1)) "$0/scene-$1.miff.part" &&
    mv "$0/scene-$1.miff.part" "$0/scene-$1.miff"' "$CACHE/scenes"
  for i in "${missing[@]}"; do
    scene="$CACHE/scenes/scene-$((i % SCENES)).miff"
    printf '%s\0%s\0%s\0' "$scene" "$i" "$CACHE/$(printf 'photo-%03d.jpg' "$i")"
  done | xargs -0 -r -n3 -P"$(nproc)" bash -c 'vary_scene "$@"' _
}

now() { date +%s.%N; }

# best_of COMMAND...: the shortest wall time of RUNS runs, in seconds.
best_of() {
  local best="" run start elapsed
  for ((run = 0; run < RUNS; run++)); do
    rm -rf "$WORK/out" && mkdir -p "$WORK/out"
    start=$(now)
    "$@" >"$WORK/log" 2>&1 || {
      cat "$WORK/log" >&2
      die "$1 failed"
    }
    elapsed=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v a="$elapsed" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$elapsed
    fi
  done
  echo "$best"
}

run_ours() {
  "$BENCH" thumbs "$WORK/photos" "$SIZE" >"$WORK/ours.txt"
  grep -qx "images $COUNT" "$WORK/ours.txt" || {
    cat "$WORK/ours.txt" >&2
    return 1
  }
}

run_vipsthumbnail() {
  local half=$(((COUNT + 1) / 2))
  vipsthumbnail -s "$SIZE" -o "$WORK/out/%s.jpg" "${FILES[@]:0:half}" &
  local first=$!
  if ((COUNT > half)); then
    vipsthumbnail -s "$SIZE" -o "$WORK/out/%s.jpg" "${FILES[@]:half}"
  fi
  wait "$first"
}

run_convert() {
  # shellcheck disable=SC2016 # expanded by the shell that xargs starts
  printf '%s\0' "${FILES[@]}" | xargs -0 -P2 -I{} sh -c \
    '"$0" -define jpeg:size=$(($2 * 2))x$(($2 * 2)) "$1" -thumbnail "$2x$2" "$3/${1##*/}"' \
    "$CONVERT" {} "$SIZE" "$WORK/out"
}

run_djpeg() {
  printf '%s\0' "${FILES[@]}" | xargs -0 -P2 -n1 djpeg -scale 1/8 -outfile /dev/null
}

make_pictures

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvix-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/photos"
FILES=()
for ((i = 1; i <= COUNT; i++)); do
  name=$(printf 'photo-%03d.jpg' "$i")
  ln -s "$CACHE/$name" "$WORK/photos/$name"
  FILES+=("$CACHE/$name")
done
# Every tool reads from the page cache, none from the disk.
cat "${FILES[@]}" >/dev/null

ours=$(best_of run_ours)
vips=$(best_of run_vipsthumbnail)
magick=$(best_of run_convert)
djpeg=$(best_of run_djpeg)

awk -v n="$COUNT" -v ours="$ours" -v vips="$vips" -v magick="$magick" -v djpeg="$djpeg" 'BEGIN {
  printf "images %d\n", n
  printf "seconds_orvix %.3f\nseconds_vipsthumbnail %.3f\nseconds_convert %.3f\nseconds_djpeg %.3f\n", ours, vips, magick, djpeg
  printf "images_per_second_orvix %.2f\n", n / ours
  printf "images_per_second_vipsthumbnail %.2f\n", n / vips
  printf "images_per_second_convert %.2f\n", n / magick
  printf "images_per_second_djpeg %.2f\n", n / djpeg
  printf "ratio_vs_vipsthumbnail %.2f\n", vips / ours
  printf "ratio_vs_convert %.2f\n", magick / ours
  printf "ratio_vs_djpeg %.2f\n", djpeg / ours
}'
