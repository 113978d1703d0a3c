#!/usr/bin/env bash
# The whole program on a virtual X server: on a new data root without
# companies the company selection appears, Escape closes it, the main window
# shows its title and a picture that is not blank, and closing it asks for
# confirmation.
#
#   programa_xvfb.sh <quintaral> <quintaral-datos>
set -euo pipefail
programa="$1"
datos="$2"
for tool in xvfb-run xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/deps.sh)"; exit 77; }
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$datos" "$tmp/Datos" >/dev/null
cd "$tmp/Datos"

inner=$(cat <<'INNER'
set -euo pipefail
programa="$1"; tmp="$2"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
QT_QPA_PLATFORM=xcb "$programa" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
fail() { echo "FALLO: $*" >&2; exit 1; }
# No window manager runs here: the pointer over the window gives it the
# keyboard, and the key goes through the XTEST extension as a user's would.
pulsa() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  xdotool windowfocus "$1" 2>/dev/null || true
  sleep 0.3
  xdotool key "$2"
}
# The dialog's first native window may be replaced as it turns modal.
timeout 30 xdotool search --sync --onlyvisible --name "Selección de Empresa y Ejercicio" >/dev/null \
  || fail "no aparece la selección de empresa"
sleep 1
sel=$(xdotool search --onlyvisible --name "Selección de Empresa y Ejercicio" | tail -n 1)
pulsa "$sel" Escape
principal=$(timeout 20 xdotool search --sync --onlyvisible --name "^Quintaral  v\. 2014" | head -n 1) \
  || fail "la ventana principal no muestra su título"
sleep 1
import -window root "$tmp/pantalla.png"
desv=$(convert "$tmp/pantalla.png" -format "%[fx:standard_deviation]" info:)
awk -v d="$desv" 'BEGIN { exit !(d > 0.01) }' || fail "la captura es uniforme ($desv)"
pulsa "$principal" Escape
conf=$(timeout 20 xdotool search --sync --onlyvisible --name "^Confirmación$" | head -n 1) \
  || fail "cerrar no pide confirmación"
pulsa "$conf" Return
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || { trap - EXIT; wait "$pid" || true; echo "OK"; exit 0; }
  sleep 0.1
done
fail "el programa no termina tras confirmar la salida"
INNER
)
timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$inner" programa "$programa" "$tmp"
