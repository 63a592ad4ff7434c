#!/usr/bin/env bash
# A throwaway three-node MariaDB Galera cluster on this machine, for the tests that need
# synchronous multi-primary replication. Each node has its own data directory, ports,
# socket and log, is started without systemd and stopped by its recorded pid; a node that
# joins takes its state by rsync.
#
#   scripts/galera.sh start|stop|status|env|kill N|restart N
#
#   start      node 1 founds the cluster, nodes 2 and 3 join (only the nodes not running
#              are started); returns once all three are synced in a cluster of three
#   stop       stops the nodes, node 1 last
#   status     each node's state; fails unless all three run
#   env        the lines for the tests to source: QP_GALERA_NODES (host:port of nodes 1 to
#              3), QP_GALERA_USER, QP_GALERA_PASSWORD, QP_GALERA_DIR, QP_GALERA_PORT
#   kill N     SIGKILLs node N (1 to 3) and returns once it is gone
#   restart N  starts node N again; returns once it has rejoined a cluster of three
#
#   QP_GALERA_DIR   directory of the nodes' data, sockets, pids and logs
#                   (default: <repo>/.run/galera)
#   QP_GALERA_PORT  base port (default 24600); node N listens on 127.0.0.1 only: SQL at
#                   base+N, group communication at base+10+N, incremental state transfer
#                   at base+20+N, rsync state transfer at base+30+N. Keep them below the
#                   kernel's ephemeral range (32768 on): a port that is free for a moment
#                   (a node restarted, a state transfer's listener) could otherwise be
#                   taken by any outgoing connection's local end, and the node fails to bind.
#   QP_GALERA_WAIT  seconds a node may take to become synced (default 300)
#
# Run as root, the servers run as the mysql user (the rsync daemon of a state transfer
# drops root's privileges), so the nodes' directories belong to mysql; otherwise they run
# as the caller. When the mysql user cannot reach the default directory (a repository
# under a home closed to others), root's cluster lives under /var/lib/quorpelmora-test.
#
# The root password is made up when node 1's data directory is created and kept in
# client.env (what `env` prints) and client.cnf (for the command-line clients:
# --defaults-file=... --host=127.0.0.1 --port=...), both readable by their owner only. The only accounts are
# root at localhost, 127.0.0.1 and ::1 with that password; it never appears on a command
# line. Nodes 2 and 3 take everything, accounts included, from node 1 by state transfer.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=lib/mariadb-common.sh
. "$here/scripts/lib/mariadb-common.sh"

base=${QP_GALERA_PORT:-24600}
wait_limit=${QP_GALERA_WAIT:-300}
provider=/usr/lib/galera/libgalera_smm.so
as_root=0
user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  as_root=1
  user=mysql
fi

# Whether the server's account can walk down to the path (only asked as root).
reachable() {
  [ "$as_root" = 0 ] || runuser -u mysql -- test -x "$1" 2>/dev/null
}

if [ -n "${QP_GALERA_DIR:-}" ]; then
  dir=$QP_GALERA_DIR
elif reachable "$here"; then
  dir=$here/.run/galera
else
  dir=/var/lib/quorpelmora-test/galera-$(printf '%s' "$here" | sha1sum | cut -c1-12)
fi
envfile=$dir/client.env
cnffile=$dir/client.cnf

node_dir() { echo "$dir/node$1"; }
sql_port() { echo $((base + $1)); }
gcomm_port() { echo $((base + 10 + $1)); }
ist_port() { echo $((base + 20 + $1)); }
sst_port() { echo $((base + 30 + $1)); }
# The pid as this script recorded it when starting the node: the server writes its own pid
# file only once a state transfer is over.
pid_file() { echo "$dir/node$1.pid"; }

running() {
  local f pid
  f=$(pid_file "$1")
  [ -f "$f" ] || return 1
  pid=$(cat "$f" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  # A pid recorded before a reboot may name another program by now.
  case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
    mariadbd | mysqld) return 0 ;;
    *) return 1 ;;
  esac
}

