#!/usr/bin/env bash
# Runs every test: installs what is missing, starts the throwaway MariaDB and, where
# galera-4 and rsync are installed, the throwaway three-node Galera cluster, builds and runs
# the tests once normally and once under AddressSanitizer + UndefinedBehaviorSanitizer.
#
#   scripts/test.sh [extra ctest arguments, e.g. -L unit or -R Gera_Id]
#
#   QP_BUILD_DIR   normal build directory     (default: build)
#   QP_ASAN_DIR    sanitizer build directory  (default: build-asan)
#   QP_SKIP_ASAN=1 skips the sanitizer pass (quicker local runs; the full command does both)
#   QP_DB_DIR, QP_DB_PORT          the MariaDB's (scripts/mariadb.sh)
#   QP_TLS_DB_DIR, QP_TLS_DB_PORT  the second MariaDB's, which takes TCP clients over TLS only
#                                  (QP_DB_TLS=1 of scripts/mariadb.sh; default port 33328)
#   QP_GALERA_DIR, QP_GALERA_PORT  the cluster's (scripts/galera.sh); without a cluster the
#                                  tests that need one skip, saying why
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
# The TLS server: its own directory and port, certificates made at its start.
tls_db=(env QP_DB_TLS=1 QP_DB_DIR="${QP_TLS_DB_DIR:-$here/.run/test-mariadb-tls}" QP_DB_PORT="${QP_TLS_DB_PORT:-33328}"
        "$here/scripts/mariadb.sh")
tls_started=0

# The cluster starts while the tests build. galera: none (not ours to start or stop),
# starting, ours (started here), failed (what did start is stopped at the end).
galera=none
cleanup() {
  if [ "$galera" = starting ]; then
    kill "$galera_pid" 2>/dev/null || true
    wait "$galera_pid" 2>/dev/null || true
    galera=failed
  fi
  if [ "$galera" = ours ] || [ "$galera" = failed ]; then "$here/scripts/galera.sh" stop >/dev/null || true; fi
  if [ "$started" = 1 ]; then "$here/scripts/mariadb.sh" stop || true; fi
  if [ "$tls_started" = 1 ]; then "${tls_db[@]}" stop || true; fi
}
trap cleanup EXIT
if ! "${tls_db[@]}" status >/dev/null 2>&1; then
  tls_started=1
  "${tls_db[@]}" start
fi

galera_log=$here/.run/galera-start.log
if [ ! -f /usr/lib/galera/libgalera_smm.so ] || ! command -v rsync >/dev/null 2>&1; then
  echo "no Galera cluster: galera-4 or rsync is not installed; the Galera tests will skip"
elif "$here/scripts/galera.sh" status >/dev/null 2>&1; then
  echo "Galera cluster already running; the tests use it"
else
  mkdir -p "$here/.run"
  "$here/scripts/galera.sh" start >"$galera_log" 2>&1 &
  galera_pid=$!
  galera=starting
fi

set -a
# shellcheck disable=SC1091
. "$QP_DB_DIR/client.env"
# shellcheck disable=SC1090
. <(sed 's/^QP_DB_/QP_TLS_DB_/' "${QP_TLS_DB_DIR:-$here/.run/test-mariadb-tls}/client.env")
set +a

# Once the cluster has started (or not), its variables for the tests, or none at all.
galera_env() {
  if [ "$galera" = starting ]; then
    if wait "$galera_pid"; then
      galera=ours
      tail -n 1 "$galera_log"
    else
      galera=failed
      echo "no Galera cluster: $(grep -m 1 '^galera: ' "$galera_log" | cut -c9- || true) (details in $galera_log); the Galera tests will skip"
    fi
  fi
  unset QP_GALERA_NODES QP_GALERA_USER QP_GALERA_PASSWORD
  if [ "$galera" != failed ] && "$here/scripts/galera.sh" status >/dev/null 2>&1; then
    set -a
    # shellcheck disable=SC1090
    . <("$here/scripts/galera.sh" env)
    set +a
  fi
}

jobs=$(nproc 2>/dev/null || echo 2)

run_pass() {
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  galera_env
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
