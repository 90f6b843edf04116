#!/bin/bash
# Times the batch resize wizard's engine (orvix-bench batch-resize) against
# two vipsthumbnail processes on the same ten-megapixel JPEGs in the same
# run, each making pictures whose largest side is 1600 pixels, and compares
# our pixels with ImageMagick's Lanczos resize of the same files. Prints
# "name value" lines that end with the ratio of the two rates (above 1: we
# are faster) and the PSNR of both tools against ImageMagick.
#
#   bench/batch.sh [N]            N pictures, 48 by default
#
# ORVIX_BENCH       the orvix-bench executable (default build-tests/bin/orvix-bench)
# ORVIX_BENCH_RUNS  timed runs per tool, the fastest counts (default 1)
# ORVIX_BENCH_PSNR  how many of the pictures are compared with ImageMagick (default 4)
#
# The pictures are those compare.sh makes (3872 x 2592, 4:2:0, quality 90),
# kept in ${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench. Both tools write JPEG
# at quality 80 (our default JPEG quality). Nothing is built here.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
COUNT="${1:-48}"
BENCH="${ORVIX_BENCH:-$ROOT/build-tests/bin/orvix-bench}"
RUNS="${ORVIX_BENCH_RUNS:-1}"
PSNR_FILES="${ORVIX_BENCH_PSNR:-4}"
SIDE=1600
PHOTOS="${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench/photos-3872x2592-q90"
CONVERT=/usr/bin/convert
[ -x "$CONVERT" ] || CONVERT=convert
COMPARE=/usr/bin/compare
[ -x "$COMPARE" ] || COMPARE=compare

die() {
  echo "error: $*" >&2
  exit 1
}

[[ "$COUNT" =~ ^[1-9][0-9]*$ ]] || die "N must be a positive number"
[ -x "$BENCH" ] || die "$BENCH not found: build the orvix-bench target or set ORVIX_BENCH"
for tool in vipsthumbnail "$CONVERT" "$COMPARE"; do
  command -v "$tool" >/dev/null || die "$tool is missing (libvips-tools, imagemagick)"
done

if [ ! -s "$PHOTOS/$(printf 'photo-%03d.jpg' "$COUNT")" ]; then
  echo "Making the pictures with compare.sh (once)..." >&2
  ORVIX_BENCH="$BENCH" "$ROOT/bench/compare.sh" "$COUNT" >/dev/null
fi
FILES=()
for ((i = 1; i <= COUNT; i++)); do
  FILES+=("$PHOTOS/$(printf 'photo-%03d.jpg' "$i")")
done
# Every tool reads from the page cache, none from the disk.
cat "${FILES[@]}" >/dev/null

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvix-batch.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }

# best_of NAME OUTDIR COMMAND...: the shortest wall time of RUNS runs, in
# seconds, into seconds_NAME, and the processor time (user + system of every
# process) of that run into cpu_NAME. OUTDIR is emptied before each run.
# Other work on the machine stretches the wall times; the processor times
# show the work each tool does whatever else runs.
best_of() {
  local name=$1 out=$2 best="" cpu="" run real user system
  shift 2
  local TIMEFORMAT='%R %U %S'
  for ((run = 0; run < RUNS; run++)); do
    rm -rf "$out" && mkdir -p "$out"
    { time "$@" >"$WORK/log" 2>&1; } 2>"$WORK/time" || {
      cat "$WORK/log" >&2
      die "$1 failed"
    }
    read -r real user system <"$WORK/time"
    if [ -z "$best" ] || awk -v a="$real" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$real
      cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  printf -v "seconds_$name" '%s' "$best"
  printf -v "cpu_$name" '%s' "$cpu"
}

run_ours() {
  "$BENCH" batch-resize "$WORK/ours" "${FILES[@]}" --method 3 --value "$SIDE" --filter 7 >"$WORK/ours.txt"
  grep -qx "files $COUNT" "$WORK/ours.txt" && grep -qx "failed 0" "$WORK/ours.txt" || {
    cat "$WORK/ours.txt" >&2
    return 1
  }
}

run_vipsthumbnail() {
  local half=$(((COUNT + 1) / 2)) first
  vipsthumbnail -s "$SIDE" -o "$WORK/vips/%s.jpg[Q=80]" "${FILES[@]:0:half}" &
  first=$!
  if ((COUNT > half)); then
    vipsthumbnail -s "$SIDE" -o "$WORK/vips/%s.jpg[Q=80]" "${FILES[@]:half}"
  fi
  wait "$first"
}

seconds_ours="" cpu_ours="" seconds_vips="" cpu_vips=""
best_of ours "$WORK/ours" run_ours
best_of vips "$WORK/vips" run_vipsthumbnail

# psnr A B: ImageMagick's PSNR of two pictures of the same size, in dB.
psnr() { "$COMPARE" -metric PSNR "$1" "$2" null: 2>&1 | awk '{ print $1 }' || true; }

psnr_ours=()
psnr_vips=()
for ((i = 0; i < PSNR_FILES && i < COUNT; i++)); do
  file=${FILES[$i]}
  name=$(basename "$file" .jpg)
  "$CONVERT" "$file" -filter Lanczos -resize "${SIDE}x${SIDE}" "$WORK/reference.png"
  psnr_ours+=("$(psnr "$WORK/ours/$name.jpg" "$WORK/reference.png")")
  psnr_vips+=("$(psnr "$WORK/vips/$name.jpg" "$WORK/reference.png")")
done

awk -v n="$COUNT" -v ours="$seconds_ours" -v vips="$seconds_vips" -v ocpu="$cpu_ours" -v vcpu="$cpu_vips" -v po="${psnr_ours[*]}" -v pv="${psnr_vips[*]}" '
function mean(text,   parts, k, sum, count) {
  count = split(text, parts, " ")
  for (k = 1; k <= count; k++) sum += parts[k]
  return count ? sum / count : 0
}
function least(text,   parts, k, low, count) {
  count = split(text, parts, " ")
  low = count ? parts[1] : 0
  for (k = 2; k <= count; k++) if (parts[k] + 0 < low + 0) low = parts[k]
  return low
}
BEGIN {
  printf "images %d\n", n
  printf "seconds_orvix %.3f\nseconds_vipsthumbnail %.3f\n", ours, vips
  printf "images_per_second_orvix %.2f\n", n / ours
  printf "images_per_second_vipsthumbnail %.2f\n", n / vips
  printf "cpu_seconds_orvix %.2f\ncpu_seconds_vipsthumbnail %.2f\n", ocpu, vcpu
  printf "psnr_orvix_vs_imagemagick_mean_db %.2f\n", mean(po)
  printf "psnr_orvix_vs_imagemagick_min_db %.2f\n", least(po)
  printf "psnr_vipsthumbnail_vs_imagemagick_mean_db %.2f\n", mean(pv)
  printf "cpu_ratio_vs_vipsthumbnail %.2f\n", vcpu / ocpu
  printf "ratio_vs_vipsthumbnail %.2f\n", vips / ours
}'