# root over node N's socket, the password read from client.cnf only.
node_client() {
  local n=$1
  shift
  "$(find_bin mariadb mysql)" --defaults-file="$cnffile" --protocol=socket \
    --socket="$(node_dir "$n")/mysqld.sock" "$@"
}

# Tab-separated name and value of node N's replication status.
wsrep_status() {
  node_client "$1" -N -B -e "SHOW GLOBAL STATUS WHERE Variable_name IN
    ('wsrep_ready', 'wsrep_cluster_size', 'wsrep_cluster_status', 'wsrep_local_state_comment')" 2>/dev/null
}

status_value() { awk -F'\t' -v k="$2" '$1 == k { print $2 }' <<<"$1"; }

# node_ready N SIZE: node N is synced and ready in a primary component of SIZE nodes.
node_ready() {
  local st
  st=$(wsrep_status "$1") || return 1
  [ "$(status_value "$st" wsrep_ready)" = ON ] &&
    [ "$(status_value "$st" wsrep_cluster_size)" = "$2" ] &&
    [ "$(status_value "$st" wsrep_cluster_status)" = Primary ] &&
    [ "$(status_value "$st" wsrep_local_state_comment)" = Synced ]
}

# Ends the script with the reason and the tail of every node's log.
fail() {
  local n log
  echo "galera: $1" >&2
  for n in 1 2 3; do
    log=$(node_dir "$n")/error.log
    if [ -f "$log" ]; then
      echo "--- node $n: last lines of $log" >&2
      tail -n 15 "$log" >&2 || true
    fi
  done
  exit 1
}

check_node() {
  case "${1:-}" in
    1 | 2 | 3) ;;
    *) echo "galera: the node is 1, 2 or 3" >&2; exit 2 ;;
  esac
}

# wait_ready N SIZE: bounded, and cut short when the node's server ends.
wait_ready() {
  local n=$1 size=$2 deadline=$((SECONDS + wait_limit))
  until node_ready "$n" "$size"; do
    running "$n" || fail "node $n ended before it was synced in a cluster of $size"
    [ "$SECONDS" -lt "$deadline" ] || fail "node $n was not synced in a cluster of $size within ${wait_limit} s"
    sleep 0.5
  done
}

prepare_dirs() {
  local n nd
  mkdir -p "$dir"
  if [ "$as_root" = 1 ]; then
    id mysql >/dev/null 2>&1 || fail "there is no mysql user to run the servers (install mariadb-server)"
    # mysql passes through to its nodes' directories but reads nothing else here.
    chmod 711 "$dir"
    reachable "$dir" || fail "the mysql user cannot reach $dir; set QP_GALERA_DIR to a directory it can reach"
  else
    chmod 700 "$dir"
  fi
  for n in 1 2 3; do
    nd=$(node_dir "$n")
    mkdir -p "$nd"
    chmod 700 "$nd"
    if [ "$as_root" = 1 ]; then chown mysql:mysql "$nd"; fi
  done
}

write_config() {
  local n=$1 nd
  nd=$(node_dir "$n")
  cat >"$nd/my.cnf" <<CNF
[mysqld]
datadir=$nd/data
socket=$nd/mysqld.sock
pid-file=$nd/mysqld.pid
log-error=$nd/error.log
user=$user
port=$(sql_port "$n")
bind-address=127.0.0.1
skip-name-resolve
innodb-flush-log-at-trx-commit=1
innodb-buffer-pool-size=96M
innodb-log-file-size=48M
max-connections=150
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION
default-storage-engine=InnoDB
binlog-format=ROW
innodb-autoinc-lock-mode=2
wsrep-on=ON
wsrep-provider=$provider
wsrep-cluster-name=quorpelmora_test
wsrep-cluster-address=gcomm://127.0.0.1:$(gcomm_port 1),127.0.0.1:$(gcomm_port 2),127.0.0.1:$(gcomm_port 3)
wsrep-node-name=node$n
wsrep-node-address=127.0.0.1:$(gcomm_port "$n")
wsrep-node-incoming-address=127.0.0.1:$(sql_port "$n")
wsrep-provider-options=gmcast.listen_addr=tcp://127.0.0.1:$(gcomm_port "$n");ist.recv_addr=127.0.0.1:$(ist_port "$n");gcache.size=32M
wsrep-sst-method=rsync
wsrep-sst-receive-address=127.0.0.1:$(sst_port "$n")
CNF
  chmod 644 "$nd/my.cnf"
}

