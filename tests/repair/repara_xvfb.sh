#!/usr/bin/env bash
# Repara as its own process on a virtual X server with a window manager: its
# start window appears, the keyboard reaches "Salir" and pressing it ends the
# program with code 0 (in a sanitized build: no leak either).
#
#   repara_xvfb.sh <repara>
set -euo pipefail
. "$(cd "$(dirname "$0")/../support" && pwd)/xvfb_comun.sh"
xvfb_arranca "$@"
programa="$(realpath "$1")"

tmp="$(mktemp -d)"
trap 'xvfb_limpia; rm -rf "$tmp"' EXIT
cd "$tmp"
xvfb_programa "$programa"
ventana=$(xvfb_activa "^Reparación de Ficheros" 60)
xvfb_captura "$ventana" xvfb_repara
# From the folder field: "Incluir subdirectorios", the two runs, "Salir".
xvfb_teclas Tab Tab Tab Tab space
xvfb_fin 30
[ "$XVFB_CODIGO" -eq 0 ] || xvfb_fallo "Repara termina con el código $XVFB_CODIGO"
echo "OK"
