#!/bin/bash
# Runs one fuzz target for a while with the options its format wants.
#
#   fuzz/run.sh FAMILY [SECONDS] [extra libFuzzer options...]
#
# FAMILY is one of qt gif tiff targa pcx jpeg2000 emf wmf; SECONDS defaults
# to 180. The target comes from $ORVIX_FUZZ_BUILD (default build-fuzz), the
# seeds from build-fuzz/seeds/FAMILY (fuzz/make-corpus.sh) and the crash
# fixtures in tests/fixtures/fuzz/FAMILY; what the run learns goes to
# build-fuzz/corpus/FAMILY and every crash to build-fuzz/artifacts/FAMILY.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ORVIX_FUZZ_BUILD:-$ROOT/build-fuzz}"
FAMILY="${1:?usage: fuzz/run.sh FAMILY [SECONDS] [libFuzzer options...]}"
SECONDS_TO_RUN="${2:-180}"
shift $(($# >= 2 ? 2 : 1))

# Long enough for a few pages or frames, short enough to mutate quickly.
case "$FAMILY" in
qt | tiff | jpeg2000) MAX_LEN=32768 ;;
gif | targa | pcx | emf | wmf) MAX_LEN=16384 ;;
*)
  echo "error: unknown family $FAMILY" >&2
  exit 2
  ;;
esac

TARGET="$BUILD/bin/fuzz_$FAMILY"
[ -x "$TARGET" ] || {
  echo "error: $TARGET not found: build the fuzzers target (see fuzz/README.md)" >&2
  exit 1
}
SEEDS="$BUILD/seeds/$FAMILY"
[ -d "$SEEDS" ] || "$ROOT/fuzz/make-corpus.sh" "$BUILD/seeds"
CORPUS="$BUILD/corpus/$FAMILY"
ARTIFACTS="$BUILD/artifacts/$FAMILY"
mkdir -p "$CORPUS" "$ARTIFACTS"
INPUTS=("$CORPUS" "$SEEDS")
[ -d "$ROOT/tests/fixtures/fuzz/$FAMILY" ] && INPUTS+=("$ROOT/tests/fixtures/fuzz/$FAMILY")

export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=0:detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/fuzz/lsan.supp:print_suppressions=0}"

# Fork mode goes on after a crash, so that one run collects every kind of
# crash and a fixture that still fails does not stop the next run at once;
# later options override these ("-fork=0" for a single process).
exec "$TARGET" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 -max_len="$MAX_LEN" -timeout=20 \
  -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
  -print_final_stats=1 -artifact_prefix="$ARTIFACTS/" "$@" "${INPUTS[@]}"
