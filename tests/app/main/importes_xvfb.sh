#!/usr/bin/env bash
# Amounts as users type them, through the windows of the whole program on a
# virtual X server, with the mouse and the keyboard only: on a new data root
# a company, its year 2025 and a client are created; in the entry form one
# invoice's base is typed with a decimal point ("950.50"), and another's
# amount typed, Tab, its due date generated as "30 días" and the row saved
# with ONE click on "Grabar". The book's listing and the due dates' listing
# are previewed and read back from the PDFs the program saves of them
# (--vistas-pdf): the base must stand as 950,50 (not 95.050,00) and the due
# date must carry the invoice's total, 1.210,00 (not 0,00).
#
# The company, the client and the rows are typed as trimestre_xvfb.sh types
# them (quintaral_comun.sh).
#
#   importes_xvfb.sh <quintaral> <quintaral-datos>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v pdftotext >/dev/null || { echo "pdftotext no está instalado (scripts/deps.sh)"; exit 77; }
QUINTARAL_XVFB_LIMITE=${QUINTARAL_XVFB_LIMITE:-600} xvfb_arranca "$@"
. "$(dirname "$0")/quintaral_comun.sh"
quintaral_arranca "$@"
quintaral_empresa_nueva

# One client.
quintaral_fichas
quintaral_cliente "Estudio Norte SL"
quintaral_fichas_cierra

# The entry form: a base typed with the decimal point, saved with the focus
# in it.
quintaral_entrada
fila "Ingresos de" "ESTUDIO" 15/01/25 F-001 "Diseño web" "950.50"
graba F-001

# The amount, Tab; then "30 días" and "Generar vencimientos" on the due
# dates' page, and one click on "Grabar".
fila "Ingresos de" "ESTUDIO" 15/04/25 F-002 "Tienda en línea" 1000
xvfb_teclas Tab
sleep 0.3
xvfb_captura "$entrada" xvfb_importe_tab
xvfb_clic "$entrada" 184 69 # page "Vencimientos"
xvfb_clic "$entrada" 40 129 # 30 días
xvfb_clic "$entrada" 111 376 # Generar vencimientos
xvfb_captura "$entrada" xvfb_vencimiento_generado
graba F-002
sal
solo "" "tras cerrar el libro"

# The listings, previewed and read back.
listado 0 "Listado Libro de Ingresos / Gastos" libro
muestra 1 "15/01/25 +F-001 +ESTUDIO NORTE SL +DISEÑO WEB +950,50 .* 1\.150,1[01]$"
muestra 1 "15/04/25 +F-002 +ESTUDIO NORTE SL +TIENDA EN LÍNEA +1\.000,00 .* 1\.210,00$"
listado 4 "Listado de Vencimientos" todos
muestra 2 "15/05/25 +43000001 +ESTUDIO NORTE SL +F-002 +1\.210,00 .* Pendiente +15/04/25"
if grep -qE "F-002 +0,00" "$tmp/vista_2.txt"; then
  cat "$tmp/vista_2.txt" >&2
  xvfb_fallo "un vencimiento de F-002 se ha grabado a cero"
fi
solo "" "tras los listados"
quintaral_sal
