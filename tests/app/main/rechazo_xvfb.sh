#!/usr/bin/env bash
# A refused amount saves nothing, through the windows of the whole program on
# a virtual X server, with the mouse and the keyboard only: in the entry form
# the base is typed "1.234" (a thousands point or three decimals?) and left
# with Tab; one box says why and the base keeps its text and the focus. One
# click on "Grabar" then shows one box again and stores nothing: after
# "Salir" the book's listing finds no row.
#
#   rechazo_xvfb.sh <quintaral> <quintaral-datos>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v xclip >/dev/null || { echo "xclip no está instalado (scripts/deps.sh)"; exit 77; }
QUINTARAL_XVFB_LIMITE=${QUINTARAL_XVFB_LIMITE:-600} xvfb_arranca "$@"
. "$(dirname "$0")/quintaral_comun.sh"
quintaral_arranca "$@"
quintaral_empresa_nueva

quintaral_fichas
quintaral_cliente "Estudio Norte SL"
quintaral_fichas_cierra

# Exactly one box refusing the amount, answered; the entry form stays.
un_aviso() {
  local aviso
  aviso=$(xvfb_activa "^Atención$")
  [ "$(xdotool search --onlyvisible --name "^Atención$" | wc -l)" -eq 1 ] ||
    xvfb_fallo "$1: más de un aviso a la vez"
  xvfb_captura "$aviso" "xvfb_rechazo_$2"
  xvfb_teclas Return
  xvfb_cerrada "^Atención$" || xvfb_fallo "$1: el aviso vuelve a aparecer"
  solo "^Libro de Ingresos, Gastos y Facturas$" "$1"
}

quintaral_entrada
fila "Ingresos de" "ESTUDIO" 15/01/25 F-001 "Diseño web" "1.234"
xvfb_teclas Tab
un_aviso "al salir del importe" tab
xvfb_clic "$entrada" -138 -23 # Grabar
un_aviso "al grabar" grabar
xvfb_captura "$entrada" xvfb_rechazo_entrada
sal
solo "" "tras cerrar el libro"

# Nothing was stored: the year's listing of the income book finds no row.
dlg=$(quintaral_menu_abre "$principal" "^Listado Libro de Ingresos / Gastos$" \
  alt+g Right Right Right Right Right Return)
libro
xvfb_teclas alt+v
aviso=$(xvfb_activa "^Atención:$" 120)
texto=$(texto_aviso "$aviso")
grep -qF "No existe ningún registro dentro de los parámetros seleccionados" <<<"$texto" || {
  echo "$texto" >&2
  xvfb_fallo "se ha grabado una factura con el importe rechazado"
}
xvfb_teclas Return
xvfb_cerrada "^Atención:$" || xvfb_fallo "el aviso del listado no se cierra"
# With nothing to list the listing's dialog closes with its box.
xvfb_cerrada "^Listado Libro de Ingresos / Gastos$" || xvfb_fallo "el listado no se cierra"
solo "" "tras el listado"
quintaral_sal
