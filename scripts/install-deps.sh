#!/usr/bin/env bash
# Installs every Debian package that building, running and testing QuorPelmora needs.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libmariadb-dev mariadb-server mariadb-client
  galera-4 rsync iproute2
  qt6-base-dev libgl1-mesa-dev
  libcurl4-openssl-dev libzip-dev libssl-dev zlib1g-dev
  libsystemd-dev systemd
  prometheus-cpp-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 python3-aiosmtpd python3-pyftpdlib python3-openssl openssl
  xvfb xauth trayer x11-apps x11-utils xdotool imagemagick fonts-dejavu-core
  procps
)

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
# The packaged server must not keep running as a system service: tests start their own.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet mariadb 2>/dev/null; then
  "${sudo_cmd[@]}" systemctl stop mariadb || true
fi
