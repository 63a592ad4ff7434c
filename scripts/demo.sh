#!/usr/bin/env bash
# Runs QuorPelmora on its embedded demo: a throwaway local MariaDB holding an ERP database
# and the two point-of-sale databases, made from the test fixtures and the demo data, and
# a settings file pointing at them. Every run starts from fresh demo databases; when the
# program ends (the window closed, Ctrl+C, SIGTERM) the demo's MariaDB is stopped.
#
#   scripts/demo.sh              the window when a display is available, else headless
#   scripts/demo.sh --headless   always without a window
#   scripts/demo.sh --import-once / any other QuorPelmora arguments
#   scripts/demo.sh --reconcile [--json ...]   imports the demo's queue once, then checks
#                                the demo's day (14/03/2025, unless --day or --from is given)
#                                against its Z-reductions
#   scripts/demo.sh stop         stops the demo's MariaDB if it was left running
#
#   QP_DEMO_PORT   port of the demo MariaDB (default: 33307)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

export QP_DB_DIR=$here/.run/demo-mariadb
export QP_DB_PORT=${QP_DEMO_PORT:-33307}
if [ "${1:-}" = stop ]; then
  exec "$here/scripts/mariadb.sh" stop
fi

"$here/scripts/install-deps.sh"

build=${QP_DEMO_BUILD_DIR:-$here/build-demo}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQP_BUILD_TESTS=OFF -DQP_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target QuorPelmora

"$here/scripts/mariadb.sh" start
set -a
# shellcheck disable=SC1091
. "$QP_DB_DIR/client.env"
set +a

erp_db=quorvane_demo
import_db=pelmora_importa_demo
export_db=pelmora_exporta_demo

# The password comes from the server's own client file (mode 600), never a command line.
sql() { mariadb --defaults-file="$QP_DB_DIR/client.cnf" "$@"; }

sql -e "DROP DATABASE IF EXISTS \`$erp_db\`; CREATE DATABASE \`$erp_db\`;
        DROP DATABASE IF EXISTS \`$import_db\`; CREATE DATABASE \`$import_db\`;
        DROP DATABASE IF EXISTS \`$export_db\`; CREATE DATABASE \`$export_db\`;"
sql "$erp_db" <"$here/tests/fixtures/erp.sql"
sql "$import_db" <"$here/tests/fixtures/pos_import.sql"
sql "$export_db" <"$here/tests/fixtures/pos_export.sql"

# The point-of-sale connection lives in the ERP's parameter row; the values are the
# throwaway server's own (the password is letters and digits only).
if [ -f "$here/scripts/demo/seed_erp.sql" ]; then
  # Replaced in the shell itself, so that the password is on no process's command line.
  seed=$(<"$here/scripts/demo/seed_erp.sql")
  seed=${seed//@POS_HOST@/$QP_DB_HOST}
  seed=${seed//@POS_PORT@/$QP_DB_PORT}
  seed=${seed//@POS_USER@/$QP_DB_USER}
  seed=${seed//@POS_PASSWORD@/$QP_DB_PASSWORD}
  seed=${seed//@POS_IMPORT_DB@/$import_db}
  seed=${seed//@POS_EXPORT_DB@/$export_db}
  printf '%s\n' "$seed" | sql "$erp_db"
fi
if [ -f "$here/scripts/demo/seed_pos_export.sql" ]; then
  sql "$export_db" <"$here/scripts/demo/seed_pos_export.sql"
fi

run=$here/.run/demo
mkdir -p "$run"
chmod 700 "$run"
umask 077
cat >"$run/QuorPelmora.ini" <<INI
[Conexao]
Servidor=$QP_DB_HOST
Porta=$QP_DB_PORT
Base_Dados=$erp_db
Usuario=$QP_DB_USER
Senha=$QP_DB_PASSWORD

[Servidor]
Ativar_Servidor=1

[Email]
Ativar_Email=0
Emails=gerencia@loja-demo.example, ti@loja-demo.example
INI
cat >"$run/installation.ini" <<INI
; Installation settings of the demo: no mail account, no update account.
[Web]
Maker=https://quorpelmora.example/
About=https://quorpelmora.example/sobre
[About]
Notice=Demonstração do integrador QuorPelmora.
INI

args=("$@")
if [ "${args[0]:-}" = --reconcile ]; then
  # The demo's sales and Z-reductions go into the ERP first; then its day is checked.
  program=("$build/src/QuorPelmora" --settings "$run/QuorPelmora.ini" --install-settings "$run/installation.ini")
  cd "$run"
  "${program[@]}" --import-once >"$run/import-once.out" 2>&1 || { cat "$run/import-once.out"; }
  reconcile=("${args[@]}")
  case " ${args[*]} " in
    *" --day "* | *" --from "*) ;;
    *) reconcile+=(--day 14/03/2025) ;;
  esac
  status=0
  "${program[@]}" "${reconcile[@]}" || status=$?
  "$here/scripts/mariadb.sh" stop >/dev/null
  exit "$status"
fi
if [ ${#args[@]} -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  args=(--headless)
fi
echo "demo: ERP $erp_db, POS $import_db / $export_db on $QP_DB_HOST:$QP_DB_PORT; log files in $run"
cd "$run"
"$build/src/QuorPelmora" --settings "$run/QuorPelmora.ini" --install-settings "$run/installation.ini" "${args[@]}" &
program=$!
# A stop of the demo is a stop of the program (which ends cleanly on SIGTERM).
trap 'kill -TERM "$program" 2>/dev/null || true' INT TERM
status=0
while kill -0 "$program" 2>/dev/null; do
  wait "$program" && status=0 || status=$?
done
"$here/scripts/mariadb.sh" stop >/dev/null
echo "demo: ended (exit status $status); its MariaDB is stopped"
exit "$status"
