#!/usr/bin/env bash
# Builds the Debian packages from this checkout: quorpelmora-server (the service without
# the window's libraries) and quorpelmora-desktop (the window), both from one Release build
# with Debian's hardening flags, then checks them with lintian when it is installed.
#
#   scripts/package.sh [OUTPUT_DIR]      default: dist/
#
#   QP_PACKAGE_BUILD_DIR   build directory (default: build-package)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
out=${1:-$here/dist}
build=${QP_PACKAGE_BUILD_DIR:-$here/build-package}

"$here/scripts/install-deps.sh" build

# The flags Debian builds its own packages with (stack protector, fortified functions,
# read-only relocations bound at start).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQP_BUILD_TESTS=OFF -DQP_BUILD_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)"
mkdir -p "$out"
out=$(cd "$out" && pwd)
(cd "$build" && cpack -B "$out")
rm -rf "$out/_CPack_Packages"

packages=("$out"/quorpelmora-*_"$(sed -n 's/^project(QuorPelmora VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"_*.deb)
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "${packages[@]}"
fi
printf 'package: %s\n' "${packages[@]}"
