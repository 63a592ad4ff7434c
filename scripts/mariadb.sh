#!/usr/bin/env bash
# A throwaway MariaDB server with its own data directory, port and socket, started without
# systemd and stopped by its recorded pid. Used by the tests, the demo and the benchmarks.
#
#   scripts/mariadb.sh start|stop|status|env
#
#   QP_DB_DIR   directory that holds data, socket, pid and log   (default: <repo>/.run/mariadb)
#   QP_DB_PORT  TCP port on 127.0.0.1                              (default: 33306)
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

# root over the socket, the password read from client.cnf (only that file: no other
# option file of the machine applies).
client() {
  local cli
  cli=$(find_bin mariadb mysql)
  "$cli" --defaults-file="$cnffile" --protocol=socket --socket="$sock" "$@"
}

# Owner-only files written by shell built-ins, so that their contents are on no command line.
write_private() {
  local file=$1
  rm -f "$file"
  (umask 077 && cat >"$file")
}

# A new data directory whose accounts are settled before the server first listens: the
# bootstrap gives root its password and drops the password-less accounts the installer
# makes (anonymous ones, root at the machine's name).
create_data() {
  local pw sqlfile=$dir/bootstrap.sql h
  pw=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
  rm -rf "$data"
  {
    echo "FLUSH PRIVILEGES;"
    for h in localhost 127.0.0.1 ::1; do
      echo "CREATE USER IF NOT EXISTS 'root'@'$h' IDENTIFIED BY '$pw';"
      echo "ALTER USER 'root'@'$h' IDENTIFIED BY '$pw';"
      echo "GRANT ALL PRIVILEGES ON *.* TO 'root'@'$h' WITH GRANT OPTION;"
    done
    # The installer names the machine as the server sees it, lower case, wildcards escaped.
    cat <<'SQL'
DROP USER IF EXISTS ''@'localhost';
SET @host = LOWER(REPLACE(REPLACE(@@hostname, '_', '\_'), '%', '\%'));
EXECUTE IMMEDIATE CONCAT('DROP USER IF EXISTS ''''@', QUOTE(@host));
EXECUTE IMMEDIATE IF(@host IN ('localhost', '127.0.0.1', '::1'), 'DO 0', CONCAT('DROP USER IF EXISTS ''root''@', QUOTE(@host)));
SQL
  } | write_private "$sqlfile"
  if ! "$(find_bin mariadb-install-db mysql_install_db)" --no-defaults --datadir="$data" --user="$user" \
      --auth-root-authentication-method=normal --skip-test-db --extra-file="$sqlfile" \
      >"$dir/install.log" 2>&1; then
    rm -f "$sqlfile"
    rm -rf "$data"
    cat "$dir/install.log"
    exit 1
  fi
  rm -f "$sqlfile"
  write_private "$envfile" <<ENV
QP_DB_HOST=127.0.0.1
QP_DB_PORT=$port
QP_DB_SOCKET=$sock
QP_DB_USER=root
QP_DB_PASSWORD=$pw
ENV
}

# At every start, so that a data directory made by an older version of this script is
# brought up to date too: anonymous accounts and root at any other host are dropped, and
# any other account left without a password (such as the locked system account
# mariadb.sys) gets one that no password matches.
secure_accounts() {
  client -N -B -r -e "SELECT CONCAT('DROP USER ', QUOTE(User), '@', QUOTE(Host), ';')
                      FROM mysql.global_priv
                      WHERE User = '' OR (User = 'root' AND Host NOT IN ('localhost', '127.0.0.1', '::1'))" \
    | client
  client -N -B -r -e "SELECT CONCAT('ALTER USER ', QUOTE(User), '@', QUOTE(Host),
                                    ' IDENTIFIED VIA mysql_native_password USING ''invalid'' ACCOUNT LOCK;')
                      FROM mysql.user
                      WHERE is_role = 'N' AND authentication_string = ''
                        AND plugin IN ('', 'mysql_native_password', 'mysql_old_password', 'ed25519')" \
    | client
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
  "$(find_bin mariadbd mysqld)" --no-defaults --datadir="$data" --socket="$sock" --port="$port" \
    --bind-address=127.0.0.1 --pid-file="$pidfile" --user="$user" --log-error="$dir/error.log" \
    --skip-name-resolve --innodb-flush-log-at-trx-commit=1 --innodb-buffer-pool-size=256M \
    --max-connections=500 --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION \
    >/dev/null 2>&1 &
  local i
  for i in $(seq 1 180); do
    if [ -S "$sock" ] && client -e 'SELECT 1' >/dev/null 2>&1; then
      secure_accounts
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
