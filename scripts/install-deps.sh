#!/usr/bin/env bash
# Installs the Debian packages that building, packaging and testing QuorPelmora need.
# Safe to run again: apt skips what is already there. It starts and stops no service.
#
#   scripts/install-deps.sh          build and test (the default: what scripts/test.sh needs)
#   scripts/install-deps.sh build    only what building the program and its packages needs
#
# For a build or test machine, never for a store's server: that installs the package
# (see README, "Install").
set -euo pipefail

build=(
  build-essential cmake pkg-config git
  libmariadb-dev
  qt6-base-dev libgl1-mesa-dev
  libcurl4-openssl-dev libzip-dev libssl-dev zlib1g-dev
  libsystemd-dev
  prometheus-cpp-dev
  dpkg-dev file
)
# The tests run against a real MariaDB server, SMTP and FTP servers, under a virtual X
# display for the screenshots, check the packages with lintian and run the server package
# under a real systemd in a Debian container (systemd-nspawn, debootstrap).
test=(
  mariadb-server mariadb-client galera-4 rsync iproute2
  systemd systemd-container debootstrap zstd
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 python3-aiosmtpd python3-pyftpdlib python3-openssl openssl
  xvfb xauth trayer x11-apps x11-utils xdotool imagemagick fonts-dejavu-core
  procps lintian
)

case "${1:-all}" in
  build) packages=("${build[@]}") ;;
  all | test) packages=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 [build|all]" >&2; exit 2 ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
