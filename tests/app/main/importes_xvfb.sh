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
# them, at the points measured there (1280x1024, the main window maximized).
#
#   importes_xvfb.sh <quintaral> <quintaral-datos>
set -euo pipefail
. "$(cd "$(dirname "$0")/../../support" && pwd)/xvfb_comun.sh"
command -v pdftotext >/dev/null || { echo "pdftotext no está instalado (scripts/deps.sh)"; exit 77; }
QUINTARAL_XVFB_LIMITE=${QUINTARAL_XVFB_LIMITE:-300} xvfb_arranca "$@"
programa="$(realpath "$1")"
datos="$(realpath "$2")"

tmp="$(mktemp -d)"
trap 'xvfb_limpia; rm -rf "$tmp"' EXIT
"$datos" "$tmp/Datos" >/dev/null
mkdir "$tmp/vistas"
cd "$tmp/Datos"
xvfb_programa "$programa" --vistas-pdf "$tmp/vistas"

principal="^Quintaral  v\. 2014"
pantalla() {
  xdotool mousemove --sync "$1" "$2" click 1
  sleep 0.4
}
solo() { xvfb_solo "$principal${1:+|$1}" "${2:-aparece un aviso inesperado}"; }

xvfb_activa "Selección de Empresa y Ejercicio" 60 >/dev/null
xvfb_teclas Escape
xvfb_activa "$principal" >/dev/null

# The company and its year 2025, opened.
xvfb_teclas alt+g Down Return
sleep 1
pantalla 194 976 # Añadir Empresa
alta=$(xvfb_activa "^Añadir nueva empresa$")
xvfb_escribe "Marta Gil Soler"
xvfb_teclas Tab
xvfb_escribe "12345678Z"
xvfb_clic "$alta" 375 69  # page "Actividades"
xvfb_clic "$alta" 378 137 # I.A.E.
xvfb_escribe "763"
xvfb_clic "$alta" 178 -23 # Grabar
xvfb_cerrada "^Añadir nueva empresa$" || xvfb_fallo "la empresa no se graba"
pantalla 359 976 # Añadir Ejercicio
xvfb_activa "^Nuevo Ejercicio$" >/dev/null
xvfb_teclas ctrl+a
xvfb_escribe 2025
xvfb_teclas Tab alt+a
xvfb_cerrada "^Nuevo Ejercicio$" 60 || xvfb_fallo "el ejercicio no se crea"
solo "" "tras crear la empresa y el ejercicio"
xdotool mousemove --sync 173 119 click --repeat 2 --delay 120 1
xvfb_activa "Empresa: MARTA GIL SOLER +Ejercicio: 2025" >/dev/null

# One client.
xvfb_teclas alt+g Down Down Down Right Return
sleep 1
pantalla 242 121
ficha=$(xvfb_activa "^Edición de clientes y proveedores$")
xvfb_teclas Tab
xvfb_escribe "Estudio Norte SL"
xvfb_clic "$ficha" -139 -24 # Grabar
sleep 0.8
solo "^Edición de clientes y proveedores$" "al grabar el cliente"
xvfb_clic "$ficha" -53 -24 # Cancelar the next one
xvfb_activa "^Atención$" >/dev/null
xvfb_teclas Return
xvfb_cerrada "^Edición de clientes y proveedores$" || xvfb_fallo "la ficha no se cierra"
pantalla 513 121 # Salir of the clients' window

# The entry form.
xvfb_teclas alt+g Right Return
sleep 1
pantalla 242 121
entrada=$(xvfb_activa "^Libro de Ingresos, Gastos y Facturas$")
busca() {
  xvfb_clic "$entrada" "$1" "$2"
  xvfb_activa "^(Conceptos|Localizar Clientes)$" >/dev/null
  xvfb_escribe "$3"
  xvfb_teclas Return
  xvfb_cerrada "^(Conceptos|Localizar Clientes)$" || xvfb_fallo "la búsqueda de «$3» no se cierra"
}
# Concept, client, date, number and text, then the amount typed into the
# base as the user types it.
fila() {
  busca 331 169 "Ingresos de"
  busca 331 197 "ESTUDIO"
  xvfb_clic "$entrada" 683 169
  xvfb_teclas ctrl+a
  xvfb_escribe "$1"
  xvfb_clic "$entrada" 695 197
  xvfb_escribe "$2"
  xvfb_clic "$entrada" 446 225
  xvfb_escribe "$3"
  xvfb_clic "$entrada" 172 342
  xvfb_teclas ctrl+a
  xvfb_escribe "$4"
}
graba() {
  xvfb_clic "$entrada" -138 -23
  sleep 0.8
  solo "^Libro de Ingresos, Gastos y Facturas$" "al grabar $1"
}

# A base typed with the decimal point, saved with the focus in it.
fila 15/01/25 F-001 "Diseño web" "950.50"
graba F-001

# The amount, Tab; then "30 días" and "Generar vencimientos" on the due
# dates' page, and one click on "Grabar".
fila 15/04/25 F-002 "Tienda en línea" 1000
xvfb_teclas Tab
sleep 0.3
xvfb_captura "$entrada" xvfb_importe_tab
xvfb_clic "$entrada" 184 69 # page "Vencimientos"
xvfb_clic "$entrada" 40 129 # 30 días
xvfb_clic "$entrada" 111 376 # Generar vencimientos
xvfb_captura "$entrada" xvfb_vencimiento_generado
graba F-002

xvfb_clic "$entrada" -52 -23 # Salir
xvfb_activa "^Atención$" >/dev/null
xvfb_teclas Return
xvfb_cerrada "^Libro de Ingresos, Gastos y Facturas$" || xvfb_fallo "el formulario no se cierra"
solo "" "tras cerrar el libro"

# The listings, previewed and read back.
n=0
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
libro() {
  xvfb_clic "$dlg" 262 189 # Desde Fecha
  xvfb_teclas ctrl+a
  xvfb_escribe 01/01/25
  xvfb_clic "$dlg" 262 218 # Hasta Fecha
  xvfb_teclas ctrl+a
  xvfb_escribe 31/12/25
}
todos() { xvfb_clic "$dlg" 30 241; }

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

xvfb_activa "$principal" >/dev/null
xvfb_teclas alt+g Up Return
xvfb_activa "^Confirmación$" >/dev/null
xvfb_teclas Return
xvfb_fin 60
[ "$XVFB_CODIGO" -eq 0 ] || xvfb_fallo "el programa termina con el código $XVFB_CODIGO"
echo "OK"
