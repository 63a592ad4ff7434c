#!/usr/bin/env bash
# The sales import benchmark: builds Release, starts a throwaway MariaDB of its own (so that
# measurements never share a server with a test run) and runs bench_import for N sales, once
# over an empty stock ledger and once over H older movements, then for 2N sales, to show the
# speed, that it does not depend on the ledger's history, and that memory does not grow with N.
#
#   scripts/bench-import.sh [N] [H]    N sales (default 2000), H older movements (default 500000)
#
#   QP_BENCH_DIR   build directory (default: build-bench)
#   QP_DB_DIR      server directory (default: .run/bench-mariadb), QP_DB_PORT (default: 33308)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
n=${1:-2000}
case "$n" in
  '' | *[!0-9]*) echo "usage: $0 [N] [H]" >&2; exit 2 ;;
esac
h=${2:-500000}
case "$h" in
  '' | *[!0-9]*) echo "usage: $0 [N] [H]" >&2; exit 2 ;;
esac

"$here/scripts/install-deps.sh"

build=${QP_BENCH_DIR:-$here/build-bench}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQP_SANITIZE=OFF -DQP_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j2 --target bench_import

export QP_DB_DIR=${QP_DB_DIR:-$here/.run/bench-mariadb}
export QP_DB_PORT=${QP_DB_PORT:-33308}
"$here/scripts/mariadb.sh" start
set -a
# shellcheck disable=SC1091
. "$QP_DB_DIR/client.env"
set +a

echo "load: $(uptime)"
"$build/bench/bench_import" "$n" --history "$h"
"$build/bench/bench_import" $((2 * n))
