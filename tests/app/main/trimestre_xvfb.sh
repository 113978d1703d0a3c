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
# The points clicked were measured on this server's screen (1280x1024,
# the main window maximized); the dialogs' points are taken from their own
# corners.
#
#   trimestre_xvfb.sh <quintaral> <quintaral-datos>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v pdftotext >/dev/null || { echo "pdftotext no está instalado (scripts/deps.sh)"; exit 77; }
QUINTARAL_XVFB_LIMITE=${QUINTARAL_XVFB_LIMITE:-400} xvfb_arranca "$@"
programa="$(realpath "$1")"
datos="$(realpath "$2")"

tmp="$(mktemp -d)"
trap 'xvfb_limpia; rm -rf "$tmp"' EXIT
"$datos" "$tmp/Datos" >/dev/null
mkdir "$tmp/vistas"
cd "$tmp/Datos"
xvfb_programa "$programa" --vistas-pdf "$tmp/vistas"

principal="^Quintaral  v\. 2014"
# A click at a point of the screen, in the main window's inner windows.
pantalla() {
  xdotool mousemove --sync "$1" "$2" click 1
  sleep 0.4
}
# Only the main window (and the window being worked in) may be open.
solo() { xvfb_solo "$principal${1:+|$1}" "${2:-aparece un aviso inesperado}"; }

xvfb_activa "Selección de Empresa y Ejercicio" 60 >/dev/null
xvfb_teclas Escape
xvfb_activa "$principal" >/dev/null

# General > "Gestión de Empresas y Ejercicios"; its buttons share their
# mnemonics, so they are clicked.
xvfb_teclas alt+g Down Return
sleep 1
pantalla 194 976 # Añadir Empresa
alta=$(xvfb_activa "^Añadir nueva empresa$")
xvfb_captura "$alta" xvfb_alta_empresa
# The name takes the keyboard as the dialog opens.
xvfb_escribe "Marta Gil Soler"
xvfb_teclas Tab
xvfb_escribe "12345678Z"
xvfb_clic "$alta" 375 69  # page "Actividades"
xvfb_clic "$alta" 378 137 # I.A.E.
xvfb_escribe "763"
xvfb_clic "$alta" 178 -23 # Grabar
xvfb_cerrada "^Añadir nueva empresa$" || xvfb_fallo "la empresa no se graba"
pantalla 359 976 # Añadir Ejercicio
ejercicio=$(xvfb_activa "^Nuevo Ejercicio$")
xvfb_teclas ctrl+a
xvfb_escribe 2025
xvfb_teclas Tab
xvfb_captura "$ejercicio" xvfb_nuevo_ejercicio
xvfb_teclas alt+a
xvfb_cerrada "^Nuevo Ejercicio$" 60 || xvfb_fallo "el ejercicio no se crea"
solo "" "tras crear la empresa y el ejercicio"
# The new year under the company, opened with a double click.
xdotool mousemove --sync 173 119 click --repeat 2 --delay 120 1
xvfb_activa "Empresa: MARTA GIL SOLER +Ejercicio: 2025" >/dev/null

# General > Clientes y Proveedores > Datos Generales, then "+".
xvfb_teclas alt+g Down Down Down Right Return
sleep 1
pantalla 242 121
ficha=$(xvfb_activa "^Edición de clientes y proveedores$")
cliente() {
  # The code is proposed; the name comes after it.
  xvfb_teclas Tab
  xvfb_escribe "$1"
  [ -z "${2:-}" ] || xvfb_clic "$ficha" 298 185 # Proveedor
  xvfb_clic "$ficha" -139 -24                   # Grabar
  sleep 0.8
  solo "^Edición de clientes y proveedores$" "al grabar «$1»"
}
cliente "Librería Arco, S.L."
xvfb_captura "$ficha" xvfb_ficha_cliente
cliente "Estudio Norte SL"
cliente "Pablo Ruiz Díaz"
cliente "Papelería Sol SL" proveedor
xvfb_clic "$ficha" -53 -24 # Cancelar the next one
xvfb_activa "^Atención$" >/dev/null
xvfb_teclas Return
xvfb_cerrada "^Edición de clientes y proveedores$" || xvfb_fallo "la ficha no se cierra"
pantalla 513 121 # Salir of the clients' window

# Libros > "Libro de Ingresos, Gastos y Facturas", then "+" on its page.
xvfb_teclas alt+g Right Return
sleep 1
pantalla 242 121
entrada=$(xvfb_activa "^Libro de Ingresos, Gastos y Facturas$")

