#!/usr/bin/env bash
# The server package under a real systemd: a Debian 12 container with systemd as PID 1
# (scripts/lib/container.sh), a MariaDB inside for the ERP (127.0.0.1) and one for the
# point of sale (127.0.0.2), the package made from BUILD_DIR installed and the README's
# "A server" steps 1 to 5 walked as an administrator walks them; then what a store's
# server meets: the point of sale's server stopping, kill -9, a wrong setting, two stores
# on one server, an upgrade to a higher build while running, an update the ERP requires,
# the unit's exposure, and purge.
#
#   scripts/server-package-test.sh BUILD_DIR
#
# BUILD_DIR is a build with the tests (CPackConfig.cmake, tests/server-next/QuorPelmora:
# the same program with the next build number). Exit 0 passed, 1 failed, 77 skipped (this
# machine cannot boot the container: one line says why). The root file system is built
# once per machine and kept in QP_CONTAINER_CACHE (default /var/cache/quorpelmora-test);
# each run starts from a fresh copy of it.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/container.sh
. "$here/scripts/lib/container.sh"

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
started=$(date +%s)

why=$(container_unsupported)
if [ -n "$why" ]; then
  echo "SKIPPED: no systemd container on this machine: $why"
  exit 77
fi

failures=0
step() { echo "--- $*"; }
ok() { echo "ok - $*"; }
fail() {
  echo "FAILED - $*"
  failures=$((failures + 1))
}
die() {
  echo "FAILED - $*"
  exit 1
}

work=$(mktemp -d /var/tmp/quorpelmora-container.XXXXXX)
name=qp$$
cleanup() {
  container_stop "$name"
  rm -rf "$work" "$work.console.log"
}
trap cleanup EXIT

