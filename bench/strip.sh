#!/bin/bash
# Opens a folder of N ten-megapixel JPEGs in the program's main window
# (offscreen) with `orvix-bench strip`, then makes thumbnails of the same
# files with two vipsthumbnail processes, and prints "name value" lines that
# end with the ratio of the two rates (above 1: we are faster).
#
#   bench/strip.sh [N]            N pictures, 2000 by default
#
# ORVIX_BENCH      the orvix-bench executable (default build-tests/bin/orvix-bench)
# ORVIX_BENCH_RUNS timed runs per tool, the fastest counts (default 1)
#
# The folder holds N names for the 48 distinct pictures that compare.sh makes
# (hard links, kept in ${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench/strip-N):
# every name is its own file to both tools and to the thumbnail cache, while
# the page cache holds only 48 files' bytes, so neither tool waits for the
# disk. Our figure is from opening the folder to the last thumbnail made,
# each written to a fresh thumbnail cache as the program does on a first
# visit; vipsthumbnail writes one JPEG per picture. Nothing is built here.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
COUNT="${1:-2000}"
BENCH="${ORVIX_BENCH:-$ROOT/build-tests/bin/orvix-bench}"
RUNS="${ORVIX_BENCH_RUNS:-1}"
DISTINCT=48
# The disk cache class the strip fills (its thumbnails are below 128 pixels).
SIZE=128
BASE="${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench"
PHOTOS="$BASE/photos-3872x2592-q90"
FOLDER="$BASE/strip-$COUNT"

die() {
  echo "error: $*" >&2
  exit 1
}

[[ "$COUNT" =~ ^[1-9][0-9]*$ ]] || die "N must be a positive number"
[ -x "$BENCH" ] || die "$BENCH not found: build the orvix-bench target or set ORVIX_BENCH"
command -v vipsthumbnail >/dev/null || die "vipsthumbnail is missing (libvips-tools)"

if [ ! -s "$PHOTOS/$(printf 'photo-%03d.jpg' "$DISTINCT")" ]; then
  echo "Making the $DISTINCT pictures with compare.sh (once)..." >&2
  ORVIX_BENCH="$BENCH" "$ROOT/bench/compare.sh" "$DISTINCT" >/dev/null
fi
if [ ! -e "$FOLDER/$(printf 'photo-%05d.jpg' "$COUNT")" ]; then
  mkdir -p "$FOLDER"
  for ((i = 1; i <= COUNT; i++)); do
    ln -f "$PHOTOS/$(printf 'photo-%03d.jpg' $(((i - 1) % DISTINCT + 1)))" "$FOLDER/$(printf 'photo-%05d.jpg' "$i")"
  done
fi
FILES=("$FOLDER"/photo-*.jpg)
((${#FILES[@]} == COUNT)) || die "$FOLDER holds ${#FILES[@]} pictures, not $COUNT"
cat "$PHOTOS"/photo-*.jpg >/dev/null

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvix-strip.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }

best_ours=""
for ((run = 0; run < RUNS; run++)); do
  output=$("$BENCH" strip "$FOLDER")
  done_ms=$(awk '$1 == "all_done_ms" { print $2 }' <<<"$output")
  if [ -z "$best_ours" ] || awk -v a="$done_ms" -v b="$best_ours" 'BEGIN { exit !(a < b) }'; then
    best_ours=$done_ms
    best_output=$output
  fi
done

run_vipsthumbnail() {
  local half=$(((COUNT + 1) / 2)) first
  vipsthumbnail -s "$SIZE" -o "$WORK/out/%s.jpg" "${FILES[@]:0:half}" &
  first=$!
  if ((COUNT > half)); then
    vipsthumbnail -s "$SIZE" -o "$WORK/out/%s.jpg" "${FILES[@]:half}"
  fi
  wait "$first"
}

# Wall time and processor time (user + system of both processes), in ms.
best_vips=""
best_vips_cpu=""
TIMEFORMAT='%R %U %S'
for ((run = 0; run < RUNS; run++)); do
  rm -rf "$WORK/out" && mkdir -p "$WORK/out"
  { time run_vipsthumbnail >/dev/null 2>&1; } 2>"$WORK/time"
  read -r real user system <"$WORK/time"
  took=$(awk -v r="$real" 'BEGIN { printf "%.1f", r * 1000 }')
  if [ -z "$best_vips" ] || awk -v a="$took" -v b="$best_vips" 'BEGIN { exit !(a < b) }'; then
    best_vips=$took
    best_vips_cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  fi
done
((${#FILES[@]} == $(find "$WORK/out" -name '*.jpg' | wc -l))) || die "vipsthumbnail did not make every thumbnail"

echo "$best_output"
ours_cpu=$(awk '$1 == "cpu_seconds" { print $2 }' <<<"$best_output")
awk -v n="$COUNT" -v ours="$best_ours" -v vips="$best_vips" -v ocpu="$ours_cpu" -v vcpu="$best_vips_cpu" 'BEGIN {
  printf "vipsthumbnail_ms %.1f\n", vips
  printf "vipsthumbnail_cpu_seconds %.2f\n", vcpu
  printf "images_per_second_vipsthumbnail %.2f\n", n * 1000 / vips
  printf "cpu_ratio_vs_vipsthumbnail %.2f\n", vcpu / ocpu
  printf "ratio_vs_vipsthumbnail %.2f\n", vips / ours
}'
