#!/usr/bin/env bash
# An invoice typed with the keyboard alone, through the windows of the whole
# program on a virtual X server: on book A's year (Ana Peña Ruiz, 2012) the
# entry form of the income book opens, and the row is typed in the order
# the screen shows its fields, Tab after each: the kind, the date, the
# client, the invoice number, the concept, then the base; "Grabar" is
# pressed with its mnemonic. The book's listing, previewed and read back
# from the PDF the program saves of it (--vistas-pdf), must show the date,
# the number, the client and the concept each in its own column. Each
# step's picture is kept with QUINTARAL_KEEP_PICTURES.
#
#   teclado_xvfb.sh <quintaral> <quintaral-semilla-libro-a>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v pdftotext >/dev/null || { echo "pdftotext no está instalado (scripts/deps.sh)"; exit 77; }
xvfb_arranca "$@"
. "$(dirname "$0")/quintaral_comun.sh"
programa="$(realpath "$1")"
semilla="$(realpath "$2")"

tmp="$(mktemp -d)"
trap 'xvfb_limpia; rm -rf "$tmp"' EXIT
"$semilla" "$tmp/Datos" 2012 >/dev/null || xvfb_fallo "no se ha podido sembrar el libro A"
mkdir "$tmp/vistas"
cd "$tmp/Datos"
xvfb_programa "$programa" --vistas-pdf "$tmp/vistas"
xvfb_activa "Selección de Empresa y Ejercicio" 60 >/dev/null
xvfb_teclas alt+a
xvfb_cerrada "Selección de Empresa y Ejercicio" || xvfb_fallo "la selección no abre el ejercicio"
principal="Empresa: .*Ejercicio: 2012"
xvfb_activa "$principal" >/dev/null

quintaral_entrada
# Each step's picture: where the Tab led.
paso=0
foto() {
  paso=$((paso + 1))
  xvfb_captura "$entrada" "xvfb_teclado_$paso"
}
# A combo's search dialog, opened from the keyboard (Alt+Down), picks the
# row typed.
elige() {
  local dialogos="^(Conceptos|Localizar Clientes)$"
  xvfb_teclas alt+Down
  xvfb_activa "$dialogos" >/dev/null
  xvfb_escribe "$1"
  xvfb_teclas Return
  xvfb_cerrada "$dialogos" || xvfb_fallo "la búsqueda de «$1» no se cierra"
  xvfb_activa "^Libro de Ingresos, Gastos y Facturas$" >/dev/null
}
# The form opens with the keyboard in its first field, the kind.
foto
elige "Ingresos de"
xvfb_teclas Tab
foto
# The proposed date, replaced whole.
xvfb_teclas ctrl+a
xvfb_escribe 15/06/12
xvfb_teclas Tab
foto
elige "CLIENTE UNO"
xvfb_teclas Tab
foto
xvfb_escribe T-100
xvfb_teclas Tab
foto
xvfb_escribe "Revision anual"
# The box "Considerar como Factura", ticked, and the VAT class stand
# between the concept and the base.
xvfb_teclas Tab
foto
xvfb_teclas space Tab Tab
foto
xvfb_teclas ctrl+a
xvfb_escribe 1000
xvfb_teclas Tab
foto
xvfb_teclas alt+g # Grabar
sleep 0.8
solo "^Libro de Ingresos, Gastos y Facturas$" "al grabar la factura tecleada"
sal
solo "" "tras cerrar el libro"

# The year's income book, previewed: each text in its own column.
ano() {
  xvfb_clic "$dlg" 262 189 # Desde Fecha
  xvfb_teclas ctrl+a
  xvfb_escribe 01/01/12
  xvfb_clic "$dlg" 262 218 # Hasta Fecha
  xvfb_teclas ctrl+a
  xvfb_escribe 31/12/12
}
listado 0 "Listado Libro de Ingresos / Gastos" ano
muestra 1 "^ +[0-9]+ +15/06/12 +T-100 +B26000001 +CLIENTE UNO SL +REVISION ANUAL +1\.000,00 +21 +210,00 .* 1\.210,00$"
solo "" "tras el listado"
quintaral_sal
