#!/usr/bin/env bash
# Runs every test: installs what is missing, starts the throwaway MariaDB, builds and runs
# the tests once normally and once under AddressSanitizer + UndefinedBehaviorSanitizer.
#
#   scripts/test.sh [extra ctest arguments, e.g. -L unit or -R Gera_Id]
#
#   QP_BUILD_DIR   normal build directory     (default: build)
#   QP_ASAN_DIR    sanitizer build directory  (default: build-asan)
#   QP_SKIP_ASAN=1 skips the sanitizer pass (quicker local runs; the full command does both)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

"$here/scripts/install-deps.sh"

export QP_DB_DIR=${QP_DB_DIR:-$here/.run/test-mariadb}
export QP_DB_PORT=${QP_DB_PORT:-33306}
started=0
if ! "$here/scripts/mariadb.sh" status >/dev/null 2>&1; then
  "$here/scripts/mariadb.sh" start
  started=1
fi
cleanup() { if [ "$started" = 1 ]; then "$here/scripts/mariadb.sh" stop || true; fi; }
trap cleanup EXIT
set -a
# shellcheck disable=SC1091
. "$QP_DB_DIR/client.env"
set +a

jobs=$(nproc 2>/dev/null || echo 2)

run_pass() {
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j"$jobs" "${ctest_args[@]}")
}

ctest_args=("$@")
run_pass "${QP_BUILD_DIR:-build}" -DQP_SANITIZE=OFF

if [ "${QP_SKIP_ASAN:-0}" != 1 ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  run_pass "${QP_ASAN_DIR:-build-asan}" -DQP_SANITIZE=ON -DQP_BUILD_BENCH=OFF
fi
echo "all tests passed"
