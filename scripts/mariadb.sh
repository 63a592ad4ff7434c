#!/usr/bin/env bash
# A throwaway MariaDB server with its own data directory, port and socket, started without
# systemd and stopped by its recorded pid. Used by the tests and by the demo.
#
#   scripts/mariadb.sh start|stop|status|env
#
#   QP_DB_DIR   directory that holds data, socket, pid and log   (default: <repo>/.run/mariadb)
#   QP_DB_PORT  TCP port on 127.0.0.1                              (default: 33306)
#
# The root password is made up at the first start and kept in $QP_DB_DIR/client.env
# (readable by its owner only), which `env` prints for the callers to source.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
dir=${QP_DB_DIR:-$here/.run/mariadb}
port=${QP_DB_PORT:-33306}
data=$dir/data
sock=$dir/mysqld.sock
pidfile=$dir/mysqld.pid
envfile=$dir/client.env
user=$(id -un)

find_bin() {
  for b in "$@"; do
    if command -v "$b" >/dev/null 2>&1; then command -v "$b"; return 0; fi
    for d in /usr/sbin /usr/bin /usr/local/sbin; do
      if [ -x "$d/$b" ]; then echo "$d/$b"; return 0; fi
    done
  done
  return 1
}

running() {
  [ -f "$pidfile" ] || return 1
  local pid
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

client() {
  local cli
  cli=$(find_bin mariadb mysql)
  "$cli" --no-defaults --protocol=socket --socket="$sock" -uroot "$@"
}

start() {
  mkdir -p "$dir"
  chmod 700 "$dir"
  if running; then
    echo "mariadb already running (pid $(cat "$pidfile"), port $port)"
    return 0
  fi
  local fresh=0
  if [ ! -d "$data/mysql" ]; then
    rm -rf "$data"
    "$(find_bin mariadb-install-db mysql_install_db)" --no-defaults --datadir="$data" --user="$user" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 \
      || { cat "$dir/install.log"; exit 1; }
    fresh=1
  fi
  rm -f "$sock"
  "$(find_bin mariadbd mysqld)" --no-defaults --datadir="$data" --socket="$sock" --port="$port" \
    --bind-address=127.0.0.1 --pid-file="$pidfile" --user="$user" --log-error="$dir/error.log" \
    --skip-name-resolve --innodb-flush-log-at-trx-commit=1 --innodb-buffer-pool-size=256M \
    --max-connections=500 --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION \
    >/dev/null 2>&1 &
  local i
  for i in $(seq 1 120); do
    if [ -S "$sock" ] && client -e 'select 1' >/dev/null 2>&1; then break; fi
    if [ "$fresh" = 1 ] && [ -f "$envfile" ] && [ -S "$sock" ]; then break; fi
    sleep 0.5
  done
  if [ "$fresh" = 1 ] || [ ! -f "$envfile" ]; then
    local pw
    pw=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
    local sql="" h
    for h in localhost 127.0.0.1 ::1; do
      sql+="CREATE USER IF NOT EXISTS 'root'@'$h'; ALTER USER 'root'@'$h' IDENTIFIED BY '$pw';"
      sql+="GRANT ALL PRIVILEGES ON *.* TO 'root'@'$h' WITH GRANT OPTION;"
    done
    client -e "$sql FLUSH PRIVILEGES;"
    umask 077
    cat >"$envfile" <<ENV
QP_DB_HOST=127.0.0.1
QP_DB_PORT=$port
QP_DB_SOCKET=$sock
QP_DB_USER=root
QP_DB_PASSWORD=$pw
ENV
  fi
  # shellcheck disable=SC1090
  . "$envfile"
  for i in $(seq 1 60); do
    if MYSQL_PWD=$QP_DB_PASSWORD client -e 'select 1' >/dev/null 2>&1; then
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