write_client_files() {
  local pw=$1
  write_private "$envfile" <<ENV
QP_GALERA_NODES=127.0.0.1:$(sql_port 1),127.0.0.1:$(sql_port 2),127.0.0.1:$(sql_port 3)
QP_GALERA_USER=root
QP_GALERA_PASSWORD=$pw
QP_GALERA_DIR=$(printf '%q' "$dir")
QP_GALERA_PORT=$base
ENV
  write_private "$cnffile" <<CNF
[client]
user=root
password=$pw
CNF
}

# The replication position a node saved when it stopped; -1 when unknown.
saved_seqno() {
  local v
  v=$(sed -n 's/^seqno:[[:space:]]*//p' "$(node_dir "$1")/data/grastate.dat" 2>/dev/null || true)
  case "$v" in
    '' | *[!0-9-]*) echo -1 ;;
    *) echo "$v" ;;
  esac
}

start_node() {
  local n=$1 nd
  shift
  nd=$(node_dir "$n")
  write_config "$n"
  rm -f "$nd/mysqld.sock"
  # A joiner's data directory starts empty; the state transfer fills it. What the server
  # says before it opens its log goes to the same log.
  mkdir -p "$nd/data"
  touch "$nd/error.log"
  if [ "$as_root" = 1 ]; then chown mysql:mysql "$nd/data" "$nd/error.log"; fi
  "$(find_bin mariadbd mysqld)" --defaults-file="$nd/my.cnf" "$@" </dev/null >>"$nd/error.log" 2>&1 &
  echo $! >"$(pid_file "$n")"
}

start() {
  local t0=$SECONDS n pw up=0 size
  [ -f "$provider" ] || fail "$provider is missing (install galera-4: scripts/install-deps.sh)"
  find_bin rsync >/dev/null || fail "rsync is missing (scripts/install-deps.sh)"
  prepare_dirs
  for n in 1 2 3; do
    if running "$n"; then up=$((up + 1)); fi
  done
  if [ ! -d "$(node_dir 1)/data/mysql" ]; then
    [ "$up" = 0 ] || fail "nodes run without node 1's data; run scripts/galera.sh stop first"
    pw=$(new_password)
    for n in 1 2 3; do rm -rf "$(node_dir "$n")/data"; done
    install_data "$(node_dir 1)/data" "$user" "$dir" "$pw" --innodb-log-file-size=48M ||
      fail "node 1's data directory could not be made"
  elif [ ! -f "$envfile" ]; then
    echo "$envfile is missing: the root password of $dir is unknown; remove $dir to start afresh" >&2
    exit 1
  else
    pw=$(sed -n 's/^QP_GALERA_PASSWORD=//p' "$envfile")
  fi
  write_client_files "$pw"

  if [ "$up" = 3 ]; then
    for n in 1 2 3; do wait_ready "$n" 3; done
    echo "galera already running (SQL on ports $(sql_port 1), $(sql_port 2), $(sql_port 3))"
    return 0
  fi
  size=$up
  if [ "$up" = 0 ]; then
    # A new cluster from node 1, whatever way it ended before (a throwaway cluster keeps
    # no state worth a safety check). A node whose saved position is ahead of node 1's, or
    # cannot be compared with it (a server killed), would refuse to join: it takes a full
    # state transfer instead. The others catch up from node 1 or are even with it already.
    local s1 sn
    if [ -f "$(node_dir 1)/data/grastate.dat" ]; then
      sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$(node_dir 1)/data/grastate.dat"
    fi
    s1=$(saved_seqno 1)
    for n in 2 3; do
      sn=$(saved_seqno "$n")
      if [ "$s1" -lt 0 ] || [ "$sn" -lt 0 ] || [ "$sn" -gt "$s1" ]; then
        rm -f "$(node_dir "$n")/data/grastate.dat"
      fi
    done
    start_node 1 --wsrep-new-cluster
    size=1
    wait_ready 1 1
  fi
  for n in 1 2 3; do
    if ! running "$n"; then start_node "$n"; fi
  done
  for n in 1 2 3; do wait_ready "$n" 3; done
  secure_accounts node_client 1
  echo "galera running (SQL on ports $(sql_port 1), $(sql_port 2), $(sql_port 3), dir $dir) in $((SECONDS - t0)) s"
}

