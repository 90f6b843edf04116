#!/bin/bash
# Fetches N small pictures back to back from a local HTTP/1.1 server, once
# with `orvix-bench get --list` (one client set up as a harvesting thread
# sets up its own, its connection kept alive) and once with one curl process
# given all the URLs (which also keeps its connection), and prints "name
# value" lines ending with the ratio ours / curl (lower is better; 1 is par).
# Both are timed from outside, process start included (wall and processor
# time, the fastest run of each counts); ours_transfer_ms is orvix-bench's
# own figure for the transfers alone. On a busy machine the processor-time
# ratio is the steadier one.
#
#   bench/get.sh [N]              N pictures, 1000 by default
#
# ORVIX_BENCH      the orvix-bench executable (default build-tests/bin/orvix-bench)
# ORVIX_BENCH_RUNS runs of each, the fastest counts (default 3)
#
# The pictures are copies of one small JPEG, made once and kept in
# ${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench. The server is Python's own,
# on 127.0.0.1 only. Nothing is built here.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
COUNT="${1:-1000}"
BENCH="${ORVIX_BENCH:-$ROOT/build-tests/bin/orvix-bench}"
RUNS="${ORVIX_BENCH_RUNS:-3}"
FOLDER="${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench/get-$COUNT"

[[ "$COUNT" =~ ^[1-9][0-9]*$ ]] || { echo "error: N must be a positive number" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "error: $BENCH not found" >&2; exit 1; }
command -v curl >/dev/null || { echo "error: curl not found" >&2; exit 1; }

if [ ! -f "$FOLDER/pic_$(printf %05d $((COUNT - 1))).jpg" ]; then
  mkdir -p "$FOLDER"
  convert -size 64x48 gradient:red-blue -quality 85 "$FOLDER/.seed.jpg"
  for ((i = 0; i < COUNT; i++)); do
    cp "$FOLDER/.seed.jpg" "$FOLDER/pic_$(printf %05d "$i").jpg"
  done
fi

. "$ROOT/bench/serve.sh"
serve_folder "$FOLDER"

BASE="http://127.0.0.1:$PORT"
: >"$WORK/rest.txt"
: >"$WORK/curl.cfg"
for ((i = 0; i < COUNT; i++)); do
  url="$BASE/pic_$(printf %05d "$i").jpg"
  [ "$i" -gt 0 ] && echo "$url" >>"$WORK/rest.txt"
  printf 'url = "%s"\n' "$url" >>"$WORK/curl.cfg"
done
FIRST="$BASE/pic_00000.jpg"

# Wall time and processor time (user + system) of a command, in ms.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@"
  read -r wall user system <"$WORK/time"
  wall_ms=$(awk -v w="$wall" 'BEGIN { printf "%d", w * 1000 }')
  cpu_ms=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1000 }')
}
best_ours=""
best_ours_cpu=""
best_inside=""
best_curl=""
best_curl_cpu=""
for ((run = 0; run < RUNS; run++)); do
  rm -rf "$WORK/ours" "$WORK/curl"
  mkdir -p "$WORK/curl"
  timed "$BENCH" get "$FIRST" "$WORK/ours" --list "$WORK/rest.txt" >"$WORK/output" || true
  failed=$(awk '$1 == "failed" { print $2 }' "$WORK/output")
  [ "$failed" = "0" ] || { cat "$WORK/output"; echo "error: orvix-bench get failed" >&2; exit 1; }
  inside=$(awk '$1 == "ms" { print $2 }' "$WORK/output")
  [ -z "$best_inside" ] || [ "$inside" -lt "$best_inside" ] && best_inside=$inside
  [ -z "$best_ours" ] || [ "$wall_ms" -lt "$best_ours" ] && best_ours=$wall_ms
  [ -z "$best_ours_cpu" ] || [ "$cpu_ms" -lt "$best_ours_cpu" ] && best_ours_cpu=$cpu_ms

  timed curl -s --fail --output-dir "$WORK/curl" --remote-name-all -K "$WORK/curl.cfg"
  [ -z "$best_curl" ] || [ "$wall_ms" -lt "$best_curl" ] && best_curl=$wall_ms
  [ -z "$best_curl_cpu" ] || [ "$cpu_ms" -lt "$best_curl_cpu" ] && best_curl_cpu=$cpu_ms
done
[ "$(ls "$WORK/ours" | wc -l)" -eq "$COUNT" ] || { echo "error: not every picture arrived" >&2; exit 1; }
cmp -s "$WORK/ours/pic_00000.jpg" "$FOLDER/pic_00000.jpg" || { echo "error: a picture differs" >&2; exit 1; }

echo "pictures $COUNT"
echo "ours_ms $best_ours"
echo "ours_transfer_ms $best_inside"
echo "curl_ms $best_curl"
echo "ours_cpu_ms $best_ours_cpu"
echo "curl_cpu_ms $best_curl_cpu"
awk -v ours="$best_ours_cpu" -v curl="$best_curl_cpu" \
  'BEGIN { printf "ratio_cpu_vs_curl %.2f\n", ours / (curl > 0 ? curl : 1) }'
awk -v ours="$best_ours" -v curl="$best_curl" 'BEGIN { printf "ratio_vs_curl %.2f\n", ours / (curl > 0 ? curl : 1) }'
