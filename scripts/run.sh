#!/usr/bin/env bash
# Installs what is missing, builds, and starts the browser on the given
# folder or file, or on the bundled sample folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
BUILD="$ROOT/build"
build "$BUILD" -DORVIX_BUILD_TESTS=OFF
exec "$BUILD/bin/Pictor4" "${1:-$BUILD/samples}"