stop_node() {
  local n=$1 pid
  running "$n" || return 1
  pid=$(cat "$(pid_file "$n")")
  kill "$pid"
  for _ in $(seq 1 240); do
    if ! kill -0 "$pid" 2>/dev/null; then
      rm -f "$(pid_file "$n")"
      echo "galera node $n stopped"
      return 0
    fi
    sleep 0.5
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$(pid_file "$n")"
  echo "galera node $n killed after 120 s"
}

stop() {
  local n any=0
  for n in 3 2 1; do
    if stop_node "$n"; then any=1; fi
  done
  [ "$any" = 1 ] || echo "galera not running"
}

kill_node() {
  local n=$1 pid
  check_node "$n"
  if ! running "$n"; then
    echo "galera node $n not running"
    return 0
  fi
  pid=$(cat "$(pid_file "$n")")
  kill -9 "$pid"
  for _ in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
  done
  rm -f "$(pid_file "$n")"
  echo "galera node $n killed"
}

restart_node() {
  local n=$1 t0=$SECONDS m others=0
  check_node "$n"
  if ! running "$n"; then
    for m in 1 2 3; do
      if [ "$m" != "$n" ] && running "$m"; then others=$((others + 1)); fi
    done
    [ "$others" -gt 0 ] || fail "no other node runs for node $n to join; use scripts/galera.sh start"
    [ -f "$envfile" ] || fail "$envfile is missing; use scripts/galera.sh start"
    # A node killed a moment ago is still a member until the others give up on it; a new
    # server at its address joins quickly only once they have.
    for m in 1 2 3; do
      if [ "$m" != "$n" ] && running "$m"; then wait_ready "$m" "$others"; fi
    done
    start_node "$n"
  fi
  wait_ready "$n" 3
  for m in 1 2 3; do wait_ready "$m" 3; done
  echo "galera node $n rejoined, cluster of 3, in $((SECONDS - t0)) s"
}

status() {
  local n st all=1
  for n in 1 2 3; do
    if running "$n"; then
      if st=$(wsrep_status "$n"); then
        echo "node $n: running (pid $(cat "$(pid_file "$n")"), port $(sql_port "$n")):" \
          "$(status_value "$st" wsrep_local_state_comment), cluster of $(status_value "$st" wsrep_cluster_size)" \
          "($(status_value "$st" wsrep_cluster_status)), ready $(status_value "$st" wsrep_ready)"
      else
        echo "node $n: running (pid $(cat "$(pid_file "$n")"), port $(sql_port "$n")): not answering yet"
      fi
    else
      echo "node $n: stopped"
      all=0
    fi
  done
  [ "$all" = 1 ]
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  env)
    [ -f "$envfile" ] || { echo "galera: no cluster in $dir (scripts/galera.sh start)" >&2; exit 1; }
    cat "$envfile"
    ;;
  kill) kill_node "${2:-}" ;;
  restart) restart_node "${2:-}" ;;
  *) echo "usage: $0 start|stop|status|env|kill N|restart N" >&2; exit 2 ;;
esac
