#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh             the normal build
#   scripts/test.sh --sanitize  with AddressSanitizer and UndefinedBehaviorSanitizer
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="$ROOT/build-tests"
OPTIONS=(-DORVIX_BUILD_TESTS=ON)
if [ "${1:-}" = "--sanitize" ]; then
  BUILD="$ROOT/build-sanitize"
  OPTIONS+=(-DORVIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi

install_packages
build "$BUILD" "${OPTIONS[@]}"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)"
