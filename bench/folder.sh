#!/bin/bash
# Opens a folder of N files through the folder view's model and lists the
# same folder with find, alternately, and prints "name value" lines ending
# with the ratio ours / find for the complete, sorted list (below 1.5 is the
# goal; lower is better here, as both are times).
#
#   bench/folder.sh [N]           N files, 100000 by default
#
# ORVIX_BENCH      the orvix-bench executable (default build-tests/bin/orvix-bench)
# ORVIX_BENCH_RUNS runs of each, the fastest counts (default 3)
#
# The folder holds copies of one small JPEG, made once and kept in
# ${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench. Nothing is built here.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
COUNT="${1:-100000}"
BENCH="${ORVIX_BENCH:-$ROOT/build-tests/bin/orvix-bench}"
RUNS="${ORVIX_BENCH_RUNS:-3}"
FOLDER="${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench/folder-$COUNT"

[[ "$COUNT" =~ ^[1-9][0-9]*$ ]] || { echo "error: N must be a positive number" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "error: $BENCH not found" >&2; exit 1; }

if [ ! -f "$FOLDER/img_$(printf %06d $((COUNT - 1))).jpg" ]; then
  mkdir -p "$FOLDER"
  convert -size 64x48 gradient:red-blue "$FOLDER/.seed.jpg"
  for ((i = 0; i < COUNT; i++)); do
    cp "$FOLDER/.seed.jpg" "$FOLDER/img_$(printf %06d "$i").jpg"
  done
fi

now_ms() { date +%s%3N; }
best_find=""
best_ours=""
for ((run = 0; run < RUNS; run++)); do
  start=$(now_ms)
  find "$FOLDER" -maxdepth 1 -printf '%s %T@\n' >/dev/null
  took=$(($(now_ms) - start))
  [ -z "$best_find" ] || [ "$took" -lt "$best_find" ] && best_find=$took
  output=$("$BENCH" folder "$FOLDER")
  complete=$(awk '$1 == "complete_ms" { print $2 }' <<<"$output")
  [ -z "$best_ours" ] || [ "$complete" -lt "$best_ours" ] && { best_ours=$complete; best_output=$output; }
done
echo "$best_output"
echo "find_ms $best_find"
awk -v ours="$best_ours" -v find="$best_find" 'BEGIN { printf "ratio_complete_vs_find %.2f\n", ours / find }'
