#!/bin/bash
# Crawls a local site of P pages and 2P pictures whole, once with
# `orvix-bench crawl` (spider and downloader as a web folder runs them) and
# once with `wget -r -l inf`, and prints "name value" lines ending with the
# ratio ours / wget (lower is better; 1 is par). It also checks that every
# picture arrived exactly once and no page landed in the folder, and that a
# stop request ends a running crawl (stop_ms, from SIGINT to both threads
# ended).
#
#   bench/crawl.sh [P]            P pages, 1000 by default
#
# ORVIX_BENCH      the orvix-bench executable (default build-tests/bin/orvix-bench)
# ORVIX_BENCH_RUNS runs of each, the fastest counts (default 3)
# ORVIX_BENCH_WGET 0 leaves wget out (for the memory figure of a large site)
#
# The site is made once and kept in ${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench.
# The server is Python's own, on 127.0.0.1 only. Nothing is built here.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PAGES="${1:-1000}"
BENCH="${ORVIX_BENCH:-$ROOT/build-tests/bin/orvix-bench}"
RUNS="${ORVIX_BENCH_RUNS:-3}"
WITH_WGET="${ORVIX_BENCH_WGET:-1}"
SITE="${XDG_CACHE_HOME:-$HOME/.cache}/orvix-bench/crawl-$PAGES"

[[ "$PAGES" =~ ^[1-9][0-9]*$ ]] || { echo "error: P must be a positive number" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "error: $BENCH not found" >&2; exit 1; }
command -v wget >/dev/null || { echo "error: wget not found" >&2; exit 1; }

if [ ! -f "$SITE/.complete" ]; then
  mkdir -p "$SITE/img"
  convert -size 64x48 gradient:red-blue -quality 85 "$SITE/.seed.jpg"
  python3 - "$SITE" "$PAGES" <<'PYTHON'
import os, shutil, sys
site, pages = sys.argv[1], int(sys.argv[2])
seed = os.path.join(site, ".seed.jpg")
def page(i):
    return "index.html" if i == 0 else "p%05d.html" % i
for i in range(pages):
    links = [page(j) for j in (2 * i + 1, 2 * i + 2) if j < pages] + [page(0)]
    body = ["<html><body>"]
    body += ['<a href="%s">page</a>' % link for link in links]
    for k in (2 * i, 2 * i + 1):
        name = "img/pic_%06d.jpg" % k
        # Links to a few files: a large site costs no disk, and every
        # picture is still its own address (a file takes 65000 links).
        if k % 60000 == 0:
            block = os.path.join(site, name)
            shutil.copyfile(seed, block)
        else:
            os.link(block, os.path.join(site, name))
        body.append('<a href="%s"><img src="%s"></a>' % (name, name))
    body.append("</body></html>")
    with open(os.path.join(site, page(i)), "w") as out:
        out.write("\n".join(body))
PYTHON
  touch "$SITE/.complete"
fi

. "$ROOT/bench/serve.sh"
serve_folder "$SITE"
START="http://127.0.0.1:$PORT/index.html"

timed() {
  /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@"
  read -r wall user system <"$WORK/time"
  wall_ms=$(awk -v w="$wall" 'BEGIN { printf "%d", w * 1000 }')
}
best_ours=""
best_wget=""
for ((run = 0; run < RUNS; run++)); do
  rm -rf "$WORK/ours" "$WORK/wget"
  timed "$BENCH" crawl "$START" --out "$WORK/ours" --entire >"$WORK/output"
  [ -z "$best_ours" ] || [ "$wall_ms" -lt "$best_ours" ] && best_ours=$wall_ms
  if [ "$WITH_WGET" != 0 ]; then
    timed wget -q -r -l inf -P "$WORK/wget" "$START" || true
    [ -z "$best_wget" ] || [ "$wall_ms" -lt "$best_wget" ] && best_wget=$wall_ms
  fi
done
pictures=$((2 * PAGES))
[ "$(ls -A "$WORK/ours" | wc -l)" -eq "$pictures" ] || { echo "error: not every picture arrived once" >&2; exit 1; }
if ls "$WORK/ours" | grep -q '\.html$\|([0-9]*)'; then
  echo "error: a page or a second copy landed in the folder" >&2
  exit 1
fi
cat "$WORK/output"

# A stop request in a paced crawl.
rm -rf "$WORK/ours"
"$BENCH" crawl "$START" --out "$WORK/ours" --entire --delay 5 >"$WORK/stopped" &
CRAWL_PID=$!
sleep 2
kill -INT "$CRAWL_PID"
wait "$CRAWL_PID" || true
awk '$1 == "stop_ms" { print }' "$WORK/stopped"

echo "ours_ms $best_ours"
[ "$WITH_WGET" != 0 ] || exit 0
echo "wget_ms $best_wget"
awk -v ours="$best_ours" -v wget="$best_wget" 'BEGIN { printf "ratio_vs_wget %.2f\n", ours / (wget > 0 ? wget : 1) }'
