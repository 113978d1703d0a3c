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
programa="$(realpath "$1")"
datos="$(realpath "$2")"

tmp="$(mktemp -d)"
trap 'xvfb_limpia; rm -rf "$tmp"' EXIT
"$datos" "$tmp/Datos" >/dev/null
cd "$tmp/Datos"
xvfb_programa "$programa"

xvfb_activa "Selección de Empresa y Ejercicio" 60 >/dev/null
xvfb_teclas Escape
principal=$(xvfb_activa "^Quintaral  v\. 2014")
sleep 1
import -window root "$tmp/pantalla.png"
desv=$(convert "$tmp/pantalla.png" -format "%[fx:standard_deviation]" info:)
awk -v d="$desv" 'BEGIN { exit !(d > 0.01) }' || xvfb_fallo "la captura es uniforme ($desv)"
xvfb_captura "$principal" xvfb_primer_arranque
xvfb_teclas Escape
xvfb_activa "^Confirmación$" >/dev/null
xvfb_teclas Return
xvfb_fin 30
[ "$XVFB_CODIGO" -eq 0 ] || xvfb_fallo "el programa termina con el código $XVFB_CODIGO"
echo "OK"
