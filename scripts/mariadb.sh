#!/usr/bin/env bash
# A throwaway MariaDB server with its own data directory, port and socket, started without
# systemd and stopped by its recorded pid. Used by the tests, the demo and the benchmarks.
#
#   scripts/mariadb.sh start|stop|status|env
#
#   QP_DB_DIR   directory that holds data, socket, pid and log   (default: <repo>/.run/mariadb)
#   QP_DB_PORT  TCP port on 127.0.0.1                              (default: 33306)
#   QP_DB_TLS=1 a server that takes TCP clients over TLS only (require_secure_transport),
#               with a certificate for localhost and 127.0.0.1 signed by a CA made
#               at each start (in $QP_DB_DIR/tls, never anywhere else), listening on
#               127.0.0.1 and 127.0.0.2 (an address its certificate does not name); client.env
#               then also names QP_DB_CA (that CA) and QP_DB_OTHER_CA (a CA that signed
#               nothing of the server's)
#
# The root password is made up when the data directory is created and kept in
# $QP_DB_DIR/client.env, which `env` prints for the callers to source, and in
# $QP_DB_DIR/client.cnf for the command-line clients (--defaults-file=...), both readable by
# their owner only. The only accounts are root at localhost, 127.0.0.1 and ::1 with that
# password; the password never appears on a command line (`ps` shows every one).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
dir=${QP_DB_DIR:-$here/.run/mariadb}
port=${QP_DB_PORT:-33306}
data=$dir/data
sock=$dir/mysqld.sock
pidfile=$dir/mysqld.pid
envfile=$dir/client.env
cnffile=$dir/client.cnf
user=$(id -un)

# shellcheck source-path=SCRIPTDIR source=lib/mariadb-common.sh
. "$here/scripts/lib/mariadb-common.sh"

running() {
  [ -f "$pidfile" ] || return 1
  local pid
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

# root over the socket, the password read from client.cnf (only that file: no other
# option file of the machine applies).
client() {
  local cli
  cli=$(find_bin mariadb mysql)
  "$cli" --defaults-file="$cnffile" --protocol=socket --socket="$sock" "$@"
}

tls=${QP_DB_TLS:-0}
tlsdir=$dir/tls

# The CA, the server's certificate and another CA, made afresh (they last a few days).
make_certificates() {
  local ossl
  ossl=$(find_bin openssl)
  rm -rf "$tlsdir"
  (umask 077 && mkdir -p "$tlsdir")
  local key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  "$ossl" req -x509 "${key[@]}" -days 7 -subj "/CN=QuorPelmora test CA" \
    -keyout "$tlsdir/ca-key.pem" -out "$tlsdir/ca.pem" 2>/dev/null
  "$ossl" req -x509 "${key[@]}" -days 7 -subj "/CN=QuorPelmora other CA" \
    -keyout "$tlsdir/other-ca-key.pem" -out "$tlsdir/other-ca.pem" 2>/dev/null
  "$ossl" req "${key[@]}" -subj "/CN=localhost" -keyout "$tlsdir/server-key.pem" -out "$tlsdir/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$tlsdir/server.ext"
  "$ossl" x509 -req -in "$tlsdir/server.csr" -CA "$tlsdir/ca.pem" -CAkey "$tlsdir/ca-key.pem" -CAcreateserial \
    -days 7 -extfile "$tlsdir/server.ext" -out "$tlsdir/server.pem" 2>/dev/null
  rm -f "$tlsdir/ca-key.pem" "$tlsdir/other-ca-key.pem" "$tlsdir/server.csr" "$tlsdir/server.ext"
}

# A new data directory and the client environment that names its root password.
create_data() {
  local pw
  pw=$(new_password)
  install_data "$data" "$user" "$dir" "$pw" || exit 1
  write_private "$envfile" <<ENV
QP_DB_HOST=127.0.0.1
QP_DB_PORT=$port
QP_DB_SOCKET=$sock
QP_DB_USER=root
QP_DB_PASSWORD=$pw
ENV
}

start() {
  mkdir -p "$dir"
  chmod 700 "$dir"
  if running; then
    echo "mariadb already running (pid $(cat "$pidfile"), port $port)"
    return 0
  fi
  if [ ! -d "$data/mysql" ]; then
    create_data
  elif [ ! -f "$envfile" ]; then
    echo "$envfile is missing: the root password of $data is unknown; remove $data to start afresh" >&2
    exit 1
  fi
  if [ "$tls" = 1 ] && ! grep -q '^QP_DB_CA=' "$envfile"; then
    printf 'QP_DB_CA=%s\nQP_DB_OTHER_CA=%s\n' "$tlsdir/ca.pem" "$tlsdir/other-ca.pem" >>"$envfile"
  fi
  # shellcheck disable=SC1090
  . "$envfile"
  write_private "$cnffile" <<CNF
[client]
user=root
password=$QP_DB_PASSWORD
port=$port
socket=$sock
CNF
  rm -f "$sock"
  local extra=(--bind-address=127.0.0.1)
  if [ "$tls" = 1 ]; then
    make_certificates
    extra=(--bind-address=127.0.0.1,127.0.0.2 --ssl-ca="$tlsdir/ca.pem" --ssl-cert="$tlsdir/server.pem"
           --ssl-key="$tlsdir/server-key.pem" --require-secure-transport=ON)
  fi
  "$(find_bin mariadbd mysqld)" --no-defaults --datadir="$data" --socket="$sock" --port="$port" \
    "${extra[@]}" --pid-file="$pidfile" --user="$user" --log-error="$dir/error.log" \
    --skip-name-resolve --innodb-flush-log-at-trx-commit=1 --innodb-buffer-pool-size=256M \
    --max-connections=500 --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION \
    >/dev/null 2>&1 &
  local i
  for i in $(seq 1 180); do
    if [ -S "$sock" ] && client -e 'SELECT 1' >/dev/null 2>&1; then
      secure_accounts client
      echo "mariadb running (pid $(cat "$pidfile"), port $port, dir $dir)"
      return 0
    fi
    sleep 0.5
  done
  echo "mariadb did not come up; see $dir/error.log" >&2
  tail -20 "$dir/error.log" >&2 || true
  exit 1
}

stop() {
  if ! running; then
    echo "mariadb not running"
    return 0
  fi
  local pid
  pid=$(cat "$pidfile")
  kill "$pid"
  local i
  for i in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || { echo "mariadb stopped"; return 0; }
    sleep 0.5
  done
  kill -9 "$pid" 2>/dev/null || true
  echo "mariadb killed"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) if running; then echo "running (pid $(cat "$pidfile"))"; else echo "stopped"; exit 1; fi ;;
  env) cat "$envfile" ;;
  *) echo "usage: $0 start|stop|status|env" >&2; exit 2 ;;
esac
