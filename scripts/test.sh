#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh                      the normal build
#   scripts/test.sh --sanitize           with AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/test.sh --sanitize=thread    with ThreadSanitizer
# After --sanitize, test targets may be named (test_web test_app ...): only
# they are built and run, which saves a whole sanitized build.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="$ROOT/build-tests"
OPTIONS=(-DORVIX_BUILD_TESTS=ON)
case "${1:-}" in
  --sanitize)
    BUILD="$ROOT/build-sanitize"
    OPTIONS+=(-DORVIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    shift
    ;;
  --sanitize=thread)
    BUILD="$ROOT/build-tsan"
    OPTIONS+=(-DORVIX_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug)
    # Qt and libcurl are not instrumented: what they synchronise inside is
    # invisible, so only our own code's reports count (suppressions file).
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp"
    shift
    ;;
esac
TARGETS=("$@")

install_packages
if ((${#TARGETS[@]})); then
  if [ ! -f "$BUILD/build.ninja" ]; then
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
    cmake -S "$ROOT" -B "$BUILD" -G Ninja "${OPTIONS[@]}"
  fi
  CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1 cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]}"
else
  build "$BUILD" "${OPTIONS[@]}"
fi
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
if ((${#TARGETS[@]})); then
  status=0
  for target in "${TARGETS[@]}"; do
    "bin/$target" --gtest_brief=1 || status=1
  done
  exit "$status"
fi
ctest --output-on-failure -j "$(nproc)"
