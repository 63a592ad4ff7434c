#!/usr/bin/env bash
# Builds the Debian packages from this checkout: quorpelmora-server (the service without
# the window's libraries) and quorpelmora-desktop (the window), both from one Release build
# with Debian's hardening flags, then checks them with lintian when it is installed.
#
#   scripts/package.sh [OUTPUT_DIR]      default: dist/
#
#   QP_PACKAGE_BUILD_DIR   build directory (default: build-package)
#   QP_BUILD_NUMBER        the build number, the version's fourth number (default: 1); the
#                          ERP's required build and apt's upgrade both go by it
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

# Always passed, so that a build directory never keeps an earlier run's number.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQP_BUILD_TESTS=OFF -DQP_BUILD_BENCH=OFF \
      -DQP_BUILD_NUMBER="${QP_BUILD_NUMBER:-}" \
      -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)"
mkdir -p "$out"
out=$(cd "$out" && pwd)
(cd "$build" && cpack -B "$out")
rm -rf "$out/_CPack_Packages"

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
packages=("$out"/quorpelmora-*_"$version"_*.deb)
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "${packages[@]}"
fi
printf 'package: %s\n' "${packages[@]}"