# A concept or client is chosen in the search dialog its combo opens.
busca() {
  xvfb_clic "$entrada" "$1" "$2"
  xvfb_activa "^(Conceptos|Localizar Clientes|Localizar Proveedores)$" >/dev/null
  xvfb_escribe "$3"
  xvfb_teclas Return
  xvfb_cerrada "^(Conceptos|Localizar Clientes|Localizar Proveedores)$" ||
    xvfb_fallo "la búsqueda de «$3» no se cierra"
}
# One row: concept, client, date, number, text and base, the base typed
# last; "$7" names what is done before the click (the due dates).
fila() {
  busca 331 169 "$1"
  busca 331 197 "$2"
  xvfb_clic "$entrada" 683 169
  xvfb_teclas ctrl+a
  xvfb_escribe "$3"
  xvfb_clic "$entrada" 695 197
  xvfb_escribe "$4"
  xvfb_clic "$entrada" 446 225
  xvfb_escribe "$5"
  xvfb_clic "$entrada" 172 342
  xvfb_teclas ctrl+a
  xvfb_escribe "$6"
  [ -z "${7:-}" ] || "$7"
}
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
# ONE click on "Grabar", the focus left in the base.
graba() {
  xvfb_clic "$entrada" -138 -23
  sleep 0.8
  solo "^Libro de Ingresos, Gastos y Facturas$" "al grabar $1"
}
sal() {
  xvfb_clic "$entrada" -52 -23 # Salir
  xvfb_activa "^Atención$" >/dev/null
  xvfb_teclas Return
  xvfb_cerrada "^Libro de Ingresos, Gastos y Facturas$" || xvfb_fallo "el formulario no se cierra"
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

pantalla 295 152 # page "Libro de gastos"
pantalla 242 121
entrada=$(xvfb_activa "^Libro de Ingresos, Gastos y Facturas$")
fila "Suministros" "PAPELERIA" 20/01/25 P-77 "Material de oficina" 100
graba P-77
fila "Otros servicios" "PAPELERIA" 10/03/25 P-91 "Alojamiento web" 240
xvfb_captura "$entrada" xvfb_entrada_gasto
graba P-91
# The laptop, an investment good: after its one click the program tells
# what it is for and asks for the good's data in its editor.
xvfb_clic "$entrada" 527 129 # Bienes de Inversión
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
xvfb_teclas alt+g Right Down Down Down Return
sleep 1
pantalla 258 121 # Estado
estado=$(xvfb_activa "^Estado de Cobro$")
xvfb_clic "$estado" 30 76 # Cobrado / Pagado
xvfb_clic "$estado" 118 141
xvfb_teclas ctrl+a
xvfb_escribe 10/03/25
xvfb_captura "$estado" xvfb_estado_cobro
xvfb_clic "$estado" 78 170 # Aceptar
xvfb_cerrada "^Estado de Cobro$" || xvfb_fallo "el estado de cobro no se graba"
solo "" "al cobrar el vencimiento"
pantalla 383 121 # Cerrar

# The listings, previewed; each preview is saved as a PDF and read back.
n=0
# Listados, entry $1 (counted from 0), dialog $2, what is set in it ($3).
listado() {
  local teclas=(alt+g Right Right Right Right Right) i
  for ((i = 0; i < $1; i++)); do teclas+=(Down); done
  xvfb_teclas "${teclas[@]}" Return
  dlg=$(xvfb_activa "^$2$")
  [ -z "${3:-}" ] || "$3"
  xvfb_teclas alt+v
  n=$((n + 1))
  for i in $(seq 1 100); do
    [ -s "$tmp/vistas/vista_$n.pdf" ] && break
    sleep 0.2
  done
  [ -s "$tmp/vistas/vista_$n.pdf" ] || xvfb_fallo "la vista preliminar $n no se ha guardado"
  sleep 1
  # Closing the preview closes the listing's dialog too.
  xvfb_teclas Escape
  xvfb_cerrada "^$2$" || xvfb_fallo "el listado «$2» no se cierra"
  pdftotext -layout "$tmp/vistas/vista_$n.pdf" "$tmp/vista_$n.txt"
}
muestra() {
  grep -qE -- "$2" "$tmp/vista_$1.txt" || {
    cat "$tmp/vista_$1.txt" >&2
    xvfb_fallo "el listado $1 no muestra «$2»"
  }
}
# The whole year of the income book or, with $1, of the expenses'.
libro() {
  [ -z "$gastos" ] || xvfb_clic "$dlg" 30 121 # Libro de Gastos
  xvfb_clic "$dlg" 262 189                    # Desde Fecha
  xvfb_teclas ctrl+a
  xvfb_escribe 01/01/25
  xvfb_clic "$dlg" 262 218 # Hasta Fecha
  xvfb_teclas ctrl+a
  xvfb_escribe 31/12/25
}
todos() { xvfb_clic "$dlg" 30 241; } # Todos, collected or not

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

# General > Salir, the menu's last entry.
xvfb_activa "$principal" >/dev/null
xvfb_teclas alt+g Up Return
xvfb_activa "^Confirmación$" >/dev/null
xvfb_teclas Return
xvfb_fin 60
[ "$XVFB_CODIGO" -eq 0 ] || xvfb_fallo "el programa termina con el código $XVFB_CODIGO"
echo "OK"