# --- The packages: this build's, and the same with the next build number ----------------
step "packages"
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" -D CPACK_COMPONENTS_ALL=server >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; die "cpack"; }
deb=$(ls "$work"/pkg/quorpelmora-server_*.deb)
version=$(dpkg-deb -f "$deb" Version)
build_number=${version##*.}
next_build=$((build_number + 1))
next_version=${version%.*}.$next_build
# The upgrade: the package rebuilt around the next build's program, as a release with
# QP_BUILD_NUMBER=N would be.
dpkg-deb -R "$deb" "$work/next" || die "dpkg-deb -R"
install -m 0755 "$build/tests/server-next/QuorPelmora" "$work/next/usr/bin/QuorPelmora"
strip --strip-unneeded "$work/next/usr/bin/QuorPelmora"
sed -i "s/^Version: .*/Version: $next_version/" "$work/next/DEBIAN/control"
(cd "$work/next" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
next_deb=$work/pkg/quorpelmora-server_${next_version}_amd64.deb
dpkg-deb --root-owner-group -b "$work/next" "$next_deb" >/dev/null || die "dpkg-deb -b"
ok "quorpelmora-server $version and $next_version"

# --- The root file system: systemd, both MariaDB servers, the package's dependencies ----
depends=$(dpkg-deb -f "$deb" Depends)
setup_rootfs() {
  local root=$1
  cp "$deb" "$root/var/tmp/quorpelmora-server.deb"
  container_chroot "$root" apt-get install -y -qq --no-install-recommends mariadb-server mariadb-client \
    python3-aiosmtpd /var/tmp/quorpelmora-server.deb || return 1
  # Only its dependencies stay: each run installs the package anew.
  container_chroot "$root" dpkg --purge quorpelmora-server || return 1
  container_chroot "$root" userdel quorpelmora 2>/dev/null
  rm -f "$root/var/tmp/quorpelmora-server.deb"
  # The point of sale's server: a second instance beside the ERP's.
  cat >"$root/etc/mysql/mariadb.conf.d/60-pos.cnf" <<'CNF'
[mysqld]
bind-address = 127.0.0.1

[mysqld.pos]
datadir = /var/lib/mysql-pos
socket = /run/mysqld/mysqld-pos.sock
pid-file = /run/mysqld/mysqld-pos.pid
bind-address = 127.0.0.2
port = 3306
CNF
  container_chroot "$root" mariadb-install-db --defaults-group-suffix=.pos --user=mysql --skip-test-db --skip-name-resolve --force >/dev/null ||
    return 1
  container_chroot "$root" systemctl enable mariadb@pos.service
}
key=$(printf 'rootfs 2\n%s\n' "$depends" | sha256sum | cut -c1-16)
tarball=$(container_rootfs "$key" setup_rootfs) || die "root file system"
ok "root file system $(basename "$tarball")"

step "boot"
container_boot "$name" "$tarball" "$work/root" || die "the container did not boot"
ok "systemd runs as PID 1 in the container"

root=$work/root
inside() { container_run "$name" "$@"; }
# As the service's user, as the README has the administrator run it.
as_service() { inside runuser -u quorpelmora -- "$@"; }
erp_sql() { inside mariadb -N -B "$@"; }
pos_sql() { inside mariadb -N -B -S /run/mysqld/mysqld-pos.sock "$@"; }
# until SECONDS CMD...: true as soon as CMD succeeds, false when the time is up.
until_true() {
  local limit=$1 end
  shift
  end=$(($(date +%s) + limit))
  while ! "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.5
  done
}
unit_property() { inside systemctl show -P "$2" "$1"; }
invoices() { erp_sql "$1" -e "SELECT COUNT(*) FROM fis_Notas_Saidas"; }
has_invoices() { [ "$(invoices "$1")" = "$2" ]; }
metric() { inside curl -s "http://127.0.0.1:$1/metrics" | awk -v n="$2" '$1 == n { print $2 }'; }

mkdir -p "$root/srv/qp"
cp "$deb" "$next_deb" "$root/srv/qp/"
cp "$here"/tests/fixtures/{erp,pos_import,pos_export}.sql "$here"/scripts/demo/seed_{erp,pos_export}.sql \
  "$here/tests/support/smtp_server.py" "$root/srv/qp/"

# A store's databases: its ERP on the ERP's server, its two point-of-sale databases on the
# point of sale's, the demo's sales queued; accounts with the README's rights.
make_store() {
  local erp=$1 importa=$2 exporta=$3
  erp_sql -e "CREATE DATABASE $erp" && inside sh -c "mariadb $erp </srv/qp/erp.sql" &&
    inside sh -c "sed 's/@POS_PORT@/0/; s/@POS_[A-Z_]*@//g' /srv/qp/seed_erp.sql | mariadb $erp" &&
    erp_sql -e "GRANT SELECT, INSERT, UPDATE, CREATE ON $erp.* TO 'quorpelmora'@'%'" &&
    pos_sql -e "CREATE DATABASE $importa; CREATE DATABASE $exporta" &&
    inside sh -c "mariadb -S /run/mysqld/mysqld-pos.sock $importa </srv/qp/pos_import.sql" &&
    inside sh -c "mariadb -S /run/mysqld/mysqld-pos.sock $exporta </srv/qp/pos_export.sql" &&
    inside sh -c "mariadb -S /run/mysqld/mysqld-pos.sock $exporta </srv/qp/seed_pos_export.sql" &&
    pos_sql -e "GRANT SELECT, DELETE ON $exporta.* TO 'pelmora'@'%'; GRANT SELECT, INSERT ON $importa.* TO 'pelmora'@'%'"
}
# queue_sale EXPORT_DB N: the demo's first sale once more, as batch L-N with coupon 7000+N.
queue_sale() {
  inside sh -c "sed -n '/^-- Batch 1/,/^-- Batch 2/p' /srv/qp/seed_pos_export.sql |
    sed \"s/PDV01-20250314-093512/L-$2/g; s/', 1201,/', $((7000 + $2)),/g\" |
    mariadb -S /run/mysqld/mysqld-pos.sock $1"
}

step "databases"
erp_sql -e "CREATE USER 'quorpelmora'@'%' IDENTIFIED BY 'senha-do-erp'" &&
  pos_sql -e "CREATE USER 'pelmora'@'%' IDENTIFIED BY 'senha-do-pdv'" &&
  make_store quorvane pelmora_importa pelmora_exporta || die "the store's databases"
ok "ERP on 127.0.0.1, point of sale on 127.0.0.2, the demo's sales queued"

# --- README, "A server", steps 1 to 5 -------------------------------------------------
step "1. apt install ./quorpelmora-server_${version}_amd64.deb"
inside apt-get install -y -qq --no-install-recommends "/srv/qp/$(basename "$deb")" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; die "apt install"; }
[ "$(inside getent passwd quorpelmora | cut -d: -f6,7)" = /nonexistent:/usr/sbin/nologin ] && ok "system user" ||
  fail "system user: $(inside getent passwd quorpelmora)"
[ "$(inside stat -c '%U %a' /etc/quorpelmora /etc/quorpelmora/QuorPelmora.ini /etc/quorpelmora/installation.ini | tr '\n' ' ')" = \
  "quorpelmora 700 quorpelmora 600 quorpelmora 600 " ] && ok "settings directory and files" ||
  fail "settings: $(inside stat -c '%n %U %a' /etc/quorpelmora /etc/quorpelmora/QuorPelmora.ini)"
[ "$(unit_property quorpelmora.service UnitFileState)" = enabled ] &&
  [ "$(unit_property quorpelmora.service ActiveState)" = inactive ] && ok "enabled, not started" ||
  fail "unit after install: $(unit_property quorpelmora.service UnitFileState) $(unit_property quorpelmora.service ActiveState)"

step "2. the ERP connection"
cat >"$root/etc/quorpelmora/QuorPelmora.ini" <<'INI'
[Conexao]
Servidor=127.0.0.1
Porta=3306
Base_Dados=quorvane
Usuario=quorpelmora
Senha=senha-do-erp
[Servidor]
Ativar_Servidor=1
INI
cat >"$root/etc/quorpelmora/installation.ini" <<'INI'
[Metrics]
Enabled=1
Listen=127.0.0.1:9464
INI
[ "$(inside stat -c '%U %a' /etc/quorpelmora/QuorPelmora.ini)" = "quorpelmora 600" ] && ok "settings filled, still 600" ||
  fail "settings file's mode"

step "3. --configure-pos"
echo senha-do-pdv | as_service QuorPelmora --configure-pos --pos-host 127.0.0.2 --pos-port 3306 --pos-user pelmora \
  --pos-import-db pelmora_importa --pos-export-db pelmora_exporta >"$work/configure.log" 2>&1 &&
  [ "$(erp_sql quorvane -e 'SELECT Servidor_Pelmora FROM sis_Parametros')" = 127.0.0.2 ] &&
  ok "the point of sale's connection stored in the ERP" || { cat "$work/configure.log"; fail "--configure-pos"; }

step "4. systemctl enable --now quorpelmora"
inside systemctl enable --now quorpelmora >/dev/null 2>&1 || fail "systemctl enable --now"
[ "$(unit_property quorpelmora.service Type)" = notify ] &&
  [ "$(unit_property quorpelmora.service SubState)" = running ] && ok "ready (Type=notify) and running" ||
  fail "not running: $(unit_property quorpelmora.service SubState)"
until_true 60 has_invoices quorvane 3 && ok "the demo's three sales imported" || fail "imported: $(invoices quorvane)"

step "5. --status"
status_ok() { as_service QuorPelmora --status >"$work/status.txt" 2>&1; }
until_true 30 status_ok && grep -q '^Situação: OK' "$work/status.txt" && ok "--status 0, Situação: OK" ||
  { cat "$work/status.txt"; fail "--status"; }
[ "$(metric 9464 'quorpelmora_connection_up{database="pos_export"}')" = 1 ] && ok "metrics page" || fail "metrics"

# --- The point of sale's server stopped ---------------------------------------------
step "the point of sale's server stops"
pos_down() {
  local code=0
  as_service QuorPelmora --status >"$work/status.txt" 2>&1 || code=$?
  [ "$code" = 1 ] && grep -q '^Pelmora importação: desconectado' "$work/status.txt" &&
    grep -q '^Pelmora exportação: desconectado' "$work/status.txt" &&
    [ "$(metric 9464 'quorpelmora_connection_up{database="pos_import"}')" = 0 ] &&
    [ "$(metric 9464 'quorpelmora_connection_up{database="pos_export"}')" = 0 ] &&
    unit_property quorpelmora.service StatusText | grep -q 'Sem conexão'
}
stopped_at=$(date +%s)
inside systemctl stop mariadb@pos
if until_true 20 pos_down; then
  ok "--status 1, both point-of-sale connections down, metrics and STATUS= alike, after $(($(date +%s) - stopped_at)) s"
else
  cat "$work/status.txt"
  fail "after 20 s: STATUS=$(unit_property quorpelmora.service StatusText)"
fi
inside systemctl start mariadb@pos

# --- kill -9 -------------------------------------------------------------------------
step "kill -9"
pid=$(unit_property quorpelmora.service MainPID)
queue_sale pelmora_exporta 1
inside kill -9 "$pid"
restarted() {
  local now
  now=$(unit_property quorpelmora.service MainPID)
  [ "$now" != 0 ] && [ "$now" != "$pid" ] && [ "$(unit_property quorpelmora.service SubState)" = running ]
}
until_true 40 restarted && ok "restarted ($(unit_property quorpelmora.service NRestarts) restart)" || fail "not restarted"
until_true 60 has_invoices quorvane 4 && ok "importing again" || fail "imported: $(invoices quorvane)"

# --- A wrong setting ---------------------------------------------------------------
step "a wrong setting"
inside sed -i 's/^Porta=3306/Porta=abc/' /etc/quorpelmora/QuorPelmora.ini
inside systemctl restart quorpelmora >/dev/null 2>&1 && fail "restart with Porta=abc succeeded"
[ "$(unit_property quorpelmora.service ExecMainStatus)" = 2 ] &&
  [ "$(unit_property quorpelmora.service ActiveState)" = failed ] && ok "exit status 2, failed, no restart pending" ||
  fail "after Porta=abc: $(unit_property quorpelmora.service ActiveState)/$(unit_property quorpelmora.service SubState) status $(unit_property quorpelmora.service ExecMainStatus)"
inside journalctl -u quorpelmora -p err --no-pager -q | grep -q 'Porta=abc não é um número' && ok "the journal names the key" ||
  fail "no journal line for Porta=abc"
inside sed -i 's/^Porta=abc/Porta=3306/' /etc/quorpelmora/QuorPelmora.ini
inside systemctl reset-failed quorpelmora
inside systemctl start quorpelmora || fail "start after mending"

# --- Two stores on one server ----------------------------------------------------
step "two stores on one server (quorpelmora@.service)"
for n in 1 2; do
  s=loja$n
  make_store "quorvane_$s" "pelmora_importa_$s" "pelmora_exporta_$s" || fail "databases of $s"
  # README, "Several stores on one server".
  inside install -d -o quorpelmora -g quorpelmora -m 0700 "/etc/quorpelmora/$s"
  inside install -o quorpelmora -g quorpelmora -m 0600 /usr/share/quorpelmora/QuorPelmora.ini.example \
    "/etc/quorpelmora/$s/QuorPelmora.ini"
  inside install -o quorpelmora -g quorpelmora -m 0600 /usr/share/quorpelmora/installation.ini.example \
    "/etc/quorpelmora/$s/installation.ini"
  sed "s/^Base_Dados=quorvane/Base_Dados=quorvane_$s/" "$root/etc/quorpelmora/QuorPelmora.ini" \
    >"$root/etc/quorpelmora/$s/QuorPelmora.ini"
  printf '[Metrics]\nEnabled=1\nListen=127.0.0.1:%s\n' $((9464 + n)) >"$root/etc/quorpelmora/$s/installation.ini"
  echo senha-do-pdv | as_service QuorPelmora --settings "/etc/quorpelmora/$s/QuorPelmora.ini" \
    --install-settings "/etc/quorpelmora/$s/installation.ini" --configure-pos --pos-host 127.0.0.2 \
    --pos-user pelmora --pos-import-db "pelmora_importa_$s" --pos-export-db "pelmora_exporta_$s" >/dev/null 2>&1 ||
    fail "--configure-pos for $s"
  inside systemctl enable --now "quorpelmora@$s" >/dev/null 2>&1 || fail "enable --now quorpelmora@$s"
done
for n in 1 2; do
  s=loja$n
  until_true 60 has_invoices "quorvane_$s" 3 && ok "$s imports its own sales" || fail "$s imported: $(invoices "quorvane_$s")"
  instance_ok() {
    as_service QuorPelmora --status --settings "/etc/quorpelmora/$s/QuorPelmora.ini" >"$work/status-$s.txt" 2>&1
  }
  until_true 30 instance_ok && grep -q "/quorvane_$s$" <(grep '^ERP' "$work/status-$s.txt" | sed 's/)$//') &&
    ok "--status --settings /etc/quorpelmora/$s/QuorPelmora.ini: 0, its own ERP" || { cat "$work/status-$s.txt"; fail "--status of $s"; }
  inside sh -c "ls /var/log/quorpelmora/$s/QuorPelmora_Log_*.txt" >/dev/null 2>&1 && ok "its log in /var/log/quorpelmora/$s" ||
    fail "no log file in /var/log/quorpelmora/$s"
  [ "$(metric $((9464 + n)) 'quorpelmora_sales_imported_total')" = 3 ] && ok "its metrics on 127.0.0.1:$((9464 + n))" ||
    fail "metrics of $s"
done
has_invoices quorvane 4 && ok "the first store's ERP untouched by the others" || fail "first store: $(invoices quorvane)"

# --- An upgrade while running ------------------------------------------------------
step "upgrade to $next_version while running"
pids_before=$(for u in quorpelmora quorpelmora@loja1 quorpelmora@loja2; do unit_property "$u.service" MainPID; done)
inside apt-get install -y -qq "/srv/qp/$(basename "$next_deb")" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt install (upgrade)"; }
[ "$(inside dpkg-query -W -f '${Version}' quorpelmora-server)" = "$next_version" ] && ok "apt sees an upgrade" ||
  fail "installed: $(inside dpkg-query -W -f '${Version}' quorpelmora-server)"
for u in quorpelmora quorpelmora@loja1 quorpelmora@loja2; do
  pid=$(unit_property "$u.service" MainPID)
  if [ "$pid" != 0 ] && ! grep -qx "$pid" <<<"$pids_before" && [ "$(unit_property "$u.service" SubState)" = running ] &&
    inside readlink "/proc/$pid/exe" | grep -q '^/usr/bin/QuorPelmora$'; then
    ok "$u restarted with the new program"
  else
    fail "$u after the upgrade: PID $pid, $(unit_property "$u.service" SubState)"
  fi
done
inside QuorPelmora --version | grep -q "^QuorPelmora $next_version" && ok "--version $next_version" || fail "--version"
queue_sale pelmora_exporta 2
until_true 60 has_invoices quorvane 5 && ok "the new build imports" || fail "imported: $(invoices quorvane)"

# --- The ERP requires a newer build than the package's ---------------------------
step "the ERP requires build $((next_build + 1))"
# Errors mailed, to an SMTP server inside (tests/support/smtp_server.py), so that the mail
# is seen to leave the sandbox too.
# The account has a password, so the mail goes over TLS only: STARTTLS with a certificate of
# its own, which the installation names as the mail's CA.
mkdir -p "$root/srv/qp/mail"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$root/srv/qp/smtp-key.pem" -out "$root/srv/qp/smtp-cert.pem" >/dev/null 2>&1 || fail "the SMTP certificate"
inside systemd-run --quiet --unit=qp-smtp sh -c \
  'sleep infinity | python3 /srv/qp/smtp_server.py --mode starttls --cert /srv/qp/smtp-cert.pem --key /srv/qp/smtp-key.pem --user avisos --password senha-do-smtp --out /srv/qp/mail >/srv/qp/smtp.out 2>&1'
smtp_port() { sed -n 's/^PORT \([0-9]*\)$/\1/p' "$root/srv/qp/smtp.out" 2>/dev/null; }
smtp_listening() { [ -n "$(smtp_port)" ]; }
until_true 30 smtp_listening || fail "the SMTP server did not start"
erp_sql quorvane -e "UPDATE sis_Lojas SET Smtp_Host = '127.0.0.1', Porta_Smtp = '$(smtp_port)', Usuario_Smtp = 'avisos',
  Senha_Smtp = 'senha-do-smtp', Smtp_Seguro = 0, AutoTLS = 0"
printf '[Mail]\nHost=127.0.0.1\nPort=%s\nUser=avisos\nPassword=senha-do-smtp\nSender=quorpelmora@loja.example\nCAFile=/srv/qp/smtp-cert.pem\n[Metrics]\nEnabled=1\nListen=127.0.0.1:9464\n' \
  "$(smtp_port)" >"$root/etc/quorpelmora/installation.ini"
printf '[Email]\nAtivar_Email=1\nEmails=ti@loja.example\n' >>"$root/etc/quorpelmora/QuorPelmora.ini"
erp_sql quorvane -e "UPDATE sis_Parametros SET Versao_Integracao_Pelmora = $((next_build + 1))"
since=$(inside date '+%Y-%m-%d %H:%M:%S')
inside systemctl restart quorpelmora
required_shown() {
  as_service QuorPelmora --status >"$work/status.txt" 2>&1
  [ $? = 1 ] && grep -q "^Situação: ATENÇÃO - .*versão $((next_build + 1))" "$work/status.txt"
}
until_true 30 required_shown && ok "--status names the required build" || { cat "$work/status.txt"; fail "--status"; }
inside journalctl -u quorpelmora -p err --since "$since" --no-pager -q -o cat >"$work/err.txt"
if [ "$(grep -c 'Verifica_Versao()' "$work/err.txt")" = 1 ] &&
  grep -q "pacote da versão $((next_build + 1)).*em execução: $next_build" "$work/err.txt" &&
  ! inside journalctl -u quorpelmora --since "$since" --no-pager -q | grep -q 'QuorPelmora.zip'; then
  ok "one err line names the package to install, no download tried"
else
  cat "$work/err.txt"
  fail "the update's refusal"
fi
mailed() { [ "$(grep -l "instale o pacote da versão $((next_build + 1))" "$root"/srv/qp/mail/mail-*.json 2>/dev/null | wc -l)" -ge 1 ]; }
if until_true 30 mailed && [ "$(ls "$root"/srv/qp/mail/mail-*.json | wc -l)" = 1 ]; then
  ok "and one mail says it"
else
  ls -l "$root/srv/qp/mail"
  cat "$root/srv/qp/smtp.out"
  fail "the update's mail"
fi

# --- The unit's exposure ---------------------------------------------------------
step "systemd-analyze security"
exposure=$(inside systemd-analyze security quorpelmora.service 2>/dev/null | sed -n 's/.*Overall exposure level for quorpelmora.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' && ok "exposure $exposure" ||
  fail "exposure ${exposure:-unknown}"

# --- Purge ----------------------------------------------------------------------
step "apt purge quorpelmora-server"
echo "chave" >"$root/etc/quorpelmora/quorpelmora-release.pub.pem"
inside apt-get purge -y -qq quorpelmora-server >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt purge"; }
for gone in /etc/quorpelmora/QuorPelmora.ini /etc/quorpelmora/installation.ini /etc/quorpelmora/QuorPelmora.ini.status \
  /var/log/quorpelmora /usr/bin/QuorPelmora /etc/systemd/system/multi-user.target.wants/quorpelmora.service \
  /etc/systemd/system/multi-user.target.wants/quorpelmora@loja1.service; do
  [ -e "$root$gone" ] || [ -L "$root$gone" ] && fail "left after purge: $gone"
done
[ -f "$root/etc/quorpelmora/quorpelmora-release.pub.pem" ] && [ -f "$root/etc/quorpelmora/loja1/QuorPelmora.ini" ] &&
  ok "the administrator's files kept" || fail "the administrator's files removed"
grep -q 'quorpelmora-release.pub.pem' "$work/purge.log" && ok "purge names what it left" ||
  { cat "$work/purge.log"; fail "purge said nothing of what it left"; }

echo "server package test: $failures failed, $(($(date +%s) - started)) s"
[ "$failures" = 0 ]
