#!/usr/bin/env bash
# A quarter of books kept through the windows of the whole program on a
# virtual X server, as a new user keeps it, with the mouse and the keyboard
# only: on a new data root a company and its year 2025 are created and
# opened, three clients (one of them "Librería Arco, S.L.") and a supplier
# added; four invoices, two expenses and a laptop bought as an investment
# good are typed in the entry form, each saved with ONE click on "Grabar"
# while the focus is still in the base; one invoice's due date is split in
# two and the first of them collected in the due dates' book. The listings
# of both books, of the investment goods and of the due dates are then
# previewed and read back from the PDFs the program saves of them
# (--vistas-pdf): every row must be there, with the dates typed and the
# client as "LIBRERIA ARCO, S.L.", and no message box may have opened on
# the way.
#
#   trimestre_xvfb.sh <quintaral> <quintaral-datos>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v pdftotext >/dev/null || { echo "pdftotext no está instalado (scripts/deps.sh)"; exit 77; }
QUINTARAL_XVFB_LIMITE=${QUINTARAL_XVFB_LIMITE:-900} xvfb_arranca "$@"
. "$(dirname "$0")/quintaral_comun.sh"
quintaral_arranca "$@"
quintaral_empresa_nueva

quintaral_fichas
quintaral_cliente "Librería Arco, S.L."
xvfb_captura "$ficha" xvfb_ficha_cliente
quintaral_cliente "Estudio Norte SL"
quintaral_cliente "Pablo Ruiz Díaz"
quintaral_cliente "Papelería Sol SL" proveedor
quintaral_fichas_cierra

quintaral_entrada
# Splits the due date in "30 y 60 días" and comes back to the base.
plazos() {
  xvfb_teclas Tab
  xvfb_clic "$entrada" 184 69 # page "Vencimientos"
  xvfb_clic "$entrada" 40 285 # 30 y 60 días
  xvfb_clic "$entrada" 111 376 # Generar vencimientos
  xvfb_captura "$entrada" xvfb_vencimientos
  xvfb_clic "$entrada" 69 69   # page "Entrada Datos"
  xvfb_clic "$entrada" 172 342 # the base again
}
fila "Ingresos de" "LIBRERIA" 15/01/25 F-001 "Diseño web" 1000
xvfb_captura "$entrada" xvfb_entrada_ingreso
graba F-001
fila "Ingresos de" "ESTUDIO" 03/02/25 F-002 "Tienda en línea" 2000 plazos
graba F-002
fila "Ingresos de" "PABLO" 24/02/25 F-003 "Logotipo" 450
graba F-003
fila "Ingresos de" "LIBRERIA" 28/03/25 F-004 "Mantenimiento web" 300
graba F-004
sal

xvfb_pantalla 295 152 # page "Libro de gastos"
quintaral_entrada gastos
fila "Suministros" "PAPELERIA" 20/01/25 P-77 "Material de oficina" 100
graba P-77
fila "Otros servicios" "PAPELERIA" 10/03/25 P-91 "Alojamiento web" 240
xvfb_captura "$entrada" xvfb_entrada_gasto
graba P-91
# The laptop, an investment good: after its one click the program tells
# what it is for and asks for the good's data in its editor.
xvfb_clic "$entrada" 600 129 # Bienes de Inversión
fila "Bienes" "PAPELERIA" 12/02/25 P-80 "Ordenador portátil" 1200
xvfb_clic "$entrada" -138 -23
aviso=$(xvfb_activa "^Atención$")
xvfb_captura "$aviso" xvfb_aviso_bien
xvfb_teclas alt+a
bien=$(xvfb_activa "^Bienes de Inversión y Amortizaciones \(Añadir\)$")
xvfb_clic "$bien" 388 243 # Tipo de bien
xvfb_clic "$bien" 281 296 # Equipos para el tratamiento de la información
xvfb_clic "$bien" 53 320  # Por Coeficiente
xvfb_captura "$bien" xvfb_bien
xvfb_clic "$bien" -137 -23 # Grabar
# Without an amortization table it asks before saving.
xvfb_activa "^Atención:$" >/dev/null
xvfb_teclas Return
xvfb_cerrada "^Bienes de Inversión y Amortizaciones \(Añadir\)$" || xvfb_fallo "el bien no se graba"
sleep 0.5
solo "^Libro de Ingresos, Gastos y Facturas$" "al grabar el bien"
sal
solo "" "tras cerrar el libro"

# Libros > "Libro de Vencimientos": the first due date of F-002 collected.
quintaral_interior 258 121 "$principal" alt+g Right Down Down Down Return
estado=$(quintaral_boton 258 121 "^Estado de Cobro$") # Estado
xvfb_clic "$estado" 30 76 # Cobrado / Pagado
xvfb_clic "$estado" 118 141
xvfb_teclas ctrl+a
xvfb_escribe 10/03/25
xvfb_captura "$estado" xvfb_estado_cobro
xvfb_clic "$estado" 78 170 # Aceptar
xvfb_cerrada "^Estado de Cobro$" || xvfb_fallo "el estado de cobro no se graba"
solo "" "al cobrar el vencimiento"
xvfb_pantalla 383 121 # Cerrar

gastos="" listado 0 "Listado Libro de Ingresos / Gastos" libro
muestra 1 "15/01/25 +F-001 +LIBRERIA ARCO, S\.L\. +DISEÑO WEB +1\.000,00 .* 1\.210,00$"
muestra 1 "03/02/25 +F-002 +ESTUDIO NORTE SL +TIENDA EN LÍNEA +2\.000,00 .* 2\.420,00$"
muestra 1 "24/02/25 +F-003 +PABLO RUIZ DIAZ +LOGOTIPO +450,00 .* 544,50$"
muestra 1 "28/03/25 +F-004 +LIBRERIA ARCO, S\.L\. +MANTENIMIENTO WEB +300,00 .* 363,00$"
muestra 1 "TOTAL: +3\.750,00 .* 4\.537,50$"
gastos=1 listado 0 "Listado Libro de Ingresos / Gastos" libro
muestra 2 "20/01/25 +P-77 +PAPELERIA SOL SL +MATERIAL DE OFICINA +100,00 .* 121,00$"
muestra 2 "10/03/25 +P-91 +PAPELERIA SOL SL +ALOJAMIENTO WEB +240,00 .* 290,40$"
listado 3 "Listado de Bienes de Inversión y Amortizaciones"
muestra 3 "ORDENADOR PORTÁTIL +1\.200,00 +252,00 +12/02/25"
listado 4 "Listado de Vencimientos" todos
muestra 4 "05/03/25 +43000002 +ESTUDIO NORTE SL +F-002 +1\.210,00 .* Cobrado +03/02/25"
muestra 4 "04/04/25 +43000002 +ESTUDIO NORTE SL +F-002 +1\.210,00 .* Pendiente +03/02/25"
solo "" "tras los listados"
quintaral_sal
