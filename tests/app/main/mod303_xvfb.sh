#!/usr/bin/env bash
# The whole program on a virtual X server as a user meets it, on a data root
# seeded with book A (company Ana Peña Ruiz, year 2012): the year is chosen
# in the start selection, Impuestos > "Modelo 303 (IVA trimestral)" is
# opened from the menu bar, quarter 3 typed and "Imprimir" pressed. The
# preview the program shows is read back from the PDF it saves of it
# (--vistas-pdf) and must hold the draft of the third quarter; then the
# preview and the program are closed, and the program ends with code 0 (in a
# sanitized build: no leak).
#
#   mod303_xvfb.sh <quintaral> <quintaral-semilla-libro-a>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v pdftotext >/dev/null || { echo "pdftotext no está instalado (scripts/deps.sh)"; exit 77; }
xvfb_arranca "$@"
. "$(dirname "$0")/quintaral_comun.sh"
programa="$(realpath "$1")"
semilla="$(realpath "$2")"

tmp="$(mktemp -d)"
trap 'xvfb_limpia; rm -rf "$tmp"' EXIT
"$semilla" "$tmp/Datos" 2012 || xvfb_fallo "no se ha podido sembrar el libro A"
mkdir "$tmp/vistas"
cd "$tmp/Datos"
xvfb_programa "$programa" --vistas-pdf "$tmp/vistas"

# The start selection opens on the one year there is.
sel=$(xvfb_activa "Selección de Empresa y Ejercicio" 60)
xvfb_captura "$sel" xvfb_seleccion
xvfb_teclas alt+a
xvfb_cerrada "Selección de Empresa y Ejercicio" || xvfb_fallo "la selección no abre el ejercicio"
xvfb_activa "Empresa: .*Ejercicio: 2012" >/dev/null

# Impuestos is the third menu of the bar; the model is its fourth entry.
dlg=$(quintaral_menu_abre "Empresa: .*Ejercicio: 2012" "Modelo 303. Impuesto sobre el Valor Añadido" \
  alt+g Right Right Down Down Down Return)
# Ejercicio, then the quarter.
xvfb_teclas Tab ctrl+a
xvfb_escribe 3
xvfb_captura "$dlg" xvfb_dlg_mod303
xvfb_teclas Tab Tab space

vista=$(xvfb_activa "^Modelo 303$" 60)
xvfb_captura "$vista" xvfb_vista_mod303
xvfb_fichero "$tmp/vistas/vista_1.pdf" || xvfb_fallo "la vista preliminar no se ha guardado"
pdftotext -layout "$tmp/vistas/vista_1.pdf" "$tmp/vista.txt"
muestra() {
  grep -qE -- "$1" "$tmp/vista.txt" || {
    cat "$tmp/vista.txt" >&2
    xvfb_fallo "la vista preliminar no muestra «$1»"
  }
}
# The company, year and period; the third band (base, mean rate, quota);
# total devengado, deducible, difference and result; the draft mark.
muestra "12345678Z +Ana Peña Ruiz +12 +3T"
muestra " 2\.050,00 +19,32 +396,00"
muestra "Total cuota devengada +574,80"
muestra "Total a deducir +393,00"
muestra "Diferencia +181,80"
muestra "Resultado +181,80"
muestra "BORRADOR"

xvfb_teclas Escape
xvfb_cerrada "^Modelo 303$" || xvfb_fallo "Esc no cierra la vista preliminar"
xvfb_activa "Empresa: .*Ejercicio: 2012" >/dev/null
xvfb_teclas Escape
xvfb_activa "^Confirmación$" >/dev/null
xvfb_teclas Return
xvfb_fin 60
[ "$XVFB_CODIGO" -eq 0 ] || xvfb_fallo "el programa termina con el código $XVFB_CODIGO"
echo "OK"
