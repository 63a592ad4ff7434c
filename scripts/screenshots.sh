#!/usr/bin/env bash
# Screenshots of the window for the README: the demo (scripts/demo.sh: fresh demo
# databases, the window with no argument) shown on a virtual X display, with trayer as
# the notification area, so that the tray icon shows too. Writes log.png (the log tab: all
# three connections open, a sale of an unknown customer waiting), configuracao.png (the
# configuration tab) and reconexao.png (the export database removed: the service
# reconnects, the export database's connection shows red and the log says why).
#
#   scripts/screenshots.sh [OUTPUT_DIR]      default: docs/screenshots
#
#   QP_SCREENSHOT_DISPLAY   X display to create (default :99; it must be free)
#   QP_DEMO_BUILD_DIR, QP_DEMO_PORT          as for scripts/demo.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/docs/screenshots}
display=${QP_SCREENSHOT_DISPLAY:-:99}
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$here/scripts/install-deps.sh"

if [ -e "/tmp/.X${display#:}-lock" ]; then
  echo "screenshots: display $display is in use; choose another with QP_SCREENSHOT_DISPLAY" >&2
  exit 1
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $end ]; then
      echo "screenshots: gave up waiting for: $*" >&2
      return 1
    fi
    sleep 0.5
  done
}

# Small enough that the window fills most of the picture, the tray bar at the bottom.
Xvfb "$display" -screen 0 1000x680x24 -nolisten tcp -wr >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
wait_for 20 xdpyinfo

trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
       --transparent false --tint 0xdddddd >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 20 xdotool search --onlyvisible --class trayer
panel=$(xdotool search --onlyvisible --class trayer | head -1)

# The demo builds the program, makes fresh demo databases and runs the window; its
# settings switch the integration on, so the window goes to the tray once connected. A
# lost connection is retried after 5 s here instead of a minute.
export QP_TIMER_INTERVALS=60000,5000,1000,10000
log_dir=$here/.run/demo
log_file=$log_dir/QuorPelmora_Log_$(date +%y%m%d).txt
lines_before=0
[ -f "$log_file" ] && lines_before=$(wc -l <"$log_file")
"$here/scripts/demo.sh" >"$work/demo.log" 2>&1 &
pids+=($!)
connected() { [ -f "$log_file" ] && tail -n +"$((lines_before + 1))" "$log_file" | grep -q 'Pelmora ativa!'; }
if ! wait_for 1800 connected; then
  cat "$work/demo.log" >&2
  exit 1
fi
logged() { [ -f "$log_file" ] && tail -n +"$((lines_before + 1))" "$log_file" | grep -q "$1"; }

# The demo's server, as the demo left it.
sql() { mariadb --defaults-file="$here/.run/demo-mariadb/client.cnf" "$@"; }
# A sale of a customer the ERP does not know: it waits, with its reason under the log.
sql pelmora_exporta_demo <<'SQL'
INSERT INTO `VENDADTO` (`ID`, `NUMCUPOM`, `CANCELADA`, `CLIENTE`, `NUMSERIE`, `NUMPRE`, `DATAMOVI`, `VENDEDOR`,
                        `OPERADOR`, `TOTVENDA`, `VALACRES`, `VALDESC`)
VALUES ('PDV01-20250314-171000', 1203, 'N', 9999, 'QF201507000000004512', 0, '14032025', '10', 'ANA PAULA', 18.49, 0, 0);
INSERT INTO `ITEMVENDADTO` (`ID`, `NUMCUPOM`, `PRODUTO`, `UNIDMEDI`, `ALIQUOTA`, `TIPOALIQ`, `QTDVENDA`, `QTDEMBAL`,
                            `PCOVENDA`, `DESCITEM`, `ACREITEM`)
VALUES ('PDV01-20250314-171000', 1203, 103, 'PC', 7.00, 'T', 1, 1, 18.49, 0, 0);
INSERT INTO `VALIDACAODTO` (`CODLOJA`, `ID`) VALUES (1, 'PDV01-20250314-171000');
SQL
wait_for 120 logged 'Cliente: 9999'
# A few import ticks more, so that the queue panel shows what waits.
sleep 12

# Back from the tray: a double click on the icon, the only one in trayer's bar (which
# is 2 pixels wide while empty).
icon_shown() { eval "$(xdotool getwindowgeometry --shell "$panel")"; [ "$WIDTH" -gt 10 ]; }
wait_for 20 icon_shown
eval "$(xdotool getwindowgeometry --shell "$panel")"
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))" click --repeat 2 --delay 120 1
wait_for 20 xdotool search --onlyvisible --name '^Integrador dos Sistemas Quorvane/Pelmora'
win=$(xdotool search --onlyvisible --name '^Integrador dos Sistemas Quorvane/Pelmora' | head -1)
xdotool mousemove 0 0
sleep 1

shot() { xwd -root -silent | convert xwd:- -strip "$out/$1"; }
shot log.png

# The configuration tab: its header sits right of the log tab's, under the title panel.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove "$((X + ${QP_SCREENSHOT_TAB_X:-175}))" "$((Y + ${QP_SCREENSHOT_TAB_Y:-58}))" click 1
xdotool mousemove 0 0
sleep 1
shot configuracao.png

# A reconnection: the export database removed and the service's connections cut; it
# reconnects, and the export database's connection stays down with its cause.
xdotool mousemove "$((X + ${QP_SCREENSHOT_LOG_TAB_X:-60}))" "$((Y + ${QP_SCREENSHOT_TAB_Y:-58}))" click 1
sql -N -B -e "SELECT CONCAT('KILL ', ID, ';') FROM information_schema.PROCESSLIST
              WHERE DB LIKE '%\\_demo' AND ID <> CONNECTION_ID()" | sql || true
sql -e 'DROP DATABASE pelmora_exporta_demo'

wait_for 120 logged 'Conecta_DB_Pelmora(): Erro conectando'
# The log and the status bar say it; a tooltip of the virtual display would come out black.
xdotool mousemove 0 0
sleep 2
shot reconexao.png

echo "screenshots: $out/log.png $out/configuracao.png $out/reconexao.png"
