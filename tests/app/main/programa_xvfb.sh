#!/usr/bin/env bash
# The whole program on a virtual X server with a window manager: on a new
# data root without companies the company selection appears, Escape closes
# it, the main window shows its title and a picture that is not blank, and
# closing it asks for confirmation; the program then ends with code 0 (in a
# sanitized build: no leak either).
#
#   programa_xvfb.sh <quintaral> <quintaral-datos>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v convert >/dev/null || { echo "convert no está instalado (scripts/deps.sh)"; exit 77; }
xvfb_arranca "$@"
. "$(dirname "$0")/quintaral_comun.sh"
quintaral_arranca "$@"
ventana=$(xvfb_activa "$principal")
sleep 1
import -window root "$tmp/pantalla.png"
desv=$(convert "$tmp/pantalla.png" -format "%[fx:standard_deviation]" info:)
awk -v d="$desv" 'BEGIN { exit !(d > 0.01) }' || xvfb_fallo "la captura es uniforme ($desv)"
xvfb_captura "$ventana" xvfb_primer_arranque
xvfb_teclas Escape
xvfb_activa "^Confirmación$" >/dev/null
xvfb_teclas Return
xvfb_fin 30
[ "$XVFB_CODIGO" -eq 0 ] || xvfb_fallo "el programa termina con el código $XVFB_CODIGO"
echo "OK"
